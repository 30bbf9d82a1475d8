/*
 * Gives a test its own temporary directory: files are written and read by names relative to it,
 * and the tree goes when the object does.
 */
#include "session.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

scratch_dir::scratch_dir() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/shell_test.XXXXXX";
    const char *made = mkdtemp(tmpl);
    EXPECT_NE(made, nullptr);
    path = made != nullptr ? made : "/tmp";
}

scratch_dir::~scratch_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::string scratch_dir::file(const std::string &name, const std::string &text) const {
    std::string full = path + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full) << text;
    return full;
}

std::string scratch_dir::read(const std::string &name) const {
    std::ifstream in(name[0] == '/' ? name : path + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
