#include "core/nfsstat_scan.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace velmora {

namespace {

// What the match before suggests about the next one: `nfsstat -l` repeats one
// label over a run of lines, and lists the counters of a group in the same
// order each time. A hint is only compared with the text, never trusted.
struct hint {
    span label;  // the label of the match before
    span name;   // the name of the counter after it in its group
};

struct match {
    span label, name, value;
    bool hinted_label, hinted_name;  // the text at them is the hint's
};

template <class Unit>
struct scanner {
    units<Unit> text;
    const char_classes& classes;

    // The end of the run of characters of class `bit` that starts at i.
    std::size_t run(std::size_t i, unsigned bit) const {
        while (i < text.size && (classes.of(text[i]) & bit)) ++i;
        return i;
    }
    std::size_t spaces(std::size_t i) const { return run(i, char_classes::space_bit); }
    std::size_t word(std::size_t i) const { return run(i, char_classes::word_bit); }
    std::size_t digits(std::size_t i) const { return run(i, char_classes::digit_bit); }
    bool is(std::size_t i, char32_t c) const { return i < text.size && text[i] == c; }

    // Whether the text at `at` is the same as the text of `s`, and then a
    // character that `ends` says ends it.
    template <class Ends>
    bool same_at(std::size_t at, span s, Ends ends) const {
        return s.size > 0 && at + s.size < text.size &&
               std::memcmp(text.data + at, text.data + s.begin, s.size * sizeof(Unit)) == 0 && ends(at + s.size);
    }

    // The match that begins at `at`, if there is one. \s, \d and \w share no
    // character, so each run is taken whole and nothing is ever given back:
    // the result is the regular expression's, without backtracking. Where
    // the text is a hint's, up to a character that ends the run in question
    // (one that is not \w), it is that run.
    bool match_at(std::size_t at, const hint& h, match& m) const {
        std::size_t i, j, k;
        m.hinted_label = same_at(at, h.label, [&](std::size_t e) { return !classes.word(text[e]); });
        if (m.hinted_label) {
            k = at + h.label.size;
        } else {
            if (!text.has_at(at, "nfs")) return false;
            i = at + 3;
            j = spaces(i);                              // nfs\s+
            if (j == i || !is(j, 'v') || j + 1 >= text.size || !classes.digit(text[j + 1])) return false;
            i = j + 2;                                  // v\d
            j = spaces(i);                              // \s+
            if (j == i) return false;
            k = word(j);                                // \w+, the role
            if (k == j) return false;
        }
        m.label = {at, k - at};
        i = spaces(k);                                  // \s+
        if (i == k) return false;
        m.hinted_name = same_at(i, h.name, [&](std::size_t e) { return text[e] == ':'; });
        if (m.hinted_name) {
            j = i + h.name.size;
        } else {
            j = word(i);                                // (\w+):
            if (j == i || !is(j, ':')) return false;
        }
        m.name = {i, j - i};
        i = j + 1;
        j = spaces(i);                                  // \s+
        if (j == i) return false;
        k = digits(j);                                  // (\d+)
        if (k == j) return false;
        m.value = {j, k - j};
        return true;
    }

    // The next place, from `from` on, where "nfs" can begin.
    std::size_t next_n(std::size_t from) const {
        // Mostly the next line's first character, or close by.
        for (const std::size_t near = std::min(from + 8, text.size); from < near; ++from)
            if (text.data[from] == 'n') return from;
        if constexpr (sizeof(Unit) == 1) {
            const void* at = from < text.size ? std::memchr(text.data + from, 'n', text.size - from) : nullptr;
            return at ? static_cast<std::size_t>(static_cast<const Unit*>(at) - text.data) : text.size;
        } else {
            while (from < text.size && text.data[from] != 'n') ++from;
            return from;
        }
    }
};

constexpr char32_t other_name[] = {'o', 't', 'h', 'e', 'r'};

// FNV-1a over code points.
struct fnv {
    std::size_t h = 1469598103934665603ull;
    void add(char32_t c) { h = (h ^ c) * 1099511628211ull; }
};

// A group's key: its label, in which a blank and "_" are the same character.
template <class Unit>
struct label_key {
    units<Unit> text;
    static char32_t keyed(char32_t c) { return c == ' ' ? '_' : c; }
    std::size_t operator()(span s) const {
        fnv f;
        for (std::size_t i = s.begin; i < s.end(); ++i) f.add(keyed(text[i]));
        return f.h;
    }
    bool operator()(span a, span b) const {
        if (a.size != b.size) return false;
        for (std::size_t i = 0; i < a.size; ++i)
            if (keyed(text[a.begin + i]) != keyed(text[b.begin + i])) return false;
        return true;
    }
};

// A counter's key: its group and its name, "null" being "other".
struct counter_ref {
    std::size_t group;
    span name;
    bool null;
};

template <class Unit>
struct counter_key {
    units<Unit> text;
    char32_t at(const counter_ref& r, std::size_t i) const { return r.null ? other_name[i] : text[r.name.begin + i]; }
    static std::size_t size(const counter_ref& r) { return r.null ? 5 : r.name.size; }
    std::size_t operator()(const counter_ref& r) const {
        fnv f;
        f.add(static_cast<char32_t>(r.group));
        for (std::size_t i = 0, n = size(r); i < n; ++i) f.add(at(r, i));
        return f.h;
    }
    bool operator()(const counter_ref& a, const counter_ref& b) const {
        if (a.group != b.group || size(a) != size(b)) return false;
        for (std::size_t i = 0, n = size(a); i < n; ++i)
            if (at(a, i) != at(b, i)) return false;
        return true;
    }
};

}  // namespace

template <class Unit>
std::vector<nfsstat_group> scan_nfsstat(units<Unit> text, const char_classes& classes) {
    const scanner<Unit> scan{text, classes};
    const label_key<Unit> labels{text};
    const counter_key<Unit> counters{text};
    std::vector<nfsstat_group> groups;
    std::vector<std::size_t> next;  // of each group, the counter after the one last found
    std::unordered_map<span, std::size_t, label_key<Unit>, label_key<Unit>> group_of(16, labels, labels);
    std::unordered_map<counter_ref, std::size_t, counter_key<Unit>, counter_key<Unit>> counter_of(64, counters,
                                                                                                  counters);
    std::size_t g = 0;  // the group of the match before
    hint h;
    match m;
    for (std::size_t at = scan.next_n(0); at < text.size;) {
        if (!scan.match_at(at, h, m)) {
            at = scan.next_n(at + 1);
            continue;
        }
        at = scan.next_n(m.value.end());

        // The same label text is the same group; a label of another text may
        // still have the same key, blanks and "_" being alike.
        const std::size_t hinted_group = g;
        if (!m.hinted_label && (groups.empty() || !labels(groups[g].label, m.label))) {
            auto found = group_of.try_emplace(m.label, groups.size());
            if (found.second) {
                groups.push_back({m.label, {}});
                next.push_back(0);
            }
            g = found.first->second;
        }
        std::vector<nfsstat_counter>& group = groups[g].counters;
        const counter_ref name{g, m.name, text.is(m.name, "null")};
        std::size_t c = next[g];
        const bool expected = c < group.size() && ((m.hinted_name && g == hinted_group) || counters(name, {g, group[c].name, group[c].null}));
        if (!expected) {
            auto found = counter_of.try_emplace(name, group.size());
            c = found.first->second;
            if (found.second) group.push_back({m.name, name.null, m.value});
        }
        group[c].value = m.value;
        next[g] = c + 1;
        h = {m.label, next[g] < group.size() ? group[next[g]].name : span{}};
    }
    return groups;
}

template std::vector<nfsstat_group> scan_nfsstat(units<std::uint8_t>, const char_classes&);
template std::vector<nfsstat_group> scan_nfsstat(units<std::uint16_t>, const char_classes&);
template std::vector<nfsstat_group> scan_nfsstat(units<std::uint32_t>, const char_classes&);

}  // namespace velmora
