// Reads a PLA file with the PLA reader and writes it back with the writer,
// timing both, to show that both are linear in the size of the text.
//
// usage: pla_io_bench file.pla
#include "twolevel/pla.h"

#include <cstdio>
#include <sys/stat.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s file.pla\n", argv[0]);
        return 1;
    }
    FILE *in = std::fopen(argv[1], "r");
    if (in == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    struct stat st;
    fstat(fileno(in), &st);
    pla_t *PLA;
    long start = util_cpu_msec();
    // Type fdr and no completion: only the reading itself is timed.
    if (pla_read(in, 0, 0, FDR_TYPE, &PLA) != 1) {
        std::fprintf(stderr, "%s: no PLA\n", argv[1]);
        return 1;
    }
    long read_ms = util_cpu_msec() - start;
    std::fclose(in);
    FILE *out = std::tmpfile();
    start = util_cpu_msec();
    int ok = pla_write(out, PLA, FD_TYPE);
    std::fflush(out);
    long write_ms = util_cpu_msec() - start;
    long written = std::ftell(out);
    std::fclose(out);
    std::printf("%10ld bytes %8d + %7d cubes: read %s", (long)st.st_size, PLA->F->count,
                PLA->D->count, util_format_msec(read_ms));
    std::printf(", wrote %ld bytes in %s%s\n", written, util_format_msec(write_ms),
                ok ? "" : " (write error)");
    pla_free(PLA);
    return 0;
}
