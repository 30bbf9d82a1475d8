// Gate resizing after fanout optimization: the choice within a class on
// small hand-bound networks (area while the required time is met, slack
// while it is missed, ties, the load-limit penalty at the output and at the
// inputs), arrivals and loads that agree with a fresh delay computation,
// constants, and the map flows through the shell's test driver.
#include "map_support.h"

#include "capture.h"

#include "mapping/fanout/fanout_alg.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/fanout_opt.h"
#include "mapping/fanout/fanout_resize.h"
#include "mapping/fanout/virt_net.h"
#include "mapping/fanout/virtual_delay.h"
#include "mapping/library.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Four gates of one nand class, in this order: slow and small, its twin,
// fast with a heavier pin, fastest with a first pin that takes 0.5 at most.
// nor2 has a class of its own; or_b and or_a time alike, or_b is larger.
const char *kLibrary = "GATE zero 0 O=CONST0;\n"
                       "GATE inv1 1 O=!a;\nPIN a INV 1 999 1.0 0.2 1.0 0.2\n"
                       "GATE nand_s 2 O=!(a*b);\nPIN * INV 1 999 1.0 0.4 1.0 0.4\n"
                       "GATE nand_t 2 O=!(a*b);\nPIN * INV 1 999 1.0 0.4 1.0 0.4\n"
                       "GATE nand_f 4 O=!(a*b);\nPIN * INV 2 999 0.5 0.1 0.5 0.1\n"
                       "GATE nand_l 3 O=!(a*b);\nPIN * INV 1 0.5 0.2 0.05 0.2 0.05\n"
                       "GATE nor2 2 O=!(a+b);\nPIN * INV 1 999 1.4 0.5 1.4 0.5\n"
                       "GATE or_b 3 O=a+b;\nPIN * NONINV 1 999 1.0 0.2 1.0 0.2\n"
                       "GATE or_a 2 O=a+b;\nPIN * NONINV 1 999 1.0 0.2 1.0 0.2\n";

const double kUnset = -1.0;

// A network bound by hand: primary inputs with arrival 0 and drive 0.1,
// two-input gates, outputs of load 1.
class Bound {
  public:
    explicit Bound(library_t *library) : library_(library), net_(network_alloc()) {}
    ~Bound() {
        map_delay_end();
        network_free(net_);
    }
    node_t *input(const char *name, double max_load = kUnset) {
        node_t *pi = node_alloc();
        pi->name = util_strsav(name);
        network_add_primary_input(net_, pi);
        for (int code : {DELAY_ARRIVAL_RISE, DELAY_ARRIVAL_FALL})
            delay_set_parameter(pi, code, 0.0);
        for (int code : {DELAY_DRIVE_RISE, DELAY_DRIVE_FALL})
            delay_set_parameter(pi, code, 0.1);
        if (max_load != kUnset)
            delay_set_parameter(pi, DELAY_MAX_INPUT_LOAD, max_load);
        return pi;
    }
    node_t *gate(const char *gate, node_t *a, node_t *b) {
        node_t *la = node_literal(a, 0), *lb = node_literal(b, 0);
        node_t *node = node_or(la, lb);
        node_free(la);
        node_free(lb);
        network_add_node(net_, node);
        bindings_.push_back({node, lib_get_gate(library_, gate), {a, b}});
        return node;
    }
    node_t *constant(int value) {
        node_t *node = node_constant(value);
        network_add_node(net_, node);
        bindings_.push_back({node, lib_get_gate(library_, "zero"), {}});
        return node;
    }
    node_t *output(node_t *driver, double required = kUnset) {
        node_t *po = network_add_primary_output(net_, driver);
        delay_set_parameter(po, DELAY_OUTPUT_LOAD, 1.0);
        if (required != kUnset)
            for (int code : {DELAY_REQUIRED_RISE, DELAY_REQUIRED_FALL})
                delay_set_parameter(po, code, required);
        return po;
    }
    // Binds, sets the run's delay data up and links the virtual network.
    void prepare(map_options_t *options) {
        map_alloc_network(net_);
        for (binding &b : bindings_) {
            ASSERT_NE(b.gate, nullptr);
            MAP(b.node)->gate = b.gate;
            MAP(b.node)->ninputs = (int)b.inputs.size();
            MAP(b.node)->save_binding =
                b.inputs.empty() ? nullptr : ALLOC(node_t *, b.inputs.size());
            for (size_t i = 0; i < b.inputs.size(); i++)
                MAP(b.node)->save_binding[i] = b.inputs[i];
        }
        map_delay_setup(net_, options);
        virt_net_build(net_, options);
    }
    network_t *net() { return net_; }

  private:
    struct binding {
        node_t *node;
        lib_gate_t *gate;
        std::vector<node_t *> inputs;
    };
    library_t *library_;
    network_t *net_;
    std::vector<binding> bindings_;
};

map_options_t resize_options(library_t *library, int load_limit = 1) {
    map_options_t options = ms::defaults(library);
    options.no_warning = 1;
    options.load_limit = load_limit;
    options.load_penalty = 1000;
    options.fanout_optimize = options.area_recover = options.resize_gates = 1;
    return options;
}

const char *gate_name(node_t *node) {
    return lib_gate_name(MAP(node)->gate);
}

// What the pass leaves in the records is what the delay computation gives
// from scratch on the new bindings, as long as no signal feeds two gates.
void expect_fresh(network_t *network, map_options_t *options) {
    std::map<node_t *, std::pair<delay_time_t, double>> left;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type != PRIMARY_OUTPUT)
            left[node] = {MAP(node)->arrival, MAP(node)->load};
    }
    virtual_delay_compute(network, options);
    for (auto &[node, values] : left) {
        SCOPED_TRACE(node_long_name(node));
        EXPECT_NEAR(values.first.rise, MAP(node)->arrival.rise, 1e-9);
        EXPECT_NEAR(values.first.fall, MAP(node)->arrival.fall, 1e-9);
        EXPECT_NEAR(values.second, MAP(node)->load, 1e-9);
    }
}

TEST(Resize, ChoiceWithinTheClass) {
    library_t *library = ms::library_text(kLibrary);
    struct row {
        const char *name;
        const char *bound;
        double required; // at the output; unset: its arrival before the pass
        int load_limit;
        double input_limit;
        const char *chosen;
    };
    // Arrivals at the output: nand_s and nand_t 1.5, nand_f 0.8 (its pins
    // load the inputs by 2), nand_l 0.35, or 50.3 when its first pin's limit
    // is enforced; or_a and or_b 1.3, nor2 2.0.
    const std::vector<row> rows = {
        {"met by all: the smaller area", "nand_f", 10.0, 1, kUnset, "nand_s"},
        {"equal areas: the earlier gate", "nand_t", 10.0, 1, kUnset, "nand_s"},
        {"only the gate in place meets its time", "nand_f", kUnset, 1, kUnset, "nand_f"},
        {"missed by all: the best slack", "nand_s", -5.0, 1, kUnset, "nand_f"},
        {"no load limit: no penalty", "nand_s", -5.0, 0, kUnset, "nand_l"},
        {"a heavier pin over the inputs' limit", "nand_s", -5.0, 1, 1.5, "nand_s"},
        {"a class of one", "nor2", 10.0, 1, kUnset, "nor2"},
        {"equal slacks, both missed: the earlier gate", "or_a", -5.0, 1, kUnset, "or_b"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        Bound bound(library);
        node_t *a = bound.input("a", r.input_limit), *b = bound.input("b", r.input_limit);
        node_t *n = bound.gate(r.bound, a, b);
        bound.output(n, r.required);
        map_options_t options = resize_options(library, r.load_limit);
        bound.prepare(&options);
        fanout_resize_network(bound.net(), &options);
        EXPECT_STREQ(gate_name(n), r.chosen);
        ASSERT_NE(MAP(n)->pin_arrival, nullptr);
        EXPECT_DOUBLE_EQ(MAP(n)->pin_arrival[0].rise, MAP(a)->arrival.rise);
        expect_fresh(bound.net(), &options);
    }
    ms::release_library(library);
}

// Resizing a gate moves the load and arrival of the gate that feeds it, and
// the gate after it sees those times: the chain ends on time when its
// output is required at its arrival, and never grows in area then.
TEST(Resize, ChainsCarryTheNewTimes) {
    library_t *library = ms::library_text(kLibrary);
    struct row {
        double required;
        std::vector<const char *> chosen; // empty: not predicted
    };
    const std::vector<row> rows = {
        {10.0, {"nand_s", "nand_s", "nand_s"}},
        {-5.0, {"nand_f", "nand_f", "nand_f"}},
        {kUnset, {}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.required);
        Bound bound(library);
        node_t *a = bound.input("a"), *b = bound.input("b"), *c = bound.input("c");
        node_t *d = bound.input("d");
        node_t *n[3];
        n[0] = bound.gate("nand_f", a, b);
        n[1] = bound.gate("nand_s", n[0], c);
        n[2] = bound.gate("nand_t", n[1], d);
        node_t *po = bound.output(n[2], r.required);
        map_options_t options = resize_options(library);
        bound.prepare(&options);
        fanout_resize_network(bound.net(), &options);
        double area = 0.0;
        for (int i = 0; i < 3; i++) {
            area += MAP(n[i])->gate->area;
            if (!r.chosen.empty()) {
                EXPECT_STREQ(gate_name(n[i]), r.chosen[(size_t)i]) << i;
            }
        }
        if (r.chosen.empty()) {
            EXPECT_LE(area, 8.0);
            EXPECT_LE(MAP(n[2])->arrival.rise, MAP(po)->required.rise + 0.0001);
            EXPECT_LE(MAP(n[2])->arrival.fall, MAP(po)->required.fall + 0.0001);
        }
        expect_fresh(bound.net(), &options);
    }
    ms::release_library(library);
}

// Constant cells stay bound after mapping: both visits warn about them
// (unless -W) and go on.
TEST(Resize, ConstantsWarnAndAreSkipped) {
    library_t *library = ms::library_text(kLibrary);
    const std::string warning = "WARNING: constants should have been removed earlier\n";
    for (int no_warning : {0, 1}) {
        SCOPED_TRACE(no_warning);
        Bound bound(library);
        node_t *a = bound.input("a"), *b = bound.input("b");
        bound.output(bound.gate("nand_f", a, b), 10.0);
        node_t *zero = bound.constant(0);
        bound.output(zero);
        map_options_t options = resize_options(library);
        bound.prepare(&options);
        options.no_warning = no_warning;
        stream_capture err(stream_capture::ERR);
        fanout_resize_network(bound.net(), &options);
        std::string text = err.take();
        if (no_warning) {
            EXPECT_EQ(text, "");
        } else {
            EXPECT_NE(text.find(warning), std::string::npos) << text;
            EXPECT_NE(text.find("WARNING: arrival time at constant node is (0.00,0.00) \n"),
                      std::string::npos)
                << text;
        }
        // The visit from the inputs never reaches a constant; handed one, the
        // required pass behaves as the resizing pass does.
        fanout_resize_required_node(zero);
        EXPECT_EQ(err.take(), no_warning ? "" : warning);
        EXPECT_STREQ(gate_name(zero), "zero");
    }
    ms::release_library(library);
}

// The driver resizes only when area recovery and resizing are both asked
// for, after its other passes.
TEST(Resize, ThirdPassOfTheDriver) {
    library_t *library = ms::library_text(kLibrary);
    struct row {
        int fanout_optimize, area_recover, resize_gates;
        const char *chosen;
    };
    const std::vector<row> rows = {
        {1, 1, 1, "nand_s"}, {1, 1, 0, "nand_f"}, {1, 0, 1, "nand_f"}, {0, 1, 1, "nand_s"}};
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.fanout_optimize << r.area_recover << r.resize_gates);
        Bound bound(library);
        node_t *n = bound.gate("nand_f", bound.input("a"), bound.input("b"));
        bound.output(n, 10.0);
        map_options_t options = resize_options(library);
        options.load_estimation = 2;
        options.fanout_algs = fanout_alg_array_get(0, nullptr);
        options.fanout_optimize = r.fanout_optimize;
        options.area_recover = r.area_recover;
        options.resize_gates = r.resize_gates;
        bound.prepare(&options);
        fanout_opt_network(bound.net(), options);
        EXPECT_STREQ(gate_name(n), r.chosen);
    }
    ms::release_library(library);
}

// ---- The map flows through the shell's test driver ----

// A network as _net_dump prints it, evaluated over its inputs.
struct dumped {
    std::vector<std::string> inputs;
    std::vector<std::pair<std::string, std::string>> outputs; // name, driver
    std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> nodes;

    bool value(const std::string &name, std::map<std::string, bool> &values) const {
        auto known = values.find(name);
        if (known != values.end())
            return known->second;
        auto node = nodes.find(name);
        EXPECT_NE(node, nodes.end()) << name;
        if (node == nodes.end())
            return false;
        const auto &[fanins, cubes] = node->second;
        bool result = false;
        for (const std::string &cube : cubes) {
            bool all = true;
            for (size_t i = 0; i < fanins.size() && all; i++)
                if (cube[i] != '-')
                    all = value(fanins[i], values) == (cube[i] == '1');
            result = result || all;
        }
        values[name] = result;
        return result;
    }
};

std::vector<dumped> parse_dumps(const std::string &text) {
    std::vector<dumped> dumps;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind, name;
        words >> kind >> name;
        if (kind == "model") {
            dumps.emplace_back();
        } else if (dumps.empty()) {
            continue;
        } else if (kind == "pi") {
            dumps.back().inputs.push_back(name);
        } else if (kind == "po") {
            std::string arrow, driver;
            words >> arrow >> driver;
            dumps.back().outputs.push_back({name, driver});
        } else if (kind == "node") {
            std::vector<std::string> fanins, cubes;
            std::string word;
            while (words >> word && word != "|")
                fanins.push_back(word);
            while (words >> word)
                cubes.push_back(word.substr(1, word.size() - 2));
            dumps.back().nodes[name] = {fanins, cubes};
        }
    }
    return dumps;
}

// Same outputs by name over the inputs by name, for every input vector.
void expect_same_function(const dumped &a, const dumped &b) {
    ASSERT_EQ(a.outputs.size(), b.outputs.size());
    ASSERT_LE(a.inputs.size(), 12u);
    std::map<std::string, std::string> drivers;
    for (auto &[name, driver] : b.outputs)
        drivers[name] = driver;
    for (unsigned v = 0; v < (1u << a.inputs.size()); v++) {
        std::map<std::string, bool> va, vb;
        for (size_t i = 0; i < a.inputs.size(); i++)
            va[a.inputs[i]] = vb[a.inputs[i]] = (v >> i) & 1;
        for (auto &[name, driver] : a.outputs) {
            ASSERT_EQ(drivers.count(name), 1u) << name;
            ASSERT_EQ(a.value(driver, va), b.value(drivers[name], vb)) << name << " at " << v;
        }
    }
}

struct run_result {
    int status;
    std::string out, err;
};

// The shell's test driver is built next to this test program.
run_result run_driver(const std::string &commands) {
    const char *data = std::getenv("DATA");
    std::string bin = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    std::string dir = testing::TempDir() + std::to_string(getpid()) + "_";
    std::string file = dir + "resize_flow.cmd", err_file = dir + "resize_flow.err";
    std::ofstream(file) << commands;
    std::string line =
        bin + "/shell_driver -t -e ZEB_LIB=" + (data != nullptr ? data : "tests/mapping/data") +
        "/map " + file + " 2>" + err_file;
    FILE *pipe = popen(line.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    int status = pclose(pipe);
    std::ifstream in(err_file);
    std::stringstream err;
    err << in.rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, err.str()};
}

// x and y each feed several gates in both polarities; z and u are constant
// outputs.
const char *kWide = "_net_new wide\n_net_input a b c d\n"
                    "_net_node x a,b 11\n_net_node y c,d 1- -1\n"
                    "_net_node o1 x,c 11\n_net_node o2 x,d 10\n_net_node o3 x,a 0- -0\n"
                    "_net_node o4 x,y 11\n_net_node o5 x,y 00\n_net_node o6 y,a 10\n"
                    "_net_node o7 y,b 01\n_net_node o8 y,c 11\n_net_node o9 x,b 01\n"
                    "_net_output o1\n_net_output o2\n_net_output o3\n_net_output o4\n"
                    "_net_output o5\n_net_output o6\n_net_output o7\n_net_output o8\n"
                    "_net_output o9\n";
const char *kConstants = "_net_node z -\n_net_node u - \"\"\n_net_output z\n_net_output u\n";

TEST(Resize, MapFlowsThroughTheShellKeepTheFunction) {
    struct row {
        const char *name;
        bool constants;
        const char *map;
    };
    const std::vector<row> rows = {
        {"-F", false, "map -W -F"},
        {"-A", false, "map -W -A"},
        {"-G", false, "map -W -G"},
        {"-G delay mode", false, "map -W -m 1 -G"},
        {"-G without load limit", false, "map -W -B 0 -G"},
        {"-F constants", true, "map -F"},
        {"-A constants", true, "map -A"},
        {"-G constants", true, "map -G"},
        {"-G constants -W", true, "map -W -G"},
        {"-G every algorithm", true,
         "fanout_alg noalg lt_trees two_level mixed_lt_trees bottom_up balanced top_down\n"
         "map -W -G"},
        {"-n 1 -G constants", true, "map -W -n 1 -F -A -G"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        std::string commands = "read_library lib15.genlib\n" + std::string(kWide) +
                               (r.constants ? kConstants : "") + "_net_dump\n" + r.map +
                               "\n_net_dump\n";
        run_result result = run_driver(commands);
        ASSERT_EQ(result.status, 0) << result.err;
        std::vector<dumped> dumps = parse_dumps(result.out);
        ASSERT_EQ(dumps.size(), 2u) << result.out;
        expect_same_function(dumps[0], dumps[1]);
        bool warned = result.err.find("WARNING: constants should have been removed earlier\n") !=
                      std::string::npos;
        EXPECT_EQ(warned, r.constants && std::string(r.map).find("-W") == std::string::npos)
            << result.err;
    }
}

} // namespace
