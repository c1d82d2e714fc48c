#include "bench/scanners.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "core/nfsiostat_scan.hpp"
#include "core/nfsstat_scan.hpp"

namespace {

// The ASCII classes that both interpreters give ASCII text (3.x adds
// \x1c-\x1f to \s, which the reports never hold).
bool space(char32_t c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f); }
bool digit(char32_t c) { return c >= '0' && c <= '9'; }
bool word(char32_t c) { return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

template <class Scan>
double best_us(const char* text, std::size_t size, int repeat, std::size_t* found, Scan scan) {
    const velmora::char_classes classes(space, digit, word);
    const velmora::units<std::uint8_t> units{reinterpret_cast<const std::uint8_t*>(text), size};
    double best = 1e300;
    for (int i = 0; i < repeat; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        *found = scan(units, classes);
        best = std::min(best, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    }
    return best;
}

}  // namespace

double velmora_bench_nfsstat_us(const char* text, std::size_t size, int repeat, std::size_t* found) {
    return best_us(text, size, repeat, found, [](auto units, const velmora::char_classes& classes) {
        std::size_t counters = 0;
        for (const auto& group : velmora::scan_nfsstat(units, classes)) counters += group.counters.size();
        return counters;
    });
}

double velmora_bench_nfsiostat_us(const char* text, std::size_t size, int repeat, std::size_t* found) {
    return best_us(text, size, repeat, found, [](auto units, const velmora::char_classes& classes) {
        return velmora::scan_nfsiostat(units, classes).size();
    });
}
