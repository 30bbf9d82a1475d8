// The registered file name and line of the readers, and their messages.
#include "network/read_error.h"

#include "foundation/util.h"
#include "shell/shell.h"

#include <cstdarg>
#include <cstdio>

char *read_filename = nullptr;
int read_lineno = 0;

void read_register_filename(const char *name) {
    char *copy = name != nullptr ? util_strsav(name) : nullptr;
    FREE(read_filename);
    read_filename = copy;
    read_lineno = 1;
}

void read_release_filename() {
    FREE(read_filename);
}

std::string read_format(const char *format, va_list args) {
    va_list again;
    va_copy(again, args);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, format, args);
    std::string text;
    if (n < 0) {
        text = format;
    } else if ((size_t)n < sizeof small) {
        text.assign(small, (size_t)n);
    } else {
        text.resize((size_t)n + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize((size_t)n);
    }
    va_end(again);
    return text;
}

std::string read_printf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = read_format(format, args);
    va_end(args);
    return text;
}

void read_error(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = read_format(format, args);
    va_end(args);
    if (read_filename != nullptr)
        error_append(read_printf("\"%s\", line %d: ", read_filename, read_lineno).c_str());
    error_append(message.c_str());
    error_append("\n");
}
