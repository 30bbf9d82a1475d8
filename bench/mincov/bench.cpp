// Reads a matrix written by mincov_gen and covers it, printing
// "rows cols elements cover-size weight msec".
// -h: heuristic mode; -w: column weights 1..5 instead of unit weights.
#include "foundation/mincov.h"
#include "foundation/util.h"

#include <cstdio>
#include <vector>

int main(int argc, char **argv) {
    int heuristic = 0, weighted = 0, c;
    util_reset_options();
    while ((c = util_next_option(argc, argv, "hw")) != -1) {
        if (c == 'h')
            heuristic = 1;
        else if (c == 'w')
            weighted = 1;
        else
            return 1;
    }
    FILE *fp = stdin;
    // The file is opened only if an argument is left after the options; otherwise the matrix is
    // read from stdin.
    if (util_option_index < argc && (fp = std::fopen(argv[util_option_index], "r")) == nullptr) {
        std::perror(argv[util_option_index]);
        return 1;
    }
    sm_matrix *A;
    if (!sm_read(fp, &A)) {
        std::fprintf(stderr, "%s: bad matrix\n", argv[0]);
        return 1;
    }
    // Indexed by column number, hence sized by col_index_size and not by the count of columns
    // present. At least one entry keeps data() from being null, which would mean unit weights.
    std::vector<int> w(A->col_index_size > 0 ? A->col_index_size : 1);
    // Fixed weights, so runs are comparable: columns 0 to 4 get 1, 5, 4, 3, 2, and the pattern
    // then repeats.
    for (size_t j = 0; j < w.size(); j++)
        w[j] = 1 + (int)((j * 7919u) % 5u);
    int *weights = weighted ? w.data() : nullptr;
    long start = util_cpu_msec();
    sm_row *cover = mincov(A, weights, heuristic, 0);
    long msec = util_cpu_msec() - start;
    // The cost is summed from the returned cover; with unit weights it equals the cover's length.
    int cost = 0;
    for (sm_element *p = cover->first; p != nullptr; p = p->right)
        cost += weights ? weights[p->col] : 1;
    std::printf("%d %d %d %d %d %ld\n", A->n_rows, A->n_cols, sm_num_elements(A), cover->length,
                cost, msec);
    sm_row_free(cover);
    sm_free(A);
    sm_cleanup();
    return 0;
}
