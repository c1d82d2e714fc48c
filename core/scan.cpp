/*
 * Works out class bits from the three predicates, for the table and for later characters alike.
 */
#include "core/scan.hpp"

namespace velmora {

char_classes::char_classes(predicate space, predicate digit, predicate word)
    : space_(space), digit_(digit), word_(word) {
    // asked() calls the predicates, so they must be stored before this loop.
    for (char32_t c = 0; c < 256; ++c) table_[c] = asked(c);
}

unsigned char char_classes::asked(char32_t c) const {
    const bool is_digit = digit_(c);
    return static_cast<unsigned char>((space_(c) ? space_bit : 0) | (is_digit ? digit_bit : 0) |
                                      (word_(c) ? word_bit : 0) | (is_digit || c == '.' ? number_bit : 0));
}

}  // namespace velmora
