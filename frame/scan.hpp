// The Python side of the report scanners: a text's code units handed to a
// scanner of the core, with the interpreter's own character classes, and the
// spans it finds made back into texts and numbers.
#pragma once

#include <cstdint>
#include <optional>

#include "core/scan.hpp"
#include "frame/gil.hpp"
#include "frame/py.hpp"

namespace py {

// \s, \d and \w as the interpreter's `re` has them for a str pattern without
// flags (Unicode on 3.x, ASCII on 2.7).
const velmora::char_classes& re_classes();

// scan(velmora::units<Unit>, classes) over the code units of a text,
// whichever their width, with the interpreter's own classes and without the
// GIL (the text is immutable and held); TypeError for a value that is not a
// text, as `re` raises.
template <class Scan>
auto scan_text(PyObject* text, Scan scan) {
    compat::text_units u;
    if (!compat::units_of(text, u)) {
        check_pending();
        raise(PyExc_TypeError, std::string("expected a text, not ") + Py_TYPE(text)->tp_name);
    }
    const velmora::char_classes& classes = re_classes();
    const auto size = static_cast<std::size_t>(u.size);
    gil_released gil;
    switch (u.width) {
    case 1:
        return scan(velmora::units<std::uint8_t>{static_cast<const std::uint8_t*>(u.data), size}, classes);
    case 2:
        return scan(velmora::units<std::uint16_t>{static_cast<const std::uint16_t*>(u.data), size}, classes);
    default:
        return scan(velmora::units<std::uint32_t>{static_cast<const std::uint32_t*>(u.data), size}, classes);
    }
}

// text[s.begin:s.end()], a text of the same type.
inline ref substring(PyObject* text, velmora::span s) {
    return check(compat::substring(text, static_cast<Py_ssize_t>(s.begin), static_cast<Py_ssize_t>(s.end())));
}

// The figures of one text read with the interpreter's float().
class float_reader {
public:
    explicit float_reader(PyObject* text);
    ~float_reader();
    float_reader(const float_reader&) = delete;
    float_reader& operator=(const float_reader&) = delete;

    // float(text[s.begin:s.end()]), or nothing when float() refuses it with
    // ValueError ("." or "1.2.3").
    std::optional<ref> operator()(velmora::span s);

private:
    PyObject* text_;
    compat::text_units units_;
    unsigned short x87_control_ = 0;  // the x87 control word to put back
};

}  // namespace py
