// Change notification for a directory tree (Linux inotify): the paths of files that
// were written and closed, or renamed into place, since the last look. Editors that
// save by writing a temporary file and renaming it are seen the same as in-place saves.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

struct FileWatch {
    int fd = -1;                                 // the inotify descriptor; -1 when not watching
    std::string root;                            // the watched directory, without a trailing slash
    std::unordered_map<int, std::string> dirs;   // watch descriptor -> directory relative to root ("" for root)
    int overflowed = 0;                          // events were lost; the caller should look at everything
};

int filewatch_register_cvars(void);                     // hotload.watch_files; 0 on failure
int filewatch_enabled(void);                            // whether edits are watched (else only polled)
int filewatch_open(FileWatch *watch, const char *root); // watch root and its subdirectories; 0 when unavailable (the caller keeps polling)
int filewatch_poll(FileWatch *watch, std::vector<std::string> *changed); // appends paths relative to root, each once; number appended
void filewatch_close(FileWatch *watch);                 // stop watching; safe to call twice
