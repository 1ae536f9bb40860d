// The XML event driver: the events a document gives, in order, and the record's status
// and message for documents that fail.
#include <gtest/gtest.h>

#include <string>

#include "core/parse_xml.h"
#include "vfs_fixture.h"

namespace {

// Every event as a short text, appended in order; cancels at the event named cancel_at.
struct Recorder {
    // Each event as "kind(name=text) ", with a trailing space.
    std::string events;
    // A callback whose kind equals this returns 0, which cancels the parse.
    std::string cancel_at;
    // document_end returns nothing, so it is counted instead of recorded. Every parse, failed or
    // cancelled, must call it once.
    int document_ends = 0;
};

Recorder *recorder(XmlHandler *h)
{
    return (Recorder *)h->user;
}

// Records one event. The name and text are pointer-and-length, not zero-terminated, so they are
// copied by length. "=" appears only when both are shown: attribute x="1" gives "attr(x=1) " and
// an element start gives "start(a) ". Returns 0 only at the cancel_at kind.
int note(XmlHandler *h, const char *kind, bool name, bool text)
{
    Recorder *r = recorder(h);
    r->events += std::string(kind) + "(";
    if (name) {
        r->events += std::string(h->name, h->name_len);
    }
    if (name && text) {
        r->events += "=";
    }
    if (text) {
        r->events += std::string(h->text, h->text_len);
    }
    r->events += ") ";
    return r->cancel_at != kind;
}

XmlHandler recording_handler(Recorder *r)
{
    XmlHandler h = {};
    h.user = r;
    // Lambdas without captures convert to the handler's function pointers; the Recorder is reached
    // through h->user.
    h.document_start = [](XmlHandler *h) { return note(h, "doc", false, false); };
    h.document_end = [](XmlHandler *h) { recorder(h)->document_ends++; };
    h.element_start = [](XmlHandler *h) { return note(h, "start", true, false); };
    h.content = [](XmlHandler *h) { return note(h, "text", false, true); };
    h.attribute = [](XmlHandler *h) { return note(h, "attr", true, true); };
    h.element_end = [](XmlHandler *h) { return note(h, "end", false, false); };
    h.processing_instruction = [](XmlHandler *h) { return note(h, "pi", true, true); };
    return h;
}

struct Case {
    const char *document;
    // Every expected string follows "doc() " because document_start comes first, even for an empty
    // document.
    const char *events;  // after "doc() "
    const char *failure; // null for a document that parses
};

// The table shows that comments vanish and that entities, a character reference and CDATA join
// into one text event, "xy<A&". The XML declaration gives no pi event while other instructions do.
// An internal entity declaration fails before any element event. A second root element fails after
// the first closes.
const Case CASES[] = {
    {"<a/>", "start(a) end() ", nullptr},
    {"<a x=\"1\" empty=\"\">hi<b/>there</a>", "start(a) attr(x=1) attr(empty=) text(hi) start(b) end() text(there) end() ",
     nullptr},
    {"<?xml version=\"1.0\"?><?t data?><a><?empty?></a><?after?>",
     "pi(t=data) start(a) pi(empty=) end() pi(after=) ", nullptr},
    {"<a>x<!-- between -->y&lt;&#x41;<![CDATA[&]]></a>", "start(a) text(xy<A&) end() ", nullptr},
    {"<!DOCTYPE a SYSTEM \"a.dtd\"><a/>", "start(a) end() ", nullptr},
    {"", "", "XML document is incomplete or malformed"},
    {"<a>", "start(a) ", "XML document is incomplete or malformed"},
    {"<a></b>", "start(a) ", "Close tag does not match open tag (<Tag> .. </OtherTag>)"},
    {"<a>&nope;</a>", "start(a) ", "Invalid character or entity reference (&whatever;)"},
    {"<!DOCTYPE a SYSTEM \"a.dtd\"><a>&ext;</a>", "start(a) ", "Invalid character or entity reference (&whatever;)"},
    {"<!DOCTYPE a [<!ENTITY e \"boom\">]><a>&e;</a>", "", "Entity declarations are not supported"},
    {"<a/><b/>", "start(a) end() ", "Syntax error (unexpected byte)"},
    {"<a x=1/>", "", "Syntax error (unexpected byte)"},
};

TEST(ParseXml, EventsInDocumentOrderOrTheFailure)
{
    for (const Case &c : CASES) {
        SCOPED_TRACE(c.document);
        Recorder r;
        XmlHandler h = recording_handler(&r);
        // The length is passed explicitly; a later test relies on that.
        const int parsed = parse_xml(c.document, strlen(c.document), &h);
        EXPECT_EQ(r.events, std::string("doc() ") + c.events);
        EXPECT_EQ(parsed, c.failure ? 0 : 1);
        EXPECT_EQ(h.status, c.failure ? -1 : 1);
        // message is null on success, or else exactly the failure text.
        EXPECT_STREQ(h.message, c.failure);
        EXPECT_EQ(r.document_ends, 1);
    }
}

std::string nested(int depth, bool closed)
{
    std::string document;
    for (int i = 0; i < depth; i++) {
        document += "<a>";
    }
    for (int i = 0; closed && i < depth; i++) {
        document += "</a>";
    }
    return document;
}

// Returns the kind of the last recorded event. For "doc() start(a) ", end is 14, the previous
// space is at 5, and the substring from 6 up to "(" gives "start". With only "doc() " there is no
// earlier space, and unsigned wraparound makes the same arithmetic yield "doc".
std::string last_event(const std::string &events)
{
    const size_t end = events.size() - 1; // the trailing space
    const size_t start = events.rfind(' ', end - 1);
    return events.substr(start == std::string::npos ? 0 : start + 1, events.find('(', start + 1) - start - 1);
}

// The names of open elements share a fixed budget (one byte more each than the name):
// depth is bounded whatever the input, so a hostile document costs nothing.
TEST(ParseXml, NestingAndNamesAreBounded)
{
    const char *const overflow = "Stack overflow (too deeply nested tags or too long element/attribute name)";
    // A one-letter name costs two bytes, so this many levels fit and one more overflows.
    const int deepest = PARSE_XML_STACK_BYTES / 2;
    const struct {
        std::string document;
        const char *failure;
    } cases[] = {
        {nested(deepest, true), nullptr},
        {nested(deepest + 1, true), overflow},
        {nested(100000, false), overflow},
        {"<a " + std::string(PARSE_XML_STACK_BYTES, 'n') + "=\"\"/>", overflow},
        {"<?" + std::string(PARSE_XML_STACK_BYTES, 'p') + "?><a/>", overflow},
    };
    for (const auto &c : cases) {
        // No callbacks are set; only the result and the message are checked.
        XmlHandler h = {};
        EXPECT_EQ(parse_xml(c.document.data(), c.document.size(), &h), c.failure ? 0 : 1) << c.document.size();
        EXPECT_STREQ(h.message, c.failure);
    }
}

TEST(ParseXml, AnyCallbackCancels)
{
    // The document below gives each event kind at least once, so every kind gets a chance to
    // cancel.
    for (const char *at : {"doc", "start", "attr", "text", "pi", "end"}) {
        SCOPED_TRACE(at);
        Recorder r;
        r.cancel_at = at;
        XmlHandler h = recording_handler(&r);
        const char document[] = "<a x=\"1\">t<?p?></a>";
        EXPECT_EQ(parse_xml(document, sizeof(document) - 1, &h), 0);
        EXPECT_STREQ(h.message, "Cancelled");
        EXPECT_EQ(r.document_ends, 1);
        // The cancelling event must be the last one recorded: nothing is delivered after it, yet
        // document_end still runs.
        EXPECT_EQ(last_event(r.events), at) << r.events << ": no event after the cancelling one";
    }
}

TEST(ParseXml, RecordKeepsThePosition)
{
    XmlHandler h = {};
    h.element_end = [](XmlHandler *h) { return h->line < 3 ? 1 : 0; };
    const char document[] = "<a>\n<b>\n</b></a>";
    EXPECT_EQ(parse_xml(document, sizeof(document) - 1, &h), 0);
    EXPECT_EQ(h.line, 3u);
    EXPECT_GT(h.total_bytes, 6u);
}

TEST(ParseXml, TextNeedNotEndInAZeroByte)
{
    const char document[] = "<a/>trailing bytes that are not part of it";
    Recorder r;
    XmlHandler h = recording_handler(&r);
    // Only "<a/>" is inside the given length, so the trailing bytes are never seen.
    EXPECT_EQ(parse_xml(document, 4, &h), 1);
    EXPECT_EQ(r.events, "doc() start(a) end() ");
}

} // namespace

// VfsTest provides a root where write_real places files that parse_xml_file then reads by virtual
// path.
class ParseXmlFile : public VfsTest {};

TEST_F(ParseXmlFile, ReadsThroughTheVirtualFileSystem)
{
    write_real("doc.xml", "<a>text</a>");
    Recorder r;
    XmlHandler h = recording_handler(&r);
    EXPECT_EQ(parse_xml_file("doc.xml", &h), 1);
    EXPECT_EQ(r.events, "doc() start(a) text(text) end() ");

    Recorder none;
    // Reassigning h starts the second parse from a fresh handler and a fresh Recorder.
    h = recording_handler(&none);
    EXPECT_EQ(parse_xml_file("missing.xml", &h), 0);
    EXPECT_EQ(h.status, -1);
    EXPECT_STREQ(h.message, "Couldn't load file");
    // Unlike an empty buffer, which still gives doc(), an unreadable file fails before
    // document_start.
    EXPECT_EQ(none.events, "") << "no callback for an unreadable file";
}
