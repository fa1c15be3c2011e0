/*
 * Checks parameter defaults at construction and turns later plain values into what each record may
 * hold. Bad defaults of enum and bool records go to fatal, while values set afterwards are
 * clamped, rounded or ignored without an error. Each value is one relaxed atomic, so a store
 * orders no other memory; the float record adds a release increment on an optional shared counter
 * for that.
 */
#include "orvel/params/records.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "orvel/params/fatal.hpp"
#include "orvel/params/numeric.hpp"

namespace orvel {

// The two bounds are sorted with fmin and fmax, so a descending range still gives lo_ <= hi_, as
// the clamping in set_plain_clamped needs.
FloatParam::FloatParam(const ParamInfo& info_, SmoothingStyle style, double smoothing_ms)
    : info(info_),
      lo_(std::fmin(info_.range.min(), info_.range.max())),
      hi_(std::fmax(info_.range.min(), info_.range.max())),
      value_(0.0) {
    if (std::isnan(lo_) || std::isnan(hi_)) {
        fatal(fmt::format("min > max, or either was NaN. min = {}, max = {}", info_.range.min(),
                          info_.range.max()));
    }
    const double d = info_.default_value;
    // A default that is NaN or infinite becomes the lower bound; a finite one is clamped.
    const double initial = std::isfinite(d) ? std::fmin(std::fmax(d, lo_), hi_) : lo_;
    value_.store(initial, std::memory_order_relaxed);
    // Starts at the stored value, so the first block does not glide up from zero.
    smoother = Smoother(style, smoothing_ms, initial);
}

void FloatParam::set_plain_clamped(double plain) {
    if (!std::isfinite(plain)) {
        return;
    }
    value_.store(std::fmin(std::fmax(plain, lo_), hi_), std::memory_order_relaxed);
    // The increment must follow the store: a reader that sees the new count through an acquire
    // load then also sees the value. It happens even if the value stored equals the old one.
    if (counter_ != nullptr) {
        counter_->fetch_add(1, std::memory_order_release);
    }
}

EnumParam::EnumParam(const ParamInfo& info_, std::span<const std::string_view> labels)
    : info(info_), labels_(labels), index_(0) {
    const double d = info_.default_value;
    const auto n = labels.size();
    if (!std::isfinite(d)) {
        fatal(fmt::format("EnumParam '{}' default {} is not finite", info_.name, d));
    }
    if (d < 0.0) {
        fatal(fmt::format("EnumParam '{}' default {} is negative; enum variants are 0-indexed", info_.name, d));
    }
    // The cast drops the fraction, so 1.5 becomes 1 and no longer matches.
    if (d != static_cast<double>(saturate_cast<std::uint32_t>(d))) {
        fatal(fmt::format("EnumParam '{}' default {} is non-integer; supply a 0-indexed variant index",
                          info_.name, d));
    }
    // With 3 labels the defaults 0, 1 and 2 pass and 3 does not.
    if (d >= static_cast<double>(n)) {
        fatal(fmt::format("EnumParam '{}' default {} is out of range; only {} variant(s) defined", info_.name, d,
                          n));
    }
    index_.store(static_cast<std::uint32_t>(d), std::memory_order_relaxed);
}

void EnumParam::set_plain(double plain) {
    set_index(round_to<std::uint32_t>(plain));
}

void EnumParam::set_index(std::uint32_t index) {
    // Without the zero test, 0 - 1 would wrap to 4294967295 and let any index through.
    const std::uint32_t last = variant_count() == 0 ? 0 : variant_count() - 1;
    index_.store(index > last ? last : index, std::memory_order_relaxed);
}

BoolParam::BoolParam(const ParamInfo& info_) : info(info_), value_(false) {
    const double d = info_.default_value;
    // NaN differs from both numbers and is rejected here too.
    if (d != 0.0 && d != 1.0) {
        fatal(fmt::format(
            "BoolParam '{}' default {} must be exactly 0.0 (false) or 1.0 (true) - bool params have no halfway value",
            info_.name, d));
    }
    value_.store(d == 1.0, std::memory_order_relaxed);
}

void BoolParam::set_plain(double plain) {
    // 0.5 rounds to 1 and gives true, 0.49 gives false. fmax turns negative values into 0 and,
    // given NaN, returns its other argument, so both give false.
    const double r = std::fmax(round_half_away(plain), 0.0);
    set(r != 0.0);
}

std::string_view enum_label(std::span<const std::string_view> labels, double plain) {
    if (labels.empty()) {
        return {};
    }
    const auto index = round_to<std::uint64_t>(plain);
    // Past the end this falls back to the first label, whereas set_index stops at the last
    // variant.
    return index < labels.size() ? labels[index] : labels[0];
}

}  // namespace orvel
