#include "statemin/statemin.h"

#include <new>

int main(int argc, char **argv) {
    try {
        return statemin_main(argc, argv);
    } catch (const std::bad_alloc &) {
        statemin_no_memory();
    }
}
