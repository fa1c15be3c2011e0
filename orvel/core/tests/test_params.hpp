/*
 * Builds both parameter infos at compile time with one function, so that they differ only in id
 * and flags. The set then holds one parameter for each info and binds an array of references to
 * them.
 */
#pragma once
// A small parameter set for the event tests: one parameter with the deferred
// flag, one without.

#include <array>
#include <cstdint>

#include "orvel/params/param_info.hpp"
#include "orvel/params/param_set.hpp"
#include "orvel/params/records.hpp"

namespace orvel_test {

inline constexpr std::uint32_t kDeferredId = 0x100;
inline constexpr std::uint32_t kImmediateId = 0x200;
// In neither kTestInfos nor TestParams, so a lookup with it has nothing to find.
inline constexpr std::uint32_t kUnknownId = 0x300;

constexpr orvel::ParamInfo make_test_info(std::uint32_t id, std::uint32_t flags) {
    orvel::ParamInfo info;
    info.range = orvel::ParamRange::linear(-100.0, 100.0);
    info.name = "Test";
    info.short_name = "Test";
    info.id = id;
    info.flags = flags;
    return info;
}

inline constexpr orvel::ParamInfo kDeferredInfo =
    make_test_info(kDeferredId, orvel::param_flags::kAutomatable | orvel::param_flags::kDeferred);
inline constexpr orvel::ParamInfo kImmediateInfo = make_test_info(kImmediateId, orvel::param_flags::kAutomatable);
inline constexpr std::array<orvel::ParamInfo, 2> kTestInfos{kDeferredInfo, kImmediateInfo};

class TestParams final : public orvel::ParamSet {
public:
    TestParams()
        : deferred(kDeferredInfo, orvel::SmoothingStyle::None, 0.0),
          immediate(kImmediateInfo, orvel::SmoothingStyle::None, 0.0),
          refs_{deferred, immediate} {
        // Runs in the constructor body, when the parameters and the references to them exist.
        bind(refs_, {});
    }

    orvel::FloatParam deferred;
    orvel::FloatParam immediate;

private:
    // Must stay declared after the two parameters: members are built in declaration order, and
    // this array is made from them.
    std::array<orvel::ParamRef, 2> refs_;
};

}  // namespace orvel_test
