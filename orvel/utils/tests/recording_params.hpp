/*
 * Test doubles that log calls as short strings, so a test can compare a whole sequence at once.
 * RecordingHooks writes into a vector owned by someone else; given the calls member of a
 * RecordingParams, it puts parameter and hook calls into one list in the order they happened.
 */
#pragma once
// A Params that records the calls the state code makes, in order.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "orvel/params/params.hpp"
#include "orvel/utils/state_apply.hpp"

namespace orvel_test {

class RecordingParams final : public orvel::Params {
public:
    std::vector<std::string> calls;

    // The getters answer with empty results, so values that were set cannot be read back; a test
    // has to look at calls.
    std::vector<orvel::ParamInfo> param_infos() const override { return {}; }
    std::size_t param_count() const override { return 0; }
    std::vector<std::uint32_t> meter_ids() const override { return {}; }
    std::optional<double> get_normalized(std::uint32_t) const override { return std::nullopt; }
    void set_normalized(std::uint32_t id, double v) override { calls.push_back(fmt::format("norm {} {}", id, v)); }
    std::optional<double> get_plain(std::uint32_t) const override { return std::nullopt; }
    // Setting parameter 3 to 0.5 logs "plain 3 0.5"; the normalized setter differs only in its
    // first word.
    void set_plain(std::uint32_t id, double v) override { calls.push_back(fmt::format("plain {} {}", id, v)); }
    std::optional<std::string> format_value(std::uint32_t, double) const override { return std::nullopt; }
    void reset_smoothers() override { calls.push_back("reset"); }
    void set_sample_rate(double) override {}
    orvel::ParamIdsAndValues param_ids() const override { return {}; }
};

// Hooks that log into the same call list; load_state answers `failure`.
class RecordingHooks final : public orvel::PluginStateHooks {
public:
    // Only a reference to the list is kept, so the list must outlive the hooks.
    explicit RecordingHooks(std::vector<std::string>& calls, std::optional<std::string> failure = std::nullopt)
        : calls_(calls), failure_(std::move(failure)) {}

    std::optional<std::string> load_state(std::span<const std::uint8_t> bytes) override {
        // Bytes appear in decimal: 1 and 2 give "load [1 2]", and an empty span gives "load []".
        // Logging comes first, so a load that fails is recorded too.
        calls_.push_back(fmt::format("load [{}]", fmt::join(bytes, " ")));
        return failure_;
    }
    void state_changed() override { calls_.push_back("changed"); }

private:
    std::vector<std::string>& calls_;
    std::optional<std::string> failure_;
};

}  // namespace orvel_test
