// The services a canvas context gives its UI: per-context memory, shared
// texture handles, reserved shape slots and the drag field's number texts.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "orvel/canvas/drag_value.hpp"
#include "orvel/canvas/shape_slots.hpp"
#include "orvel/canvas/ui_context.hpp"

namespace {

using namespace orvel::canvas;

// Only size and time are set; the other fields keep FrameInput's defaults. Tests that run several
// frames on one context pass rising times, such as 0.0, 0.1 and 0.2.
FrameInput input(double time) {
    FrameInput in;
    in.width = 200.0f;
    in.height = 100.0f;
    in.time = time;
    return in;
}

// The use count of the shared pointer shows whether a stored copy still exists: 2 while the entry
// lives, 1 once it is destroyed.
struct Tracked {
    std::shared_ptr<int> alive;
};

TEST(ContextMemory, TypedEntriesUnderOneKeyAreApart) {
    ContextMemory memory;
    memory.insert<int>(7, 1);
    memory.insert<float>(7, 2.5f);
    EXPECT_EQ(*memory.find<int>(7), 1);
    EXPECT_EQ(*memory.find<float>(7), 2.5f);
    EXPECT_EQ(memory.find<int>(8), nullptr);
    // Replaces the int under 7 and leaves the float under 7 alone, so the size stays at 2 instead
    // of growing to 3.
    memory.insert<int>(7, 3);  // replaces
    EXPECT_EQ(memory.size(), 2u);
    // Taking removes the entry as well as returning it. The first get_or_insert_with below
    // therefore has to call its function, while the second finds 9 and does not store 10.
    EXPECT_EQ(memory.take<int>(7), 3);
    EXPECT_EQ(memory.find<int>(7), nullptr);
    EXPECT_EQ(memory.get_or_insert_with<int>(7, [] { return 9; }), 9);
    EXPECT_EQ(memory.get_or_insert_with<int>(7, [] { return 10; }), 9);
}

TEST(ContextMemory, EntriesGoWithTheContextAndTheirTexturesAreFreed) {
    auto alive = std::make_shared<int>(0);
    TextureId id = 0;
    {
        UiContext context;
        context.run_frame(input(0.0), [&] {
            context_memory().insert(1, Tracked{alive});
            TextureHandle handle = context.load_texture("t", 1, 1, {1, 2, 3, 4});
            id = handle.id();
            // The local handle ends with the callback, so this stored copy is what keeps the
            // texture registered after the frame.
            context_memory().insert(2, handle);
        });
        EXPECT_EQ(alive.use_count(), 2);
        EXPECT_TRUE(context.textures().contains(id));
    }
    EXPECT_EQ(alive.use_count(), 1);
    // The function needs a current context, and outside run_frame there is none.
    EXPECT_THROW(context_memory(), std::logic_error);
}

TEST(TextureHandle, TheLastCopyFreesTheTexture) {
    UiContext context;
    // Two by one pixels at four bytes each make the 8 bytes.
    TextureHandle a = context.load_texture("layer", 2, 1, std::vector<std::uint8_t>(8, 255));
    const TextureId id = a.id();
    EXPECT_EQ(a.width(), 2u);
    EXPECT_EQ(a.name(), "layer");
    TextureHandle b = a;
    // Assigning an empty handle drops one of two references; b still holds the other, so the
    // texture stays.
    a = TextureHandle{};
    EXPECT_TRUE(context.textures().contains(id));
    EXPECT_EQ(b.use_count(), 1);
    b = TextureHandle{};
    EXPECT_FALSE(context.textures().contains(id));
    // A freed texture is reported through the free list of the next delta, here exactly once
    // although two handles existed.
    const TexturesDelta delta = context.textures().take_delta();
    ASSERT_EQ(delta.free.size(), 1u);
    EXPECT_EQ(delta.free[0], id);
    EXPECT_EQ(TextureHandle{}.id(), 0u);
}

// The order in which the frame draws its rectangles, by their colours' red
// channel.
std::vector<int> drawn_reds(const FrameOutput& out) {
    std::vector<int> reds;
    for (const DrawCommand& cmd : out.primitives.commands) {
        // A filled rectangle is two triangles, so six indices, and each step lands on the first
        // index of the next rectangle.
        for (std::uint32_t i = 0; i < cmd.index_count; i += 6) {
            // Indices count from the command's own vertex offset, so both offsets are needed to
            // find the vertex.
            const ImDrawVert& v = out.primitives.vertices[cmd.vertex_offset + out.primitives.indices[cmd.index_offset + i]];
            // Red is the lowest byte of a colour packed by IM_COL32.
            reds.push_back(static_cast<int>(v.col & 0xFF));
        }
    }
    return reds;
}

TEST(ShapeSlots, FilledSlotsLieUnderWhatFollowsThem) {
    UiContext context;
    const auto rect = [](ImDrawList& list, int red) {
        list.AddRectFilled(ImVec2(10, 10), ImVec2(20, 20), IM_COL32(red, 0, 0, 255));
    };
    FrameOutput out = context.run_frame(input(0.0), [&] {
        ImDrawList& list = *ImGui::GetWindowDrawList();
        // A slot marks a place in the drawing order. This one lies under rectangle 1, the next two
        // between rectangle 1 and the image, whatever order they are filled in.
        const ShapeSlot first = reserve_shape_slot();
        rect(list, 1);
        const ShapeSlot second = reserve_shape_slot();
        const ShapeSlot third = reserve_shape_slot();
        // A textured shape splits commands around the slots.
        list.AddImage(42, ImVec2(0, 0), ImVec2(5, 5), ImVec2(0, 0), ImVec2(1, 1), IM_COL32(2, 0, 0, 255));
        rect(list, 3);
        fill_shape_slot(third, [&](ImDrawList& l) { rect(l, 12); });
        fill_shape_slot(first, [&](ImDrawList& l) { rect(l, 10); });
        fill_shape_slot(second, [&](ImDrawList& l) { rect(l, 11); });
        // A second fill of the same slot adds to it: 13 is drawn right after 10, still under 1.
        fill_shape_slot(first, [&](ImDrawList& l) { rect(l, 13); });
        rect(list, 4);  // drawing goes on after the fills
        ShapeSlot stale = first;
        // A slot is valid only in the frame that reserved it. With another frame number the fill
        // is dropped, so 99 is missing from the expected order.
        stale.frame -= 1;
        fill_shape_slot(stale, [&](ImDrawList& l) { rect(l, 99); });
    });
    EXPECT_EQ(drawn_reds(out), (std::vector<int>{10, 13, 1, 11, 12, 2, 3, 4}));
    // The image keeps its texture, the slots the toolkit's.
    int image_commands = 0;
    for (const DrawCommand& cmd : out.primitives.commands) {
        // Six indices mean that the command holds the image alone; a neighbouring rectangle merged
        // into it would make twelve.
        image_commands += cmd.texture == 42 && cmd.index_count == 6;
    }
    EXPECT_EQ(image_commands, 1);
}

TEST(DragValue, NumberTexts) {
    EXPECT_EQ(drag_decimals(0.5), 1);
    EXPECT_EQ(drag_decimals(1.0), 0);
    EXPECT_EQ(drag_decimals(0.1), 1);
    EXPECT_EQ(drag_decimals(0.01), 2);
    EXPECT_EQ(drag_decimals(0.0), 0);
    EXPECT_EQ(format_drag_number(0.0, 1), "0");
    // Rounds to zero at one decimal, and the text loses the minus sign too.
    EXPECT_EQ(format_drag_number(-0.04, 1), "0");
    // 12.25 is exact in binary, so this is a true tie, and it goes up to 12.3 instead of to the
    // even digit.
    EXPECT_EQ(format_drag_number(12.25, 1), "12.3");
    EXPECT_EQ(format_drag_number(-12.5, 1), "-12.5");
    // A zero after the decimal point is dropped together with the point.
    EXPECT_EQ(format_drag_number(150.0, 1), "150");
    EXPECT_EQ(parse_plain_number(" -12.5 "), -12.5);
    EXPECT_EQ(parse_plain_number("+3"), 3.0);
    // Sums, products and exponents are refused as a whole instead of being read up to the first
    // odd character. Empty text and a lone sign give no value, not zero.
    EXPECT_FALSE(parse_plain_number("1+2"));
    EXPECT_FALSE(parse_plain_number("2*3"));
    EXPECT_FALSE(parse_plain_number("1e3"));
    EXPECT_FALSE(parse_plain_number(""));
    EXPECT_FALSE(parse_plain_number("-"));
}

TEST(Repaint, RequestsOfTheCurrentFrameComeOutWithIt) {
    UiContext context;
    request_repaint_after(std::chrono::milliseconds(5));  // outside a frame: nothing
    const FrameOutput out = context.run_frame(input(0.0), [] {
        request_repaint_after(std::chrono::milliseconds(33));
        request_repaint_after(std::chrono::milliseconds(50));
    });
    // The shorter of the two delays wins. The 5 ms asked for outside the frame would have been
    // shorter still, so it was not kept.
    EXPECT_EQ(out.repaint_delay, std::chrono::milliseconds(33));
    EXPECT_EQ(context.run_frame(input(0.1), [] { request_repaint(); }).repaint_delay, std::chrono::nanoseconds(0));
    // Requests do not carry over: a frame that asks for nothing returns no delay at all, which
    // differs from the zero delay above.
    EXPECT_FALSE(context.run_frame(input(0.2), [] {}).repaint_delay);
}

}  // namespace
