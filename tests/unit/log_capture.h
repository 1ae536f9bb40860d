// Reads back what was written to the engine log since the last call.
#pragma once
#include "core/log.h"

#include <algorithm>
#include <string>
#include <vector>

// One log entry copied out of the engine's list, so it stays readable after that list is freed.
struct CapturedLine {
    int level;
    std::string subsystem;
    std::string message;
};

// Takes every pending entry in list order and frees the list, so the next call sees only lines
// logged after this one; calling it and dropping the result clears the log.
inline std::vector<CapturedLine> take_log_lines()
{
    std::vector<CapturedLine> lines;
    LogEntry *entries = log_get_entries();
    for (LogEntry *e = entries; e; e = e->next) {
        lines.push_back({e->level, e->subsystem, e->message});
    }
    log_free_entries(entries);
    return lines;
}

inline std::vector<std::string> take_log_messages()
{
    std::vector<std::string> messages;
    for (const CapturedLine &line : take_log_lines()) {
        messages.push_back(line.message);
    }
    return messages;
}

// Compares whole messages only: a message that merely contains wanted does not count.
inline bool has_message(const std::vector<std::string> &messages, const std::string &wanted)
{
    return std::find(messages.begin(), messages.end(), wanted) != messages.end();
}
