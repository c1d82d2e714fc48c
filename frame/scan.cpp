#include "frame/scan.hpp"

namespace py {

const velmora::char_classes& re_classes() {
    // Asked once: the answers are the interpreter's for as long as it runs.
    static const velmora::char_classes classes(compat::re_space, compat::re_digit, compat::re_word);
    return classes;
}

}  // namespace py
