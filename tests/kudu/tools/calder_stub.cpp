// Test stand-in for the two-level minimizer, enough for kudu's code expansion:
// reads ".i", ".o 1", one cube with output 1 and cubes with output "-", and
// writes ".i", ".o", ".p 1", one cube that holds the first cube and otherwise
// only don't-care points, and ".e". The cube is grown one position at a time,
// left to right, while every point it covers stays allowed.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

int main() {
    int n = -1;
    std::string on;
    std::vector<std::string> allowed;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string cube, out;
        if (!(words >> cube) || cube[0] == '#')
            continue;
        if (cube == ".i") {
            words >> n;
            continue;
        }
        if (cube[0] == '.')
            continue;
        words >> out;
        if (out == "1")
            on = cube;
        allowed.push_back(cube);
    }
    if (n < 0 || n > 24 || on.size() != (size_t)n) {
        std::fprintf(stderr, "calder stand-in: bad input\n");
        return 2;
    }
    std::vector<bool> ok(1UL << n, false);
    for (const std::string &c : allowed) {
        unsigned long v = 0;
        for (char ch : c)
            v = v << 1 | (ch == '1');
        ok[v] = true;
    }
    auto all_allowed = [&](const std::string &cube) {
        std::vector<unsigned long> points = {0};
        for (char ch : cube) {
            std::vector<unsigned long> next;
            for (unsigned long p : points) {
                if (ch != '1')
                    next.push_back(p << 1);
                if (ch != '0')
                    next.push_back(p << 1 | 1);
            }
            points.swap(next);
        }
        for (unsigned long p : points)
            if (!ok[p])
                return false;
        return true;
    };
    std::string cube = on;
    for (int k = 0; k < n; k++) {
        std::string wider = cube;
        wider[k] = '-';
        if (all_allowed(wider))
            cube = wider;
    }
    std::printf(".i %d\n.o 1\n.p 1\n%s 1\n.e\n", n, cube.c_str());
    return 0;
}
