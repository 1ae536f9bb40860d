// The documentation lives in the library (Kernel.docs_markdown), so a VM with just the
// library loaded is enough; nothing of the game runs.
#include "script/docs_export.h"

#include <limits.h>
#include <mruby.h>
#include <mruby/string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/fileutil.h"
#include "script/scripthost.h"

int docs_export_requested(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--docs") == 0 || strcmp(argv[i], "-docs") == 0) {
            return 1;
        }
    }
    return 0;
}

int docs_export_run(void)
{
    // Static and zeroed, so the counted allocator starts from zero bytes used, and the VM can keep
    // its pointer to this record.
    static ScriptHost host = {};
    host.mrb = scripthost_open(&host);
    if (!host.mrb || !scripthost_load_library(host.mrb)) {
        if (host.mrb) {
            scripthost_report_exception(host.mrb);
        }
        fprintf(stderr, "Couldn't load the script library to document it.\n");
        return 1;
    }
    const mrb_value text = scripthost_call(host.mrb, mrb_obj_value(host.mrb->kernel_module), "docs_markdown", 0, nullptr);
    char cwd[PATH_MAX] = {};
    if (!mrb_string_p(text) || !getcwd(cwd, sizeof(cwd))) {
        fprintf(stderr, "Couldn't produce the documentation.\n");
        return 1;
    }
    // A docs directory that already exists is accepted; errno in the message comes from whichever
    // step failed.
    if ((mkdir("docs", 0755) != 0 && errno != EEXIST) ||
        !storefile_write_override(cwd, "docs/api.md", RSTRING_PTR(text), (size_t)RSTRING_LEN(text))) {
        fprintf(stderr, "Couldn't write %s/docs/api.md: %s\n", cwd, strerror(errno));
        return 1;
    }
    printf("Documentation written to %s/docs/api.md\n", cwd);
    return 0;
}
