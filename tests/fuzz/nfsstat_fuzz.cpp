// Fuzzes the counter scanner: on bytes its matches are those of std::regex
// with the same expression (ECMAScript's \s, \d and \w in the classic locale
// are a 2.7 pattern's), gathered as the action gathers them; on wider units
// every span it gives lies in the text and reads as its part of a match.
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/nfsstat_scan.hpp"
#include "tests/fuzz/scan_fuzz_classes.hpp"

namespace {

using velmora::fuzz::require;
using counters = std::vector<std::pair<std::string, std::string>>;
using report = std::vector<std::pair<std::string, counters>>;

template <class Unit>
std::string text_of(velmora::units<Unit> text, velmora::span s) {
    require(s.end() <= text.size);
    std::string out;
    for (std::size_t i = s.begin; i < s.end(); ++i) out += static_cast<char>(text.data[i]);
    return out;
}

template <class Unit>
report gathered(velmora::units<Unit> text, const velmora::char_classes& classes) {
    report out;
    for (const velmora::nfsstat_group& group : velmora::scan_nfsstat(text, classes)) {
        std::string key = text_of(text, group.label);
        for (char& c : key) c = c == ' ' ? '_' : c;
        counters values;
        for (const velmora::nfsstat_counter& counter : group.counters) {
            require(counter.name.size > 0 && counter.value.size > 0);
            values.emplace_back(counter.null ? "other" : text_of(text, counter.name), text_of(text, counter.value));
        }
        out.emplace_back(key, values);
    }
    return out;
}

// The same with std::regex: keys and names found by a plain search.
report by_regex(const std::string& text) {
    static const std::regex expression(R"((nfs\s+v\d\s+\w+)\s+(\w+):\s+(\d+))");
    report out;
    for (std::sregex_iterator m(text.begin(), text.end(), expression), end; m != end; ++m) {
        std::string key = (*m)[1].str(), name = (*m)[2].str();
        for (char& c : key) c = c == ' ' ? '_' : c;
        if (name == "null") name = "other";
        std::size_t g = 0;
        while (g < out.size() && out[g].first != key) ++g;
        if (g == out.size()) out.emplace_back(key, counters{});
        std::size_t c = 0;
        while (c < out[g].second.size() && out[g].second[c].first != name) ++c;
        if (c == out[g].second.size()) out[g].second.emplace_back(name, "");
        out[g].second[c].second = (*m)[3].str();
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const velmora::units<std::uint8_t> bytes{data, size};
    const report scanned = gathered(bytes, velmora::fuzz::ascii());
    // std::regex recurses once for each character of a match: short inputs only.
    if (size <= 1024) require(scanned == by_regex(std::string(reinterpret_cast<const char*>(data), size)));

    // Pairs of bytes as 16-bit units, with classes beyond ASCII.
    std::vector<std::uint16_t> wide(size / 2);
    for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<std::uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    const velmora::units<std::uint16_t> units{wide.data(), wide.size()};
    for (const velmora::nfsstat_group& group : velmora::scan_nfsstat(units, velmora::fuzz::wide())) {
        require(group.label.end() <= units.size && units.has_at(group.label.begin, "nfs"));
        for (const velmora::nfsstat_counter& counter : group.counters) {
            require(counter.name.end() <= units.size && counter.value.end() <= units.size);
            require(units[counter.name.end()] == ':');
            for (std::size_t i = counter.value.begin; i < counter.value.end(); ++i)
                require(velmora::fuzz::wide().digit(units[i]));
        }
    }
    return 0;
}
