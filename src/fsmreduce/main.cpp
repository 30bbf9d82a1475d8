#include "fsmreduce/fsmreduce.h"

int main(int argc, char **argv) {
    return fsmreduce_main(argc, argv);
}
