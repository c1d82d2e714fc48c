// The fixed lists of allowed values that the share checks print into their
// failure texts.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace velmora {

using allowed_values = std::initializer_list<std::string_view>;

// Whether `value` equals one of `allowed` exactly (case-sensitive).
bool is_allowed(std::string_view value, allowed_values allowed);

// The list as the interpreter prints a list of texts: ['ro', 'rw']. The items
// are plain ASCII words, which the interpreter prints in single quotes as they are.
std::string printed_list(allowed_values allowed);

}  // namespace velmora
