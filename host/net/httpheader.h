// Header lines as both the server and the client meet them: "Name: value".
#pragma once
#include <cstddef>

struct HttpHeaderParts {
    const char *name;
    size_t name_len;
    const char *value;
    size_t value_len;
};

// Splits at the first colon after the first character; the name loses its trailing
// blanks and the value its leading and trailing ones (space, tab, CR, LF). A line
// without a colon is all name, with an empty value.
void httpheader_split(const char *line, size_t len, HttpHeaderParts *parts);
int httpheader_named(const char *line, const char *name); // 1 when line is a header called name (letters compared case-insensitively)
int httpheader_has_line_break(const char *text);         // 1 when text holds CR or LF
// 1 when a header of this name carries a credential, so a log shows its name only:
// Authorization, Proxy-Authorization, Cookie, Set-Cookie and the development server's
// token header (letters compared case-insensitively).
int httpheader_is_secret(const char *name, size_t name_len);
