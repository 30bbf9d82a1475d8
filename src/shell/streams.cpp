// The shell's output and error streams.
#include "shell/shell.h"

namespace {

// NULL stands for the standard stream, so the streams are right before any
// static initialiser has run.
FILE *out_stream = nullptr;
FILE *err_stream = nullptr;

} // namespace

FILE *com_out_stream() {
    return out_stream != nullptr ? out_stream : stdout;
}

FILE *com_err_stream() {
    return err_stream != nullptr ? err_stream : stderr;
}

void com_set_out_stream(FILE *stream) {
    out_stream = stream;
}

void com_set_err_stream(FILE *stream) {
    err_stream = stream;
}
