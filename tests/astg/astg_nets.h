// ASTG texts of scalable nets, for the tests and the benchmarks.
#pragma once

#include <string>

namespace an {

// n handshake stages in a row: x0 (the input) .. x{n-1}; stage i rises after
// stage i-1 rose and stage i+1 fell, and falls after stage i-1 fell and
// stage i+1 rose. A live, safe marked graph with every signal at 0.
inline std::string pipeline(int n) {
    std::string text = ".model pipe" + std::to_string(n) + "\n.inputs x0\n.outputs";
    for (int i = 1; i < n; i++)
        text += " x" + std::to_string(i);
    text += "\n.graph\n";
    std::string marking;
    for (int i = 1; i < n; i++) {
        std::string a = "x" + std::to_string(i - 1), b = "x" + std::to_string(i);
        text += a + "+ " + b + "+\n" + a + "- " + b + "-\n";
        text += b + "+ " + a + "-\n" + b + "- " + a + "+\n";
        marking += (i > 1 ? " <" : "<") + b + "-," + a + "+>";
    }
    return text + ".marking {" + marking + "}\n.end\n";
}

// a+ forks into b1+ .. bn+, which join into a-; a- forks into the falls,
// which join into a+.
inline std::string fork_join(int n) {
    std::string text = ".model fj" + std::to_string(n) + "\n.inputs a\n.outputs";
    for (int i = 1; i <= n; i++)
        text += " b" + std::to_string(i);
    text += "\n.graph\n";
    std::string rise = "a+", fall = "a-", marking;
    for (int i = 1; i <= n; i++) {
        std::string b = "b" + std::to_string(i);
        rise += " " + b + "+";
        fall += " " + b + "-";
        text += b + "+ a-\n" + b + "- a+\n";
        marking += (i > 1 ? " <" : "<") + b + "-,a+>";
    }
    return text + rise + "\n" + fall + "\n.marking {" + marking + "}\n.end\n";
}

} // namespace an
