// The shared error-message buffer of the library packages.
#include "shell/shell.h"

#include "foundation/util.h"

#include <cstring>

namespace {

char *error_buffer = nullptr;
long error_length = 0;
long error_room = 0;

} // namespace

void error_init() {
    FREE(error_buffer);
    error_room = 100;
    error_buffer = ALLOC(char, error_room);
    error_buffer[0] = '\0';
    error_length = 0;
}

void error_append(const char *text) {
    // Appending to a buffer nobody started would write through a null
    // pointer; start it instead.
    if (error_buffer == nullptr)
        error_init();
    long n = (long)std::strlen(text);
    if (error_room < error_length + n + 1) {
        error_room = 2 * (error_length + n);
        error_buffer = REALLOC(char, error_buffer, error_room);
    }
    std::memcpy(error_buffer + error_length, text, (size_t)n + 1);
    error_length += n;
}

char *error_string() {
    if (error_buffer == nullptr)
        error_init();
    return error_buffer;
}

void error_cleanup() {
    FREE(error_buffer);
    error_length = 0;
    error_room = 0;
}
