// Entry point of the kudu program.
#include "kudu/kudu.h"

int main(int argc, char **argv) {
    return kudu_main(argc, argv);
}
