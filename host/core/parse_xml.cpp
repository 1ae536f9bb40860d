/*
 * Turns a byte buffer into calls on an XmlHandler's callbacks, with expat doing the parsing and
 * allocating through SDL. parse_xml resets the handler record, calls document_start and creates
 * the parser. run_parser then registers the static expat callbacks below, which pass each event on
 * through an XmlDriver; the driver gathers character data and keeps count of the budget for open
 * element names. A failure from expat, from memory or from a callback returning zero is recorded
 * once in driver.failure and stops the parser. Each parse_xml call ends in exactly one
 * document_end: with status -1 through fail(), or with status 1 on success.
 */
#include "core/parse_xml.h"

#include <SDL.h>
#include <expat.h>

#include <climits>

#include "core/fileutil.h"

// The failure texts callers (and their users) see.
static const char *const MSG_CANCELLED = "Cancelled";
static const char *const MSG_NO_MEMORY = "Out of memory";
static const char *const MSG_BAD_REFERENCE = "Invalid character or entity reference (&whatever;)";
static const char *const MSG_TAG_MISMATCH = "Close tag does not match open tag (<Tag> .. </OtherTag>)";
static const char *const MSG_STACK = "Stack overflow (too deeply nested tags or too long element/attribute name)";
static const char *const MSG_SYNTAX = "Syntax error (unexpected byte)";
static const char *const MSG_INCOMPLETE = "XML document is incomplete or malformed";
static const char *const MSG_DECLARATION = "Entity declarations are not supported";
static const char *const MSG_UNREADABLE = "Couldn't load file";

// expat hands character data over in pieces; they are gathered here and delivered as one
// text when the next tag or instruction arrives.
struct XmlDriver {
    XML_Parser parser;
    XmlHandler *handler;
    char *text;
    size_t text_len, text_cap;
    size_t stack_used;      // bytes of PARSE_XML_STACK_BYTES the open elements' names take
    const char *failure;    // set by a handler before it stops the parser
};

static int run_parser(XmlDriver *driver, const char *text, size_t length);
static int fail(XmlHandler *handler, const char *message);
static void stop(XmlDriver *driver, const char *message);
static int deliver_text(XmlDriver *driver);
static int call(XmlDriver *driver, XmlCallback callback);
static int claim_stack(XmlDriver *driver, size_t name_len);
static void update_position(XmlDriver *driver);
static const char *error_message(enum XML_Error code);
static void XMLCALL on_element_start(void *data, const XML_Char *name, const XML_Char **attributes);
static void XMLCALL on_element_end(void *data, const XML_Char *name);
static void XMLCALL on_characters(void *data, const XML_Char *text, int len);
static void XMLCALL on_instruction(void *data, const XML_Char *target, const XML_Char *content);
static void XMLCALL on_entity_declaration(void *data, const XML_Char *, int, const XML_Char *, int, const XML_Char *,
                                          const XML_Char *, const XML_Char *, const XML_Char *);
static void XMLCALL on_skipped_entity(void *data, const XML_Char *, int);

int parse_xml(const char *text, size_t length, XmlHandler *handler)
{
    handler->status = 0;
    handler->message = nullptr;
    handler->line = 1;
    handler->byte_in_line = 0;
    handler->total_bytes = 0;
    handler->text = nullptr;
    handler->text_len = 0;
    handler->name = nullptr;
    handler->name_len = 0;
    if (handler->document_start && !handler->document_start(handler)) {
        return fail(handler, MSG_CANCELLED);
    }
    // expat allocates through SDL's functions, the same allocator that grows and frees
    // driver.text.
    static const XML_Memory_Handling_Suite memory = {SDL_malloc, SDL_realloc, SDL_free};
    XmlDriver driver = {};
    driver.handler = handler;
    // With no encoding override and no namespace separator, names reach the callbacks as written,
    // prefixes included.
    driver.parser = XML_ParserCreate_MM(nullptr, &memory, nullptr);
    if (!driver.parser) {
        return fail(handler, MSG_NO_MEMORY);
    }
    const int parsed = run_parser(&driver, text, length);
    // The parser and the gathered text are freed before fail or document_end runs; driver.failure
    // always points to a static message, so it stays valid afterwards.
    XML_ParserFree(driver.parser);
    SDL_free(driver.text);
    if (!parsed) {
        return fail(handler, driver.failure);
    }
    handler->status = 1;
    if (handler->document_end) {
        handler->document_end(handler);
    }
    return 1;
}

int parse_xml_file(const char *path, XmlHandler *handler)
{
    size_t length = 0;
    char *text = (char *)loadfile(path, &length);
    if (!text) {
        handler->status = -1;
        handler->message = MSG_UNREADABLE;
        return 0;
    }
    const int parsed = parse_xml(text, length, handler);
    SDL_free(text);
    return parsed;
}

// Feeds the whole text, then ends the document. On failure driver->failure says why.
static int run_parser(XmlDriver *driver, const char *text, size_t length)
{
    XML_Parser parser = driver->parser;
    XML_SetUserData(parser, driver);
    XML_SetElementHandler(parser, on_element_start, on_element_end);
    XML_SetCharacterDataHandler(parser, on_characters);
    XML_SetProcessingInstructionHandler(parser, on_instruction);
    XML_SetEntityDeclHandler(parser, on_entity_declaration);
    XML_SetSkippedEntityHandler(parser, on_skipped_entity);
    while (length > 0) {
        // XML_Parse takes an int length, so a huge buffer goes in pieces of at most INT_MAX/2
        // bytes. expat keeps its state between calls, so a tag split across two pieces still
        // parses.
        const int piece = length > (size_t)(INT_MAX / 2) ? INT_MAX / 2 : (int)length;
        if (XML_Parse(parser, text, piece, XML_FALSE) != XML_STATUS_OK) {
            update_position(driver);
            // A reason a handler already recorded (cancel, stack budget, declaration) wins over
            // expat's code, because stopping the parser also makes XML_Parse fail.
            driver->failure = driver->failure ? driver->failure : error_message(XML_GetErrorCode(parser));
            return 0;
        }
        text += piece;
        length -= (size_t)piece;
    }
    // Whatever goes wrong only now is a document that stopped too early (or never began).
    if (XML_Parse(parser, "", 0, XML_TRUE) != XML_STATUS_OK) {
        update_position(driver);
        const enum XML_Error code = XML_GetErrorCode(parser);
        // Only out-of-memory is told apart here; any other code at this stage is reported as an
        // incomplete document.
        driver->failure = driver->failure ? driver->failure
                                          : (code == XML_ERROR_NO_MEMORY ? MSG_NO_MEMORY : MSG_INCOMPLETE);
        return 0;
    }
    // Records the final position, so document_end sees where the document ended.
    update_position(driver);
    return 1;
}

static int fail(XmlHandler *handler, const char *message)
{
    // Text and name are cleared so document_end, and the caller afterwards, never read pointers
    // that were only valid inside a callback.
    handler->status = -1;
    handler->message = message;
    handler->text = nullptr;
    handler->text_len = 0;
    handler->name = nullptr;
    handler->name_len = 0;
    if (handler->document_end) {
        handler->document_end(handler);
    }
    return 0;
}

// expat may still call a handler or two after being stopped; each returns at once.
static void stop(XmlDriver *driver, const char *message)
{
    // Only the first reason is kept; a later stop cannot overwrite it. XML_FALSE makes the stop
    // final, so the parse cannot be resumed.
    if (!driver->failure) {
        driver->failure = message;
    }
    XML_StopParser(driver->parser, XML_FALSE);
}

// The gathered text goes to the content callback before any other event.
static int deliver_text(XmlDriver *driver)
{
    // Gathered text that is empty produces no content call, so two tags side by side deliver
    // nothing between them.
    if (driver->text_len == 0) {
        return 1;
    }
    XmlHandler *handler = driver->handler;
    handler->text = driver->text;
    handler->text_len = driver->text_len;
    const int go_on = call(driver, handler->content);
    // Cleared even when the callback cancelled. The buffer and its capacity are kept for the next
    // run of text.
    driver->text_len = 0;
    return go_on;
}

static int call(XmlDriver *driver, XmlCallback callback)
{
    // The position is refreshed before every callback, so a handler can report where its event is.
    // A null callback counts as continuing.
    update_position(driver);
    if (callback && !callback(driver->handler)) {
        stop(driver, MSG_CANCELLED);
        return 0;
    }
    return 1;
}

static int claim_stack(XmlDriver *driver, size_t name_len)
{
    // Written as a subtraction from the room left, so the sum cannot overflow. With 8190 bytes
    // used, a 1-byte name needs 2 and fits exactly, while a 2-byte name needs 3 and stops the
    // parse. This only checks; callers add to stack_used themselves.
    if (name_len + 1 > PARSE_XML_STACK_BYTES - driver->stack_used) {
        stop(driver, MSG_STACK);
        return 0;
    }
    return 1;
}

static void update_position(XmlDriver *driver)
{
    XmlHandler *handler = driver->handler;
    // expat's line numbers start at 1 and its column counts bytes from the start of the line. A
    // negative byte index means expat has no position, and total_bytes then keeps its last value.
    handler->line = (uint32_t)XML_GetCurrentLineNumber(driver->parser);
    handler->byte_in_line = (uint32_t)XML_GetCurrentColumnNumber(driver->parser);
    const XML_Index index = XML_GetCurrentByteIndex(driver->parser);
    if (index >= 0) {
        handler->total_bytes = (uint64_t)index;
    }
}

static const char *error_message(enum XML_Error code)
{
    // Every code not listed, such as bad encodings or junk after the root element, is reported as
    // a syntax error.
    switch (code) {
    case XML_ERROR_NO_MEMORY:
        return MSG_NO_MEMORY;
    case XML_ERROR_TAG_MISMATCH:
        return MSG_TAG_MISMATCH;
    case XML_ERROR_UNDEFINED_ENTITY:
    case XML_ERROR_BAD_CHAR_REF:
    case XML_ERROR_BINARY_ENTITY_REF:
    case XML_ERROR_RECURSIVE_ENTITY_REF:
    case XML_ERROR_ASYNC_ENTITY:
    case XML_ERROR_ATTRIBUTE_EXTERNAL_ENTITY_REF:
    case XML_ERROR_ENTITY_DECLARED_IN_PE:
        return MSG_BAD_REFERENCE;
    default:
        return MSG_SYNTAX;
    }
}

static void XMLCALL on_element_start(void *data, const XML_Char *name, const XML_Char **attributes)
{
    XmlDriver *driver = (XmlDriver *)data;
    XmlHandler *handler = driver->handler;
    const size_t name_len = SDL_strlen(name);
    // Order matters: nothing is delivered after a stop, pending text goes out before the start
    // event, and the name must fit the budget before it is counted.
    if (driver->failure || !deliver_text(driver) || !claim_stack(driver, name_len)) {
        return;
    }
    // Claimed here and given back in on_element_end, so stack_used tracks exactly the names of the
    // elements now open.
    driver->stack_used += name_len + 1;
    handler->name = name;
    handler->name_len = name_len;
    // Cleared so element_start never sees the previous event's text.
    handler->text = nullptr;
    handler->text_len = 0;
    if (!call(driver, handler->element_start)) {
        return;
    }
    // Only the attributes the document gives; a DTD's defaults are not applied.
    const int specified = XML_GetSpecifiedAttributeCount(driver->parser);
    // The attributes array alternates names and values, and specified counts both. For example, <a
    // x="1" y="2"> gives specified 4 and two attribute calls.
    for (int i = 0; i + 1 < specified; i += 2) {
        const size_t attribute_len = SDL_strlen(attributes[i]);
        // Each attribute name must fit in the room the open elements leave, but it is not added to
        // stack_used.
        if (!claim_stack(driver, attribute_len)) {
            return;
        }
        handler->name = attributes[i];
        handler->name_len = attribute_len;
        handler->text = attributes[i + 1];
        handler->text_len = SDL_strlen(attributes[i + 1]);
        if (!call(driver, handler->attribute)) {
            return;
        }
    }
}

static void XMLCALL on_element_end(void *data, const XML_Char *name)
{
    XmlDriver *driver = (XmlDriver *)data;
    if (driver->failure || !deliver_text(driver)) {
        return;
    }
    // Gives back the bytes claimed by the matching start. expat rejects mismatched tags, so this
    // name has the length that was claimed.
    driver->stack_used -= SDL_strlen(name) + 1;
    driver->handler->name = name;
    driver->handler->name_len = SDL_strlen(name);
    call(driver, driver->handler->element_end);
}

static void XMLCALL on_characters(void *data, const XML_Char *text, int len)
{
    XmlDriver *driver = (XmlDriver *)data;
    // Nothing is gathered after a stop.
    if (driver->failure || len <= 0) {
        return;
    }
    // Compared against the free room rather than text_len + len, so the check cannot overflow.
    if ((size_t)len > driver->text_cap - driver->text_len) {
        // Doubling, in whole steps of 256 bytes: long texts arrive in many small pieces.
        size_t cap = driver->text_cap ? driver->text_cap : 256;
        // For example, with cap 256, 200 bytes held and 100 arriving, cap doubles once to 512.
        while (cap - driver->text_len < (size_t)len) {
            cap *= 2;
        }
        char *grown = (char *)SDL_realloc(driver->text, cap);
        if (!grown) {
            stop(driver, MSG_NO_MEMORY);
            return;
        }
        driver->text = grown;
        driver->text_cap = cap;
    }
    SDL_memcpy(driver->text + driver->text_len, text, (size_t)len);
    driver->text_len += (size_t)len;
}

static void XMLCALL on_instruction(void *data, const XML_Char *target, const XML_Char *content)
{
    XmlDriver *driver = (XmlDriver *)data;
    const size_t target_len = SDL_strlen(target);
    // The target must fit the budget, like an attribute name, but it is not counted.
    if (driver->failure || !deliver_text(driver) || !claim_stack(driver, target_len)) {
        return;
    }
    XmlHandler *handler = driver->handler;
    handler->name = target;
    handler->name_len = target_len;
    // An instruction without data gets an empty text, not null.
    handler->text = content ? content : "";
    handler->text_len = content ? SDL_strlen(content) : 0;
    call(driver, handler->processing_instruction);
}

// Declared entities would let a short document expand into an enormous one.
static void XMLCALL on_entity_declaration(void *data, const XML_Char *, int, const XML_Char *, int, const XML_Char *,
                                          const XML_Char *, const XML_Char *, const XML_Char *)
{
    stop((XmlDriver *)data, MSG_DECLARATION);
}

// A reference expat cannot resolve (the document names an external DTD) is refused like
// any unknown reference, never dropped silently.
static void XMLCALL on_skipped_entity(void *data, const XML_Char *, int)
{
    stop((XmlDriver *)data, MSG_BAD_REFERENCE);
}
