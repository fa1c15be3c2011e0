/*
 * Answers the host's factory calls from one static object that describes and creates a single
 * plug-in class. Calls that need the class description take it from the latest registration
 * through the Checks preamble, so they are refused while no description is registered. The host
 * receives the object from get_plugin_factory_body, asks for the class count and one of three
 * class records, then passes the class id to createInstance, which hands over to create_instance.
 * The reference count is kept for the host's bookkeeping and controls no lifetime.
 */
#include "orvel/vst3/shim/factory.hpp"

#include <atomic>
#include <cstring>

#include "orvel/vst3/shim/entry.hpp"
#include "orvel/vst3/shim/globals.hpp"
#include "orvel/vst3/shim/instance.hpp"
#include "orvel/vst3/shim/restart.hpp"
#include "orvel/vst3/shim/text.hpp"

namespace orvel::vst3::shim {

namespace {

// Goes out as bytes in getClassInfo2 and as UTF-16 in getClassInfoUnicode, so both records name
// the same version.
constexpr char kSdkVersion[] = "VST 3.7.1";

// What PClassInfo and PClassInfo2 share: class id, cardinality, category and
// name, over a zeroed record.
template <class Info>
void fill_class_basics(Info& info, const ShimDescriptor& d) {
    // This clears the whole Info, not just the shared part, so a caller sets its own fields after
    // this call; set before it, they would be wiped.
    std::memset(&info, 0, sizeof(info));
    std::memcpy(info.cid, d.class_id, sizeof(info.cid));
    info.cardinality = abi::PClassInfo::kManyInstances;
    copy_bytes(d.category, info.category, sizeof(info.category));
    copy_bytes(d.name, info.name, sizeof(info.name));
}

class ShimFactory final : public abi::IPluginFactory3 {
public:
    // The constexpr constructor is what lets g_factory be constinit.
    constexpr ShimFactory() = default;

    // [any thread] [any state]
    abi::tresult ORVEL_VST3_API queryInterface(const abi::TUID iid, void** obj) noexcept override {
        return com_result<Thread::any>("IPluginFactory::queryInterface", check().out(obj), abi::kInvalidArgument,
                                       [&](const Call&) {
            // The four ids share one pointer because the later factory interfaces extend the
            // earlier ones. Any other id leaves *obj at the null that out() stored.
            if (abi::FUnknown::iid.matches(iid) || abi::IPluginFactory::iid.matches(iid) ||
                abi::IPluginFactory2::iid.matches(iid) || abi::IPluginFactory3::iid.matches(iid)) {
                // The reference is counted before the pointer is handed out. Relaxed order is
                // enough for an increment, since nothing is published through it.
                count_.fetch_add(1, std::memory_order_relaxed);
                *obj = static_cast<abi::IPluginFactory3*>(this);
                return abi::kResultOk;
            }
            return abi::kNoInterface;
        });
    }
    // [any thread] [any state]
    abi::uint32 ORVEL_VST3_API addRef() noexcept override {
        return com_value<Thread::any>("IPluginFactory::addRef", 0,
                                      [&] { return count_.fetch_add(1, std::memory_order_relaxed) + 1; });
    }
    // [any thread] [any state]
    abi::uint32 ORVEL_VST3_API release() noexcept override {
        // Answers the count after the decrement, so 2 becomes 1. Reaching zero destroys nothing,
        // because the object has static storage.
        return com_value<Thread::any>("IPluginFactory::release", 0,
                                      [&] { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; });
    }

    // [UI thread] [any state]
    abi::tresult ORVEL_VST3_API getFactoryInfo(abi::PFactoryInfo* info) noexcept override {
        return com_result("IPluginFactory::getFactoryInfo", check().args(info).descriptor(), abi::kInvalidArgument,
                          [&](const Call& call) {
            const ShimDescriptor& d = *call.descriptor;
            std::memset(info, 0, sizeof(*info));
            copy_bytes(d.vendor, info->vendor, sizeof(info->vendor));
            copy_bytes(d.url, info->url, sizeof(info->url));
            copy_bytes(d.email, info->email, sizeof(info->email));
            info->flags = abi::PFactoryInfo::kUnicode;
            return abi::kResultOk;
        });
    }

    // [UI thread] [any state]
    abi::int32 ORVEL_VST3_API countClasses() noexcept override {
        // The body returns abi::int32 explicitly because com_value takes its return type from the
        // body. The class record methods accept index 0 alone, so a larger count here would need
        // changes in all three.
        return com_value("IPluginFactory::countClasses", 0, [] { return abi::int32{1}; });
    }

    // [UI thread] [any state]
    abi::tresult ORVEL_VST3_API getClassInfo(abi::int32 index, abi::PClassInfo* info) noexcept override {
        return com_result("IPluginFactory::getClassInfo", check().args(info).descriptor(), abi::kInvalidArgument,
                          [&](const Call& call) {
            if (index != 0) {
                return abi::kInvalidArgument;
            }
            fill_class_basics(*info, *call.descriptor);
            return abi::kResultOk;
        });
    }

    // [UI thread] [any state]
    abi::tresult ORVEL_VST3_API createInstance(abi::FIDString cid, abi::FIDString iid, void** obj) noexcept override {
        return com_result("IPluginFactory::createInstance", check().out(obj).args(cid, iid).descriptor(),
                          abi::kInvalidArgument, [&](const Call& call) {
            // The id is compared as raw bytes over the full size of class_id, although its
            // parameter type is that of a string. A class id may contain zero bytes, at which a
            // string comparison would stop early.
            if (std::memcmp(cid, call.descriptor->class_id, sizeof(call.descriptor->class_id)) != 0) {
                return abi::kResultFalse;
            }
            // Here *obj is already null from out(), so a creation that fails leaves the host no
            // stale pointer.
            return create_instance(iid, obj);
        });
    }

    // [UI thread] [any state]
    abi::tresult ORVEL_VST3_API getClassInfo2(abi::int32 index, abi::PClassInfo2* info) noexcept override {
        return com_result("IPluginFactory2::getClassInfo2", check().args(info).descriptor(), abi::kInvalidArgument,
                          [&](const Call& call) {
            if (index != 0) {
                return abi::kInvalidArgument;
            }
            const ShimDescriptor& d = *call.descriptor;
            fill_class_basics(*info, d);
            info->classFlags = 0;
            copy_bytes(d.subcategories, info->subCategories, sizeof(info->subCategories));
            copy_bytes(d.vendor, info->vendor, sizeof(info->vendor));
            copy_bytes(d.version, info->version, sizeof(info->version));
            copy_bytes(kSdkVersion, info->sdkVersion, sizeof(info->sdkVersion));
            return abi::kResultOk;
        });
    }

    // [UI thread] [any state]
    abi::tresult ORVEL_VST3_API getClassInfoUnicode(abi::int32 index, abi::PClassInfoW* info) noexcept override {
        return com_result("IPluginFactory3::getClassInfoUnicode", check().args(info).descriptor(),
                          abi::kInvalidArgument, [&](const Call& call) {
            if (index != 0) {
                return abi::kInvalidArgument;
            }
            const ShimDescriptor& d = *call.descriptor;
            // This record is filled by hand because its name is UTF-16, while fill_class_basics
            // copies the name as bytes.
            std::memset(info, 0, sizeof(*info));
            std::memcpy(info->cid, d.class_id, sizeof(info->cid));
            info->cardinality = abi::PClassInfo::kManyInstances;
            copy_bytes(d.category, info->category, sizeof(info->category));
            // The capacity is a named constant, since sizeof would count bytes, twice the number
            // of UTF-16 units.
            utf8_to_utf16(d.name, info->name, abi::PClassInfoW::kNameSize);
            info->classFlags = 0;
            copy_bytes(d.subcategories, info->subCategories, sizeof(info->subCategories));
            utf8_to_utf16(d.vendor, info->vendor, abi::PClassInfoW::kVendorSize);
            utf8_to_utf16(d.version, info->version, abi::PClassInfoW::kVersionSize);
            utf8_to_utf16(kSdkVersion, info->sdkVersion, abi::PClassInfoW::kVersionSize);
            return abi::kResultOk;
        });
    }

    // [UI thread] [any state]
    abi::tresult ORVEL_VST3_API setHostContext(abi::FUnknown* context) noexcept override {
        return com_result("IPluginFactory3::setHostContext", [&] {
            // There is no preamble, so a null context is passed on as it came.
            set_host_context(context);
            return abi::kResultOk;
        });
    }

    // Overwrites the count instead of adding to it: a host that fetches the factory twice finds 1
    // again, whatever it held before.
    void set_count(abi::uint32 n) { count_.exchange(n, std::memory_order_acq_rel); }
    abi::uint32 count() const { return count_.load(std::memory_order_acquire); }

private:
    std::atomic<abi::uint32> count_{0};
};

// Constant initialization makes the factory usable before any dynamic initializer of the module
// has run.
constinit ShimFactory g_factory;

}  // namespace

abi::IPluginFactory* get_plugin_factory_body() noexcept {
    g_factory.set_count(1);
    return &g_factory;
}

abi::uint32 factory_ref_count() noexcept { return g_factory.count(); }

}  // namespace orvel::vst3::shim
