/*
 * Holds the one option table that lookup, the help listing and the early answer all walk. Names
 * are matched after stripping any number of leading dashes, so -version and ---help match like
 * --version. cmdline_answer_without_starting scans the arguments once before startup: plain words
 * pass, a lone "--" ends the scan, and a dashed word must name a table entry. Help and version
 * print and end the run, and any other option skips the arguments it always takes.
 */
#include "core/cmdline.h"

#include "core/git_revision.h"

#include <cstring>

// Returned for an unknown option, apart from the 0 that help and version return.
enum { EXIT_USAGE = 2 };

// Table order is the --help order. value_count counts only values that are always present, so
// --replay's optional FILE counts 0 and a following file name is passed over as a plain word.
static const CommandLineOption OPTIONS[] = {
    {"help", "", 0, "Print this help and exit."},
    {"h", "", 0, "The same as --help."},
    {"version", "", 0, "Print the engine's version and git hash and exit."},
    {"fullscreen", "", 0, "Start in fullscreen (sets renderer.fullscreen to true)."},
    {"windowed", "", 0, "Start in a window (sets renderer.fullscreen to false)."},
    {"set", "NAME VALUE", 2, "Set a console variable; metadata/cvars.txt and user_cvars.txt still win."},
    {"production", "", 0, "Run as a shipped game: per-user data directory, no console, no dev server."},
    {"eval", "FILE", 1, "Run FILE (in the game directory) before the first tick; after GAME."},
    {"no-tick", "", 0, "With --eval: run the file, then quit instead of running the game."},
    {"test", "FILE", 1, "Run the test_ methods in FILE headless; exit 0 when every test passes."},
    {"record", "", 0, "Record the input from the start; saved as replay_<time>.txt on quit."},
    {"seed", "N", 1, "The random seed a --record starts with (default 100)."},
    {"replay", "[FILE]", 0, "Replay a recording (default last_replay.txt) once the game runs."},
    {"speed", "N", 1, "With --replay: run N simulation steps per frame (default 1)."},
    {"verify", "", 0, "With --replay: replay at full speed; exit 0 when the game matches the recording."},
    {"package", "", 0, "Write dist/<gameid>-<version>-linux-x86_64.tar.gz for GAME and exit."},
    {"docs", "", 0, "Write the script API reference to docs/api.md under the current directory and exit."},
    {"debug_texture_atlases", "", 0, "Print what the search for HD sprite variants finds."},
};

static int cmdline_is_end_of_options(const char *argument);
static const char *cmdline_name(const char *argument);

const CommandLineOption *cmdline_find(const char *argument)
{
    const char *name = cmdline_name(argument);
    for (const CommandLineOption &option : OPTIONS) {
        if (strcmp(option.name, name) == 0) {
            return &option;
        }
    }
    return nullptr;
}

void cmdline_print_usage(FILE *out)
{
    fprintf(out, "Usage: quartzvale [GAME] [OPTIONS] [-- GAME-OPTIONS]\n\n"
                 "Runs the game in the directory GAME (default: mygame beside the executable).\n"
                 "Options that need GAME (--eval, --test) come after it.\n\n");
    for (const CommandLineOption &option : OPTIONS) {
        char left[40];
        // One-letter names get one dash and longer ones two, and a value list follows after a
        // blank: {"set", "NAME VALUE"} gives "--set NAME VALUE", and {"h", ""} gives "-h".
        snprintf(left, sizeof(left), "%s%s%s%s", option.name[1] ? "--" : "-", option.name, option.values[0] ? " " : "",
                 option.values);
        fprintf(out, "  %-28s %s\n", left, option.help);
    }
    fprintf(out, "  %-28s %s\n", "--", "What follows is the game's own; read it with $zif.cli_arguments.");
}

void cmdline_print_version(FILE *out)
{
    fprintf(out, "quartzvale %s (git %s)\n", QZV_VERSION, QZV_GIT_HASH);
}

int cmdline_answer_without_starting(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        const char *argument = argv[i];
        // A word without a leading dash, or one made only of dashes such as "-" or "---", is no
        // option; of those, only exactly "--" stops the scan.
        if (argument[0] != '-' || cmdline_name(argument)[0] == '\0') {
            if (cmdline_is_end_of_options(argument)) {
                return -1;
            }
            continue; // a positional argument, or dashes alone
        }
        const CommandLineOption *option = cmdline_find(argument);
        if (!option) {
            fprintf(stderr, "quartzvale: unknown option '%s' (quartzvale --help lists them)\n", argument);
            return EXIT_USAGE;
        }
        if (strcmp(option->name, "help") == 0 || strcmp(option->name, "h") == 0) {
            cmdline_print_usage(stdout);
            return 0;
        }
        if (strcmp(option->name, "version") == 0) {
            cmdline_print_version(stdout);
            return 0;
        }
        // For --set x -1, i moves from --set past x and -1, so -1 is never looked up; running past
        // argc just ends the loop.
        i += option->value_count; // a value may itself start with a dash (--set x -1)
    }
    return -1;
}

static int cmdline_is_end_of_options(const char *argument)
{
    return strcmp(argument, "--") == 0;
}

static const char *cmdline_name(const char *argument)
{
    while (*argument == '-') {
        argument++;
    }
    return argument;
}
