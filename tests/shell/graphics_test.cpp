// The graphics command stream: framing, the messages of the shell, and the
// network text of plot.
#include "session.h"

#include "shell/cmd/alias.h"
#include "shell/cmd/graphics.h"

#include <cstdlib>

namespace {

// The payload has to end in its own newline, because the end marker is appended straight after it.
std::string message(const std::string &header, const std::string &payload) {
    return "#START-GRAPHICS-COMMAND\n" + header + "\n" + payload + "#END-GRAPHICS-COMMAND\n";
}

// A shell with graphics on standard error, which the test catches.
struct graphics_session {
    // Declared before s so that descriptor 2 is already caught when com_init sends its start-up
    // messages.
    tn::fd_capture graphics_fd{2};
    session s;
    // with_lib runs while s is being initialized, so ZEB_LIB is set before com_init starts; the 2
    // it returns becomes the mode that turns graphics on.
    explicit graphics_session(const char *lib = "/lib") : s(with_lib(lib)) {}
    static int with_lib(const char *lib) {
        setenv("ZEB_LIB", lib, 1);
        return 2;
    }
    ~graphics_session() {
        unsetenv("ZEB_LIB");
        // The destructor body runs before s is destroyed, so com_end finds no graphics stream and
        // the global does not carry over to the next test.
        com_graphics_stream = nullptr;
    }
};

// One input a, an internal node x = a', the output f driven by it.
network_t *small_network() {
    network_t *network = network_alloc();
    network_set_name(network, "small");
    node_t *a = tn::input(network, "a");
    node_t *x = tn::node(network, "x", {a}, {"0"});
    tn::output(network, x, "f");
    return network;
}

// Help text lands in out, so a message sent while graphics are off would show up alone in
// graphics_fd.
TEST(Graphics, OffWritesNothing) {
    tn::fd_capture graphics_fd(1);
    session s;
    tn::capture out(tn::capture::OUT);
    EXPECT_EQ(com_graphics_enabled(), 0);
    s.run("set x 1");
    com_graphics_send("zeb", "zeb", "x", "y");
    com_graphics_send_commands();
    s.run("help");
    EXPECT_EQ(graphics_fd.take(), "");
    EXPECT_NE(out.take().find("alias          echo"), std::string::npos) << "help lists as text";
}

TEST(Graphics, StartUpSetAndHelpMessages) {
    // The library name holds a semicolon and a blank, which would split a command line; it must
    // reach open_path unchanged, after the current directory and a +.
    graphics_session g(";!x y");
    std::string version = std::string(".version\t") + com_version() + "\n";
    EXPECT_EQ(g.graphics_fd.take(),
              message("cmd\tnew\tcmd", version) + message("zeb\tset\tzeb", "open_path\t.+;!x y\n"));
    g.s.run("set name 'a value'; set empty");
    EXPECT_EQ(g.graphics_fd.take(),
              message("zeb\tset\tzeb", "name\ta value\n") + message("zeb\tset\tzeb", "empty\t\n"));
    g.s.run("alias h help; help h; help -g 10x20+0+0");
    tn::capture out(tn::capture::OUT);
    g.s.run("help -a");
    EXPECT_EQ(g.graphics_fd.take(),
              message("help\tnew\thelp", ".topic\thelp\n") +
                  message("help\tnew\thelp", ".geometry\t10x20+0+0\n.topic\thelp\n"))
        << "an alias names its first word; -a lists as text";
    EXPECT_EQ(out.take(), "_best          _iloop         _which         \n");
    // The second and third arguments trade places in the header, so t, n, c is written as t, c, n.
    // A null text still makes an empty payload line.
    com_graphics_send("t", "n", "c", nullptr);
    com_graphics_send("t", "n", "c", "text");
    EXPECT_EQ(g.graphics_fd.take(), message("t\tc\tn", "\n") + message("t\tc\tn", "text\n"));
    com_graphics_send_commands();
    // The list is exact and in byte order, so _ sorts before the letters. The alias h is not in
    // it, and a new built-in command has to be added here.
    EXPECT_EQ(g.graphics_fd.take(),
              message("zeb\tcommands\tzeb", "_best\n_iloop\n_which\nalias\necho\nhelp\nhistory\n"
                                            "quit\nsave\nset\nsource\ntime\nunalias\nundo\nunset\n"
                                            "usage\n"));
}

TEST(Graphics, FramingIsChecked) {
    // With no stream set, opening must abort. EXPECT_DEATH runs its statement in a child process,
    // so the test itself goes on with its globals unchanged.
    EXPECT_DEATH(com_graphics_open("a", "b", "c"), "Failed assertion .* of `commisc'");
    com_graphics_stream = stdout;
    EXPECT_DEATH(com_graphics_close(stderr), "Failed assertion .* of `commisc'");
    FILE *stream = com_graphics_open("a", "b", "c");
    EXPECT_DEATH(com_graphics_open("a", "b", "c"), "Failed assertion .* of `commisc'");
    com_graphics_close(stream);
    com_graphics_stream = nullptr;
}

TEST(Plot, NetworkText) {
    network_t *network = small_network();
    std::string text;
    {
        char *buffer;
        size_t size;
        FILE *stream = open_memstream(&buffer, &size);
        com_plot_write_network(stream, network, 0);
        com_plot_write_network(stream, network, 1);
        // open_memstream makes buffer and size valid only at a flush or close; the buffer is then
        // the caller's to free.
        std::fclose(stream);
        text = buffer;
        std::free(buffer);
    }
    // The lines both modes share. Mode 0 adds a label after each node line, where x shows as {f},
    // the output it drives; mode 1 writes the internal names alone.
    const char *body = ".model\tsmall\n.inputs\ta\n.outputs\tf\n.node\tx\ta\n";
    EXPECT_EQ(text, std::string(body) + ".label\tx\t{f}\n.node\tf\tx\n.label\tf\t{f}\n" + body +
                        ".node\tf\tx\n");
    network_free(network);
}

TEST(Plot, LatchesAndUnnamedNetworks) {
    network_t *network = network_alloc();
    node_t *a = tn::input(network, "a");
    node_t *q = tn::input(network, "q");
    node_t *d = tn::node(network, "d", {a, q}, {"11"});
    node_t *one = tn::node(network, "one", {}, {""});
    tn::output(network, d, "o");
    node_t *next = tn::output(network, d, "next");
    tn::output(network, one, "k");
    latch_t *latch;
    // Pairing next with q takes them out of .outputs and .inputs, and the .latch line names them
    // instead. The constant node one has no fanins and gets no .node line of its own.
    network_create_latch(network, &latch, next, q);
    char *buffer;
    size_t size;
    FILE *stream = open_memstream(&buffer, &size);
    com_plot_write_network(stream, network, 1);
    std::fclose(stream);
    EXPECT_STREQ(buffer, ".model\tunknown\n.inputs\ta\n.outputs\to\tk\n.node\td\ta\tq\n"
                         ".node\to\td\n.node\tnext\td\n.node\tk\tone\n.latch\tnext\tq\n");
    std::free(buffer);
    network_free(network);
}

TEST(Plot, Messages) {
    graphics_session g;
    (void)g.graphics_fd.take();
    com_add_command("plot", com_plot, 0);
    tn::capture out(tn::capture::OUT);
    const char *usage = "usage: plot [-n name] [-i] [-k] [-g geom] [-r]\n"
                        "    -k\t\tclose plot window.\n"
                        "    -r\t\treplace plot with updated network.\n"
                        "    -i\t\tuse internal node names.\n"
                        "    -g geom\tinitial geometry, WxH+X+Y formats\n"
                        "    -n name\tuse name instead of network name.\n";
    tn::capture err(tn::capture::ERR);
    EXPECT_EQ(g.s.run("plot"), 0) << "no network";
    EXPECT_EQ(out.take(), usage);
    g.s.network = small_network();
    EXPECT_EQ(g.s.run("plot -z"), 1);
    EXPECT_EQ(out.take(), usage);
    // The option error arrives on descriptor 2 itself, not through err, so it is found among the
    // graphics messages.
    EXPECT_EQ(g.graphics_fd.take(), "plot: unknown option z\n");
    EXPECT_EQ(g.s.run("plot -d"), 0) << "no don't-care network";
    EXPECT_EQ(out.take(), usage);
    (void)err.take();
    EXPECT_EQ(g.graphics_fd.take(), "");
    const char *text = ".model\tsmall\n.inputs\ta\n.outputs\tf\n.node\tx\ta\n.node\tf\tx\n";
    // The replace drops the geometry 9x9, and -n changes the name in the header but leaves .model
    // as small. In the last command -k wins over -r and sends an empty payload line.
    ASSERT_EQ(g.s.run("plot -i -g 1x2+3+4; plot -r -i -g 9x9 -n other; plot -k -r"), 0);
    EXPECT_EQ(g.graphics_fd.take(),
              message("blif\tnew\tsmall", std::string(".geometry\t1x2+3+4\n") + text) +
                  message("blif\treplace\tother", text) + message("blif\tclose\tsmall", "\n"));
    EXPECT_EQ(out.take(), "");
}

} // namespace
