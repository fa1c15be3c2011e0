/*
 * Exercises the two sources of an editor's host: callables boxed by box_gui_context, and the fixed
 * answers of offscreen_host_context. Each test builds an EditorContext, which pairs a host object
 * with shared parameters, and calls the host through a const reference. With boxed callables the
 * test records what arrives, or leaves them all unset to see the neutral answers. With the
 * offscreen host, reads come from the fake parameters while edits, resizes and state writes have
 * no effect.
 */
#include "orvel/core/host_context.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvel/core/tests/test_editor.hpp"

namespace {

using orvel::EditorContext;
using orvel::HostCallables;
using orvel::TransportInfo;
using orvel_test::FakeParams;

// Each entry holds the normalized value, the plain value and an optional text. Id 1 has its own
// text, while ids 2 and 3 force the numeric fallback with a positive and a negative value. Other
// ids are left out, so a test can use one of them as an unknown id.
std::shared_ptr<FakeParams> sample_params() {
    auto params = std::make_shared<FakeParams>();
    params->entries[1] = {0.25, 12.0, std::string("twelve")};
    params->entries[2] = {0.75, 3.14159, std::nullopt};  // no formatter
    params->entries[3] = {0.0, -2.005, std::nullopt};
    return params;
}

TEST(HostContext, BoxedCallablesServeEveryOperation) {
    std::vector<std::string> calls;
    int format_calls = 0;
    HostCallables c;
    c.begin_edit = [&](std::uint32_t id) { calls.push_back("begin " + std::to_string(id)); };
    // std::to_string prints a double with six decimals, so a value of 0.5 is recorded as
    // "0.500000".
    c.perform_edit = [&](std::uint32_t id, double v) {
        calls.push_back("perform " + std::to_string(id) + " " + std::to_string(v));
    };
    c.end_edit = [&](std::uint32_t id) { calls.push_back("end " + std::to_string(id)); };
    c.request_resize = [&](std::uint32_t w, std::uint32_t h) { return w == 800 && h == 600; };
    c.get_normalized = [](std::uint32_t id) { return id / 10.0; };
    c.get_plain = [](std::uint32_t id) { return id * 10.0; };
    c.format_value = [&](std::uint32_t id) {
        ++format_calls;
        return "text " + std::to_string(id);
    };
    c.meter_value = [](std::uint32_t id) { return id == 0x1000000 ? -6.0f : 0.0f; };
    c.plugin_state = [] { return std::vector<std::uint8_t>{1, 2, 3}; };
    std::vector<std::uint8_t> stored;
    c.set_plugin_state = [&](std::vector<std::uint8_t> bytes) { stored = std::move(bytes); };
    TransportInfo latest;
    latest.tempo = 93.0;
    // This callable and several above capture locals by reference. Those locals are declared
    // before ctx and so outlive the boxed host that calls them.
    c.transport = [&] { return std::optional<TransportInfo>(latest); };

    const auto params = sample_params();
    const EditorContext ctx = orvel::box_gui_context(std::move(c), params);
    ASSERT_NE(ctx.host, nullptr);
    EXPECT_EQ(ctx.params, params);

    const orvel::HostContext& host = *ctx.host;
    host.begin_edit(7);
    host.perform_edit(7, 0.5);
    host.end_edit(7);
    EXPECT_EQ(calls, (std::vector<std::string>{"begin 7", "perform 7 0.500000", "end 7"}));
    // The second call swaps the arguments, so a host that mixed up width and height would fail one
    // of the two checks.
    EXPECT_TRUE(host.request_resize(800, 600));
    EXPECT_FALSE(host.request_resize(600, 800));
    EXPECT_DOUBLE_EQ(host.get_normalized(5), 0.5);
    EXPECT_DOUBLE_EQ(host.get_plain(5), 50.0);
    EXPECT_EQ(host.format_value(9), "text 9");
    EXPECT_FLOAT_EQ(host.meter_value(0x1000000), -6.0f);
    EXPECT_EQ(host.plugin_state(), (std::vector<std::uint8_t>{1, 2, 3}));
    host.set_plugin_state({9, 8});
    EXPECT_EQ(stored, (std::vector<std::uint8_t>{9, 8}));
    ASSERT_TRUE(host.transport().has_value());
    EXPECT_EQ(host.transport()->tempo, 93.0);

    // format_value_into uses the same callable, replacing what the buffer held.
    std::string buffer = "old contents that are longer";
    host.format_value_into(42, buffer);
    EXPECT_EQ(buffer, "text 42");
    // One call came from format_value(9) and one from format_value_into(42), so neither path
    // formats twice.
    EXPECT_EQ(format_calls, 2);
}

TEST(HostContext, EmptyCallablesAnswerNeutrally) {
    // No callable is set and there are no parameters. Commands must then be accepted without
    // effect, and reads must answer false, zero, empty or nullopt instead of calling an empty
    // function.
    const EditorContext ctx = orvel::box_gui_context(HostCallables{}, nullptr);
    const orvel::HostContext& host = *ctx.host;
    host.begin_edit(1);
    host.perform_edit(1, 1.0);
    host.end_edit(1);
    host.set_plugin_state({1});
    EXPECT_FALSE(host.request_resize(10, 10));
    EXPECT_EQ(host.get_normalized(1), 0.0);
    EXPECT_EQ(host.get_plain(1), 0.0);
    EXPECT_EQ(host.format_value(1), "");
    // The buffer starts non-empty because an early return that left it untouched would otherwise
    // pass.
    std::string buffer = "x";
    host.format_value_into(1, buffer);
    EXPECT_EQ(buffer, "");
    EXPECT_EQ(host.meter_value(0x1000000), 0.0f);
    EXPECT_TRUE(host.plugin_state().empty());
    EXPECT_EQ(host.transport(), std::nullopt);
}

TEST(HostContext, OffscreenAnswers) {
    const auto params = sample_params();
    const EditorContext ctx = orvel::offscreen_host_context(params);
    ASSERT_NE(ctx.host, nullptr);
    EXPECT_EQ(ctx.params, params);
    const orvel::HostContext& host = *ctx.host;

    struct ReadCase {
        std::uint32_t id;
        double normalized;
        double plain;
        const char* text;
    };
    // The double nearest to -2.005 lies slightly closer to zero, so two decimals give "-2.00" and
    // not "-2.01". An unknown id answers the middle of the normalized range, 0.5, with a plain
    // value of 0.
    const std::vector<ReadCase> reads{
        {1, 0.25, 12.0, "twelve@12"},  // the parameter's own text of its current plain value
        {2, 0.75, 3.14159, "3.14"},    // no text: two decimals
        {3, 0.0, -2.005, "-2.00"},
        {99, 0.5, 0.0, "0.00"},  // unknown id
    };
    for (const ReadCase& r : reads) {
        EXPECT_EQ(host.get_normalized(r.id), r.normalized) << r.id;
        EXPECT_EQ(host.get_plain(r.id), r.plain) << r.id;
        EXPECT_EQ(host.format_value(r.id), r.text) << r.id;
        std::string buffer = "stale";
        host.format_value_into(r.id, buffer);
        EXPECT_EQ(buffer, r.text) << r.id;
    }

    // A whole edit gesture is dropped: the parameters count no write, and id 1 still reads 0.25
    // rather than 0.9.
    host.begin_edit(1);
    host.perform_edit(1, 0.9);
    host.end_edit(1);
    EXPECT_EQ(params->writes, 0);
    EXPECT_EQ(host.get_normalized(1), 0.25);
    EXPECT_FALSE(host.request_resize(1521, 975));
    EXPECT_EQ(host.meter_value(0x1000000), 0.0f);
    EXPECT_EQ(host.meter_value(0x10000FF), 0.0f);
    // The bytes are not kept, so the state read back is still empty.
    host.set_plugin_state({1, 2, 3});
    EXPECT_TRUE(host.plugin_state().empty());
    EXPECT_EQ(host.transport(), orvel::kOffscreenTransport);
    EXPECT_EQ(host.transport()->tempo, 120.0);
    EXPECT_EQ(host.transport()->position_samples, 96000);
}

// With null parameters, id 1 gets the same answers as the unknown id 99 does above.
TEST(HostContext, OffscreenWithoutParameters) {
    const EditorContext ctx = orvel::offscreen_host_context(nullptr);
    const orvel::HostContext& host = *ctx.host;
    EXPECT_EQ(host.get_normalized(1), 0.5);
    EXPECT_EQ(host.get_plain(1), 0.0);
    EXPECT_EQ(host.format_value(1), "0.00");
}

}  // namespace
