// Writes a gate library and a large structural VHDL netlist over it, for
// timing the converter: gen <instances> <directory>.
#include <cstdio>
#include <cstdlib>
#include <string>

// Writes lib.genlib and design.vhd into a directory that must already exist, since fopen does not
// create it. Exit status 2 means wrong usage, 1 a file that could not be opened.
int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <instances> <directory>\n", argv[0]);
        return 2;
    }
    long n = std::atol(argv[1]);
    // Also catches text that is not a number, for which atol returns 0. The minimum guarantees
    // that n0 and n1, read by the closing instance, exist.
    if (n < 8) {
        n = 8;
    }
    std::string dir = argv[2];
    FILE *lib = std::fopen((dir + "/lib.genlib").c_str(), "w");
    FILE *v = std::fopen((dir + "/design.vhd").c_str(), "w");
    if (!lib || !v) {
        std::perror("gen");
        return 1;
    }
    // Only inv, nand2 and dlatch are gates here; slice, used below, is declared just as a
    // component in the netlist.
    std::fputs("GATE inv 1 O=!a;\nPIN a INV 1 999 1 0 1 0\n"
               "GATE nand2 2 O=!(a*b);\nPIN * INV 1 999 1 0 1 0\n"
               "LATCH dlatch 4 Q=D;\nPIN D NONINV 1 999 1 0 1 0\nSEQ Q ANY ACTIVE_HIGH\n"
               "CONTROL CLK 1 999 1 0 1 0\n",
               lib);
    std::fclose(lib);

    // The highest bus used is (n - 1) / 64, so this is always enough: n = 100 needs b0 and b1 and
    // gets 2, while n = 64 gets a spare b1.
    const long buses = n / 64 + 1;
    std::fputs("-- generated netlist\n"
               "entity big is\n"
               "  port ( clk : in bit;\n"
               "         din : in bit_vector(63 downto 0);\n"
               "         dout : out bit_vector(0 to 7) );\n"
               "end big;\n\n"
               "architecture structural of big is\n"
               "  component inv port ( a : in bit; O : out bit ); end component;\n"
               "  component nand2 port ( a, b : in bit; O : out bit ); end component;\n"
               "  component dlatch port ( D, CLK : in bit; Q : out bit ); end component;\n"
               "  component slice port ( x : in bit_vector(1 downto 0); z : out bit );"
               " end component;\n",
               v);
    // Sixteen names per declaration keep the lines short; the last may hold fewer, as with n = 20,
    // where it declares n16 to n19.
    for (long k = 0; k < n; k += 16) {
        std::fputs("  signal ", v);
        for (long j = k; j < k + 16 && j < n; j++)
            std::fprintf(v, "%sn%ld", j == k ? "" : ", ", j);
        std::fputs(" : bit;\n", v);
    }
    for (long b = 0; b < buses; b++)
        std::fprintf(v, "  signal b%ld : bit_vector(63 downto 0);\n", b);
    std::fputs("begin\n", v);
    for (long k = 0; k < n; k++) {
        long prev = k - 1;
        // Each step drives n<k>, and the inv, nand2 and dlatch steps read the net of the step
        // before, which forms long chains; step 0 has no predecessor and starts from din(0).
        std::string in = prev < 0 ? "din(0)" : "n" + std::to_string(prev);
        switch (k % 4) {
        case 0:
            std::fprintf(v, "  u%ld : inv port map ( a => %s, O => n%ld );\n", k, in.c_str(), k);
            break;
        case 1:
            std::fprintf(v, "  u%ld : nand2 port map ( a => %s, b => din(%ld), O => n%ld );\n", k,
                         in.c_str(), k % 64, k);
            break;
        case 2:
            // The latch drives a bus bit instead of a net, so a second instance, w<k>, carries the
            // value on to n<k>. Every fourth step thus writes two instances, and the netlist holds
            // more than n.
            std::fprintf(v, "  u%ld : dlatch port map ( D => %s, CLK => clk, Q => b%ld(%ld) );\n",
                         k, in.c_str(), k / 64, k % 64);
            std::fprintf(v, "  w%ld : inv port map ( a => b%ld(%ld), O => n%ld );\n", k, k / 64,
                         k % 64, k);
            break;
        default:
            // Here k % 4 is 3, so the lower bit of the range is the one driven by the latch just
            // before: k = 67 reads b1(3 downto 2), and u66 drives b1(2). Because 64 is a multiple
            // of 4, the range never crosses into another bus.
            std::fprintf(v, "  u%ld : slice port map ( x => b%ld(%ld downto %ld), z => n%ld );\n",
                         k, k / 64, k % 64, k % 64 - 1, k);
            break;
        }
    }
    // Associates a slice of the formal port with a concatenation, so n0 goes to x(1) and n1 to
    // x(0).
    std::fputs("  o0 : slice port map ( x(1 downto 0) => n0 & n1, z => dout(0) );\n"
               "end structural;\n",
               v);
    std::fclose(v);
    return 0;
}
