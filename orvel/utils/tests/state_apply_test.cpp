/*
 * Checks which calls applying a saved state makes, and in what order. The recording parameter set
 * and the recording hooks append to one shared list of strings, params.calls, so a single
 * comparison covers values, smoother reset and plug-in hooks together. apply_pending_state starts
 * from an already decoded PendingState, whereas load_state_for_screenshot starts from blob bytes
 * and returns an optional StateError.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvel/utils/state_apply.hpp"
#include "orvel/utils/state_blob.hpp"
#include "orvel/utils/tests/recording_params.hpp"

namespace {

using orvel::PendingState;
using orvel::StateError;
using orvel_test::RecordingHooks;
using orvel_test::RecordingParams;
using Bytes = std::vector<std::uint8_t>;
using Calls = std::vector<std::string>;

constexpr std::uint64_t kId = 0xABCDEF0012345678ull;

// Id 7 occurs twice in the first case: both writes must go through in list order, so it ends at
// 4.0. Entries are neither sorted nor merged.
TEST(ApplyPendingState, ValuesInOrderThenSmoothersThenHooks) {
    struct Case {
        const char* name;
        PendingState state;
        Calls expected;
    };
    // An engaged but empty Bytes{} still counts as plug-in state and leads to "load []" and
    // "changed", while nullopt skips both calls. The extra byte 5 leaves no trace in the calls.
    const Case cases[] = {
        {"values only", {{{7, 1.5}, {3, -2.0}, {7, 4.0}}, {}, std::nullopt},
         {"plain 7 1.5", "plain 3 -2", "plain 7 4", "reset"}},
        {"empty plug-in state still runs the hooks", {{{1, 0.25}}, {5}, Bytes{}},
         {"plain 1 0.25", "reset", "load []", "changed"}},
        {"plug-in state", {{}, {}, Bytes{1, 2, 3}}, {"reset", "load [1 2 3]", "changed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingParams params;
        RecordingHooks hooks(params.calls);
        orvel::apply_pending_state(params, c.state, &hooks);
        EXPECT_EQ(params.calls, c.expected);
    }
}

TEST(ApplyPendingState, FailingHookStillGetsStateChangedAndNoHooksIsFine) {
    RecordingParams params;
    RecordingHooks hooks(params.calls, "bad");
    const PendingState state{{{2, 1.0}}, {}, Bytes{9}};
    orvel::apply_pending_state(params, state, &hooks);
    EXPECT_EQ(params.calls, (Calls{"plain 2 1", "reset", "load [9]", "changed"}));

    // Without the hooks argument the same state, plug-in bytes included, gives just the value and
    // the reset.
    RecordingParams bare;
    orvel::apply_pending_state(bare, state);
    EXPECT_EQ(bare.calls, (Calls{"plain 2 1", "reset"}));
}

TEST(StateErrorText, Messages) {
    EXPECT_EQ(StateError::invalid_envelope().message(), "state envelope is invalid");
    EXPECT_EQ(StateError::plugin_load_failed("boom").message(), "plugin load_state failed: boom");
    EXPECT_EQ(StateError::plugin_load_failed(orvel::malformed_state_reason("tag 7")).message(),
              "plugin load_state failed: malformed state: tag 7");
}

TEST(LoadStateForScreenshot, Outcomes) {
    const std::vector<std::uint32_t> ids{10, 20};
    const std::vector<double> values{1.0, 2.0};
    const Bytes plain = orvel::write_state_blob(kId, ids, values, {}, {});
    const Bytes with_state = orvel::write_state_blob(kId, ids, values, Bytes{4, 2}, Bytes{});
    // Byte 4 is the low byte of the little-endian version field, so this turns version 1 into 2.
    Bytes version2 = plain;
    version2[4] = 2;

    struct Case {
        const char* name;
        Bytes blob;
        std::optional<std::string> hook_failure;
        std::optional<std::string> error;  // StateError::message, none for success
        Calls expected;
    };
    const Calls set_both{"plain 10 1", "plain 20 2"};
    // plain is 20 + 2 * 12 + 16 = 60 bytes long. Cutting 9 leaves 51, one short of the end of the
    // first block length at 52; cutting only 8 would drop just the second length, which the reader
    // tolerates.
    const Case cases[] = {
        {"values, no smoother reset", plain, std::nullopt, std::nullopt, set_both},
        {"with plug-in state", with_state, std::nullopt, std::nullopt,
         {"plain 10 1", "plain 20 2", "load [4 2]", "changed"}},
        {"hook fails", with_state, "boom", "plugin load_state failed: boom",
         {"plain 10 1", "plain 20 2", "load [4 2]", "changed"}},
        {"hook finds it malformed", with_state, orvel::malformed_state_reason("short"),
         "plugin load_state failed: malformed state: short", {"plain 10 1", "plain 20 2", "load [4 2]", "changed"}},
        {"hook failure without plug-in state", plain, "unused", std::nullopt, set_both},
        {"other plug-in", orvel::write_state_blob(kId + 1, ids, values, {}, {}), std::nullopt,
         "state envelope is invalid", {}},
        {"version 2", version2, std::nullopt, "state envelope is invalid", {}},
        {"truncated", Bytes(plain.begin(), plain.end() - 9), std::nullopt, "state envelope is invalid", {}},
        {"empty", {}, std::nullopt, "state envelope is invalid", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingParams params;
        RecordingHooks hooks(params.calls, c.hook_failure);
        testing::internal::CaptureStderr();
        const std::optional<StateError> error = orvel::load_state_for_screenshot(params, kId, c.blob, &hooks);
        // Failures come back as the return value alone; nothing may be printed, unlike in
        // decode_state.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(error ? std::optional<std::string>(error->message()) : std::nullopt, c.error);
        EXPECT_EQ(params.calls, c.expected);
    }
}

}  // namespace
