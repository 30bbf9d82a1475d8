// The ASTG file format: round trips, the reader's messages, the a* fix-up,
// markings and the writers.
#include "astg_nets.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads the text and writes the net back. A failed read is recorded as a test failure and gives an
// empty string, so the caller's loop goes on with its other texts.
std::string reread(const std::string &text, int elide) {
    at::holder h(at::read(text));
    EXPECT_NE(h.stg, nullptr) << text;
    return h.stg != nullptr ? at::write(h.stg, elide) : "";
}

// Compares written forms with each other and not with the source text, whose layout the writer
// need not keep. With elide the first written text must already be stable; without it one more
// round is needed before two texts can agree.
TEST(AstgRead, RoundTripsKeepTheText) {
    std::vector<std::string> texts;
    for (const char *f : {"hs.g", "choice.g", "guarded.g", "star.g", "forkjoin.g"})
        texts.push_back(at::fixture(f));
    for (int n : {2, 5, 9})
        texts.push_back(an::pipeline(n));
    for (int n : {1, 3, 7})
        texts.push_back(an::fork_join(n));
    for (const std::string &text : texts)
        for (int elide : {1, 0}) {
            std::string first = reread(text, elide);
            std::string second = reread(first, elide);
            std::string third = reread(second, elide);
            if (elide) {
                EXPECT_EQ(at::canonical(second), at::canonical(first)) << text;
            } else {
                // Written with every place, a place first made implicit is
                // named in the marking by its transitions; read back it
                // began a line and is named by itself from then on.
                EXPECT_EQ(at::canonical(third), at::canonical(second)) << text;
            }
        }
}

// Pins the writer's exact output, then the places it leaves out by default, the marking in its
// different states and the lines for internal and dummy signals.
TEST(AstgRead, WrittenForm) {
    at::holder h(at::read(at::fixture("choice.g")));
    ASSERT_NE(h.stg, nullptr);
    EXPECT_EQ(at::write(h.stg), ".model choice\n"
                                ".note  a choice between two requests\n"
                                ".inputs r1 r2\n"
                                ".outputs g\n"
                                ".graph\n"
                                "p0 (1.5,2) r2+ r1+\n"
                                "r1+ 2.5 g+\n"
                                "r2+ g+/2\n"
                                "g+ r1-\n"
                                "g+/2 r2-\n"
                                "r1- g-\n"
                                "r2- g-/2\n"
                                "g- p0\n"
                                "g-/2 p0\n"
                                ".marking {p0}\n"
                                ".end\n");
    at::holder hs(at::read(at::fixture("hs.g")));
    ASSERT_NE(hs.stg, nullptr);
    // With elide 0 the place between a+ and b+ gets its own name and line, while the marking still
    // names its place by the two transitions around it.
    std::string all = at::write(hs.stg, 0);
    EXPECT_NE(all.find("\na+ pin0\n"), std::string::npos) << all;
    EXPECT_NE(all.find("\npin0 b+\n"), std::string::npos) << all;
    EXPECT_NE(all.find(".marking {<b-,a+>}\n"), std::string::npos) << all;
    EXPECT_EQ(all.find(".internal"), std::string::npos);
    EXPECT_EQ(at::marking(hs.stg), "{<b-,a+>}\n");
    // No marking and an empty marking are written differently: has_marking 0 gives no text though
    // the token is still there, and has_marking 1 without tokens gives empty braces.
    hs.stg->has_marking = 0;
    EXPECT_EQ(at::marking(hs.stg), "");
    hs.stg->has_marking = 1;
    for (astg_vertex_t *v = hs.stg->vertices; v != nullptr; v = v->next)
        v->place.token = 0;
    EXPECT_EQ(at::marking(hs.stg), "{ }\n");
    at::holder fj(at::read(at::fixture("forkjoin.g")));
    std::string text = at::write(fj.stg);
    EXPECT_NE(text.find(".internal d\n.dummy e\n"), std::string::npos) << text;
}

// Only zeros after the decimal point go: 3.000 becomes 3, while 10 keeps its zero and -0.25 and
// 2.5 stay as they are.
TEST(AstgRead, NumbersLoseTrailingZeros) {
    at::holder h(at::read(".model n\n.inputs a\n.outputs b\n.graph\n"
                          "p (3.000,-0.25) a+\na+ 10 (2.5,0) b+\nb+ p\n.end\n"));
    ASSERT_NE(h.stg, nullptr);
    std::string text = at::write(h.stg);
    EXPECT_NE(text.find("\np (3,-0.25) a+\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\na+ 10 (2.5,0) b+\n"), std::string::npos) << text;
}

// The net expected in place of a* is is0/1 -> p -> is0/2, with a~ taking its token from p and
// putting it back. So a may toggle any number of times, or not at all, before is0/2 fires.
TEST(AstgRead, AnyToggleBecomesDummiesAroundAToggleLoop) {
    at::holder h(at::read(at::fixture("star.g")));
    ASSERT_NE(h.stg, nullptr);
    EXPECT_EQ(astg_find_trans(h.stg, "a", ASTG_ANY_X, 0, 0), nullptr);
    astg_signal_t *is0 = astg_find_sig(h.stg, "is0");
    ASSERT_NE(is0, nullptr);
    EXPECT_EQ(is0->sig_type, ASTG_DUMMY_SIG);
    astg_vertex_t *first = at::trans(h.stg, "is0/1"), *second = at::trans(h.stg, "is0/2");
    astg_vertex_t *toggle = at::trans(h.stg, "a~");
    // The lines below follow pointers from these transitions, so a missing one has to end the test
    // here; the same holds for the out edge asserted next.
    ASSERT_TRUE(first && second && toggle);
    ASSERT_EQ(astg_out_degree(first), 1);
    astg_vertex_t *p = first->out_edges->head;
    EXPECT_EQ(std::string(p->name).substr(0, 3), "pin");
    EXPECT_NE(astg_find_edge(p, second, 0), nullptr);
    EXPECT_NE(astg_find_edge(p, toggle, 0), nullptr);
    EXPECT_NE(astg_find_edge(toggle, p, 0), nullptr);
    // The neighbours of a* now meet the dummies.
    astg_vertex_t *b_plus = at::trans(h.stg, "b+"), *b_minus = at::trans(h.stg, "b-");
    EXPECT_TRUE(astg_is_rel(b_plus, first));
    EXPECT_TRUE(astg_is_rel(second, b_minus));
    EXPECT_EQ(astg_in_degree(first), 1);
    EXPECT_EQ(astg_out_degree(second), 1);
}

// One text brings out both repeated edge warnings and the warnings on vertices without in or out
// edges, and must still give a net. The carets mark the repeated token, not the first: the second
// q is at offset 8 of its line, after a 6 column line number, hence 14 spaces.
TEST(AstgRead, WarningsDoNotStopTheRead) {
    std::string said;
    at::holder h(
        at::read(".model w\n.inputs a\n.outputs b\n.graph\np a+ a+\na+ b+ q q\nb+\n.end\n", &said));
    ASSERT_NE(h.stg, nullptr) << said;
    EXPECT_NE(said.find("\nWarning: Repeated edge to this transition is ignored.\n\n   5: p a+ a+\n"
                        "           ^^\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("\nWarning: Repeated edge to this place is ignored.\n\n   6: a+ b+ q q\n"
                        "              ^\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("warning: 'b+' has no out edges\n"), std::string::npos) << said;
    EXPECT_NE(said.find("warning: 'p' has no in edges\n"), std::string::npos) << said;
    EXPECT_NE(said.find("warning: 'q' has no out edges\n"), std::string::npos) << said;
}

// One malformed text and the report it must give. The report leaves out the newline that comes
// before it, which the test adds when comparing.
struct error_case {
    const char *name;
    std::string text;
    std::string report; // message, line, shown line, caret
};

// Each text must give no net and exactly one report, compared whole, so that a second message or a
// shifted caret fails too.
TEST(AstgRead, ErrorsAreReportedWithTheirLine) {
    const std::string head = ".model e\n.inputs a\n.outputs b\n";
    error_case cases[] = {
        {"no name", ".model\n", "Error: no model name specified\n\n   1: .model\n           ^\n"},
        {"bad signal", ".inputs 1a\n",
         "Error: invalid signal name\n\n   1: .inputs 1a\n"
         "              ^^\n"},
        {"signed signal", ".outputs b+\n",
         "Error: invalid signal name\n\n   1: .outputs b+\n"
         "               ^^\n"},
        {"keyword", head + ".foo\n", "Error: unrecognized keyword\n\n   4: .foo\n      ^^^^\n"},
        {"junk", head + "junk\n",
         "Error: what is this supposed to be?\n\n   4: junk\n      ^^^^\n"},
        {"eof in graph", head + ".graph\na+ b+\n",
         "Error: unexpected end-of-file\n\n   6: <EOF>\n      ^^^^^\n"},
        {"undeclared", head + ".graph\nx+ b+\n",
         "Error: no such signal\n\n   5: x+ b+\n"
         "      ^^\n"},
        {"dummy with sign", ".model e\n.dummy d\n.graph\nd+ p\n",
         "Error: no such signal\n\n   4: d+ p\n      ^^\n"},
        {"copy number", head + ".graph\na+/x b+\n",
         "Error: unrecognizable copy number\n\n   5: a+/x b+\n      ^^^^\n"},
        {"vertex", head + ".graph\n9a b+\n",
         "Error: bad vertex description\n\n   5: 9a b+\n      ^^\n"},
        {"x coordinate", head + ".graph\np (z,1) a+\n",
         "Error: bad x coordinate\n\n   5: p (z,1) a+\n         ^\n"},
        {"comma", head + ".graph\np (1 2) a+\n",
         "Error: expecting ',' here\n\n   5: p (1 2) a+\n           ^\n"},
        {"y coordinate", head + ".graph\np (1,) a+\n",
         "Error: bad y coordinate\n\n   5: p (1,) a+\n           ^\n"},
        {"fanout place", head + ".graph\na+ {\n",
         "Error: bad fanout place\n\n   5: a+ {\n         ^\n"},
        {"bend point", head + ".graph\np a+ (1,x)\n",
         "Error: bad coordinate\n\n   5: p a+ (1,x)\n              ^\n"},
        {"place", head + ".graph\na+ b+\nb+ a+\n.marking {q}\n",
         "Error: no place with this name\n\n   7: .marking {q}\n                ^\n"},
        {"pair", head + ".graph\na+ b+\nb+ a+\n.marking {<b+,b+>}\n",
         "Error: couldn't find this edge\n\n   7: .marking {<b+,b+>}\n                      ^\n"},
        {"no transition", head + ".graph\na+ b+\nb+ a+\n.marking {<a-,b+>}\n",
         "Error: no such transition\n\n   7: .marking {<a-,b+>}\n                 ^^\n"},
        {"two lines", head + ".graph\na+ b+\nb+ a+\n.marking {<b+,a+>\n}\n",
         "Error: no place with this name\n\n   7: .marking {<b+,a+>\n                      ^\n"},
        {"brace", head + ".graph\na+ b+\nb+ a+\n.marking <b+,a+>\n",
         "Error: expecting '{' here\n\n   7: .marking <b+,a+>\n               ^\n"},
        {"end of line", head + ".graph x\n",
         "Error: expecting 'end of line' here\n\n   4: .graph x\n             ^\n"},
        {"tab and control", head + "\t\x01\n",
         "Error: what is this supposed to be?\n\n   4: \\t\\001\n           ^\n"},
        {"long line", head + ".note " + std::string(200, 'n') + "\n.bad\n",
         "Error: unrecognized keyword\n\n   6: .bad\n      ^^^^\n"},
    };
    for (const error_case &c : cases) {
        std::string said;
        astg_t *stg = at::read(c.text, &said);
        EXPECT_EQ(stg, nullptr) << c.name;
        // No holder owns this pointer, so a net from a read that unexpectedly succeeded is deleted
        // here.
        astg_delete(stg);
        EXPECT_EQ(said, "\n" + c.report) << c.name;
    }
}

// A token keeps at most 179 characters, and the warning comes once however many are dropped: 71 of
// the 250 in this name.
TEST(AstgRead, LongTokensAreCutOnce) {
    std::string name(250, 'n');
    std::string said;
    at::holder h(at::read(".model " + name + "\n.inputs a\n.end\n", &said));
    ASSERT_NE(h.stg, nullptr);
    EXPECT_EQ(said, "Warning: token truncated.\n");
    EXPECT_EQ(std::string(h.stg->name), std::string(179, 'n'));
    // A line of 200 characters arrives as two lines; the token that runs
    // over both gets carets under the part shown.
    said.clear();
    astg_t *bad = at::read(".inputs a\n" + std::string(200, 'j') + "\n", &said);
    EXPECT_EQ(bad, nullptr);
    EXPECT_EQ(said, "Warning: token truncated.\n\nError: what is this supposed to be?\n\n   3: " +
                        std::string(21, 'j') + "\n      " + std::string(21, '^') + "\n");
}

// Comments may stand alone or follow a keyword line or an edge, and nothing after .end is looked
// at, or rubbish would be an error.
TEST(AstgRead, NotesCommentsAndTheEnd) {
    at::holder h(at::read("# a comment\n.model c # trailing\n.note x # gone\n.inputs a\n"
                          ".outputs b\n.graph\na+ b+ # there\nb+ a+\n.end\nrubbish\n"));
    ASSERT_NE(h.stg, nullptr);
    EXPECT_STREQ(h.stg->name, "c");
    // The first 22 characters reach just into the .inputs line, so they show that the note lost
    // its comment but kept the space before it, with one more space behind.
    EXPECT_EQ(at::write(h.stg).substr(0, 22), ".model c\n.note x  \n.in");
    // A net just read counts as unchanged, although building it may have moved the change count.
    EXPECT_EQ(h.stg->load_change_count, h.stg->change_count);
    EXPECT_FALSE(h.stg->has_marking);
    // Without .end the input is read to its end.
    at::holder open(at::read(".model o\n.inputs a\n.outputs b\n.graph\na+ b+\nb+ a+\n.marking "
                             "{<b+,a+>}"));
    ASSERT_NE(open.stg, nullptr);
    EXPECT_EQ(at::marking(open.stg), "{<b+,a+>}\n");
}

// Reads markings and a transition name from strings in place of a file, using one io that io_init
// sets up anew for each string, also after a failed read.
TEST(AstgRead, MarkingsFromAString) {
    at::holder h(at::read(at::fixture("hs.g")));
    ASSERT_NE(h.stg, nullptr);
    // The tokens from the file are cleared first, so those found later come from the string alone.
    for (astg_vertex_t *v = h.stg->vertices; v != nullptr; v = v->next)
        v->place.token = 0;
    int before = h.stg->change_count;
    astg_io_t io;
    io_init(&io, nullptr, "{<a+,b+> pin3}");
    read_marking(&io, h.stg);
    EXPECT_EQ(io.error, 0);
    // The marking counts as one change though it sets two places. An implicit place may be given
    // by its own name too: pin3 is written back as <b-,a+>.
    EXPECT_EQ(h.stg->change_count, before + 1);
    EXPECT_EQ(at::marking(h.stg), "{<a+,b+> <b-,a+>}\n");
    std::string said = at::printed([&] {
        io_init(&io, nullptr, "{pin9}");
        read_marking(&io, h.stg);
    });
    EXPECT_EQ(io.error, -1);
    EXPECT_EQ(said, "\nError: no place with this name\n\n   0: {pin9}\n       ^^^^\n");
    // A transition name read from a string.
    io_init(&io, nullptr, "b-");
    // io_find_trans looks at the current token, so the first one has to be fetched before the
    // call.
    io_token(&io);
    EXPECT_EQ(io_find_trans(&io, h.stg, 0), at::trans(h.stg, "b-"));
}

} // namespace
