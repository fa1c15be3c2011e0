/*
 * Reads one number out of typed text, following the switches of a NumberSyntax. parse_number first
 * finds where the number starts and takes its sign, then lets std::from_chars convert the unsigned
 * rest, either in C's forms or over a stretch of digits it has measured itself. When the value
 * does not fit a double, too_large goes over the same characters again to choose between infinity
 * and zero. The check for trailing text comes after that, and the sign is applied last. No state
 * is kept between calls.
 */
#include "orvel/params/number_text.hpp"

#include <charconv>
#include <cstddef>
#include <limits>
#include <system_error>

namespace orvel {

namespace {

// Plain comparisons also hold for negative char values, for which std::isdigit is undefined.
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

constexpr bool is_sign(char c) { return c == '+' || c == '-'; }

// Whether a number the reader found beyond the doubles' range is too large
// rather than too small: the order of its first nonzero digit plus its
// exponent (`number` without the 0x of a hexadecimal one, whose reader takes
// a minus sign of its own).
bool too_large(std::string_view number, bool hex) {
    // Examples: "120" ends with order 3, "0.001" with -2; leading zeros before the point count for
    // nothing, those after it lower the order by one each.
    std::int64_t order = 0;  // value in [base^(order - 1), base^order) before the exponent
    bool point = false;
    bool nonzero = false;
    std::size_t i = hex && !number.empty() && number[0] == '-' ? 1 : 0;
    for (; i < number.size(); ++i) {
        const char c = number[i];
        if (c == '.') {
            point = true;
            continue;
        }
        if (!(hex ? is_hex_digit(c) : is_digit(c))) {
            break;
        }
        if (nonzero) {
            order += point ? 0 : 1;
        } else if (c != '0') {
            nonzero = true;
            order += point ? 0 : 1;
        } else if (point) {
            --order;
        }
    }
    std::int64_t exponent = 0;
    bool negative_exponent = false;
    if (i < number.size()) {
        ++i;  // the exponent's letter
        if (i < number.size() && is_sign(number[i])) {
            negative_exponent = number[i] == '-';
            ++i;
        }
        for (; i < number.size() && is_digit(number[i]); ++i) {
            // Stops growing once it has ten digits, so a very long exponent cannot overflow; the
            // remaining digits are still passed over.
            if (exponent < 1'000'000'000) {
                exponent = exponent * 10 + (number[i] - '0');
            }
        }
    }
    // A hexadecimal digit is worth four powers of two and its exponent counts in twos, hence the
    // 4. Only the sum's sign matters, as the number is known to be out of range: "12e400" gives
    // 402, too large; "0.001e-400" gives -402, too small.
    return order * (hex ? 4 : 1) + (negative_exponent ? -exponent : exponent) > 0;
}

}  // namespace

std::optional<double> parse_number(std::string_view text, const NumberSyntax& syntax) {
    const std::size_t n = text.size();
    std::size_t at = 0;
    bool negative = false;
    if (syntax.start == NumberSyntax::Start::first_digit) {
        while (at < n && !is_digit(text[at])) {
            ++at;
        }
        if (at == n) {
            return std::nullopt;
        }
        if (syntax.sign == NumberSyntax::Sign::minus_before) {
            std::size_t before = at;
            if (before > 0 && text[before - 1] == '.') {
                --before;
            }
            negative = before > 0 && text[before - 1] == '-';
        }
    } else {
        while (at < n && syntax.space.find(text[at]) != std::string_view::npos) {
            ++at;
        }
        if (syntax.sign == NumberSyntax::Sign::leading && at < n && is_sign(text[at])) {
            negative = text[at] == '-';
            ++at;
        }
    }

    const char* const first = text.data() + at;
    const char* const last = text.data() + n;
    double value = 0.0;
    std::from_chars_result read{};
    bool hex = false;
    if (syntax.c_forms) {
        // from_chars takes a minus itself, so without this check "+-5" would be read as -5.
        if (at < n && is_sign(text[at])) {
            return std::nullopt;  // a second sign
        }
        hex = n - at >= 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X');
        if (hex) {
            read = std::from_chars(first + 2, last, value, std::chars_format::hex);
            if (read.ec == std::errc::invalid_argument) {
                // Only the 0 is a number.
                value = 0.0;
                // The end is set just after the 0, so with whole set the x left over makes the
                // text fail.
                read = {first + 1, std::errc{}};
                hex = false;
            }
        } else {
            read = std::from_chars(first, last, value, std::chars_format::general);
        }
    } else {
        // Measured by hand so that from_chars sees neither a sign nor inf or nan; a lone "." has
        // no digit and gives none.
        std::size_t end = at;
        bool stop = false;
        bool digit = false;
        for (; end < n; ++end) {
            if (text[end] == '.') {
                if (stop) {
                    break;
                }
                stop = true;
            } else if (is_digit(text[end])) {
                digit = true;
            } else {
                break;
            }
        }
        if (!digit) {
            return std::nullopt;
        }
        read = std::from_chars(first, text.data() + end, value, std::chars_format::fixed);
    }
    // from_chars leaves value untouched here but still sets ptr past the number, which both
    // too_large and the trailing check rely on.
    if (read.ec == std::errc::result_out_of_range) {
        if (syntax.out_of_range_fails) {
            return std::nullopt;
        }
        const char* const digits = hex ? first + 2 : first;
        value = too_large(std::string_view(digits, static_cast<std::size_t>(read.ptr - digits)), hex)
                    ? std::numeric_limits<double>::infinity()
                    : 0.0;
    } else if (read.ec != std::errc{}) {
        return std::nullopt;
    }
    if (syntax.whole) {
        // Runs to the end of the whole text, not of the measured stretch: "1.5.6" stops at its
        // second full stop and is refused.
        for (const char* p = read.ptr; p != last; ++p) {
            if (syntax.space.find(*p) == std::string_view::npos) {
                return std::nullopt;
            }
        }
    }
    // Negating last gives "-0" its negative zero and an overflowing negative number its negative
    // infinity.
    return negative ? -value : value;
}

}  // namespace orvel
