#pragma once
// The one shape of every COM method of this layer. A method is a noexcept
// trampoline into com_result, com_value or com_void: the checks its family
// shares (the preamble: pointer arguments, the class description, the
// callback table and wrapper handle, the instance's state), all answered with
// the method's refusal, then the method's own body inside one guard. An
// exception that escapes the body answers kInternalError from a method with a
// result code and the neutral value from a method with a value. The guard
// allocates nothing and takes no lock: on the host's UI thread it reports the
// exception at once; on any other thread it notes it for the UI thread's next
// deferred report (write_noted_failure).
//
// Every method and every ShimCallbacks slot carries a one-line tag in one
// form, `// [thread] [state]`, with ` [no allocation, no lock]` where that
// holds:
//   thread  "UI thread", "audio thread", "UI or audio thread", "any thread";
//   state   "any state", "inactive" (not between setActive(true) and
//           setActive(false)), "active", "active & processing", "ready" (a
//           state was taken or the instance activated), "no instance" (a
//           slot that takes none).

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "orvel/vst3/abi/abi.hpp"
#include "orvel/vst3/shim/globals.hpp"
#include "orvel/vst3/shim/instance.hpp"
#include "orvel/vst3/shim_abi.hpp"

namespace orvel::vst3::shim {

// The thread a method is called on: only the UI thread writes a report.
enum class Thread { ui, audio, any };

// What a method body works with once its preamble passed: the members the
// preamble checked are non-null, the others may be null.
struct Call {
    InstanceCore* core;  // null for the factory; for a view, null once its instance is gone
    ShimHandle handle;   // the wrapper handle
    const ShimCallbacks* table;
    const ShimDescriptor* descriptor;
};

// The preamble of one call. Each check adds to one verdict; all of them are
// answered with the same refusal, so their order does not matter. The
// records of the latest shim_init are read once, here.
class Checks {
public:
    Checks(InstanceCore* core, ShimHandle handle) noexcept
        : call_{core, handle, shim::callbacks(), shim::descriptor()} {}

    // The pointer arguments the method cannot do without (a reference
    // argument as host_pointer gives it).
    template <class... P>
    Checks& args(const P*... p) noexcept {
        passed_ = passed_ && ((p != nullptr) && ...);
        return *this;
    }
    // An interface out-pointer: cleared when given, refused when null.
    Checks& out(void** obj) noexcept {
        if (obj != nullptr) {
            *obj = nullptr;
        }
        passed_ = passed_ && obj != nullptr;
        return *this;
    }
    // The class description.
    Checks& descriptor() noexcept {
        passed_ = passed_ && call_.descriptor != nullptr;
        return *this;
    }
    // The callback table.
    Checks& table() noexcept {
        passed_ = passed_ && call_.table != nullptr;
        return *this;
    }
    // The plug-in side: the callback table and the wrapper handle.
    Checks& plugin() noexcept {
        passed_ = passed_ && call_.table != nullptr && call_.handle != nullptr;
        return *this;
    }
    // The callback table with this slot filled.
    template <class F>
    Checks& slot(F ShimCallbacks::*s) noexcept {
        passed_ = passed_ && call_.table != nullptr && call_.table->*s != nullptr;
        return *this;
    }
    // The instance inactive: buses and buffers change only then.
    Checks& inactive() noexcept {
        passed_ = passed_ && call_.core != nullptr && !call_.core->active;
        return *this;
    }

    bool passed() const noexcept { return passed_; }
    const Call& call() const noexcept { return call_; }

private:
    Call call_;
    bool passed_ = true;
};

// The preamble of a factory method, of an instance's method and of a view's.
inline Checks check() noexcept { return Checks(nullptr, nullptr); }
inline Checks check(InstanceCore& core) noexcept { return Checks(&core, core.handle); }
inline Checks check(InstanceCore* core, ShimHandle handle) noexcept { return Checks(core, handle); }

namespace detail {

// The exception `method` let escape, with its text (null: none).
void report_failure(Thread thread, const char* method, const char* message) noexcept;

template <Thread T, class R, class Body>
R guard(const char* method, R failed, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& e) {
        report_failure(T, method, e.what());
    } catch (const std::string& s) {
        report_failure(T, method, s.c_str());
    } catch (const char* s) {
        report_failure(T, method, s);
    } catch (...) {
        report_failure(T, method, nullptr);
    }
    return failed;
}

}  // namespace detail

// A method with a result code: the body's answer, kInternalError when an
// exception escapes it.
template <Thread T = Thread::ui, class Body>
abi::tresult com_result(const char* method, Body&& body) noexcept {
    return detail::guard<T, abi::tresult>(method, abi::kInternalError, std::forward<Body>(body));
}
// The same behind a preamble: `refused` when one of its checks fails.
template <Thread T = Thread::ui, class Body>
abi::tresult com_result(const char* method, const Checks& checks, abi::tresult refused, Body&& body) noexcept {
    if (!checks.passed()) {
        return refused;
    }
    return detail::guard<T, abi::tresult>(method, abi::kInternalError, [&] { return body(checks.call()); });
}

// A method with a value: the body's value, `neutral` when an exception
// escapes it.
template <Thread T = Thread::ui, class N, class Body>
std::invoke_result_t<Body&> com_value(const char* method, N neutral, Body&& body) noexcept {
    using R = std::invoke_result_t<Body&>;
    return detail::guard<T, R>(method, static_cast<R>(neutral), body);
}
// The same behind a preamble: `neutral` also when one of its checks fails.
template <Thread T = Thread::ui, class N, class Body>
std::invoke_result_t<Body&, const Call&> com_value(const char* method, const Checks& checks, N neutral,
                                                   Body&& body) noexcept {
    using R = std::invoke_result_t<Body&, const Call&>;
    if (!checks.passed()) {
        return static_cast<R>(neutral);
    }
    return detail::guard<T, R>(method, static_cast<R>(neutral), [&] { return body(checks.call()); });
}

// A method without an answer.
template <Thread T = Thread::ui, class Body>
void com_void(const char* method, Body&& body) noexcept {
    detail::guard<T, int>(method, 0, [&] {
        body();
        return 0;
    });
}

// Writes the exception an audio-thread or any-thread method noted, once
// (the host's UI thread; part of the deferred reports).
void write_noted_failure() noexcept;

}  // namespace orvel::vst3::shim
