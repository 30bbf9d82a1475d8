// Entry of the tarvinex program.
#include "netconv/tarvinex/tarvinex.h"

int main(int argc, char **argv) {
    return tarvinex_main(argc, argv);
}
