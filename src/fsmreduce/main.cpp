#include "fsmreduce/fsmreduce.h"

#include <new>
#include <stdexcept>

int main(int argc, char **argv) {
    try {
        return fsmreduce_main(argc, argv);
    } catch (const std::length_error &) {
        // a size beyond what a container can hold: memory runs out as surely
        fsmreduce_panic("Memory allocation error");
    }
}
