// History substitution: references to earlier interactive lines.
#include "foundation/array.h"
#include "shell/cmd/alias.h"
#include "shell/cmd/com_int.h"
#include "shell/cmd/command.h"
#include "shell/cmd/source.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Rewrites a typed line by replacing references to earlier events with their text.
// com_history_expand takes a leading caret as a quick edit of the latest event; otherwise it
// copies the line character by character into result and splices in an event, or words of one, at
// each unescaped history_char. Events are read straight from com_history_array, which is not
// changed here. The answer points into the caller's line or into result, so it lasts only until
// that line changes or the next call.
char history_char = '%';

// The result of the latest substitution; it grows with the text.
std::string result;

// A selected word is cut to this many characters.
const size_t word_limit = 127;

bool is_separator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == ';';
}

int event_count() {
    return com_history_array != nullptr ? array_n(com_history_array) : 0;
}

// Event n, counted from 1.
const char *event(int n) {
    return array_fetch(char *, com_history_array, n - 1);
}

const char *last_event() {
    // With no events the empty text stands in, so a caret edit can search it without reading entry
    // -1.
    int n = event_count();
    return n > 0 ? event(n) : "";
}

// Decimal digits from p on (none: 0), saturating; p moves past them.
int read_number(const char *&p) {
    long n = 0;
    while (std::isdigit((unsigned char)*p)) {
        if (n < INT_MAX)
            n = n * 10 + (*p - '0');
        p++;
    }
    return n > INT_MAX ? INT_MAX : (int)n;
}

// The start of each word of the text.
std::vector<const char *> word_starts(const char *text) {
    // The pointers lead into the text itself, which must outlive them. For "set a;b" they stand at
    // offsets 0, 4 and 6.
    std::vector<const char *> starts;
    for (const char *p = text; *p != '\0'; p++)
        if (!is_separator(*p) && (p == text || is_separator(p[-1])))
            starts.push_back(p);
    return starts;
}

} // namespace

char com_history_char() {
    return history_char;
}

void com_reset_history_char() {
    history_char = '%';
}

const char *com_history_expand(const char *line, int *changed) {
    *changed = 0;
    while (std::isspace((unsigned char)*line))
        line++;
    if (*line == '\0')
        return line;

    if (*line == '^') {
        const char *old_end = std::strchr(line + 1, '^');
        if (old_end == nullptr) {
            std::fputs("Modifier failed\n", stderr);
            return nullptr;
        }
        // With "read foo.x" as the latest event, "^foo^bar" gives "read bar.x". Only the first
        // match is replaced, and everything after the second caret is new text, further carets
        // included.
        std::string old_text(line + 1, old_end);
        std::string last = last_event();
        size_t at = last.find(old_text);
        if (at == std::string::npos) {
            std::fputs("Modifier failed\n", stderr);
            return nullptr;
        }
        result = last.replace(at, old_text.size(), old_end + 1);
        *changed = 1;
        return result.c_str();
    }

    // Looked up on each call that gets this far, so a changed variable counts from the next such
    // line. Unset or empty, it leaves the last character in force until com_reset_history_char.
    const char *value = com_get_flag("history_char");
    if (value != nullptr && value[0] != '\0')
        history_char = value[0];
    const char H = history_char;
    result.clear();
    bool escaped = false;
    const char *p = line;
    while (*p != '\0') {
        if (*p != H) {
            result.push_back(*p++);
            continue;
        }
        // The backslash already copied is overwritten, so \% comes out as a plain %. Testing p
        // against line first keeps p[-1] inside the text.
        if (p != line && p[-1] == '\\' && !result.empty() && result.back() == '\\') {
            result.back() = H;
            // Not reported as a change, but result must still be returned, because the line itself
            // keeps the backslash.
            escaped = true;
            p++;
            continue;
        }
        int events = event_count();
        if (events == 0) {
            std::fprintf(stderr, "Event %d not found\n", 0);
            return nullptr;
        }
        const char *q = p + 1;
        const char *last = event(events);
        if (*q == H) {
            result += last;
            q++;
        } else if (*q == '$') {
            // The copy runs from the start of the last word to the end of the event, so separators
            // behind that word come along.
            std::vector<const char *> starts = word_starts(last);
            if (!starts.empty())
                result += starts.back();
            q++;
        } else if (*q == '*') {
            std::vector<const char *> starts = word_starts(last);
            if (starts.size() < 2) {
                std::fprintf(stderr, "Bad %c arg selector\n", H);
                return nullptr;
            }
            result += starts[1];
            q++;
        } else if (*q == ':') {
            q++;
            // Words count from 0, and missing digits read as 0, so a bare colon picks the first
            // word. This form stops at the separator that ends the word.
            int n = read_number(q);
            std::vector<const char *> starts = word_starts(last);
            if ((size_t)n >= starts.size()) {
                std::fprintf(stderr, "Bad %c arg selector\n", H);
                return nullptr;
            }
            size_t length = 0;
            while (starts[n][length] != '\0' && !is_separator(starts[n][length]))
                length++;
            result.append(starts[n], length < word_limit ? length : word_limit);
        } else if (*q == '-') {
            q++;
            int n = read_number(q);
            // Number 1 is the latest event: with 5 events, -2 gives 5 - 2 + 1 = 4. Zero, also the
            // reading of missing digits, would lie one past the end.
            if (n == 0 || n > events) {
                std::fprintf(stderr, "Event %d not found\n", events - n + 1);
                return nullptr;
            }
            result += event(events - n + 1);
        } else if (std::isdigit((unsigned char)*q)) {
            int n = read_number(q);
            if (n == 0 || n > events) {
                std::fprintf(stderr, "Event %d not found\n", n);
                return nullptr;
            }
            result += event(n);
        } else {
            // The prefix runs to the next separator, and the newest event that starts with it
            // wins. An empty prefix matches the latest event, since comparing no characters gives
            // equality.
            const char *end = q;
            while (*end != '\0' && !is_separator(*end))
                end++;
            size_t length = (size_t)(end - q);
            int found = 0;
            for (int n = events; n >= 1 && found == 0; n--)
                if (std::strncmp(event(n), q, length) == 0)
                    found = n;
            if (found == 0) {
                std::fprintf(stderr, "Event not found: %.*s\n", (int)length, q);
                return nullptr;
            }
            result += event(found);
            q = end;
        }
        *changed = 1;
        // Scanning resumes behind the reference, so history characters inside the inserted text
        // are not expanded again.
        p = q;
    }
    if (*changed || escaped)
        return result.c_str();
    return line;
}
