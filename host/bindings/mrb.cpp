// FFI::MRB and FFI::Compiler: evaluating, syntax-checking and listing script source.
#include "bindings/ffi.h"

#include <mruby/compile.h>
#include <mruby/string.h>
#include <cstdio>

static mrb_value mrb_eval_code(mrb_state *mrb, mrb_value self);
static mrb_value mrb_parse_code(mrb_state *mrb, mrb_value self);
static mrb_value compiler_dump_codegen(mrb_state *mrb, mrb_value self);
static mrb_value code_argument(mrb_state *mrb);
static mrb_value syntax_error_text(mrb_state *mrb, const mrb_parser_state *parser);

void ffi_init_mrb(ScriptHost *ctx, RClass *mrb_class, RClass *compiler)
{
    static const FfiMethodDef mrb_methods[] = {
        {"eval", mrb_eval_code, MRB_ARGS_REQ(1)},
        {"parse", mrb_parse_code, MRB_ARGS_REQ(1)},
    };
    ffi_define_methods(ctx->mrb, mrb_class, mrb_methods, (int)(sizeof(mrb_methods) / sizeof(mrb_methods[0])));
    static const FfiMethodDef compiler_methods[] = {{"dump_codegen", compiler_dump_codegen, MRB_ARGS_REQ(1)}};
    ffi_define_methods(ctx->mrb, compiler, compiler_methods, 1);
}

// An exception raised by the code (a syntax error included) is left to propagate.
// The code runs as a block call, like game files, so procs it makes at its top level
// survive the VM stack growing later.
static mrb_value mrb_eval_code(mrb_state *mrb, mrb_value self)
{
    mrb_value code = code_argument(mrb);
    scripthost_run_source(mrb, RSTRING_PTR(code), (size_t)RSTRING_LEN(code));
    return mrb_nil_value();
}

static mrb_value mrb_parse_code(mrb_state *mrb, mrb_value self)
{
    mrb_value code = code_argument(mrb);
    mrbc_context *cxt = mrbc_context_new(mrb);
    cxt->capture_errors = TRUE;
    mrb_parser_state *parser = mrb_parse_nstring(mrb, RSTRING_PTR(code), (size_t)RSTRING_LEN(code), cxt);
    if (!parser) {
        mrbc_context_free(mrb, cxt);
        mrb_raise(mrb, E_RUNTIME_ERROR, "out of memory while parsing");
    }
    mrb_value result = parser->nerr == 0 ? mrb_str_new_lit(mrb, "Syntax OK") : syntax_error_text(mrb, parser);
    mrb_parser_free(parser);
    mrbc_context_free(mrb, cxt);
    return result;
}

// The listing goes to standard output; the code is compiled, never run.
static mrb_value compiler_dump_codegen(mrb_state *mrb, mrb_value self)
{
    const char *code;
    mrb_get_args(mrb, "z", &code);
    mrbc_context *cxt = mrbc_context_new(mrb);
    cxt->dump_result = TRUE;
    cxt->no_exec = TRUE;
    mrb_load_string_cxt(mrb, code, cxt);
    mrbc_context_free(mrb, cxt);
    fflush(stdout);
    return mrb_nil_value();
}

// Only Strings are code; anything else is the usual conversion error.
static mrb_value code_argument(mrb_state *mrb)
{
    mrb_value code;
    mrb_get_args(mrb, "o", &code);
    return mrb_ensure_string_type(mrb, code);
}

static mrb_value syntax_error_text(mrb_state *mrb, const mrb_parser_state *parser)
{
    char text[3000];
    const size_t len = scripthost_syntax_error_text(parser, text, sizeof(text));
    return mrb_str_new(mrb, text, len);
}
