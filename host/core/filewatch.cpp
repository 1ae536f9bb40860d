/*
 * Watches a directory tree with one inotify descriptor and turns its events into paths, relative
 * to the root, of files that were written and closed or renamed in. filewatch_open opens the
 * descriptor and registers the root and its subdirectories through add_tree, recording each watch
 * descriptor's relative path in dirs. filewatch_poll drains the queued events without blocking,
 * maps each back through dirs, extends the watch into directories that are created or moved in,
 * and collects the file paths. A queue overflow only sets overflowed, and filewatch_open calls
 * filewatch_close first, so opening again replaces the old watch.
 */
#include "core/filewatch.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>

#include "core/cvar.h"
#include "core/log.h"

// A game tree with more directories than this is watched in part; the caller's
// polling still finds changes in the rest.
static const size_t MAX_WATCHED_DIRS = 4096;
// Counts levels below the root, which is depth 0, so directories down to sixteen levels beneath it
// are watched.
static const int MAX_DEPTH = 16;
// IN_ONLYDIR makes a watch fail on anything but a directory, and IN_DONT_FOLLOW keeps a symlink
// from being followed out of the tree. IN_CREATE is asked for so new subdirectories are seen; for
// files only close-write and moved-to are reported.
static const uint32_t DIR_EVENTS = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

// Backs the hotload.watch_files cvar.
static int32_t watch_files = 1;

static void add_tree(FileWatch *watch, const std::string &relative, int depth);
static int skipped_directory(const char *name);
static std::string joined(const std::string &dir, const char *name);

int filewatch_register_cvars(void)
{
    return cvar_register_bool("hotload.watch_files",
                              "True to load edited scripts as soon as they are saved; false to look once a second",
                              &watch_files, 1);
}

int filewatch_enabled(void)
{
    return watch_files != 0;
}

int filewatch_open(FileWatch *watch, const char *root)
{
    filewatch_close(watch);
    // Non-blocking, so the read loop in filewatch_poll ends when the queue is empty instead of
    // waiting.
    watch->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch->fd < 0) {
        log_warn("Engine", "File changes are polled once a second: inotify is unavailable (%s)", strerror(errno));
        return 0;
    }
    watch->root = root;
    // Trailing slashes go so that joined paths never hold a double slash; a root of "/" keeps its
    // one character.
    while (watch->root.size() > 1 && watch->root.back() == '/') {
        watch->root.pop_back();
    }
    add_tree(watch, "", 0);
    // An empty map means even the root could not be watched, so the descriptor is closed and 0
    // tells the caller to keep polling.
    if (watch->dirs.empty()) {
        filewatch_close(watch);
        return 0;
    }
    return 1;
}

int filewatch_poll(FileWatch *watch, std::vector<std::string> *changed)
{
    if (watch->fd < 0) {
        return 0;
    }
    const size_t before = changed->size();
    // Aligned so that the records read into it can be cast to inotify_event in place; one read
    // takes many events.
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = read(watch->fd, buffer, sizeof(buffer));
        if (got <= 0) {
            break; // EAGAIN: nothing more queued
        }
        for (ssize_t at = 0; at < got;) {
            const struct inotify_event *event = (const struct inotify_event *)(buffer + at);
            // Each record is the fixed header plus len bytes of padded name; with a 16-byte header
            // and len 16, at moves on by 32.
            at += (ssize_t)(sizeof(struct inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                watch->overflowed = 1;
                continue;
            }
            // Events for a watch already erased are dropped here.
            auto dir = watch->dirs.find(event->wd);
            if (dir == watch->dirs.end()) {
                continue;
            }
            // The kernel sends IN_IGNORED when it drops a watch, so the entry goes and a reused
            // descriptor number is not taken for the old directory.
            if (event->mask & (IN_DELETE_SELF | IN_IGNORED)) {
                watch->dirs.erase(dir);
                continue;
            }
            // Events about the watched directory itself carry no name.
            if (event->len == 0) {
                continue;
            }
            const std::string path = joined(dir->second, event->name);
            if (event->mask & IN_ISDIR) {
                if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && !skipped_directory(event->name)) {
                    // The depth is the slash count plus one: "a/b" gives 2, the depth add_tree
                    // reaches for it when walking from the root.
                    add_tree(watch, path, (int)std::count(path.begin(), path.end(), '/') + 1);
                }
                continue;
            }
            // Duplicates are sought only among paths appended in this call, so a file saved twice
            // between polls appears once, and the caller's earlier entries are left unsearched.
            if ((event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) &&
                std::find(changed->begin() + (std::ptrdiff_t)before, changed->end(), path) == changed->end()) {
                changed->push_back(path);
            }
        }
    }
    return (int)(changed->size() - before);
}

void filewatch_close(FileWatch *watch)
{
    if (watch->fd >= 0) {
        close(watch->fd);
    }
    // With fd at -1 and dirs empty, a second call does nothing; root and overflowed are kept.
    watch->fd = -1;
    watch->dirs.clear();
}

// Directories the engine or the developer's tools write into constantly, and hidden
// ones (.git): watching them would only bury the game's own edits.
static int skipped_directory(const char *name)
{
    // The leading-dot test also covers "." and "..", which readdir lists and which would otherwise
    // send add_tree back into the same directories.
    return name[0] == '.' || strcmp(name, "logs") == 0 || strcmp(name, "tmp") == 0 ||
           strcmp(name, "node_modules") == 0;
}

static void add_tree(FileWatch *watch, const std::string &relative, int depth)
{
    // Either limit just ends the descent; directories past it are not watched.
    if (depth > MAX_DEPTH || watch->dirs.size() >= MAX_WATCHED_DIRS) {
        return;
    }
    const std::string absolute = relative.empty() ? watch->root : watch->root + "/" + relative;
    const int wd = inotify_add_watch(watch->fd, absolute.c_str(), DIR_EVENTS);
    if (wd < 0) {
        // Only a failure at the root is logged; a subdirectory that can't be watched is skipped
        // without a message.
        if (relative.empty()) {
            log_warn("Engine", "File changes are polled once a second: can't watch %s (%s)", absolute.c_str(),
                     strerror(errno));
        }
        return;
    }
    // Recorded before the listing, so a directory created while it runs is still reported through
    // this watch.
    watch->dirs[wd] = relative;
    DIR *dir = opendir(absolute.c_str());
    if (!dir) {
        return;
    }
    while (struct dirent *entry = readdir(dir)) {
        // Only entries whose type reads as a directory are descended into; a symlink reports
        // DT_LNK and is passed over.
        if (entry->d_type == DT_DIR && !skipped_directory(entry->d_name)) {
            add_tree(watch, joined(relative, entry->d_name), depth + 1);
        }
    }
    closedir(dir);
}

static std::string joined(const std::string &dir, const char *name)
{
    // The root's relative path is "", so its children get no leading slash.
    return dir.empty() ? std::string(name) : dir + "/" + name;
}
