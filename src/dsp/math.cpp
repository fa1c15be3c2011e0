/*
 * Leaves number parsing to orvel::parse_number, passing kFirstNumber and returning its result
 * unchanged.
 */
#include "src/dsp/math.hpp"

#include "orvel/params/number_text.hpp"

namespace vantrel::dsp {

std::optional<double> parse_first_number(std::string_view text) {
    return orvel::parse_number(text, orvel::kFirstNumber);
}

}  // namespace vantrel::dsp
