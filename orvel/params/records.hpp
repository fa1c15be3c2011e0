#pragma once
// The typed parameter records kept inside a plug-in's parameter struct. Values
// are shared between the host's threads, the editor and the audio thread as
// single relaxed atomic words; the smoother belongs to the audio thread.

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "orvel/params/param_info.hpp"
#include "orvel/params/smoother.hpp"

namespace orvel {

class FloatParam {
public:
    FloatParam(const ParamInfo& info, SmoothingStyle style, double smoothing_ms);
    FloatParam(const FloatParam&) = delete;
    FloatParam& operator=(const FloatParam&) = delete;

    double value() const { return value_.load(std::memory_order_relaxed); }
    // Non-finite values are ignored; others are clamped into the range.
    void set_plain_clamped(double plain);

    double lower() const { return lo_; }
    double upper() const { return hi_; }

    // A counter bumped (release) after every stored value, shared by the
    // floats of one set, so that a reader can tell that none changed.
    void set_change_counter(std::atomic<std::uint64_t>* counter) { counter_ = counter; }

    Smoother smoother;
    const ParamInfo info;

private:
    double lo_;
    double hi_;
    std::atomic<double> value_;
    std::atomic<std::uint64_t>* counter_ = nullptr;
};

class EnumParam {
public:
    // `labels` names the variants in order (static storage); its size is the
    // variant count the default is checked against.
    EnumParam(const ParamInfo& info, std::span<const std::string_view> labels);
    EnumParam(const EnumParam&) = delete;
    EnumParam& operator=(const EnumParam&) = delete;

    std::uint32_t index() const { return index_.load(std::memory_order_relaxed); }
    std::uint32_t variant_count() const { return static_cast<std::uint32_t>(labels_.size()); }
    // Rounded half away from zero, saturated (NaN gives 0), limited to the last variant.
    void set_plain(double plain);
    void set_index(std::uint32_t index);
    std::span<const std::string_view> labels() const { return labels_; }

    const ParamInfo info;

private:
    std::span<const std::string_view> labels_;
    std::atomic<std::uint32_t> index_;
};

class BoolParam {
public:
    explicit BoolParam(const ParamInfo& info);
    BoolParam(const BoolParam&) = delete;
    BoolParam& operator=(const BoolParam&) = delete;

    bool value() const { return value_.load(std::memory_order_relaxed); }
    void set(bool on) { value_.store(on, std::memory_order_relaxed); }
    // Rounded half away from zero and clamped at 0; non-zero is true.
    void set_plain(double plain);

    const ParamInfo info;

private:
    std::atomic<bool> value_;
};

// The label of the variant that a plain value selects: rounded half away from
// zero, saturated to u64 (negative and NaN give 0), and variant 0 for anything
// past the last variant.
std::string_view enum_label(std::span<const std::string_view> labels, double plain);

}  // namespace orvel
