// KISS reader, the kept copy of the input and the name table.
#include "fsmreduce/fsmreduce.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Sizes given by the input only size hash tables; larger values would just
// waste memory, so they are held to this.
const int kMaxBuckets = 1 << 20;
const int kDefaultBuckets = 64;

// Sums the bytes as signed char, so a byte above 127 counts as negative whatever the platform's
// plain char is. The remainder can then be negative too and is shifted into range: a sum of -1
// with size 64 gives -1, then 63. The size must not be 0, which table_size ensures.
int bucket_of(const std::string &key, int size) {
    long sum = 0;
    for (char ch : key)
        sum += (signed char)ch;
    long b = sum % size;
    if (b < 0)
        b += size;
    return (int)b;
}

int table_size(int wanted) {
    if (wanted <= 0)
        return kDefaultBuckets;
    return wanted > kMaxBuckets ? kMaxBuckets : wanted;
}

bool is_wildcard(const std::string &s) {
    return s == "*" || s == "ANY";
}

[[noreturn]] void read_error(long line, const std::string &what) {
    fsmreduce_panic("line " + std::to_string(line) + ": " + what);
}

// A count is a whole non-negative number that fits an int: read as the
// leading digits, "0x2" would silently be 0 and "1e9" 1.
int count_value(long line, const std::string &key, const std::string &text) {
    // The value is tested after every digit, so it is at most 2147483647 before the next step and
    // the multiplication cannot overflow a long long. "2147483648" passes nine digits as 214748364
    // and is refused at the tenth.
    long long v = 0;
    bool digits = !text.empty();
    for (char c : text) {
        if (c < '0' || c > '9') {
            digits = false;
            break;
        }
        v = v * 10 + (c - '0');
        if (v > 0x7fffffffLL)
            read_error(line, key + " count " + text + " is too large");
    }
    if (!digits)
        read_error(line, key + " count " + text + " is not a whole non-negative number");
    return (int)v;
}

} // namespace

// The bucket chains own the entries; the index only points at them, so each entry is deleted once,
// through its chain. The link is read before the entry that holds it goes.
name_table::~name_table() {
    for (name_entry *e : buckets) {
        while (e != nullptr) {
            name_entry *next = e->chain;
            delete e;
            e = next;
        }
    }
}

name_table *name_table_create(int size) {
    name_table *t = new name_table;
    t->buckets.assign(table_size(size), nullptr);
    return t;
}

name_entry *name_table_find(const std::string &key, name_table *table) {
    auto at = table->index.find(key);
    return at == table->index.end() ? nullptr : at->second;
}

// A key already present keeps its old value and its entry is returned, so the new value is
// ignored. A new entry goes to the head of its chain and into the index, which is what lookups
// use.
name_entry *name_table_add(const std::string &key, int value, name_table *table) {
    name_entry *e = name_table_find(key, table);
    if (e != nullptr)
        return e;
    int b = bucket_of(key, (int)table->buckets.size());
    e = new name_entry;
    e->key = key;
    e->value = value;
    e->chain = table->buckets[b];
    table->buckets[b] = e;
    table->index.emplace(key, e);
    return e;
}

// Unlike name_table_add, this reports a duplicate by returning null; a new key gets the value 0.
name_entry *install(const std::string &key, name_table *table) {
    if (name_table_find(key, table) != nullptr)
        return nullptr;
    return name_table_add(key, 0, table);
}

// Bytes 33 to 127 make up fields and all others separate them, so the line's own newline ends the
// last field and bytes above 127 split words. A blank line gives an empty list.
std::vector<std::string> tokenize_line(const std::string &line) {
    std::vector<std::string> fields;
    size_t i = 0, n = line.size();
    while (i < n) {
        while (i < n && !((unsigned char)line[i] >= 33 && (unsigned char)line[i] <= 127))
            i++;
        size_t start = i;
        while (i < n && (unsigned char)line[i] >= 33 && (unsigned char)line[i] <= 127)
            i++;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// The table maps a name to its position in r.states, and number equals that position, so states
// must only be appended. Callers here copy the number at once and hold no pointer across a later
// append.
fsm2_state *install_state(const std::string &name, name_table *table) {
    fsm2_run_t &r = fsm2_run;
    name_entry *e = name_table_find(name, table);
    if (e != nullptr)
        return &r.states[e->value];
    int number = (int)r.states.size();
    name_table_add(name, number, table);
    fsm2_state s;
    s.name = name;
    s.number = number;
    r.states.push_back(std::move(s));
    return &r.states.back();
}

void read_fsm2(FILE *in) {
    fsm2_run_t &r = fsm2_run;
    r.reset_given = 0;
    r.reset_state = -1;
    name_table *names = nullptr;
    std::vector<int> wildcards;
    bool rows_seen = false;
    char *buf = nullptr;
    size_t cap = 0;
    long line_no = 0;
    ssize_t len;
    while ((len = getline(&buf, &cap, in)) > 0) {
        line_no++;
        std::string line(buf, (size_t)len);
        // A NUL byte would read as a field separator and join or cut words.
        if (line.find('\0') != std::string::npos)
            read_error(line_no, "a NUL byte");
        // Kept before parsing, so comments and the end line are in the copy too. Reading stops at
        // .e, so whatever follows it is not.
        r.copy += line;
        std::vector<std::string> f = tokenize_line(line);
        if (f.empty() || f[0][0] == '#')
            continue;
        if (f[0][0] == '.') {
            const std::string &key = f[0];
            if (key == ".e" || key == ".end")
                break;
            bool valued = key == ".i" || key == ".o" || key == ".p" || key == ".s" || key == ".r";
            if (!valued)
                continue;
            if (f.size() < 2)
                read_error(line_no, key + " without a value");
            if (key == ".i" || key == ".o") {
                // Stored rows were checked against the widths in force, so these may not change
                // once a row is in.
                if (rows_seen)
                    read_error(line_no, key + " after the first row");
                (key == ".i" ? r.n_inputs : r.n_outputs) = count_value(line_no, key, f[1]);
            } else if (key == ".p") {
                r.declared_rows = count_value(line_no, key, f[1]);
                // Only a hint for the allocation, capped so that a huge .p cannot reserve a huge
                // block; the rows may still outnumber it.
                if (!rows_seen && r.declared_rows > 0)
                    r.rows.reserve(r.declared_rows < kMaxBuckets ? r.declared_rows : kMaxBuckets);
            } else if (key == ".s") {
                r.n_states = count_value(line_no, key, f[1]);
                if (names == nullptr)
                    names = name_table_create(r.n_states);
            } else {
                // A wildcard reset leaves reset_state alone but still sets reset_given. A named
                // one may install its state before any row mentions it, giving it the lower
                // number.
                if (!is_wildcard(f[1])) {
                    if (names == nullptr)
                        names = name_table_create(0);
                    r.reset_state = install_state(f[1], names)->number;
                }
                r.reset_given = 1;
            }
            continue;
        }
        if (f.size() < 4)
            read_error(line_no, "row with fewer than four fields");
        if ((int)f[0].size() != r.n_inputs)
            read_error(line_no, "input cube of width " + std::to_string(f[0].size()) +
                                    " where .i is " + std::to_string(r.n_inputs));
        if ((int)f[3].size() != r.n_outputs)
            read_error(line_no, "output cube of width " + std::to_string(f[3].size()) +
                                    " where .o is " + std::to_string(r.n_outputs));
        rows_seen = true;
        if (names == nullptr)
            names = name_table_create(0);
        fsm2_edge e;
        e.input = f[0];
        e.output = f[3];
        if (is_wildcard(f[1]))
            e.any_present = 1;
        else
            e.from = install_state(f[1], names)->number;
        if (is_wildcard(f[2]))
            e.any_next = 1;
        else
            e.to = install_state(f[2], names)->number;
        int index = (int)r.edges.size();
        r.edges.push_back(std::move(e));
        r.rows.push_back(index);
        // The edge was moved into r.edges, so it is read back from there. A wildcard row joins no
        // state's list yet, since later rows may still add states.
        if (r.edges[index].any_present)
            wildcards.push_back(index);
        else
            r.states[r.edges[index].from].transitions.push_back(index);
    }
    std::free(buf);
    // getline returns -1 at the end of input and on failure alike; only the stream's error flag
    // tells them apart.
    if (std::ferror(in)) {
        std::fprintf(stderr, "Could not read %s: %s\n",
                     r.input_named ? r.input_name.c_str() : "standard input", std::strerror(errno));
        fsmreduce_exit(1);
    }
    delete names;
    // The declared .s only sized the name table; the count from here on is that of the names seen.
    // With ".s 10" and four names it becomes 4.
    r.n_states = (int)r.states.size();

    // Each wildcard row becomes one edge per state, appended after all the rows read: one such row
    // and three states add three edges. The copies are not entered in r.rows, keep any_present
    // set, and come last in each state's transitions.
    for (int w : wildcards) {
        for (int s = 0; s < r.n_states; s++) {
            // A copy by value, since appending to r.edges may move its elements.
            fsm2_edge copy = r.edges[w];
            copy.from = s;
            r.edges.push_back(std::move(copy));
            r.states[s].transitions.push_back((int)r.edges.size() - 1);
        }
    }
}

FILE *open_output() {
    fsm2_run_t &r = fsm2_run;
    if (!r.output_named)
        return stdout;
    FILE *fp = std::fopen(r.output_name.c_str(), "w");
    if (fp == nullptr) {
        std::fprintf(stderr, "Could not open output file %s\n", r.output_name.c_str());
        fsmreduce_exit(1);
    }
    return fp;
}

// Standard output is flushed but left open; a named file is closed.
void close_output(FILE *fp) {
    fsm2_run_t &r = fsm2_run;
    if (fp == stdout) {
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "Write error on standard output\n");
            std::exit(1);
        }
        return;
    }
    // The error flag must be read before fclose, after which the stream is gone. fclose can fail
    // by itself when it writes out the last buffered bytes.
    bool failed = std::ferror(fp) != 0;
    if (std::fclose(fp) != 0)
        failed = true;
    if (failed) {
        std::fprintf(stderr, "Write error on %s\n", r.output_name.c_str());
        std::exit(1);
    }
}

void copy_input_to_output() {
    FILE *fp = open_output();
    // The result needs no test here: a short write sets the stream's error flag, which
    // close_output checks.
    std::fwrite(fsm2_run.copy.data(), 1, fsm2_run.copy.size(), fp);
    close_output(fp);
}
