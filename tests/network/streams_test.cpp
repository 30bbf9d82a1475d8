// The shell's two streams as the packages reach them.
#include "capture.h"

#include "shell/shell.h"

#include <gtest/gtest.h>

namespace {

// Each capture redirects only the stream it names, and only while it is in scope, so the inner
// blocks also check that the other stream is untouched.
TEST(Streams, StandardUntilPointedElsewhere) {
    EXPECT_EQ(com_out_stream(), stdout);
    EXPECT_EQ(com_err_stream(), stderr);
    {
        stream_capture out(stream_capture::OUT);
        EXPECT_NE(com_out_stream(), stdout);
        EXPECT_EQ(com_err_stream(), stderr);
        std::fputs("listing\n", com_out_stream());
        EXPECT_EQ(out.text(), "listing\n");
    }
    EXPECT_EQ(com_out_stream(), stdout);
    {
        stream_capture err(stream_capture::ERR);
        EXPECT_EQ(com_out_stream(), stdout);
        std::fputs("note", com_err_stream());
        // take() hands over the captured text and empties it, whereas text() only reads it.
        EXPECT_EQ(err.take(), "note");
        EXPECT_EQ(err.text(), "");
    }
    EXPECT_EQ(com_err_stream(), stderr);
}

} // namespace
