/*
 * Turns the program's arguments into one Command and runs it. run_cli calls parse_command_line,
 * which reads the command name through an Arguments cursor, then hands that cursor to
 * parse_view_command or parse_teardown_command or walks the options of sequence, process and info
 * itself. The loops fill option structures, and the chosen one ends up in the variant
 * Command::what, on which run_cli dispatches. A mistake on the command line leaves the parsers as
 * a UsageError and becomes exit status 2; errors during the run become 1.
 */
#include "tools/orvel-host/cli.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <optional>

#include "tools/orvel-host/error.hpp"

namespace orvel::host {

namespace {

// Accepts the text only as a whole: from_chars stops at the first character it cannot use, so
// "1.5x" leaves ptr short of the end and is refused, as are an empty text, a leading space and a
// leading plus. It does not depend on the locale, so the decimal separator is a point everywhere.
double parse_number(const std::string& text, std::string_view option) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars also reads "inf" and "nan" as numbers, hence the test for a finite value.
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) {
        throw UsageError(fmt::format("{} takes a number, not '{}'", option, text));
    }
    return value;
}

// Like parse_number, but for an int: "512.0" fails at the point, and a value beyond the range of
// int gives an error code. Negative numbers pass, so an option with a lower bound tests it after
// the call, as --opens and --repeat do.
int parse_integer(const std::string& text, std::string_view option) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) {
        throw UsageError(fmt::format("{} takes a whole number, not '{}'", option, text));
    }
    return value;
}

// Splits at the first equals sign, so a text may contain more of them: "Gain=-6 dB" gives the name
// "Gain" and the text "-6 dB". The name must not be empty; an empty text is allowed, while an
// empty number is refused by parse_number. Whether a parameter of that name exists is not looked
// at here.
ParamSetting parse_setting(const std::string& text, bool is_text, std::string_view option) {
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) {
        throw UsageError(fmt::format("{} takes ID-OR-NAME=VALUE, not '{}'", option, text));
    }
    ParamSetting s;
    s.name = text.substr(0, eq);
    s.is_text = is_text;
    if (is_text) {
        s.text = text.substr(eq + 1);
    } else {
        s.value = parse_number(text.substr(eq + 1), option);
        if (s.value < 0.0 || s.value > 1.0) {
            throw UsageError(fmt::format("{} takes a normalised value from 0 to 1, not {} (--param-text takes the "
                                         "plug-in's own units, where the plug-in parses typed values)", option, text.substr(eq + 1)));
        }
    }
    return s;
}

// Walks options given as "--name value" or "--name=value".
class Arguments {
public:
    explicit Arguments(const std::vector<std::string>& args) : args_(args) {}

    bool done() const { return at_ >= args_.size(); }

    // The next argument; for "--name=value" only "--name" (the value waits).
    std::string next() {
        // Reads without a bounds test, so done() must be false; the loops check it before each
        // call, and parse_command_line refuses an empty list first.
        std::string arg = args_[at_++];
        // A value left over from the previous argument is dropped here, so an option that takes
        // none has to call no_value before the next step.
        pending_.reset();
        if (arg.starts_with("--")) {
            // Splits at the first equals sign only: "--param=Gain=0.5" gives "--param" with
            // "Gain=0.5" waiting, which parse_setting splits again. Arguments with a single dash
            // or none stay whole, so a bundle path may contain an equals sign.
            const std::size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                pending_ = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        return arg;
    }

    // Answers the value written after the equals sign or, without one, consumes the following
    // argument. That argument is taken whatever it begins with, which is what lets "--level -12"
    // work. "--output=" counts as a value, an empty one, because pending_ is then set.
    std::string value(std::string_view option) {
        if (pending_) {
            std::string v = *pending_;
            pending_.reset();
            return v;
        }
        if (done()) {
            throw UsageError(fmt::format("{} needs a value", option));
        }
        return args_[at_++];
    }

    // For switches: "--offline=1" is refused instead of the 1 being dropped by the following
    // next().
    void no_value(std::string_view option) const {
        if (pending_) {
            throw UsageError(fmt::format("{} takes no value", option));
        }
    }

private:
    const std::vector<std::string>& args_;
    std::size_t at_ = 0;
    // Set only between next() and the value() that takes it; being optional, it tells an empty
    // value from none.
    std::optional<std::string> pending_;
};

}  // namespace

// Plain text that nothing ties to the parsers, so an option, default or limit changed there has to
// be changed here by hand.
const char* usage_text() {
    // The raw string ends at the first closing parenthesis directly followed by a double quote, so
    // the text must not contain that pair.
    return R"(orvel-host: a VST3 host for testing plug-ins

Usage:
  orvel-host sequence BUNDLE [--sample-rate HZ] [--block N] [--seconds S] [--verbose]
                     [--latency-param ID-OR-NAME=VALUE] [--no-run-loop]
      Runs the call sequence of a DAW and checks every answer: factory and
      class infos, instance, interfaces, parameters, MIDI mapping, buses and
      arrangements, view, processing on an audio thread in 32 and 64 bits
      with automation, MIDI and a playing transport, state saved and
      restored on a fresh instance, teardown.
      Defaults: 48000 Hz, blocks of up to 512 frames, 0.5 s per pass.
        --latency-param ID-OR-NAME=VALUE
                              a parameter and a normalised value that change
                              the plug-in's latency: the change, made through
                              setParamNormalized while processing and through
                              automation, must reach the handler as one
                              restart request on the UI thread by the end of
                              setActive(false), and getLatencySamples must
                              then answer the new latency

  orvel-host process BUNDLE [--input FILE | --signal KIND] [options]
      Processes a file or a generated signal and prints the latency, the
      meters and the parameter values. Options:
        --input FILE          audio file to process (WAV; natively any format
                              libsndfile reads), mono or stereo
        --signal KIND         sine (default), burst (the sine switching 24 dB
                              down and up every 250 ms), noise, impulse, silence
        --frequency HZ        of sine and burst (1000)
        --level DBFS          peak level of the signal (-12)
        --seconds S           length of the signal (2)
        --channels N          1 or 2 (2)
        --sample-rate HZ      of the signal (48000)
        --output FILE         write the result as a 32-bit float WAV file
        --block N             largest block in frames (512)
        --precision 32|64     sample size of processing (32)
        --offline             offline process mode instead of real time
        --compensate-latency  drop the plug-in's latency from the output start
                              (and process as many frames more)
        --param ID-OR-NAME=VALUE
                              set a parameter to a normalised value (0 to 1)
        --param-text ID-OR-NAME=TEXT
                              set a parameter from a text in its own units,
                              for a plug-in that parses typed values (Brindamor
                              parses none and refuses every text: give it
                              --param), e.g. "Gain=-6 dB"
      A parameter is named by its id, its title or its short title (letters
      compared without case).

  --no-run-loop (sequence, process)
      The host offers the plug-in no run loop and its UI thread services no
      timers (on Windows it dispatches no messages, so thread timers never
      fire): what the plug-in sends the host must come with the host's calls.

  orvel-host info BUNDLE [--verbose]
      Prints the factory, classes, buses and parameters.

  orvel-host view BUNDLE [--frames N] [--opens N] [--probe X,Y] [--drag X,Y:X,Y]
                  [--click X,Y] [--host-resize W,H] [--fail-param ID-OR-NAME] [--lose-device]
                  [--output FILE.png]
      Windows only. Opens the plug-in's editor in a window of the host's own
      (IPlugView::attached with an HWND), lets it draw for N frames of 16 ms
      (30) after each step and reads the window back: prints the colours at
      the probed pixels, posts the drags and clicks (pixels of the editor
      window) and prints the edits that reached the component handler,
      then resizes the view as a host does (--host-resize: checkSizeConstraint
      and onSize with the answer); size requests of the view resize the
      host's window and reach the view's onSize; both print the editor
      window's size once it follows;
      optionally sets a parameter to 1 for N frames and back to 0, forces a
      device loss (a test module's orvel_canvas_test_lose_device), and writes
      what the window shows as a PNG. With --opens N the view is closed and
      opened again N - 1 times; the host then prints the threads, window
      classes and GPU objects left behind.

  orvel-host teardown BUNDLE [--variant NAME] [--repeat N] [--verbose]
      Windows only. Loads the module (LoadLibraryW, InitDll), creates and
      initialises an instance, sets it up (48000 Hz, 512 frames, 32-bit, real
      time) and activates it, opens its editor in a window of the host's own
      and waits for drawn frames; then, inside the host window's WM_CLOSE and
      with no message dispatched in between, tears everything down at once
      as a DAW closing a project does: setFrame(null), removed(), the view's
      last release, setActive(false), terminate, every reference and the
      factory released, ExitDll, FreeLibrary. The thread's queue is then
      pumped until it is empty and 300 ms more. Checked: the host's window
      has no child right after removed(), the module is unloaded after
      FreeLibrary, no message for the editor's windows and no timer of the
      module is retrieved afterwards, no render thread ("orvel-canvas-draw")
      is left, and with --repeat no more threads than after the first cycle.
      A fault while pumping ends the process.
        --variant NAME        normal (the above); no-removed: the view
                              released without removed(); instance-first:
                              the instance released with the view attached,
                              the view removed and released after;
                              frame-in-flight: a parameter changed and one
                              frame pumped right before the close;
                              no-exit-dll: FreeLibrary without ExitDll
        --repeat N            cycles, each from LoadLibraryW to FreeLibrary,
                              in one process (1)

  orvel-host screenshot BUNDLE --output FILE.png [--scale S]
                        [--param ID-OR-NAME=VALUE] [--param-text ID-OR-NAME=TEXT] [--probe X,Y]
      Calls the plug-in's __orvel_screenshot export: its editor drawn
      offscreen at scale S (1) into a PNG file. With parameters, an
      instance takes them through its controller and the screenshot draws
      the state that instance saves. Probed pixels are printed from the
      written file.

BUNDLE is a .vst3 bundle folder (X.vst3/Contents/x86_64-win/X.vst3 on Windows,
X.vst3/Contents/x86_64-linux/X.so on Linux) or the module file itself.
Exit status: 0 on success, 1 when the plug-in gave an answer the host cannot
accept or the host's own work failed (the message says which), 2 for a
command line the host does not understand.
)";
}

namespace {

// A command's one operand, its bundle; an unknown option is refused.
void take_bundle(const std::string& arg, std::string_view command, std::string& bundle) {
    // Branches for options of a single command test the command as well, so an option of another
    // command ends up here and is reported as unknown, as "--scale" is for view. A lone "-" passes
    // as a bundle name.
    if (arg.starts_with("-") && arg != "-") {
        throw UsageError(fmt::format("unknown option '{}' for '{}'", arg, command));
    }
    if (!bundle.empty()) {
        throw UsageError(fmt::format("more than one bundle given ('{}' and '{}')", bundle, arg));
    }
    bundle = arg;
}

// Splits at the first comma and lets parse_integer judge both halves: "12,34" gives x 12 and y 34,
// while "1,2,3" fails on "2,3" and "1, 2" on the space. The option's name serves the error
// messages only.
ViewPoint parse_point(const std::string& text, const std::string& option) {
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) {
        throw UsageError(fmt::format("{} takes X,Y, not '{}'", option, text));
    }
    return ViewPoint{parse_integer(text.substr(0, comma), option), parse_integer(text.substr(comma + 1), option)};
}

// Serves view and screenshot, which share --probe and --output. Both option structures are filled
// along the way, and the name decides at the end which one goes into the command. Any name but
// "view" is treated as screenshot, so the caller must pass no other.
Command parse_view_command(const std::string& name, Arguments& a) {
    Command command;
    ViewOptions view;
    ScreenshotOptions shot;
    std::string bundle;
    const bool is_view = name == "view";
    while (!a.done()) {
        const std::string arg = a.next();
        // Help answers at once: arguments after it are not read, and the bundle need not be given.
        // A mistake before it has already thrown.
        if (arg == "--help" || arg == "-h") {
            command.what = HelpCommand{};
            return command;
        } else if (arg == "--verbose" || arg == "-v") {
            a.no_value(arg);
            command.verbose = true;
        } else if (arg == "--frames" && is_view) {
            view.frames = parse_integer(a.value(arg), arg);
        } else if (arg == "--opens" && is_view) {
            view.opens = parse_integer(a.value(arg), arg);
            if (view.opens < 1) {
                throw UsageError("--opens takes at least 1");
            }
        } else if (arg == "--probe") {
            const ViewPoint p = parse_point(a.value(arg), arg);
            view.probes.push_back(p);
            shot.probes.push_back(p);
        } else if (arg == "--click" && is_view) {
            const ViewPoint p = parse_point(a.value(arg), arg);
            // A click is a drag that ends where it starts. It goes into the same list, so clicks
            // and drags keep their order on the command line.
            view.drags.push_back(ViewDrag{p, p});
        } else if (arg == "--host-resize" && is_view) {
            // parse_point is borrowed for W,H here, so x is the width and y the height; a zero or
            // negative size gets through it and is refused below.
            const ViewPoint p = parse_point(a.value(arg), arg);
            if (p.x <= 0 || p.y <= 0) {
                throw UsageError("--host-resize takes a width and a height above 0");
            }
            view.host_resizes.push_back(ViewSize{p.x, p.y});
        } else if (arg == "--drag" && is_view) {
            const std::string text = a.value(arg);
            const std::size_t colon = text.find(':');
            if (colon == std::string::npos) {
                throw UsageError(fmt::format("--drag takes X,Y:X,Y, not '{}'", text));
            }
            view.drags.push_back(ViewDrag{parse_point(text.substr(0, colon), arg), parse_point(text.substr(colon + 1), arg)});
        } else if (arg == "--fail-param" && is_view) {
            view.fail_param = a.value(arg);
        } else if (arg == "--lose-device" && is_view) {
            a.no_value(arg);
            view.lose_device = true;
        } else if (arg == "--output") {
            const std::string file = a.value(arg);
            view.output = file;
            shot.output = file;
        } else if (arg == "--scale" && !is_view) {
            shot.scale = parse_number(a.value(arg), arg);
        } else if ((arg == "--param" || arg == "--param-text") && !is_view) {
            shot.params.push_back(parse_setting(a.value(arg), arg == "--param-text", arg));
        } else {
            take_bundle(arg, name, bundle);
        }
    }
    if (bundle.empty()) {
        throw UsageError(fmt::format("'{}' needs a bundle", name));
    }
    if (is_view) {
        view.bundle = bundle;
        command.what = view;
    } else {
        // Tested after the loop because options come in any order; an empty "--output=" fails here
        // as well. For view the output stays optional.
        if (shot.output.empty()) {
            throw UsageError("'screenshot' needs --output FILE.png");
        }
        shot.bundle = bundle;
        command.what = shot;
    }
    return command;
}

Command parse_teardown_command(Arguments& a) {
    Command command;
    TeardownOptions teardown;
    while (!a.done()) {
        const std::string arg = a.next();
        if (arg == "--help" || arg == "-h") {
            command.what = HelpCommand{};
            return command;
        } else if (arg == "--verbose" || arg == "-v") {
            a.no_value(arg);
            command.verbose = true;
        } else if (arg == "--variant") {
            const std::string name = a.value(arg);
            std::string names;
            bool known = false;
            // The loop does not stop at a match, so names lists every variant for the error
            // message by the time it is needed.
            for (const TeardownVariantName& v : kTeardownVariants) {
                names += fmt::format("{}{}", names.empty() ? "" : ", ", v.name);
                if (name == v.name) {
                    teardown.variant = v.variant;
                    known = true;
                }
            }
            if (!known) {
                throw UsageError(fmt::format("unknown variant '{}' ({})", name, names));
            }
        } else if (arg == "--repeat") {
            teardown.repeat = parse_integer(a.value(arg), arg);
            if (teardown.repeat < 1) {
                throw UsageError("--repeat takes at least 1");
            }
        } else {
            take_bundle(arg, "teardown", teardown.bundle);
        }
    }
    if (teardown.bundle.empty()) {
        throw UsageError("'teardown' needs a bundle");
    }
    command.what = teardown;
    return command;
}

}  // namespace

// The first argument is the command, so an option placed before it, other than help, is reported
// as an unknown command. view, screenshot and teardown take over the cursor where it stands, just
// behind the name; the other three share the loop below.
Command parse_command_line(const std::vector<std::string>& args) {
    Command command;
    if (args.empty()) {
        throw UsageError("no command given");
    }
    Arguments a(args);
    const std::string name = a.next();
    if (name == "--help" || name == "-h" || name == "help") {
        command.what = HelpCommand{};
        return command;
    }
    if (name == "view" || name == "screenshot") {
        return parse_view_command(name, a);
    }
    if (name == "teardown") {
        return parse_teardown_command(a);
    }
    if (name != "sequence" && name != "process" && name != "info") {
        throw UsageError(fmt::format("unknown command '{}'", name));
    }
    // sequence and process share several options, so the loop writes these into both structures
    // without asking which command it is; the unused one is dropped at the end. For info neither
    // is used, and of the options only --verbose and help pass.
    SequenceOptions sequence;
    RenderOptions render;
    std::string bundle;
    // Needed because the signal kind has a default: without the flag, an explicit "--signal sine"
    // could not be told from no option at all.
    bool signal_given = false;
    while (!a.done()) {
        const std::string arg = a.next();
        const bool is_process = name == "process";
        const bool is_sequence = name == "sequence";
        if (arg == "--help" || arg == "-h") {
            command.what = HelpCommand{};
            return command;
        } else if (arg == "--verbose" || arg == "-v") {
            a.no_value(arg);
            command.verbose = true;
        } else if (arg == "--sample-rate" && (is_process || is_sequence)) {
            // Any finite number passes here; the limits for a generated signal, 1000 to 768000 Hz,
            // stand in generate_signal.
            const double rate = parse_number(a.value(arg), arg);
            sequence.sample_rate = rate;
            render.signal.sample_rate = rate;
        } else if (arg == "--block" && (is_process || is_sequence)) {
            const int block = parse_integer(a.value(arg), arg);
            sequence.max_block = block;
            render.max_block = block;
        } else if (arg == "--seconds" && (is_process || is_sequence)) {
            const double seconds = parse_number(a.value(arg), arg);
            sequence.seconds = seconds;
            render.signal.seconds = seconds;
        } else if (arg == "--input" && is_process) {
            render.input = a.value(arg);
        } else if (arg == "--signal" && is_process) {
            const std::string kind = a.value(arg);
            signal_given = true;
            if (!parse_signal_kind(kind, render.signal.kind)) {
                throw UsageError(fmt::format("unknown signal '{}' (sine, burst, noise, impulse, silence)", kind));
            }
        } else if (arg == "--frequency" && is_process) {
            render.signal.frequency = parse_number(a.value(arg), arg);
        } else if (arg == "--level" && is_process) {
            render.signal.level_db = parse_number(a.value(arg), arg);
        } else if (arg == "--channels" && is_process) {
            render.signal.channels = parse_integer(a.value(arg), arg);
            // Narrower than generate_signal, which takes up to 256 channels.
            if (render.signal.channels != 1 && render.signal.channels != 2) {
                throw UsageError("--channels takes 1 or 2");
            }
        } else if (arg == "--output" && is_process) {
            render.output = a.value(arg);
        } else if (arg == "--precision" && is_process) {
            const std::string bits = a.value(arg);
            if (bits != "32" && bits != "64") {
                throw UsageError(fmt::format("--precision takes 32 or 64, not '{}'", bits));
            }
            render.sample_size = bits == "64" ? vst3::abi::kSample64 : vst3::abi::kSample32;
        } else if (arg == "--offline" && is_process) {
            a.no_value(arg);
            render.offline = true;
        } else if (arg == "--compensate-latency" && is_process) {
            a.no_value(arg);
            render.compensate_latency = true;
        } else if ((arg == "--param" || arg == "--param-text") && is_process) {
            render.params.push_back(parse_setting(a.value(arg), arg == "--param-text", arg));
        } else if (arg == "--latency-param" && is_sequence) {
            // A second --latency-param replaces the first, whereas --param collects. It takes the
            // normalised form only, hence the false.
            sequence.latency_param = parse_setting(a.value(arg), false, arg);
        } else if (arg == "--no-run-loop" && (is_process || is_sequence)) {
            a.no_value(arg);
            sequence.timers = false;
            render.timers = false;
        } else {
            take_bundle(arg, name, bundle);
        }
    }
    if (bundle.empty()) {
        throw UsageError(fmt::format("'{}' needs a bundle", name));
    }
    if (name == "sequence") {
        sequence.bundle = bundle;
        command.what = sequence;
    } else if (name == "process") {
        // Checked after the loop, so the order of the two options does not matter.
        if (render.input && signal_given) {
            throw UsageError("--input and --signal exclude each other");
        }
        render.bundle = bundle;
        command.what = render;
    } else {
        command.what = InfoCommand{bundle};
    }
    return command;
}

// Parses first and runs second, in separate try blocks, so that a misused command line gives 2 and
// a failed run 1. Failure messages go to err, while out takes the usage text and is what the log
// is built on.
int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Command command;
    try {
        command = parse_command_line(args);
    } catch (const UsageError& e) {
        err << "orvel-host: " << e.what() << " (see orvel-host --help)\n";
        return 2;
    }
    Log log(out, command.verbose);
    try {
        if (std::holds_alternative<HelpCommand>(command.what)) {
            out << usage_text();
        } else if (const auto* sequence = std::get_if<SequenceOptions>(&command.what)) {
            run_sequence(*sequence, log);
        } else if (const auto* render = std::get_if<RenderOptions>(&command.what)) {
            run_render(*render, log);
        } else if (const auto* view = std::get_if<ViewOptions>(&command.what)) {
            run_view(*view, log);
        } else if (const auto* teardown = std::get_if<TeardownOptions>(&command.what)) {
            run_teardown(*teardown, log);
        } else if (const auto* shot = std::get_if<ScreenshotOptions>(&command.what)) {
            run_screenshot(*shot, log);
        } else {
            // std::get throws when the variant holds something else, so a new command type needs
            // its own branch above; without one it would end in the general handler below with
            // status 1.
            run_info(std::get<InfoCommand>(command.what).bundle, log);
        }
    } catch (const HostError& e) {
        // The log is flushed first so that its lines come out ahead of the error message when both
        // streams go to the same place.
        log.flush();
        err << "orvel-host: error: " << e.what() << '\n';
        return 1;
    } catch (const std::exception& e) {
        // For exceptions other than HostError, such as a failed allocation; the wording tells them
        // apart, the status is the same.
        log.flush();
        err << "orvel-host: error: the host failed: " << e.what() << '\n';
        return 1;
    }
    log.flush();
    return 0;
}

}  // namespace orvel::host
