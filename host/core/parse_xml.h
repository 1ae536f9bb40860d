// XML documents read as a stream of events (expat underneath). The caller fills a handler
// record with callbacks; the driver calls them in document order and keeps the record's
// position, current text and current name up to date. Entity declarations are refused,
// so no document can make the parser expand text; nesting is bounded by a fixed budget
// for the names of open elements.
#pragma once
#include <cstddef>
#include <cstdint>

enum { PARSE_XML_STACK_BYTES = 8192 }; // room for the names of open elements, one terminator each

struct XmlHandler;
typedef int (*XmlCallback)(XmlHandler *handler); // non-zero to continue, zero to cancel

// One parse's record. The text and name pointers are valid only inside a callback.
struct XmlHandler {
    int32_t status;                // 0 before parsing, 1 after success, -1 after failure
    const char *message;           // the failure's text (static), or null
    uint32_t line;                 // from 1
    uint32_t byte_in_line;
    uint64_t total_bytes;          // bytes consumed so far
    const char *text;              // content, attribute value or instruction data
    size_t text_len;
    const char *name;              // element, attribute or instruction target
    size_t name_len;
    void *user;
    XmlCallback document_start;
    void (*document_end)(XmlHandler *handler);
    XmlCallback element_start;     // name set
    XmlCallback content;           // text set: all text up to the next tag or instruction
    XmlCallback attribute;         // name and text set; called after its element's start
    XmlCallback element_end;
    XmlCallback processing_instruction; // name and text set
};

int parse_xml(const char *text, size_t length, XmlHandler *handler); // 1 on success; 0 with status -1 and a message
int parse_xml_file(const char *path, XmlHandler *handler);          // the whole virtual-file-system file; "Couldn't load file" without callbacks when unreadable
