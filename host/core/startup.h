// Program entry: start-up in its fixed order, and the orderly shutdown.
#pragma once
#include <SDL.h>

[[noreturn]] void startup_fail(SDL_PRINTF_FORMAT_STRING const char *fmt, ...) SDL_PRINTF_VARARG_FUNC(1); // report, tear down, exit 1
extern "C" void ignore_sigpipe(void);                                                                     // SIGPIPE ignored from the first call on
void startup_set_exit_status(int status);                                                                  // status of the orderly shutdown (0 unless set)
