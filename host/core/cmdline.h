// The engine's command-line options as a user sees them: each name, the values it takes
// and one line of help; `--help`, `--version` and unknown options, answered before
// anything starts.
#pragma once
#include <cstdio>

struct CommandLineOption {
    const char *name;   // without leading dashes
    const char *values; // what follows it, as the help shows it ("" for none)
    int value_count;    // how many following arguments are always its values
    const char *help;   // one line
};

const CommandLineOption *cmdline_find(const char *argument); // the option an argument names (any number of leading dashes), or null
void cmdline_print_usage(FILE *out);                          // the usage line and one line per option
void cmdline_print_version(FILE *out);                        // "quartzvale <version> (git <hash>)"
// Answers --help and --version on stdout and an unknown option on stderr, naming it.
// Returns the exit status when the run ends here, or -1 to go on starting. Arguments
// after a lone "--" are the game's own and go unchecked.
int cmdline_answer_without_starting(int argc, char **argv);
