"""Which renderer the engine picks, and what it loads to decide. Under Xvfb the X server
offers no direct rendering, so OpenGL could only rasterize on the CPU: the engine must
choose SDL's software renderer without loading any OpenGL library at all (loading one
costs more start-up time and memory than the rest of the engine), say why in its log,
and still use OpenGL when renderer.driver names it."""

import os
import unittest

from qzv import LoggedGame

GAME = {"app/main.rb": 'def tick(args)\n  puts "[Game] TICK #{args.tick_count}" if args.tick_count % 10 == 0\nend\n'}
GL_LIBRARIES = ("libGL.so", "libGLX", "libEGL")


def mapped_gl_libraries(pid):
    with open(f"/proc/{pid}/maps") as maps:
        return sorted({line.split()[-1] for line in maps if any(name in line for name in GL_LIBRARIES)})


class RendererChoice(unittest.TestCase):
    # args, extra environment, the log's text, whether OpenGL is loaded
    CASES = [
        ((), {}, "Using the software renderer: the X server offers no direct rendering", False),
        ((), {"LIBGL_ALWAYS_SOFTWARE": "1"}, "Using the software renderer: LIBGL_ALWAYS_SOFTWARE is set", False),
        (("--set", "renderer.driver", "opengl"), {}, "Using the opengl renderer, as named", True),
    ]

    def test_choice_logged_and_opengl_loaded_only_when_used(self):
        for args, extra_env, logged, gl_loaded in self.CASES:
            with self.subTest(args=args, env=extra_env):
                game = LoggedGame(GAME, "TICK", env=dict(os.environ, **extra_env), args=args)
                try:
                    game.wait_for_tick(10)
                    game.wait_for_text(logged)
                    libraries = mapped_gl_libraries(game.proc.pid)
                    self.assertEqual(bool(libraries), gl_loaded, libraries)
                finally:
                    game.stop()


if __name__ == "__main__":
    unittest.main()
