// Shell keys to toolkit keys, and the editor's default font in a toolkit
// context.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvel/gui/platform.hpp"
#include "orvel/imgui/context.hpp"

namespace {

using fenestra::Key;
using orvel::gui::map_key;

// One row of the table: a shell key and the toolkit key it must map to; an empty `want` means
// map_key has to answer none.
struct KeyCase {
    Key key;
    std::optional<ImGuiKey> want;
};

TEST(MapKey, Table) {
    const std::vector<KeyCase> cases = {
        {Key::named("Enter"), ImGuiKey_Enter},
        {Key::named("Tab"), ImGuiKey_Tab},
        {Key::named("Backspace"), ImGuiKey_Backspace},
        {Key::named("Delete"), ImGuiKey_Delete},
        {Key::named("Escape"), ImGuiKey_Escape},
        {Key::named("Home"), ImGuiKey_Home},
        {Key::named("End"), ImGuiKey_End},
        {Key::named("PageUp"), ImGuiKey_PageUp},
        {Key::named("PageDown"), ImGuiKey_PageDown},
        {Key::named("ArrowDown"), ImGuiKey_DownArrow},
        {Key::named("ArrowLeft"), ImGuiKey_LeftArrow},
        {Key::named("ArrowRight"), ImGuiKey_RightArrow},
        {Key::named("ArrowUp"), ImGuiKey_UpArrow},
        {Key::character("0"), ImGuiKey_0},
        {Key::character("5"), ImGuiKey_5},
        {Key::character("9"), ImGuiKey_9},
        {Key::character("a"), ImGuiKey_A},
        {Key::character("A"), ImGuiKey_A},
        {Key::character("m"), ImGuiKey_M},
        {Key::character("z"), ImGuiKey_Z},
        {Key::character("Z"), ImGuiKey_Z},
        // No mapping.
        {Key::character("ab"), std::nullopt},
        {Key::character(""), std::nullopt},
        {Key::character(" "), std::nullopt},
        {Key::character("-"), std::nullopt},
        {Key::character("\xc3\xa9"), std::nullopt},  // é: one character, two bytes
        {Key::character("@"), std::nullopt},          // just below 'A'
        {Key::character("["), std::nullopt},          // just above 'Z'
        {Key::character("`"), std::nullopt},          // just below 'a'
        {Key::character("{"), std::nullopt},          // just above 'z'
        {Key::character("/"), std::nullopt},          // just below '0'
        {Key::character(":"), std::nullopt},          // just above '9'
        {Key::named("Insert"), std::nullopt},
        {Key::named("F1"), std::nullopt},
        {Key::named("Space"), std::nullopt},
        {Key::named("Unidentified"), std::nullopt},
        {Key::named("enter"), std::nullopt},  // names are exact
        {Key::named("A"), std::nullopt},      // a name, not a character
        {Key::character("Enter"), std::nullopt},
    };
    // A failing row does not stop the rest. The message names the kind of key because "Enter" and
    // "A" occur both as names and as character strings, with different results.
    for (const KeyCase& c : cases) {
        EXPECT_EQ(map_key(c.key), c.want) << (c.key.is_character() ? "character " : "named ") << '"' << c.key.text
                                          << '"';
    }
}

// The test framework constructs a new fixture, and with it a new context, for each test, so
// definitions installed by one test do not reach the next.
class DefaultFont : public ::testing::Test {
protected:
    orvel::ui::Context context;

    ImFontAtlas& atlas() const { return *context.get()->IO.Fonts; }
    // No frame runs in these tests, so the atlas has to be built by hand before glyphs can be
    // looked up.
    void build() const { orvel::ui::build_font_atlas(atlas()); }
};

TEST_F(DefaultFont, EmbeddedBytesAreATrueTypeFont) {
    const std::span<const std::uint8_t> font = orvel::gui::embedded_default_font();
    // Fatal on failure, because the checks below index the first four bytes and an empty span has
    // none.
    ASSERT_GT(font.size(), 100000u);
    // Together the four bytes form 0x00010000, the version tag that opens a TrueType font file.
    EXPECT_EQ(font[0], 0x00);
    EXPECT_EQ(font[1], 0x01);
    EXPECT_EQ(font[2], 0x00);
    EXPECT_EQ(font[3], 0x00);
}

TEST_F(DefaultFont, InstalledFirstWithTheBuiltInFaceMergedBehind) {
    const std::span<const std::uint8_t> bytes = orvel::gui::embedded_default_font();
    orvel::gui::install_default_font(context.get(), bytes);

    // Fatal on failure, since entries 0 and 1 are read below.
    ASSERT_EQ(atlas().ConfigData.Size, 2);
    const ImFontConfig& face = atlas().ConfigData[0];
    EXPECT_STREQ(face.Name, "orvel_default");
    EXPECT_EQ(face.FontNo, 0);
    // Only an entry that does not merge creates a font of its own; a merging entry adds its glyphs
    // to the font before it, so this one has to come first.
    EXPECT_FALSE(face.MergeMode);
    EXPECT_EQ(face.SizePixels, orvel::gui::kDefaultFontSize);
    EXPECT_EQ(face.GlyphOffset.x, 0.0f);
    EXPECT_EQ(face.GlyphOffset.y, 0.0f);
    // The sizes must agree before memcmp runs, as it reads bytes.size() bytes from both buffers.
    ASSERT_EQ(face.FontDataSize, static_cast<int>(bytes.size()));
    EXPECT_EQ(std::memcmp(face.FontData, bytes.data(), bytes.size()), 0);
    EXPECT_TRUE(atlas().ConfigData[1].MergeMode);  // the built-in face, behind it
    // Two definitions but one font: the second was merged into the first.
    ASSERT_EQ(atlas().Fonts.Size, 1);
    EXPECT_EQ(context.get()->IO.FontDefault, atlas().Fonts[0]);

    build();
    const ImFont* font = atlas().Fonts[0];
    // A proportional face: the built-in face gives every glyph the same
    // advance.
    const ImFontGlyph* w = font->FindGlyphNoFallback('W');
    // The lookup without fallback gives null for a glyph the font lacks, where the ordinary one
    // would answer with a substitute.
    const ImFontGlyph* i = font->FindGlyphNoFallback('i');
    ASSERT_NE(w, nullptr);
    ASSERT_NE(i, nullptr);
    // With an advance of 4 for 'i', 'W' has to exceed 6. Equal advances, say 7 and 7, fail because
    // 7 is not above 10.5, so the built-in face in first place would be noticed.
    EXPECT_GT(w->AdvanceX, 1.5f * i->AdvanceX);
    // Covers printable ASCII, 0x20 to 0x7E. Either face may supply a glyph, so this checks the
    // merged font and not the installed face alone.
    for (ImWchar c = 0x20; c < 0x7F; ++c) {
        EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << "U+" << std::hex << c;
    }
}

// The control for the 'W' and 'i' comparison in the test before: it shows that the built-in face
// really has equal advances.
TEST_F(DefaultFont, BuiltInFaceAloneIsMonospacedForComparison) {
    build();  // no font installed: the toolkit adds its built-in face
    const ImFont* font = atlas().Fonts[0];
    EXPECT_EQ(font->FindGlyphNoFallback('W')->AdvanceX, font->FindGlyphNoFallback('i')->AdvanceX);
}

TEST_F(DefaultFont, InstallingAgainReplacesTheDefinitions) {
    orvel::gui::install_default_font(context.get(), orvel::gui::embedded_default_font());
    // Building here gives the second install a finished atlas, so the IsBuilt() check after it
    // shows that installing discards the built state.
    build();
    orvel::gui::install_default_font(context.get(), orvel::gui::embedded_default_font());
    // Appending instead of replacing would leave 4 definitions and 2 fonts.
    EXPECT_EQ(atlas().ConfigData.Size, 2);
    EXPECT_EQ(atlas().Fonts.Size, 1);
    EXPECT_FALSE(atlas().IsBuilt());  // rebuilt by the next frame
    build();
    EXPECT_TRUE(atlas().IsBuilt());
}

TEST_F(DefaultFont, RefusesMissingContextOrBytes) {
    EXPECT_THROW(orvel::gui::install_default_font(context.get(), {}), std::invalid_argument);
    EXPECT_THROW(orvel::gui::install_default_font(nullptr, orvel::gui::embedded_default_font()),
                 std::invalid_argument);
    // The refused call with empty bytes must leave the atlas as it was, without even the built-in
    // face's definition.
    EXPECT_EQ(atlas().ConfigData.Size, 0);
}

TEST_F(DefaultFont, LeavesTheThreadsCurrentContextAlone) {
    orvel::ui::Context other;
    // Makes `other` current while the install is given `context`. An install that switched
    // contexts without switching back would fail the first check, and one that used the current
    // context instead of its argument would fail the second.
    const orvel::ui::CurrentContext current(other);
    orvel::gui::install_default_font(context.get(), orvel::gui::embedded_default_font());
    EXPECT_EQ(ImGui::GetCurrentContext(), other.get());
    EXPECT_EQ(other.get()->IO.Fonts->ConfigData.Size, 0);
}

}  // namespace
