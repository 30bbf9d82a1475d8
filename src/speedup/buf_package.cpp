// The buffering package's start and end while buffering is not built: no
// record, no daemons, no hook.
#include "speedup/buffer.h"

void buf_init_package() {}

void buf_end_package() {}
