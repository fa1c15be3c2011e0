#pragma once
// The number in a typed text: one reader for every place that takes one, with
// the syntaxes they differ in. Only ASCII digits count, the result is the
// nearest double (ties to even) and the C library's locale plays no part.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvel {

struct NumberSyntax {
    enum class Start : std::uint8_t {
        after_space,  // at the text's start, after white space
        first_digit,  // at the text's first ASCII digit; what stands before it is passed over
    };
    enum class Sign : std::uint8_t {
        none,          // no sign is read: "-5" is 5
        leading,       // one + or - may open the number (with after_space)
        minus_before,  // negative when a - stands right before the first digit, or
                       // before a full stop right before it (with first_digit)
    };

    Start start = Start::after_space;
    Sign sign = Sign::leading;
    // White space before the number (after_space) and after it (whole).
    std::string_view space;
    // Besides digits with at most one full stop: an e or E exponent, a
    // hexadecimal number after 0x or 0X with a p or P exponent, inf, infinity
    // and nan, as C's strtod reads them.
    bool c_forms = false;
    // Nothing but white space may follow the number.
    bool whole = false;
    // A number beyond the doubles' range gives none instead of an infinity
    // (too large) or a zero (too small) of its sign.
    bool out_of_range_fails = false;
};

// C's strtod in the "C" locale: after C white space, an optional sign and a
// number in any of C's forms; the rest of the text is ignored.
inline constexpr NumberSyntax kCNumber{NumberSyntax::Start::after_space, NumberSyntax::Sign::leading,
                                       " \t\n\v\f\r", true, false, false};
// The first run of ASCII digits and at most one full stop, wherever it
// stands ("zoom 1.5.6" is 1.5, ".5" is 5); signs and exponents are not read.
inline constexpr NumberSyntax kFirstNumber{NumberSyntax::Start::first_digit, NumberSyntax::Sign::none, "", false,
                                           false, false};
// The same with the minus sign that stands before it ("x-3" is -3, "-.5" is -5).
inline constexpr NumberSyntax kSignedFirstNumber{NumberSyntax::Start::first_digit,
                                                 NumberSyntax::Sign::minus_before, "", false, false, false};
// The whole text one decimal number: blanks, an optional sign, digits with at
// most one full stop, blanks; none for anything else, a number out of range
// included.
inline constexpr NumberSyntax kPlainNumber{NumberSyntax::Start::after_space, NumberSyntax::Sign::leading, " \t",
                                           false, true, true};

// The number `text` holds in `syntax`; none when it holds none.
std::optional<double> parse_number(std::string_view text, const NumberSyntax& syntax);

}  // namespace orvel
