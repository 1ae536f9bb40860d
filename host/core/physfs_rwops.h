// An SDL read stream over a file of the virtual file system.
#pragma once
#include <SDL.h>

SDL_RWops *physfs_rwops_open_read(const char *path); // null when the file cannot be opened; SDL_RWclose closes it
