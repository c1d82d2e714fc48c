#include "core/nfsiostat_scan.hpp"

#include <cstring>
#include <string_view>

namespace velmora {

namespace {

constexpr char separator[] = " mounted on ";
constexpr std::size_t separator_size = sizeof separator - 1;
constexpr std::size_t shortest_piece = 100;

// The rows of a piece whose headers name their columns, and the column each
// figure is read from, in the order of the figures.
enum row_kind { ops_row, read_row, write_row, row_kinds };
constexpr std::size_t most_figures = 6;
constexpr std::size_t figures_of[row_kinds] = {2, 6, 6};
constexpr std::string_view columns_of[row_kinds][most_figures] = {
    {"ops/s", "rpc bklog"},
    {"ops/s", "kB/s", "kB/op", "retrans", "avg RTT (ms)", "avg exe (ms)"},
    {"ops/s", "kB/s", "kB/op", "retrans", "avg RTT (ms)", "avg exe (ms)"},
};

// What a header line says: how many columns it names, and which of them each
// figure of its row is under (`columns` when it names no such column).
struct header {
    std::size_t columns = 0;
    std::array<std::size_t, most_figures> column_of{};
};

struct row {
    bool seen = false;  // its header was found
    bool read = false;  // its values were read, each a number under its column
    header head;
    std::array<span, most_figures> figures{};
};

// A field of a line: a run of characters that are not white space.
struct field {
    span text;
    bool number;  // every character of it is [\d.]
    bool joined;  // only a lone blank parts it from the field before
};

// Reads a piece once, field by field: the fields give both the numbers of the
// expression (a field of [\d.] with white space of its own on either side)
// and, line by line, the rows whose headers name their columns.
template <class Unit>
class piece_scanner {
public:
    piece_scanner(units<Unit> text, const char_classes& classes) : text_(text), classes_(classes) {
        fields_.reserve(64);
    }

    // The figures of the piece [begin, end), if it gives every one.
    bool scan(std::size_t begin, std::size_t end, iostat_piece& piece) {
        reset();
        end_ = end;
        std::size_t i = begin;
        bool matched = false;  // the field before was a number, and took one white space after it
        for (;;) {
            const std::size_t run_begin = i;
            std::size_t breaks = 0;
            i = end_of_spaces(text_, classes_, i, end, [&](char32_t c) { breaks += c == '\n'; });
            const std::size_t run = i - run_begin;
            if (breaks > 0) {
                for (; breaks > 0; --breaks) end_line();
                if (i < end && skip_line(i, end)) {
                    matched = false;
                    continue;
                }
                // Only a header or the values under one are read by fields.
                keep_fields_ = i < end && (pending_ != row_kinds || may_head(text_[i]));
            }
            if (i == end) break;

            const std::size_t field_begin = i;
            unsigned all = ~0u;  // the classes that every character of the field has
            for (; i < end; ++i) {
                const unsigned of = classes_.of(text_[i]);
                if (of & char_classes::space_bit) break;
                all &= of;
            }
            const span text{field_begin, i - field_begin};
            const bool number = (all & char_classes::number_bit) != 0;
            if (keep_fields_) fields_.push_back({text, number, run == 1 && text_[run_begin] == ' '});
            // A number needs one white space before it that the number before
            // did not take, and one after it.
            matched = number && i < end && run > (matched ? 1u : 0u) && !numbers_done();
            if (matched) numbers_[found_++] = text;
        }
        end_line();
        return rows_[read_row].seen || rows_[write_row].seen ? named(piece) : positional(piece);
    }

private:
    void reset() {
        found_ = 0;
        line_ = 0;
        pending_ = row_kinds;
        repeated_ = nullptr;
        keep_fields_ = false;  // the heading's tail
        fields_.clear();
        for (row& r : rows_) r.seen = r.read = false;
    }

    // The numbers of the expression are needed no more: fourteen are found,
    // or the piece has a row of reads or writes with named columns.
    bool numbers_done() const { return found_ == iostat_size || rows_[read_row].seen || rows_[write_row].seen; }

    // Whether a field that starts with `c` can be "read:", "write:", "ops/s" or "op/s".
    static bool may_head(char32_t c) { return c == 'r' || c == 'w' || c == 'o'; }

    // At `i`, the first field of a line, moves `i` to the line's end when the
    // line needs no reading field by field, and says so: once the numbers are
    // done, a line that holds no values and whose first field cannot start a
    // header; and a header line the same as the last one read, whose reading
    // is kept (every report repeats its headers for each mount).
    bool skip_line(std::size_t& i, std::size_t end) {
        const bool heads = may_head(text_[i]);
        if (pending_ != row_kinds || !(heads || numbers_done())) return false;
        const std::size_t line_end = end_of_line(i, end);
        if (!heads) {
            i = line_end;
            return true;
        }
        const span line{i, line_end - i};
        for (const memo& m : memos_) {
            if (!same_text(line, m.line) || (m.has_number && !numbers_done())) continue;
            repeated_ = &m;
            i = line_end;
            return true;
        }
        return false;
    }

    bool same_text(span a, span b) const {
        return a.size == b.size && b.size > 0 &&
               std::memcmp(text_.data + a.begin, text_.data + b.begin, a.size * sizeof(Unit)) == 0;
    }

    std::size_t end_of_line(std::size_t from, std::size_t end) const {
        if constexpr (sizeof(Unit) == 1) {
            const void* at = std::memchr(text_.data + from, '\n', end - from);
            return at ? static_cast<std::size_t>(static_cast<const Unit*>(at) - text_.data) : end;
        } else {
            while (from < end && text_.data[from] != '\n') ++from;
            return from;
        }
    }

    // The line's fields are complete. The first line is the tail of the
    // heading, the mount point; each later one may hold the values of the
    // header above it, and may be a header itself.
    void end_line() {
        if (line_++ > 0) {
            if (pending_ != row_kinds) read_values(rows_[pending_], pending_);
            pending_ = row_kinds;
            if (repeated_)
                take_header(repeated_->kind, repeated_->head);
            else
                read_header();
        }
        repeated_ = nullptr;
        fields_.clear();
    }

    void read_header() {
        if (fields_.empty()) return;
        const span first = fields_[0].text;
        row_kind kind;
        std::size_t from = 1;
        if (text_.is(first, "read:")) {
            kind = read_row;
        } else if (text_.is(first, "write:")) {
            kind = write_row;
        } else if ((text_.is(first, "ops/s") || text_.is(first, "op/s")) && (fields_.size() == 1 || !fields_[1].joined)) {
            kind = ops_row;
            from = 0;
        } else {
            return;
        }
        if (from == fields_.size()) return;  // names no column: not a header

        // Column names are set apart by white space other than a lone blank,
        // so that "avg RTT (ms)" is one name.
        names_.clear();
        bool has_number = false;
        for (std::size_t i = from; i < fields_.size(); ++i) {
            has_number = has_number || fields_[i].number;
            if (i > from && fields_[i].joined)
                names_.back().size = fields_[i].text.end() - names_.back().begin;
            else
                names_.push_back(fields_[i].text);
        }
        header head;
        head.columns = names_.size();
        for (std::size_t f = 0; f < figures_of[kind]; ++f) head.column_of[f] = find_column(kind, f);

        memos_[next_memo_++ % memo_size] = {{first.begin, end_of_line(first.begin, end_) - first.begin}, kind, head,
                                            has_number || fields_[0].number};
        take_header(kind, head);
    }

    // The first row of each kind counts.
    void take_header(row_kind kind, const header& head) {
        if (rows_[kind].seen) return;
        rows_[kind].seen = true;
        rows_[kind].head = head;
        pending_ = kind;
    }

    std::size_t find_column(row_kind kind, std::size_t figure) const {
        const std::string_view wanted = columns_of[kind][figure];
        for (std::size_t c = 0; c < names_.size(); ++c) {
            const span name = names_[c];
            if (name.size == wanted.size() && text_.has_at(name.begin, wanted.data(), wanted.size())) return c;
            // Older tools head the ops column "op/s".
            if (kind == ops_row && figure == 0 && text_.is(name, "op/s")) return c;
        }
        return names_.size();
    }

    // The values line of a header: one value per column, a field in brackets
    // ("(0.0%)") being a remark on the value before it.
    void read_values(row& r, row_kind kind) {
        values_.clear();
        for (const field& f : fields_) {
            if (text_[f.text.begin] != '(')
                values_.push_back(&f);
            else if (values_.empty())
                return;
        }
        if (values_.size() != r.head.columns) return;
        for (std::size_t n = 0; n < figures_of[kind]; ++n) {
            const std::size_t column = r.head.column_of[n];
            if (column == r.head.columns || !values_[column]->number) return;
            r.figures[n] = values_[column]->text;
        }
        r.read = true;
    }

    bool named(iostat_piece& piece) const {
        std::size_t f = 0;
        for (int kind = 0; kind < row_kinds; ++kind) {
            const row& r = rows_[kind];
            if (r.seen && !r.read) return false;
            for (std::size_t i = 0; i < figures_of[kind]; ++i) piece.figures[f++] = r.seen ? r.figures[i] : span{};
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

    // The numbers of the expression found so far.
    std::size_t found_ = 0;
    std::array<span, iostat_size> numbers_{};

    // The current line and its fields; the rows; the header whose values the
    // next line holds; the column names of the header being read.
    std::size_t end_ = 0, line_ = 0;
    bool keep_fields_ = false;
    std::vector<field> fields_;
    row rows_[row_kinds];
    row_kind pending_ = row_kinds;
    std::vector<span> names_;
    std::vector<const field*> values_;

    // The last header lines read, from their first field to their end, with
    // what each says; enough for the rows of two layouts in one report.
    struct memo {
        span line;
        row_kind kind;
        header head;
        bool has_number;  // a field of it is a number
    };
    static constexpr std::size_t memo_size = 8;
    memo memos_[memo_size] = {};
    std::size_t next_memo_ = 0;
    const memo* repeated_ = nullptr;  // the current line is the same as this header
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
