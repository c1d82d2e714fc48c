#include "core/nfsstat_scan.hpp"

#include <cstring>
#include <unordered_map>

namespace velmora {

namespace {

template <class Unit>
struct scanner {
    units<Unit> text;
    const char_classes& classes;

    // The end of the run of characters in `is` that starts at i.
    template <class Is>
    std::size_t run(std::size_t i, Is is) const {
        while (i < text.size && is(text[i])) ++i;
        return i;
    }
    std::size_t spaces(std::size_t i) const {
        return run(i, [&](char32_t c) { return classes.space(c); });
    }
    std::size_t word(std::size_t i) const {
        return run(i, [&](char32_t c) { return classes.word(c); });
    }
    std::size_t digits(std::size_t i) const {
        return run(i, [&](char32_t c) { return classes.digit(c); });
    }
    bool is(std::size_t i, char32_t c) const { return i < text.size && text[i] == c; }

    struct match {
        span label, name, value;
    };

    // The match that begins at `at`, if there is one. \s, \d and \w share no
    // character, so each run is taken whole and nothing is ever given back:
    // the result is the regular expression's, without backtracking.
    bool match_at(std::size_t at, match& m) const {
        if (!text.has_at(at, "nfs")) return false;
        std::size_t i = at + 3, j = spaces(i);         // nfs\s+
        if (j == i || !is(j, 'v') || j + 1 >= text.size || !classes.digit(text[j + 1])) return false;
        i = j + 2;                                     // v\d
        j = spaces(i);                                 // \s+
        if (j == i) return false;
        std::size_t k = word(j);                       // \w+, the role
        if (k == j) return false;
        m.label = {at, k - at};
        i = spaces(k);                                 // \s+
        if (i == k) return false;
        j = word(i);                                   // (\w+):
        if (j == i || !is(j, ':')) return false;
        m.name = {i, j - i};
        i = j + 1;
        j = spaces(i);                                 // \s+
        if (j == i) return false;
        k = digits(j);                                 // (\d+)
        if (k == j) return false;
        m.value = {j, k - j};
        return true;
    }

    // The next place, from `from` on, where "nfs" can begin.
    std::size_t next_n(std::size_t from) const {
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
    std::vector<nfsstat_group> groups;
    std::unordered_map<span, std::size_t, label_key<Unit>, label_key<Unit>> group_of(
        16, label_key<Unit>{text}, label_key<Unit>{text});
    std::unordered_map<counter_ref, std::size_t, counter_key<Unit>, counter_key<Unit>> counter_of(
        64, counter_key<Unit>{text}, counter_key<Unit>{text});
    const label_key<Unit> same_label{text};

    std::size_t last_group = 0;
    typename scanner<Unit>::match m;
    for (std::size_t at = scan.next_n(0); at < text.size;) {
        if (!scan.match_at(at, m)) {
            at = scan.next_n(at + 1);
            continue;
        }
        at = scan.next_n(m.value.end());

        // Runs of one label are the common case: it is asked first.
        if (groups.empty() || !same_label(groups[last_group].label, m.label)) {
            auto found = group_of.try_emplace(m.label, groups.size());
            if (found.second) groups.push_back({m.label, {}});
            last_group = found.first->second;
        }
        nfsstat_group& group = groups[last_group];
        const counter_ref name{last_group, m.name, text.is(m.name, "null")};
        auto found = counter_of.try_emplace(name, group.counters.size());
        if (found.second)
            group.counters.push_back({m.name, name.null, m.value});
        else
            group.counters[found.first->second].value = m.value;
    }
    return groups;
}

template std::vector<nfsstat_group> scan_nfsstat(units<std::uint8_t>, const char_classes&);
template std::vector<nfsstat_group> scan_nfsstat(units<std::uint16_t>, const char_classes&);
template std::vector<nfsstat_group> scan_nfsstat(units<std::uint32_t>, const char_classes&);

}  // namespace velmora
