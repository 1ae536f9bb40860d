// The package is built in memory and written once, so a failure leaves no half-made
// archive. Files come from the game directory by name, never through symlinks, so
// nothing outside it can be pulled in; development-only files stay behind.
#include "core/package.h"

#include <SDL.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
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

struct PackageMetadata {
    std::string gameid, gametitle, version, devtitle;
};

struct PackageFile {
    std::string name; // relative to the game directory, '/'-separated
    std::string bytes;
    time_t mtime;
};

static int package_read_metadata(const char *game_dir, PackageMetadata *meta, char *message, size_t size);
static int package_check_field(const char *name, const std::string &value, int strict, char *message, size_t size);
static int package_read_file(const std::string &path, std::string *bytes, time_t *mtime);
static int package_collect(const std::string &dir, const std::string &prefix, int depth, std::vector<PackageFile> *files);
static int package_skipped(const char *name, int directory);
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
    char engine_path[PATH_MAX] = {}, out_dir[PATH_MAX] = {};
    std::string engine;
    time_t engine_time = 0;
    if (readlink("/proc/self/exe", engine_path, sizeof(engine_path) - 1) <= 0 ||
        !package_read_file(engine_path, &engine, &engine_time) || !getcwd(out_dir, sizeof(out_dir))) {
        snprintf(message, size, "Couldn't read the engine executable or find the current directory.");
        return 0;
    }
    std::vector<PackageFile> files;
    if (!package_collect(request->game_dir, "", 0, &files)) {
        snprintf(message, size, "Couldn't read the game directory '%s'.", request->game_dir);
        return 0;
    }
    const time_t now = time(nullptr);
    ZipWriter zip = {};
    for (const PackageFile &file : files) {
        zipwrite_add(&zip, file.name.c_str(), file.bytes.data(), file.bytes.size(), file.mtime);
    }
    zipwrite_add(&zip, PACKAGE_MARKER, "", 0, now);
    if (!zipwrite_finish(&zip)) {
        snprintf(message, size, "The game is too large for one archive (4 GB, 65535 files at most).");
        return 0;
    }

    const std::string top = meta.gameid + "/";
    TarWriter tar;
    int ok = tarwrite_add(&tar, top.c_str(), nullptr, 0, 0755, now) &&
             tarwrite_add(&tar, (top + "engine/").c_str(), nullptr, 0, 0755, now);
    const std::string launcher = package_launcher(meta), readme = package_readme(meta);
    ok = ok && tarwrite_add(&tar, (top + meta.gameid).c_str(), launcher.data(), launcher.size(), 0755, now);
    ok = ok && tarwrite_add(&tar, (top + "README.txt").c_str(), readme.data(), readme.size(), 0644, now);
    ok = ok && tarwrite_add(&tar, (top + "engine/quartzvale").c_str(), engine.data(), engine.size(), 0755, engine_time);
    ok = ok && tarwrite_add(&tar, (top + "engine/game.zip").c_str(), zip.data.data(), zip.data.size(), 0644, now);
    // The engine's own files go beside it, among them the font licence the README names:
    // the installation directory's copy where there is one (it is what the engine shows),
    // else the one compiled in.
    for (size_t i = 0; i < engine_files_count; i++) {
        const EngineFile &file = engine_files[i];
        std::string bytes;
        time_t mtime = engine_time;
        if (!package_read_file(std::string(request->install_dir) + file.name, &bytes, &mtime)) {
            bytes.assign((const char *)file.bytes, file.size);
        }
        ok = ok && tarwrite_add(&tar, (top + "engine/" + file.name).c_str(), bytes.data(), bytes.size(), 0644, mtime);
    }
    std::string gz;
    if (!ok || !tarwrite_gzip(&tar, &gz)) {
        snprintf(message, size, "Couldn't build the package archive.");
        return 0;
    }
    const std::string dist = std::string(out_dir) + "/dist";
    const std::string leaf = "dist/" + meta.gameid + "-" + meta.version + "-" + PACKAGE_PLATFORM + ".tar.gz";
    if ((mkdir(dist.c_str(), 0755) != 0 && errno != EEXIST) ||
        !storefile_write_override(out_dir, leaf.c_str(), gz.data(), gz.size())) {
        snprintf(message, size, "Couldn't write '%s/%s': %s", out_dir, leaf.c_str(), strerror(errno));
        return 0;
    }
    snprintf(message, size, "%s/%s", out_dir, leaf.c_str());
    return 1;
}

int package_run_command(const char *game_dir, const char *install_dir)
{
    std::string default_game;
    if (!game_dir) {
        default_game = std::string(install_dir) + "mygame";
        game_dir = default_game.c_str();
    }
    const PackageRequest request = {game_dir, install_dir};
    char message[PATH_MAX + 256];
    if (!package_build(&request, message, sizeof(message))) {
        fprintf(stderr, "Packaging failed: %s\n", message);
        return 1;
    }
    printf("Package written to %s\n", message);
    return 0;
}

// The fields that name the package and the player's data directory must be there; the
// two that become file names are held to letters, digits, '.', '-' and '_'.
static int package_read_metadata(const char *game_dir, PackageMetadata *meta, char *message, size_t size)
{
    std::string text;
    time_t mtime;
    if (!package_read_file(std::string(game_dir) + "/metadata/game_metadata.txt", &text, &mtime)) {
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

static int package_read_file(const std::string &path, std::string *bytes, time_t *mtime)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) {
        return 0;
    }
    struct stat info;
    int ok = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
    if (ok) {
        bytes->resize((size_t)info.st_size);
        ok = fread(bytes->data(), 1, bytes->size(), file) == bytes->size();
        *mtime = info.st_mtime;
    }
    fclose(file);
    return ok;
}

// Sorted, so the same game always gives the same archive.
static int package_collect(const std::string &dir, const std::string &prefix, int depth, std::vector<PackageFile> *files)
{
    DIR *handle = opendir(dir.c_str());
    if (!handle || depth > 32) {
        if (handle) {
            closedir(handle);
        }
        return 0;
    }
    std::vector<std::string> names;
    for (struct dirent *entry = readdir(handle); entry; entry = readdir(handle)) {
        if (entry->d_name[0] != '.') { // also ".git" and editors' hidden files
            names.push_back(entry->d_name);
        }
    }
    closedir(handle);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        const std::string path = dir + "/" + name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) {
            continue;
        }
        const int directory = S_ISDIR(info.st_mode);
        if (package_skipped(name.c_str(), directory) || (!directory && !S_ISREG(info.st_mode))) {
            continue;
        }
        if (directory) {
            if (!package_collect(path, prefix + name + "/", depth + 1, files)) {
                return 0;
            }
            continue;
        }
        PackageFile file = {prefix + name, "", 0};
        if (!package_read_file(path, &file.bytes, &file.mtime)) {
            return 0;
        }
        files->push_back(std::move(file));
    }
    return 1;
}

static int package_skipped(const char *name, int directory)
{
    if (directory) {
        for (const char *skipped : PACKAGE_SKIPPED_DIRS) {
            if (strcmp(name, skipped) == 0) {
                return 1;
            }
        }
        return 0;
    }
    for (const char *skipped : PACKAGE_SKIPPED_FILES) {
        if (strcmp(name, skipped) == 0) {
            return 1;
        }
    }
    const size_t len = strlen(name);
    return len > 4 && strcmp(name + len - 4, ".tmp") == 0; // whole-file writes that were interrupted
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
