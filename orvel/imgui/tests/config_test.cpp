// The framework's toolkit settings: per-thread current context, assertions
// that throw, no files, no clipboard.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <cstdint>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "orvel/imgui/assertion.hpp"
#include "orvel/imgui/context.hpp"

namespace {

static_assert(std::is_integral_v<ImTextureID> && sizeof(ImTextureID) == 8, "texture ids are 64-bit numbers");
static_assert(sizeof(ImDrawIdx) == 4, "indices are 32-bit");

// One frame of a window with a button and some text; answers the number of
// vertices drawn (none in a new window's first frame, which only measures).
int run_frame(float width, float height) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    if (!io.Fonts->IsBuilt()) {
        orvel::ui::build_font_atlas(*io.Fonts);
        io.Fonts->SetTexID(1);
    }
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    ImGui::Begin("frame");
    ImGui::Button("button");
    ImGui::Text("text %d", 42);
    ImGui::End();
    ImGui::Render();
    return ImGui::GetDrawData()->TotalVtxCount;
}

TEST(ToolkitContext, BuildingLeavesTheCurrentContextAlone) {
    ASSERT_EQ(ImGui::GetCurrentContext(), nullptr);
    {
        orvel::ui::Context a;
        EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
        const orvel::ui::CurrentContext current(a);
        orvel::ui::Context b;
        EXPECT_EQ(ImGui::GetCurrentContext(), a.get());
        {
            const orvel::ui::CurrentContext inner(b);
            EXPECT_EQ(ImGui::GetCurrentContext(), b.get());
        }
        EXPECT_EQ(ImGui::GetCurrentContext(), a.get());
    }
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
}

TEST(ToolkitContext, CurrentContextIsPerThread) {
    orvel::ui::Context main_context;
    const orvel::ui::CurrentContext current(main_context);

    // Threads build their fonts and run frames in their own contexts at the
    // same time as this one; with a process-wide current context they would
    // see each other's, and unserialised font builds corrupt each other.
    constexpr int kThreads = 4;
    constexpr int kFrames = 30;
    std::atomic<int> failures{0};
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&failures] {
            try {
                if (ImGui::GetCurrentContext() != nullptr) {
                    ++failures;
                }
                orvel::ui::Context context;
                const orvel::ui::CurrentContext scope(context);
                for (int i = 0; i < kFrames; ++i) {
                    const int vertices = run_frame(300, 200);
                    if (ImGui::GetCurrentContext() != context.get() || (i > 0 && vertices <= 0)) {
                        ++failures;
                    }
                }
            } catch (...) {
                ++failures;
            }
        });
    }
    for (int i = 0; i < kFrames; ++i) {
        const int vertices = run_frame(640, 480);
        if (i > 0) {
            EXPECT_GT(vertices, 0);
        }
        EXPECT_EQ(ImGui::GetCurrentContext(), main_context.get());
    }
    threads.clear();  // joins
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 640.0f);
}

TEST(ToolkitContext, AssertionThrowsAndTheContextStaysDestroyable) {
    auto context = std::make_unique<orvel::ui::Context>();
    {
        const orvel::ui::CurrentContext current(*context);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(100, 100);
        orvel::ui::build_font_atlas(*io.Fonts);
        ImGui::NewFrame();
        // End without Begin: a usage error.
        try {
            ImGui::End();
            FAIL() << "no assertion";
        } catch (const orvel::ui::ToolkitAssertion& e) {
            EXPECT_NE(std::string(e.what()).find("UI toolkit assertion failed"), std::string::npos) << e.what();
        }
    }
    // Destroyed in the middle of its frame, with the font atlas locked.
    context.reset();
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
}

TEST(ToolkitContext, NoFilesAndNoClipboard) {
    orvel::ui::Context context;
    const orvel::ui::CurrentContext current(context);
    const ImGuiIO& io = ImGui::GetIO();
    EXPECT_EQ(io.IniFilename, nullptr);
    EXPECT_EQ(io.LogFilename, nullptr);
    EXPECT_NE(io.BackendFlags & ImGuiBackendFlags_RendererHasVtxOffset, 0);

    ImGui::SetClipboardText("copied");
    EXPECT_STREQ(ImGui::GetClipboardText(), "");
}

}  // namespace
