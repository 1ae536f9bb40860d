// The package is written as it is made, each file streamed from the disk through the
// archives into a temp file that is renamed into place only when whole, so memory stays
// bounded by a buffer and a failure leaves no half-made archive. Files come from the game
// directory by name, never through symlinks, so nothing outside it can be pulled in;
// development-only files stay behind, and each file or directory left out is named.
#include "core/package.h"

#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/engine_files.h"
#include "core/fileutil.h"
#include "core/tarwrite.h"
#include "core/writedir.h"
#include "core/zipwrite.h"

static const char *const PACKAGE_PLATFORM = "linux-x86_64";
static const char *const PACKAGE_MARKER = "metadata/QUARTZVALE_PRODUCTION_BUILD";
// Directories and files that belong to development: logs, temporary files and source
// backups, replays, the mailbox's processed commands, version control, earlier packages.
static const char *const PACKAGE_SKIPPED_DIRS[] = {"logs", "tmp", "replays", "backups", "mailbox-processed", "dist"};
static const char *const PACKAGE_SKIPPED_FILES[] = {"last_replay.txt", "QUARTZVALE_PRODUCTION_BUILD"};
// Deeper than this, a directory is taken for a mistake (say, a bind mount of a parent).
static const int PACKAGE_MAX_DEPTH = 128;
static const size_t PACKAGE_BUFFER = 1 << 16;

struct PackageMetadata {
    std::string gameid, gametitle, version, devtitle;
};

struct PackageFile {
    std::string name; // relative to the game directory, '/'-separated
    std::string path; // on the disk
    uint64_t size;
    time_t mtime;
};

// The archive as it is written: the gzipped tar going to the staged output file, the
// game's zip going into the tar as one of its entries, file contents on their way in.
struct PackageOutput {
    TarWriter tar;
    ZipWriter zip;
    unsigned char buffer[PACKAGE_BUFFER];
};

static int package_read_metadata(const char *game_dir, PackageMetadata *meta, char *message, size_t size);
static int package_check_field(const char *name, const std::string &value, int strict, char *message, size_t size);
static int package_read_file(const std::string &path, std::string *bytes);
static int package_collect(const PackageRequest *request, const std::string &dir, const std::string &prefix, int depth,
                           std::vector<PackageFile> *files, char *message, size_t size);
static const char *package_left_out_reason(const char *name, const struct stat &info);
static int package_write(PackageOutput *out, const PackageRequest *request, const PackageMetadata &meta,
                         const std::vector<PackageFile> &files, int output_fd, char *message, size_t size);
static int package_write_game(PackageOutput *out, const std::vector<PackageFile> &files, const char *name, time_t now,
                              char *message, size_t size);
static int package_write_engine_files(PackageOutput *out, const char *install_dir, const std::string &dir,
                                      time_t engine_time, char *message, size_t size);
static int package_open(const std::string &path, int follow, struct stat *info);
static int package_copy(PackageOutput *out, int fd, uint64_t size, ZipSink sink, void *user, const std::string &shown,
                        char *message, size_t message_size);
static void package_changed(const std::string &path, char *message, size_t size);
static int package_into_tar(void *tar, const void *bytes, size_t len);
static int package_into_zip(void *zip, const void *bytes, size_t len);
static std::string package_printable(const std::string &name);
static void package_print_left_out(void *, const char *name, const char *reason);
static std::string package_launcher(const PackageMetadata &meta);
static std::string package_readme(const PackageMetadata &meta);

int package_requested(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--package") == 0 || strcmp(argv[i], "-package") == 0) {
            return 1;
        }
    }
    return 0;
}

int package_build(const PackageRequest *request, char *message, size_t size)
{
    PackageMetadata meta;
    if (!package_read_metadata(request->game_dir, &meta, message, size)) {
        return 0;
    }
    char out_dir[PATH_MAX] = {};
    if (!getcwd(out_dir, sizeof(out_dir))) {
        snprintf(message, size, "Couldn't find the current directory: %s", strerror(errno));
        return 0;
    }
    std::vector<PackageFile> files;
    if (!package_collect(request, request->game_dir, "", 0, &files, message, size)) {
        return 0;
    }
    std::unique_ptr<PackageOutput> out(new PackageOutput());
    for (const PackageFile &file : files) {
        zipwrite_plan(&out->zip, file.name.c_str(), file.size);
    }
    zipwrite_plan(&out->zip, PACKAGE_MARKER, 0);
    if (zipwrite_planned_size(&out->zip) == 0) {
        snprintf(message, size, "The game is too large for one archive (4 GB, 65535 files at most).");
        return 0;
    }
    const std::string dist = std::string(out_dir) + "/dist";
    const std::string leaf = "dist/" + meta.gameid + "-" + meta.version + "-" + PACKAGE_PLATFORM + ".tar.gz";
    const int made_dist = mkdir(dist.c_str(), 0755) == 0;
    FileutilStagedWrite staged;
    int kept = 0;
    if ((!made_dist && errno != EEXIST) || !fileutil_begin_write(out_dir, leaf.c_str(), &staged)) {
        snprintf(message, size, "Couldn't write '%s/%s': %s", out_dir, leaf.c_str(), strerror(errno));
    } else {
        const int written = package_write(out.get(), request, meta, files, staged.fd, message, size);
        kept = fileutil_finish_write(&staged, written);
        if (written && !kept) {
            snprintf(message, size, "Couldn't write '%s/%s': %s", out_dir, leaf.c_str(), strerror(errno));
        }
    }
    if (kept) {
        snprintf(message, size, "%s/%s", out_dir, leaf.c_str());
    } else if (made_dist) {
        rmdir(dist.c_str()); // a failed package leaves nothing behind
    }
    return kept;
}

int package_run_command(const char *game_dir, const char *install_dir)
{
    std::string default_game;
    if (!game_dir) {
        default_game = std::string(install_dir) + "mygame";
        game_dir = default_game.c_str();
    }
    const PackageRequest request = {game_dir, install_dir, package_print_left_out, nullptr};
    char message[PATH_MAX + 256];
    if (!package_build(&request, message, sizeof(message))) {
        fprintf(stderr, "Packaging failed: %s\n", message);
        return 1;
    }
    printf("Package written to %s\n", message);
    return 0;
}

static void package_print_left_out(void *, const char *name, const char *reason)
{
    printf("Left out of the package: %s (%s)\n", name, reason);
}

// The fields that name the package and the player's data directory must be there; the
// two that become file names are held to letters, digits, '.', '-' and '_'.
static int package_read_metadata(const char *game_dir, PackageMetadata *meta, char *message, size_t size)
{
    std::string text;
    if (!package_read_file(std::string(game_dir) + "/metadata/game_metadata.txt", &text)) {
        snprintf(message, size, "'%s/metadata/game_metadata.txt' couldn't be read.", game_dir);
        return 0;
    }
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    for (char *line = strtok(buffer.data(), "\r\n"); line; line = strtok(nullptr, "\r\n")) {
        char *key = nullptr, *value = nullptr;
        if (!split_key_value_string(line, &key, &value) || !key) {
            continue;
        }
        std::string *field = strcmp(key, "gameid") == 0      ? &meta->gameid
                             : strcmp(key, "gametitle") == 0 ? &meta->gametitle
                             : strcmp(key, "version") == 0   ? &meta->version
                             : strcmp(key, "devtitle") == 0  ? &meta->devtitle
                                                             : nullptr;
        if (field) {
            *field = value;
        }
    }
    return package_check_field("gameid", meta->gameid, 1, message, size) &&
           package_check_field("version", meta->version, 1, message, size) &&
           package_check_field("gametitle", meta->gametitle, 0, message, size) &&
           package_check_field("devtitle", meta->devtitle, 0, message, size);
}

static int package_check_field(const char *name, const std::string &value, int strict, char *message, size_t size)
{
    if (value.empty()) {
        snprintf(message, size, "metadata/game_metadata.txt has no %s= line (it names the package).", name);
        return 0;
    }
    int valid = value.size() <= 64 && value[0] != '.' && value[0] != '-';
    for (unsigned char c : value) {
        valid = valid && (!strict || SDL_isalnum(c) || c == '.' || c == '-' || c == '_') && c >= ' ';
    }
    if (!valid) {
        snprintf(message, size,
                 strict ? "metadata/game_metadata.txt: %s '%s' is invalid (use up to 64 letters, digits, '.', '-', '_')."
                        : "metadata/game_metadata.txt: %s '%s' is invalid (64 printable characters at most).",
                 name, value.c_str());
        return 0;
    }
    return 1;
}

// A small file read whole: the metadata.
static int package_read_file(const std::string &path, std::string *bytes)
{
    struct stat info;
    const int fd = package_open(path, 1, &info);
    if (fd < 0) {
        return 0;
    }
    bytes->resize((size_t)info.st_size);
    const ssize_t got = info.st_size < (1 << 20) ? read(fd, bytes->data(), bytes->size()) : -1;
    close(fd);
    return got == (ssize_t)bytes->size();
}

// Sorted, so the same game always gives the same archive. Only the names and sizes are
// gathered here: nothing is read until the archive is written.
static int package_collect(const PackageRequest *request, const std::string &dir, const std::string &prefix, int depth,
                           std::vector<PackageFile> *files, char *message, size_t size)
{
    if (depth > PACKAGE_MAX_DEPTH) {
        snprintf(message, size, "Couldn't read the game directory: '%s' is nested more than %d directories deep.",
                 package_printable(dir).c_str(), PACKAGE_MAX_DEPTH);
        return 0;
    }
    DIR *handle = opendir(dir.c_str());
    if (!handle) {
        snprintf(message, size, "Couldn't read the directory '%s': %s", package_printable(dir).c_str(), strerror(errno));
        return 0;
    }
    std::vector<std::string> names;
    errno = 0;
    for (struct dirent *entry = readdir(handle); entry; entry = readdir(handle)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
            names.push_back(entry->d_name);
        }
    }
    const int listing_error = errno;
    closedir(handle);
    if (listing_error) {
        snprintf(message, size, "Couldn't read the directory '%s': %s", package_printable(dir).c_str(), strerror(listing_error));
        return 0;
    }
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        const std::string path = dir + "/" + name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) {
            snprintf(message, size, "Couldn't read '%s': %s", package_printable(path).c_str(), strerror(errno));
            return 0;
        }
        const int directory = S_ISDIR(info.st_mode);
        const std::string shown = prefix + name + (directory ? "/" : "");
        const char *reason = package_left_out_reason(name.c_str(), info);
        if (reason) {
            if (request->left_out) {
                request->left_out(request->left_out_user, package_printable(shown).c_str(), reason);
            }
        } else if (directory) {
            if (!package_collect(request, path, shown, depth + 1, files, message, size)) {
                return 0;
            }
        } else {
            files->push_back({shown, path, (uint64_t)info.st_size, info.st_mtime});
        }
    }
    return 1;
}

// Why an entry of the game directory stays out of the package, or null when it goes in.
static const char *package_left_out_reason(const char *name, const struct stat &info)
{
    if (S_ISLNK(info.st_mode)) {
        return "a symbolic link: only what lies inside the game directory is packaged";
    }
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
        return "not a regular file";
    }
    if (name[0] == '.') { // also ".git" and editors' hidden files
        return "hidden";
    }
    if (strpbrk(name, "\\:")) {
        return "a name holding '\\' or ':', which the engine's file system refuses to open";
    }
    if (S_ISDIR(info.st_mode)) {
        for (const char *skipped : PACKAGE_SKIPPED_DIRS) {
            if (strcmp(name, skipped) == 0) {
                return "kept for development";
            }
        }
        return nullptr;
    }
    for (const char *skipped : PACKAGE_SKIPPED_FILES) {
        if (strcmp(name, skipped) == 0) {
            return "kept for development";
        }
    }
    const size_t len = strlen(name);
    if (len > 4 && strcmp(name + len - 4, ".tmp") == 0) {
        return "a whole-file write that was interrupted";
    }
    return nullptr;
}

// The tar's entries in order: the launcher, the README, the engine, the game's zip and the
// engine's own files.
static int package_write(PackageOutput *out, const PackageRequest *request, const PackageMetadata &meta,
                         const std::vector<PackageFile> &files, int output_fd, char *message, size_t size)
{
    struct stat engine_info;
    const int engine_fd = package_open("/proc/self/exe", 1, &engine_info);
    if (engine_fd < 0) {
        snprintf(message, size, "Couldn't read the engine executable: %s", strerror(errno));
        return 0;
    }
    TarWriter *tar = &out->tar;
    if (!tarwrite_open(tar, output_fd)) {
        close(engine_fd);
        snprintf(message, size, "Couldn't start compressing the package.");
        return 0;
    }
    message[0] = '\0'; // set by whatever fails to read; a failure to write is told at the end
    const time_t now = time(nullptr);
    const std::string top = meta.gameid + "/";
    const std::string launcher = package_launcher(meta), readme = package_readme(meta);
    int ok = tarwrite_add(tar, top.c_str(), nullptr, 0, 0755, now) &&
             tarwrite_add(tar, (top + "engine/").c_str(), nullptr, 0, 0755, now) &&
             tarwrite_add(tar, (top + meta.gameid).c_str(), launcher.data(), launcher.size(), 0755, now) &&
             tarwrite_add(tar, (top + "README.txt").c_str(), readme.data(), readme.size(), 0644, now) &&
             tarwrite_begin(tar, (top + "engine/quartzvale").c_str(), (uint64_t)engine_info.st_size, 0755, engine_info.st_mtime) &&
             package_copy(out, engine_fd, (uint64_t)engine_info.st_size, package_into_tar, tar, "/proc/self/exe", message, size);
    close(engine_fd);

    ok = ok && package_write_game(out, files, (top + "engine/game.zip").c_str(), now, message, size) &&
         package_write_engine_files(out, request->install_dir, top + "engine/", engine_info.st_mtime, message, size);
    const int output_error = errno;
    if (!tarwrite_close(tar, ok)) {
        if (message[0] == '\0') {
            snprintf(message, size, "Couldn't write the package: %s", strerror(ok ? errno : output_error));
        }
        return 0;
    }
    return 1;
}

// The game's files and the production marker as a zip (planned already) that streams
// into the tar as its entry `name`.
static int package_write_game(PackageOutput *out, const std::vector<PackageFile> &files, const char *name, time_t now,
                              char *message, size_t size)
{
    ZipWriter *zip = &out->zip;
    zip->sink = package_into_tar;
    zip->sink_user = &out->tar;
    if (!tarwrite_begin(&out->tar, name, zipwrite_planned_size(zip), 0644, now)) {
        return 0;
    }
    for (const PackageFile &file : files) {
        struct stat info;
        const int fd = package_open(file.path, 0, &info);
        if (fd < 0) {
            snprintf(message, size, "Couldn't read '%s': %s", package_printable(file.path).c_str(), strerror(errno));
            return 0;
        }
        int ok = (uint64_t)info.st_size == file.size;
        if (!ok) {
            package_changed(file.path, message, size);
        }
        ok = ok && zipwrite_begin(zip, file.name.c_str(), file.size, file.mtime) &&
             package_copy(out, fd, file.size, package_into_zip, zip, file.path, message, size) && zipwrite_end(zip);
        close(fd);
        if (!ok) {
            return 0;
        }
    }
    return zipwrite_add(zip, PACKAGE_MARKER, "", 0, now) && zipwrite_finish(zip);
}

// The engine's own files go beside it (into `dir`), among them the font licence the
// README names: the installation directory's copy where there is one (it is what the
// engine shows), else the one compiled in.
static int package_write_engine_files(PackageOutput *out, const char *install_dir, const std::string &dir,
                                      time_t engine_time, char *message, size_t size)
{
    for (size_t i = 0; i < engine_files_count; i++) {
        const EngineFile &file = engine_files[i];
        const std::string name = dir + file.name, path = std::string(install_dir) + file.name;
        struct stat info;
        const int fd = package_open(path, 1, &info);
        if (fd < 0) {
            if (!tarwrite_add(&out->tar, name.c_str(), file.bytes, file.size, 0644, engine_time)) {
                return 0;
            }
            continue;
        }
        const int ok = tarwrite_begin(&out->tar, name.c_str(), (uint64_t)info.st_size, 0644, info.st_mtime) &&
                       package_copy(out, fd, (uint64_t)info.st_size, package_into_tar, &out->tar, path, message, size);
        close(fd);
        if (!ok) {
            return 0;
        }
    }
    return 1;
}

// A regular file opened for reading, through a symlink only when follow is set: the
// descriptor with its status, or -1 with errno.
static int package_open(const std::string &path, int follow, struct stat *info)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        return -1;
    }
    if (fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Exactly size bytes of the open file into sink, a buffer at a time; a file that has
// shrunk since it was listed stops the package, as its entry is already sized. A failure
// to read is told in message; one to write is left to the caller, which knows the output.
static int package_copy(PackageOutput *out, int fd, uint64_t size, ZipSink sink, void *user, const std::string &shown,
                        char *message, size_t message_size)
{
    for (uint64_t left = size; left > 0;) {
        const ssize_t got = read(fd, out->buffer, (size_t)std::min<uint64_t>(left, sizeof(out->buffer)));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got < 0) {
                snprintf(message, message_size, "Couldn't read '%s': %s", package_printable(shown).c_str(), strerror(errno));
            } else {
                package_changed(shown, message, message_size);
            }
            return 0;
        }
        if (!sink(user, out->buffer, (size_t)got)) {
            return 0;
        }
        left -= (uint64_t)got;
    }
    return 1;
}

static void package_changed(const std::string &path, char *message, size_t size)
{
    snprintf(message, size, "'%s' changed while it was being packaged; try again.", package_printable(path).c_str());
}

static int package_into_tar(void *tar, const void *bytes, size_t len)
{
    return tarwrite_write((TarWriter *)tar, bytes, len);
}

static int package_into_zip(void *zip, const void *bytes, size_t len)
{
    return zipwrite_write((ZipWriter *)zip, bytes, len);
}

// Control characters in a name are shown as \xNN, so a file name can't drive the terminal.
static std::string package_printable(const std::string &name)
{
    std::string shown;
    for (unsigned char c : name) {
        if (c < ' ' || c == 0x7F) {
            char escaped[8];
            snprintf(escaped, sizeof(escaped), "\\x%02X", c);
            shown += escaped;
        } else {
            shown += (char)c;
        }
    }
    return shown;
}

// The game archive is handed to the engine as its game directory; the marker inside
// it starts the engine in production mode.
static std::string package_launcher(const PackageMetadata &meta)
{
    return "#!/bin/sh\n# Starts " + meta.gametitle + ".\n"
           "here=$(dirname \"$(readlink -f \"$0\")\")\n"
           "exec \"$here/engine/quartzvale\" \"$here/engine/game.zip\" \"$@\"\n";
}

// The data directory is named as the engine names it in production.
static std::string package_readme(const PackageMetadata &meta)
{
    char data_dir[256];
    writedir_safe_name(meta.gametitle.c_str(), meta.gameid.c_str(), data_dir, sizeof(data_dir));
    return meta.gametitle + " " + meta.version + " by " + meta.devtitle + "\n\n"
           "To play, run ./" + meta.gameid + " in this folder.\n\n"
           "It needs these libraries (on Debian 12: apt-get install libsdl2-2.0-0\n"
           "libfreetype6 libphysfs1 libopenal1 libmpg123-0 libcjson1 libexpat1 liblodepng0\n"
           "libstb0 zlib1g).\n\n"
           "Saved games and logs are kept in ~/.local/share/" + data_dir + "/;\n"
           "this folder is never written to.\n\n"
           "Font and sound licences: engine/font-LICENSE.txt, and the licence files inside\n"
           "engine/game.zip.\n";
}
