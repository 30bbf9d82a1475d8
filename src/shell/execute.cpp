// The way from the library packages into the command interpreter, which
// lives in a library above theirs.
#include "shell/shell.h"

namespace {

com_execute_hook_t execute_hook = nullptr;

} // namespace

void com_set_execute_hook(com_execute_hook_t hook) {
    execute_hook = hook;
}

int com_execute(network_t **network, const char *line) {
    if (execute_hook == nullptr)
        return 1;
    return execute_hook(network, line);
}
