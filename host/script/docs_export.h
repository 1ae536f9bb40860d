// `quartzvale --docs`: the script library's API documentation written as one Markdown
// file, docs/api.md under the current directory, without opening a window.
#pragma once

int docs_export_requested(int argc, char **argv); // 1 when the command line asks for --docs
int docs_export_run(void);                        // writes the file from a VM of its own; answers the exit status
