/*
 * Opens native libraries named through PhysFS. find_source walks the search path for the first
 * entry that really holds "<name>.so", passing over a separate per-user write directory. A
 * directory hit is loaded in place by absolute path. An archive hit is read into memory, written
 * under a random name to a folder in the write directory, loaded and deleted. The returned DlFile
 * wraps SDL's object handle, which dlsymfile queries and dlclosefile unloads before freeing the
 * wrapper.
 */
#include "core/dlfile.h"

#include <SDL.h>
#include <errno.h>
#include <fcntl.h>
#include <physfs.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>

#include "core/fileutil.h"
#include "core/log.h"

// Made in the write directory for each archive load and removed again once empty.
static const char *const SHAREDOBJ_FOLDER = "quartzvale-sharedobjs";
static const int SHAREDOBJ_ATTEMPTS = 128;

struct DlFile {
    void *object; // SDL_LoadObject's handle
};

static char *find_source(const char *fname, int *in_directory);
static int is_private_write_dir(const char *dir);
static int same_directory(const char *a, const char *b);
static int is_directory(const char *path);
static int has_regular_file(const char *dir, const char *fname);
static DlFile *load_from_archive(const char *fname);
static int write_private_copy(int folder_fd, const void *data, size_t len, char *name, size_t name_size);
static DlFile *load_from_directory(const char *dir, const char *fname, int delete_after);
static char *join_path(const char *dir, const char *fname);

extern "C" DlFile *dlopenfile(const char *name)
{
    log_info("Engine", "dlopenfile %s", name);
    // "physics" becomes "physics.so"; a failed allocation ends the call before any search.
    char *fname = sprintf_alloc("%s.%s", name, "so");
    if (!fname) {
        log_info("Engine", "dlopenfile dlopenfile was NULL!");
        return nullptr;
    }
    log_info("Engine", "fname_with_extension %s", fname);
    log_info("Engine", "dlopenfile_internal %s", fname);
    int in_directory = 0;
    char *source = find_source(fname, &in_directory);
    log_info("Engine", "PHYSFS_getRealDir is %s", source ? source : "(null)");
    DlFile *lib = nullptr;
    if (source) {
        // in_directory is set only when find_source finds something, so it is read only then.
        lib = in_directory ? load_from_directory(source, fname, 0) : load_from_archive(fname);
    }
    if (!lib) {
        log_info("Engine", "dlopenfile dlopenfile was NULL!");
    }
    SDL_free(source);
    SDL_free(fname);
    return lib;
}

extern "C" void *dlsymfile(DlFile *handle, const char *symbol)
{
    log_info("Engine", "dlsymfile");
    if (!handle) {
        log_info("Engine", "lib was NULL!");
        return nullptr;
    }
    return SDL_LoadFunction(handle->object, symbol);
}

extern "C" void dlclosefile(DlFile *handle)
{
    if (!handle) {
        return;
    }
    SDL_UnloadObject(handle->object);
    SDL_free(handle);
}

// The first mounted directory or archive that holds the file, in search order, passing
// over the per-user write directory. An archive counts only when the virtual file system
// reads the file from it (nothing earlier in the search path shadows it).
static char *find_source(const char *fname, int *in_directory)
{
    char **search_path = PHYSFS_getSearchPath();
    if (!search_path) {
        return nullptr;
    }
    // Where PhysFS would read fname from; an archive entry's contents cannot be checked on disk,
    // so it qualifies only by matching this.
    const char *visible_in = PHYSFS_getRealDir(fname);
    char *found = nullptr;
    for (char **entry = search_path; *entry && !found; entry++) {
        const int directory = is_directory(*entry);
        // The write directory is passed over even when it holds the file, with a warning when it
        // is a directory that does.
        if (is_private_write_dir(*entry)) {
            if (directory && has_regular_file(*entry, fname)) {
                log_warn("Engine", "Not loading %s from the write directory: extensions come from the game only", fname);
            }
            continue;
        }
        if (directory ? has_regular_file(*entry, fname) : (visible_in && SDL_strcmp(visible_in, *entry) == 0)) {
            found = SDL_strdup(*entry);
            *in_directory = directory;
        }
    }
    PHYSFS_freeList(search_path);
    return found;
}

// During development the write directory is the installation directory, which is
// trusted like the game's own; a separate (per-user) write directory never is.
static int is_private_write_dir(const char *dir)
{
    const char *write_dir = PHYSFS_getWriteDir();
    if (!write_dir || !same_directory(dir, write_dir)) {
        return 0;
    }
    char *base = SDL_GetBasePath();
    // A write directory that is also the executable's base path is not treated as private.
    const int is_base = base && same_directory(dir, base);
    SDL_free(base);
    return !is_base;
}

static int same_directory(const char *a, const char *b)
{
    // realpath resolves links and dots; if either path cannot be resolved, the two count as
    // different.
    char *real_a = realpath(a, nullptr);
    char *real_b = real_a ? realpath(b, nullptr) : nullptr;
    const int same = real_b && SDL_strcmp(real_a, real_b) == 0;
    free(real_a);
    free(real_b);
    return same;
}

static int is_directory(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// A regular file (not a symbolic link) that really lies below dir.
static int has_regular_file(const char *dir, const char *fname)
{
    char *joined = join_path(dir, fname);
    char *real_dir = realpath(dir, nullptr);
    char *real_file = joined ? realpath(joined, nullptr) : nullptr;
    struct stat st;
    const size_t dir_len = real_dir ? SDL_strlen(real_dir) : 0;
    // lstat on the joined path rejects a symbolic link as the last component. The realpath prefix
    // plus the '/' check rejects files reached through links or .. outside dir, and keeps /g/mod
    // from matching /g/mod2/x.so.
    const int found = real_dir && real_file && lstat(joined, &st) == 0 && S_ISREG(st.st_mode) &&
                      SDL_strncmp(real_file, real_dir, dir_len) == 0 && real_file[dir_len] == '/';
    free(real_dir);
    free(real_file);
    SDL_free(joined);
    return found;
}

// The bytes go to a new file with an unguessable name, created exclusively in a folder
// only this user can enter; it is opened and deleted, and the folder removed when empty.
static DlFile *load_from_archive(const char *fname)
{
    const char *write_dir = PHYSFS_getWriteDir();
    size_t len = 0;
    void *data = loadfile(fname, &len);
    if (!data || !write_dir) {
        SDL_free(data);
        return nullptr;
    }
    DlFile *lib = nullptr;
    // Everything below works relative to this descriptor and the folder's, and O_NOFOLLOW refuses
    // a symbolic link in the folder's place.
    const int dir_fd = open(write_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        // EEXIST means the folder already exists, and it is reused.
        if (mkdirat(dir_fd, SHAREDOBJ_FOLDER, 0700) != 0 && errno != EEXIST) {
            log_warn("Engine", "Can't make %s in the write directory", SHAREDOBJ_FOLDER);
        }
        const int folder_fd = openat(dir_fd, SHAREDOBJ_FOLDER, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        char name[96];
        // 96 bytes hold the longest name, obj-<20 digits>-<3 digits>-<16 hex>.so, which is 48
        // characters.
        if (folder_fd >= 0 && write_private_copy(folder_fd, data, len, name, sizeof(name))) {
            char *folder = join_path(write_dir, SHAREDOBJ_FOLDER);
            lib = folder ? load_from_directory(folder, name, 1) : nullptr;
            unlinkat(folder_fd, name, 0); // already gone once loaded; a copy that failed to load goes too
            SDL_free(folder);
        }
        if (folder_fd >= 0) {
            close(folder_fd);
        }
        unlinkat(dir_fd, SHAREDOBJ_FOLDER, AT_REMOVEDIR); // only when empty
        close(dir_fd);
    }
    SDL_free(data);
    return lib;
}

static int write_private_copy(int folder_fd, const void *data, size_t len, char *name, size_t name_size)
{
    for (int attempt = 0; attempt < SHAREDOBJ_ATTEMPTS; attempt++) {
        uint64_t nonce = 0;
        // A short or failed read of random bytes ends the attempt rather than using a predictable
        // name.
        if (getrandom(&nonce, sizeof(nonce), 0) != (ssize_t)sizeof(nonce)) {
            return 0;
        }
        SDL_snprintf(name, name_size, "obj-%llu-%d-%016llx.so", (unsigned long long)time(nullptr), attempt,
                     (unsigned long long)nonce);
        // O_EXCL never reuses an existing file. EEXIST only means a name clash, so another name is
        // tried, while any other error gives up.
        const int fd = openat(folder_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return 0;
        }
        const int written = fileutil_write_fd(fd, data, len);
        // close is checked too, since write errors can surface there; a failed copy is unlinked so
        // no partial file stays.
        if (close(fd) == 0 && written) {
            return 1;
        }
        unlinkat(folder_fd, name, 0);
        return 0;
    }
    return 0;
}

static DlFile *load_from_directory(const char *dir, const char *fname, int delete_after)
{
    char *joined = join_path(dir, fname);
    // realpath gives an absolute path, so SDL_LoadObject opens exactly this file rather than
    // searching library directories for a bare name.
    char *absolute = joined ? realpath(joined, nullptr) : nullptr;
    SDL_free(joined);
    if (!absolute) {
        return nullptr;
    }
    log_info("Engine", "load_shared_object %s", absolute);
    DlFile *lib = (DlFile *)SDL_malloc(sizeof(DlFile));
    // The wrapper is allocated first so a loaded object is never left without one to hold it.
    void *object = lib ? SDL_LoadObject(absolute) : nullptr;
    if (!object) {
        log_warn("Engine", "Can't load %s: %s", absolute, SDL_GetError());
        SDL_free(lib);
        lib = nullptr;
    } else {
        lib->object = object;
    }
    if (delete_after) {
        unlink(absolute); // the loaded library stays in memory
    }
    free(absolute);
    return lib;
}

static char *join_path(const char *dir, const char *fname)
{
    const size_t len = SDL_strlen(dir);
    // "mods/" with "x.so" gives "mods/x.so", "mods" gives the same with a slash added, and an
    // empty dir leaves fname alone.
    const int slash = len > 0 && dir[len - 1] != '/';
    return sprintf_alloc("%s%s%s", dir, slash ? "/" : "", fname);
}
