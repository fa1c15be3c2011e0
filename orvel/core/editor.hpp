#pragma once
// The editor contract between a plug-in's editor object and the host binding.
// Sizes are logical pixels.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "orvel/core/host_context.hpp"
#include "orvel/params/params.hpp"

namespace orvel {

struct EditorSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend constexpr bool operator==(const EditorSize&, const EditorSize&) = default;
};

// Width part to height part; a part of 0 means no aspect rule.
struct AspectRatio {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend constexpr bool operator==(const AspectRatio&, const AspectRatio&) = default;
};

// The host window an editor opens into.
struct ParentWindow {
    static constexpr std::uint32_t kWin32 = 2;  // handle is an HWND

    std::uint32_t kind = kWin32;
    void* handle = nullptr;
};

// One offscreen frame: RGBA, 8 bits per channel, rows from the top without
// padding (width * height * 4 bytes).
struct EditorScreenshot {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The 16 operations, in slot order. Slots 3, 6, 9, 11 and 13 have no caller
// and keep their defaults unless an editor needs otherwise.
class Editor {
public:
    virtual ~Editor() = default;

    /* 0 */ virtual EditorSize size() const = 0;
    /* 1 */ virtual void open(ParentWindow parent, EditorContext context) = 0;
    /* 2 */ virtual void close() = 0;
    /* 3 */ virtual void on_host_hook(std::uintptr_t, std::uintptr_t) {}
    /* 4 */ virtual bool set_size(std::uint32_t width, std::uint32_t height) = 0;
    /* 5 */ virtual bool can_resize() const = 0;
    /* 6 */ virtual bool flag_b() const { return flag_b_; }
    /* 7 */ virtual EditorSize min_size() const = 0;
    /* 8 */ virtual EditorSize max_size() const = 0;
    /* 9 */ virtual std::optional<std::uint32_t> option_c() const { return std::nullopt; }
    /* 10 */ virtual std::optional<AspectRatio> aspect_ratio() const = 0;
    /* 11 */ virtual bool flag_d() const { return flag_d_; }
    /* 12 */ virtual void set_scale(double scale) = 0;
    /* 13 */ virtual void set_flag_e(bool value) { flag_e_ = value; }
    /* 14 */ virtual void state_loaded() = 0;
    // std::nullopt when the editor cannot render offscreen.
    /* 15 */ virtual std::optional<EditorScreenshot> screenshot(std::shared_ptr<Params> params) = 0;

protected:
    bool flag_b_ = false;
    bool flag_d_ = false;
    bool flag_e_ = false;
};

}  // namespace orvel
