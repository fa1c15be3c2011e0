// Brindamor's whole parameter set through the framework's state blob: the
// size a host stores, and every value back into a fresh set.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "orvel/core/plugin_info.hpp"
#include "orvel/utils/state_apply.hpp"
#include "orvel/utils/state_blob.hpp"
#include "plugins/brindamor/identity.hpp"
#include "plugins/brindamor/params.hpp"

namespace {

TEST(BrindamorState, EveryParameterRoundTripsThroughTheStateBlob) {
    constexpr std::uint64_t kOwnId = orvel::plugin_id_hash(brindamor::kPluginIdString);
    // Every parameter moved away from its default (enums and bools included).
    const auto source = brindamor::build_params();
    const orvel::ParamIdsAndValues current = source->param_ids();
    for (std::size_t i = 0; i < current.ids.size(); ++i) {
        source->set_normalized(current.ids[i], static_cast<double>((i * 37) % 100 + 1) / 101.0);
    }
    const orvel::ParamIdsAndValues saved = source->param_ids();
    ASSERT_EQ(saved.ids.size(), 132u);

    const std::vector<std::uint8_t> blob = orvel::write_state_blob(kOwnId, saved, {}, {});
    EXPECT_EQ(blob.size(), 1620u);  // 20 + 12 per parameter + 16
    const auto state = orvel::read_matching_state_blob(blob, kOwnId);
    ASSERT_TRUE(state);
    ASSERT_EQ(state->values.size(), 132u);

    const auto target = brindamor::build_params();
    ASSERT_NE(target->param_ids().values, saved.values);
    orvel::apply_pending_state(*target, *state);
    EXPECT_EQ(target->param_ids().values, saved.values);
}

}  // namespace
