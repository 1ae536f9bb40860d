// Native extension libraries found through the virtual file system. A library in a
// mounted directory is opened where it lies; one inside an archive is copied out to a
// private file of its own, opened, and the copy deleted at once. Libraries are never
// taken from the per-user write directory (where anything may have been written).
#pragma once

struct DlFile; // a loaded library

extern "C" {
DlFile *dlopenfile(const char *name);                    // the library "<name>.so", or null (the log says why)
void *dlsymfile(DlFile *handle, const char *symbol);      // the symbol's address, or null
void dlclosefile(DlFile *handle);                         // unloads and frees; null does nothing
}
