// Shell variables as the library sees them.
#include "shell/shell.h"

#include "foundation/avl.h"

avl_tree *com_variable_table = nullptr;

char *com_get_flag(const char *name) {
    char *value;
    if (com_variable_table == nullptr || !avl_lookup(com_variable_table, name, &value))
        return nullptr;
    return value;
}
