// Fuzzes the I/O report scanner: a piece without "read:" or "write:" gives the
// first fourteen matches of std::regex with the same expression (on bytes,
// ECMAScript's \s and \d in the classic locale are a 2.7 pattern's), or is
// left out when there are fewer; any piece given starts where its piece does,
// and each figure is empty or a run of [\d.] inside it; on wider units too.
#include <cstddef>
#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "core/nfsiostat_scan.hpp"
#include "tests/fuzz/scan_fuzz_classes.hpp"

namespace {

using velmora::fuzz::require;
constexpr std::string_view separator = " mounted on ";

template <class Unit>
void check_figures(velmora::units<Unit> text, const velmora::iostat_piece& piece, std::size_t end,
                   const velmora::char_classes& classes) {
    require(piece.mount_point.end() <= end);
    for (std::size_t i = piece.mount_point.begin; i < piece.mount_point.end(); ++i) require(text[i] != ':');
    for (velmora::span figure : piece.figures) {
        if (figure.size == 0) continue;  // a row the report leaves out
        require(figure.end() <= end && figure.begin >= piece.mount_point.begin);
        for (std::size_t i = figure.begin; i < figure.end(); ++i) require(classes.number(text[i]));
    }
}

// The first fourteen numbers of a piece by std::regex, without their white space.
std::vector<std::string> by_regex(const std::string& piece) {
    static const std::regex expression(R"((\s[\d\.]+\s))");
    std::vector<std::string> numbers;
    for (std::sregex_iterator m(piece.begin(), piece.end(), expression), end; m != end && numbers.size() < 14; ++m)
        numbers.push_back(m->str().substr(1, m->length() - 2));
    return numbers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const velmora::units<std::uint8_t> bytes{data, size};
    std::map<std::size_t, velmora::iostat_piece> given;  // by where each piece begins
    for (const velmora::iostat_piece& piece : velmora::scan_nfsiostat(bytes, velmora::fuzz::ascii()))
        require(given.emplace(piece.mount_point.begin, piece).second);

    for (std::size_t begin = 0;;) {
        const std::size_t found = text.find(separator, begin), end = found == text.npos ? size : found;
        const std::string_view piece = text.substr(begin, end - begin);
        const auto it = given.find(begin);
        if (piece.size() < 100) require(it == given.end());
        if (it != given.end()) check_figures(bytes, it->second, end, velmora::fuzz::ascii());
        // std::regex recurses once for each character of a match: short pieces only.
        if (piece.size() >= 100 && piece.size() <= 1024 && piece.find("read:") == piece.npos &&
            piece.find("write:") == piece.npos) {
            const std::vector<std::string> numbers = by_regex(std::string(piece));
            require((it != given.end()) == (numbers.size() == 14));
            for (std::size_t i = 0; it != given.end() && i < 14; ++i) {
                const velmora::span f = it->second.figures[i];
                require(text.substr(f.begin, f.size) == numbers[i]);
            }
        }
        if (found == text.npos) break;
        begin = end + separator.size();
    }

    // Pairs of bytes as 16-bit units, with classes beyond ASCII.
    std::vector<std::uint16_t> wide(size / 2);
    for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<std::uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    const velmora::units<std::uint16_t> units{wide.data(), wide.size()};
    for (const velmora::iostat_piece& piece : velmora::scan_nfsiostat(units, velmora::fuzz::wide()))
        check_figures(units, piece, units.size, velmora::fuzz::wide());
    return 0;
}
