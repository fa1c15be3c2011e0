#include "src/dsp/math.hpp"

#include <charconv>
#include <cstddef>
#include <limits>
#include <system_error>

namespace vantrel::dsp {
namespace {

constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::optional<double> parse_first_number(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size() && !is_digit(text[begin])) {
        ++begin;
    }
    if (begin == text.size()) {
        return std::nullopt;
    }
    std::size_t end = begin;
    bool seen_stop = false;
    bool whole_part_nonzero = false;
    while (end < text.size()) {
        const char c = text[end];
        if (c == '.') {
            if (seen_stop) {
                break;
            }
            seen_stop = true;
        } else if (is_digit(c)) {
            whole_part_nonzero = whole_part_nonzero || (!seen_stop && c != '0');
        } else {
            break;
        }
        ++end;
    }

    const char* first = text.data() + begin;
    const char* last = text.data() + end;
    double value = 0.0;
    const std::errc ec = std::from_chars(first, last, value, std::chars_format::fixed).ec;
    if (ec == std::errc::result_out_of_range) {
        // Rounded to the nearest double: too many whole digits overflow to
        // infinity, a long run of leading zeros underflows to zero.
        return whole_part_nonzero ? std::numeric_limits<double>::infinity() : 0.0;
    }
    if (ec != std::errc{}) {
        return std::nullopt;  // not reached: the run always starts with a digit
    }
    return value;
}

}  // namespace vantrel::dsp
