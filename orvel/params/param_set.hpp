#pragma once
// A generic Params implementation over a fixed table of records, for a
// plug-in's parameter struct: the struct declares its records as fields and
// binds a table of references to them, in declaration order.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "orvel/params/params.hpp"
#include "orvel/params/records.hpp"

namespace orvel {

class ParamRef {
public:
    enum class Kind : std::uint8_t { Float, Enum, Bool };

    ParamRef() = default;
    ParamRef(FloatParam& p) : kind_(Kind::Float), ptr_(&p) {}  // NOLINT(implicit)
    ParamRef(EnumParam& p) : kind_(Kind::Enum), ptr_(&p) {}    // NOLINT(implicit)
    ParamRef(BoolParam& p) : kind_(Kind::Bool), ptr_(&p) {}    // NOLINT(implicit)

    Kind kind() const { return kind_; }
    const ParamInfo& info() const;
    double get_plain() const;
    // The record's storing rule (no filtering of non-finite values here).
    void set_plain(double plain) const;
    FloatParam* as_float() const { return kind_ == Kind::Float ? static_cast<FloatParam*>(ptr_) : nullptr; }
    EnumParam* as_enum() const { return kind_ == Kind::Enum ? static_cast<EnumParam*>(ptr_) : nullptr; }
    BoolParam* as_bool() const { return kind_ == Kind::Bool ? static_cast<BoolParam*>(ptr_) : nullptr; }

private:
    Kind kind_ = Kind::Float;
    void* ptr_ = nullptr;
};

class ParamSet : public Params {
public:
    std::vector<ParamInfo> param_infos() const override;
    std::size_t param_count() const override { return refs_.size(); }
    std::vector<std::uint32_t> meter_ids() const override;
    std::optional<double> get_normalized(std::uint32_t id) const override;
    void set_normalized(std::uint32_t id, double normalized) override;
    std::optional<double> get_plain(std::uint32_t id) const override;
    void set_plain(std::uint32_t id, double plain) override;
    std::optional<std::string> format_value(std::uint32_t id, double plain) const override;
    void reset_smoothers() override;
    void set_sample_rate(double rate) override;
    ParamIdsAndValues param_ids() const override;

    // The record with this id, or null. Allocation-free (bisection).
    const ParamRef* find(std::uint32_t id) const;

    // Bumped after every change of a float value of the set (acquire).
    std::uint64_t float_change_count() const { return float_changes_.load(std::memory_order_acquire); }

protected:
    ParamSet() = default;
    ParamSet(const ParamSet&) = delete;
    ParamSet& operator=(const ParamSet&) = delete;

    // Called once by the derived constructor; both spans must outlive the set.
    void bind(std::span<const ParamRef> refs, std::span<const std::uint32_t> meters);

private:
    struct IndexEntry {
        std::uint32_t id;
        std::uint32_t index;
    };
    std::span<const ParamRef> refs_;
    std::span<const std::uint32_t> meters_;
    std::vector<IndexEntry> by_id_;
    std::atomic<std::uint64_t> float_changes_{0};
};

}  // namespace orvel
