// The reader state shared by the network readers, their messages, nodes by
// name, and the logical lines and words of BLIF text.
#include "network/io/io.h"

#include "foundation/util.h"
#include "network/io/io_int.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

int read_one_model = 0;
std::string read_next_model_name;

namespace {

char *word_cursor = nullptr;

// prompt2 is shown before each line typed at the terminal.
void prompt(FILE *stream) {
    if (stream != stdin)
        return;
    const char *text = com_get_flag("prompt2");
    if (text != nullptr) {
        std::fputs(text, stdout);
        std::fflush(stdout);
    }
}

void newline_consumed(FILE *stream) {
    read_lineno++;
    prompt(stream);
}

constexpr bool is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The characters that end a run of plain ones in read_line.
struct special_chars {
    bool of[256] = {};
    constexpr special_chars() {
        for (int c = 0; c < 256; c++)
            of[c] = c == '\\' || c == '#' || is_blank(c);
    }
};
constexpr special_chars kSpecial;

} // namespace

node_t *read_find_or_create_node(network_t *network, const char *name) {
    return read_find_or_create_node_hashed(network, name, names_hash(name));
}

node_t *read_find_or_create_node_hashed(network_t *network, const char *name, std::uint32_t sum) {
    node_t *node = names_table_find_hashed(network->name_table, name, sum);
    if (node == nullptr) {
        node = node_alloc();
        node->name = util_small_strsav(name);
        names_expect_hash(node, sum);
        network_add_node(network, node);
    } else if (node->type == PRIMARY_OUTPUT) {
        node = node->fanin[0];
    }
    return node;
}

node_t *read_find_or_create_node_phase(network_t *network, const char *name, int output) {
    size_t length = std::strlen(name);
    if (length >= 2 && name[length - 1] == '\'' && network_find_node(network, name) == nullptr) {
        std::string base(name, length - 1);
        node_t *positive = read_find_or_create_node(network, base.c_str());
        node_t *node = read_find_or_create_node(network, name);
        if (!output) {
            node_t *literal = node_literal(positive, 0);
            node_replace(node, literal);
        } else if (read_node_undefined(positive)) {
            // A definition the file gives elsewhere is kept.
            node_t *literal = node_literal(node, 0);
            node_replace(positive, literal);
        }
        return node;
    }
    node_t *node = read_find_or_create_node(network, name);
    if ((std::strcmp(name, "0") == 0 || std::strcmp(name, "1") == 0) && node->type == INTERNAL) {
        node_t *constant = node_constant(name[0] == '1');
        node_replace(node, constant);
    }
    return node;
}

node_t *read_find_node_of_kind(network_t *network, const char *name, int kind) {
    node_t *node = network_find_node(network, name);
    if (node == nullptr)
        return nullptr;
    switch (kind) {
    case 0:
        return network_is_real_pi(network, node) ? node : nullptr;
    case 1:
        return network_is_real_po(network, node) ? node : nullptr;
    case 2:
    case 3: {
        if (!network_is_real_po(network, node))
            return nullptr;
        node_t *driver = node->fanin[0];
        // A buffer chain is at most as long as the network is large.
        for (int steps = lsLength(network->nodes);
             steps > 0 && driver->type == INTERNAL && driver->nin == 1 && driver->F != nullptr &&
             driver->F->count == 1 && node_get_literal(sf_set(driver->F, 0), 0) == 2;
             steps--)
            driver = driver->fanin[0];
        if (driver->type != PRIMARY_INPUT)
            return nullptr;
        latch_t *latch = latch_from_node(driver);
        if (latch == nullptr || latch->output != driver)
            return nullptr;
        return kind == 2 ? driver : latch->input;
    }
    default:
        return nullptr;
    }
}

void read_mark_generated_name(network_t *network, node_t *node) {
    node_serial_t number;
    if (node->name == nullptr || !name_is_generated(node->name, &number))
        return;
    std::string marked = read_printf(" %" PRId64, (std::int64_t)number);
    if (network_find_node(network, marked.c_str()) != nullptr)
        return;
    network_change_name(network, node, util_strsav(marked.c_str()));
}

namespace {

// The physical line getline gave last, kept for the next one.
char *physical = nullptr;
size_t capacity = 0;

// The logical line that starts, or goes on, with the got characters of the
// physical line in hand; further physical lines are taken while a
// backslash continues it or only blanks and comments were met.
int finish_line(FILE *stream, std::string *line, ssize_t got) {
    bool blank_pending = false; // white space seen since the last kept character
    for (;; got = getline(&physical, &capacity, stream)) {
        if (got <= 0)
            return line->empty() ? -1 : 0;
        const char *p = physical, *end = physical + got;
        // Without a newline at its end the physical line ends the stream.
        const bool last = end[-1] != '\n';
        while (p < end) {
            char c = *p++;
            if (c == '\\') {
                if (p == end)
                    return line->empty() ? -1 : 0;
                char next = *p++;
                if (next == '\n') {
                    newline_consumed(stream);
                    blank_pending = !line->empty();
                    continue;
                }
                if (blank_pending)
                    line->push_back(' ');
                blank_pending = false;
                line->push_back(next);
                continue;
            }
            if (c == '#') {
                if (last)
                    return line->empty() ? -1 : 0;
                p = end;
                c = '\n';
            }
            if (c == '\n') {
                newline_consumed(stream);
                if (!line->empty())
                    return 0;
                continue;
            }
            if (is_blank(c)) {
                blank_pending = !line->empty();
                continue;
            }
            // A single space between plain characters stays in the run: most
            // lines are words a space apart, taken in one append.
            const char *run = p - 1;
            for (;;) {
                while (p < end && !kSpecial.of[(unsigned char)*p])
                    p++;
                if (p + 1 < end && *p == ' ' && !kSpecial.of[(unsigned char)p[1]])
                    p += 2;
                else
                    break;
            }
            if (blank_pending)
                line->push_back(' ');
            blank_pending = false;
            line->append(run, (size_t)(p - run));
        }
        if (last)
            return line->empty() ? -1 : 0;
    }
}

// Whether the n characters are a logical line as they stand: words of plain
// characters (no NUL either) a single space apart, nothing before the first
// or after the last. Most lines of a large file are, and such a line needs
// neither the character loop of finish_line nor a search for its blanks:
// the start of every word after the first goes into starts.
bool plain_words(const char *p, size_t n, std::vector<size_t> &starts) {
    starts.clear();
    if (n == 0 || p[0] == ' ' || p[n - 1] == ' ')
        return false;
    starts.push_back(0);
    bool space_before = false; // the character before position i is a space
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i nine = _mm_set1_epi8(9), four = _mm_set1_epi8(4);
    const __m128i backslash = _mm_set1_epi8('\\'), hash = _mm_set1_epi8('#');
    const __m128i space = _mm_set1_epi8(' '), zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128((const __m128i *)(p + i));
        // Tab, newline, vertical tab, form feed and carriage return are 9 to 13.
        __m128i t = _mm_sub_epi8(v, nine);
        __m128i bad = _mm_cmpeq_epi8(_mm_min_epu8(t, four), t);
        bad = _mm_or_si128(bad, _mm_cmpeq_epi8(v, backslash));
        bad = _mm_or_si128(bad, _mm_cmpeq_epi8(v, hash));
        bad = _mm_or_si128(bad, _mm_cmpeq_epi8(v, zero));
        if (_mm_movemask_epi8(bad) != 0)
            return false;
        unsigned spaces = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, space));
        if ((spaces & (spaces >> 1)) != 0 || (space_before && (spaces & 1u)))
            return false;
        space_before = (spaces >> 15) != 0;
        for (; spaces != 0; spaces &= spaces - 1)
            starts.push_back(i + (size_t)__builtin_ctz(spaces) + 1);
    }
#endif
    for (; i < n; i++) {
        char c = p[i];
        if (c == ' ') {
            if (space_before)
                return false;
            space_before = true;
            starts.push_back(i + 1);
            continue;
        }
        if (c == '\0' || kSpecial.of[(unsigned char)c])
            return false;
        space_before = false;
    }
    return true;
}

} // namespace

// The stream is taken a physical line at a time (getline stops after the
// newline, so no character past the logical line is consumed, and other
// readers of the stream go on where this one stopped), and runs of plain
// characters are copied at once: a character at a time through the stream
// cost more than the rest of the read.
int read_line(FILE *stream, std::string *line) {
    line->clear();
    if (read_lineno == 0)
        prompt(stream);
    return finish_line(stream, line, getline(&physical, &capacity, stream));
}

char *read_next_word(char *text, char **rest) {
    char *p = text != nullptr ? text : word_cursor;
    while (p != nullptr && *p == ' ')
        p++;
    if (p == nullptr || *p == '\0') {
        word_cursor = nullptr;
        if (rest != nullptr)
            *rest = nullptr;
        return nullptr;
    }
    char *end = std::strchr(p, ' ');
    if (end != nullptr) {
        *end = '\0';
        word_cursor = end + 1;
    } else {
        word_cursor = nullptr;
    }
    if (rest != nullptr)
        *rest = word_cursor;
    return p;
}

// ---- Shared inside the readers ----

bool read_node_undefined(node_t *node) {
    return node->type == INTERNAL && node->F == nullptr;
}

void read_line_words::split() {
    words.clear();
    starts_.clear();
    cut_ = text;
    char *base = cut_.data();
    size_t i = 0, n = cut_.size();
    while (i < n) {
        while (i < n && base[i] == ' ')
            base[i++] = '\0';
        if (i >= n)
            break;
        const void *blank = std::memchr(base + i, ' ', n - i);
        size_t j = blank != nullptr ? (size_t)((const char *)blank - base) : n;
        starts_.push_back(i);
        words.emplace_back(base + i, j - i);
        i = j;
    }
}

int read_line_words::read(FILE *stream) {
    text.clear();
    if (read_lineno == 0)
        prompt(stream);
    ssize_t got = getline(&physical, &capacity, stream);
    if (got > 1 && physical[got - 1] == '\n' && plain_words(physical, (size_t)got - 1, starts_)) {
        newline_consumed(stream);
        const size_t n = (size_t)got - 1;
        text.assign(physical, n);
        cut_.assign(physical, n);
        char *base = cut_.data();
        words.clear();
        const size_t count = starts_.size();
        for (size_t k = 0; k + 1 < count; k++) {
            base[starts_[k + 1] - 1] = '\0';
            words.emplace_back(base + starts_[k], starts_[k + 1] - 1 - starts_[k]);
        }
        words.emplace_back(base + starts_[count - 1], n - starts_[count - 1]);
        return 0;
    }
    int status = finish_line(stream, &text, got);
    if (status == 0)
        split();
    return status;
}

const char *read_line_words::rest(size_t i) const {
    if (i >= starts_.size())
        return "";
    return text.c_str() + starts_[i];
}
