#include "core/scan.hpp"

namespace velmora {

char_classes::char_classes(predicate space, predicate digit, predicate word)
    : space_(space), digit_(digit), word_(word) {
    for (char32_t c = 0; c < 256; ++c)
        table_[c] = static_cast<unsigned char>((space(c) ? space_bit : 0) | (digit(c) ? digit_bit : 0) |
                                               (word(c) ? word_bit : 0));
}

}  // namespace velmora
