#pragma once
// The host's commands: the full call sequence of a DAW, processing audio
// through the plug-in, and describing it. Each throws HostError at the first
// answer it cannot accept.

#include <optional>
#include <string>
#include <vector>

#include "orvel/vst3/abi/vst_types.hpp"
#include "tools/orvel-host/audio.hpp"
#include "tools/orvel-host/log.hpp"

namespace orvel::host {

// A parameter value from the command line: normalised, or a text that the
// plug-in parses (getParamValueByString).
struct ParamSetting {
    std::string name;
    bool is_text = false;
    double value = 0.0;
    std::string text;
};

struct SequenceOptions {
    std::string bundle;
    double sample_rate = 48000.0;
    int max_block = 512;
    double seconds = 0.5;  // of audio per processing pass
    // false: no run loop offered and no timers serviced (HostApplication).
    bool timers = true;
    // A parameter and a value that change the plug-in's latency: the
    // sequence then checks that the change reaches the handler as one
    // restart request, set through setParamNormalized and through automation.
    std::optional<ParamSetting> latency_param;
};

struct RenderOptions {
    std::string bundle;
    std::optional<std::string> input;  // else the generated signal
    SignalSettings signal;
    std::string output;                // empty: nothing written
    int max_block = 512;
    vst3::abi::int32 sample_size = vst3::abi::kSample32;
    bool offline = false;
    bool compensate_latency = false;
    bool timers = true;
    std::vector<ParamSetting> params;
};

struct ViewPoint {
    int x = 0;  // pixels of the editor window's client area
    int y = 0;
};

struct ViewDrag {
    ViewPoint from;
    ViewPoint to;  // the same point: a click
};

struct ViewSize {
    int width = 0;  // pixels
    int height = 0;
};

struct ViewOptions {
    std::string bundle;
    int frames = 30;  // of 16 ms, after each step
    int opens = 1;    // open and close the view this many times
    std::vector<ViewPoint> probes;  // pixels printed from the first open
    std::vector<ViewDrag> drags;    // posted in order during the first open
    // Sizes the host resizes the view to after the drags, each through
    // checkSizeConstraint and onSize.
    std::vector<ViewSize> host_resizes;
    // A parameter set to 1 for `frames` frames and back to 0 (the test
    // plug-in's UI fails while it is on).
    std::optional<std::string> fail_param;
    // Calls the module's orvel_canvas_test_lose_device, then lets it draw.
    bool lose_device = false;
    std::optional<std::string> output;  // PNG of what the window shows
};

// How the host tears down an open editor (see run_teardown).
enum class TeardownVariant {
    normal,           // removed(), then the view's release, the instance, ExitDll, FreeLibrary
    no_removed,       // the view released without removed() (a host fault)
    instance_first,   // the instance released while the view is attached; the view after
    frame_in_flight,  // a parameter changed one frame before the teardown
    no_exit_dll,      // FreeLibrary without ExitDll (a host fault)
};

struct TeardownVariantName {
    TeardownVariant variant;
    const char* name;
};
inline constexpr TeardownVariantName kTeardownVariants[] = {
    {TeardownVariant::normal, "normal"},
    {TeardownVariant::no_removed, "no-removed"},
    {TeardownVariant::instance_first, "instance-first"},
    {TeardownVariant::frame_in_flight, "frame-in-flight"},
    {TeardownVariant::no_exit_dll, "no-exit-dll"},
};

struct TeardownOptions {
    std::string bundle;
    TeardownVariant variant = TeardownVariant::normal;
    int repeat = 1;  // whole cycles, from LoadLibrary to FreeLibrary, in one process
};

struct ScreenshotOptions {
    std::string bundle;
    std::string output;
    double scale = 1.0;
    // When given, the screenshot draws the state of an instance with these
    // parameters set (through the controller, then getState).
    std::vector<ParamSetting> params;
    std::vector<ViewPoint> probes;  // pixels printed from the written file
};

void run_sequence(const SequenceOptions& options, Log& log);
// Windows only: the editor in a host window, read back through GDI.
void run_view(const ViewOptions& options, Log& log);
// Windows only: the plug-in loaded, its editor opened in a host window and
// drawing, then everything torn down at once from the host window's WM_CLOSE
// and the module freed, as a DAW closing a project does; the thread's queue
// is pumped afterwards and checked.
void run_teardown(const TeardownOptions& options, Log& log);
// The plug-in's __orvel_screenshot export.
void run_screenshot(const ScreenshotOptions& options, Log& log);
void run_render(const RenderOptions& options, Log& log);
void run_info(const std::string& bundle, Log& log);

}  // namespace orvel::host
