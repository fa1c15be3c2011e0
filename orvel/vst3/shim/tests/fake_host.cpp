/*
 * Plays the host's side for the shim's tests: streams, edit handlers, parameter and event lists, a
 * run loop, and the context and frame that expose it. Tests set public fields to choose limits,
 * errors or answers, pass the object to the code under test, and then read what it recorded. The
 * release methods of these fakes only count down, so a count of zero frees nothing. Instance works
 * the other way round: it asks the factory for a component and gives it back when it goes out of
 * scope.
 */
#include "orvel/vst3/shim/tests/fake_host.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace orvel_shim_test {

// Copies from position and advances it. With 10 bytes of data, position 8 and n = 4, it delivers 2
// bytes; at the end it delivers 0, still with kResultOk, so callers must look at the count.
abi::tresult ORVEL_VST3_API MemoryStream::read(void* buffer, abi::int32 n, abi::int32* got) {
    // The number is taken before any exit, so failed calls count too. A failed call leaves
    // position alone, and a retry reads the same bytes.
    const int call = reads++;
    if (got != nullptr) {
        *got = 0;
    }
    if (call == fail_read_at) {
        return abi::kInternalError;
    }
    // A negative n becomes 0 before the cast, which would otherwise turn it into a huge size. The
    // subtraction needs position to be at most data.size(); seek keeps that by clamping.
    std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(std::max(n, 0)), data.size() - position);
    if (read_chunk > 0) {
        take = std::min<std::size_t>(take, static_cast<std::size_t>(read_chunk));
    }
    if (take > 0) {
        std::memcpy(buffer, data.data() + position, take);
    }
    position += take;
    // Only the reported count can be false; the copied bytes and position follow the true one.
    if (got != nullptr) {
        *got = lie_read_count ? *lie_read_count : static_cast<abi::int32>(take);
    }
    return abi::kResultOk;
}

// Appends to the end of data whatever position is, and does not move position. A short write still
// answers kResultOk: with write_limit 4 and n = 10, four bytes are stored and written is 4.
abi::tresult ORVEL_VST3_API MemoryStream::write(void* buffer, abi::int32 n, abi::int32* written) {
    ++writes;
    abi::int32 take = std::max(n, 0);
    if (write_limit >= 0) {
        take = std::min(take, write_limit);
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    if (take > 0) {
        data.insert(data.end(), bytes, bytes + take);
    }
    if (written != nullptr) {
        *written = take;
    }
    return abi::kResultOk;
}

// A mode other than kIBSeekCur or kIBSeekEnd counts from the start. The target is clamped, not
// refused: with 10 bytes, -3 from the end gives 7 and +5 from the end gives 10.
abi::tresult ORVEL_VST3_API MemoryStream::seek(abi::int64 pos, abi::int32 mode, abi::int64* result) {
    abi::int64 base = 0;
    if (mode == kIBSeekCur) base = static_cast<abi::int64>(position);
    if (mode == kIBSeekEnd) base = static_cast<abi::int64>(data.size());
    const abi::int64 target = std::clamp<abi::int64>(base + pos, 0, static_cast<abi::int64>(data.size()));
    position = static_cast<std::size_t>(target);
    if (result != nullptr) {
        *result = target;
    }
    return abi::kResultOk;
}

abi::tresult ORVEL_VST3_API MemoryStream::tell(abi::int64* pos) {
    if (pos != nullptr) {
        *pos = static_cast<abi::int64>(position);
    }
    return abi::kResultOk;
}

abi::tresult ORVEL_VST3_API RecordingHandler::beginEdit(abi::ParamID id) {
    // Begin and end carry no value; the fixed 0.0 keeps whole Edit records comparable with ==.
    edits.push_back({'b', id, 0.0});
    return abi::kResultOk;
}

abi::tresult ORVEL_VST3_API RecordingHandler::performEdit(abi::ParamID id, abi::ParamValue value) {
    edits.push_back({'p', id, value});
    // Runs after the edit is logged, so edits made from inside the callback appear after it in the
    // list.
    if (on_perform) {
        on_perform(id, value);
    }
    return abi::kResultOk;
}

abi::tresult ORVEL_VST3_API RecordingHandler::endEdit(abi::ParamID id) {
    edits.push_back({'e', id, 0.0});
    return abi::kResultOk;
}

abi::tresult ORVEL_VST3_API RecordingHandler::restartComponent(abi::int32 flags) {
    restarts.push_back(flags);
    // Pushed together with the flags, so the same index in both lists describes one restart.
    restart_threads.push_back(std::this_thread::get_id());
    return abi::kResultOk;
}

abi::tresult ORVEL_VST3_API ValueQueue::getPoint(abi::int32 index, abi::int32& offset, abi::ParamValue& value) {
    if (index < 0 || index >= getPointCount() || index == unreadable) {
        return abi::kInvalidArgument;
    }
    offset = points[static_cast<std::size_t>(index)].first;
    value = points[static_cast<std::size_t>(index)].second;
    return abi::kResultOk;
}

// Points stay in call order, without sorting by offset or merging equal offsets.
abi::tresult ORVEL_VST3_API ValueQueue::addPoint(abi::int32 offset, abi::ParamValue value, abi::int32& index) {
    points.emplace_back(offset, value);
    index = getPointCount() - 1;
    return abi::kResultOk;
}

// Deletes the queues whatever their reference counts, so pointers obtained from this object end
// with it. Null entries are harmless to delete.
ParamChanges::~ParamChanges() {
    for (ValueQueue* q : queues) {
        delete q;
    }
}

// Null can also come back for a valid index, when a test has put a null entry in queues.
abi::IParamValueQueue* ORVEL_VST3_API ParamChanges::getParameterData(abi::int32 index) {
    if (index < 0 || index >= getParameterCount()) {
        return nullptr;
    }
    return queues[static_cast<std::size_t>(index)];
}

// An id that already has a queue gets that queue back, so asking twice does not create a second
// one. The returned pointer carries no extra reference.
abi::IParamValueQueue* ORVEL_VST3_API ParamChanges::addParameterData(const abi::ParamID& id, abi::int32& index) {
    ++add_calls;
    for (std::size_t i = 0; i < queues.size(); ++i) {
        if (queues[i] != nullptr && queues[i]->id == id) {
            index = static_cast<abi::int32>(i);
            return queues[i];
        }
    }
    queues.push_back(new ValueQueue(id));
    index = getParameterCount() - 1;
    return queues.back();
}

// Unlike addParameterData, this does not search for the id, so a test can build a list with
// duplicate ids, and add_calls stays unchanged. The reference survives later additions because
// queues stores pointers.
ValueQueue& ParamChanges::add(abi::ParamID id, std::vector<std::pair<abi::int32, double>> points) {
    auto* q = new ValueQueue(id);
    q->points = std::move(points);
    queues.push_back(q);
    return *q;
}

abi::tresult ORVEL_VST3_API EventList::getEvent(abi::int32 index, abi::Event& e) {
    if (index < 0 || index >= getEventCount() || index == unreadable) {
        return abi::kInvalidArgument;
    }
    e = events[static_cast<std::size_t>(index)];
    return abi::kResultOk;
}

abi::tresult ORVEL_VST3_API EventList::addEvent(abi::Event& e) {
    events.push_back(e);
    return abi::kResultOk;
}

abi::tresult ORVEL_VST3_API FakeRunLoop::registerTimer(abi::Linux::ITimerHandler* handler,
                                                       abi::Linux::TimerInterval ms) {
    // The loop keeps this reference until unregisterTimer, so a missing unregistration shows in
    // the handler's count.
    handler->addRef();
    timers.emplace_back(handler, ms);
    return abi::kResultOk;
}

// Removes the first match only, so a handler registered twice needs two calls. The entry is erased
// before release, which may destroy the handler.
abi::tresult ORVEL_VST3_API FakeRunLoop::unregisterTimer(abi::Linux::ITimerHandler* handler) {
    for (auto it = timers.begin(); it != timers.end(); ++it) {
        if (it->first == handler) {
            timers.erase(it);
            ++unregistered;
            handler->release();
            return abi::kResultOk;
        }
    }
    return abi::kInvalidArgument;
}

void FakeRunLoop::fire() {
    // Iterates over a copy because onTimer may register or unregister timers and so invalidate
    // iterators. The copy adds no references, and a timer removed during the round is still
    // called, so handlers must live until the round ends.
    const auto now = timers;
    for (const auto& t : now) {
        t.first->onTimer();
    }
}

abi::tresult ORVEL_VST3_API HostContext::queryInterface(const abi::TUID iid, void** obj) {
    *obj = nullptr;
    if (abi::FUnknown::iid.matches(iid)) {
        addRef();
        *obj = this;
        return abi::kResultOk;
    }
    if (loop != nullptr && abi::Linux::IRunLoop::iid.matches(iid)) {
        // The reference goes to the loop, not to this context, because the caller will release the
        // loop's pointer.
        loop->addRef();
        *obj = static_cast<abi::Linux::IRunLoop*>(loop);
        return abi::kResultOk;
    }
    return abi::kNoInterface;
}

abi::tresult ORVEL_VST3_API FakeFrame::queryInterface(const abi::TUID iid, void** obj) {
    if (loop != nullptr && abi::Linux::IRunLoop::iid.matches(iid)) {
        loop->addRef();
        *obj = static_cast<abi::Linux::IRunLoop*>(loop);
        return abi::kResultOk;
    }
    // With no loop set, a run loop request also ends here and is refused.
    return HostObject<abi::IPlugFrame>::queryInterface(iid, obj);
}

// Only records a copy of the rectangle and returns the preset answer; the view is not called back.
abi::tresult ORVEL_VST3_API FakeFrame::resizeView(abi::IPlugView* view, abi::ViewRect* rect) {
    last_view = view;
    requests.push_back(*rect);
    return answer;
}

// Needs a zero-terminated, non-null text. Each unit is encoded separately: 0x20AC becomes E2 82
// AC. Surrogate pairs are not joined, so texts that contain them must be compared as UTF-16.
std::string narrow(const abi::char16* text) {
    std::string out;
    for (const abi::char16* p = text; *p != 0; ++p) {
        const std::uint32_t u = *p;
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

}  // namespace orvel_shim_test

#include "orvel/vst3/shim/factory.hpp"

namespace orvel_shim_test {

// On failure component_ stays null and the object converts to false, so tests check that before
// using it. On success it takes over the one reference createInstance hands out, which the
// destructor releases.
Instance::Instance(const std::uint8_t* class_id) {
    void* obj = nullptr;
    abi::IPluginFactory* f = orvel::vst3::shim::get_plugin_factory_body();
    if (abi::is_ok(f->createInstance(reinterpret_cast<const char*>(class_id), abi::IComponent::iid.data(), &obj))) {
        component_ = static_cast<abi::IComponent*>(obj);
    }
}

Instance::~Instance() {
    if (component_ != nullptr) {
        component_->release();
    }
}

}  // namespace orvel_shim_test
