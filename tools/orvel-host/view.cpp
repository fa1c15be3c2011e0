// The view commands: the plug-in's editor in a window of the host's own,
// driven by posted mouse input and read back as pixels, and the plug-in's
// offscreen screenshot export.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "orvel/core/screenshot.hpp"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#include "tools/orvel-host/commands.hpp"
#include "tools/orvel-host/error.hpp"
#include "tools/orvel-host/path.hpp"
#include "tools/orvel-host/session.hpp"

#include "tools/orvel-host/window.hpp"

namespace orvel::host {

namespace {

using ScreenshotProc = std::int32_t (*)(const std::uint8_t*, std::size_t, const std::uint8_t*, std::size_t, double);
using LiveGpuObjectsProc = std::uint64_t (*)();
using LoseDeviceProc = void (*)();

}  // namespace

// The export draws without an instance of its caller's: it takes the component state as bytes, the
// output path and the scale. Wanted parameters are therefore first turned into such a state
// through a short-lived instance. The file is then opened again to check and report what was
// really written.
void run_screenshot(const ScreenshotOptions& options, Log& log) {
    Session session = Session::open(options.bundle, log, true, false);
    auto shoot = reinterpret_cast<ScreenshotProc>(session.module->symbol("__orvel_screenshot"));
    if (shoot == nullptr) {
        throw HostError(fmt::format("'{}' does not export __orvel_screenshot", session.module->path()));
    }
    std::vector<char> state;
    // Without parameters no instance is created, and `state` stays empty and reaches the export
    // with length 0.
    if (!options.params.empty()) {
        std::unique_ptr<PluginInstance> plugin = session.create_instance(log);
        const std::vector<Parameter> params = plugin->read_parameters();
        for (const AppliedSetting& s : resolve_settings(*plugin, params, options.params)) {
            plugin->controller()->setParamNormalized(s.param->info.id, s.value);
        }
        // The bytes are held in `state`, outside this block, because the instance is gone by the
        // time the export reads them.
        state = plugin->save_state().component->bytes();
        log.line("state: {} bytes with {} parameter(s) set", state.size(), options.params.size());
        // terminate comes before the `unique_ptr` lets go of the instance at the end of the block.
        plugin->terminate();
    }
    // Both buffers travel as pointer and length, so the path is UTF-8 bytes whose end is given by
    // the size. Both must stay alive until the call returns.
    const std::int32_t status =
        shoot(reinterpret_cast<const std::uint8_t*>(state.data()), state.size(),
              reinterpret_cast<const std::uint8_t*>(options.output.data()), options.output.size(), options.scale);
    if (status != 0) {
        throw HostError(fmt::format("__orvel_screenshot answered {} for '{}'", status, options.output));
    }
    // What was written, as its PNG header says.
    std::ifstream file(to_path(options.output), std::ios::binary);
    // 24 bytes reach just far enough: 8 of signature, 4 of chunk length, 4 of chunk type (offset
    // 12), then width at 16 and height at 20.
    unsigned char header[24] = {};
    file.read(reinterpret_cast<char*>(header), sizeof(header));
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The byte count is tested first and also covers a file that could not be opened, since the
    // read then delivers 0 bytes. The signature and the chunk type are compared only on a full
    // header.
    if (file.gcount() != sizeof(header) || !std::equal(kSignature, kSignature + 8, header) ||
        std::string_view(reinterpret_cast<const char*>(header + 12), 4) != "IHDR") {
        throw HostError(fmt::format("'{}' is not a PNG file", options.output));
    }
    // PNG stores its integers with the high byte first. The bytes 00 00 04 B0 give 4 * 256 + 176 =
    // 1200, whatever the byte order of the machine.
    const auto be32 = [](const unsigned char* p) {
        return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    };
    log.line("screenshot: {} x {} at scale {} written to {}", be32(header + 16), be32(header + 20), options.scale,
             options.output);
    // The pixels are decoded only when probes are asked for; the size in the log line above needs
    // just the header. The same stream is rewound to read the whole file.
    if (!options.probes.empty()) {
        file.seekg(0, std::ios::end);
        std::vector<unsigned char> png(static_cast<std::size_t>(file.tellg()));
        file.seekg(0);
        file.read(reinterpret_cast<char*>(png.data()), static_cast<std::streamsize>(png.size()));
        int width = 0;
        int height = 0;
        int channels = 0;
        // The last argument forces four bytes per pixel whatever the file holds, which the index
        // below relies on; `channels` receives the file's own count.
        stbi_uc* pixels =
            stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 4);
        if (pixels == nullptr) {
            throw HostError(fmt::format("'{}' does not decode", options.output));
        }
        for (const ViewPoint& p : options.probes) {
            // A probe outside the image is skipped without a log line.
            if (p.x >= 0 && p.y >= 0 && p.x < width && p.y < height) {
                // Rows follow each other without padding. In an image 100 wide, the point 3,2
                // starts at byte (2 * 100 + 3) * 4 = 812. The cast widens the product before it is
                // formed.
                const stbi_uc* px = pixels + (static_cast<std::size_t>(p.y) * width + p.x) * 4;
                log.line("probe {},{}: #{:02x}{:02x}{:02x}", p.x, p.y, px[0], px[1], px[2]);
            }
        }
        // `px` points into this buffer, so it is freed only after the last probe.
        stbi_image_free(pixels);
    }
    session.close(log);
}

#if !defined(_WIN32)

// The command exists on other systems too, but ends in this error before it opens the module.
void run_view(const ViewOptions&, Log&) {
    throw HostError("the view command needs Windows: the plug-ins' editors open in Win32 windows");
}

#else

namespace {

// Mouse messages carry x in the low 16 bits and y in the high 16. The point 10,20 packs to
// 0x0014000A. The masks keep a negative x from spilling into y: -1,2 packs to 0x0002FFFF.
LPARAM point_lparam(int x, int y) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) | static_cast<std::uint32_t>(x & 0xFFFF));
}

// The system's pointer moved along with the posted input: the moves, the
// leave tracking and the capture the system reports themselves then agree
// with it.
void place_pointer(HWND window, const ViewPoint& at) {
    // The points are relative to the window's client area, while SetCursorPos takes screen
    // coordinates.
    POINT screen{at.x, at.y};
    ClientToScreen(window, &screen);
    SetCursorPos(screen.x, screen.y);
}

// The pointer entering at `from`, a few frames before the press.
void post_enter(HWND window, const ViewPoint& from) {
    place_pointer(window, from);
    PostMessageW(window, WM_MOUSEMOVE, 0, point_lparam(from.x, from.y));
    // Posting only queues the message; the window gets to handle it while the frames are pumped.
    pump_frames(3);
}

// A press at `from`, a move to `to` and a release there, posted to the
// window a few frames apart.
void post_drag(HWND window, const ViewPoint& from, const ViewPoint& to) {
    // The pointer is expected to be at `from` already, which post_enter sees to.
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, point_lparam(from.x, from.y));
    pump_frames(3);
    // With equal points this is a plain click: press and release, with no move between them.
    if (from.x != to.x || from.y != to.y) {
        place_pointer(window, to);
        // The button flag marks this move as part of a drag; the move in post_enter carries 0
        // because nothing is pressed yet.
        PostMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, point_lparam(to.x, to.y));
        pump_frames(3);
    }
    PostMessageW(window, WM_LBUTTONUP, 0, point_lparam(to.x, to.y));
    pump_frames(3);
}

// Each entry starts with a space because the caller's label ends at the colon. One gesture reads "
// begin(7) perform(7, 0.250) end(7)".
std::string describe_edits(const std::vector<ComponentHandler::Record>& records) {
    std::string text;
    for (const ComponentHandler::Record& r : records) {
        switch (r.call) {
        case ComponentHandler::Call::begin_edit:
            text += fmt::format(" begin({})", r.id);
            break;
        case ComponentHandler::Call::perform_edit:
            text += fmt::format(" perform({}, {:.3f})", r.id, r.value);
            break;
        case ComponentHandler::Call::end_edit:
            text += fmt::format(" end({})", r.id);
            break;
        // Other recorded calls are left out; if there is nothing else, the result is " none".
        default:
            break;
        }
    }
    return text.empty() ? std::string(" none") : text;
}

}  // namespace

// One instance serves the whole run, and its editor is opened and closed `opens` times in the same
// host window. The first opening does all the drawing checks, input, resizes and failure tests;
// later ones only attach, run some frames and close, so that what is left behind can be counted at
// the end.
void run_view(const ViewOptions& options, Log& log) {
    Session session = Session::open(options.bundle, log, true, false);
    // This export is optional: null is accepted here and the count is merely left out of the log
    // at the end.
    const auto live_gpu = reinterpret_cast<LiveGpuObjectsProc>(session.module->symbol("orvel_canvas_test_live_gpu_objects"));
    std::unique_ptr<PluginInstance> plugin = session.create_instance(log);
    const std::vector<Parameter> params = plugin->read_parameters();
    ComPtr<ComponentHandler> handler = make_object<ComponentHandler>();
    handler->set_echo_target(plugin->controller());
    // The handler goes in before an editor exists, so edits from the first drag on are recorded.
    // The local `handler` keeps it alive until it is detached at the end.
    plugin->set_handler(handler.get());
    // As a DAW does: the editor opens on an instance that is set up and
    // active.
    abi::ProcessSetup setup{abi::kRealtime, abi::kSample32, 512, 48000.0};
    // The processing setup must be settled before the component is activated.
    if (plugin->processor()->setupProcessing(setup) != abi::kResultOk) {
        throw HostError("IAudioProcessor::setupProcessing failed");
    }
    if (plugin->component()->setActive(1) != abi::kResultOk) {
        throw HostError("IComponent::setActive(true) failed");
    }

    // Declared outside the loop: each opening uses the same parent, so a view must have removed
    // its child before the next one attaches.
    HostWindow window;
    int threads_after_first = -1;
    std::vector<std::wstring> classes;
    for (int cycle = 0; cycle < options.opens; ++cycle) {
        abi::IPlugView* raw = plugin->controller()->createView(abi::ViewType::kEditor);
        if (raw == nullptr) {
            throw HostError("createView answered null: the plug-in has no editor");
        }
        // The pointer's reference is taken over here, so that `view.reset()` at the end of the
        // cycle gives it up.
        ComPtr<abi::IPlugView> view = ComPtr<abi::IPlugView>::adopt(raw);
        if (view->isPlatformTypeSupported(abi::kPlatformTypeHWND) != abi::kResultOk) {
            throw HostError("the view does not support HWND parents");
        }
        // As a DAW does: the host's window takes the requested size and the
        // view is told it through onSize.
        const auto follow = [&window, &log](abi::IPlugView* asking, const abi::ViewRect& size) {
            // This runs inside the view's own request: the window is resized and onSize called
            // before the request returns, and the view's answer to onSize is passed back as the
            // result. `given` is a copy because onSize takes a pointer it may write through.
            const int width = size.right - size.left;
            const int height = size.bottom - size.top;
            log.line("view: resize requested {} x {}", width, height);
            window.set_client_size(width, height);
            abi::ViewRect given = size;
            return asking->onSize(&given);
        };
        ComPtr<PlugFrame> frame = make_object<PlugFrame>(session.host->offered_run_loop(), follow);
        // The frame is set before attaching, so a resize requested during `attached` already has
        // somewhere to go.
        view->setFrame(frame.get());
        abi::ViewRect rect{};
        if (view->getSize(&rect) != abi::kResultOk) {
            throw HostError("IPlugView::getSize answered no size");
        }
        // The parent gets the view's size first, so the editor attaches to a window that already
        // fits it.
        window.set_client_size(rect.right - rect.left, rect.bottom - rect.top);
        if (view->attached(window.hwnd(), abi::kPlatformTypeHWND) != abi::kResultOk) {
            throw HostError("IPlugView::attached failed");
        }
        pump_frames(options.frames);
        HWND child = window.child();
        if (child == nullptr) {
            throw HostError("attached made no child window in the host's window");
        }
        wchar_t class_name[256] = {};
        GetClassNameW(child, class_name, 256);
        // The name is kept because the window is gone when the classes are checked after the last
        // close.
        classes.emplace_back(class_name);

        if (cycle == 0) {
            log.line("view: attached; size {} x {}", rect.right - rect.left, rect.bottom - rect.top);
            // The first frame waits for the render thread's set-up, which a
            // loaded machine makes slow.
            Capture shown = wait_for_change(child, Capture{});
            log.line("view: drawn {} x {} with {} colours", shown.width, shown.height, shown.colours());
            for (const ViewPoint& p : options.probes) {
                // The signs are tested before the casts, as a negative coordinate would turn into
                // a huge unsigned one. Points outside the capture are skipped.
                if (p.x >= 0 && p.y >= 0 && static_cast<std::uint32_t>(p.x) < shown.width &&
                    static_cast<std::uint32_t>(p.y) < shown.height) {
                    log.line("probe {},{}: #{:06x}", p.x, p.y, shown.at(p.x, p.y));
                }
            }
            // The editor window once it has the host window's client size,
            // and the view's own answer.
            const auto wait_for_child_size = [&] {
                const ViewSize target = window.client_size(window.hwnd());
                const auto follows = [&] {
                    const ViewSize now = window.client_size(window.child());
                    return now.width == target.width && now.height == target.height;
                };
                // The wait's outcome is not examined here; the sizes are read afresh afterwards,
                // so an editor that did not follow shows up as differing numbers in the log.
                wait_until(follows);
                const ViewSize now = window.client_size(window.child());
                abi::ViewRect answer{};
                if (view->getSize(&answer) != abi::kResultOk) {
                    throw HostError("IPlugView::getSize answered no size");
                }
                log.line("view: editor window {} x {}; getSize {} x {}", now.width, now.height,
                         answer.right - answer.left, answer.bottom - answer.top);
            };
            for (const ViewDrag& d : options.drags) {
                const auto begins = [&] { return handler->count(ComponentHandler::Call::begin_edit); };
                const auto ends = [&] { return handler->count(ComponentHandler::Call::end_edit); };
                const auto requests = [&] { return frame->resize_requests().size(); };
                // The counts run on over all drags, so each drag compares with its own start: with
                // 2 ends recorded before, the third one completes it.
                const std::size_t ends_before = ends();
                const std::size_t requests_before = requests();
                // The pointer enters before the capture, so that a hover effect belongs to
                // `before` and is less likely to pass for the drag's new frame.
                post_enter(child, d.from);
                const Capture before = capture(child);
                post_drag(child, d.from, d.to);
                // A gesture ends with its release; give a slow frame clock
                // the time to take it. A gesture without an edit ends with
                // a size request or with a new frame (a pop-up opening).
                wait_until([&] {
                    if (ends() > ends_before || requests() > requests_before) {
                        return true;
                    }
                    // An edit that has begun but not ended keeps the wait going, even if the
                    // picture has already changed.
                    if (begins() != ends()) {
                        return false;
                    }
                    const Capture now = capture(child);
                    // A capture of a single colour does not count as a drawn frame.
                    return now.colours() > 1 && now.rgba != before.rgba;
                });
                if (requests() > requests_before) {
                    wait_for_child_size();
                }
            }
            if (!options.drags.empty()) {
                log.line("edits:{}", describe_edits(handler->records()));
                for (const std::string& fault : handler->faults()) {
                    log.line("edit fault: {}", fault);
                }
            }
            for (const ViewSize& size : options.host_resizes) {
                abi::ViewRect asked{0, 0, size.width, size.height};
                // The view may change `asked` to a size it accepts. From here on the adjusted
                // rectangle is used, both for the window and for onSize, and the log shows the two
                // sizes side by side.
                if (view->checkSizeConstraint(&asked) != abi::kResultOk) {
                    throw HostError("IPlugView::checkSizeConstraint failed");
                }
                const int width = asked.right - asked.left;
                const int height = asked.bottom - asked.top;
                log.line("view: host resize {} x {} -> {} x {}", size.width, size.height, width, height);
                window.set_client_size(width, height);
                if (view->onSize(&asked) != abi::kResultOk) {
                    throw HostError("IPlugView::onSize failed");
                }
                wait_for_child_size();
            }
            // After a failure the window must show new frames again: the
            // first parameter moves, so a new frame differs from the last.
            const auto expect_new_frames = [&](const char* what) {
                // The capture must precede the parameter change, or the new frame could already be
                // in it.
                const Capture before = capture(window.child());
                if (!params.empty()) {
                    const abi::ParamID id = params.front().info.id;
                    const double value = plugin->controller()->getParamNormalized(id);
                    // The jump is at least 0.4 either way: 0.3 goes to 0.9 and 0.5 goes to 0.1.
                    plugin->controller()->setParamNormalized(id, value < 0.5 ? 0.9 : 0.1);
                }
                const Capture again = wait_for_change(window.child(), before);
                log.line("view: after {} drawn {} x {} with {} colours", what, again.width, again.height,
                         again.colours());
            };
            if (options.fail_param) {
                const Parameter& p = find_parameter(params, *options.fail_param);
                // The parameter is held at 1.0 for a number of frames and then put back to 0.0,
                // with frames run again before new drawing is expected.
                plugin->controller()->setParamNormalized(p.info.id, 1.0);
                pump_frames(options.frames);
                plugin->controller()->setParamNormalized(p.info.id, 0.0);
                pump_frames(options.frames);
                expect_new_frames("failing frames");
            }
            if (options.lose_device) {
                const auto lose = reinterpret_cast<LoseDeviceProc>(session.module->symbol("orvel_canvas_test_lose_device"));
                // Unlike the live object count, this export is required once the option asks for
                // it.
                if (lose == nullptr) {
                    throw HostError("the module does not export orvel_canvas_test_lose_device");
                }
                lose();
                // The loss is reported with the next frame; the one after
                // the rebuild must reach the window.
                if (!params.empty()) {
                    plugin->controller()->setParamNormalized(params.front().info.id, 0.5);
                }
                pump_frames(options.frames);
                expect_new_frames("a device loss");
            }
            if (options.output) {
                // Taken after the drags, resizes and failure tests, so the file shows the editor
                // as they left it.
                const Capture last = capture(window.child());
                // As the screenshot export does: the file's directories made
                // first, a failure there left to the write.
                std::error_code ignored;
                std::filesystem::create_directories(to_path(*options.output).parent_path(), ignored);
                write_screenshot_png(*options.output, last.rgba, last.width, last.height);
                log.line("view: written to {}", *options.output);
            }
        }
        // The order matters: the view leaves the window while it still has its frame, then loses
        // the frame, then is released. The frames pumped afterwards let remaining window messages
        // run before threads are counted.
        view->removed();
        view->setFrame(nullptr);
        view.reset();
        pump_frames(2);
        if (cycle == 0) {
            threads_after_first = process_thread_count();
        }
    }
    pump_frames(4);
    // With a single opening there is no later close to compare with the first.
    if (options.opens > 1) {
        std::size_t classes_left = 0;
        for (const std::wstring& name : classes) {
            WNDCLASSW info{};
            // This counts openings, not distinct names: a class still registered under one name
            // after three openings adds 3.
            if (GetClassInfoW(GetModuleHandleW(nullptr), name.c_str(), &info) != 0) {
                ++classes_left;
            }
        }
        // Against the count after the first close: the system may start
        // threads of its own for the first window.
        const int threads_left = std::max(process_thread_count() - threads_after_first, 0);
        // A drop in threads is reported as 0: 9 after the first close and 8 now leaves none.
        log.line("view: opened and closed {} times; threads left {}; window classes left {}; child windows left {}",
                 options.opens, threads_left, classes_left, window.child() != nullptr ? 1 : 0);
    }
    if (live_gpu != nullptr) {
        // Read once every view is released but while the instance still exists.
        log.line("view: live GPU objects {}", live_gpu());
    }
    // Teardown runs against the order of setup: deactivate, detach the handler, drop its link to
    // the controller, then terminate and release the instance. The session is closed last, after
    // nothing here uses the plug-in any more.
    plugin->component()->setActive(0);
    plugin->set_handler(nullptr);
    handler->set_echo_target(nullptr);
    plugin->terminate();
    plugin.reset();
    session.close(log);
}

#endif

}  // namespace orvel::host
