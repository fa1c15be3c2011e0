// The canvas window handler inside a real shell window under Wine, with a
// render thread on a fake renderer: frames are drawn, a posted click reaches
// the editor's UI, host size requests resize the window, and closing stops
// the render thread.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "fenestra-orvel/tests/shell_fixture.hpp"
#include "orvel/canvas/window_handler_win32.hpp"

namespace {

using namespace std::chrono_literals;
using namespace orvel::canvas;
namespace ft = fenestra::test;

struct Counts {
    std::atomic<int> setups{0};
    std::atomic<int> presents{0};
    std::atomic<int> resizes{0};
    std::atomic<bool> destroyed{false};
};

class CountingRenderer final : public FrameRenderer {
public:
    explicit CountingRenderer(std::shared_ptr<Counts> counts) : counts_(std::move(counts)) {}
    ~CountingRenderer() override { counts_->destroyed = true; }
    std::uint32_t max_dimension() const override { return 16384; }
    void resize(std::uint32_t, std::uint32_t) override { ++counts_->resizes; }
    void begin_frame() override {}
    void set_textures(std::span<const std::pair<TextureId, ImageDelta>>) override {}
    bool present(const UiPrimitives&, float) override {
        ++counts_->presents;
        return true;
    }
    void free_textures(std::span<const TextureId>) override {}
    void end_frame() override {}

private:
    std::shared_ptr<Counts> counts_;
};

class ButtonUi final : public EditorUi {
public:
    explicit ButtonUi(std::shared_ptr<std::atomic<int>> clicks) : clicks_(std::move(clicks)) {}
    void ui(const orvel::EditorContext&) override {
        ImGui::SetCursorPos(ImVec2(10.0f, 10.0f));
        if (ImGui::Button("Hit", ImVec2(100.0f, 40.0f))) {
            ++*clicks_;
        }
    }

private:
    std::shared_ptr<std::atomic<int>> clicks_;
};

TEST(CanvasWindowShell, DrawsTakesClicksResizesAndStops) {
    ft::ParentWindow parent(640, 480);
    const auto counts = std::make_shared<Counts>();
    const auto clicks = std::make_shared<std::atomic<int>>(0);

    EditorBuildRecord record;
    record.ui = SharedEditorUi(std::make_unique<ButtonUi>(clicks));
    record.context = orvel::box_gui_context({}, nullptr);
    record.ui_context = new_editor_ui_context(record.visuals, {});
    record.logical_size = orvel::EditorSize{400, 300};
    record.limits = orvel::EditorSizeLimits{{1, 1}, {4000, 4000}};
    const SizeCell size_cell = record.size_cell;

    HandlerServices services;
    services.spawn_render_thread = [counts](void* native, std::uint32_t w, std::uint32_t h, DeviceLostFlag flag) {
        EXPECT_NE(native, nullptr);
        return RenderThread::spawn_with(
            [counts](std::uint32_t, std::uint32_t) -> std::unique_ptr<FrameRenderer> {
                ++counts->setups;
                return std::make_unique<CountingRenderer>(counts);
            },
            w, h, std::move(flag));
    };

    fenestra::WindowHandle handle = fenestra::Window::open_child(
        parent.handle(), ft::options(400, 300, fenestra::ScalePolicy::fixed(1.0)),
        [record = std::move(record), services](fenestra::Window& window) mutable {
            return build_window_handler(std::move(record), window, services);
        });
    HWND child = static_cast<HWND>(handle.hwnd());
    ASSERT_NE(child, nullptr);
    // The render thread sets up on its own thread, once.
    ASSERT_TRUE(ft::pump_until([&] { return counts->setups.load() >= 1; }));
    EXPECT_EQ(counts->setups.load(), 1);

    // The frame clock draws the first frame once the render thread is up,
    // then stays idle.
    ASSERT_TRUE(ft::pump_until([&] { return counts->presents.load() >= 1; }));
    ft::pump_for(100ms);
    const int idle = counts->presents.load();
    ft::pump_for(100ms);
    EXPECT_EQ(counts->presents.load(), idle);

    // A click on the button, the pointer having entered the window in an
    // earlier frame.
    PostMessageW(child, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_TRUE(ft::pump_until([&] { return counts->presents.load() > idle; }));
    PostMessageW(child, WM_MOUSEMOVE, 0, MAKELPARAM(50, 30));
    PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 30));
    PostMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(50, 30));
    EXPECT_TRUE(ft::pump_until([&] { return clicks->load() == 1; }));

    // A host size request resizes the window and the render thread's target.
    size_cell->store(pack_size(500, 350));
    EXPECT_TRUE(ft::pump_until([&] {
        const SIZE size = ft::client_size(child);
        return size.cx == 500 && size.cy == 350;
    }));
    EXPECT_TRUE(ft::pump_until([&] { return counts->resizes.load() >= 1; }));

    // Closing joins the render thread before it returns: its renderer is
    // gone and its module reference dropped.
    handle.close();
    EXPECT_FALSE(handle.is_alive());
    EXPECT_FALSE(IsWindow(child));
    EXPECT_TRUE(counts->destroyed.load());
    EXPECT_EQ(render_thread_module_references(), 0u);
}

}  // namespace
