"""Hot reload as a developer meets it: edits to the game's scripts go live on the next
frames with the game's state kept, a broken edit pauses the game until it is fixed,
required files prefer a newer compiled twin, every loaded version is backed up, and
the mailbox runs outside code once, only while developing."""

import os
import subprocess
import tempfile
import time
import unittest

from netgame import NetGame
from qzv import LoggedGame, Workspace, read_text, wait_for, write_files

COUNTER = """
def tick(args)
  args.state.count ||= 0
  args.state.count += 1
  puts "HR #{Kernel.tick_count} version=%s count=#{args.state.count} global=#{Kernel.global_tick_count}"
end
"""


def counter(version):
    return COUNTER % version


def compile_ruby(source):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "part.rb")
        with open(src, "w") as f:
            f.write(source)
        subprocess.run(["mrbc", "-o", os.path.join(tmp, "part.rbc"), src], check=True)
        with open(os.path.join(tmp, "part.rbc"), "rb") as f:
            return f.read()


class HotReloadTest(unittest.TestCase):
    def start(self, files=None, **kwargs):
        game = LoggedGame(files or {"app/main.rb": counter("v1")}, "HR", **kwargs)
        self.addCleanup(game.stop)
        return game

    def wait_for_version(self, game, version, timeout=20):
        def seen():
            return any(fields.get("version") == version for fields in game.ticks().values())
        if not wait_for(seen, timeout=timeout):
            raise AssertionError(f"{version} never ran:\n" + game.text()[-3000:])
        return min(tick for tick, fields in game.ticks().items() if fields.get("version") == version)

    def edit(self, game, files):
        # Saved the way most editors do: the new text is written and closed. No later
        # modification time is forged: the file watcher has to notice the write itself.
        write_files(game.game_dir, files)

    def test_an_edit_goes_live_with_the_state_and_both_tick_counters_running_on(self):
        game = self.start()
        game.wait_for_tick(30)
        self.edit(game, {"app/main.rb": counter("v2")})
        first_v2 = self.wait_for_version(game, "v2")
        ticks = game.ticks()
        before, after = ticks[first_v2 - 1], ticks[first_v2]
        self.assertEqual(before["version"], "v1")
        self.assertEqual(int(after["count"]), int(before["count"]) + 1, "the state was kept")
        self.assertGreater(int(after["global"]), int(before["global"]), "the global tick runs on")
        self.assertIn("* INFO: =app/main.rb= reloaded.", game.text())

    def test_two_edits_a_moment_apart_both_take_effect(self):
        # With the file watcher, and with the poll of modification times (whole seconds)
        # that stands in for it.
        for args in ((), ("--set", "hotload.watch_files", "false")):
            with self.subTest(args=args):
                game = self.start(args=args)
                game.wait_for_tick(30)
                self.edit(game, {"app/main.rb": counter("v2")})
                self.wait_for_version(game, "v2")
                # Well inside the second in which a polled file is not loaded twice: the
                # newest text must still win once that second is over.
                self.edit(game, {"app/main.rb": counter("v3")})
                self.wait_for_version(game, "v3")
                time.sleep(1.5)
                ticks = game.ticks()
                self.assertEqual(ticks[max(ticks)]["version"], "v3")

    def test_edits_saved_a_fraction_of_a_second_apart_each_go_live_before_the_next(self):
        game = self.start()
        game.wait_for_tick(30)
        apart = 24  # game ticks between two saves, well inside the second after a load
        for version in ("v2", "v3", "v4", "v5"):
            saved_at = game.last_tick()
            self.edit(game, {"app/main.rb": counter(version)})
            ticks = game.wait_for_tick(saved_at + apart)
            self.assertEqual(ticks[max(ticks)]["version"], version, game.text()[-2000:])
        # Saved again unchanged (an editor that formats on save writes twice): nothing new loads.
        self.edit(game, {"app/main.rb": counter("v5")})
        self.edit(game, {"app/main.rb": counter("v6")})
        self.wait_for_version(game, "v6")
        self.assertEqual(game.text().count("=app/main.rb= reloaded."), 6, "one load at start and one per edit")

    def test_a_syntax_error_pauses_the_game_and_opens_the_console_until_the_fix(self):
        game = self.start({"app/main.rb": counter("v1") + """
def boot(args)
  puts "BOOTED"
end
"""})
        game.wait_for_tick(20)
        self.edit(game, {"app/main.rb": "def tick(args)\n  oops(\nend\n"})
        game.wait_for_text("** Failed to reload app/main.rb.")
        paused_at = game.last_tick()
        time.sleep(1.0)
        self.assertEqual(game.last_tick(), paused_at, "the game must not tick while its code is broken")
        self.edit(game, {"app/main.rb": counter("fixed") + "\ndef boot(args)\n  puts 'BOOTED'\nend\n" +
                         "puts \"CONSOLE #{$zif.console.visible?} #{$zif.console.show_reason.inspect}\"\n"})
        first_fixed = self.wait_for_version(game, "fixed")
        self.assertEqual(first_fixed, paused_at + 1, "the game resumes where it stopped")
        self.assertIn("CONSOLE true :exception", game.text(), "the console was opened for the error")
        self.assertEqual(game.text().count("BOOTED"), 1, "boot runs once, not on reload")

    def test_a_required_file_loads_its_compiled_twin_until_the_source_is_newer(self):
        game = self.start({
            "app/main.rb": "require 'app/part.rb'\n" + counter("v1").replace(
                "count=#{args.state.count}", "count=#{args.state.count} part=#{part_name.tr(' ', '_')}"),
            "app/part.rb": "def part_name; 'source'; end\n",
            "app/part.rbc": compile_ruby("def part_name; 'compiled'; end\n"),
        })
        self.assertEqual(game.wait_for_tick(5)[5]["part"], "compiled")
        self.edit(game, {"app/part.rb": "def part_name; 'edited source'; end\n"})
        later = time.time() + 2  # newer than the twin even within the same second
        os.utime(os.path.join(game.game_dir, "app", "part.rb"), (later, later))
        def newest_part():
            ticks = game.ticks()
            return ticks[max(ticks)]["part"]
        self.assertTrue(wait_for(lambda: newest_part() == "edited_source"), game.text()[-2000:])

    def test_every_loaded_version_is_backed_up(self):
        game = self.start()
        game.wait_for_tick(20)
        self.edit(game, {"app/main.rb": counter("v2")})
        self.wait_for_version(game, "v2")
        backup = os.path.join(game.ws.install_dir, "tmp", "src_backup")
        self.assertTrue(wait_for(lambda: "v2" in read_text(os.path.join(backup, "src_backup_app_main.rb"))))
        changes = read_text(os.path.join(backup, "src_backup_changes.txt")).strip().splitlines()
        self.assertEqual(len(changes), 1, changes)
        latest, stamp, key = changes[0].split(", ")
        self.assertEqual((latest, key), ("tmp/src_backup/src_backup_app_main.rb", "app/main.rb"))
        archived = os.listdir(os.path.join(backup, "archived"))
        self.assertTrue(any(name.startswith("src_backup_app_main_") for name in archived), archived)
        self.assertIn("QuartzVale Source Code Backup", read_text(os.path.join(backup, "src_backup_changes.html")))


class RemoteHotloadTest(unittest.TestCase):
    def test_a_second_machine_follows_the_edits_of_files_it_loaded(self):
        developer = NetGame({"app/main.rb": "require 'app/extra.rb'\n" + counter("v1"),
                             "app/extra.rb": "def extra; 1; end\n"}, marker="HR")
        self.addCleanup(developer.stop)
        follower = LoggedGame({"app/main.rb": counter("v1"),
                               "metadata/QUARTZVALE_REMOTE_HOTLOAD": f"127.0.0.1 {developer.token}\n"},
                              "HR", args=("--set", "devserver.port", str(developer.port)))
        self.addCleanup(follower.stop)
        follower.wait_for_text("HTTP GET for local_state. boot.txt succeeded.")
        write_files(developer.game_dir, {"app/main.rb": "require 'app/extra.rb'\n" + counter("v2"),
                                         "app/extra.rb": "def extra; 2; end\n"})
        follower.wait_for_text("version=v2")
        self.assertIn("Queueing file app/main.rb for update.", follower.text())
        self.assertFalse(os.path.exists(os.path.join(follower.game_dir, "app", "extra.rb")),
                         "a file the follower never loaded must not be written")

    def test_without_the_token_nothing_is_fetched(self):
        developer = NetGame({"app/main.rb": counter("v1")}, marker="HR")
        self.addCleanup(developer.stop)
        follower = LoggedGame({"app/main.rb": counter("v1"),
                               "metadata/QUARTZVALE_REMOTE_HOTLOAD": "127.0.0.1 not-the-token\n"},
                              "HR", args=("--set", "devserver.port", str(developer.port)))
        self.addCleanup(follower.stop)
        follower.wait_for_text("HTTP GET for boot.txt failed. Retrying.")
        self.assertNotIn("boot.txt succeeded", follower.text())


class MailboxTest(unittest.TestCase):
    GAME = {"app/main.rb": "def tick(args)\n  puts \"MB #{Kernel.tick_count}\"\nend\n"}

    def test_the_mailbox_runs_once_while_developing(self):
        game = LoggedGame(self.GAME, "MB")
        self.addCleanup(game.stop)
        game.wait_for_tick(10)
        write_files(game.game_dir, {"app/mailbox.rb": "puts 'MAILBOX RAN'\n"})
        game.wait_for_text("MAILBOX RAN")
        game.wait_for_tick(game.last_tick() + 90)  # the mailbox is looked at again meanwhile
        self.assertEqual(game.text().count("MAILBOX RAN"), 1)
        self.assertEqual(read_text(os.path.join(game.game_dir, "app", "mailbox.rb")), "")
        processed = os.listdir(os.path.join(game.game_dir, "app", "mailbox-processed"))
        self.assertEqual(len(processed), 1, processed)
        # What ran is kept in the source backups like any other loaded file.
        key = f"app/mailbox-processed/{processed[0]}"
        backup = os.path.join(game.ws.install_dir, "tmp", "src_backup")
        latest = os.path.join(backup, "src_backup_" + key.replace("/", "_"))
        self.assertTrue(wait_for(lambda: os.path.exists(latest)), os.listdir(backup))
        self.assertEqual(read_text(latest), "puts 'MAILBOX RAN'\n")
        changes = read_text(os.path.join(backup, "src_backup_changes.txt")).splitlines()
        self.assertTrue(any(line.endswith(f", {key}") for line in changes), changes)
        archived = os.listdir(os.path.join(backup, "archived"))
        self.assertTrue(any(name.startswith("src_backup_app_mailbox-processed_") for name in archived), archived)

    def test_a_production_build_never_reads_the_mailbox_nor_reloads(self):
        ws = Workspace()
        self.addCleanup(ws.cleanup)
        home = os.path.join(ws.root, "home")
        os.makedirs(home)
        game = ws.add_game({"metadata/QUARTZVALE_PRODUCTION_BUILD": "", "app/main.rb":
                            "def tick(args)\n  puts \"MB #{Kernel.tick_count}\"\n"
                            "  $zif.write_file('started.txt', 'yes') if Kernel.tick_count == 1\n"
                            "  $zif.request_quit if Kernel.tick_count == 240\nend\n"})
        proc = ws.start([game], env={"HOME": home})
        self.addCleanup(proc.kill)
        # Edited only once the game runs (its log is written in blocks, its files are not).
        started = lambda: any("started.txt" in files for _, _, files in os.walk(home))
        self.assertTrue(wait_for(started, timeout=60), "the production game never started")
        write_files(game, {"app/mailbox.rb": "puts 'MAILBOX RAN'\n",
                           "app/main.rb": "def tick(args)\n  puts \"MB #{Kernel.tick_count} EDITED\"\nend\n"})
        out, err = proc.communicate(timeout=60)
        logs = [os.path.join(d, f) for d, _, files in os.walk(home) for f in files if f.endswith(".log")]
        self.assertEqual(len(logs), 1, (logs, out[-2000:], err[-2000:]))
        log = read_text(logs[0])
        self.assertIn("[Game] MB 240", log)
        self.assertNotIn("MAILBOX RAN", log)
        self.assertNotIn("EDITED", log)
        self.assertEqual(read_text(os.path.join(game, "app", "mailbox.rb")), "puts 'MAILBOX RAN'\n")
        written = sorted(os.path.relpath(os.path.join(d, f), home) for d, _, files in os.walk(home) for f in files)
        self.assertFalse([path for path in written if "src_backup" in path], written)
        self.assertNotIn("started.txt", os.listdir(game), "a production game writes into its data directory")


if __name__ == "__main__":
    unittest.main()
