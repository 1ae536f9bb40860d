// The functions native extensions call into the engine. The executable exports them
// under C names; each forwards to the module that does the work. An extension may
// include this header (it needs mruby's headers, built with MRB_USE_RATIONAL and
// MRB_USE_COMPLEX like the engine) and links against nothing: every symbol, the VM's
// API included, is resolved against the executable when the library is loaded.
#pragma once
#include <mruby.h>
#include <mruby/data.h>

// A buffer handed between an extension and the script side; allocated with malloc.
typedef struct QzvForeignObject {
    int kind;     // QZV_FOREIGN_BUFFER: pointer is a buffer the record may own
    void *pointer;
    int owned;    // non-zero: the buffer is freed with the record
} QzvForeignObject;
enum { QZV_FOREIGN_BUFFER = 1 };

// C and C++ extensions alike.
#ifdef __cplusplus
extern "C" {
#endif
void qzv_log_write(const char *subsys, int level, const char *message);            // one log entry, as log_write
void qzv_upload_pixel_array(const char *name, int w, int h, const void *pixels);   // a pixel-array command for the scene being written (simulation thread, during the tick)
void *qzv_load_image(const char *path, int *w, int *h);                             // always null: kept for extensions built against older engines
void qzv_free_image(void *pixels);                                                  // does nothing, like the above
void ignore_sigpipe(void);                                                          // SIGPIPE ignored from the first call on

// Argument checks: each returns when the value fits and raises TypeError otherwise.
void qzv_typecheck_float(mrb_state *mrb, mrb_value value);                          // a Float
void qzv_typecheck_int(mrb_state *mrb, mrb_value value);                            // an Integer
void qzv_typecheck_bool(mrb_state *mrb, mrb_value value);                           // true, false or nil
void qzv_typecheck_aggregate(mrb_state *mrb, mrb_value value, struct RClass *expected_class,
                             const mrb_data_type *expected_type);                   // a data object whose type has expected_type's name
mrb_value qzv_float_value(mrb_state *mrb, double number);                           // a new Float
struct RClass *qzv_getruntime_error(mrb_state *mrb);                               // RuntimeError, for raising
struct RClass *qzv_getargument_error(mrb_state *mrb);                              // ArgumentError
void qzv_free_foreign_object(mrb_state *mrb, QzvForeignObject *record);             // the owned buffer, then the record (free)
void qzv_trick_clang_for_the_win(void);                                             // never called: keeps VM functions extensions use in the executable
#ifdef __cplusplus
}
#endif
