// A small gate library for the readers' tests: inverter, buffer, two-input
// AND and OR, constants, and a rising-edge D flip-flop whose output is fed
// back to its second pin.
#pragma once

#include "mapping/library.h"

namespace gl {

// A new library of those gates (not installed), read as the library reader
// reads gate models, with the "**wire**" gate; the flip-flop is appended by
// hand and has no class.
library_t *sample_library(bool constants = true);

// Installs the sample library for the life of the object, and removes and
// frees it after.
class installed {
  public:
    explicit installed(bool constants = true);
    ~installed();
    installed(const installed &) = delete;
    installed &operator=(const installed &) = delete;
    library_t *library() const { return library_; }

  private:
    library_t *library_;
};

} // namespace gl
