"""Console variables from --set and the cvars files, game metadata, and the log they shape."""

import os
import unittest

from qzv import run_game

REPORT_SLEEP_AND_QUIT = """
def tick(args)
  ZIF::Log.info("background_sleep=#{$cvars['renderer.background_sleep'].value}")
  $zif.request_quit
end
"""


class CvarPrecedence(unittest.TestCase):
    def test_files_override_set_and_user_file_overrides_game_file(self):
        cases = [
            ({}, [], "50"),
            ({}, ["--set", "renderer.background_sleep", "7"], "7"),
            ({"metadata/cvars.txt": "renderer.background_sleep = 9\n"}, ["--set", "renderer.background_sleep", "7"], "9"),
            ({"metadata/cvars.txt": "renderer.background_sleep=9\r\n", "user_cvars.txt": "renderer.background_sleep=11\r\n"}, [], "11"),
            ({}, ["--set", "renderer.background_sleep"], "50"),
        ]
        for files, args, expected in cases:
            with self.subTest(files=files, args=args):
                result, ws = run_game({"app/main.rb": REPORT_SLEEP_AND_QUIT, **files}, extra_args=args)
                try:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertIn(f"background_sleep={expected}\n", result.stdout)
                finally:
                    ws.cleanup()

    def test_bad_lines_and_locked_variables_are_reported_and_the_rest_applies(self):
        result, ws = run_game({
            "app/main.rb": REPORT_SLEEP_AND_QUIT,
            "metadata/cvars.txt": "# engine settings\n; also a comment\njust text\n= value\n"
                                  "game_metadata.gameid = evil\nrenderer.background_sleep = 3\n",
        })
        try:
            self.assertEqual(result.returncode, 0, result.stderr)
            out = result.stdout
            self.assertIn("metadata/cvars.txt: invalid data on line 3, ignored", out)
            self.assertIn("metadata/cvars.txt: invalid data on line 4, ignored", out)
            self.assertNotIn("line 1,", out)
            self.assertIn("Refusing to set locked cvar 'game_metadata.gameid' to 'evil'", out)
            self.assertIn("Game ID: hello-SDL", out)
            self.assertIn("background_sleep=3\n", out)
        finally:
            ws.cleanup()


class LogShaping(unittest.TestCase):
    def test_log_variables_shape_lines_filter_subsystems_and_name_the_file(self):
        result, ws = run_game({
            "app/main.rb": "def tick(args)\n  ZIF::Log.warn('from the game')\n  ZIF::Log.debug('too quiet')\n  $zif.request_quit\nend\n",
            "metadata/cvars.txt": "log.level = info\nlog.level_char = false\nlog.timing = false\n"
                                  "log.filter_subsystems = Render , ENGINE, audio\nlog.filename = custom/out.txt\n",
        })
        try:
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertFalse(os.path.exists(os.path.join(ws.install_dir, "logs", "hello-SDL.log")))
            log = result.log_file_at("custom/out.txt")
            self.assertIn("[Game] from the game\n", log.replace("\r", ""))
            self.assertTrue(log.startswith("[Game] from the game"), log[:200])
            self.assertNotIn("too quiet", log)
            self.assertNotIn("[Render]", log)
            self.assertNotIn("[Engine]", log)
        finally:
            ws.cleanup()

    def test_default_log_file_has_banner_identity_game_lines_and_shutdown(self):
        result, ws = run_game({
            "app/main.rb": "def tick(args)\n  ZIF::Log.info('hello from tick')\n  $zif.request_quit\nend\n",
            "metadata/game_metadata.txt": "devid=acme\ndevtitle=Acme\ngameid=logged\ngametitle=Logged Game\nversion=2.0\n",
        })
        try:
            log = result.log_file("logged")
            lines = log.splitlines()
            self.assertRegex(lines[0], r"^\* \d{6} \[Engine\] Log started at \d+/\d+/\d+ \d+:\d+:\d+$")
            for expected in ["- 000000 [Engine] Game ID: logged", "[Engine] Game Title: Logged Game",
                             "[Engine] Game Package ID: org.acme.logged", "[Render] SDL renderer backend: ",
                             "[Game] hello from tick"]:
                self.assertIn(expected, log)
            self.assertRegex(lines[-1], r"^\* \d{6} \[Engine\] Logging shutting down$")
        finally:
            ws.cleanup()


class Metadata(unittest.TestCase):
    def test_invalid_lines_unknown_keys_and_missing_required_fields_are_reported(self):
        result, ws = run_game({
            "app/main.rb": "def tick(args)\n  $zif.request_quit\nend\n",
            "metadata/game_metadata.txt": "GameID = mygame\nno equals sign\nitchiox=1\nGameTitle = A = B\n",
        })
        try:
            self.assertEqual(result.returncode, 0, result.stderr)
            out = result.stdout
            self.assertIn("Invalid metadata on line 2, ignored", out)
            self.assertIn("Unknown game metadata key 'itchiox', ignoring", out)
            self.assertIn("Metadata file does not have all required fields!", out)
            self.assertIn("Game Title: A = B", out)
            self.assertIn("Game Package ID: org.quartzvale.mygame", out)
        finally:
            ws.cleanup()


if __name__ == "__main__":
    unittest.main()
