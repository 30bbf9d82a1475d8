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

// a+ forks into n branches that join into a-, and a- forks into their falls,
// which join into a+. A branch is one signal b<i>, or with depth d a chain
// b<i>_1 .. b<i>_d that rises (and falls) in order: 2 (d+1)^n states.
inline std::string fork_join(int n, int depth = 1) {
    std::string text = ".model fj" + std::to_string(n) +
                       (depth > 1 ? "x" + std::to_string(depth) : "") + "\n.inputs a\n.outputs";
    auto name = [&](int i, int j) {
        return "b" + std::to_string(i) + (depth > 1 ? "_" + std::to_string(j) : "");
    };
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= depth; j++)
            text += " " + name(i, j);
    text += "\n.graph\n";
    std::string rise = "a+", fall = "a-", marking;
    for (int i = 1; i <= n; i++) {
        rise += " " + name(i, 1) + "+";
        fall += " " + name(i, 1) + "-";
        for (int j = 1; j < depth; j++) {
            text += name(i, j) + "+ " + name(i, j + 1) + "+\n";
            text += name(i, j) + "- " + name(i, j + 1) + "-\n";
        }
        text += name(i, depth) + "+ a-\n" + name(i, depth) + "- a+\n";
        marking += (i > 1 ? " <" : "<") + name(i, depth) + "-,a+>";
    }
    return text + rise + "\n" + fall + "\n.marking {" + marking + "}\n.end\n";
}

} // namespace an
