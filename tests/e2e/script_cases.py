"""Runs a table of script expressions inside a game and reads back what each one gave.

A game built with `cases_game` evaluates every case on its first tick and logs either
"=> value.inspect" or "!! ExceptionClass: text.inspect", the text being what the
engine's reports show (`detailed_message`: the message, or the library's help for a
missing method); `case_results` collects them by label, so a test compares a whole
table in one engine run."""

import re

PRELUDE = """
def qzv_case(label)
  result = begin
    "=> " + yield.inspect
  rescue Exception => e
    "!! #{e.class}: #{e.detailed_message.inspect}"
  end
  ZIF::Log.info("CASE #{label} #{result}")
end
"""


def cases_game(cases, before="", after=""):
    """cases: (label, ruby expression) pairs; before/after: Ruby run around them on tick 0."""
    body = "\n".join(f"    qzv_case({label!r}) {{ {expr} }}" for label, expr in cases)
    return (PRELUDE + "def tick(args)\n  if args.tick_count == 0\n"
            + before + "\n" + body + "\n" + after + "\n    $zif.request_quit\n  end\nend\n")


def case_results(stdout):
    return dict(re.findall(r"\[Game\] CASE (\S+) (.*)", stdout))


def check_cases(test, stdout, cases, once_messages=()):
    """Compares every (label, expression, expected) case, one subtest each; expected is
    the logged text or a pattern. Each once-message must appear exactly once."""
    actual = case_results(stdout)
    for label, expr, expected in cases:
        with test.subTest(case=label, expr=expr):
            got = actual.get(label)
            if isinstance(expected, re.Pattern):
                test.assertIsNotNone(got, "case did not run")
                test.assertRegex(got, expected)
            else:
                test.assertEqual(got, expected)
    for text in once_messages:
        with test.subTest(logged_once=text):
            test.assertEqual(stdout.count(text), 1, stdout[-3000:])


def rb(text):
    """The inspect text of a Ruby string holding `text`."""
    escaped = (text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\t", "\\t")
               .replace("#{", "\\#{").replace("#$", "\\#$").replace("#@", "\\#@"))
    return f'"{escaped}"'


def ok(text):
    return f"=> {text}"


def err(cls, text):
    return f"!! {cls}: {rb(text)}"


def ruby_str(text):
    """A Python str as the Ruby literal (and inspect text) of the same ASCII string."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'
