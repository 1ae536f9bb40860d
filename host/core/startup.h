// The two ways the program ends outside the frame loop's orderly shutdown: a fatal
// start-up failure, and the exit status that shutdown ends with.
#pragma once
#include <SDL.h>

[[noreturn]] void startup_fail(SDL_PRINTF_FORMAT_STRING const char *fmt, ...) SDL_PRINTF_VARARG_FUNC(1); // "Startup failure!" on stderr and in a message box, tear down, exit 1
void startup_set_exit_status(int status);                                                                  // status of the orderly shutdown (0 unless set)
int startup_exit_status(void);
