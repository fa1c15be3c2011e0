#pragma once
// Host-side objects for the COM layer's tests: a memory stream, a recording
// component handler, parameter changes, event lists, a run loop and a frame.
// Each counts its references; tests own them on the stack.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "orvel/vst3/abi/abi.hpp"

namespace orvel_shim_test {

namespace abi = orvel::vst3::abi;

// Reference counting and queryInterface for one interface I.
template <class I>
class HostObject : public I {
public:
    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) override {
        *obj = nullptr;
        if (abi::FUnknown::iid.matches(iid) || I::iid.matches(iid)) {
            addRef();
            *obj = static_cast<I*>(this);
            return abi::kResultOk;
        }
        return abi::kNoInterface;
    }
    abi::uint32 ORVEL_VST3_API addRef() override { return ++refs; }
    abi::uint32 ORVEL_VST3_API release() override { return --refs; }

    std::atomic<abi::uint32> refs{1};
};

class MemoryStream final : public HostObject<abi::IBStream> {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<std::uint8_t> bytes) : data(std::move(bytes)) {}

    abi::tresult ORVEL_VST3_API read(void* buffer, abi::int32 n, abi::int32* got) override;
    abi::tresult ORVEL_VST3_API write(void* buffer, abi::int32 n, abi::int32* written) override;
    abi::tresult ORVEL_VST3_API seek(abi::int64 pos, abi::int32 mode, abi::int64* result) override;
    abi::tresult ORVEL_VST3_API tell(abi::int64* pos) override;

    std::vector<std::uint8_t> data;
    std::size_t position = 0;
    // Reads: at most this many bytes per call (0: as many as asked).
    abi::int32 read_chunk = 0;
    // Reads: the answer of call number `fail_read_at` (0-based) is an error;
    // -1: never.
    int fail_read_at = -1;
    // Reads: the count reported instead of the true one (when set).
    std::optional<abi::int32> lie_read_count;
    // Writes: at most this many bytes are taken (-1: all).
    abi::int32 write_limit = -1;
    int reads = 0;
    int writes = 0;
};

class RecordingHandler final : public HostObject<abi::IComponentHandler> {
public:
    struct Edit {
        char kind;  // 'b', 'p', 'e'
        abi::ParamID id;
        double value;
        friend bool operator==(const Edit&, const Edit&) = default;
    };

    abi::tresult ORVEL_VST3_API beginEdit(abi::ParamID id) override;
    abi::tresult ORVEL_VST3_API performEdit(abi::ParamID id, abi::ParamValue value) override;
    abi::tresult ORVEL_VST3_API endEdit(abi::ParamID id) override;
    abi::tresult ORVEL_VST3_API restartComponent(abi::int32 flags) override;

    std::vector<Edit> edits;
    std::vector<abi::int32> restarts;
    std::vector<std::thread::id> restart_threads;  // the thread of each restart
    // Called inside performEdit (a host that echoes the edit).
    std::function<void(abi::ParamID, double)> on_perform;
};

class ValueQueue final : public HostObject<abi::IParamValueQueue> {
public:
    explicit ValueQueue(abi::ParamID id) : id(id) {}

    abi::ParamID ORVEL_VST3_API getParameterId() override { return id; }
    abi::int32 ORVEL_VST3_API getPointCount() override { return static_cast<abi::int32>(points.size()); }
    abi::tresult ORVEL_VST3_API getPoint(abi::int32 index, abi::int32& offset, abi::ParamValue& value) override;
    abi::tresult ORVEL_VST3_API addPoint(abi::int32 offset, abi::ParamValue value, abi::int32& index) override;

    abi::ParamID id;
    std::vector<std::pair<abi::int32, double>> points;
    // getPoint of this index answers an error (-1: none).
    abi::int32 unreadable = -1;
};

class ParamChanges final : public HostObject<abi::IParameterChanges> {
public:
    ParamChanges() = default;
    ParamChanges(const ParamChanges&) = delete;
    ~ParamChanges();

    abi::int32 ORVEL_VST3_API getParameterCount() override { return static_cast<abi::int32>(queues.size()); }
    abi::IParamValueQueue* ORVEL_VST3_API getParameterData(abi::int32 index) override;
    abi::IParamValueQueue* ORVEL_VST3_API addParameterData(const abi::ParamID& id, abi::int32& index) override;

    ValueQueue& add(abi::ParamID id, std::vector<std::pair<abi::int32, double>> points);

    std::vector<ValueQueue*> queues;  // owned; null entries stand for null queues
    int add_calls = 0;
};

class EventList final : public HostObject<abi::IEventList> {
public:
    abi::int32 ORVEL_VST3_API getEventCount() override { return static_cast<abi::int32>(events.size()); }
    abi::tresult ORVEL_VST3_API getEvent(abi::int32 index, abi::Event& e) override;
    abi::tresult ORVEL_VST3_API addEvent(abi::Event& e) override;

    std::vector<abi::Event> events;
    abi::int32 unreadable = -1;
};

class FakeRunLoop final : public HostObject<abi::Linux::IRunLoop> {
public:
    abi::tresult ORVEL_VST3_API registerEventHandler(abi::Linux::IEventHandler*, abi::Linux::FileDescriptor) override {
        return abi::kNotImplemented;
    }
    abi::tresult ORVEL_VST3_API unregisterEventHandler(abi::Linux::IEventHandler*) override {
        return abi::kNotImplemented;
    }
    abi::tresult ORVEL_VST3_API registerTimer(abi::Linux::ITimerHandler* handler,
                                              abi::Linux::TimerInterval ms) override;
    abi::tresult ORVEL_VST3_API unregisterTimer(abi::Linux::ITimerHandler* handler) override;

    // Fires every registered timer once.
    void fire();

    std::vector<std::pair<abi::Linux::ITimerHandler*, abi::Linux::TimerInterval>> timers;
    int unregistered = 0;
};

// A host context that offers a run loop.
class HostContext final : public abi::FUnknown {
public:
    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) override;
    abi::uint32 ORVEL_VST3_API addRef() override { return ++refs; }
    abi::uint32 ORVEL_VST3_API release() override { return --refs; }

    FakeRunLoop* loop = nullptr;
    std::atomic<abi::uint32> refs{1};
};

class FakeFrame final : public HostObject<abi::IPlugFrame> {
public:
    // Also answers the run loop when one is given (as Linux hosts' frames do).
    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) override;
    abi::tresult ORVEL_VST3_API resizeView(abi::IPlugView* view, abi::ViewRect* rect) override;

    FakeRunLoop* loop = nullptr;
    abi::tresult answer = abi::kResultOk;
    std::vector<abi::ViewRect> requests;
    abi::IPlugView* last_view = nullptr;
};

// The interface T of an object, or null (the reference it adds is dropped
// at once: the object stays alive through the caller's own reference).
template <class T>
T* query(abi::FUnknown* object) {
    void* out = nullptr;
    if (object == nullptr || !abi::is_ok(object->queryInterface(T::iid.data(), &out)) || out == nullptr) {
        return nullptr;
    }
    static_cast<T*>(out)->release();
    return static_cast<T*>(out);
}

// Calls vtable slot `slot` of an interface as a C host does, with pointer
// arguments where the declarations have references (so that null can be
// passed).
template <class R, class... Args>
R call_slot(void* iface, std::size_t slot, Args... args) {
    using Fn = R (*)(void*, Args...);
    Fn* table = *static_cast<Fn**>(iface);
    return table[slot](iface, args...);
}

// UTF-16 text as UTF-8 (for the checks; ASCII and BMP texts).
std::string narrow(const abi::char16* text);

}  // namespace orvel_shim_test

namespace orvel_shim_test {

// One instance created through the factory, released at the end of scope.
class Instance {
public:
    explicit Instance(const std::uint8_t* class_id);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    explicit operator bool() const { return component_ != nullptr; }
    abi::IComponent* component() const { return component_; }
    template <class T>
    T* as() const {
        return query<T>(component_);
    }
    abi::IAudioProcessor* processor() const { return as<abi::IAudioProcessor>(); }
    abi::IEditController* controller() const { return as<abi::IEditController>(); }

private:
    abi::IComponent* component_ = nullptr;
};

}  // namespace orvel_shim_test
