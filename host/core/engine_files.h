// The engine's own files, compiled into the executable so that it is complete on its
// own: the fallback font and its licence, the console's logo and the controller
// configuration screen's picture. Mounted last in the virtual file system's search
// path, so a file of the same name in the game or the installation directory wins.
#pragma once
#include <cstddef>

struct EngineFile {
    const char *name; // as the virtual file system names it, e.g. "font.ttf"
    const unsigned char *bytes;
    size_t size;
};

// Written by cmake/embed_engine_files.cmake from the list in CMakeLists.txt.
extern const EngineFile engine_files[];
extern const size_t engine_files_count;

int engine_files_mount(void); // at the end of the search path; 0 with PhysFS's error on failure
