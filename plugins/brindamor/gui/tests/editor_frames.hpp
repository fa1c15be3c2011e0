#pragma once
// Frames of the editor without a window: the editor's UI run in a toolkit
// context the way the window handler runs it (the screen in points is the
// logical window size over the zoom), over a host context that records the
// edits and resize requests it receives.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "orvel/canvas/ui_context.hpp"
#include "orvel/core/host_context.hpp"
#include "orvel/gui/platform.hpp"
#include "plugins/brindamor/gui/editor.hpp"
#include "plugins/brindamor/params.hpp"

namespace brindamor_gui_test {

struct RecordingHost {
    std::vector<std::string> edits;  // "begin(id)", "perform(id, value)", "end(id)"
    std::vector<orvel::EditorSize> resizes;
    std::map<std::uint32_t, float> meters;
};

// The host context of a host like the VST3 binding: edits set the parameter.
inline orvel::EditorContext recording_context(const std::shared_ptr<brindamor::BrindamorParams>& params,
                                              const std::shared_ptr<RecordingHost>& host) {
    orvel::HostCallables c;
    c.begin_edit = [host](std::uint32_t id) { host->edits.push_back(fmt::format("begin({:#x})", id)); };
    c.perform_edit = [host, params](std::uint32_t id, double v) {
        params->set_normalized(id, v);
        host->edits.push_back(fmt::format("perform({:#x}, {:.5f})", id, v));
    };
    c.end_edit = [host](std::uint32_t id) { host->edits.push_back(fmt::format("end({:#x})", id)); };
    c.request_resize = [host](std::uint32_t w, std::uint32_t h) {
        host->resizes.push_back({w, h});
        return true;
    };
    c.get_normalized = [params](std::uint32_t id) { return params->get_normalized(id).value_or(0.0); };
    c.get_plain = [params](std::uint32_t id) { return params->get_plain(id).value_or(0.0); };
    c.format_value = [params](std::uint32_t id) {
        const double plain = params->get_plain(id).value_or(0.0);
        return params->format_value(id, plain).value_or(fmt::format("{:.1f}", plain));
    };
    c.meter_value = [host](std::uint32_t id) {
        const auto it = host->meters.find(id);
        return it == host->meters.end() ? 0.0f : it->second;
    };
    return orvel::box_gui_context(std::move(c), params);
}

inline std::string begin_perform_end(std::uint32_t id, double value) {
    return fmt::format("begin({0:#x}) perform({0:#x}, {1:.5f}) end({0:#x})", id, value);
}

inline std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) {
        out += out.empty() ? p : " " + p;
    }
    return out;
}

// One glyph of text as a frame drew it: a quad of the font texture whose
// texture coordinates are those of a glyph of the atlas, whose centre lies
// inside its clip rectangle (so it shows).
struct DrawnGlyph {
    char32_t c = 0;
    ImRect rect;  // the quad less the atlas padding of one texel on every side
    ImU32 colour = 0;
    int run = 0;  // glyphs drawn one after the other along one line share a run
};

// The glyphs of a frame's primitives, read with the atlas of the current
// toolkit context.
inline std::vector<DrawnGlyph> drawn_glyphs(const orvel::canvas::FrameOutput& out) {
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    std::map<std::tuple<float, float, float, float>, char32_t> by_uv;
    for (const ImFont* font : atlas.Fonts) {
        for (const ImFontGlyph& g : font->Glyphs) {
            if (g.Visible) {
                by_uv.emplace(std::make_tuple(g.U0, g.V0, g.U1, g.V1), static_cast<char32_t>(g.Codepoint));
            }
        }
    }
    const auto font_texture = static_cast<orvel::canvas::TextureId>(atlas.TexID);
    const orvel::canvas::UiPrimitives& p = out.primitives;
    std::vector<DrawnGlyph> glyphs;
    int run = 0;
    std::uint32_t next_index = 0;  // where a glyph following the last one would start
    for (const orvel::canvas::DrawCommand& cmd : p.commands) {
        if (cmd.texture != font_texture) {
            continue;
        }
        const ImRect clip(cmd.clip_rect.x, cmd.clip_rect.y, cmd.clip_rect.z, cmd.clip_rect.w);
        // A glyph is two triangles (0, 1, 2) and (0, 2, 3) over the corners
        // (U0, V0), (U1, V0), (U1, V1), (U0, V1).
        for (std::uint32_t i = 0; i + 6 <= cmd.index_count; i += 3) {
            const auto vertex = [&](std::uint32_t k) -> const ImDrawVert& {
                return p.vertices[cmd.vertex_offset + p.indices[cmd.index_offset + i + k]];
            };
            const ImDrawVert& a = vertex(0);
            const ImDrawVert& b = vertex(1);
            const ImDrawVert& c = vertex(2);
            if (b.uv.x != c.uv.x || b.uv.y != a.uv.y) {
                continue;
            }
            const auto found = by_uv.find(std::make_tuple(a.uv.x, a.uv.y, c.uv.x, c.uv.y));
            if (found == by_uv.end()) {
                continue;
            }
            const ImDrawVert& d = vertex(5);
            ImRect rect(a.pos, a.pos);
            for (const ImDrawVert* v : {&b, &c, &d}) {
                rect.Add(v->pos);
            }
            const float texel = (c.pos.x - a.pos.x) / ((c.uv.x - a.uv.x) * static_cast<float>(atlas.TexWidth));
            rect.Expand(-texel);
            const std::uint32_t at = cmd.index_offset + i;
            const bool follows = !glyphs.empty() && at == next_index && [&] {
                const ImRect& last = glyphs.back().rect;
                return rect.Min.x >= last.Min.x && rect.Min.x - last.Max.x < last.GetHeight() &&
                       std::abs(rect.GetCenter().y - last.GetCenter().y) < last.GetHeight();
            }();
            run += follows ? 0 : 1;
            next_index = at + 6;
            if (clip.Contains(rect.GetCenter())) {
                glyphs.push_back(DrawnGlyph{found->second, rect, a.col, run});
            }
            i += 3;  // the quad's second triangle
        }
    }
    return glyphs;
}

// The drawn glyphs whose centres lie in `area`, left to right (one line of
// text; spaces draw nothing and are not in it).
inline std::string text_in(const std::vector<DrawnGlyph>& glyphs, const ImRect& area) {
    std::vector<const DrawnGlyph*> inside;
    for (const DrawnGlyph& g : glyphs) {
        if (area.Contains(g.rect.GetCenter())) {
            inside.push_back(&g);
        }
    }
    std::sort(inside.begin(), inside.end(),
              [](const DrawnGlyph* l, const DrawnGlyph* r) { return l->rect.Min.x < r->rect.Min.x; });
    std::string text;
    for (const DrawnGlyph* g : inside) {
        text += static_cast<char>(g->c < 128 ? g->c : '?');
    }
    return text;
}

inline std::string without_spaces(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

class EditorFrames : public ::testing::Test {
protected:
    EditorFrames() {
        ui_.style() = orvel::gui::dark_visuals().style;
        orvel::gui::install_default_font(ui_.imgui(), orvel::gui::embedded_default_font());
    }

    // One frame at the logical window size, with these events.
    orvel::canvas::FrameOutput frame(std::vector<orvel::canvas::UiInput> events = {}) {
        orvel::canvas::FrameInput input;
        const float zoom = std::max(ui_.zoom(), 0.1f);
        input.width = static_cast<float>(window_.width) / zoom;
        input.height = static_cast<float>(window_.height) / zoom;
        input.pixels_per_point = zoom;
        time_ += 1.0 / 60.0;
        input.time = time_;
        input.events = std::move(events);
        return ui_.run_frame(input, [this] { editor_ui_->ui(context_); });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            frame();
        }
    }

    // A primary click (press, then release in the next frame) at a point.
    void click(ImVec2 at) {
        frame({orvel::canvas::input::PointerMoved{at.x, at.y}});
        frame({orvel::canvas::input::PointerButton{at.x, at.y, 0, true, {}}});
        frame({orvel::canvas::input::PointerButton{at.x, at.y, 0, false, {}}});
    }
    void drag(ImVec2 from, ImVec2 to, int steps = 8) {
        frame({orvel::canvas::input::PointerMoved{from.x, from.y}});
        frame({orvel::canvas::input::PointerButton{from.x, from.y, 0, true, {}}});
        for (int i = 1; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            frame({orvel::canvas::input::PointerMoved{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}});
        }
        frame({orvel::canvas::input::PointerButton{to.x, to.y, 0, false, {}}});
    }
    void type(std::string_view text) {
        std::vector<orvel::canvas::UiInput> events;
        for (const char c : text) {
            events.emplace_back(orvel::canvas::input::Text{static_cast<char32_t>(c)});
        }
        frame(std::move(events));
    }
    void press_key(ImGuiKey key) {
        frame({orvel::canvas::input::Key{key, true, false, {}}});
        frame({orvel::canvas::input::Key{key, false, false, {}}});
    }

    // Runs f with the toolkit context current (the editor memory is read
    // through it).
    template <class F>
    auto in_context(F&& f) const {
        const orvel::ui::CurrentContext current(ui_.imgui());
        return f();
    }

    std::shared_ptr<brindamor::BrindamorParams> params_{brindamor::build_params()};
    std::shared_ptr<RecordingHost> host_ = std::make_shared<RecordingHost>();
    orvel::EditorContext context_ = recording_context(params_, host_);
    std::unique_ptr<orvel::canvas::EditorUi> editor_ui_ = brindamor::gui::make_editor_ui(params_);
    orvel::canvas::UiContext ui_;
    orvel::EditorSize window_{1521, 975};
    double time_ = 0.0;
};

}  // namespace brindamor_gui_test
