/*
 * Renders a plug-in's editor to pixels without a host and drives the export that turns them into a
 * PNG file. screenshot_export checks its raw arguments, makes the target's directories, calls
 * render_screenshot and write_screenshot_png, and turns an exception from them into a status code.
 * render_screenshot builds a temporary instance, loads the optional state into it and asks its
 * editor for the pixels. The scale travels through one process-wide atomic, which ScaleOverride
 * sets before the editor is created and clears afterwards.
 */
#include "orvel/core/screenshot.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "fenestra/utf.hpp"
#include "orvel/params/fatal.hpp"

namespace orvel {

namespace {

// 0.0 = not set.
constinit std::atomic<double> g_screenshot_scale{0.0};

bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }

// Sets the scale override for one render; clears it on every way out.
class ScaleOverride {
public:
    explicit ScaleOverride(double scale) { set_screenshot_scale(scale); }
    ScaleOverride(const ScaleOverride&) = delete;
    ScaleOverride& operator=(const ScaleOverride&) = delete;
    // Leaves the scale unset instead of restoring an earlier value, so an override set before the
    // render is gone after it.
    ~ScaleOverride() { clear_screenshot_scale(); }
};

// Standard error, never throwing.
void write_stderr(const std::string& text) noexcept {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

template <class... Args>
void report(fmt::format_string<Args...> format, Args&&... args) noexcept {
    // An exception leaving a noexcept function ends the process, so a formatting failure just
    // loses the message.
    try {
        write_stderr(fmt::format(format, std::forward<Args>(args)...));
    } catch (...) {
    }
}

std::filesystem::path fs_path(std::string_view utf8) {
#ifdef _WIN32
    // A narrow string would be read in the system code page on Windows, so the path goes in as
    // UTF-16.
    const std::u16string wide = fenestra::utf8_to_utf16(utf8);
    return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
#else
    return std::filesystem::path(std::string(utf8));
#endif
}

void create_parent_directories(std::string_view path) {
    const std::filesystem::path parent = fs_path(path).parent_path();
    if (!parent.empty()) {
        // A failure here is not reported: if the directory is missing, the write fails later and
        // names the path.
        std::error_code ignored;
        std::filesystem::create_directories(parent, ignored);
    }
}

}  // namespace

void set_screenshot_scale(double scale) noexcept {
    g_screenshot_scale.store(positive_finite(scale) ? scale : 0.0, std::memory_order_relaxed);
}

std::optional<double> screenshot_scale() noexcept {
    // Relaxed order is enough: the value stands alone and announces no other data.
    const double scale = g_screenshot_scale.load(std::memory_order_relaxed);
    return positive_finite(scale) ? std::optional<double>(scale) : std::nullopt;
}

void clear_screenshot_scale() noexcept { g_screenshot_scale.store(0.0, std::memory_order_relaxed); }

EditorScreenshot render_screenshot(const ScreenshotPlugin& plugin, std::optional<std::span<const std::uint8_t>> state,
                                   double scale) {
    const std::unique_ptr<ScreenshotInstance> instance = plugin.new_instance();
    if (!instance) {
        fatal(fmt::format("{}: no plug-in instance could be built for the screenshot", plugin.wrapper_type()));
    }
    if (state) {
        if (const std::optional<std::string> error = instance->load_state_for_screenshot(*state)) {
            report("orvel: screenshot state restore failed: {}\n", *error);
        }
    }
    // Set before the editor is created, so its construction and its rendering both see the scale.
    const ScaleOverride scale_override(scale);
    const std::shared_ptr<Params> params = instance->params();
    std::optional<EditorScreenshot> shot;
    if (std::unique_ptr<Editor> editor = instance->create_editor()) {
        shot = editor->screenshot(params);
    }
    // A missing editor and one that returns no pixels both leave shot empty.
    if (!shot) {
        fatal(fmt::format(
            "{}: the editor returned None from Editor::screenshot(). A custom editor must override "
            "Editor::screenshot() to return RGBA pixels; the framework's own editor back ends all implement it.",
            plugin.wrapper_type()));
    }
    return std::move(*shot);
}

std::int32_t screenshot_export(const std::uint8_t* state, std::size_t state_len, const std::uint8_t* path,
                               std::size_t path_len, double scale, const ScreenshotPlugin& plugin) noexcept {
    // A null pointer with length 0 is accepted and means no state.
    if (state == nullptr && state_len != 0) {
        report("[orvel] __orvel_screenshot: null state pointer with length {}\n", state_len);
        return 1;
    }
    if (path == nullptr || path_len == 0) {
        report("[orvel] __orvel_screenshot: empty out_path\n");
        return 1;
    }
    if (const std::optional<fenestra::Utf8Error> bad =
            fenestra::validate_utf8({reinterpret_cast<const char*>(path), path_len})) {
        // describe_utf8_error runs before report is entered, outside the try in there; this one
        // stops its exceptions.
        try {
            report("[orvel] __orvel_screenshot: invalid UTF-8 in out_path: {}\n", fenestra::describe_utf8_error(*bad));
        } catch (...) {
        }
        return 1;
    }
    if (std::memchr(path, 0, path_len) != nullptr) {
        report("[orvel] __orvel_screenshot: NUL byte in out_path\n");
        return 1;
    }

    // Fetched ahead in its own try, so that panic can name the wrapper, or the fallback text,
    // without calling the plug-in again.
    std::string_view wrapper_type = "<unknown>";
    try {
        wrapper_type = plugin.wrapper_type();
    } catch (...) {
    }
    const auto panic = [&](std::string_view message) {
        report("[orvel {}] panic in {} for {}: {}\n", "screenshot", "render", wrapper_type, message);
        return std::int32_t{2};
    };
    try {
        const std::string_view out_path(reinterpret_cast<const char*>(path), path_len);
        create_parent_directories(out_path);
        const double render_scale = positive_finite(scale) ? scale : 2.0;
        std::optional<std::span<const std::uint8_t>> state_bytes;
        // Length 0 leaves the optional empty, so no state is loaded even if the pointer is not
        // null.
        if (state_len != 0) {
            state_bytes = std::span<const std::uint8_t>(state, state_len);
        }
        const EditorScreenshot shot = render_screenshot(plugin, state_bytes, render_scale);
        write_screenshot_png(out_path, shot.pixels, shot.width, shot.height);
        return 0;
    } catch (const std::exception& e) {
        return panic(e.what());
    } catch (const std::string& text) {
        return panic(text);
    } catch (const char* text) {
        // A thrown null pointer cannot become a string_view, so it gets the fixed text.
        return panic(text != nullptr ? std::string_view(text) : std::string_view("<non-string panic payload>"));
    } catch (...) {
        return panic("<non-string panic payload>");
    }
}

}  // namespace orvel
