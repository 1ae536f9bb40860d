// XML text turned into the tree of script Hashes (the converter behind $zif.parse_xml):
// the first byte chooses whether text is stripped, the rest is the document. The tree
// must be nil exactly when the event driver refuses the document, and otherwise a root
// element (name nil) whose nodes are elements, text and instructions with the keys in
// their order, never nested deeper than the driver's name budget allows.
#include <mruby.h>
#include <mruby/array.h>
#include <mruby/hash.h>
#include <mruby/string.h>

#include <cstddef>
#include <cstdint>

#include "bindings/xml.h"
#include "core/log.h"
#include "core/parse_xml.h"
#include "script/scripthost.h"
#include "fuzz_support.h"

// The one script VM of the process, opened in LLVMFuzzerInitialize and reused by every run; only
// its mrb field is set here.
static ScriptHost host;
// Interned once at start-up against that VM, so each run compares hash keys and type tags by
// symbol id instead of interning them per node.
static mrb_sym sym_type, sym_name, sym_children, sym_attributes, sym_data, sym_element, sym_content, sym_pi;

// A key missing from the node comes back as nil, and the checks below then refuse it as not a
// String or not an Array.
static mrb_value field(mrb_state *mrb, mrb_value node, mrb_sym key)
{
    return mrb_hash_get(mrb, node, mrb_symbol_value(key));
}

// Walks the converted tree depth first and aborts on the first node that breaks the shape promised
// in the header. An element needs a children Array as its third key, attributes as its fourth when
// it has four keys, and a String name below the root. A content node needs String data, which must
// be non-empty when strip is set. Any other node must be a pi node with String data. depth is 0 at
// the root.
static void check_node(mrb_state *mrb, mrb_value node, int depth, int strip)
{
    // The depth bound is half of PARSE_XML_STACK_BYTES plus one: with a budget of, say, 64 bytes,
    // depth 33 passes and depth 34 fails.
    if (!mrb_hash_p(node) || depth > PARSE_XML_STACK_BYTES / 2 + 1) {
        fuzz::die("a node that is not a Hash, or nested beyond the driver's budget");
    }
    const mrb_value type = field(mrb, node, sym_type);
    const mrb_value keys = mrb_hash_keys(mrb, node);
    // The type is tested for being a Symbol before it is compared, so a String or nil under type
    // falls through to the final branch and fails there.
    if (mrb_symbol_p(type) && mrb_symbol(type) == sym_element) {
        const mrb_value children = field(mrb, node, sym_children);
        // Key order is checked by position in mrb_hash_keys, which lists keys in insertion order:
        // children must have been inserted third, and attributes fourth when the node has exactly
        // four keys.
        if (!mrb_array_p(children) || mrb_symbol(RARRAY_PTR(keys)[2]) != sym_children ||
            (RARRAY_LEN(keys) == 4 && mrb_symbol(RARRAY_PTR(keys)[3]) != sym_attributes) ||
            (depth > 0 && !mrb_string_p(field(mrb, node, sym_name)))) {
            fuzz::die("an element without its keys in order");
        }
        // Each child is checked one level deeper, so the depth test at the top also bounds this
        // recursion.
        for (mrb_int i = 0; i < RARRAY_LEN(children); i++) {
            check_node(mrb, RARRAY_PTR(children)[i], depth + 1, strip);
        }
    } else if (mrb_symbol_p(type) && mrb_symbol(type) == sym_content) {
        const mrb_value data = field(mrb, node, sym_data);
        // With strip set, a text node that is empty fails; without strip, empty text is allowed.
        if (!mrb_string_p(data) || (strip && RSTRING_LEN(data) == 0)) {
            fuzz::die("a text node without text");
        }
    } else if (!mrb_symbol_p(type) || mrb_symbol(type) != sym_pi || !mrb_string_p(field(mrb, node, sym_data))) {
        fuzz::die("a node of no known type");
    }
}

// Sets up the log, the script host's cvars and a VM once per process, with no render context or
// game runtime; the symbols must be interned after the VM exists.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!log_init() || !scripthost_register_cvars()) {
        fuzz::die("log or cvars failed");
    }
    host.mrb = scripthost_open(&host);
    if (!host.mrb) {
        fuzz::die("no script VM");
    }
    mrb_state *mrb = host.mrb;
    sym_type = mrb_intern_lit(mrb, "type");
    sym_name = mrb_intern_lit(mrb, "name");
    sym_children = mrb_intern_lit(mrb, "children");
    sym_attributes = mrb_intern_lit(mrb, "attributes");
    sym_data = mrb_intern_lit(mrb, "data");
    sym_element = mrb_intern_lit(mrb, "element");
    sym_content = mrb_intern_lit(mrb, "content");
    sym_pi = mrb_intern_lit(mrb, "pi");
    return 0;
}

// The low bit of the first byte is the strip flag, and the remaining size - 1 bytes are the
// document, passed with their length. An empty input has no flag byte and is skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const int strip = data[0] & 1;
    const char *text = (const char *)data + 1;
    mrb_state *mrb = host.mrb;
    // Saving the GC arena and restoring it after the run keeps the objects each run creates from
    // piling up in the arena over the session.
    const int arena = mrb_gc_arena_save(mrb);
    const mrb_value root = xml_to_value(mrb, text, size - 1, strip);
    // A zeroed handler for the raw event driver, whose result is the reference: the conversion
    // must give a tree exactly when parse_xml reports success.
    XmlHandler reference = {};
    const int parsed = parse_xml(text, size - 1, &reference);
    // For example, parsed 1 with a nil root, or parsed 0 with a Hash, aborts the run.
    if (parsed != !mrb_nil_p(root)) {
        fuzz::die("a tree for a document the driver refuses, or nil for one it reads");
    }
    if (mrb->exc) {
        fuzz::die("the conversion left an exception pending");
    }
    if (parsed) {
        // The root stands for the document itself, so its name field must be nil, while every
        // element below it must carry a String name.
        if (!mrb_nil_p(field(mrb, root, sym_name))) {
            fuzz::die("a root with a name");
        }
        check_node(mrb, root, 0, strip);
    }
    mrb_gc_arena_restore(mrb, arena);
    fuzz::drain_log();
    return 0;
}
