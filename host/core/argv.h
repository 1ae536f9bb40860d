// The command line as one string for the script runtime.
#pragma once

enum { SCRIPT_ARGV_BUFFER = 255, SCRIPT_ARGV_LIMIT = 253 };

// Joins every argument (argument 0 included), each followed by a blank, into `out`
// (SCRIPT_ARGV_BUFFER zero-filled bytes). An argument that would take the running
// length past SCRIPT_ARGV_LIMIT is left out with a warning on SDL's log; the running
// length keeps its size, so every later argument is left out too. Returns how many
// arguments were left out.
int argv_join_for_script(int argc, char **argv, char out[SCRIPT_ARGV_BUFFER]);
