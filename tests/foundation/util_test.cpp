/*
 * Checks the option scanner, the allocators, time formatting and the fatal-error messages. The
 * scanner runs from a table: each row is turned into an argument vector, scanned to the end and
 * compared with the letters, messages, index and argument expected. The allocator tests fill
 * blocks with known bytes and read them back later, so overlap or lost content shows up. Functions
 * that end the process run in child processes, where exit status and stderr can be examined.
 */
#include "foundation/util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Scan {
    std::vector<std::string> words;
    // A colon after a letter means that the option takes an argument.
    std::string options;
    std::string expected; // letters returned, '?' for errors, '.' for the end
    int index_after;      // util_option_index when the scan ended
    std::string stderr_text;
    // The argument seen last during the scan, or empty if no option had one.
    std::string last_arg;
};

class OptionScan : public ::testing::TestWithParam<Scan> {};

TEST_P(OptionScan, ReturnsLettersArgumentsAndMessages) {
    const Scan &s = GetParam();
    // A writable copy, because the table row is const and the scanner takes char pointers. It must
    // not grow once argv points into it.
    std::vector<std::string> store = s.words;
    std::vector<char *> argv;
    for (auto &w : store)
        argv.push_back(w.data());
    // Ends the vector with a null pointer as main's argv does; the count passed below leaves it
    // out.
    argv.push_back(nullptr);
    // The scanner keeps its position in globals, so a scan must start with a reset or it would
    // continue from the previous row.
    util_reset_options();
    testing::internal::CaptureStderr();
    std::string got, arg;
    for (;;) {
        int c = util_next_option((int)store.size(), argv.data(), s.options.c_str());
        if (c == -1) {
            got += '.';
            break;
        }
        got += (char)c;
        // The argument is copied inside the loop, as the next call may change the global pointer.
        if (util_option_arg != nullptr)
            arg = util_option_arg;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), s.stderr_text);
    EXPECT_EQ(got, s.expected);
    EXPECT_EQ(util_option_index, s.index_after);
    EXPECT_EQ(arg, s.last_arg);
}

// An error does not end the scan: -xc gives ? and then c. A double dash is consumed, leaving index
// 3, while a single dash ends the scan unconsumed at index 2. A colon in the option string is
// never itself an option.
INSTANTIATE_TEST_SUITE_P(
    Table, OptionScan,
    ::testing::Values(Scan{{"p", "-v", "3"}, "v:hca:", "v.", 3, "", "3"},
                      Scan{{"p", "-v3"}, "v:hca:", "v.", 2, "", "3"},
                      Scan{{"p", "-v"}, "v:hca:", "?.", 2, "p: v requires an argument\n", ""},
                      Scan{{"p", "-x"}, "v:hca:", "?.", 2, "p: unknown option x\n", ""},
                      Scan{{"p", "-ca", "fast", "rest"}, "v:hca:", "ca.", 3, "", "fast"},
                      Scan{{"p", "-c", "--", "-h"}, "v:hca:", "c.", 3, "", ""},
                      Scan{{"p", "-c", "-", "-h"}, "v:hca:", "c.", 2, "", ""},
                      Scan{{"p", "-:"}, "v:hca:", "?.", 2, "p: unknown option :\n", ""},
                      Scan{{"p", "-xc"}, "v:hca:", "?c.", 2, "p: unknown option x\n", ""},
                      Scan{{"p"}, "v:hca:", ".", 1, "", ""},
                      Scan{{"p", "file", "-c"}, "v:hca:", ".", 1, "", ""}));

// Sizes of zero and below still give at least four writable bytes, as the write to p[3] needs.
TEST(Alloc, NonPositiveSizesGiveUsableBlocks) {
    for (long size : {0L, -5L}) {
        char *p = (char *)util_alloc(size);
        ASSERT_NE(p, nullptr);
        p[0] = p[3] = 'x';
        util_release(p);
    }
    // Resizing a null pointer acts as a plain allocation.
    char *q = (char *)util_alloc_resize(nullptr, 10);
    ASSERT_NE(q, nullptr);
    q[9] = 0;
    q = (char *)util_alloc_resize(q, 100);
    q[99] = 0;
    util_release(q);
    util_release(nullptr);
}

TEST(Alloc, StrsavCopies) {
    const char *s = "abc";
    char *c = util_strsav(s);
    EXPECT_STREQ(c, "abc");
    EXPECT_NE((const void *)c, (const void *)s);
    util_release(c);
}

// Small blocks of every size, more than one arena holds of some, keep their
// bytes; resizing keeps them too, past the small sizes as well, and released
// blocks are handed out again.
TEST(Alloc, SmallBlocksKeepTheirBytesThroughResizeAndReuse) {
    std::vector<std::pair<unsigned char *, long>> blocks;
    for (long k = 0; k < 400000; k++) {
        // Sizes run from 1 to 70 and start over, so small and somewhat larger requests are mixed.
        long size = 1 + k % 70;
        auto *p = (unsigned char *)util_alloc_small(size);
        // The pattern depends on block and offset, so neighbouring blocks differ and an overlap is
        // noticed.
        for (long i = 0; i < size; i++)
            p[i] = (unsigned char)(k + i);
        blocks.push_back({p, size});
    }
    bool intact = true;
    // Checked only after all blocks exist, to catch a later allocation that damaged an earlier
    // one.
    for (size_t k = 0; k < blocks.size(); k++)
        for (long i = 0; i < blocks[k].second; i++)
            intact = intact && blocks[k].first[i] == (unsigned char)(k + i);
    EXPECT_TRUE(intact);
    // Every seventh block grows by 100 bytes. As 70 is a multiple of 7, the old sizes here are 1,
    // 8, 15 and so on up to 64.
    for (size_t k = 0; k < blocks.size(); k += 7) {
        long size = blocks[k].second;
        auto *p = (unsigned char *)util_alloc_resize(blocks[k].first, size + 100);
        for (long i = 0; i < size; i++)
            intact = intact && p[i] == (unsigned char)(k + i);
        // Resizing may move the block, so the old pointer must be replaced before the release
        // loop.
        blocks[k].first = p;
    }
    EXPECT_TRUE(intact);
    for (auto &b : blocks)
        util_release(b.first);
    char *name = util_small_strsav("core/nblk/u123456/z");
    EXPECT_STREQ(name, "core/nblk/u123456/z");
    // Read while the first name is still held. Both names need 20 bytes with the terminator, so
    // the second can take over the released block and the count ends up the same.
    long before = util_small_bytes();
    util_release(name);
    char *again = util_small_strsav("core/nblk/u654321/z");
    EXPECT_EQ(util_small_bytes(), before);
    util_release(again);
}

// Page blocks come zeroed, small and large alike, keep what is written over
// their whole size, and give their bytes back when released; a block taken
// again after a release of the same size is zeroed again.
TEST(Alloc, PageBlocksAreZeroedAndGiveTheirBytesBack) {
    long before = util_pages_bytes();
    // The sizes lie well below, just below, at and above 4 MB (4194304 bytes).
    for (long size : {16L, 4096L, (4L << 20) - 8, 4L << 20, (6L << 20) + 3}) {
        // The second round may receive the memory that the first filled with 0xA5, so its zero
        // check covers clearing on reuse.
        for (int round = 0; round < 2; round++) {
            auto *p = (unsigned char *)util_alloc_pages(size);
            ASSERT_NE(p, nullptr);
            bool zero = true;
            for (long i = 0; i < size; i++)
                zero = zero && p[i] == 0;
            EXPECT_TRUE(zero) << size;
            std::memset(p, 0xA5, (size_t)size);
            EXPECT_EQ(p[size - 1], 0xA5);
            // The release is told the size, which must be the one requested.
            util_release_pages(p, size);
            EXPECT_EQ(util_pages_bytes(), before) << size;
        }
    }
}

// Digits are cut off, not rounded: 12345 ms is 12.34 sec, not 12.35.
TEST(CpuTime, FormatsTruncatedHundredths) {
    EXPECT_STREQ(util_format_msec(5), "0.00 sec");
    EXPECT_STREQ(util_format_msec(1999), "1.99 sec");
    EXPECT_STREQ(util_format_msec(12345), "12.34 sec");
    EXPECT_GE(util_cpu_msec(), 0);
}

TEST(FatalDeathTest, WritesConventionalMessages) {
    EXPECT_EXIT(util_fatal_at("graph", 12, "boom"), ::testing::ExitedWithCode(1),
                "Fatal error: file graph, line 12\nboom\nAbort!");
    // The message quotes the source text of the condition; the line number is left open so that
    // edits here do not break the test.
    EXPECT_EXIT(util_assert(1 == 2, "var_set"), ::testing::ExitedWithCode(1),
                "Failed assertion 1 == 2 at line [0-9]+ of `var_set'.\nAbort!");
}

} // namespace
