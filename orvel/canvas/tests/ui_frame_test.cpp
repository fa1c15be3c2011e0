// The UI side of a canvas without a GPU: texture ids and deltas, the copy of
// the toolkit's draw data, and the font texture of a context.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "orvel/canvas/ui_context.hpp"
#include "orvel/canvas/ui_frame.hpp"
#include "orvel/gui/platform.hpp"
#include "orvel/gui/web_link.hpp"

namespace {

using orvel::canvas::FrameInput;
using orvel::canvas::FrameOutput;
using orvel::canvas::ImageDelta;
using orvel::canvas::TexturesDelta;
using orvel::canvas::TextureId;
using orvel::canvas::UiContext;
using orvel::canvas::UiTextures;

// Four bytes per pixel, all of value 7. The length has to fit the size given with it, since
// `create` and `update` throw on a mismatch.
std::vector<std::uint8_t> pixels(std::uint32_t w, std::uint32_t h) { return std::vector<std::uint8_t>(w * h * 4, 7); }

TEST(TextureIds, NeverZeroNeverRepeatedAcrossThreads) {
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    // One list per thread, sized up front, so the threads append without a lock and without moving
    // each other's lists.
    std::vector<std::vector<TextureId>> taken(kThreads);
    {
        // The `jthread` destructors join at the end of this block; the lists are complete and may
        // be read after it.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&taken, t] {
                for (int i = 0; i < kEach; ++i) {
                    taken[t].push_back(orvel::canvas::next_texture_id());
                }
            });
        }
    }
    std::set<TextureId> all;
    for (const auto& ids : taken) {
        // This check would accept equal neighbours; repeats are caught by the size of the set
        // below.
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));  // monotonic within a thread
        all.insert(ids.begin(), ids.end());
    }
    // 4 threads with 2000 ids each must leave 8000 distinct ones.
    EXPECT_EQ(all.size(), std::size_t{kThreads} * kEach);
    EXPECT_EQ(all.count(0), 0u);
}

TEST(UiTextures, ChangesComeOutInOrderOnce) {
    UiTextures textures;
    const TextureId a = textures.create(2, 2, pixels(2, 2));
    const TextureId b = textures.create(1, 1, pixels(1, 1));
    // A one-pixel update at (1, 1), the last pixel of the 2 x 2 texture.
    textures.update(a, ImageDelta{1, 1, std::make_pair(1u, 1u), pixels(1, 1)});
    textures.free(b);
    textures.free(b);  // a second free of the same texture is not repeated

    TexturesDelta delta = textures.take_delta();
    // Two creations and one update, in the order of the calls. Freeing `b` does not withdraw its
    // earlier upload, so it appears both here and among the frees.
    ASSERT_EQ(delta.set.size(), 3u);
    EXPECT_EQ(delta.set[0].first, a);
    // No origin means that the image replaces the whole texture; the update of `a` carries one.
    EXPECT_FALSE(delta.set[0].second.origin.has_value());
    EXPECT_EQ(delta.set[1].first, b);
    EXPECT_EQ(delta.set[2].first, a);
    EXPECT_EQ(delta.set[2].second.origin, std::make_pair(1u, 1u));
    EXPECT_EQ(delta.free, std::vector<TextureId>{b});
    // Taking the delta empties it, so nothing is sent twice.
    EXPECT_TRUE(textures.take_delta().empty());

    // `b` has been freed, so its id no longer takes updates.
    EXPECT_THROW(textures.update(b, ImageDelta{1, 1, std::nullopt, pixels(1, 1)}), std::invalid_argument);
    // A 2 x 2 image needs 16 bytes and gets 4.
    EXPECT_THROW(textures.create(2, 2, pixels(1, 1)), std::invalid_argument);
    EXPECT_THROW(textures.update(a, ImageDelta{2, 2, std::nullopt, pixels(1, 1)}), std::invalid_argument);

    // Only `a` is left to free: `b` is not listed again, and the rejected creation above left no
    // texture behind.
    textures.free_all();
    EXPECT_EQ(textures.take_delta().free, std::vector<TextureId>{a});
}

TEST(TexturesDelta, AppendKeepsEarlierSetsAndFreesFirst) {
    TexturesDelta first;
    first.set.emplace_back(1, ImageDelta{1, 1, std::nullopt, pixels(1, 1)});
    first.free = {5};
    TexturesDelta second;
    second.set.emplace_back(2, ImageDelta{1, 1, std::nullopt, pixels(1, 1)});
    // Texture 1 is uploaded by the first delta and freed by the second. After merging, the upload
    // must still come before the free, which holds as long as sets are carried out ahead of frees.
    second.free = {1, 6};
    first.append(std::move(second));
    ASSERT_EQ(first.set.size(), 2u);
    EXPECT_EQ(first.set[0].first, 1u);
    EXPECT_EQ(first.set[1].first, 2u);
    EXPECT_EQ(first.free, (std::vector<TextureId>{5, 1, 6}));
}

// The size is the same in each test; only density and time vary. Later frames of one context pass
// a later time.
FrameInput input(float ppp, double time) {
    FrameInput in;
    in.width = 200;
    in.height = 100;
    in.pixels_per_point = ppp;
    in.time = time;
    return in;
}

TEST(UiContextFrames, PrimitivesReferenceTheFontTextureAndIndicesStayInRange) {
    UiContext context;
    const FrameOutput out = context.run_frame(input(1.0f, 0.0), [] {
        ImGui::Text("hello");
        // A second draw list (another window) after the root's.
        ImGui::SetNextWindowPos(ImVec2(100, 10));
        // The second window brings its own draw list, whose indices count from zero again; that
        // puts the vertex offsets to the test.
        ImGui::SetNextWindowSize(ImVec2(80, 60));
        ImGui::Begin("second");
        ImGui::Text("world");
        ImGui::End();
    });
    ASSERT_EQ(out.textures.set.size(), 1u);  // the font texture
    const TextureId font = out.textures.set[0].first;
    EXPECT_FALSE(out.primitives.empty());
    for (const auto& cmd : out.primitives.commands) {
        // Plain shapes use the font texture too, as the toolkit fills them from a white spot in
        // its atlas. Window backgrounds therefore need no other texture.
        EXPECT_EQ(cmd.texture, font);
        // Widened before the addition so that the sum cannot wrap. This must hold before the loop
        // below may read the indices.
        ASSERT_LE(std::size_t{cmd.index_offset} + cmd.index_count, out.primitives.indices.size());
        for (std::uint32_t i = cmd.index_offset; i < cmd.index_offset + cmd.index_count; ++i) {
            // Indices are relative to their command's vertex offset: index 3 with offset 40 means
            // vertex 43.
            ASSERT_LT(std::size_t{cmd.vertex_offset} + out.primitives.indices[i], out.primitives.vertices.size());
        }
    }
}

TEST(UiContextFrames, FontTextureIsRemadeForANewPixelDensityAndTheOldFreed) {
    UiContext context;
    const FrameOutput first = context.run_frame(input(1.0f, 0.0), [] { ImGui::Text("x"); });
    ASSERT_EQ(first.textures.set.size(), 1u);
    const TextureId font1 = first.textures.set[0].first;
    const auto small_width = first.textures.set[0].second.width;

    const FrameOutput same = context.run_frame(input(1.0f, 0.1), [] { ImGui::Text("x"); });
    // At the same density the font is kept, so the second frame carries no texture change.
    EXPECT_TRUE(same.textures.empty());

    const FrameOutput denser = context.run_frame(input(2.0f, 0.2), [] { ImGui::Text("x"); });
    ASSERT_EQ(denser.textures.set.size(), 1u);
    EXPECT_NE(denser.textures.set[0].first, font1);
    // Compares areas, since a larger atlas may grow in either direction.
    EXPECT_GT(denser.textures.set[0].second.width * denser.textures.set[0].second.height,
              small_width * first.textures.set[0].second.height);
    // The old texture is freed in the delta that brings the new one, so no command of this frame
    // may still refer to it; the loop below checks that.
    EXPECT_EQ(denser.textures.free, std::vector<TextureId>{font1});
    for (const auto& cmd : denser.primitives.commands) {
        EXPECT_EQ(cmd.texture, denser.textures.set[0].first);
    }
}

TEST(UiContextFrames, FailureInTheUiLeavesTheContextUsable) {
    UiContext context;
    EXPECT_THROW(context.run_frame(input(1.0f, 0.0), [] { throw std::runtime_error("ui failed"); }),
                 std::runtime_error);
    // `run_frame` has to take the toolkit's context down again on the way out of an exception too.
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    EXPECT_ANY_THROW(context.run_frame(input(1.0f, 0.1), [] {
        ImGui::Begin("left open");  // never ended, then the toolkit is misused
        // Pops a colour that was not pushed, which the toolkit reports as an error while a window
        // is still open.
        ImGui::PopStyleColor();
    }));
    // Needs the half-finished frames above to have been closed properly, including the window left
    // open.
    const FrameOutput out = context.run_frame(input(1.0f, 0.2), [] { ImGui::Text("still drawing"); });
    EXPECT_FALSE(out.primitives.empty());
}

TEST(UiContextFrames, CurrentAnswersTheCanvasContextDuringItsFrame) {
    UiContext context;
    EXPECT_EQ(UiContext::current(), nullptr);
    UiContext* seen = nullptr;
    // The address is kept and compared after the frame, which shows that it is this very context,
    // and that it is withdrawn when the frame ends.
    context.run_frame(input(1.0f, 0.0), [&] { seen = UiContext::current(); });
    EXPECT_EQ(seen, &context);
    EXPECT_EQ(UiContext::current(), nullptr);
}

TEST(UiContextFrames, LinksAskedForComeOutWithTheirFrameAndOnlyWebLinksAreOpened) {
    UiContext context;
    const FrameOutput out = context.run_frame(input(1.0f, 0.0), [] {
        UiContext::current()->open_url("  https://x  ");
        UiContext::current()->open_url("ftp://x");
        UiContext::current()->open_url("HTTP://x");
    });
    // The context passes on what was asked for as it stands, blanks included; sorting out is left
    // to `open_web_links`.
    EXPECT_EQ(out.open_urls, (std::vector<std::string>{"  https://x  ", "ftp://x", "HTTP://x"}));
    std::vector<std::string> opened;
    orvel::gui::open_web_links(out.open_urls, [&](std::string link) { opened.push_back(std::move(link)); });
    EXPECT_EQ(opened, std::vector<std::string>{"https://x"});

    // Not carried into the next frame, nor out of a frame that failed.
    EXPECT_THROW(context.run_frame(input(1.0f, 0.1),
                                   [] {
                                       // Asked for before the exception, so it was already noted
                                       // when the frame failed and has to be discarded with it.
                                       UiContext::current()->open_url("https://lost");
                                       throw std::runtime_error("ui failed");
                                   }),
                 std::runtime_error);
    EXPECT_TRUE(context.run_frame(input(1.0f, 0.2), [] {}).open_urls.empty());
}

TEST(UiContextFrames, DefaultFontInstalledBetweenFramesIsBuiltByTheNextAndTheOldTextureFreed) {
    UiContext context;
    const FrameOutput first = context.run_frame(input(1.0f, 0.0), [] { ImGui::Text("x"); });
    ASSERT_EQ(first.textures.set.size(), 1u);
    const TextureId built_in = first.textures.set[0].first;

    // Done outside a frame, so the next one has to notice the changed fonts by itself. The density
    // stays at 1.0 and cannot be what triggers the rebuild.
    orvel::gui::install_default_font(context.imgui(), orvel::gui::embedded_default_font());
    float advance_w = 0.0f;
    float advance_i = 0.0f;
    const FrameOutput second = context.run_frame(input(1.0f, 0.1), [&] {
        // Measured inside the frame, where the toolkit has a current font.
        advance_w = ImGui::CalcTextSize("W").x;
        advance_i = ImGui::CalcTextSize("i").x;
        ImGui::Text("x");
    });
    ASSERT_EQ(second.textures.set.size(), 1u);
    EXPECT_NE(second.textures.set[0].first, built_in);
    EXPECT_EQ(second.textures.free, std::vector<TextureId>{built_in});
    EXPECT_GT(advance_w, 1.5f * advance_i);  // proportional: the installed face
    for (const orvel::canvas::DrawCommand& command : second.primitives.commands) {
        EXPECT_EQ(command.texture, second.textures.set[0].first);
    }
}

}  // namespace
