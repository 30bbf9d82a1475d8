#include "statemin/statemin.h"

#include <new>
#include <stdexcept>

int main(int argc, char **argv) {
    try {
        return statemin_main(argc, argv);
    } catch (const std::bad_alloc &) {
        statemin_no_memory();
    } catch (const std::length_error &) {
        // a size beyond what a container can hold: memory runs out as surely
        statemin_no_memory();
    }
}
