// Packaging a game for players: dist/<gameid>-<version>-linux-x86_64.tar.gz holding the
// engine, the game's files as one archive the engine mounts, the production marker, a
// launcher named after the game and a README. Needs no script VM.
#pragma once
#include <cstddef>

struct PackageRequest {
    const char *game_dir;    // the game directory on disk
    const char *install_dir; // where the engine's own font and pictures lie, with a trailing '/'
    void (*left_out)(void *user, const char *name, const char *reason); // told of each file or directory of the game left out, and why (may be null)
    void *left_out_user;
};

int package_requested(int argc, char **argv);                                       // 1 when the command line asks for --package
int package_build(const PackageRequest *request, char *message, size_t size);        // this executable and the game into ./dist/: 1 and the archive's path in message, or 0 and the reason
int package_run_command(const char *game_dir, const char *install_dir);             // --package from the command line: prints the outcome, answers the exit status
