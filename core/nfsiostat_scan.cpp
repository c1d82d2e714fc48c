#include "core/nfsiostat_scan.hpp"

#include <cstring>

namespace velmora {

namespace {

constexpr char separator[] = " mounted on ";
constexpr std::size_t separator_size = sizeof separator - 1;
constexpr std::size_t shortest_piece = 100;

// The rows of a piece whose headers name their columns, and the columns each
// figure is read from, in the order of the figures.
enum row_kind { ops_row, read_row, write_row, row_kinds };
constexpr std::size_t figures_of[row_kinds] = {2, 6, 6};
constexpr const char* ops_columns[] = {"ops/s", "rpc bklog"};
constexpr const char* transfer_columns[] = {"ops/s", "kB/s", "kB/op", "retrans", "avg RTT (ms)", "avg exe (ms)"};

struct row {
    bool seen = false;   // its header was found
    bool read = false;   // its values were read, each a number under its column
    std::array<span, 6> figures{};
};

template <class Unit>
class piece_scanner {
public:
    piece_scanner(units<Unit> text, const char_classes& classes) : text_(text), classes_(classes) {}

    // The figures of the piece [begin, end), if it gives every one.
    bool scan(std::size_t begin, std::size_t end, iostat_piece& piece) {
        reset(begin, end);
        // The first line is the tail of the heading: the mount point.
        std::size_t line = begin, line_end = end_of_line(begin);
        find_numbers(line_end);
        while (line_end < end_) {
            line = line_end + 1;
            line_end = end_of_line(line);
            find_numbers(line_end);
            read_line(line, line_end);
        }
        return rows_[read_row].seen || rows_[write_row].seen ? named(piece) : positional(piece);
    }

private:
    bool space(std::size_t i) const { return classes_.space(text_[i]); }

    void reset(std::size_t begin, std::size_t end) {
        next_ = begin;
        end_ = end;
        state_ = idle;
        found_ = 0;
        pending_ = row_kinds;
        for (row& r : rows_) r = row{};
    }

    std::size_t end_of_line(std::size_t from) const {
        if constexpr (sizeof(Unit) == 1) {
            const void* at = std::memchr(text_.data + from, '\n', end_ - from);
            return at ? static_cast<std::size_t>(static_cast<const Unit*>(at) - text_.data) : end_;
        } else {
            while (from < end_ && text_.data[from] != '\n') ++from;
            return from;
        }
    }

    // "(\s[\d\.]+\s)" over the piece up to and with the line break at `upto`,
    // until fourteen are found; a match keeps its white space to itself, so
    // the scan goes on after its closing one.
    void find_numbers(std::size_t upto) {
        const std::size_t stop = upto < end_ ? upto + 1 : end_;
        for (; next_ < stop && found_ < iostat_size; ++next_) {
            const char32_t c = text_[next_];
            switch (state_) {
            case idle:
                if (classes_.space(c)) state_ = opened, start_ = next_;
                break;
            case opened:
                if (classes_.number(c))
                    state_ = number;
                else if (classes_.space(c))
                    start_ = next_;
                else
                    state_ = idle;
                break;
            case number:
                if (classes_.space(c)) {
                    numbers_[found_++] = {start_ + 1, next_ - start_ - 1};
                    state_ = idle;
                } else if (!classes_.number(c)) {
                    state_ = idle;
                }
                break;
            }
        }
    }

    // One line after the heading: the values of the header above it, and
    // perhaps a header itself.
    void read_line(std::size_t begin, std::size_t end) {
        if (pending_ != row_kinds) {
            read_values(rows_[pending_], pending_, begin, end);
            pending_ = row_kinds;
        }
        std::size_t i = skip_spaces(begin, end);
        row_kind kind;
        if (text_.has_at(i, "read:") && ends_field(i + 5, end))
            kind = read_row, i += 5;
        else if (text_.has_at(i, "write:") && ends_field(i + 6, end))
            kind = write_row, i += 6;
        else if (starts_name(i, end, "ops/s") || starts_name(i, end, "op/s"))
            kind = ops_row;
        else
            return;
        if (rows_[kind].seen) return;  // the first row of each kind counts
        names_.clear();
        for (i = skip_spaces(i, end); i < end;) {
            const std::size_t name_end = end_of_name(i, end);
            names_.push_back({i, name_end - i});
            i = skip_spaces(name_end, end);
        }
        if (names_.empty()) return;
        rows_[kind].seen = true;
        pending_ = kind;
    }

    std::size_t skip_spaces(std::size_t i, std::size_t end) const {
        while (i < end && space(i)) ++i;
        return i;
    }
    bool ends_field(std::size_t i, std::size_t end) const { return i == end || space(i); }

    // Column names are set apart by white space other than a lone blank, so
    // that "avg RTT (ms)" is one name.
    std::size_t end_of_name(std::size_t i, std::size_t end) const {
        while (i < end) {
            if (!space(i)) {
                ++i;
            } else if (text_[i] == ' ' && i + 1 < end && !space(i + 1)) {
                i += 2;
            } else {
                break;
            }
        }
        return i;
    }
    template <std::size_t N>
    bool starts_name(std::size_t i, std::size_t end, const char (&name)[N]) const {
        return text_.has_at(i, name) && end_of_name(i, end) == i + N - 1;
    }

    // The values line of a header: one value per column, a value being a
    // field, and a field in brackets ("(0.0%)") a remark on the value before it.
    void read_values(row& r, row_kind kind, std::size_t begin, std::size_t end) {
        values_.clear();
        for (std::size_t i = skip_spaces(begin, end); i < end;) {
            std::size_t field_end = i;
            while (field_end < end && !space(field_end)) ++field_end;
            if (text_[i] != '(')
                values_.push_back({i, field_end - i});
            else if (values_.empty())
                return;
            i = skip_spaces(field_end, end);
        }
        if (values_.size() != names_.size()) return;
        for (std::size_t f = 0; f < figures_of[kind]; ++f) {
            const std::size_t column = column_of(kind, f);
            if (column == names_.size() || !is_number(values_[column])) return;
            r.figures[f] = values_[column];
        }
        r.read = true;
    }

    std::size_t column_of(row_kind kind, std::size_t figure) const {
        const char* wanted = kind == ops_row ? ops_columns[figure] : transfer_columns[figure];
        const std::size_t size = std::strlen(wanted);
        for (std::size_t c = 0; c < names_.size(); ++c) {
            const span name = names_[c];
            if (name.size == size && text_.has_at(name.begin, wanted, size)) return c;
            // Older tools head the ops column "op/s".
            if (kind == ops_row && figure == 0 && text_.is(name, "op/s")) return c;
        }
        return names_.size();
    }

    bool is_number(span s) const {
        if (s.size == 0) return false;
        for (std::size_t i = s.begin; i < s.end(); ++i)
            if (!classes_.number(text_[i])) return false;
        return true;
    }

    bool named(iostat_piece& piece) const {
        std::size_t f = 0;
        for (const row& r : rows_) {
            if (r.seen && !r.read) return false;
            const std::size_t count = figures_of[&r - rows_];
            for (std::size_t i = 0; i < count; ++i) piece.figures[f++] = r.seen ? r.figures[i] : span{};
        }
        return true;
    }

    bool positional(iostat_piece& piece) const {
        if (found_ < iostat_size) return false;
        piece.figures = numbers_;
        return true;
    }

    units<Unit> text_;
    const char_classes& classes_;
    std::size_t end_ = 0;

    // The numbers found so far, and the scan for the next.
    enum { idle, opened, number } state_ = idle;
    std::size_t next_ = 0, start_ = 0, found_ = 0;
    std::array<span, iostat_size> numbers_{};

    // The rows, and the header whose values the next line holds.
    row rows_[row_kinds];
    row_kind pending_ = row_kinds;
    std::vector<span> names_, values_;
};

template <class Unit>
std::size_t find_separator(units<Unit> text, std::size_t from) {
    if constexpr (sizeof(Unit) == 1) {
        const void* at = ::memmem(text.data + from, text.size - from, separator, separator_size);
        return at ? static_cast<std::size_t>(static_cast<const Unit*>(at) - text.data) : text.size;
    } else {
        for (; from < text.size; ++from)
            if (text.data[from] == ' ' && text.has_at(from, separator, separator_size)) return from;
        return text.size;
    }
}

}  // namespace

template <class Unit>
std::vector<iostat_piece> scan_nfsiostat(units<Unit> text, const char_classes& classes) {
    std::vector<iostat_piece> pieces;
    piece_scanner<Unit> scanner(text, classes);
    for (std::size_t begin = 0;;) {
        const std::size_t end = find_separator(text, begin);
        if (end - begin >= shortest_piece) {
            iostat_piece piece;
            std::size_t colon = begin;
            while (colon < end && text.data[colon] != ':') ++colon;
            piece.mount_point = {begin, colon - begin};
            if (scanner.scan(begin, end, piece)) pieces.push_back(piece);
        }
        if (end == text.size) return pieces;
        begin = end + separator_size;
    }
}

template std::vector<iostat_piece> scan_nfsiostat(units<std::uint8_t>, const char_classes&);
template std::vector<iostat_piece> scan_nfsiostat(units<std::uint16_t>, const char_classes&);
template std::vector<iostat_piece> scan_nfsiostat(units<std::uint32_t>, const char_classes&);

}  // namespace velmora
