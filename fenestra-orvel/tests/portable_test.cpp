/*
 * Checks the parts of the window code that need no window: size conversion, cursor choice, class
 * names, drop effects, event tags and failure reports. Most tests compare return values with fixed
 * numbers, several of which are system constants or stored tags that other code may depend on. The
 * failure report test is the exception, as it swaps a process-wide sink and has to put the old one
 * back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "fenestra-orvel/src/class_name.hpp"
#include "fenestra-orvel/src/cursor.hpp"
#include "fenestra-orvel/src/metrics.hpp"
#include "fenestra-orvel/src/report.hpp"
#include "fenestra/events.hpp"

namespace fenestra {
namespace {

TEST(PhysicalSizes, RoundHalfAwayAndClamp) {
    EXPECT_EQ(physical_size(761, 338, 1.25), (PhysicalSize{951, 423}));  // 951.25 and 422.5
    EXPECT_EQ(physical_size(800, 500, 1.5), (PhysicalSize{1200, 750}));
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // The value just below 0.5 catches rounding done as floor(x + 0.5), where the sum itself
    // rounds up to 1. 4294967295.5 would round to 2^32, which does not fit in 32 bits, so it stays
    // at the maximum. NaN and negative values give 0.
    const struct {
        double logical;
        std::uint32_t physical;
    } cases[] = {
        {-3.0, 0u},
        {-0.3, 0u},
        {0.0, 0u},
        {std::numeric_limits<double>::quiet_NaN(), 0u},
        {-kInf, 0u},
        {0.49999999999999994, 0u},
        {0.5, 1u},
        {2.5, 3u},
        {4294967294.5, 4294967295u},
        {4294967295.4, 4294967295u},
        {4294967295.5, 4294967295u},
        {5e9, 4294967295u},
        {1e300, 4294967295u},
        {kInf, 4294967295u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(physical_length(c.logical, 1.0), c.physical) << c.logical;
    }
}

TEST(PhysicalSizes, MetricsUseTheReciprocalScale) {
    const WindowMetrics m = window_metrics(PhysicalSize{1521, 975}, 1.5);
    EXPECT_EQ(m.physical_width, 1521u);
    EXPECT_EQ(m.physical_height, 975u);
    EXPECT_DOUBLE_EQ(m.scale, 1.5);
    EXPECT_DOUBLE_EQ(m.scale_recip, 1.0 / 1.5);
    // The comparison is exact on purpose: multiplying by the reciprocal can differ in the last bit
    // from dividing by the scale.
    EXPECT_EQ(m.logical_width, 1521.0 * (1.0 / 1.5));
    EXPECT_EQ(m.logical_height, 975.0 * (1.0 / 1.5));
}

TEST(Cursors, KindsToSystemCursors) {
    struct Case {
        std::uint32_t kind;
        std::optional<std::uint16_t> idc;
    };
    // Kind 4 has no system cursor at all, which differs from an unknown kind: 33 and 1000 fall
    // back to 32512, the arrow.
    const Case cases[] = {
        {0, 32512},  {1, 32649},  {2, 32646},  {15, 32646}, {16, 32646}, {3, 32651},  {4, std::nullopt},
        {5, 32513},  {6, 32513},  {7, 32514},  {8, 32650},  {9, 32648},  {10, 32648}, {17, 32515},
        {18, 32515}, {19, 32644}, {26, 32644}, {27, 32644}, {31, 32644}, {20, 32645}, {23, 32645},
        {28, 32645}, {32, 32645}, {21, 32643}, {25, 32643}, {30, 32643}, {22, 32642}, {24, 32642},
        {29, 32642}, {11, 32512}, {14, 32512}, {33, 32512}, {1000, 32512},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cursor_to_idc(c.kind), c.idc) << c.kind;
    }
}

TEST(ClassNames, UpperCaseUuidForm) {
    UuidFields id;
    id.data1 = 0x0a1b2c3d;
    id.data2 = 0x4e5f;
    id.data3 = 0x0607;
    id.data4 = {0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67};
    // Leading zeros are kept, as in 0A1B2C3D and 0607. The eight bytes of data4 are split after
    // the second, giving 89AB and CDEF01234567.
    EXPECT_EQ(window_class_name(id), "Fenestra-0A1B2C3D-4E5F-0607-89AB-CDEF01234567");
    EXPECT_TRUE(std::regex_match(window_class_name(UuidFields{}),
                                 std::regex("Fenestra-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
}

TEST(EventStatuses, StoredValuesAndDropEffects) {
    // Accepted drops take up the values 0 to 3 by effect, so Captured and Ignored follow at 4 and
    // 5.
    EXPECT_EQ(static_cast<int>(accept_drop(DropEffect::Copy)), 0);
    EXPECT_EQ(static_cast<int>(accept_drop(DropEffect::Scroll)), 3);
    EXPECT_EQ(static_cast<int>(EventStatus::Captured), 4);
    EXPECT_EQ(static_cast<int>(EventStatus::Ignored), 5);
    // The results are the DROPEFFECT bits of OLE, not the stored values: Copy is stored as 0 but
    // becomes 1. Statuses that accept no drop, and values outside the enum, become 0, meaning no
    // effect.
    EXPECT_EQ(drop_effect_word(accept_drop(DropEffect::Copy)), 1u);
    EXPECT_EQ(drop_effect_word(accept_drop(DropEffect::Move)), 2u);
    EXPECT_EQ(drop_effect_word(accept_drop(DropEffect::Link)), 4u);
    EXPECT_EQ(drop_effect_word(accept_drop(DropEffect::Scroll)), 0x80000000u);
    EXPECT_EQ(drop_effect_word(EventStatus::Captured), 0u);
    EXPECT_EQ(drop_effect_word(EventStatus::Ignored), 0u);
    EXPECT_EQ(drop_effect_word(static_cast<EventStatus>(9)), 0u);
}

TEST(EventTags, VariantIndicesAreTheTags) {
    // The index is the position of a type in its variant, so reordering the alternatives would
    // change the tags.
    EXPECT_EQ(ShellEvent(MouseEvent{}).index(), 0u);
    EXPECT_EQ(ShellEvent(KeyboardEvent{}).index(), 1u);
    EXPECT_EQ(ShellEvent(WindowEvent{}).index(), 2u);
    EXPECT_EQ(MouseEvent(mouse::DragDropped{}).index(), 9u);
    EXPECT_EQ(MouseEvent(mouse::CursorLeft{}).index(), 5u);
    EXPECT_EQ(WindowEvent(window::WillClose{}).index(), 3u);
    EXPECT_EQ(static_cast<int>(Modifiers::Shift | Modifiers::NumLock), 0x280);
}

// The sink receives only the text, so the capture has to go through a global. Appending copies the
// characters, and the view need not outlive the call.
std::string g_reported;
void capture(std::string_view text) { g_reported.append(text); }

TEST(FailureReports, GoToTheSinkWithWhereAndMessage) {
    const FailureSink previous = set_failure_sink(&capture);
    g_reported.clear();
    report_failure("window procedure", std::make_exception_ptr(std::runtime_error("boom")));
    // An int is not a std::exception and has no message to read, so a placeholder is reported in
    // its place.
    report_failure("keyboard hook", std::make_exception_ptr(42));
    // The old sink is restored before the comparison, so later failures do not land in the
    // captured text.
    set_failure_sink(previous);
    EXPECT_EQ(g_reported,
              "[fenestra] panic in window procedure: boom\n"
              "[fenestra] panic in keyboard hook: <non-string panic payload>\n");
}

}  // namespace
}  // namespace fenestra
