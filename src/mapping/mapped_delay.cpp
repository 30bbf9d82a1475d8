// The mapped delay model: a node without a gate is measured by mapping it
// alone onto the current library.
#include "mapping/delay.h"
#include "mapping/library.h"

void delay_mapped_pin_records(node_t *node) {
    (void)node;
    if (lib_get_library() == nullptr)
        delay_error("Mapped Delay model: no current library\n");
    // The one-node mapping comes with the mapper; until then it fails, and
    // a failed mapping leaves its own message (here none) in the buffer.
    delay_error("");
}
