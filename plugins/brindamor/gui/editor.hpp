#pragma once
// The plug-in's editor: create_editor builds the canvas editor at the size of
// the zoom and fold state and wraps it in EditorWrapper, which answers the
// host's size questions from that state; draw_editor is the per-frame root
// of the whole editor.

#include <cstdint>
#include <memory>
#include <optional>

#include "orvel/canvas/editor.hpp"
#include "orvel/core/editor.hpp"
#include "plugins/brindamor/params.hpp"

namespace brindamor::gui {

inline constexpr std::uint32_t kDesignWidth = 1521;
inline constexpr std::uint32_t kShownHeight = 975;   // with the meters-and-utilities area
inline constexpr std::uint32_t kFoldedHeight = 675;  // without it
inline constexpr float kHeaderHeight = 32.0f;

// The effective zoom percent: 0 counts as 100, others are clamped to 50..200.
std::uint32_t zoom_percent_of(std::uint32_t percent) noexcept;
// Its zoom factor, percent / 100.
float zoom_of(std::uint32_t percent) noexcept;
// The design height of the fold state.
std::uint32_t design_height(bool folded) noexcept;
// The logical window size of a zoom and fold state.
orvel::EditorSize window_size(float zoom, bool folded) noexcept;

// The editor handed to the framework: the inner editor answers everything
// but the size rules, which follow the zoom and fold state at the moment of
// the question.
class EditorWrapper final : public orvel::Editor {
public:
    EditorWrapper(std::unique_ptr<orvel::Editor> inner, std::shared_ptr<BrindamorParams> params);

    orvel::EditorSize size() const override { return inner_->size(); }
    void open(orvel::ParentWindow parent, orvel::EditorContext context) override;
    void close() override { inner_->close(); }
    void on_host_hook(std::uintptr_t a, std::uintptr_t b) override { inner_->on_host_hook(a, b); }
    bool set_size(std::uint32_t width, std::uint32_t height) override { return inner_->set_size(width, height); }
    bool can_resize() const override { return true; }
    bool flag_b() const override { return false; }
    orvel::EditorSize min_size() const override;
    orvel::EditorSize max_size() const override;
    std::optional<std::uint32_t> option_c() const override { return inner_->option_c(); }
    std::optional<orvel::AspectRatio> aspect_ratio() const override;
    bool flag_d() const override { return inner_->flag_d(); }
    void set_scale(double scale) override { inner_->set_scale(scale); }
    void set_flag_e(bool value) override { inner_->set_flag_e(value); }
    void state_loaded() override;
    std::optional<orvel::EditorScreenshot> screenshot(std::shared_ptr<orvel::Params> params) override {
        return inner_->screenshot(std::move(params));
    }

    orvel::Editor& inner() noexcept { return *inner_; }

private:
    bool folded() const noexcept;

    std::unique_ptr<orvel::Editor> inner_;
    std::shared_ptr<BrindamorParams> params_;
};

// The editor of a parameter set: a canvas editor of the size of its zoom and
// fold state inside an EditorWrapper.
std::unique_ptr<orvel::Editor> create_editor(std::shared_ptr<BrindamorParams> params);

// The editor's UI object: draw_editor over the parameter set.
std::unique_ptr<orvel::canvas::EditorUi> make_editor_ui(std::shared_ptr<BrindamorParams> params);

// One frame of the whole editor inside the toolkit's root area.
void draw_editor(const orvel::EditorContext& context, BrindamorParams& params);

}  // namespace brindamor::gui
