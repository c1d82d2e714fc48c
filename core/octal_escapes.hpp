// The octal escapes with which the kernel prints a mount point in its mount
// statistics, and so nfsiostat in its report: "\040" for a blank, "\011" for a
// tab, "\012" for a line feed, "\134" for a backslash.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// `s` with every backslash followed by three octal digits of a byte value
// (\000 to \377) replaced by that byte; any other backslash stays as it is.
std::string decode_octal_escapes(std::string_view s);

}  // namespace velmora
