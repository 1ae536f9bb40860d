// The two ways the program ends outside the frame loop's orderly shutdown: a fatal
// start-up failure, and the exit status that shutdown ends with.
#pragma once
#include <SDL.h>

// "Startup failure!" and the reason on stderr and in the log; in a production build also
// in a message box for the player. Then tear down and exit 1.
[[noreturn]] void startup_fail(SDL_PRINTF_FORMAT_STRING const char *fmt, ...) SDL_PRINTF_VARARG_FUNC(1);
void startup_set_undo(void (*undo)(void *data), void *data); // how to end start-up work running beside the main thread if start-up fails; null once done with
void startup_undo(void);                                      // ends that work (once), before an exit during start-up
void startup_set_exit_status(int status);                                                                  // status of the orderly shutdown (0 unless set)
int startup_exit_status(void);
