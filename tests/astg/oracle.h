// Token flow written again from its definition, sharing nothing with the
// package: what the tests of the flow and of the circuit derived from it
// compare against.
#pragma once

#include "astg/astg.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace orc {

using marking_bits = std::vector<bool>;

struct oracle_result {
    int status = 0;
    astg_scode phase = 0;
    // absolute code -> the markings with that code
    std::map<astg_scode, std::set<marking_bits>> states;
    // absolute code -> the bits of the signals some marking of it enables
    std::map<astg_scode, astg_scode> enabled;
    // signal name -> its bit: output and internal signals first, then inputs
    std::map<std::string, astg_scode> bit;
    std::set<std::string> unfired;
};

// Breadth first over (marking, relative code): places hold at most one
// token, a second one is lost. Signals start at the value their first
// direction shows; a signal shown both ways is a phase error.
oracle_result oracle(astg_t *stg);

} // namespace orc
