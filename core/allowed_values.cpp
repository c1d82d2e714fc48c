#include "core/allowed_values.hpp"

namespace velmora {

bool is_allowed(std::string_view value, allowed_values allowed) {
    for (std::string_view item : allowed)
        if (item == value) return true;
    return false;
}

std::string printed_list(allowed_values allowed) {
    std::string out = "[";
    for (std::string_view item : allowed) {
        if (out.size() > 1) out += ", ";
        out += '\'';
        out += item;
        out += '\'';
    }
    return out + "]";
}

}  // namespace velmora
