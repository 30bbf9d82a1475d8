// Catches what the shell's output or error stream receives while it lives,
// by pointing the stream at a temporary file.
#pragma once

#include <cstdio>
#include <string>

class stream_capture {
  public:
    enum which { OUT, ERR };
    explicit stream_capture(which stream);
    ~stream_capture();
    stream_capture(const stream_capture &) = delete;
    stream_capture &operator=(const stream_capture &) = delete;
    // Everything written so far; the capture goes on.
    std::string text();
    // The text so far, and start afresh.
    std::string take();

  private:
    which stream_;
    FILE *file_;
};
