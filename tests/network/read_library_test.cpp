// Models as library gates: the gate text handed to the gate-library command,
// the temporary file it goes through, and reads under a started shell.
#include "blif_support.h"
#include "capture.h"

#include "foundation/array.h"
#include "foundation/util.h"
#include "mapping/delay.h"
#include "network/io/io.h"
#include "shell/cmd/command.h"
#include "shell/cmd/source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

// What the stand-in for read_library saw.
struct library_call {
    std::vector<std::string> words;
    std::string text;
    unsigned mode = 0;
};
std::vector<library_call> g_calls;

int stand_in_read_library(network_t **, int argc, char **argv) {
    library_call call;
    for (int i = 0; i < argc; i++)
        call.words.push_back(argv[i]);
    if (argc == 3) {
        std::ifstream in(argv[2]);
        std::stringstream text;
        text << in.rdbuf();
        call.text = text.str();
        struct stat st;
        if (stat(argv[2], &st) == 0)
            call.mode = st.st_mode & 0777;
    }
    g_calls.push_back(call);
    return 0;
}

// A started shell with the stand-in registered.
struct shell {
    network_t *network = nullptr;
    shell() {
        com_history_array = array_alloc(sizeof(char *), 0);
        com_init(0);
        com_add_command("read_library", stand_in_read_library, 0);
        g_calls.clear();
    }
    ~shell() {
        com_end();
        network_free(network);
        array_free(com_history_array);
        com_history_array = nullptr;
    }
};

network_t *model(const std::string &text) {
    FILE *stream = fmemopen((void *)text.data(), text.size(), "r");
    read_register_filename("gates.blif");
    error_init();
    network_t *network = nullptr;
    EXPECT_EQ(read_blif_model(stream, &network), 1) << error_string();
    std::fclose(stream);
    return network;
}

class ModelsAsGates : public testing::Test {
  protected:
    shell sh;
};

TEST_F(ModelsAsGates, GateText) {
    network_t *network = model(".model and2g\n.inputs a b\n.outputs f\n.names a b f\n11 1\n.end\n");
    read_lineno = 17;
    ASSERT_EQ(read_models_as_library(network), 1);
    EXPECT_EQ(read_lineno, 17);
    ASSERT_EQ(g_calls.size(), 1u);
    const library_call &call = g_calls[0];
    ASSERT_EQ(call.words.size(), 3u);
    EXPECT_EQ(call.words[0], "read_library");
    EXPECT_EQ(call.words[1], "-a");
    EXPECT_EQ(call.text, "GATE\t\"and2g\"\t1\tf = a b;\n"
                         "PIN\ta INV 1 999 1 .2 1 .2\n"
                         "PIN\tb INV 1 999 1 .2 1 .2\n");
    EXPECT_EQ(call.mode, 0600u);
    // The file is gone once the command has run.
    struct stat st;
    EXPECT_NE(stat(call.words[2].c_str(), &st), 0);
    network_free(network);
}

TEST_F(ModelsAsGates, PinDataAreaAndCubes) {
    network_t *network = model(".model aoi\n.inputs a b c\n.outputs f\n.area 3.5\n"
                               ".delay a NONINV 1 2 0.5 0.2 0.6 0.3\n.delay c UNKNOWN 4 5 6 7 8 9\n"
                               ".names a b c t\n11- 1\n--1 1\n.names t f\n0 1\n.end\n");
    ASSERT_EQ(read_models_as_library(network), 1);
    ASSERT_EQ(g_calls.size(), 1u);
    // The collapsed function f = (a b + c)' is written cube by cube from the last.
    std::string text = g_calls[0].text;
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "GATE\t\"aoi\"\t3.5\tf = b' c' + a' c';\n")
        << text;
    EXPECT_NE(text.find("\nPIN\ta NONINV 1 2 0.5 0.2 0.6 0.3\n"
                        "PIN\tb INV 1 999 1 .2 1 .2\n"
                        "PIN\tc UNKNOWN 4 5 6 7 8 9\n"),
              std::string::npos)
        << text;
    network_free(network);
}

TEST_F(ModelsAsGates, LoadWithoutPinData) {
    // An output load on an input that is also an output sets the input's
    // load but not its phase.
    stream_capture err(stream_capture::ERR);
    network_t *network =
        model(".model buf\n.inputs a\n.outputs a f\n.output_load a 3\n.names a f\n1 1\n.end\n");
    ASSERT_EQ(read_models_as_library(network), 1);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_NE(g_calls[0].text.find("\nPIN\tIN-a NONINV 3 -1.23457e+06"), std::string::npos)
        << g_calls[0].text;
    network_free(network);
}

TEST_F(ModelsAsGates, TemporaryDirectoryWithShellCharacters) {
    bs::scratch_dir dir;
    std::string odd = dir.path() + "/x;echo hi #!'\"";
    ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
    const char *old = std::getenv("TMPDIR");
    std::string saved = old != nullptr ? old : "";
    setenv("TMPDIR", odd.c_str(), 1);
    network_t *network = model(".model inv\n.inputs a\n.outputs f\n.names a f\n0 1\n.end\n");
    testing::internal::CaptureStdout();
    ASSERT_EQ(read_models_as_library(network), 1);
    std::string out = testing::internal::GetCapturedStdout();
    if (old != nullptr)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    ASSERT_EQ(g_calls.size(), 1u);
    // The whole name is one word; nothing of it ran as a command.
    ASSERT_EQ(g_calls[0].words.size(), 3u);
    EXPECT_EQ(g_calls[0].words[2].rfind(odd + "/", 0), 0u) << g_calls[0].words[2];
    EXPECT_EQ(g_calls[0].text.rfind("GATE\t\"inv\"\t1\tf = a';\n", 0), 0u) << g_calls[0].text;
    EXPECT_EQ(out, "");
    network_free(network);
}

// A model marked as a gate, as the netlist reader marks one, is handed over
// once it has been read and checked.
int library_parser(FILE *stream, st_table *models, st_table *searched, network_t **first) {
    int status = read_blif_parse_model(stream, models, searched, first);
    read_model_t *record;
    if (st_lookup(models, "nand", &record))
        record->is_library = 1;
    return status;
}

TEST_F(ModelsAsGates, MarkedModelsDuringARead) {
    std::string text = ".model top\n.inputs a b\n.outputs f\n.subckt nand x=a y=b z=f\n.end\n"
                       ".model nand\n.inputs x y\n.outputs z\n.names x y z\n0- 1\n-0 1\n.end\n";
    FILE *stream = fmemopen(text.data(), text.size(), "r");
    read_register_filename("t.blif");
    error_init();
    network_t *network = nullptr;
    ASSERT_EQ(read_blif_models(stream, &network, library_parser), 1) << error_string();
    std::fclose(stream);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].text.rfind("GATE\t\"nand\"\t1\tz = ", 0), 0u) << g_calls[0].text;
    network_free(network);
}

} // namespace
