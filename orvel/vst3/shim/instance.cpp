/*
 * Implements the plug-in object the host works with: one reference-counted ShimInstance whose
 * facets share a single InstanceCore. create_instance obtains the wrapper handle from the callback
 * table and registers it; the last release undoes this in destroy_instance. Between them,
 * setBusArrangements and setupProcessing record layout, rate, block size and buffers while the
 * instance is inactive, and setActive passes the recorded set-up to the plug-in's reset. A
 * successful activation or setState marks the instance ready, which also opens an editor that was
 * waiting. Refusals and escaped exceptions are turned into result codes by the wrappers of
 * entry.hpp.
 */
#include "orvel/vst3/shim/instance.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "orvel/vst3/channel_tables.hpp"
#include "orvel/vst3/guard.hpp"
#include "orvel/vst3/shim/entry.hpp"
#include "orvel/vst3/shim/globals.hpp"
#include "orvel/vst3/shim/restart.hpp"
#include "orvel/vst3/shim/text.hpp"
#include "orvel/vst3/shim/view.hpp"

namespace orvel::vst3::shim {

namespace {

// Upper bound on the channels that setupProcessing makes scratch room for, whatever the
// description asks.
constexpr std::uint32_t kMaxProcessChannels = 32;
constexpr std::size_t kStateChunk = 4096;
// The largest state accepted from a host's stream.
constexpr std::size_t kMaxStateBytes = std::size_t{16} << 20;

abi::tresult no_interface(void** obj) {
    if (obj != nullptr) {
        *obj = nullptr;
    }
    return abi::kNoInterface;
}

// Called when the instance becomes ready. The stored parent is cleared before gui_open runs, so a
// nested or later call cannot open the editor a second time. Without a gui_open slot the request
// is dropped.
void open_pending_editor(InstanceCore& c, const ShimCallbacks* table) {
    if (c.pending_parent != nullptr) {
        void* parent = c.pending_parent;
        c.pending_parent = nullptr;
        if (table != nullptr && table->gui_open != nullptr) {
            table->gui_open(c.handle, parent);
        }
    }
}

// A growing C-heap byte buffer.
struct ByteBuffer {
    // Owned by this buffer and obtained from realloc, so it must be released with free and not
    // with delete.
    unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;

    ByteBuffer() = default;
    // Copying is ruled out because two buffers with the same pointer would free it twice.
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer() { std::free(data); }

    bool append(const unsigned char* bytes, std::size_t n) {
        // Since size never exceeds capacity, the subtraction cannot wrap, whereas size + n
        // compared with capacity could.
        if (n > capacity - size) {
            std::size_t want = std::max(capacity * 2, size + n);
            // Doubling stops at the state limit unless the bytes at hand need more. Chunks of 4096
            // grow the buffer to 4096, 8192, 16384 and so on, while a full 12 MiB buffer grows to
            // 16 MiB and not to 24.
            want = std::min(want, std::max(kMaxStateBytes, size + n));
            auto* grown = static_cast<unsigned char*>(std::realloc(data, want));
            // A failed realloc leaves the old block valid and still owned, so data is replaced
            // after this test and the destructor frees whichever block is current.
            if (grown == nullptr) {
                return false;
            }
            data = grown;
            capacity = want;
        }
        std::memcpy(data + size, bytes, n);
        size += n;
        return true;
    }
};

// Once per instance: the host activated it before any set-up was accepted,
// so it runs on the creation values.
void report_activation_without_setup(InstanceCore& c) noexcept {
    if (c.setup_accepted || c.no_setup_reported) {
        return;
    }
    // Set before the text is built, so a report lost for lack of memory is not tried again at the
    // next activation.
    c.no_setup_reported = true;
    try {
        write_report(fmt::format("[orvel] setActive: activated before any processing set-up was accepted - running "
                                 "at {} Hz with blocks of at most {} samples\n",
                                 c.sample_rate, c.max_block));
    } catch (...) {
        // Out of memory for the text: the report is dropped.
    }
}

// Gives a mask with exactly n bits set, so the popcount in setBusArrangements turns it back into
// n. For example 0x33 has four bits and 0x63F has eight. Other counts take the lowest n bits: 3
// gives 0x7. The caller keeps n within 1 to 63, which keeps the shift inside the 64-bit type.
abi::SpeakerArrangement arrangement_of(std::uint32_t n) {
    switch (n) {
        case 1: return abi::SpeakerArrangement{0x80000};
        case 2: return abi::SpeakerArrangement{0x3};
        case 4: return abi::SpeakerArrangement{0x33};
        case 6: return abi::SpeakerArrangement{0x3F};
        case 8: return abi::SpeakerArrangement{0x63F};
        default: return (abi::SpeakerArrangement{1} << n) - 1;
    }
}

}  // namespace

// -- The instance --

ShimInstance::ShimInstance() {
    // The channel counts start from the main buses of the description and hold until
    // setBusArrangements accepts a layout. Without a description the core keeps its own defaults.
    if (const ShimDescriptor* d = descriptor()) {
        core.input_channels = d->main_input_channels;
        core.output_channels = d->main_output_channels;
    }
}

// Maps an interface id to the facet that serves it and adds a reference on success. On any refusal
// *obj is null, provided obj itself was given.
abi::tresult ShimInstance::query(const char* iid, void** obj) noexcept {
    if (obj == nullptr) {
        return abi::kInvalidArgument;
    }
    *obj = nullptr;
    if (iid == nullptr) {
        return abi::kNoInterface;
    }
    void* out = nullptr;
    if (abi::FUnknown::iid.matches(iid) || abi::IPluginBase::iid.matches(iid) || abi::IComponent::iid.matches(iid)) {
        // The cast goes through the facet because several bases of the instance carry the FUnknown
        // methods, and the step picks one of them. FUnknown is answered with this same pointer
        // each time, as COM identity requires: hosts compare it to tell whether two interfaces
        // belong to one object.
        out = static_cast<abi::IComponent*>(static_cast<ComponentFacet*>(this));
    } else if (abi::IAudioProcessor::iid.matches(iid)) {
        out = static_cast<abi::IAudioProcessor*>(static_cast<ProcessorFacet*>(this));
    } else if (abi::IEditController::iid.matches(iid)) {
        out = static_cast<abi::IEditController*>(static_cast<ControllerFacet*>(this));
    } else if (abi::ChannelContext::IInfoListener::iid.matches(iid)) {
        out = static_cast<abi::ChannelContext::IInfoListener*>(static_cast<InfoListenerFacet*>(this));
    } else if (abi::IMidiMapping::iid.matches(iid)) {
        out = static_cast<abi::IMidiMapping*>(static_cast<MidiMappingFacet*>(this));
    } else if (abi::IProcessContextRequirements::iid.matches(iid)) {
        out = static_cast<abi::IProcessContextRequirements*>(static_cast<ContextRequirementsFacet*>(this));
    } else if (abi::IUnitInfo::iid.matches(iid)) {
        // Unit 0 is the root, so two units mean at least one parameter group exists. With the root
        // alone, or after shutdown has set the count to 0, the interface is refused.
        if (unit_count() >= 2) {
            out = static_cast<abi::IUnitInfo*>(static_cast<UnitInfoFacet*>(this));
        }
    } else if (abi::INoteExpressionController::iid.matches(iid)) {
        const ShimDescriptor* d = descriptor();
        // Offered only when the description has an event input.
        if (d != nullptr && d->event_input_buses > 0) {
            out = static_cast<abi::INoteExpressionController*>(static_cast<NoteExpressionFacet*>(this));
        }
    }
    if (out == nullptr) {
        return no_interface(obj);
    }
    // Counted before the pointer reaches the host, which owes one release for it.
    add_ref();
    *obj = out;
    return abi::kResultOk;
}

abi::uint32 ShimInstance::add_ref() noexcept { return core.ref_count.fetch_add(1, std::memory_order_relaxed) + 1; }

abi::uint32 ShimInstance::drop_ref() noexcept {
    // Acquire-release order makes what other threads did before their release visible to the
    // thread that destroys the instance. The result is kept in a local because the instance may be
    // gone by the return.
    const abi::uint32 left = core.ref_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        destroy_instance(this);
    }
    return left;
}

// Builds the instance, its plug-in side and its registry entry, then asks for the requested
// interface. Each failure after the allocation goes through destroy_instance, which copes with a
// partly built instance: without a handle it skips both the registry and the destroy callback.
abi::tresult create_instance(const char* iid, void** obj) {
    auto* instance = new (std::nothrow) ShimInstance();
    if (instance == nullptr) {
        return abi::kResultFalse;
    }
    InstanceCore& c = instance->core;
    const ShimCallbacks* table = callbacks();
    if (table != nullptr && table->create != nullptr) {
        c.handle = table->create();
    }
    if (c.handle == nullptr) {
        destroy_instance(instance);
        return abi::kResultFalse;
    }
    // Claimed before the instance reaches the host, so a lookup by handle can find the core from
    // the host's first call on.
    registry_claim(c.handle, &c);
    start_restart_timer(c);
    const abi::tresult r = instance->query(iid, obj);
    if (!abi::is_ok(r)) {
        // The instance is destroyed directly and not released, because the host holds no reference
        // yet; query has left *obj null.
        destroy_instance(instance);
        return r;
    }
    // The host holds the only reference now.
    c.ref_count.fetch_sub(1, std::memory_order_acq_rel);
    return abi::kResultOk;
}

// Takes the instance apart in a fixed order: views, pending reports, the host's handler, the
// registry entry and timer, buffers, and last the plug-in side. Callers must not touch the
// instance afterwards.
void destroy_instance(ShimInstance* instance) noexcept {
    InstanceCore& c = instance->core;
    // Views the host still holds outlive the instance as empty views (a host
    // fault); the editor they showed closes with the instance below.
    for (ShimView* view = c.views; view != nullptr;) {
        // The link is read first, so the walk does not depend on a view after it has been
        // detached.
        ShimView* next = view->next_view();
        view->detach();
        view = next;
    }
    c.views = nullptr;
    c.view = nullptr;
    write_deferred_reports(c);
    // The exchange takes the pointer out of the core before it is released, so no one can pick it
    // up from there afterwards and it is released once.
    if (abi::IComponentHandler* h = c.handler.exchange(nullptr, std::memory_order_acq_rel)) {
        h->release();
    }
    // The slot is cleared while the handle still belongs to this instance. After the destroy
    // callback the plug-in side may hand out the same handle value again, and a lookup could then
    // find this dying core.
    registry_release(c.handle, &c);
    stop_restart_timer(c);
    std::free(c.zero_input);
    c.zero_input = nullptr;
    std::free(c.scratch);
    c.scratch = nullptr;
    if (c.handle != nullptr) {
        // The table is read anew here, so the callback comes from the latest registration, not
        // from the one that created the handle.
        const ShimCallbacks* table = callbacks();
        if (table != nullptr && table->destroy != nullptr) {
            table->destroy(c.handle);
        }
        c.handle = nullptr;
    }
    delete instance;
}

// The shared operations of every facet: `this` moves to the instance. The
// last release tears the instance down, on the host's UI thread.
#define ORVEL_SHIM_FACET_UNKNOWN(Facet, Name)                                                              \
    /* [any thread] [any state] */                                                                         \
    abi::tresult ORVEL_VST3_API Facet::queryInterface(const abi::TUID iid, void** obj) noexcept {          \
        return com_result<Thread::any>(Name "::queryInterface",                                            \
                                       [&] { return static_cast<ShimInstance*>(this)->query(iid, obj); }); \
    }                                                                                                      \
    /* [any thread] [any state] */                                                                         \
    abi::uint32 ORVEL_VST3_API Facet::addRef() noexcept {                                                  \
        return com_value<Thread::any>(Name "::addRef", 0,                                                  \
                                      [&] { return static_cast<ShimInstance*>(this)->add_ref(); });        \
    }                                                                                                      \
    /* [any thread] [any state] */                                                                         \
    abi::uint32 ORVEL_VST3_API Facet::release() noexcept {                                                 \
        return com_value<Thread::any>(Name "::release", 0,                                                 \
                                      [&] { return static_cast<ShimInstance*>(this)->drop_ref(); });       \
    }

// Each use defines the three reference methods of one facet. The name must be a string literal
// because it is joined to the method part at compile time, as in "IComponent" and "::addRef". All
// facets lead to the same count, so a reference taken through one interface may be released
// through another.
ORVEL_SHIM_FACET_UNKNOWN(ComponentFacet, "IComponent")
ORVEL_SHIM_FACET_UNKNOWN(ProcessorFacet, "IAudioProcessor")
ORVEL_SHIM_FACET_UNKNOWN(ControllerFacet, "IEditController")
ORVEL_SHIM_FACET_UNKNOWN(InfoListenerFacet, "IInfoListener")
ORVEL_SHIM_FACET_UNKNOWN(MidiMappingFacet, "IMidiMapping")
ORVEL_SHIM_FACET_UNKNOWN(ContextRequirementsFacet, "IProcessContextRequirements")
ORVEL_SHIM_FACET_UNKNOWN(UnitInfoFacet, "IUnitInfo")
ORVEL_SHIM_FACET_UNKNOWN(NoteExpressionFacet, "INoteExpressionController")

#undef ORVEL_SHIM_FACET_UNKNOWN

InstanceCore& ComponentFacet::core() noexcept { return static_cast<ShimInstance*>(this)->core; }
InstanceCore& ProcessorFacet::core() noexcept { return static_cast<ShimInstance*>(this)->core; }
InstanceCore& ControllerFacet::core() noexcept { return static_cast<ShimInstance*>(this)->core; }

// -- Component --

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ComponentFacet::initialize(abi::FUnknown*) noexcept {
    // Nothing is left to set up: create_instance has already created the plug-in side.
    return com_result("IComponent::initialize", [] { return abi::kResultOk; });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ComponentFacet::terminate() noexcept {
    // Frees nothing. Teardown waits for the last release, since the host may still hold other
    // interfaces of the instance.
    return com_result("IComponent::terminate", [] { return abi::kResultOk; });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ComponentFacet::getControllerClassId(abi::TUID) noexcept {
    // Component and controller are one object, so there is no separate controller class to name. A
    // host reaches the controller by querying the component for IEditController.
    return com_result("IComponent::getControllerClassId", [] { return abi::kNotImplemented; });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ComponentFacet::setIoMode(abi::IoMode) noexcept {
    return com_result("IComponent::setIoMode", [] { return abi::kResultOk; });
}

// [UI thread] [any state]
abi::int32 ORVEL_VST3_API ComponentFacet::getBusCount(abi::MediaType type, abi::BusDirection dir) noexcept {
    return com_value("IComponent::getBusCount", check(core()).descriptor(), 0, [&](const Call& call) -> abi::int32 {
        const ShimDescriptor& d = *call.descriptor;
        if (type == abi::kAudio) {
            if (dir == abi::kInput) return static_cast<abi::int32>(d.input_bus_count);
            if (dir == abi::kOutput) return static_cast<abi::int32>(d.output_bus_count);
        } else if (type == abi::kEvent) {
            if (dir == abi::kInput) return d.event_input_buses;
            if (dir == abi::kOutput) return d.event_output_buses;
        }
        // An unknown media type or direction counts as having no buses; activateBus relies on this
        // to refuse them.
        return 0;
    });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ComponentFacet::getBusInfo(abi::MediaType type, abi::BusDirection dir,
                                                       abi::int32 index, abi::BusInfo& bus) noexcept {
    // The host may pass null where the signature has a reference. Going through host_pointer lets
    // the preamble test it, while a plain test of &bus could be removed by the compiler, which may
    // assume that a reference is not null.
    abi::BusInfo* const info = host_pointer(&bus);
    return com_result("IComponent::getBusInfo", check(core()).args(info).descriptor(), abi::kInvalidArgument,
                      [&](const Call& call) {
        const ShimDescriptor& d = *call.descriptor;
        if (type == abi::kEvent) {
            abi::int32 count = 0;
            if (dir == abi::kInput) {
                count = d.event_input_buses;
            } else if (dir == abi::kOutput) {
                count = d.event_output_buses;
            } else {
                return abi::kInvalidArgument;
            }
            if (index < 0 || index >= count) {
                return abi::kInvalidArgument;
            }
            std::memset(info, 0, sizeof(*info));
            info->mediaType = abi::kEvent;
            info->direction = dir;
            info->channelCount = 16;
            info->busType = abi::kMain;
            info->flags = abi::BusInfo::kDefaultActive;
            const char* base = dir == abi::kInput ? "Event In" : "Event Out";
            // A single event bus has the bare name; with two, index 1 becomes "Event In 2".
            // Building the text may throw for lack of memory, which the guard answers with
            // kInternalError.
            const std::string name = count == 1 ? std::string(base) : fmt::format("{} {}", base, index + 1);
            utf8_to_utf16(name.c_str(), info->name, abi::kString128Size);
            return abi::kResultOk;
        }
        if (type == abi::kAudio) {
            std::uint32_t count = 0;
            const std::uint8_t* kinds = nullptr;
            if (dir == abi::kInput) {
                count = d.input_bus_count;
                kinds = d.input_bus_kinds;
            } else if (dir == abi::kOutput) {
                count = d.output_bus_count;
                kinds = d.output_bus_kinds;
            } else {
                return abi::kInvalidArgument;
            }
            // The negative test comes before the cast, which would turn -1 into a huge unsigned
            // index.
            if (index < 0 || static_cast<std::uint32_t>(index) >= count) {
                return abi::kInvalidArgument;
            }
            const ShimCallbacks* table = call.table;
            const InstanceCore& c = *call.core;
            // Clearing the record also settles the channel count: without a bus_channels callback
            // it stays 0.
            std::memset(info, 0, sizeof(*info));
            info->mediaType = abi::kAudio;
            info->direction = dir;
            if (table != nullptr && table->bus_channels != nullptr) {
                // A negative layout index is read as layout 0.
                const std::uint32_t n = table->bus_channels(static_cast<std::uint32_t>(std::max(c.layout_index, 0)),
                                                            dir == abi::kOutput, static_cast<std::uint32_t>(index));
                // Capped at the largest int32, since a greater value would turn negative in the
                // host's signed field.
                info->channelCount = static_cast<abi::int32>(std::min<std::uint32_t>(n, 0x7FFFFFFF));
            }
            // Without a table of kinds each audio bus counts as a main bus.
            const bool aux = kinds != nullptr && kinds[index] != 0;
            info->busType = aux ? abi::kAux : abi::kMain;
            // Auxiliary inputs are called "Sidechain", while an output keeps its name whether it
            // is auxiliary or not.
            const char* name = dir == abi::kOutput ? "Output" : (aux ? "Sidechain" : "Input");
            utf8_to_utf16(name, info->name, abi::kString128Size);
            info->flags = abi::BusInfo::kDefaultActive;
            return abi::kResultOk;
        }
        return abi::kInvalidArgument;
    });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ComponentFacet::getRoutingInfo(abi::RoutingInfo&, abi::RoutingInfo&) noexcept {
    return com_result("IComponent::getRoutingInfo", [] { return abi::kNotImplemented; });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ComponentFacet::activateBus(abi::MediaType type, abi::BusDirection dir,
                                                        abi::int32 index, abi::TBool) noexcept {
    // Buses are always processed; only a bus that does not exist is refused.
    return com_result("IComponent::activateBus", [&] {
        // Uses getBusCount for the bound, so a type or direction it does not know has count 0 and
        // refuses every index.
        return index < 0 || index >= getBusCount(type, dir) ? abi::kInvalidArgument : abi::kResultOk;
    });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ComponentFacet::setActive(abi::TBool state) noexcept {
    // An instance without a callback table or handle answers kResultOk and does nothing, since
    // that is the refusal passed here.
    return com_result("IComponent::setActive", check(core()).plugin(), abi::kResultOk, [&](const Call& call) {
        InstanceCore& c = *call.core;
        const ShimCallbacks* table = call.table;
        abi::tresult result = abi::kResultOk;
        if (state != 0) {
            // A refused reset (its own log says why) leaves the instance
            // inactive, ready for a set-up it can take.
            const bool prepared =
                table->reset == nullptr || table->reset(c.handle, c.sample_rate, c.max_block, c.process_mode);
            if (prepared) {
                report_activation_without_setup(c);
                // Runs at the first success only, and not at all if setState has already made the
                // instance ready. The flag is set before the editor opens, so code called from
                // there finds the instance ready.
                if (!c.ready) {
                    c.ready = true;
                    open_pending_editor(c, table);
                }
                if (table->set_active != nullptr) {
                    table->set_active(c.handle, 1);
                }
                // Set after the plug-in has been told, and from here on setBusArrangements and
                // setupProcessing refuse changes until a deactivation.
                c.active = true;
            } else {
                result = abi::kResultFalse;
            }
        } else {
            if (table->set_active != nullptr) {
                table->set_active(c.handle, 0);
            }
            c.active = false;
        }
        // Reached after activation, deactivation and a refused reset alike, once the active flag
        // has its final value.
        host_call_done(c);
        return result;
    });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ComponentFacet::setState(abi::IBStream* stream) noexcept {
    // Gathers the whole stream in memory before the plug-in sees any of it, so a stream that is
    // refused midway leaves the plug-in's state untouched.
    return com_result("IComponent::setState", check(core()).args(stream).plugin(), abi::kResultFalse,
                      [&](const Call& call) {
        InstanceCore& c = *call.core;
        const ShimCallbacks* table = call.table;
        ByteBuffer gathered;
        bool first_read_failed = false;
        for (bool first = true;; first = false) {
            unsigned char chunk[kStateChunk];
            // Starts at 0, so a stream that fails without setting a count is taken as having
            // delivered nothing.
            abi::int32 got = 0;
            const abi::tresult r = stream->read(chunk, static_cast<abi::int32>(kStateChunk), &got);
            if (got < 0 || static_cast<std::size_t>(got) > kStateChunk) {
                return abi::kResultFalse;  // a count outside the request: nothing of it is trusted
            }
            if (got == 0) {
                // A failing read without bytes is an error at the very start; after earlier data
                // it just marks the end. A state of 10000 bytes may arrive as 4096, 4096, 1808 and
                // then 0.
                first_read_failed = first && !abi::is_ok(r);
                break;
            }
            // Compared by subtraction, which cannot wrap because the gathered size never passes
            // the limit. A state of exactly 16 MiB is still accepted.
            if (static_cast<std::size_t>(got) > kMaxStateBytes - gathered.size) {
                return abi::kResultFalse;
            }
            if (!gathered.append(chunk, static_cast<std::size_t>(got))) {
                return abi::kResultFalse;
            }
            // Bytes that came with a failing result are kept, but nothing more is read after them.
            if (!abi::is_ok(r)) {
                break;
            }
        }
        abi::tresult result = abi::kResultOk;
        if (first_read_failed) {
            result = abi::kResultFalse;
        } else if (gathered.size > 0) {
            // The limit above keeps the size well within 32 bits. A stream that ends at once
            // without an error skips this branch and answers kResultOk with no call to load_state.
            const bool loaded = table->load_state != nullptr &&
                                table->load_state(c.handle, gathered.data, static_cast<std::uint32_t>(gathered.size));
            result = loaded ? abi::kResultOk : abi::kResultFalse;
        }
        // Only a state that was taken makes the instance ready.
        if (abi::is_ok(result)) {
            c.ready = true;
            open_pending_editor(c, table);
        }
        return result;
    });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ComponentFacet::getState(abi::IBStream* stream) noexcept {
    return com_result("IComponent::getState", check(core()).args(stream).plugin().slot(&ShimCallbacks::save_state),
                      abi::kResultFalse, [&](const Call& call) {
        const ShimCallbacks* table = call.table;
        std::uint8_t* bytes = nullptr;
        std::uint32_t length = 0;
        table->save_state(call.handle, &bytes, &length);
        // The bytes belong to the plug-in side and go back through its own free_buffer with their
        // length, never through free. Both exits below call this, also when a buffer came with
        // length 0.
        const auto free_bytes = [&] {
            if (bytes != nullptr && table->free_buffer != nullptr) {
                table->free_buffer(bytes, length);
            }
        };
        // A valid state is never empty: no bytes means the save failed.
        if (bytes == nullptr || length == 0 ||
            length > static_cast<std::uint32_t>(std::numeric_limits<abi::int32>::max())) {
            free_bytes();
            return abi::kResultFalse;
        }
        abi::int32 written = 0;
        const abi::tresult r = stream->write(bytes, static_cast<abi::int32>(length), &written);
        free_bytes();
        // A short write is a failure, since a cut-off state could not be loaded again. Because
        // written starts at 0, a stream that reports no count is refused too.
        if (!abi::is_ok(r) || written < 0 || static_cast<std::uint32_t>(written) != length) {
            return abi::kResultFalse;
        }
        return abi::kResultOk;
    });
}

// -- Audio processor (process itself: process.cpp) --

// [UI thread] [inactive]
abi::tresult ORVEL_VST3_API ProcessorFacet::setBusArrangements(abi::SpeakerArrangement* inputs, abi::int32 num_ins,
                                                               abi::SpeakerArrangement* outputs,
                                                               abi::int32 num_outs) noexcept {
    // Buses change only while inactive.
    return com_result("IAudioProcessor::setBusArrangements", check(core()).inactive().descriptor(),
                      abi::kResultFalse, [&](const Call& call) {
        const ShimDescriptor& d = *call.descriptor;
        // The host must describe exactly the buses of the description; their number is fixed and
        // just their widths are open to change.
        if (num_ins < 0 || num_outs < 0 || static_cast<std::uint32_t>(num_ins) != d.input_bus_count ||
            static_cast<std::uint32_t>(num_outs) != d.output_bus_count) {
            return abi::kResultFalse;
        }
        // A null array is fine for a direction without buses.
        if ((inputs == nullptr && num_ins > 0) || (outputs == nullptr && num_outs > 0)) {
            return abi::kInvalidArgument;
        }
        const ShimCallbacks* table = call.table;
        if (table == nullptr || table->match_layout == nullptr) {
            return abi::kResultFalse;
        }
        std::vector<std::int32_t> in_counts;
        std::vector<std::int32_t> out_counts;
        // Caught here so that a lack of memory is a plain refusal; left to the guard it would be
        // reported and answered with kInternalError.
        try {
            in_counts.resize(static_cast<std::size_t>(num_ins));
            out_counts.resize(static_cast<std::size_t>(num_outs));
        } catch (...) {
            return abi::kResultFalse;
        }
        std::uint32_t in_total = 0;
        std::uint32_t out_total = 0;
        for (abi::int32 i = 0; i < num_ins; ++i) {
            // Just the number of speakers counts, not which ones they are. Inputs 0x3 and 0x80000
            // give the counts 2 and 1 and a total of 3.
            in_counts[static_cast<std::size_t>(i)] = std::popcount(inputs[i]);
            in_total += static_cast<std::uint32_t>(in_counts[static_cast<std::size_t>(i)]);
        }
        for (abi::int32 i = 0; i < num_outs; ++i) {
            out_counts[static_cast<std::size_t>(i)] = std::popcount(outputs[i]);
            out_total += static_cast<std::uint32_t>(out_counts[static_cast<std::size_t>(i)]);
        }
        const std::int32_t index = table->match_layout(in_counts.data(), static_cast<std::uint32_t>(num_ins),
                                                       out_counts.data(), static_cast<std::uint32_t>(num_outs));
        // A negative answer means no layout fits. The core is written after this test, so a
        // refused arrangement leaves the former layout and channel totals in place.
        if (index < 0) {
            return abi::kResultFalse;
        }
        InstanceCore& c = *call.core;
        c.layout_index = index;
        c.input_channels = in_total;
        c.output_channels = out_total;
        return abi::kResultOk;
    });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ProcessorFacet::getBusArrangement(abi::BusDirection dir, abi::int32 index,
                                                              abi::SpeakerArrangement& arr) noexcept {
    abi::SpeakerArrangement* const out = host_pointer(&arr);
    return com_result("IAudioProcessor::getBusArrangement", check(core()).args(out).descriptor(),
                      abi::kInvalidArgument, [&](const Call& call) {
        const ShimDescriptor& d = *call.descriptor;
        const std::uint32_t count = dir != abi::kInput ? d.output_bus_count : d.input_bus_count;
        if (index < 0 || static_cast<std::uint32_t>(index) >= count) {
            return abi::kInvalidArgument;
        }
        const ShimCallbacks* table = call.table;
        if (table == nullptr || table->bus_channels == nullptr) {
            return abi::kInvalidArgument;
        }
        const std::uint32_t n = table->bus_channels(static_cast<std::uint32_t>(std::max(call.core->layout_index, 0)),
                                                    dir == abi::kOutput, static_cast<std::uint32_t>(index));
        // The mask has one bit for each channel and is built by a shift, so counts outside 1 to 63
        // are refused before arrangement_of sees them.
        if (n < 1 || n > 63) {
            return abi::kInvalidArgument;
        }
        *out = arrangement_of(n);
        return abi::kResultOk;
    });
}

// [UI thread] [any state]
abi::tresult ORVEL_VST3_API ProcessorFacet::canProcessSampleSize(abi::int32 size) noexcept {
    return com_result("IAudioProcessor::canProcessSampleSize", [&] {
        if (size == abi::kSample32) {
            return abi::kResultOk;
        }
        const ShimDescriptor* d = descriptor();
        // Any non-zero flags value admits 64-bit samples. setupProcessing repeats this test, and
        // the two must agree, or a size offered here would be refused there.
        if (size == abi::kSample64 && d != nullptr && d->flags != 0) {
            return abi::kResultOk;
        }
        return abi::kResultFalse;
    });
}

// [UI thread] [any state]
abi::uint32 ORVEL_VST3_API ProcessorFacet::getLatencySamples() noexcept {
    return com_value("IAudioProcessor::getLatencySamples",
                     check(core()).plugin().slot(&ShimCallbacks::latency_samples), 0,
                     [](const Call& call) { return call.table->latency_samples(call.handle); });
}

// [UI thread] [inactive]
abi::tresult ORVEL_VST3_API ProcessorFacet::setupProcessing(abi::ProcessSetup& setup) noexcept {
    // Only records the set-up and prepares buffers; the plug-in learns of it from reset at the
    // next activation.
    const abi::ProcessSetup* const s = host_pointer(&setup);
    return com_result("IAudioProcessor::setupProcessing", check(core()).args(s), abi::kInvalidArgument,
                      [&](const Call& call) {
        InstanceCore& c = *call.core;
        // Tested in the body and not with inactive() in the preamble, because this refusal is
        // kResultFalse while a null set-up answers kInvalidArgument.
        if (c.active) {
            return abi::kResultFalse;  // the buffers change only while inactive
        }
        const ShimDescriptor* d = call.descriptor;
        const bool size_ok = s->symbolicSampleSize == abi::kSample32 ||
                             (s->symbolicSampleSize == abi::kSample64 && d != nullptr && d->flags != 0);
        if (!size_ok) {
            return abi::kResultFalse;
        }
        // The sign is tested first, so the cast to an unsigned size sees positive values only.
        if (s->maxSamplesPerBlock <= 0 || static_cast<std::size_t>(s->maxSamplesPerBlock) > kMaxBlockFrames) {
            return abi::kInvalidArgument;
        }
        if (!sample_rate_served(s->sampleRate)) {
            return abi::kInvalidArgument;
        }
        // The new buffers come first: without memory for them the instance
        // keeps its set-up and buffers.
        const auto frames = static_cast<std::size_t>(s->maxSamplesPerBlock);
        const bool wants_zero = d != nullptr && d->main_input_channels > 0;
        const bool wants_scratch = d != nullptr && d->max_output_channels > 0;
        double* zero = nullptr;
        unsigned char* scratch = nullptr;
        if (wants_zero) {
            // An empty optional means no usable size. The pointer then stays null and takes the
            // same way out as a failed allocation. calloc supplies the buffer already zeroed.
            if (const std::optional<std::size_t> bytes = checked_buffer_bytes(1, frames)) {
                zero = static_cast<double*>(std::calloc(*bytes, 1));
            }
            if (zero == nullptr) {
                return abi::kOutOfMemory;
            }
        }
        if (wants_scratch) {
            // A description with 64 output channels gets scratch room for 32.
            const std::size_t channels = std::min(d->max_output_channels, kMaxProcessChannels);
            if (const std::optional<std::size_t> bytes = checked_buffer_bytes(channels, frames)) {
                scratch = static_cast<unsigned char*>(std::malloc(*bytes));
            }
            if (scratch == nullptr) {
                // The zero buffer is not yet owned by the core, so it has to be freed here or it
                // would leak.
                std::free(zero);
                return abi::kOutOfMemory;
            }
        }
        if (wants_zero) {
            // From here on nothing can fail. The old buffers go only now that both new ones exist,
            // and no processing uses them because the instance is inactive.
            std::free(c.zero_input);
            c.zero_input = zero;
        }
        if (wants_scratch) {
            std::free(c.scratch);
            c.scratch = scratch;
        }
        c.sample_size = s->symbolicSampleSize;
        c.sample_rate = s->sampleRate;
        c.max_block = s->maxSamplesPerBlock;
        c.process_mode = s->processMode;
        // Silences the report that setActive would otherwise write about running on creation
        // values.
        c.setup_accepted = true;
        return abi::kResultOk;
    });
}

// [UI or audio thread] [active] [no allocation, no lock]
abi::tresult ORVEL_VST3_API ProcessorFacet::setProcessing(abi::TBool) noexcept {
    // Does nothing, as activation has done the work. Being tagged for the audio thread, it would
    // have an exception noted for later and not written on the spot.
    return com_result<Thread::audio>("IAudioProcessor::setProcessing", [] { return abi::kResultOk; });
}

// [UI thread] [any state]
abi::uint32 ORVEL_VST3_API ProcessorFacet::getTailSamples() noexcept {
    // Like the latency, the tail is asked of the plug-in on each call, with 0 as the answer when
    // it cannot be asked.
    return com_value("IAudioProcessor::getTailSamples", check(core()).plugin().slot(&ShimCallbacks::tail_samples),
                     0, [](const Call& call) { return call.table->tail_samples(call.handle); });
}

}  // namespace orvel::vst3::shim
