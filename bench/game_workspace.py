"""A throwaway installation for the Python benchmarks: a copy of the engine with the
files the build puts beside it, and a game directory whose app/main.rb is given."""

import os
import shutil
import tempfile


def make_workspace(binary, main_rb, prefix):
    """(root, executable, game directory); the caller removes root."""
    root = tempfile.mkdtemp(prefix=prefix)
    install = os.path.join(root, "bin")
    os.makedirs(install)
    shutil.copy2(binary, install)
    for asset in ("font.ttf", "console-logo.png"):
        source = os.path.join(os.path.dirname(binary), asset)
        if os.path.exists(source):
            shutil.copy2(source, install)
    game = os.path.join(root, "game")
    os.makedirs(os.path.join(game, "app"))
    with open(os.path.join(game, "app", "main.rb"), "w") as f:
        f.write(main_rb)
    return root, os.path.join(install, os.path.basename(binary)), game
