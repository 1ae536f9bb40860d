// Names of the per-user write directory, made safe from metadata text.
#pragma once
#include <cstddef>

// Copies `text` keeping only letters, digits, spaces, '-' and '_', so that metadata can
// never point the write directory elsewhere; falls back to `fallback` (filtered the
// same way) and then to "game" when nothing is left.
void writedir_safe_name(const char *text, const char *fallback, char *out, size_t outlen);
