#include "frame/scan.hpp"

namespace py {

const velmora::char_classes& re_classes() {
    // Asked once: the answers are the interpreter's for as long as it runs.
    static const velmora::char_classes classes(compat::re_space, compat::re_digit, compat::re_word);
    return classes;
}

namespace {

// The units of s as ASCII characters in `out`, ended by a NUL; false when s is
// too long for it or holds a character outside ASCII.
template <class Unit, std::size_t N>
bool ascii_copy(const void* data, velmora::span s, char (&out)[N]) {
    if (s.size >= N) return false;
    const Unit* units = static_cast<const Unit*>(data) + s.begin;
    for (std::size_t i = 0; i < s.size; ++i) {
        if (units[i] >= 0x80) return false;
        out[i] = static_cast<char>(units[i]);
    }
    out[s.size] = '\0';
    return true;
}

bool ascii_copy(const compat::text_units& u, velmora::span s, char (&out)[64]) {
    switch (u.width) {
    case 1:
        return ascii_copy<std::uint8_t>(u.data, s, out);
    case 2:
        return ascii_copy<std::uint16_t>(u.data, s, out);
    default:
        return ascii_copy<std::uint32_t>(u.data, s, out);
    }
}

// A pending ValueError is dropped and reported as nothing; any other error
// stays and is thrown.
std::optional<ref> refused() {
    if (!PyErr_ExceptionMatches(PyExc_ValueError)) throw error_occurred{};
    PyErr_Clear();
    return std::nullopt;
}

}  // namespace

// float() sets the x87 unit to the 53-bit precision of a double around each
// parse (_Py_SET_53BIT_PRECISION_START) and back after it; where setting it
// is slow, as on virtual machines, that costs more than the parse. The reader
// keeps the unit so for all of its parses, which then find it set and leave
// it be. Doubles are computed in SSE registers on x86-64: no result depends
// on it.
#if defined(__x86_64__) && defined(__GNUC__)
#define VELMORA_X87_CONTROL 1
namespace {
unsigned short x87_control() {
    unsigned short word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}
void set_x87_control(unsigned short word) { __asm__ volatile("fldcw %0" : : "m"(word)); }
}  // namespace
#endif

float_reader::float_reader(PyObject* text) : text_(text) {
    if (!compat::units_of(text, units_)) {
        check_pending();
        raise(PyExc_TypeError, "expected a text");
    }
#ifdef VELMORA_X87_CONTROL
    x87_control_ = x87_control();
    set_x87_control(static_cast<unsigned short>((x87_control_ & ~0x0f00) | 0x0200));
#endif
}

float_reader::~float_reader() {
#ifdef VELMORA_X87_CONTROL
    set_x87_control(x87_control_);
#endif
}

std::optional<ref> float_reader::operator()(velmora::span s) {
    char ascii[64];
    if (!ascii_copy(units_, s, ascii)) {
        PyObject* value = compat::float_of_text(substring(text_, s).get());
        if (!value) return refused();
        return ref::steal(value);
    }
    // An ASCII text is read by PyOS_string_to_double, the parse that float()
    // makes of it, without making the text object first: the whole of it
    // must be read ("1.2.3" is not), and "." reads nothing.
    char* end = nullptr;
    const double value = PyOS_string_to_double(ascii, &end, nullptr);
    if (value == -1.0 && PyErr_Occurred()) return refused();
    if (end != ascii + s.size) return std::nullopt;
    return check(PyFloat_FromDouble(value));
}

}  // namespace py
