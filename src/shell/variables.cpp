// Shell variables as the library sees them.
#include "shell/shell.h"

// No shell has started in any program built so far, so no variable is set.
char *com_get_flag(const char *) {
    return nullptr;
}
