// FFI::Misc#parse_xml and #parse_xml_file: the XML driver's events build the tree.
#include "bindings/xml.h"

#include <mruby/array.h>
#include <mruby/error.h>
#include <mruby/hash.h>
#include <mruby/string.h>

#include <vector>

#include "bindings/ffi.h"
#include "core/fileutil.h"
#include "core/parse_xml.h"

// Every node is reachable from the root, which is registered with the collector while
// the document is read; the open nodes are remembered with their children and
// attributes so that no callback has to look them up again.
struct XmlOpenNode {
    mrb_value node, children, attributes; // attributes nil until the first one
};

struct XmlTree {
    // The VM the step callbacks build into, kept here because the handler carries only this
    // record.
    mrb_state *mrb;
    // When nonzero, content_step strips each text run before deciding whether to keep it.
    int strip;
    // Nil until the document start step runs, in which case build answers nil.
    mrb_value root;
    std::vector<XmlOpenNode> open; // the current node last
    // Symbols interned by init_tree for each parse; they serve as the keys and type values of
    // every node.
    mrb_sym type, name, children, attributes, data, element, content, pi, strip_bang;
};

static mrb_value misc_parse_xml(mrb_state *mrb, mrb_value self);
static mrb_value misc_parse_xml_file(mrb_state *mrb, mrb_value self);
static mrb_value build(mrb_state *mrb, int parsed, XmlHandler *handler);
static void init_tree(XmlTree *tree, mrb_state *mrb, int strip, XmlHandler *handler);
static int run_step(XmlHandler *handler, mrb_protect_error_func *step);
static int on_document_start(XmlHandler *handler);
static int on_element_start(XmlHandler *handler);
static int on_content(XmlHandler *handler);
static int on_attribute(XmlHandler *handler);
static int on_element_end(XmlHandler *handler);
static int on_instruction(XmlHandler *handler);
static mrb_value document_start_step(mrb_state *mrb, void *data);
static mrb_value element_start_step(mrb_state *mrb, void *data);
static mrb_value content_step(mrb_state *mrb, void *data);
static mrb_value attribute_step(mrb_state *mrb, void *data);
static mrb_value instruction_step(mrb_state *mrb, void *data);
static mrb_value new_element(XmlTree *tree, mrb_value name, mrb_value *children);

void ffi_init_xml(ScriptHost *ctx, RClass *misc)
{
    static const FfiMethodDef methods[] = {
        {"parse_xml", misc_parse_xml, MRB_ARGS_REQ(2)},
        {"parse_xml_file", misc_parse_xml_file, MRB_ARGS_REQ(2)},
    };
    // Both methods take the input and a strip flag, and the flag is passed on to the tree.
    ffi_define_methods(ctx->mrb, misc, methods, (int)(sizeof(methods) / sizeof(methods[0])));
}

mrb_value xml_to_value(mrb_state *mrb, const char *text, size_t length, int strip)
{
    // tree and handler live on this frame for the whole parse, and handler->user points at tree.
    // init_tree must run before parse_xml so that every callback finds both.
    XmlTree tree;
    XmlHandler handler;
    init_tree(&tree, mrb, strip, &handler);
    return build(mrb, parse_xml(text, length, &handler), &handler);
}

static mrb_value misc_parse_xml(mrb_state *mrb, mrb_value self)
{
    const char *text;
    mrb_int length;
    mrb_bool strip;
    mrb_get_args(mrb, "sb", &text, &length, &strip);
    return xml_to_value(mrb, text, (size_t)length, strip);
}

static mrb_value misc_parse_xml_file(mrb_state *mrb, mrb_value self)
{
    const char *path;
    mrb_bool strip;
    mrb_get_args(mrb, "zb", &path, &strip);
    // A path that is not confined answers nil before any file is read.
    if (!ffi_path_is_confined(path, SDL_strlen(path), 0)) {
        return mrb_nil_value();
    }
    XmlTree tree;
    XmlHandler handler;
    init_tree(&tree, mrb, strip, &handler);
    return build(mrb, parse_xml_file(path, &handler), &handler);
}

// The root once the document parsed whole; nil for every failure.
static mrb_value build(mrb_state *mrb, int parsed, XmlHandler *handler)
{
    XmlTree *tree = (XmlTree *)handler->user;
    const mrb_value root = tree->root;
    // A nil root means the start step never ran or failed before registering, so there is nothing
    // to unregister.
    if (mrb_nil_p(root)) {
        return root;
    }
    // Protecting the root in the caller's arena before unregistering keeps it rooted at every
    // moment. The unregister also runs when the parse failed, so no registration outlives the
    // call.
    mrb_gc_protect(mrb, root);
    mrb_gc_unregister(mrb, root);
    return parsed ? root : mrb_nil_value();
}

static void init_tree(XmlTree *tree, mrb_state *mrb, int strip, XmlHandler *handler)
{
    tree->mrb = mrb;
    tree->strip = strip;
    tree->root = mrb_nil_value();
    tree->type = mrb_intern_lit(mrb, "type");
    tree->name = mrb_intern_lit(mrb, "name");
    tree->children = mrb_intern_lit(mrb, "children");
    tree->attributes = mrb_intern_lit(mrb, "attributes");
    tree->data = mrb_intern_lit(mrb, "data");
    tree->element = mrb_intern_lit(mrb, "element");
    tree->content = mrb_intern_lit(mrb, "content");
    tree->pi = mrb_intern_lit(mrb, "pi");
    tree->strip_bang = mrb_intern_lit(mrb, "strip!");
    *handler = XmlHandler{};
    handler->user = tree;
    handler->document_start = on_document_start;
    handler->element_start = on_element_start;
    handler->content = on_content;
    handler->attribute = on_attribute;
    handler->element_end = on_element_end;
    handler->processing_instruction = on_instruction;
}

// Script code runs protected inside the parser's callbacks: an exception (a redefined
// strip!, the VM out of memory) is logged and cancels the parse, which then answers nil.
static int run_step(XmlHandler *handler, mrb_protect_error_func *step)
{
    mrb_state *mrb = ((XmlTree *)handler->user)->mrb;
    // Saving and restoring the arena around each step keeps per-event temporaries from filling it
    // on a large document. The nodes survive because they hang off the registered root.
    const int arena = mrb_gc_arena_save(mrb);
    mrb_bool raised = FALSE;
    const mrb_value result = mrb_protect_error(mrb, step, handler, &raised);
    mrb_gc_arena_restore(mrb, arena);
    if (raised) {
        // mrb_protect_error hands back the exception, which is made the pending one so that
        // scripthost_report_exception can log it.
        mrb->exc = mrb_obj_ptr(result);
        scripthost_report_exception(mrb);
        return 0;
    }
    return 1;
}

static int on_document_start(XmlHandler *handler)
{
    return run_step(handler, document_start_step);
}

static int on_element_start(XmlHandler *handler)
{
    return run_step(handler, element_start_step);
}

static int on_content(XmlHandler *handler)
{
    return run_step(handler, content_step);
}

static int on_attribute(XmlHandler *handler)
{
    return run_step(handler, attribute_step);
}

static int on_element_end(XmlHandler *handler)
{
    XmlTree *tree = (XmlTree *)handler->user;
    // Keeping at least one open node means later content, attribute and instruction steps always
    // have a back() to append to, even when end events outnumber start events.
    if (tree->open.size() > 1) {
        tree->open.pop_back(); // the root itself stays current
    }
    return 1;
}

static int on_instruction(XmlHandler *handler)
{
    return run_step(handler, instruction_step);
}

static mrb_value document_start_step(mrb_state *mrb, void *data)
{
    XmlTree *tree = (XmlTree *)((XmlHandler *)data)->user;
    mrb_value children;
    tree->root = new_element(tree, mrb_nil_value(), &children);
    // The root is registered because nothing else reaches it once each step's arena is restored.
    // build unregisters it.
    mrb_gc_register(mrb, tree->root);
    tree->open.push_back({tree->root, children, mrb_nil_value()});
    return mrb_nil_value();
}

static mrb_value element_start_step(mrb_state *mrb, void *data)
{
    XmlHandler *handler = (XmlHandler *)data;
    XmlTree *tree = (XmlTree *)handler->user;
    mrb_value children;
    const mrb_value node = new_element(tree, mrb_str_new(mrb, handler->name, (mrb_int)handler->name_len), &children);
    // The new element is appended to its parent's children before it becomes the current node.
    mrb_ary_push(mrb, tree->open.back().children, node);
    tree->open.push_back({node, children, mrb_nil_value()});
    return mrb_nil_value();
}

static mrb_value content_step(mrb_state *mrb, void *data)
{
    XmlHandler *handler = (XmlHandler *)data;
    XmlTree *tree = (XmlTree *)handler->user;
    const mrb_value text = mrb_str_new(mrb, handler->text, (mrb_int)handler->text_len);
    if (tree->strip) {
        // String#strip! changes text in place. Its return value, nil when nothing was stripped, is
        // not needed.
        mrb_funcall_argv(mrb, text, tree->strip_bang, 0, nullptr);
    }
    // Empty text is dropped, so with strip on, whitespace-only runs never become nodes.
    if (RSTRING_LEN(text) == 0) {
        return mrb_nil_value();
    }
    const mrb_value node = mrb_hash_new_capa(mrb, 2);
    mrb_hash_set(mrb, node, mrb_symbol_value(tree->type), mrb_symbol_value(tree->content));
    mrb_hash_set(mrb, node, mrb_symbol_value(tree->data), text);
    mrb_ary_push(mrb, tree->open.back().children, node);
    return mrb_nil_value();
}

static mrb_value attribute_step(mrb_state *mrb, void *data)
{
    XmlHandler *handler = (XmlHandler *)data;
    XmlTree *tree = (XmlTree *)handler->user;
    // open is not resized during this step, so the reference stays valid throughout.
    XmlOpenNode &current = tree->open.back();
    // The attributes Hash is created on the first attribute, so elements without any have no
    // attributes key. A repeated name keeps the last value.
    if (mrb_nil_p(current.attributes)) {
        current.attributes = mrb_hash_new(mrb);
        mrb_hash_set(mrb, current.node, mrb_symbol_value(tree->attributes), current.attributes);
    }
    mrb_hash_set(mrb, current.attributes, mrb_str_new(mrb, handler->name, (mrb_int)handler->name_len),
                 mrb_str_new(mrb, handler->text, (mrb_int)handler->text_len));
    return mrb_nil_value();
}

static mrb_value instruction_step(mrb_state *mrb, void *data)
{
    XmlHandler *handler = (XmlHandler *)data;
    XmlTree *tree = (XmlTree *)handler->user;
    // A processing instruction becomes a child of the current node, holding its name and data
    // text.
    const mrb_value node = mrb_hash_new_capa(mrb, 3);
    mrb_hash_set(mrb, node, mrb_symbol_value(tree->type), mrb_symbol_value(tree->pi));
    mrb_hash_set(mrb, node, mrb_symbol_value(tree->name), mrb_str_new(mrb, handler->name, (mrb_int)handler->name_len));
    mrb_hash_set(mrb, node, mrb_symbol_value(tree->data), mrb_str_new(mrb, handler->text, (mrb_int)handler->text_len));
    mrb_ary_push(mrb, tree->open.back().children, node);
    return mrb_nil_value();
}

static mrb_value new_element(XmlTree *tree, mrb_value name, mrb_value *children)
{
    mrb_state *mrb = tree->mrb;
    // The root's name is nil, while other elements carry a String name. The children array is
    // handed back so the caller can remember it in open.
    const mrb_value node = mrb_hash_new_capa(mrb, 4);
    *children = mrb_ary_new(mrb);
    mrb_hash_set(mrb, node, mrb_symbol_value(tree->type), mrb_symbol_value(tree->element));
    mrb_hash_set(mrb, node, mrb_symbol_value(tree->name), name);
    mrb_hash_set(mrb, node, mrb_symbol_value(tree->children), *children);
    return node;
}
