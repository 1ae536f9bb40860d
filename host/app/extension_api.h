// The functions native extensions call into the engine. The executable exports them
// under C names; each forwards to the module that does the work.
#pragma once

extern "C" {
void qzv_log_write(const char *subsys, int level, const char *message);            // one log entry, as log_write
void qzv_upload_pixel_array(const char *name, int w, int h, const void *pixels);   // a pixel-array command for the scene being written (simulation thread, during the tick)
void *qzv_load_image(const char *path, int *w, int *h);                             // always null: kept for extensions built against older engines
void qzv_free_image(void *pixels);                                                  // does nothing, like the above
void ignore_sigpipe(void);                                                          // SIGPIPE ignored from the first call on
}
