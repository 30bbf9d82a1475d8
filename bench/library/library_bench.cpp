// The genlib reader, the form writers, the library builder and the matcher
// at scale:
//   library: a generated library of N gates (default 100) of up to 6 inputs,
//            read with NOR and with NAND forms, and the forms built into a
//            gate library (patterns, classes);
//   wide:    single gates of 6 to 10 inputs whose top node has sons of mixed
//            shapes (leaves and sums alternating), where every ordering of
//            the sons is tried;
//   match:   every pattern of those libraries at every node of a subject
//            graph of about 10^4 nodes (a random network decomposed into
//            2-input NORs or NANDs and inverters), with the fanout flags 0,
//            2 and 8; prints the matches, the time and the heap allocations
//            made while matching (none expected; not counted in sanitizer
//            builds).
// Prints gates, forms written, bytes and CPU time.
//
// usage: library_bench [gates [seed [subject-nodes]]]
#include "bench_nets.h"
#include "mapping/genlib.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "mapping/prim.h"
#include "network/io/io.h"
#include "restructure/decomp.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef COUNT_ALLOCATIONS
#define COUNT_ALLOCATIONS 1
#endif

// Every heap allocation of the process goes through these while counting is
// on (operator new, util_alloc and the containers all end in malloc).
long allocations = 0;
bool counting = false;
#if COUNT_ALLOCATIONS
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t n, size_t size);
void *__libc_realloc(void *p, size_t size);
void *malloc(size_t size) {
    if (counting)
        allocations++;
    return __libc_malloc(size);
}
void *calloc(size_t n, size_t size) {
    if (counting)
        allocations++;
    return __libc_calloc(n, size);
}
void *realloc(void *p, size_t size) {
    if (counting)
        allocations++;
    return __libc_realloc(p, size);
}
}
#endif

namespace {

std::string expression(std::mt19937 &rng, int inputs, int depth) {
    if (depth == 0 || rng() % 4 == 0) {
        std::string leaf(1, (char)('a' + rng() % inputs));
        return rng() % 3 == 0 ? "!" + leaf : leaf;
    }
    std::string l = expression(rng, inputs, depth - 1), r = expression(rng, inputs, depth - 1);
    switch (rng() % 3) {
    case 0:
        return "(" + l + "+" + r + ")";
    case 1:
        return l + "*" + r;
    default:
        return "!(" + l + " " + r + ")";
    }
}

struct run {
    long forms = 0;
    size_t bytes = 0;
    double seconds = 0;
    int status = 0;
    std::string models; // the forms written
};

run parse(const std::string &text, int use_nor) {
    std::string copy = text;
    FILE *in = fmemopen(copy.data(), copy.size(), "r");
    char *buffer = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buffer, &size);
    run r;
    std::clock_t start = std::clock();
    r.status = genlib_parse_stream(in, "bench.genlib", out, use_nor);
    std::fclose(out);
    r.seconds = (double)(std::clock() - start) / CLOCKS_PER_SEC;
    std::fclose(in);
    r.bytes = size;
    r.models.assign(buffer, size);
    for (const char *p = buffer; (p = std::strstr(p, "\n.model ")) != nullptr; p++)
        r.forms++;
    std::free(buffer);
    if (!r.status)
        std::fprintf(stderr, "%s", error_string());
    return r;
}

// The written forms built into a gate library; NULL after an error.
library_t *build(const std::string &models, int nand, const char *kind) {
    std::string copy = models;
    FILE *in = fmemopen(copy.data(), copy.size(), "r");
    library_t *library = nullptr;
    error_init();
    std::clock_t start = std::clock();
    int status = lib_read_blif(in, "bench.genlib", 0, nand, &library);
    double seconds = bn::seconds_since(start);
    std::fclose(in);
    if (!status) {
        std::fprintf(stderr, "%s", error_string());
        lib_free(library);
        return nullptr;
    }
    std::printf("build   %s: %d gates, %d classes, %d patterns, %.3f s\n", kind,
                lsLength(library->gates), lsLength(library->classes), lsLength(library->patterns),
                seconds);
    return library;
}

node_t *cube_of(std::mt19937 &rng, const std::vector<node_t *> &pool, int inputs) {
    node_t *cube = node_constant(1);
    int k = 1 + (int)(rng() % 3);
    for (int i = 0; i < k; i++)
        cube = bn::and_of(cube, node_literal(bn::pick(rng, pool, inputs, 200), (int)(rng() % 2)));
    return cube;
}

// A random network of small covers, decomposed into the subject graph of a
// NOR (NAND) library: 2-input ANDs (ORs) of complemented signals and
// inverters.
network_t *subject_graph(int nodes, unsigned seed, int nand) {
    std::mt19937 rng(seed);
    network_t *net = network_alloc();
    int inputs = 32 + nodes / 50;
    std::vector<node_t *> pool = bn::inputs(net, inputs);
    for (int n = 0; n < nodes; n++) {
        node_t *f = node_constant(0);
        int cubes = 1 + (int)(rng() % 3);
        for (int c = 0; c < cubes; c++)
            f = bn::or_of(f, cube_of(rng, pool, inputs));
        if (f->nin == 0) {
            node_free(f);
            f = node_literal(pool[rng() % inputs], 1);
        }
        network_add_node(net, f);
        pool.push_back(f);
    }
    for (size_t i = inputs; i < pool.size(); i++)
        if (node_num_fanout(pool[i]) == 0 || rng() % 50 == 0)
            network_add_primary_output(net, pool[i]);
    decomp_quick_network(net);
    decomp_tech_network(net, nand ? 0 : 2, nand ? 2 : 0);
    decomp_explicit_inverters(net);
    return net;
}

// The matches found and a checksum of their order and bindings, to compare
// runs of the matcher.
long matches = 0;
unsigned long checksum = 0;
int count_match(prim_t *prim) {
    matches++;
    for (prim_node_t *p = prim->nodes; p != nullptr; p = p->next)
        checksum = checksum * 1000003u + (unsigned long)p->binding->id;
    return 1;
}

void match_all(library_t *library, int nodes, unsigned seed, const char *kind) {
    network_t *subject = subject_graph(nodes, seed, library->nand_flag);
    error_init();
    if (!map_check_nand_nor(subject, library->nand_flag)) {
        std::fprintf(stderr, "%s", error_string());
        network_free(subject);
        return;
    }
    map_alloc_network(subject);
    std::vector<node_t *> roots;
    for (ls_item *item = subject->nodes->first; item != nullptr; item = item->next)
        if (((node_t *)item->data)->type == INTERNAL)
            roots.push_back((node_t *)item->data);
    std::vector<prim_t *> patterns;
    for (ls_item *item = library->patterns->first; item != nullptr; item = item->next)
        patterns.push_back((prim_t *)item->data);
    struct {
        int flags, limit;
    } modes[] = {{0, 0}, {2, 3}, {8, 0}};
    for (auto mode : modes) {
        matches = 0;
        checksum = 0;
        allocations = 0;
        std::clock_t start = std::clock();
        counting = true;
        for (node_t *root : roots)
            for (prim_t *prim : patterns)
                gen_all_matches(root, prim, count_match, 0, mode.flags, mode.limit);
        counting = false;
        double seconds = bn::seconds_since(start);
        std::printf("match   %s: %zu nodes x %zu patterns, flags %d limit %d: %ld matches, "
                    "%.3f s, allocations %s, checksum %016lx\n",
                    kind, roots.size(), patterns.size(), mode.flags, mode.limit, matches, seconds,
                    COUNT_ALLOCATIONS ? std::to_string(allocations).c_str() : "not counted",
                    checksum);
    }
    network_free(subject);
}

} // namespace

int main(int argc, char **argv) {
    int gates = argc > 1 ? std::atoi(argv[1]) : 100;
    unsigned seed = argc > 2 ? (unsigned)std::atoi(argv[2]) : 29u;
    int subject_nodes = argc > 3 ? std::atoi(argv[3]) : 2000;
    std::mt19937 rng(seed);
    lib_set_model_reader(read_blif_model);
    lib_set_eqn_reader(read_eqn_string);
    std::string text;
    for (int g = 0; g < gates; g++) {
        int inputs = 1 + g % 6;
        text += "GATE g" + std::to_string(g) + " " + std::to_string(1 + g % 7) +
                " O=" + expression(rng, inputs, 3) + ";\nPIN * INV 1 999 1 .2 1 .2\n";
    }
    library_t *libraries[2] = {nullptr, nullptr};
    for (int use_nor = 1; use_nor >= 0; use_nor--) {
        const char *kind = use_nor ? "NOR " : "NAND";
        run r = parse(text, use_nor);
        std::printf("library %s: %d gates, %ld forms, %zu bytes, %.3f s\n", kind, gates, r.forms,
                    r.bytes, r.seconds);
        if (!r.status)
            return 1;
        libraries[use_nor] = build(r.models, !use_nor, kind);
        if (libraries[use_nor] == nullptr)
            return 1;
    }
    for (int use_nor = 1; use_nor >= 0; use_nor--)
        match_all(libraries[use_nor], subject_nodes, seed, use_nor ? "NOR " : "NAND");
    for (library_t *library : libraries)
        lib_free(library);
    for (int k = 6; k <= 10; k++) {
        // a*(b+c)*d*(e+f)*...: a leaf, then a sum of two, alternating.
        std::string f;
        int used = 0, sons = 0;
        while (used < k) {
            if (!f.empty())
                f += "*";
            if (sons % 2 == 1 && used + 2 <= k) {
                f += std::string("(") + (char)('a' + used) + "+" + (char)('a' + used + 1) + ")";
                used += 2;
            } else {
                f += (char)('a' + used);
                used++;
            }
            sons++;
        }
        for (int use_nor = 1; use_nor >= 0; use_nor--) {
            run r = parse("GATE wide 1 O=" + f + ";\n", use_nor);
            std::printf("wide %2d inputs, %d sons, %s: %ld forms, %.3f s   O=%s\n", k, sons,
                        use_nor ? "NOR " : "NAND", r.forms, r.seconds, f.c_str());
            if (!r.status)
                return 1;
        }
    }
    return 0;
}
