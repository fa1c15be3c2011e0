// The teardown command: an open, drawing editor and its module torn down at
// once from the host window's WM_CLOSE, as a DAW closing a project does, then
// the thread's queue pumped and checked for what the plug-in left behind.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/orvel-host/commands.hpp"
#include "tools/orvel-host/error.hpp"
#include "tools/orvel-host/session.hpp"
#include "tools/orvel-host/window.hpp"

#if defined(_WIN32)
#include <cwchar>
#endif

namespace orvel::host {

#if !defined(_WIN32)

// Keeps the command defined on other systems, so that its callers build there and the user gets a
// message instead.
void run_teardown(const TeardownOptions&, Log&) {
    throw HostError("the teardown command needs Windows: the plug-ins' editors open in Win32 windows");
}

#else

namespace {

// The name the framework gives its render threads.
constexpr wchar_t kRenderThreadName[] = L"orvel-canvas-draw";
// How long the queue is pumped once it is empty.
constexpr std::chrono::milliseconds kLinger{300};

// The name used in log lines and errors; "?" stands for a variant that is not in
// kTeardownVariants.
const char* variant_name(TeardownVariant variant) {
    for (const TeardownVariantName& v : kTeardownVariants) {
        if (v.variant == variant) {
            return v.name;
        }
    }
    return "?";
}

// The threads of this process whose description is `name`; -1 when the
// system has no thread descriptions.
int threads_named(const wchar_t* name) {
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // Looked up once, on the first call, and at run time, so that the program still starts on a
    // Windows without GetThreadDescription. Which of the two libraries exports it differs between
    // Windows releases.
    static const GetDescription get = [] {
        for (const wchar_t* library : {L"kernel32.dll", L"kernelbase.dll"}) {
            if (const HMODULE module = GetModuleHandleW(library)) {
                if (FARPROC proc = GetProcAddress(module, "GetThreadDescription")) {
                    // The detour through void (*)() keeps compilers from warning about a cast
                    // between unrelated function types.
                    return reinterpret_cast<GetDescription>(reinterpret_cast<void (*)()>(proc));
                }
            }
        }
        return GetDescription{nullptr};
    }();
    if (get == nullptr) {
        return -1;
    }
    // Without the list of threads the answer is -1 as well. Callers test for a count above 0, so
    // an unknown count is never taken for a running thread.
    const std::optional<std::vector<DWORD>> ids = process_thread_ids();
    if (!ids) {
        return -1;
    }
    int count = 0;
    for (const DWORD id : *ids) {
        HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id);
        // A thread can end between the listing and this call; it is skipped, as it no longer
        // counts.
        if (thread == nullptr) {
            continue;
        }
        PWSTR description = nullptr;
        if (SUCCEEDED(get(thread, &description)) && description != nullptr) {
            count += std::wcscmp(description, name) == 0 ? 1 : 0;
            // GetThreadDescription allocates the string, and the caller has to free it with
            // LocalFree.
            LocalFree(description);
        }
        CloseHandle(thread);
    }
    return count;
}

// Where the module's image lies in memory.
struct Image {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;

    // An HMODULE is the address the image is mapped at, and its headers give the size. They can
    // only be read while the module is loaded; the resulting Image holds plain numbers and stays
    // usable after the unload.
    static Image of(HMODULE module) {
        const auto* base = reinterpret_cast<const std::uint8_t*>(module);
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const auto begin = reinterpret_cast<std::uintptr_t>(base);
        return Image{begin, begin + nt->OptionalHeader.SizeOfImage};
    }
    // The end is exclusive: an image at 0x10000000 of size 0x5000 contains 0x10004fff but not
    // 0x10005000.
    bool contains(std::uintptr_t address) const { return address >= begin && address < end; }
};

BOOL CALLBACK collect_window(HWND hwnd, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
    // TRUE keeps the enumeration going; FALSE would end it at the first window.
    return TRUE;
}

// The editor's windows: the child it made in the host's window with every
// window inside it, and the thread's top-level windows whose procedure is the
// module's code (pop-ups, hidden windows), with theirs.
std::vector<HWND> editor_windows(HWND child, const Image& image) {
    std::vector<HWND> roots{child};
    std::vector<HWND> top;
    // Lists this thread's top-level windows only. The host's own windows are among them, and the
    // test of the window procedure below leaves out those whose procedure is not in the module.
    EnumThreadWindows(GetCurrentThreadId(), collect_window, reinterpret_cast<LPARAM>(&top));
    for (HWND hwnd : top) {
        if (image.contains(static_cast<std::uintptr_t>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)))) {
            roots.push_back(hwnd);
        }
    }
    std::vector<HWND> all;
    for (HWND root : roots) {
        all.push_back(root);
        EnumChildWindows(root, collect_window, reinterpret_cast<LPARAM>(&all));
    }
    // Sorted for two reasons: std::unique only drops neighbouring duplicates, and run_cycle looks
    // windows up with binary_search.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

// The loader's name for the module, which GetModuleHandleW answers for while
// it is loaded.
std::wstring loaded_name(HMODULE module) {
    // Room for the longest path Windows allows, 32767 characters and the terminator. A returned
    // length equal to the buffer size means that the name was cut off.
    std::wstring name(32768, L'\0');
    const DWORD length = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0 || length >= name.size()) {
        throw HostError("GetModuleFileNameW gives no name for the loaded module");
    }
    name.resize(length);
    // Proves that the lookup works while the module is loaded. Otherwise a null answer after the
    // unload could not be told from a name that never matched.
    if (GetModuleHandleW(name.c_str()) != module) {
        throw HostError("GetModuleHandleW of the module's own file name does not find it while it is loaded");
    }
    return name;
}

// What one cycle measured, as text for the log, and the faults in the order they were found; no
// faults means that the cycle passed.
struct CycleResult {
    std::string summary;
    std::vector<std::string> faults;
};

// Builds up an open editor, tears it down inside the window's close handler and then watches the
// message queue. A failure while building up throws, as there is nothing to test yet; what goes
// wrong from the teardown on is mostly collected as a fault, so that the later steps still run.
CycleResult run_cycle(const TeardownOptions& options, Log& log) {
    CycleResult result;
    const auto fault = [&](std::string text) {
        // At once: a fault that follows may end the process.
        log.line("teardown: fault: {}", text);
        result.faults.push_back(std::move(text));
    };
    const TeardownVariant variant = options.variant;

    // 1. The module and an active instance.
    Session session = Session::open(options.bundle, log, true, false);
    const auto module = static_cast<HMODULE>(session.module->handle());
    // Taken now because the name can no longer be asked for once the module is freed.
    // GetModuleHandleW adds no reference, so these lookups do not keep the module loaded.
    const std::wstring module_name = loaded_name(module);
    const Image image = Image::of(module);
    std::unique_ptr<PluginInstance> plugin = session.create_instance(log);
    const std::vector<Parameter> params = plugin->read_parameters();
    abi::ProcessSetup setup{abi::kRealtime, abi::kSample32, 512, 48000.0};
    // setupProcessing has to come before setActive(true): VST3 allows it only while the component
    // is inactive.
    check_ok(plugin->processor()->setupProcessing(setup), "IAudioProcessor::setupProcessing");
    check_ok(plugin->component()->setActive(1), "IComponent::setActive(true)");

    // 2. The editor in the host's window, drawing.
    auto window = std::make_unique<HostWindow>();
    abi::IPlugView* raw = plugin->controller()->createView(abi::ViewType::kEditor);
    if (raw == nullptr) {
        throw HostError("createView answered null: the plug-in has no editor");
    }
    // createView hands over a reference of its own; adopt takes it without adding another, so the
    // release in detach_view can be the last.
    ComPtr<abi::IPlugView> view = ComPtr<abi::IPlugView>::adopt(raw);
    abi::ViewRect rect{};
    check_ok(view->getSize(&rect), "IPlugView::getSize");
    if (view->isPlatformTypeSupported(abi::kPlatformTypeHWND) != abi::kResultOk) {
        throw HostError("the view does not support HWND parents");
    }
    HostWindow& host_window = *window;
    // Answers a resize request of the view: the host window takes the new size first, then the
    // view is told through onSize. It refers to the HostWindow, which therefore has to outlive the
    // frame.
    const auto follow = [&host_window](abi::IPlugView* asking, const abi::ViewRect& size) {
        host_window.set_client_size(size.right - size.left, size.bottom - size.top);
        abi::ViewRect given = size;
        return asking->onSize(&given);
    };
    ComPtr<PlugFrame> frame = make_object<PlugFrame>(session.host->offered_run_loop(), follow);
    // The frame is set before attached, so that the view can already use it while it creates its
    // window.
    check_ok(view->setFrame(frame.get()), "IPlugView::setFrame");
    window->set_client_size(rect.right - rect.left, rect.bottom - rect.top);
    check_ok(view->attached(window->hwnd(), abi::kPlatformTypeHWND), "IPlugView::attached");
    const HWND child = window->child();
    if (child == nullptr) {
        throw HostError("attached made no child window in the host's window");
    }
    const Capture shown = wait_for_change(child, Capture{});
    const int drawing = threads_named(kRenderThreadName);
    // Collected while the editor is open, because its windows can no longer be enumerated after
    // the teardown, yet messages for them have to be recognised then.
    const std::vector<HWND> editor = editor_windows(child, image);
    if (variant == TeardownVariant::frame_in_flight) {
        const auto moves = std::find_if(params.begin(), params.end(), [](const Parameter& p) { return p.automatable(); });
        if (moves == params.end()) {
            throw HostError("the plug-in has no parameter to change");
        }
        const double value = plugin->controller()->getParamNormalized(moves->info.id);
        // Picks a value far from the current one, so that the editor has something to redraw: 0.3
        // becomes 0.9 and 0.5 becomes 0.1, a move of at least 0.4. Only one frame is pumped before
        // the teardown starts.
        plugin->controller()->setParamNormalized(moves->info.id, value < 0.5 ? 0.9 : 0.1);
        pump_frames(1);
    }

    // 3. Everything at once, inside the host window's WM_CLOSE.
    int children_left = -1;
    int drawing_after_close = -1;
    bool loaded_after_free = false;
    // The call that closes the editor returns with its render thread joined.
    const auto expect_joined = [&](const char* call) {
        drawing_after_close = threads_named(kRenderThreadName);
        log.detail("{} returned: {} child window(s), {} render thread(s)", call, window->child() != nullptr ? 1 : 0,
                   drawing_after_close);
        if (drawing_after_close > 0) {
            fault(fmt::format("{} render thread(s) \"orvel-canvas-draw\" still running right after {}",
                              drawing_after_close, call));
        }
    };
    // Detaches and releases the view. With call_removed false, removed() is left out and the last
    // release alone has to close the editor, so the window and thread checks move behind that
    // release.
    const auto detach_view = [&](bool call_removed) {
        log.detail("IPlugView::setFrame(null)");
        const abi::tresult detached = view->setFrame(nullptr);
        if (detached != abi::kResultOk) {
            fault(fmt::format("IPlugView::setFrame(null) answered {}", describe_result(detached)));
        }
        if (call_removed) {
            log.detail("IPlugView::removed");
            view->removed();
            children_left = window->child() != nullptr ? 1 : 0;
            if (children_left != 0) {
                fault("the host's window still has a child window right after IPlugView::removed()");
            }
            expect_joined("IPlugView::removed()");
        }
        log.detail("IPlugView::release");
        // detach() makes the ComPtr give up its pointer, so that its destructor does not release a
        // second time; the direct call also yields the remaining reference count for the log.
        const abi::uint32 left = view.detach()->release();
        log.detail("IPlugView::release: {} reference(s) left", left);
        if (!call_removed) {
            children_left = window->child() != nullptr ? 1 : 0;
            if (children_left != 0) {
                fault("the host's window still has a child window right after the view's last release");
            }
            expect_joined("the view's last release");
        }
        // The host's reference to the frame goes after the view's release, so the frame exists for
        // as long as the view may call it.
        frame.reset();
    };
    const auto release_instance = [&] {
        log.detail("IComponent::setActive(false)");
        const abi::tresult inactive = plugin->component()->setActive(0);
        if (inactive != abi::kResultOk) {
            fault(fmt::format("IComponent::setActive(false) answered {}", describe_result(inactive)));
        }
        log.detail("terminate and release the instance");
        // A failing terminate is recorded and does not leave the lambda: it runs inside WM_CLOSE,
        // and the instance and the module still have to be released.
        try {
            plugin->terminate();
        } catch (const HostError& e) {
            fault(e.what());
        }
        plugin.reset();
        // Only in this variant is the view still held at this point, so it shows whether the
        // instance's release closes an editor that is still open.
        if (variant == TeardownVariant::instance_first) {
            // The instance took its editor with it.
            children_left = window->child() != nullptr ? 1 : 0;
            if (children_left != 0) {
                fault("the host's window still has a child window right after the instance's last release");
            }
            expect_joined("the instance's last release");
        }
    };
    // View and instance go in the order the variant asks for, but the module is always last, since
    // both run code that lies in it.
    window->set_close_handler([&] {
        if (variant == TeardownVariant::instance_first) {
            release_instance();
            detach_view(true);
        } else {
            detach_view(variant != TeardownVariant::no_removed);
            release_instance();
        }
        log.detail("release the factory, {}FreeLibrary", variant == TeardownVariant::no_exit_dll ? "" : "ExitDll, ");
        try {
            session.module->unload(variant != TeardownVariant::no_exit_dll);
        } catch (const HostError& e) {
            fault(e.what());
        }
        session.module.reset();
        // Asked by name and not through the old handle, which means nothing after the unload. Any
        // reference still held on the library, by whomever, makes this true.
        loaded_after_free = GetModuleHandleW(module_name.c_str()) != nullptr;
        if (loaded_after_free) {
            fault("the module is still loaded right after FreeLibrary");
        }
    });
    window->close();
    log.detail("teardown done; pumping");

    // 4. The queue until it is empty and a while more; what is retrieved is
    // checked before it is dispatched.
    int messages = 0;
    int for_editor = 0;
    const auto inspect = [&](const MSG& msg) {
        ++messages;
        // Handles are only compared here, as the windows should be gone. A thread message has a
        // null hwnd and matches none of them.
        if (std::binary_search(editor.begin(), editor.end(), msg.hwnd)) {
            ++for_editor;
            fault(fmt::format("message 0x{:04x} for the editor's window {} retrieved after the teardown",
                              msg.message, static_cast<const void*>(msg.hwnd)));
        } else if (msg.message == WM_TIMER && image.contains(static_cast<std::uintptr_t>(msg.lParam))) {
            fault("a timer whose procedure was in the module fired after the teardown");
        }
    };
    const auto dispatch_all = [&] {
        MSG msg;
        // The null window takes messages for every window of this thread, and thread messages as
        // well.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            inspect(msg);
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    };
    // Handles what the teardown itself left in the queue before the waiting time starts.
    dispatch_all();
    const auto end = std::chrono::steady_clock::now() + kLinger;
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
        // Waits for new messages without using the processor. Less than a millisecond left rounds
        // down to 0, so the minimum of 1 keeps the loop from spinning until the end time.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::max<long long>(left, 1)), QS_ALLINPUT);
        dispatch_all();
    }
    // A second look after the waiting time: a thread counted right after the close but not here
    // was merely late, one counted here did not end.
    const int drawing_after = threads_named(kRenderThreadName);
    if (drawing_after > 0) {
        fault(fmt::format("{} render thread(s) \"orvel-canvas-draw\" still running {} ms after the teardown",
                          drawing_after, kLinger.count()));
    }
    // The host window lives until the pumping is over, so messages still queued for it reach a
    // valid window.
    window.reset();

    result.summary = fmt::format(
        "drawn {} x {} with {} colours; render threads {} while drawing, {} once closed, {} after; host window's "
        "children after {} {}; module loaded after FreeLibrary: {}; {} message(s) pumped, {} for the editor's {} "
        "window(s)",
        shown.width, shown.height, shown.colours(), drawing, drawing_after_close, drawing_after,
        variant == TeardownVariant::no_removed       ? "the view's release:"
        : variant == TeardownVariant::instance_first ? "the instance's release:"
                                                     : "removed():",
        children_left,
        loaded_after_free ? "yes" : "no", messages, for_editor, editor.size());
    return result;
}

}  // namespace

void run_teardown(const TeardownOptions& options, Log& log) {
    const char* name = variant_name(options.variant);
    int threads_after_first = -1;
    for (int cycle = 1; cycle <= options.repeat; ++cycle) {
        CycleResult result = run_cycle(options, log);
        const int threads = process_thread_count();
        if (cycle == 1) {
            // The system may start threads of its own for the first window.
            threads_after_first = threads;
        } else if (threads > threads_after_first) {
            result.faults.push_back(fmt::format("{} thread(s) after cycle {}, {} after the first", threads, cycle,
                                                threads_after_first));
        }
        log.line("teardown: {} cycle {} of {}: {}; process threads {}: {}", name, cycle, options.repeat,
                 result.summary, threads, result.faults.empty() ? "passed" : "failed");
        // The first failing cycle ends the command, with all its faults joined by "; " in one
        // error; the remaining cycles do not run.
        if (!result.faults.empty()) {
            std::string text;
            for (const std::string& f : result.faults) {
                text += fmt::format("{}{}", text.empty() ? "" : "; ", f);
            }
            throw HostError(fmt::format("teardown ({}) failed in cycle {} of {}: {}", name, cycle, options.repeat,
                                        text));
        }
    }
    log.line("teardown: {} passed {} of {}", name, options.repeat, options.repeat);
}

#endif

}  // namespace orvel::host
