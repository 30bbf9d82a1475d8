/*
 * Redirects a shell stream to a temporary file for the object's lifetime and hands it back with a
 * null pointer before closing the file, so the shell is not left with a closed one.
 */
#include "capture.h"

#include "shell/shell.h"

#include <gtest/gtest.h>

stream_capture::stream_capture(which stream) : stream_(stream), file_(std::tmpfile()) {
    EXPECT_NE(file_, nullptr);
    if (stream_ == OUT)
        com_set_out_stream(file_);
    else
        com_set_err_stream(file_);
}

stream_capture::~stream_capture() {
    if (stream_ == OUT)
        com_set_out_stream(nullptr);
    else
        com_set_err_stream(nullptr);
    std::fclose(file_);
}

std::string stream_capture::text() {
    // Flushing first makes the position the full length of what was written.
    std::fflush(file_);
    long end = std::ftell(file_);
    std::string s((size_t)end, '\0');
    std::rewind(file_);
    size_t got = std::fread(s.data(), 1, s.size(), file_);
    s.resize(got);
    // Back to the end, so that later output is added after the text just read and does not
    // overwrite it.
    std::fseek(file_, 0, SEEK_END);
    return s;
}

std::string stream_capture::take() {
    std::string s = text();
    std::fclose(file_);
    file_ = std::tmpfile();
    if (stream_ == OUT)
        com_set_out_stream(file_);
    else
        com_set_err_stream(file_);
    return s;
}
