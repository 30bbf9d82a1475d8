// Entry of the morvilex program.
#include "netconv/morvilex/morvilex.h"

int main(int argc, char **argv) {
    return morvilex_main(argc, argv);
}
