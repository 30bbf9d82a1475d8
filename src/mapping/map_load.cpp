// The mapping run's use of the fanout delay model: the estimated load of a
// number of fanouts, and the end of the run's delay data.
#include "foundation/util.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/library.h"
#include "mapping/map_int.h"
#include "shell/shell.h"

#include <algorithm>
#include <cstdio>

// The default inverter's input load per fanout; under estimation 2 a large
// fanout is assumed to be buffered by the best number of copies of it.
double map_load_estimate(int n) {
    int buffer = fanout_delay_get_buffer_index(lib_default_inverter());
    double load = fanout_delay_get_buffer_load(buffer);
    int estimation = map_run_options().load_estimation;
    switch (estimation) {
    case 0:
        return 0.0;
    case 1:
        return n * load;
    case 2: {
        int k = fanout_delay_get_buffer_fanout(buffer, buffer, n * load, n);
        return std::min(n * load, k * load);
    }
    default:
        std::fprintf(com_err_stream(), "unrecognized value of global.load_estimation: %d\n",
                     estimation);
        util_fail("map_delay", "unrecognized value of global.load_estimation");
    }
}

void map_delay_end() {
    fanout_delay_end();
}
