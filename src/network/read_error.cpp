// The registered file name and line of the readers, and their messages.
#include "network/read_error.h"

#include "foundation/util.h"
#include "shell/shell.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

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

namespace {

// Whether the format converts nothing but "%s" and "%d", as most reader
// messages do; those are written by hand, printf costing more than the
// rest of a warning that a large read gives for thousands of nodes.
bool plain_format(const char *format) {
    for (const char *p = std::strchr(format, '%'); p != nullptr; p = std::strchr(p + 2, '%'))
        if (p[1] != 's' && p[1] != 'd')
            return false;
    return true;
}

void append_int(std::string &text, int value) {
    char digits[16];
    text.append(digits,
                (size_t)(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
}

// The text of a plain format, as printf gives it (a null string included).
void append_plain(std::string &text, const char *format, va_list args) {
    for (const char *p = format;;) {
        const char *percent = std::strchr(p, '%');
        if (percent == nullptr) {
            text.append(p);
            return;
        }
        text.append(p, (size_t)(percent - p));
        if (percent[1] == 's') {
            const char *word = va_arg(args, const char *);
            text.append(word != nullptr ? word : "(null)");
        } else {
            append_int(text, va_arg(args, int));
        }
        p = percent + 2;
    }
}

} // namespace

void read_error(const char *format, ...) {
    // One message at a time; the buffer is kept for the next.
    static std::string text;
    text.clear();
    if (read_filename != nullptr) {
        text.append("\"").append(read_filename).append("\", line ");
        append_int(text, read_lineno);
        text.append(": ");
    }
    va_list args;
    va_start(args, format);
    if (plain_format(format)) {
        append_plain(text, format, args);
    } else {
        // The message ends at a NUL that a conversion wrote.
        std::string message = read_format(format, args);
        text.append(message.c_str());
    }
    va_end(args);
    text.push_back('\n');
    error_append(text.c_str());
}
