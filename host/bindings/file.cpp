// FFI::File: game files for scripts. Reads go through the virtual file system; writes
// go to real files below the game or base directory, and the game's own listing and
// deleting address the real files below the game directory too, wherever it lies.
// Every script path is checked before the disk is touched: relative, no "..", no
// backslash, no NUL, no empty part.
#include "bindings/ffi.h"

#include <mruby/array.h>
#include <mruby/hash.h>
#include <mruby/string.h>
#include <dirent.h>
#include <errno.h>
#include <physfs.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "core/fileutil.h"
#include "media/image.h"

// These values are passed as allow_dir. File operations use PATH_FILE, which refuses an empty path
// and a trailing slash. Existence, stat, mtime and listing use PATH_DIR_OK.
enum { PATH_FILE = 0, PATH_DIR_OK = 1 }; // PATH_DIR_OK: "" names the root, one trailing '/' allowed

// This text goes at the end of the message raised when an error code has no name in the table.
static const char *const DELETE_SUPPORT_ADDRESS = "the QuartzVale issue tracker.";

static mrb_value file_mtime(mrb_state *mrb, mrb_value self);
static mrb_value file_path_exists(mrb_state *mrb, mrb_value self);
static mrb_value file_read(mrb_state *mrb, mrb_value self);
static mrb_value file_write(mrb_state *mrb, mrb_value self);
static mrb_value file_append(mrb_state *mrb, mrb_value self);
static mrb_value file_write_root(mrb_state *mrb, mrb_value self);
static mrb_value file_append_root(mrb_state *mrb, mrb_value self);
static mrb_value file_get_base_dir(mrb_state *mrb, mrb_value self);
static mrb_value file_get_game_dir(mrb_state *mrb, mrb_value self);
static mrb_value file_list(mrb_state *mrb, mrb_value self);
static mrb_value file_delete(mrb_state *mrb, mrb_value self);
static mrb_value file_stat(mrb_state *mrb, mrb_value self);
static mrb_value file_load_image(mrb_state *mrb, mrb_value self);
static mrb_value file_list_in_game_dir(mrb_state *mrb, mrb_value self);
static mrb_value file_delete_in_game_dir(mrb_state *mrb, mrb_value self);
static mrb_value file_game_dir_real_path(mrb_state *mrb, mrb_value self);
static mrb_value write_below(mrb_state *mrb, const char *root, int append);
static mrb_value root_string(mrb_state *mrb, const char *root);
static int compare_names(const void *a, const void *b);
static int physfs_code_from_errno(int error);
static const char *physfs_error_name(int code);
static void raise_delete_error(mrb_state *mrb, int code);

// Each native below takes its path as a String relative to the game, and checks it with
// ffi_path_is_confined before doing any file work.
void ffi_init_file(ScriptHost *ctx, RClass *file)
{
    static const FfiMethodDef methods[] = {
        {"mtime", file_mtime, MRB_ARGS_REQ(1)},
        {"path_exists", file_path_exists, MRB_ARGS_REQ(1)},
        {"read", file_read, MRB_ARGS_REQ(1)},
        {"write", file_write, MRB_ARGS_REQ(2)},
        {"append", file_append, MRB_ARGS_REQ(2)},
        {"write_root", file_write_root, MRB_ARGS_REQ(2)},
        {"append_root", file_append_root, MRB_ARGS_REQ(2)},
        {"get_base_dir", file_get_base_dir, MRB_ARGS_NONE()},
        {"get_game_dir", file_get_game_dir, MRB_ARGS_NONE()},
        {"load_image", file_load_image, MRB_ARGS_REQ(1)},
        {"list", file_list, MRB_ARGS_REQ(1)},
        {"delete", file_delete, MRB_ARGS_REQ(1)},
        {"stat", file_stat, MRB_ARGS_REQ(1)},
        {"list_in_game_dir", file_list_in_game_dir, MRB_ARGS_REQ(1)},
        {"delete_in_game_dir", file_delete_in_game_dir, MRB_ARGS_REQ(1)},
        {"game_dir_real_path", file_game_dir_real_path, MRB_ARGS_NONE()},
    };
    ffi_define_methods(ctx->mrb, file, methods, (int)(sizeof(methods) / sizeof(methods[0])));
}

int ffi_path_is_confined(const char *path, size_t len, int allow_dir)
{
    // An absolute path is refused before the trailing slash is trimmed, so "/" fails even when
    // allow_dir is set.
    if (len > 0 && path[0] == '/') {
        return 0;
    }
    // Only one trailing slash is removed, so "a/" passes with allow_dir. "a//" still fails,
    // because an empty component is left.
    if (allow_dir && len > 0 && path[len - 1] == '/') {
        len--;
    }
    // An empty path, or "/"-less "" left after trimming, names the root. It is accepted only when
    // allow_dir is set.
    if (len == 0) {
        return allow_dir;
    }
    size_t start = 0;
    // The loop runs to i == len so the last component is checked too. For "a/../b" the parts are
    // "a", ".." and "b", and ".." causes the refusal. "." and "..." are allowed, since only a
    // two-byte ".." part is refused.
    for (size_t i = 0; i <= len; i++) {
        // The check uses len rather than the terminator, so a NUL inside the given length is
        // refused for callers that pass an explicit length.
        if (i < len && (path[i] == '\0' || path[i] == '\\')) {
            return 0;
        }
        if (i == len || path[i] == '/') {
            const size_t part = i - start;
            if (part == 0 || (part == 2 && path[start] == '.' && path[start + 1] == '.')) {
                return 0;
            }
            start = i + 1;
        }
    }
    return 1;
}

static mrb_value file_mtime(mrb_state *mrb, mrb_value self)
{
    const char *path;
    mrb_get_args(mrb, "z", &path);
    if (!ffi_path_is_confined(path, SDL_strlen(path), PATH_DIR_OK)) {
        // For a path that fails the check, -1 is returned instead of a time.
        return mrb_fixnum_value(-1);
    }
    return mrb_int_value(mrb, (mrb_int)lastmodtime(path));
}

static mrb_value file_path_exists(mrb_state *mrb, mrb_value self)
{
    const char *path;
    mrb_get_args(mrb, "z", &path);
    // An unconfined path reports false rather than raising, the same as a missing file.
    return mrb_bool_value(ffi_path_is_confined(path, SDL_strlen(path), PATH_DIR_OK) && path_exists(path));
}

static mrb_value file_read(mrb_state *mrb, mrb_value self)
{
    const char *path;
    mrb_get_args(mrb, "z", &path);
    if (!ffi_path_is_confined(path, SDL_strlen(path), PATH_FILE)) {
        return mrb_nil_value();
    }
    size_t len = 0;
    // The buffer from loadfile is copied into the String and then freed with SDL_free. A file that
    // is missing or cannot be read gives nil.
    char *data = (char *)loadfile(path, &len);
    if (!data) {
        return mrb_nil_value();
    }
    mrb_value text = mrb_str_new(mrb, data, (mrb_int)len);
    SDL_free(data);
    return text;
}

static mrb_value file_write(mrb_state *mrb, mrb_value self)
{
    return write_below(mrb, scripthost_of(mrb)->game_dir, 0);
}

static mrb_value file_append(mrb_state *mrb, mrb_value self)
{
    return write_below(mrb, scripthost_of(mrb)->game_dir, 1);
}

static mrb_value file_write_root(mrb_state *mrb, mrb_value self)
{
    return write_below(mrb, scripthost_of(mrb)->base_dir, 0);
}

static mrb_value file_append_root(mrb_state *mrb, mrb_value self)
{
    return write_below(mrb, scripthost_of(mrb)->base_dir, 1);
}

static mrb_value file_get_base_dir(mrb_state *mrb, mrb_value self)
{
    mrb_get_args(mrb, "");
    return root_string(mrb, scripthost_of(mrb)->base_dir);
}

static mrb_value file_get_game_dir(mrb_state *mrb, mrb_value self)
{
    mrb_get_args(mrb, "");
    return root_string(mrb, scripthost_of(mrb)->game_dir);
}

static mrb_value file_list(mrb_state *mrb, mrb_value self)
{
    const char *dir;
    mrb_get_args(mrb, "z", &dir);
    // The empty array is returned for an unconfined path and also when PhysFS cannot enumerate it.
    // Callers cannot tell these cases from an empty directory.
    mrb_value names = mrb_ary_new(mrb);
    if (!ffi_path_is_confined(dir, SDL_strlen(dir), PATH_DIR_OK)) {
        return names;
    }
    char **list = PHYSFS_enumerateFiles(dir);
    if (!list) {
        return names;
    }
    for (char **entry = list; *entry; entry++) {
        // The arena is restored after each push. The new String stays alive because the array
        // holds it, and the arena does not grow with the number of entries.
        const int ai = mrb_gc_arena_save(mrb);
        mrb_ary_push(mrb, names, mrb_str_new_cstr(mrb, *entry));
        mrb_gc_arena_restore(mrb, ai);
    }
    // The PhysFS list has to be freed with PHYSFS_freeList once its names have been copied.
    PHYSFS_freeList(list);
    return names;
}

static mrb_value file_delete(mrb_state *mrb, mrb_value self)
{
    const char *path;
    mrb_get_args(mrb, "z", &path);
    int code;
    if (!ffi_path_is_confined(path, SDL_strlen(path), PATH_FILE)) {
        // An unconfined path raises the same way as a PhysFS failure, with the bad-filename code.
        code = PHYSFS_ERR_BAD_FILENAME;
    } else if (PHYSFS_delete(path)) {
        return mrb_nil_value();
    } else {
        code = PHYSFS_getLastErrorCode();
    }
    // raise_delete_error does not return. The nil after it is there only to satisfy the compiler.
    raise_delete_error(mrb, code);
    return mrb_nil_value();
}

// Anything but a String is a type error, as for the natives that take "z".
static mrb_value file_stat(mrb_state *mrb, mrb_value self)
{
    mrb_value path_value;
    mrb_get_args(mrb, "o", &path_value);
    // The original value is kept so that :path in the Hash is the object the caller passed in.
    mrb_value path_text = mrb_ensure_string_type(mrb, path_value); // may become a copy; the Hash keeps the original
    const char *path = mrb_string_value_cstr(mrb, &path_text);
    PHYSFS_Stat st;
    // An unconfined path and a failed stat both give nil.
    if (!ffi_path_is_confined(path, SDL_strlen(path), PATH_DIR_OK) || !PHYSFS_stat(path, &st)) {
        return mrb_nil_value();
    }
    static const char *const type_names[] = {"regular", "directory", "symlink", "other"};
    // A file type outside the known range is reported as "other", so type_names is never indexed
    // out of bounds.
    const int type = st.filetype >= PHYSFS_FILETYPE_REGULAR && st.filetype <= PHYSFS_FILETYPE_OTHER
                         ? (int)st.filetype : (int)PHYSFS_FILETYPE_OTHER;
    // The capacity of 7 matches the seven keys set below.
    mrb_value hash = mrb_hash_new_capa(mrb, 7);
    mrb_hash_set(mrb, hash, mrb_symbol_value(mrb_intern_lit(mrb, "path")), path_value);
    mrb_hash_set(mrb, hash, mrb_symbol_value(mrb_intern_lit(mrb, "file_size")), mrb_int_value(mrb, st.filesize));
    mrb_hash_set(mrb, hash, mrb_symbol_value(mrb_intern_lit(mrb, "mod_time")), mrb_int_value(mrb, st.modtime));
    mrb_hash_set(mrb, hash, mrb_symbol_value(mrb_intern_lit(mrb, "create_time")), mrb_int_value(mrb, st.createtime));
    mrb_hash_set(mrb, hash, mrb_symbol_value(mrb_intern_lit(mrb, "access_time")), mrb_int_value(mrb, st.accesstime));
    mrb_hash_set(mrb, hash, mrb_symbol_value(mrb_intern_lit(mrb, "readonly")), mrb_bool_value(st.readonly != 0));
    mrb_hash_set(mrb, hash, mrb_symbol_value(mrb_intern_lit(mrb, "file_type")),
                 mrb_symbol_value(mrb_intern_cstr(mrb, type_names[type])));
    return hash;
}

// Pixels as 32-bit values of the RGBA bytes in memory order: red in the lowest byte.
static mrb_value file_load_image(mrb_state *mrb, mrb_value self)
{
    const char *path;
    mrb_get_args(mrb, "z", &path);
    if (!ffi_path_is_confined(path, SDL_strlen(path), PATH_FILE)) {
        return mrb_nil_value();
    }
    int w = 0, h = 0;
    const uint8_t *pixels = (const uint8_t *)load_image(path, &w, &h);
    if (!pixels) {
        return mrb_nil_value();
    }
    // Each pixel takes four bytes. Bytes 0x11, 0x22, 0x33, 0x44 become 0x44332211.
    const mrb_int count = (mrb_int)w * (mrb_int)h;
    mrb_value array = mrb_ary_new_capa(mrb, count);
    // The capacity is reserved first and the slots are written directly. The length is set once,
    // after all count slots hold values.
    mrb_value *slots = RARRAY_PTR(array);
    for (mrb_int i = 0; i < count; i++) {
        const uint8_t *p = pixels + i * 4;
        const uint32_t value = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
        slots[i] = mrb_int_value(mrb, (mrb_int)value);
    }
    ARY_SET_LEN(mrb_ary_ptr(array), count);
    // The image is freed only after every pixel has been copied out.
    free_image((void *)pixels);
    // The result is [pixels, width, height].
    mrb_value result[3] = {array, mrb_fixnum_value(w), mrb_fixnum_value(h)};
    return mrb_ary_new_from_values(mrb, 3, result);
}

// The names in the real directory below the game directory, sorted; [] when it is
// missing, not a directory, or a symlink (a symlink at the final component is not followed).
static mrb_value file_list_in_game_dir(mrb_state *mrb, mrb_value self)
{
    const char *dir;
    mrb_get_args(mrb, "z", &dir);
    mrb_value names = mrb_ary_new(mrb);
    const char *root = scripthost_of(mrb)->game_dir;
    // A null game directory gives an empty list, just as an unconfined path does.
    if (!root || !ffi_path_is_confined(dir, SDL_strlen(dir), PATH_DIR_OK)) {
        return names;
    }
    char *full = sprintf_alloc("%s/%s", root, dir);
    if (!full) {
        return names;
    }
    struct stat st;
    // lstat does not follow a symlink in the last component. A symlink there fails S_ISDIR and
    // gives an empty list instead of being listed.
    DIR *listing = lstat(full, &st) == 0 && S_ISDIR(st.st_mode) ? opendir(full) : nullptr;
    SDL_free(full);
    if (!listing) {
        return names;
    }
    const struct dirent *entry;
    while ((entry = readdir(listing)) != nullptr) {
        // The "." and ".." entries are skipped so that only real names are returned.
        if (SDL_strcmp(entry->d_name, ".") != 0 && SDL_strcmp(entry->d_name, "..") != 0) {
            const int ai = mrb_gc_arena_save(mrb);
            mrb_ary_push(mrb, names, mrb_str_new_cstr(mrb, entry->d_name));
            mrb_gc_arena_restore(mrb, ai);
        }
    }
    closedir(listing);
    // readdir returns entries in no set order, so the names are sorted byte-wise. This puts "B"
    // before "a".
    qsort(RARRAY_PTR(names), (size_t)RARRAY_LEN(names), sizeof(mrb_value), compare_names);
    return names;
}

// Removes a file or an empty directory below the game directory (a symlink itself, never
// what it points to); failures raise as `delete` does, with the matching PhysFS code name.
static mrb_value file_delete_in_game_dir(mrb_state *mrb, mrb_value self)
{
    const char *path;
    mrb_get_args(mrb, "z", &path);
    const char *root = scripthost_of(mrb)->game_dir;
    // The code starts as bad-filename, so a null root or an unconfined path raises with that code.
    int code = PHYSFS_ERR_BAD_FILENAME;
    if (root && ffi_path_is_confined(path, SDL_strlen(path), PATH_FILE)) {
        char *full = sprintf_alloc("%s/%s", root, path);
        if (!full) {
            code = PHYSFS_ERR_OUT_OF_MEMORY;
        } else {
            // remove() deletes a file or an empty directory. On a symlink it deletes the link
            // itself.
            const int removed = remove(full) == 0;
            // errno is turned into a PhysFS code so this delete raises the same messages as
            // `delete`.
            code = removed ? PHYSFS_ERR_OK : physfs_code_from_errno(errno);
            SDL_free(full);
        }
    }
    if (code != PHYSFS_ERR_OK) {
        raise_delete_error(mrb, code);
    }
    return mrb_nil_value();
}

// The game directory as an absolute path (for file:// addresses); as given when it
// cannot be resolved.
static mrb_value file_game_dir_real_path(mrb_state *mrb, mrb_value self)
{
    mrb_get_args(mrb, "");
    const char *root = scripthost_of(mrb)->game_dir;
    // realpath allocates its result with malloc, so it is released with free rather than SDL_free.
    char *resolved = root ? realpath(root, nullptr) : nullptr;
    if (!resolved) {
        return root_string(mrb, root);
    }
    mrb_value text = mrb_str_new_cstr(mrb, resolved);
    free(resolved);
    return text;
}

// Whole-file writes are atomic and durable (temp file fsynced and renamed over the
// target). The file functions walk the path without following a symlink at any
// component, so a symlinked directory or file is refused rather than written through.
static mrb_value write_below(mrb_state *mrb, const char *root, int append)
{
    const char *path;
    const char *data;
    mrb_int len;
    // The "s" format gives the data together with its length, so binary contents with NUL bytes
    // are written in full.
    mrb_get_args(mrb, "zs", &path, &data, &len);
    // A null root or an unconfined path returns false without touching the disk.
    if (!root || !ffi_path_is_confined(path, SDL_strlen(path), PATH_FILE)) {
        return mrb_false_value();
    }
    const int ok = append ? appendfile_write_override(root, path, data, (size_t)len)
                          : storefile_write_override(root, path, data, (size_t)len);
    return mrb_bool_value(ok != 0);
}

static mrb_value root_string(mrb_state *mrb, const char *root)
{
    // A null root gives an empty String rather than nil.
    return mrb_str_new_cstr(mrb, root ? root : "");
}

static int compare_names(const void *a, const void *b)
{
    // The entries are compared as C strings with SDL_strcmp, which gives byte order.
    return SDL_strcmp(RSTRING_PTR(*(const mrb_value *)a), RSTRING_PTR(*(const mrb_value *)b));
}

// The codes PhysFS itself reports for these errors, so that both deletes read alike.
static int physfs_code_from_errno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return PHYSFS_ERR_NOT_FOUND;
    case EACCES:
    case EPERM:
        return PHYSFS_ERR_PERMISSION;
    case EROFS:
        return PHYSFS_ERR_READ_ONLY;
    case EBUSY:
        return PHYSFS_ERR_BUSY;
    case ENOTEMPTY:
    // rmdir on a directory that is not empty may report either ENOTEMPTY or EEXIST, so both map to
    // the not-empty code.
    case EEXIST:
        return PHYSFS_ERR_DIR_NOT_EMPTY;
    case ELOOP:
        return PHYSFS_ERR_SYMLINK_LOOP;
    case ENAMETOOLONG:
        return PHYSFS_ERR_BAD_FILENAME;
    case EIO:
        return PHYSFS_ERR_IO;
    case ENOMEM:
        return PHYSFS_ERR_OUT_OF_MEMORY;
    // Any errno not listed here becomes the generic OS-error code.
    default:
        return PHYSFS_ERR_OS_ERROR;
    }
}

static void raise_delete_error(mrb_state *mrb, int code)
{
    const char *name = physfs_error_name(code);
    // A code with no name, such as 0 or anything past the table, gets the generic message. Because
    // mrb_raisef does not return, the second raise runs only when a name was found.
    if (!name) {
        mrb_raisef(mrb, E_RUNTIME_ERROR, "Unknown error occurred in delete_file. Let us know via %s",
                   DELETE_SUPPORT_ADDRESS);
    }
    mrb_raisef(mrb, E_RUNTIME_ERROR, "Error occurred in delete_file: %s", name);
}

static const char *physfs_error_name(int code)
{
    static const char *const names[] = {
        "PHYSFS_ERR_OTHER_ERROR", "PHYSFS_ERR_OUT_OF_MEMORY", "PHYSFS_ERR_NOT_INITIALIZED",
        "PHYSFS_ERR_IS_INITIALIZED", "PHYSFS_ERR_ARGV0_IS_NULL", "PHYSFS_ERR_UNSUPPORTED",
        "PHYSFS_ERR_PAST_EOF", "PHYSFS_ERR_FILES_STILL_OPEN", "PHYSFS_ERR_INVALID_ARGUMENT",
        "PHYSFS_ERR_NOT_MOUNTED", "PHYSFS_ERR_NOT_FOUND", "PHYSFS_ERR_SYMLINK_FORBIDDEN",
        "PHYSFS_ERR_NO_WRITE_DIR", "PHYSFS_ERR_OPEN_FOR_READING", "PHYSFS_ERR_OPEN_FOR_WRITING",
        "PHYSFS_ERR_NOT_A_FILE", "PHYSFS_ERR_READ_ONLY", "PHYSFS_ERR_CORRUPT",
        "PHYSFS_ERR_SYMLINK_LOOP", "PHYSFS_ERR_IO", "PHYSFS_ERR_PERMISSION",
        "PHYSFS_ERR_NO_SPACE", "PHYSFS_ERR_BAD_FILENAME", "PHYSFS_ERR_BUSY",
        "PHYSFS_ERR_DIR_NOT_EMPTY", "PHYSFS_ERR_OS_ERROR", "PHYSFS_ERR_DUPLICATE",
        "PHYSFS_ERR_BAD_PASSWORD", "PHYSFS_ERR_APP_CALLBACK",
    };
    const int count = (int)(sizeof(names) / sizeof(names[0]));
    // The code is looked up as names[code - 1], so code 1 gives the first name. Code 0 or anything
    // past the table's count gives null.
    return code >= 1 && code <= count ? names[code - 1] : nullptr;
}
