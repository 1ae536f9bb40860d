// Game-controller mapping lines in SDL's database format ("{guid},{name},a:b0,leftx:a0,...,platform:Linux,"):
// checked before SDL sees them, read from the mapping files at start-up, and saved to the
// user's file once SDL has taken them. SDL itself accepts bindings it cannot use, so the
// check here is what keeps a broken line out of the database and out of the file.
#pragma once
#include <cstddef>

#define PADMAPPINGS_USER_FILE "user_controller_mappings.txt"

int padmappings_check(const char *line, char *why, size_t why_size); // 1 for a well-formed line; otherwise 0 and the reason
int padmappings_add(const char *line, char *why, size_t why_size);   // checked, then added to SDL's database; 1 when SDL took it
int padmappings_add_file(const char *path);                          // every line of a virtual-file-system file for this platform; bad lines skipped with a warning naming file and line; answers how many were added
int padmappings_save_user(const char *dir, const char *line);        // the file in dir rewritten whole with the line added at its end (earlier lines never at risk); 1 on success
