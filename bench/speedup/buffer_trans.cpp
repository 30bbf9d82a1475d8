// The two rebuilds of one fanout set on a mapped source driving 10 to 1,000
// sinks with spread required times: the trans3 search (configurations
// tried, its time) with the configuration it picks built, and the balanced
// trans2 partition; the required time at the source's driver before and
// after each.
#include "bench_library.h"
#include "buf_nets.h"

#include "mapping/delay.h"
#include "speedup/buffer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The mapping tests' library with its second buffer size.
library_t *fixture_library() {
    std::ifstream in(std::string(MAPPING_DATA) + "/map/lib15.genlib");
    if (!in) {
        std::fprintf(stderr, "cannot read %s/map/lib15.genlib\n", MAPPING_DATA);
        std::exit(1);
    }
    std::stringstream text;
    text << in.rdbuf();
    return bl::build_library(text.str() + bn_buf::kSecondBuffer);
}

double least(delay_time_t t) {
    return std::min(t.rise, t.fall);
}

bn_buf::fanout_spec spec(int n, int inverted) {
    return {"nand2", n, inverted, 7, 0.0, 4.0 + n * 0.05};
}

void trans3_row(int n, int inverted) {
    bn_buf::fanout_problem s(spec(n, inverted));
    s.prefixes();
    s.versions();
    delay_time_t R0 = s.driver_required();
    double before = least(R0);
    buf_trans3_t found;
    auto start = std::chrono::steady_clock::now();
    buf_trans3_search(&s.bp, &s.data, s.V, s.H, s.J, s.P, s.N, s.RP, s.RN,
                      {R0.rise + 20.0, R0.fall + 20.0}, &found);
    double search = bl::seconds_since(start);
    node_t *gI, *b, *B;
    s.build_trans3(found, &gI, &b, &B);
    std::printf("trans3  %5d sinks (%4d inverted)  %10ld configurations  required %8.3f -> "
                "%8.3f  kept %d+%d  search %.3f s\n",
                n, inverted, found.tried, before, least(s.driver_required()), found.Q, found.U,
                search);
}

void trans2_row(int n, int inverted) {
    bn_buf::fanout_problem s(spec(n, inverted));
    s.prefixes();
    s.versions();
    double before = least(s.driver_required());
    int counter = 0;
    auto start = std::chrono::steady_clock::now();
    int changes = buf_trans2_iterate(s.net.network, &s.bp, &s.data, s.V, s.H, s.J, s.P, s.N, 20.0,
                                     20.0, &counter);
    double time = bl::seconds_since(start);
    std::printf("trans2  %5d sinks (%4d inverted)  %3d iterations %3d built  required %8.3f -> "
                "%8.3f  %.3f s\n",
                n, inverted, counter, changes, before, least(s.driver_required()), time);
}

} // namespace

int main() {
    library_t *library = fixture_library();
    lib_set_library(library);
    for (int n : {10, 100, 1000})
        for (int inverted : {0, n / 3, n / 2})
            trans3_row(n, inverted);
    for (int n : {10, 100, 1000})
        for (int inverted : {0, n / 3, n / 2})
            trans2_row(n, inverted);
    lib_set_library(nullptr);
    lib_free(library);
    return 0;
}
