// Cover verification by tautology.
#include "twolevel/verify.h"

#include "twolevel/calder.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The first cube of A that B does not cover, or -1.
int first_uncovered(const set_family_t *A, const set_family_t *B1, const set_family_t *B2) {
    // The list joins B1 and B2 and is built once for all cubes of A. A cube passes even if it
    // takes several cubes of the union together to cover it.
    cube_list_t T = cube_list_from_2covers(B1, B2);
    int found = -1;
    for (int k = 0; k < A->count; k++)
        if (!cube_is_covered(T, sf_set(A, k))) {
            found = k;
            break;
        }
    cube_list_free(T);
    return found;
}

// Relies on cover_intersect returning an empty cover, not null, when nothing meets.
bool intersects(const set_family_t *A, const set_family_t *B) {
    set_family_t *I = cover_intersect(A, B);
    bool any = I->count > 0;
    sf_free(I);
    return any;
}

} // namespace

FILE *cover_verify_stream = stdout;

// Checks both directions, so F may differ from F_old only at points inside D_old. Both tests run
// even if the first fails, so both messages can appear; the result is 0 when they pass and 1
// otherwise.
int cover_verify(set_family_t *F, set_family_t *F_old, set_family_t *D_old) {
    int failed = 0;
    if (first_uncovered(F, F_old, D_old) >= 0) {
        std::fprintf(cover_verify_stream, "some minterm in F is not covered by Fold u Dold\n");
        failed = 1;
    }
    if (first_uncovered(F_old, F, D_old) >= 0) {
        std::fprintf(cover_verify_stream, "some minterm in Fold is not covered by F u Dold\n");
        failed = 1;
    }
    return failed;
}

// Reorders PLA1's columns to follow PLA2's labels, where perm[k] is the PLA1 column of the k-th
// name found in both. Labels b, a in PLA1 and a, b in PLA2 give perm 1, 0. Columns of PLA1 without
// a partner are dropped.
void pla_permute_columns(pla_t *PLA1, pla_t *PLA2) {
    int width2 = PLA2->F->sf_size;
    std::vector<int> perm;
    for (int i = 0; i < width2; i++) {
        const char *name = i < PLA2->label_count ? PLA2->label[i] : nullptr;
        if (name == nullptr)
            continue;
        for (int j = 0; j < PLA1->label_count; j++)
            if (PLA1->label[j] != nullptr && std::strcmp(PLA1->label[j], name) == 0) {
                perm.push_back(j);
                break;
            }
    }
    int n = (int)perm.size();
    if (PLA1->F != nullptr)
        PLA1->F = sf_permute_columns(PLA1->F, perm.data(), n);
    if (PLA1->R != nullptr)
        PLA1->R = sf_permute_columns(PLA1->R, perm.data(), n);
    if (PLA1->D != nullptr)
        PLA1->D = sf_permute_columns(PLA1->D, perm.data(), n);

    char **old = PLA1->label;
    int old_count = PLA1->label_count;
    int width = cube_layout.n_bits;
    PLA1->label = ALLOC(char *, width);
    PLA1->label_count = width;
    for (int k = 0; k < width; k++)
        PLA1->label[k] = nullptr;
    for (int k = 0; k < n && k < width; k++) {
        // The name moves to its new slot and the old one is cleared, so the loop below frees only
        // unused names. If PLA2 repeats a name, the second slot becomes null.
        PLA1->label[k] = old[perm[k]];
        old[perm[k]] = nullptr;
    }
    for (int k = 0; k < old_count; k++)
        FREE(old[k]);
    FREE(old);
}

// Changes PLA1 by permuting it. PLA1 serves as the old function and supplies the don't-cares,
// while PLA2's F is tested against it.
int PLA_verify(pla_t *PLA1, pla_t *PLA2) {
    auto named = [](const pla_t *P) {
        return P->label != nullptr && P->label_count > 0 && P->label[0] != nullptr;
    };
    if (!named(PLA1) || !named(PLA2)) {
        std::fprintf(stderr, "Warning: cannot permute columns without names\n");
        return 1;
    }
    pla_permute_columns(PLA1, PLA2);
    // Names of PLA2 missing from PLA1 leave PLA1 narrower, and such a mismatch ends here before
    // the covers are compared.
    if (PLA1->F->sf_size != PLA2->F->sf_size) {
        std::fprintf(stderr, "PLA_verify: PLA's are not the same size\n");
        return 1;
    }
    return cover_verify(PLA2->F, PLA1->F, PLA1->D);
}

// Returns 0 only if F, D and R are pairwise disjoint and together fill the space. A failed test
// does not stop the later ones.
int pla_check_partition(pla_t *PLA) {
    int failed = 0;
    if (intersects(PLA->F, PLA->D)) {
        std::printf("Some minterm(s) belong to both the ON-SET and DC-SET !\n");
        failed = 1;
    } else {
        std::printf("ON-SET and DC-SET are disjoint\n");
    }
    std::fflush(stdout);
    if (intersects(PLA->F, PLA->R)) {
        std::printf("Some minterm(s) belong to both the ON-SET and OFF-SET !\n");
        failed = 1;
    } else {
        std::printf("ON-SET and OFF-SET are disjoint\n");
    }
    std::fflush(stdout);
    if (intersects(PLA->D, PLA->R)) {
        std::printf("Some minterm(s) belong to both the OFF-SET and DC-SET !\n");
        failed = 1;
    } else {
        std::printf("DC-SET and OFF-SET are disjoint\n");
    }
    std::fflush(stdout);
    // Disjointness alone is not enough: three empty covers pass all the tests above, yet leave the
    // points unassigned.
    if (tautology(cube_list_from_3covers(PLA->F, PLA->D, PLA->R))) {
        std::printf("Union of ON-SET, OFF-SET and DC-SET is the universe\n");
    } else {
        std::printf("There are minterms left unspecified !\n");
        failed = 1;
    }
    std::fflush(stdout);
    return failed;
}
