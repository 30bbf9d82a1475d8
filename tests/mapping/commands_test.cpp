// The library, report and utility commands of the mapper through a started
// shell: usage texts, reading and appending libraries (and what a failed read
// leaves), the listings, tree sizes counted apart, and the single steps.
#include "capture.h"
#include "genlib_support.h"
#include "map_support.h"
#include "test_net.h"

#include "bdd/ntbdd.h"
#include "foundation/array.h"
#include "foundation/util.h"
#include "mapping/delay.h"
#include "mapping/genlib.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "mapping/map_commands.h"
#include "network/io/io.h"
#include "network/node_algebra.h"
#include "shell/cmd/command.h"
#include "shell/cmd/source.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The directory comes from the environment variable DATA when it is set. Otherwise a relative path
// is used, which resolves only if the test runs from the directory that holds tests/. With
// DATA=/d, the name lib15.genlib becomes /d/map/lib15.genlib.
std::string data_file(const char *name) {
    const char *dir = std::getenv("DATA");
    return std::string(dir != nullptr ? dir : "tests/mapping/data") + "/map/" + name;
}

std::string lib15() {
    return data_file("lib15.genlib");
}

// The result of one command line. out and err hold what went through the shell's own streams. Text
// a command writes straight to the process's stdout or stderr is not in them, and tests that
// expect such text capture it with gtest around the call.
struct ran {
    int status;
    std::string out, err;
};

// A started shell with the package's commands; the package's end releases
// the library, the fanout selection and the gate-type table.
class Shell : public testing::Test {
  protected:
    // Commands get the address of this pointer, so one of them may put another network here. Look
    // nodes up again after a run rather than keeping node pointers across it. It is null until a
    // test reads or builds a network, and the helpers free it in that state too.
    network_t *network = nullptr;

    // The two readers are set before any command can run, since reading a library needs them. The
    // history array starts empty and belongs to the fixture, which frees it in TearDown.
    void SetUp() override {
        lib_set_model_reader(read_blif_model);
        lib_set_eqn_reader(read_eqn_string);
        com_history_array = array_alloc(sizeof(char *), 0);
        com_init(0);
        map_init();
        tn::register_commands();
    }
    // Takes things down in the reverse order of SetUp. The network goes first because its nodes
    // may point at gates of the library that map_end releases, and the history array goes last,
    // after com_end. The pointers are cleared so that the next test starts from null.
    void TearDown() override {
        network_free(network);
        network = nullptr;
        map_end();
        com_end();
        array_free(com_history_array);
        com_history_array = nullptr;
    }

    // Both captures are opened before the command and live until their text has been taken. The
    // braces evaluate left to right, so the status is fixed first, then out, then err. A failing
    // command is not a test failure here; the caller judges the status.
    ran run(const std::string &line) {
        stream_capture out(stream_capture::OUT), err(stream_capture::ERR);
        int status = com_execute(&network, line.c_str());
        return {status, out.take(), err.take()};
    }
    // A failed ASSERT leaves only this helper, not the test that called it. The test then goes on
    // without the library, so the first failure reported is the one to look at.
    void read_lib15() {
        ran r = run("read_library " + lib15());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    // Replaces the fixture's network by the one in the text, so node pointers into the old network
    // are dead afterwards. The stream reads the string's own bytes without a copy, and the string
    // must outlive it. The reader reports success as 1, unlike the commands, whose success is 0.
    // error_init clears old messages so that a failure shows just this read's text.
    void read_network(const std::string &blif) {
        FILE *in = fmemopen((void *)blif.data(), blif.size(), "r");
        error_init();
        network_free(network);
        network = nullptr;
        int status = read_blif_model(in, &network);
        std::fclose(in);
        ASSERT_EQ(status, 1) << error_string();
    }
};

// Joins the names in list order with a space after each one, the last included. Expected strings
// therefore end in a space, and a gate appended to the library shows up as a plain suffix such as
// "nor3 ". A library without gates gives the empty string.
std::string gate_names(library_t *library) {
    std::string names;
    for (ls_item *item = library->gates->first; item != nullptr; item = item->next)
        names += std::string(((lib_gate_t *)item->data)->name) + " ";
    return names;
}

// mkstemp fills in the X letters of the local array in place, so the array afterwards holds the
// real path, which is returned as a string of its own. The file is closed but not deleted; the
// caller removes it once the commands have read it. Comparing the written count with the size
// catches a short write.
std::string write_temp(const std::string &text) {
    char path[] = "/tmp/maplibXXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
    close(fd);
    return path;
}

// The usage texts are compared byte for byte, so tabs, spaces and line ends count. A change to a
// command's option list must be repeated here.
const char *kReadUsage = "usage: read_library [-adnr] filename\n"
                         "\t-a\t\tappend to current library\n"
                         "\t-i\t\tsuppress add inverters\n"
                         "\t-n\t\tuse NAND gates (instead of NOR)\n"
                         "\t-r\t\tread raw blif (rather than genlib)\n";
const char *kPrintLibraryUsage = "usage: print_library [-afhlrG] [function-string]\n"
                                 "       -a\t\tasynchronous latches only\n"
                                 "       -f\t\tfalling_edge latches only\n"
                                 "       -h\t\tactive_high latches only\n"
                                 "       -l\t\tactive_low latches only\n"
                                 "       -r\t\trising_edge latches only\n"
                                 "       -G\t\tprint library gate params\n";
const char *kTimeoutUsage = "usage: timeout [-t time_limit (seconds)] [-k]\n"
                            "     -k\t kill the process instead of coming back to the prompt\n";

TEST_F(Shell, UsageTexts) {
    read_lib15();
    read_network(".model m\n.inputs a\n.outputs f\n.names a f\n0 1\n.end\n");
    // err is the complete error text of the refused line, whichever of the two channels its parts
    // take. Where an option is unknown, the message naming it comes before the usage text.
    const struct {
        const char *line;
        std::string err;
    } cases[] = {
        {"read_library -b x.genlib", kReadUsage},
        {"read_library -s x.genlib", kReadUsage},
        {"read_library", kReadUsage},
        {"read_library a b", kReadUsage},
        {"print_library -x", std::string("print_library: unknown option x\n") + kPrintLibraryUsage},
        {"print_library f=a g=b", kPrintLibraryUsage},
        {"print_gate -x", "print_gate: unknown option x\nusage: print_gate [-ps] n1 n2 ...\n"},
        {"print_gate nowhere", "'nowhere' not found\nusage: print_gate [-ps] n1 n2 ...\n"},
        {"_addinv x", "usage: _addinv [-p]\n"},
        {"_eat_buffer x", "usage: _eat_buffer\n"},
        {"_treesize x", "usage: _treesize\n"},
        {"_buffer x", "usage: _buffer\n"},
        {"replace -q", "replace: unknown option q\nreplace [-v verbosity level]\n"},
        {"timeout -t 0", kTimeoutUsage},
        {"timeout -t 31536001", kTimeoutUsage},
        {"timeout -x", std::string("timeout: unknown option x\n") + kTimeoutUsage},
    };
    // The gtest capture is opened outside run and gets what the command writes directly to stderr,
    // while r.err holds the shell's error stream. The two are joined with the direct part first,
    // which is the order a user would see. Nothing may appear on the output stream of a refused
    // command.
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        ran r = run(c.line);
        std::string direct = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_EQ(direct + r.err, c.err) << c.line;
        EXPECT_EQ(r.out, "") << c.line;
    }
    // The library stayed through the refused reads.
    EXPECT_NE(lib_get_library(), nullptr);
}

TEST_F(Shell, ReadReplaceAndAppend) {
    // Nothing has been read yet, so both listings are refused. _dump_patterns shares its check
    // with print_library and complains under that name.
    EXPECT_EQ(run("print_library").err, "print_library: no current library\n");
    EXPECT_EQ(run("_dump_patterns").err, "print_library: no current library\n");
    ran first = run("read_library " + lib15());
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out + first.err, "");
    library_t *lib = lib_get_library();
    ASSERT_NE(lib, nullptr);
    // The list keeps the order in which the gates were read. The last entry, **wire**, is put
    // there by the reader: the two-gate file read further down ends in it too, although its text
    // does not name it.
    EXPECT_EQ(gate_names(lib), "zero one inv1 inv4 buf nand2 nor2 and2 or2 aoi21 nand3 xor2 "
                               "dff_r dff_f lat_h lat_l lat_a **wire** ");

    // -a: a new gate of a known function joins its class; a new function
    // makes a class.
    std::string extra = write_temp("GATE inv9 9 O=!a;\nPIN a INV 1 999 1 .2 1 .2\n"
                                   "GATE nor3 4 O=!(a+b+c);\nPIN * INV 1 999 1 .2 1 .2\n");
    EXPECT_EQ(run("read_library -a " + extra).status, 0);
    // Appending works on the current library object in place, so pointers to it stay good. The new
    // gates land behind **wire**, and no second **wire** is needed.
    EXPECT_EQ(lib_get_library(), lib);
    EXPECT_NE(gate_names(lib).find("lat_a **wire** inv9 nor3 "), std::string::npos);
    // inv9 and inv1 both compute !a, so they must share one class object. Comparing the class
    // pointers shows that no second class was made for the same function.
    EXPECT_EQ(lib_gate_class(lib_get_gate(lib, "inv9")), lib_gate_class(lib_get_gate(lib, "inv1")));
    ran nor3 = run("print_library \"f=!(a+b+c);\"");
    EXPECT_EQ(nor3.status, 0);
    // The gate's output line shows no function: the output is driven by
    // an internal node, and such outputs print nothing in negative form.
    EXPECT_EQ(nor3.out, "class: nor3\n"
                        "    gate: nor3        area:  4.00  dual_class: nand3\n"
                        "      \n");

    // Without -a the new library replaces the old one.
    EXPECT_EQ(run("read_library " + extra).status, 0);
    // The library is fetched anew because the old pointer no longer stands for the current one
    // after a read without -a. None of the names from lib15 may remain.
    EXPECT_EQ(gate_names(lib_get_library()), "inv9 nor3 **wire** ");
    std::remove(extra.c_str());

    // -n reads the NAND forms, -i leaves the patterns without inverters.
    EXPECT_EQ(run("read_library -n -i " + lib15()).status, 0);
    // Both flags are kept in the library itself, so a later look at it can tell how its patterns
    // were formed. The lookup by function that follows must work the same in the NAND form.
    EXPECT_EQ(lib_get_library()->nand_flag, 1);
    EXPECT_EQ(lib_get_library()->add_inverters, 0);
    EXPECT_STREQ(lib_gate_name(lib_choose_smallest_gate(lib_get_library(), "f=!(a*b);")), "nand2");

    // A file that cannot be opened keeps the library.
    library_t *kept = lib_get_library();
    // The message for a file that cannot be opened goes straight to the process's stderr, so it
    // has to be caught here and would not show up in missing.err.
    testing::internal::CaptureStderr();
    ran missing = run("read_library /nonexistent/x.genlib");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "/nonexistent/x.genlib: No such file or directory\n");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(lib_get_library(), kept);
}

TEST_F(Shell, FailedReadsKeepTheLibrary) {
    read_lib15();
    library_t *lib = lib_get_library();
    // The listing and the names are saved before any failing read. Comparing whole texts later
    // also finds changes in classes and patterns, which the gate list alone would not show.
    std::string before = run("print_library").out;
    std::string names = gate_names(lib);

    // Raw models: a new inverter (a known class and pattern), a new gate
    // with a new pattern, then a model that is no NOR form.
    gs::parse_result forms = gs::parse("GATE inv9 9 O=!a;\nPIN a INV 1 999 1 .2 1 .2\n"
                                       "GATE nor3 4 O=!(a+b+c);\nPIN * INV 1 999 1 .2 1 .2\n");
    ASSERT_EQ(forms.status, 1) << forms.errors;
    // The bad model stands last on purpose: by the time it is met, the inverter and the nor3
    // before it have already been taken in. The failed append must then undo a gate in an existing
    // class as well as a new class with its own pattern. Its cover 11 is an AND of a and b, which
    // is not a NOR.
    std::string broken = write_temp(forms.out + ".model bad\n.inputs a b\n.outputs O\n"
                                                ".names a b O\n11 1\n.area 1\n.end\n");
    ran r = run("read_library -a -r " + broken);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out, "");
    EXPECT_EQ(lib_get_library(), lib);
    EXPECT_EQ(gate_names(lib), names);
    EXPECT_EQ(run("print_library").out, before);
    // The search goes through the inverter class that inv9 would have joined, so a gate left
    // behind there would be met here even if the gate list looks right.
    EXPECT_STREQ(lib_gate_name(lib_choose_smallest_gate(lib, "f=!a;")), "inv1");

    // Without -a the partial library is dropped and the old one stays.
    r = run("read_library -r " + broken);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lib_get_library(), lib);
    EXPECT_EQ(run("print_library").out, before);
    std::remove(broken.c_str());

    // A genlib text that does not parse: its message on the error stream.
    std::string bad = write_temp("GATE g 1 O=a*;\n");
    r = run("read_library -a " + bad);
    EXPECT_EQ(r.status, 1);
    // The message has to name the file. The exact text of the parse error is left open.
    EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
    EXPECT_EQ(lib_get_library(), lib);
    std::remove(bad.c_str());

    // The library still works after both.
    std::string extra = write_temp("GATE nor3 4 O=!(a+b+c);\nPIN * INV 1 999 1 .2 1 .2\n");
    EXPECT_EQ(run("read_library -a " + extra).status, 0);
    // An exact match, not a search: the names from before plus one nor3. An inv9 or a first nor3
    // surviving from the failed appends would make the string longer.
    EXPECT_EQ(gate_names(lib), names + "nor3 ");
    std::remove(extra.c_str());
}

// The gate models of a BLIF file reach read_library as one word, whatever
// the temporary directory's name holds; the genlib parse goes through an
// unnamed file there too.
TEST_F(Shell, LibraryThroughOddTemporaryDirectory) {
    read_lib15();
    char base[] = "/tmp/maptmpXXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    // The blank would split the path into two words and the semicolon would end a command, if the
    // path were ever pasted unquoted into a command line.
    std::string odd = std::string(base) + "/a b;c";
    ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
    const char *saved = std::getenv("TMPDIR");
    // The value is copied because the setenv below may invalidate the pointer getenv returned.
    // After that, saved is only compared with null, to tell an unset variable from an empty one.
    std::string saved_value = saved != nullptr ? saved : "";
    setenv("TMPDIR", odd.c_str(), 1);

    std::string blif = ".model and2g\n.inputs a b\n.outputs f\n.names a b f\n11 1\n.end\n";
    FILE *in = fmemopen((void *)blif.data(), blif.size(), "r");
    error_init();
    network_t *model = nullptr;
    ASSERT_EQ(read_blif_model(in, &model), 1) << error_string();
    std::fclose(in);
    // This call does not go through run, so the test opens its own captures. They start after the
    // BLIF model is read, and the conversion itself must print nothing.
    stream_capture out(stream_capture::OUT), err(stream_capture::ERR);
    EXPECT_EQ(read_models_as_library(model), 1);
    network_free(model);
    EXPECT_EQ(out.take() + err.take(), "");
    EXPECT_NE(lib_get_gate(lib_get_library(), "and2g"), nullptr);
    // nand2 comes from lib15, so finding it next to and2g shows that the models were added to the
    // current library and did not replace it.
    EXPECT_NE(lib_get_gate(lib_get_library(), "nand2"), nullptr);

    if (saved != nullptr)
        setenv("TMPDIR", saved_value.c_str(), 1);
    else
        unsetenv("TMPDIR");
    // Nothing is left behind in the directory.
    EXPECT_EQ(rmdir(odd.c_str()), 0);
    // rmdir refuses a directory that still has entries, which is what makes these two calls a
    // check for forgotten temporary files. The inner directory has to go first.
    EXPECT_EQ(rmdir(base), 0);
}

TEST_F(Shell, PrintLibraryListings) {
    read_lib15();
    ran and2 = run("print_library \"f=a*b;\"");
    EXPECT_EQ(and2.status, 0);
    EXPECT_EQ(and2.out, "class: and2\n"
                        "    gate: and2        area:  3.00  dual_class: or2\n"
                        "      \n");
    // The option limits the search to rising-edge latches, so q=d finds dff_r and not one of the
    // other latches. The first 20 characters cover the class line and the start of the gate line,
    // enough to identify the answer.
    ran latch = run("print_library -r \"q=d;\"");
    EXPECT_EQ(latch.status, 0);
    EXPECT_EQ(latch.out.substr(0, 20), "class: dff_r\n    gat");
    // No gate of the library computes a*!b, which is a well-formed function without a class. The
    // next case is text that does not parse. Both fail with status 1.
    ran none = run("print_library \"f=a*!b;\"");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "print_library: cannot find class for given function\n");
    ran bad = run("print_library \"f=(;\"");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err, "");

    // -G ends the command, whatever else is given.
    ran params = run("print_library -G");
    EXPECT_EQ(params.status, 0);
    EXPECT_EQ(run("print_library -G -h").out, params.out);
    EXPECT_EQ(run("print_library -G f=a").out, params.out);
    std::istringstream lines(params.out);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);)
        all.push_back(line);
    ASSERT_GE(all.size(), 8u);
    EXPECT_EQ(all[0], "gate zero       area   0.00");
    EXPECT_EQ(all[2], "gate inv1       area   1.00");
    EXPECT_EQ(all[3], "    pin a      INV     load   1.00 max_load   999.00 rise   1.00   0.20 "
                      "fall   1.00   0.20");
    EXPECT_NE(params.out.find("dff_r : type=re, latch_pin # = -1, clock = clk\n"
                              "  pin 0 : setup = 0.20, hold = 0.30\n"
                              "  clock delay = 0.50 0.50 0.20 0.20 1.00 999.00\n"),
              std::string::npos)
        << params.out;

    // Without arguments every class, then every pattern; _dump_patterns adds
    // the graphs.
    ran whole = run("print_library");
    EXPECT_EQ(whole.out.substr(0, 26), "class: zero\n    gate: zero");
    EXPECT_NE(whole.out.find("\nmatches: nand2"), std::string::npos);
    ran dump = run("_dump_patterns extra words");
    EXPECT_EQ(dump.status, 0);
    EXPECT_GT(dump.out.size(), whole.out.size());
    // The two listings agree up to the first "matches:", that is over the classes. They differ
    // after it, where the dump adds its graphs, so it is longer in total. The extra words given to
    // _dump_patterns do not make it fail.
    EXPECT_EQ(dump.out.substr(0, whole.out.find("matches:")),
              whole.out.substr(0, whole.out.find("matches:")));
}

TEST_F(Shell, PrintGate) {
    read_lib15();
    read_network(".model m\n.inputs a b c\n.outputs f g\n"
                 ".gate nand2 a=a b=b O=x\n.gate inv1 a=x O=f\n"
                 ".gate aoi21 a=a b=c c=x O=g\n.end\n");
    ran all = run("print_gate");
    EXPECT_EQ(all.status, 0);
    // A gate that drives an output is listed under the output's name in braces, and inner gates
    // under their own name. The outputs come first here although x was read before them.
    EXPECT_EQ(all.out, "{f}        inv1            1.00\t\n"
                       "{g}        aoi21           3.00\t\n"
                       "x          nand2           2.00\t\n");
    // The input a is found but has no gate, so it gives no line and no error. With -p each pin is
    // shown as formal=actual, in the order of the gate's pins.
    ran pins = run("print_gate -p g x a");
    EXPECT_EQ(pins.out, "{g}        aoi21           3.00\t  (a=a b=c c=x)\n"
                        "x          nand2           2.00\t  (a=a b=b)\n");
    ran summary = run("print_gate -s");
    // One row for each kind of gate, sorted by name, then the sum: 3 + 1 + 2 = 6.
    EXPECT_EQ(summary.out, "aoi21           :    1 (area=3.00)\n"
                           "inv1            :    1 (area=1.00)\n"
                           "nand2           :    1 (area=2.00)\n"
                           "Total: 3 gates, 6.00 area\n");

    // Nodes without gates count as "<none>".
    read_network(".model m\n.inputs a b\n.outputs f g\n.names a b f\n11 1\n"
                 ".names a b g\n00 1\n.end\n");
    EXPECT_EQ(run("print_gate -s").out, "<none>          :    2 (area=0.00)\n"
                                        "Total: 2 gates, 0.00 area\n");
    EXPECT_EQ(run("print_gate f").out, "{f}        <none>          0.00\t\n");
}

TEST_F(Shell, PrintMapStats) {
    read_lib15();
    read_network(".model m\n.inputs a b\n.outputs f\n.names a b f\n11 1\n.end\n");
    ran unmapped = run("print_map_stats");
    EXPECT_EQ(unmapped.status, 1);
    EXPECT_EQ(unmapped.out, "Network not mapped\n");

    read_network(".model m\n.inputs a b\n.outputs f g\n"
                 ".gate nand2 a=a b=b O=x\n.gate inv1 a=x O=f\n.gate buf a=x O=g\n.end\n");
    ran mapped = run("print_map_stats");
    EXPECT_EQ(mapped.status, 0);
    // The area is the sum over the gates: nand2 2, inv1 1 and buf 2 make 5. No required times are
    // set yet, so the slack lines are 0 and no output is critical.
    EXPECT_EQ(mapped.out, "Total Area\t\t=   5.00\n"
                          "Gate Count\t\t= 3\n"
                          "Buffer Count\t\t= 1\n"
                          "Inverter Count \t\t= 1\n"
                          "Most Negative Slack\t=   0.00\n"
                          "Sum of Negative Slacks\t=   0.00\n"
                          "Number of Critical PO\t= 0\n");

    // Outputs required at 0 fail by their arrivals.
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        delay_set_parameter((node_t *)item->data, DELAY_REQUIRED_RISE, 0.0);
        delay_set_parameter((node_t *)item->data, DELAY_REQUIRED_FALL, 0.0);
    }
    ran late = run("print_map_stats");
    double least[2], sum = 0.0;
    // An output's slack is the smaller of its rise and fall slack. With a required time of 0 it is
    // the negated arrival, so an arrival of 1.5 would give -1.5. Both outputs must be negative,
    // which is why the expected critical count is 2, the sum adds both values and the most
    // negative slack is the smaller one.
    for (int i = 0; i < 2; i++) {
        delay_time_t slack = delay_slack_time(network_get_po(network, i));
        least[i] = std::min(slack.rise, slack.fall);
        ASSERT_LT(least[i], 0.0);
        sum += least[i];
    }
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "Most Negative Slack\t= %6.2f\nSum of Negative Slacks\t= %6.2f\n"
                  "Number of Critical PO\t= 2\n",
                  std::min(least[0], least[1]), sum);
    EXPECT_NE(late.out.find(expected), std::string::npos) << late.out;
}

// A mapped network, and the undo copy taken of it, still name the gates of
// a library that a later read_library replaced: that library stays.
TEST_F(Shell, ReplacedLibraryOutlivesItsMappedNetworks) {
    read_lib15();
    read_network(".model m\n.inputs a b c\n.outputs f\n.names a b c f\n11- 1\n--0 1\n.end\n");
    // From here on the network's nodes refer to gates of the library read first. Printing the
    // statistics reads areas and delays through those gates, so equal text after each later read
    // shows they are still alive.
    ASSERT_EQ(run("map -W").status, 0);
    ran before = run("print_map_stats");
    ASSERT_EQ(before.status, 0) << before.err;
    read_lib15();
    EXPECT_EQ(run("print_map_stats").out, before.out);
    // This command is run for its side effect on the undo state: the shell keeps a copy of the
    // network before it. undo brings that copy back, and its gates too belong to a library that is
    // no longer current. One more read then replaces the library again.
    ASSERT_EQ(run("_eat_buffer").status, 0);
    ASSERT_EQ(run("undo").status, 0);
    read_lib15();
    EXPECT_EQ(run("print_map_stats").out, before.out);
}

// _reminv on an annotated network deletes nodes its covers name: the
// annotation goes (the network is unmapped), so the undo copy the next
// command takes and a new map find only live nodes. On a mapped network a
// gate whose two pins come to read one signal keeps both.
TEST_F(Shell, RemovingInvertersKeepsRecordsSound) {
    read_lib15();
    for (const char *line : {"_net_new n", "_net_input i0 i1 i2", "_net_node n0 i1,i0 10",
                             "_net_node n1 i0 1", "_net_node n2 i2,n0,n1 001", "_net_output n2 f"})
        ASSERT_EQ(run(line).status, 0) << line;
    // The copy is taken before the mapping steps, which change the network in place, and serves as
    // the reference for the equivalence check at the end.
    network_t *source = network_dup(network);
    ASSERT_EQ(run("_tree_map -W").status, 0);
    // _tree_map alone records the chosen gates without building them. The test depends on this
    // in-between state, so it is asserted before _reminv runs.
    ASSERT_EQ(map_get_network_type(network), MAP_ANNOTATED);
    ASSERT_EQ(run("_reminv").status, 0);
    EXPECT_EQ(map_get_network_type(network), MAP_UNMAPPED);
    ran mapped = run("map -W");
    ASSERT_EQ(mapped.status, 0) << mapped.err;
    EXPECT_EQ(map_get_network_type(network), MAP_MAPPED);
    EXPECT_TRUE(ms::equivalent(source, network));
    network_free(source);

    read_network(".model m\n.inputs a b\n.outputs f\n.gate inv1 a=a O=x\n"
                 ".gate inv1 a=x O=y\n.gate nand2 a=a b=y O=f\n.end\n");
    source = network_dup(network);
    ASSERT_EQ(run("_reminv").status, 0);
    // The name f belongs to the output node, and the gate behind it is its single fanin. x is !a
    // and y is !x, so y equals a, and once the pair of inverters is gone both nand2 pins read a.
    node_t *f = network_find_node(network, "f")->fanin[0];
    ASSERT_NE(lib_gate_of(f), nullptr);
    EXPECT_STREQ(lib_gate_name(lib_gate_of(f)), "nand2");
    // Merging the equal fanins would leave one fanin for a gate with two pins. The network has to
    // keep two entries that point to the same node.
    ASSERT_EQ(f->nin, 2);
    EXPECT_EQ(f->fanin[0], f->fanin[1]);
    EXPECT_EQ(ntbdd_verify_network(source, network, 0, 1), 1);
    network_free(source);
}

TEST_F(Shell, CheckLoadLimit) {
    read_lib15();
    read_network(".model m\n.inputs a b\n.outputs f\n.names a b f\n11 1\n.end\n");
    ran unmapped = run("_check_load_limit");
    EXPECT_EQ(unmapped.status, 1);
    EXPECT_EQ(unmapped.err, "network not mapped\n");
    // inv1 allows 999 at its pin; x drives three pins of load 1, 4 and 1.
    read_network(".model m\n.inputs a b\n.outputs f g h\n"
                 ".gate nand2 a=a b=b O=x\n.gate inv1 a=x O=f\n.gate inv4 a=x O=g\n"
                 ".gate nand2 a=x b=a O=h\n.end\n");
    // Input limits: a drives two pins of load 1, b one.
    delay_set_parameter(network_find_node(network, "a"), DELAY_MAX_INPUT_LOAD, 2.0);
    delay_set_parameter(network_find_node(network, "b"), DELAY_MAX_INPUT_LOAD, 1.0);
    // The limits are inclusive: a carries a load of 2 with a limit of 2, and b a load of 1 with a
    // limit of 1, and neither is reported.
    ran fits = run("_check_load_limit");
    EXPECT_EQ(fits.status, 0);
    EXPECT_EQ(fits.out, "");
    lib_gate_t *nand2 = lib_get_gate(lib_get_library(), "nand2");
    // The limit is changed in the library's own gate, so it would hold for each node that uses
    // nand2. It is put back right after the command and before the expectations, so that the later
    // check sees the usual value. With 5.5 allowed, the load of 1 + 4 + 1 = 6 at x is too much.
    // The command reports this and still returns 0.
    double saved = nand2->delay_info[0]->max_load;
    nand2->delay_info[0]->max_load = 5.5;
    ran over = run("_check_load_limit");
    nand2->delay_info[0]->max_load = saved;
    EXPECT_EQ(over.status, 0);
    EXPECT_EQ(over.out, "Load at node x for gate nand2 exceeded: allowed 5.500 actual 6.000\n");
    delay_set_parameter(network_find_node(network, "a"), DELAY_MAX_INPUT_LOAD, 1.5);
    EXPECT_EQ(run("_check_load_limit").out, "Load at PI a exceeded: allowed 1.500 actual 2.000\n");
}

TEST_F(Shell, TreeSizesOfTheSmallExample) {
    read_network(".model m\n.inputs a b\n.outputs o\n.names a b g\n11 1\n"
                 ".names g o\n0 1\n.end\n");
    ran r = run("_treesize");
    EXPECT_EQ(r.status, 0);
    // The tree at o holds the nodes o and g and the leaves a and b, so nodes is 2 + 2 = 4. Each
    // input is a tree of one node without leaves. The two are equal in size and share one row with
    // freq 2, which names one of them as its root.
    EXPECT_EQ(r.out, "Distribution of Tree Sizes\n"
                     "--------------------------\n"
                     "    nodes=  4   leaf=  2  freq=  1  (root node = {o})\n"
                     "    nodes=  1   leaf=  0  freq=  2  (root node = a)\n");
}

// Each tree counted apart: the roots are the outputs, the inputs and the
// nodes read more than once; a tree holds what its root reaches through
// nodes read once, its leaves are the roots it reaches.
TEST_F(Shell, TreeSizesAgainstACountOfTheirOwn) {
    // The seed is fixed, so each run builds the same twenty networks and a failure can be
    // repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 20; round++) {
        int n_in = 3 + round % 4, n_nodes = 6 + round;
        std::string blif = ".model r\n.inputs";
        std::vector<std::string> signals;
        for (int i = 0; i < n_in; i++) {
            signals.push_back("i" + std::to_string(i));
            blif += " " + signals.back();
        }
        blif += "\n.outputs";
        for (int k = 0; k < 3; k++)
            blif += " o" + std::to_string(k);
        blif += "\n";
        for (int k = 0; k < n_nodes; k++) {
            size_t i = rng() % signals.size();
            // The offset lies between 1 and size - 1, so j never equals i and no node reads one
            // signal twice. With three signals, i = 2 and a draw of 1, j is (2 + 1 + 1) % 3 = 1.
            size_t j = (i + 1 + rng() % (signals.size() - 1)) % signals.size();
            const std::string &a = signals[i], &b = signals[j];
            std::string name = "n" + std::to_string(k);
            blif += ".names " + a + " " + b + " " + name + "\n11 1\n";
            signals.push_back(name);
        }
        // The product and the remainder bind before the subtraction, so the outputs take the last,
        // the third last and the fifth last signal. There are at least 3 + 6 = 9 signals, so the
        // index stays in range. Other late nodes may be left without a reader, which is why
        // reachability is worked out below.
        for (int k = 0; k < 3; k++)
            blif += ".names " + signals[signals.size() - 1 - k * 2 % signals.size()] + " o" +
                    std::to_string(k) + "\n1 1\n";
        blif += ".end\n";
        read_network(blif);

        // Internal and leaf counts per root, walked per root.
        std::map<node_t *, std::pair<int, int>> trees; // root -> (internal, leaves)
        auto is_root = [](node_t *v) { return v->type == PRIMARY_INPUT || node_num_fanout(v) > 1; };
        // Counts v and goes down through its fanins until it meets roots. A node that is not a
        // root has a single reader, so the recursion cannot meet it twice. A leaf is counted for
        // each reading: a root read at two places of one tree adds two leaves.
        std::function<void(node_t *, node_t *)> walk = [&](node_t *v, node_t *root) {
            trees[root].first++;
            for (int i = 0; i < v->nin; i++) {
                node_t *f = v->fanin[i];
                if (is_root(f)) {
                    trees[root].second++;
                    continue;
                }
                walk(f, root);
            }
        };
        std::set<node_t *> roots;
        for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
            node_t *po = (node_t *)item->data;
            node_t *d = po->fanin[0];
            // When the driver is a root itself, the output's tree has no inner nodes and one leaf,
            // counted as (0, 1). Otherwise the driver belongs to the output's tree and the walk
            // starts there.
            if (is_root(d)) {
                trees[po].second++;
                roots.insert(d);
            } else {
                walk(d, po);
            }
        }
        // The shared nodes below the trees are roots of their own.
        for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
            node_t *v = (node_t *)item->data;
            if (v->type != PRIMARY_OUTPUT && is_root(v))
                roots.insert(v);
        }
        // Only roots some output reaches count.
        std::set<node_t *> reached;
        // insert reports whether the node is new. Stopping at known nodes keeps shared parts from
        // being walked again and again.
        std::function<void(node_t *)> reach = [&](node_t *v) {
            if (!reached.insert(v).second)
                return;
            for (int i = 0; i < v->nin; i++)
                reach(v->fanin[i]);
        };
        for (ls_item *item = network->po->first; item != nullptr; item = item->next)
            reach((node_t *)item->data);
        // An input walked as its own root has no fanins and comes out as (1, 0), the same as
        // nodes=1 leaf=0 in the small example.
        for (node_t *r : roots)
            if (reached.count(r))
                walk(r, r);
        // Trees are grouped by inner nodes alone, not by leaves, with the largest group first.
        // That is the order in which the command prints its rows, so rows and groups can be
        // compared in step.
        std::map<int, std::vector<std::pair<int, std::string>>, std::greater<int>> by_size;
        for (auto &[root, counts] : trees)
            by_size[counts.first].emplace_back(counts.second, node_name(root));

        ran r = run("_treesize");
        std::istringstream lines(r.out);
        std::string line;
        // The title and the underline are read and dropped.
        std::getline(lines, line);
        std::getline(lines, line);
        auto size = by_size.begin();
        // Each printed row uses up one group. A row too many is caught by the assertion at the top
        // of the loop, and a group without a row by the comparison after it.
        for (; std::getline(lines, line); ++size) {
            ASSERT_NE(size, by_size.end()) << r.out;
            int nodes, leaf, freq;
            char root[64];
            // The width 63 leaves room for the final zero in root, and the name ends at the
            // closing parenthesis. Four conversions mean the whole row had the expected form.
            ASSERT_EQ(std::sscanf(line.c_str(),
                                  "    nodes=%d   leaf=%d  freq=%d  (root node = %63[^)])", &nodes,
                                  &leaf, &freq, root),
                      4)
                << line;
            // The printed node count includes the leaves, so they are taken off to get the group's
            // key: for nodes=4 and leaf=2 it is 2.
            EXPECT_EQ(nodes - leaf, size->first) << r.out;
            EXPECT_EQ(freq, (int)size->second.size()) << r.out;
            // A row shows the leaf count and the root of one tree of its group. Which member the
            // command picks is left open, so any tree that matches in both leaf count and name
            // will do.
            bool listed = false;
            for (auto &[leaves, name] : size->second)
                listed |= leaves == leaf && name == root;
            EXPECT_TRUE(listed) << line;
        }
        EXPECT_EQ(size, by_size.end()) << r.out;
    }
}

TEST_F(Shell, EatBufferAddAndReplace) {
    read_network(".model m\n.inputs a b\n.outputs f g\n.names a b x\n11 1\n"
                 ".names x f\n1 1\n.names a b g\n1- 1\n-1 1\n.end\n");
    network_t *original = network_dup(network);
    ran eat = run("_eat_buffer");
    EXPECT_EQ(eat.status, 0);
    node_t *f = network_find_node(network, "f");
    ASSERT_NE(f, nullptr);
    // f was a plain copy of x, so its output now reads x directly. x and the OR behind g remain,
    // which makes two internal nodes.
    EXPECT_EQ(std::string(f->fanin[0]->name), "x");
    EXPECT_EQ(network_num_internal(network), 2);
    EXPECT_EQ(ntbdd_verify_network(original, network, 0, 1), 1);

    // No library is read in this test, so both commands must cope without one. Their effect on the
    // structure is not checked, only that the functions stay the same as in the copy.
    EXPECT_EQ(run("_addinv -p").status, 0);
    EXPECT_EQ(ntbdd_verify_network(original, network, 0, 1), 1);
    EXPECT_EQ(run("replace -v 0").status, 0);
    EXPECT_EQ(ntbdd_verify_network(original, network, 0, 1), 1);
    network_free(original);
}

TEST_F(Shell, BufferInputs) {
    read_lib15();
    read_network(".model m\n.inputs a b\n.outputs f g h\n"
                 ".gate nand2 a=a b=b O=f\n.gate inv1 a=a O=na\n.gate nand2 a=na b=b O=g\n"
                 ".gate buf a=a O=h\n.end\n");
    network_t *original = network_dup(network);
    ran r = run("_buffer");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ntbdd_verify_network(original, network, 0, 1), 1);
    // Each reader of an input must be an inverter, including those of a, which fed a nand2, an
    // inverter and a buffer before. A reader that kept its direct connection would show up here by
    // name.
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next) {
        node_t *pi = (node_t *)item->data;
        for (ls_item *f = pi->fanout->first; f != nullptr; f = f->next) {
            node_t *reader = ((fanout_rec_t *)f->data)->fanout;
            EXPECT_EQ(node_function(reader), NODE_INV) << pi->name << " -> " << reader->name;
        }
    }
    // The new inverters are the largest of the library.
    int inv4 = 0;
    // The null test comes first because inputs and outputs have no gate to ask for a name. The sum
    // adds 1 for each node whose gate is inv4.
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
        inv4 += lib_gate_of((node_t *)item->data) != nullptr &&
                std::string(lib_gate_name(lib_gate_of((node_t *)item->data))) == "inv4";
    EXPECT_EQ(inv4, 4); // two for each input
    network_free(original);

    // A library without an inverter leaves the network as it was.
    std::string noinv = write_temp("GATE zero 0 O=CONST0;\nGATE one 0 O=CONST1;\n"
                                   "GATE nor2 2 O=!(a+b);\nPIN * INV 1 999 1 .2 1 .2\n");
    ASSERT_EQ(run("read_library " + noinv).status, 0);
    std::remove(noinv.c_str());
    read_network(".model m\n.inputs a b\n.outputs f\n.names a b f\n00 1\n.end\n");
    ran refused = run("_buffer");
    // The command has to fail before it changes anything. The single NOR node is still the one
    // internal node afterwards.
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "map_buffer_inputs: no inverter in the library\n");
    EXPECT_EQ(network_num_internal(network), 1);
}

TEST_F(Shell, FanoutSelection) {
    const std::string defaults = "fanout algs in use: \"noalg\" \"lt_trees\" \"two_level\" "
                                 "\"mixed_lt_trees\" \"bottom_up\" \"balanced\" \n"
                                 "fanout algs not in use: \"fanout_dump\" \"top_down\" \n";
    ran listed = run("fanout_alg");
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, defaults);
    ran chosen = run("fanout_alg top_down two_level");
    EXPECT_EQ(chosen.status, 0);
    EXPECT_EQ(chosen.out, "");
    // Without names the command lists the selection. noalg stays in use although it was not asked
    // for, and the rows follow a fixed order, not that of the command line: top_down was named
    // first but is shown after two_level.
    EXPECT_EQ(run("fanout_alg -v").out,
              "fanout algs in use: \"noalg\" \"two_level\" \"top_down\" \n"
              "fanout algs not in use: \"lt_trees\" \"fanout_dump\" \"mixed_lt_trees\" "
              "\"bottom_up\" \"balanced\" \n");
    ran bad = run("fanout_alg -x two_level");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "usage: fanout_alg [-v] fanout_alg1 fanout_alg2 ...\n"
                       "       -v\t verbose mode\n");

    ran set = run("fanout_param -v top_down mode 3");
    EXPECT_EQ(set.status, 0);
    // The -v option prints the property list after the change, so mode already shows 3. Without -v
    // the same kind of change is silent.
    EXPECT_EQ(set.out, "property list of alg \"top_down\"\n"
                       "min_size --> 2\npeephole --> 1\nmode --> 3\ndebug --> 0\n");
    EXPECT_EQ(run("fanout_param top_down mode 4").out, "");
    const char *usage = "usage: fanout_param [-v] fanout_alg property value\n"
                        "       -v\t lists all (property, value) pairs associated with algorithm\n";
    // An unknown algorithm, an unknown property, an unknown option and no arguments are treated
    // alike: the usage goes to the error stream and the list of algorithms to the output stream.
    for (const char *line : {"fanout_param nowhere", "fanout_param top_down width 3",
                             "fanout_param -q top_down mode 3", "fanout_param"}) {
        ran r = run(line);
        EXPECT_EQ(r.status, 1) << line;
        EXPECT_EQ(r.err, usage) << line;
        EXPECT_EQ(r.out.substr(0, 20), "fanout algs in use: ") << line;
    }
}

// Small networks on which the mappers once stopped on an assertion, each
// with the library form and the commands that reached it: every one gives a
// mapped network of the same function.
TEST_F(Shell, MapperCornersGiveMappedNetworks) {
    // x is an output and also feeds y, so it is a gate with more than one reader. Each entry of
    // these lists is one shell command, run in order to build the network.
    const std::vector<std::string> tiny = {"_net_new r",         "_net_input a b c",
                                           "_net_node x a,b 11", "_net_node y x,c 00",
                                           "_net_output x",      "_net_output y"};
    const std::vector<std::string> m145 = {
        "_net_new r",          "_net_input i0 i1 IN-i2", "_net_node [1] i1,IN-i2 01",
        "_net_node [3] [1] 0", "_net_output IN-i2 i2",   "_net_output [1] n5",
        "_net_output [3] n9"};
    const std::vector<std::string> m342 = {"_net_new r",
                                           "_net_input i0 i1 i2",
                                           "_net_node n4 i2 1",
                                           "_net_node n6 n4 1 0",
                                           "_net_node n0 i0,i2,i1 11- 01- 100",
                                           "_net_node n3 n0 1",
                                           "_net_node n1 i1,i0 11",
                                           "_net_node n2 n1,n0 1- -0",
                                           "_net_node [2] n3,n2 00",
                                           "_net_node [0] n6,[2] -1 00",
                                           "_net_output [0] n10",
                                           "_net_output [2] n5"};
    const std::vector<std::string> m370 = {"_net_new r",
                                           "_net_input i0 i1 i2 i3 i4 i5",
                                           "_net_node n0 i3,i0,i5 -01 1-0",
                                           "_net_node [1] n0,i2 00",
                                           "_net_output n0 n3",
                                           "_net_output [1] n8"};
    // One corner: the commands that build the network, the options for reading lib15, and the
    // mapping commands. Most rows map in one command; the last one runs tree mapping, fanout
    // optimization and the build as separate steps.
    struct row {
        const char *name;
        std::vector<std::string> net;
        const char *read; // read_library options
        std::vector<std::string> commands;
    } rows[] = {
        {"multiple-fanout gate without inverter pairs", tiny, "-i", {"map -W -n 1"}},
        {"signal fanning out inside covers only", tiny, "", {"map -W -n 1 -I 1 -f 2"}},
        {"two real sources kept", m370, "", {"map -W -n 1 -I 1 -d"}},
        {"kept tree that is not the point's", m342, "", {"map -W -n 1 -I 1 -f 2"}},
        {"annotation with internal fanout",
         m145,
         "",
         {"_tree_map -W", "_fanout_opt -W -A", "_build_map -W"}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        for (const std::string &line : r.net)
            ASSERT_EQ(run(line).status, 0) << line;
        // The copy has to be made before the mapping commands change the network. It is compared
        // with the result at the end of the row and freed there.
        network_t *source = network_dup(network);
        // The library is read anew for each row because the options differ. An empty option string
        // just leaves two blanks in the command line.
        ran read = run(std::string("read_library ") + r.read + " " + lib15());
        ASSERT_EQ(read.status, 0) << read.out << read.err;
        for (const std::string &line : r.commands) {
            ran mapped = run(line);
            ASSERT_EQ(mapped.status, 0) << line << ": " << mapped.err;
        }
        EXPECT_EQ(map_get_network_type(network), MAP_MAPPED);
        std::string why;
        EXPECT_TRUE(ms::equivalent(source, network, &why)) << why;
        network_free(source);
    }
}

// replace merges two-input ORs of one literal per fanin; an OR the sweep
// leaves with a fanin in two cubes is left as it is.
TEST_F(Shell, ReplaceLeavesOtherOrsAlone) {
    for (const char *line : {"_net_new t", "_net_input a b", "_net_node q b 0", "_net_node r b 1",
                             "_net_node z a,q,r 1-- -1- --1", "_net_output z"})
        ASSERT_EQ(run(line).status, 0) << line;
    network_t *source = network_dup(network);
    ran r = run("replace");
    EXPECT_EQ(r.status, 0) << r.err;
    node_t *z = network_find_node(network, "z")->fanin[0];
    // q is !b and r is b, so after the sweep z reads a and b directly with the cubes a, !b and b.
    // That is three cubes over two fanins, with b in two of them. The counts 2 and 3 check that
    // replace did not rewrite this cover as an OR with one literal for each fanin.
    EXPECT_EQ(z->nin, 2);
    EXPECT_EQ(z->F->count, 3);
    EXPECT_EQ(ntbdd_verify_network(source, network, 0, 1), 1);
    network_free(source);
}

TEST_F(Shell, TimeoutIsInert) {
    EXPECT_EQ(run("timeout").status, 0);
    // The notice is written to the process's stdout and not to the shell's stream, so gtest has to
    // catch it.
    testing::internal::CaptureStdout();
    ran r = run("timeout -t 1 -k");
    std::string notice = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(notice, "Alarm cannot be supported under DOS - sorry\n");
    // Waits longer than the limit of one second. With -k a working alarm would have ended the test
    // process by now, so reaching the next line is the check.
    sleep(2);
    testing::internal::CaptureStdout();
    // The largest limit accepted; one second more is refused in UsageTexts. The capture around it
    // just keeps the notice out of the test's output.
    EXPECT_EQ(run("timeout -t 31536000").status, 0);
    testing::internal::GetCapturedStdout();
}

} // namespace
