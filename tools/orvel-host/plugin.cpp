/*
 * Reads what a VST 3 factory and one of its plug-ins report through their COM interfaces, checks
 * the answers, and turns them into plain structures and UTF-8 text. A factory is described first,
 * a class is picked from that description, and its id goes to create(), which builds the
 * component, processor and controller and wires them together. Faults go two ways: require and
 * check_ok take no account of leniency, while Checks::expect may only log a warning. The instance
 * records each completed setup step in a flag or pointer, and terminate() undoes just those steps
 * in reverse, also when create() fails halfway. The functions at the end only format values for
 * display.
 */
#include "tools/orvel-host/plugin.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <unordered_set>

#include "fenestra/utf.hpp"
#include "tools/orvel-host/error.hpp"

namespace orvel::host {

namespace {

// An identifier no plug-in answers.
constexpr abi::Uid kUnknownIid = abi::make_uid(0x6F72766C, 0x686F7374, 0x756E6B6E, 0x6F776E21);

// Stands in *obj before a call, so that a refusal that leaves it unset shows.
void* unset_pointer() { return reinterpret_cast<void*>(std::uintptr_t{0x10}); }

// The characters are copied up to the terminating null within this one expression, so nothing is
// left pointing into what uid_hex returned.
std::string hex_uid(const abi::Uid& uid) { return std::string(abi::uid_hex(uid).data()); }

// Taking the field as a reference to an array keeps its size N in the type; a plain pointer would
// lose it.
template <std::size_t N>
std::string text8(const abi::char8 (&field)[N]) {
    return std::string(abi::cstring_view(field));
}

template <std::size_t N>
std::string text16(const abi::char16 (&field)[N]) {
    // Converting here means that the rest of the host compares, logs and stores all these texts as
    // UTF-8.
    return fenestra::utf16_to_utf8(abi::utf16_view(field));
}

// The UTF-16 and 8-bit forms of one text agree, allowing for either being
// cut at its member's size.
void require_same_text(const std::string& narrow, std::size_t narrow_capacity, const std::string& wide,
                       std::size_t wide_capacity, std::string_view what) {
    // A text that fills its member up to the terminator may have lost its end, so a full member on
    // either side counts as a possible cut.
    const bool cut = narrow.size() + 1 >= narrow_capacity || wide.size() + 1 >= wide_capacity;
    // After a possible cut, one text only has to begin with the other. With a narrow capacity of
    // 8, "Orvel S" (7 characters and the null) agrees with "Orvel Synth"; with a capacity of 64 on
    // both sides the same pair would be a difference.
    const bool same = cut ? narrow.starts_with(wide) || wide.starts_with(narrow) : narrow == wide;
    require(same, fmt::format("{} differs between the class infos: \"{}\" and \"{}\"", what, narrow, wide));
}

// queryInterface with the checks of its contract: an answer comes with a
// pointer, a refusal with *obj set to null. Null when refused.
template <class U, class T>
ComPtr<U> query_checked(const Checks& checks, T* object, std::string_view object_name, std::string_view iid_name) {
    // The marker is neither null nor an object, so the checks below can tell "set to null" from
    // "never touched". It must not be dereferenced or released.
    void* out = unset_pointer();
    const abi::tresult r = object->queryInterface(U::iid.data(), &out);
    const std::string call = fmt::format("{}::queryInterface({})", object_name, iid_name);
    if (abi::is_ok(r)) {
        // This check is not softened by lenient checks: without a real object there is nothing to
        // adopt, and going on would use the marker as a pointer.
        require(out != nullptr && out != unset_pointer(), fmt::format("{} answered kResultOk without an object", call));
        // A successful queryInterface hands over a reference that is already counted, so the
        // pointer is adopted rather than counted again. The cast from void* is right only because
        // the identifier asked for is U's own.
        return ComPtr<U>::adopt(static_cast<U*>(out));
    }
    // In lenient mode a refusal that left the marker in place is logged and still becomes an empty
    // pointer, so the marker does not get out of this function.
    checks.expect(out == nullptr, fmt::format("{} refused ({}) but did not set *obj to null", call, describe_result(r)));
    return {};
}

// The refusal of an identifier nobody implements.
template <class T>
void require_refusal(const Checks& checks, T* object, std::string_view object_name) {
    void* out = unset_pointer();
    const abi::tresult r = object->queryInterface(kUnknownIid.data(), &out);
    // Claiming an unknown interface is fatal in both modes, since such an object's other answers
    // could not be relied on either; only the state of the pointer after a refusal can be passed
    // over.
    require(!abi::is_ok(r), fmt::format("{}::queryInterface answered kResultOk for an unknown interface", object_name));
    checks.expect(out == nullptr, fmt::format("{}::queryInterface refused an unknown interface ({}) but did not set *obj "
                                        "to null", object_name, describe_result(r)));
}

// The identity of a COM object: its FUnknown pointer.
template <class T>
abi::FUnknown* identity(const Checks& checks, T* object, std::string_view object_name) {
    // COM requires each interface of one object to answer FUnknown with the same pointer, which
    // makes that pointer usable for comparing objects. The reference taken here is dropped on
    // return, so the caller must hold the object through another pointer while it compares.
    ComPtr<abi::FUnknown> unknown = query_checked<abi::FUnknown>(checks, object, object_name, "FUnknown");
    require(static_cast<bool>(unknown), fmt::format("{} does not answer FUnknown", object_name));
    return unknown.get();  // compared only, while the object lives
}

// Going through IHostApplication fixes which base the FUnknown pointer comes from, so the
// component and a separate controller are given the same host pointer.
abi::FUnknown* as_unknown(HostApplication& host) {
    return static_cast<abi::IHostApplication*>(&host);
}

}  // namespace

// ---------------------------------------------------------------------------
// Factory

void Checks::expect(bool ok, const std::string& text) const {
    // Callers build the text before the call, so the message is formatted even when the check
    // holds.
    if (ok) {
        return;
    }
    if (lenient_log == nullptr) {
        throw HostError(text);
    }
    lenient_log->line("warning: {}", text);
}

// Works in three steps: the factory's own data and its newer interfaces, then one merged ClassInfo
// for each index, then a probe just past the last index. The newer interfaces are asked for once
// and held in local pointers, which release them on return.
FactoryInfo describe_factory(abi::IPluginFactory* factory, Log& log, const Checks& checks) {
    FactoryInfo info;
    abi::PFactoryInfo raw{};
    check_ok(factory->getFactoryInfo(&raw), "IPluginFactory::getFactoryInfo");
    info.vendor = text8(raw.vendor);
    info.url = text8(raw.url);
    info.email = text8(raw.email);
    info.flags = raw.flags;
    log.line("factory: vendor \"{}\", url \"{}\", e-mail \"{}\", flags {:#x}", info.vendor, info.url, info.email,
             info.flags);

    // The two newer interfaces are asked for separately, so the code below also copes with a
    // factory that offers IPluginFactory3 but not IPluginFactory2.
    ComPtr<abi::IPluginFactory2> factory2 = query_checked<abi::IPluginFactory2>(checks, factory, "IPluginFactory",
                                                                               "IPluginFactory2");
    ComPtr<abi::IPluginFactory3> factory3 = query_checked<abi::IPluginFactory3>(checks, factory, "IPluginFactory",
                                                                               "IPluginFactory3");
    info.has_factory2 = static_cast<bool>(factory2);
    info.has_factory3 = static_cast<bool>(factory3);
    require_refusal(checks, factory, "IPluginFactory");

    const abi::int32 count = factory->countClasses();
    // A negative count would skip the loop without a word and then serve as the index of the
    // probes at the end.
    require(count >= 0, fmt::format("IPluginFactory::countClasses answered {}", count));
    log.line("factory: {} class{}; IPluginFactory2 {}, IPluginFactory3 {}", count, count == 1 ? "" : "es",
             info.has_factory2 ? "yes" : "no", info.has_factory3 ? "yes" : "no");

    for (abi::int32 i = 0; i < count; ++i) {
        // A fresh zeroed structure for each index keeps the texts of one class from showing up in
        // the next when a member is left unwritten.
        abi::PClassInfo basic{};
        check_ok(factory->getClassInfo(i, &basic), fmt::format("IPluginFactory::getClassInfo({})", i));
        ClassInfo c;
        c.cid = abi::Uid::from_bytes(basic.cid);
        c.cardinality = basic.cardinality;
        c.category = text8(basic.category);
        c.name = text8(basic.name);

        if (factory2) {
            abi::PClassInfo2 second{};
            check_ok(factory2->getClassInfo2(i, &second), fmt::format("IPluginFactory2::getClassInfo2({})", i));
            // The class id is compared first: if it differs, the two calls number the classes
            // differently and the other members would describe another class.
            require(abi::Uid::from_bytes(second.cid) == c.cid,
                    fmt::format("class {}: getClassInfo2 gives another class id than getClassInfo", i));
            require(text8(second.category) == c.category,
                    fmt::format("class {}: getClassInfo2 gives another category than getClassInfo", i));
            // Both texts are 8-bit here, so they must match exactly; the allowance for a cut is
            // made only against the UTF-16 form.
            require(text8(second.name) == c.name,
                    fmt::format("class {}: getClassInfo2 gives another name than getClassInfo", i));
            c.extended = true;
            c.class_flags = second.classFlags;
            c.sub_categories = text8(second.subCategories);
            c.vendor = text8(second.vendor);
            c.version = text8(second.version);
            c.sdk_version = text8(second.sdkVersion);
        }
        if (factory3) {
            abi::PClassInfoW wide{};
            check_ok(factory3->getClassInfoUnicode(i, &wide),
                     fmt::format("IPluginFactory3::getClassInfoUnicode({})", i));
            require(abi::Uid::from_bytes(wide.cid) == c.cid,
                    fmt::format("class {}: getClassInfoUnicode gives another class id than getClassInfo", i));
            require(text8(wide.category) == c.category,
                    fmt::format("class {}: getClassInfoUnicode gives another category than getClassInfo", i));
            const std::string where = fmt::format("class {}: the ", i);
            // The name still holds the 8-bit text at this point, so the comparison has to come
            // before the UTF-16 text replaces it below.
            require_same_text(c.name, abi::PClassInfo::kNameSize, text16(wide.name), abi::PClassInfoW::kNameSize,
                              where + "name");
            // Set only if IPluginFactory2 has filled these members for this class. Without it they
            // are empty, and comparing them would report differences that do not exist.
            if (c.extended) {
                require(text8(wide.subCategories) == c.sub_categories,
                        fmt::format("class {}: getClassInfoUnicode gives other sub-categories", i));
                require_same_text(c.vendor, abi::PClassInfo2::kVendorSize, text16(wide.vendor),
                                  abi::PClassInfoW::kVendorSize, where + "vendor");
                require_same_text(c.version, abi::PClassInfo2::kVersionSize, text16(wide.version),
                                  abi::PClassInfoW::kVersionSize, where + "version");
                require_same_text(c.sdk_version, abi::PClassInfo2::kVersionSize, text16(wide.sdkVersion),
                                  abi::PClassInfoW::kVersionSize, where + "SDK version");
            }
            // The UTF-16 texts are the better ones where they differ by a cut.
            c.name = text16(wide.name);
            // Needed for a factory that offers only IPluginFactory3, where the block above has not
            // set it.
            c.extended = true;
            c.class_flags = wide.classFlags;
            c.sub_categories = text8(wide.subCategories);
            c.vendor = text16(wide.vendor);
            c.version = text16(wide.version);
            c.sdk_version = text16(wide.sdkVersion);
        }
        // Logged after the merge, so the log shows the texts that are kept, and before the move
        // below, which leaves the local object without its strings.
        log.line("class {}: \"{}\" ({}), cid {}, cardinality {}", i, c.name, c.category, hex_uid(c.cid),
                 c.cardinality == abi::PClassInfo::kManyInstances ? std::string("many")
                                                                   : fmt::format("{}", c.cardinality));
        if (c.extended) {
            log.line("class {}: sub-categories \"{}\", vendor \"{}\", version \"{}\", SDK \"{}\", flags {:#x}", i,
                     c.sub_categories, c.vendor, c.version, c.sdk_version, c.class_flags);
        }
        info.classes.push_back(std::move(c));
    }

    // An index at the count must not answer kResultOk; passed over, the
    // classes counted are used.
    const auto past_the_count = [&](bool answered_ok, std::string_view call) {
        const std::string text = fmt::format("{}({}) answered kResultOk past the last class", call, count);
        // The lenient text also says how the host goes on, for example "using the 1 class
        // counted"; the strict text leaves that out because the command ends there.
        checks.expect(!answered_ok, checks.lenient_log == nullptr
                                        ? text
                                        : fmt::format("{}; using the {} class{} counted", text, count,
                                                      count == 1 ? "" : "es"));
    };
    // Valid indexes run from 0 to count - 1, so the count itself is the first invalid one. A
    // factory without classes is probed at index 0.
    abi::PClassInfo past{};
    past_the_count(abi::is_ok(factory->getClassInfo(count, &past)), "IPluginFactory::getClassInfo");
    if (factory2) {
        abi::PClassInfo2 past2{};
        past_the_count(abi::is_ok(factory2->getClassInfo2(count, &past2)), "IPluginFactory2::getClassInfo2");
    }
    if (factory3) {
        abi::PClassInfoW past3{};
        past_the_count(abi::is_ok(factory3->getClassInfoUnicode(count, &past3)),
                       "IPluginFactory3::getClassInfoUnicode");
    }
    return info;
}

// The result refers into info.classes, so the FactoryInfo must outlive it and its vector must not
// change meanwhile. With several matching classes the one with the lowest factory index wins.
const ClassInfo& first_audio_class(const FactoryInfo& info) {
    for (const ClassInfo& c : info.classes) {
        if (c.category == abi::kVstAudioEffectClass) {
            return c;
        }
    }
    throw HostError(fmt::format("the factory has no class of category \"{}\"", abi::kVstAudioEffectClass));
}

// ---------------------------------------------------------------------------
// Instance

std::unique_ptr<PluginInstance> PluginInstance::create(abi::IPluginFactory* factory, const abi::Uid& cid,
                                                       HostApplication& host, Log& log, const Checks& checks) {
    // The constructor is private, which rules out std::make_unique. From here on the pointer owns
    // the half-built instance: if a later check throws, the destructor undoes the steps recorded
    // so far.
    std::unique_ptr<PluginInstance> p(new PluginInstance());
    p->checks_ = checks;

    {
        // The refusal is tried before the real class is created, so a factory that accepts any
        // class id fails before an instance exists.
        void* out = unset_pointer();
        const abi::tresult r = factory->createInstance(kUnknownIid.data(), abi::IComponent::iid.data(), &out);
        require(!abi::is_ok(r), "IPluginFactory::createInstance answered kResultOk for an unknown class id");
        checks.expect(out == nullptr, fmt::format("IPluginFactory::createInstance refused an unknown class id ({}) but did "
                                            "not set *obj to null", describe_result(r)));
    }

    void* out = nullptr;
    check_ok(factory->createInstance(cid.data(), abi::IComponent::iid.data(), &out),
             fmt::format("IPluginFactory::createInstance({}, IComponent)", hex_uid(cid)));
    require(out != nullptr, "IPluginFactory::createInstance answered kResultOk without an object");
    // Adopted before initialize is called, so the object is released even when initialisation
    // fails.
    p->component_ = ComPtr<abi::IComponent>::adopt(static_cast<abi::IComponent*>(out));
    check_ok(p->component_->initialize(as_unknown(host)), "IComponent::initialize");
    // Set only after initialize has succeeded, because terminate() uses the flag to decide whether
    // the component is owed a terminate call.
    p->component_initialized_ = true;

    p->processor_ = query_checked<abi::IAudioProcessor>(checks, p->component_.get(), "IComponent", "IAudioProcessor");
    require(static_cast<bool>(p->processor_), "the component does not offer IAudioProcessor");
    require_refusal(checks, p->component_.get(), "IComponent");
    require_refusal(checks, p->processor_.get(), "IAudioProcessor");
    // Comparing the two FUnknown pointers shows whether both interfaces belong to one object. The
    // instance holds references to both, so neither pointer goes stale during the comparison.
    checks.expect(identity(checks, p->component_.get(), "IComponent") ==
                      identity(checks, p->processor_.get(), "IAudioProcessor"),
            "IComponent and IAudioProcessor of one instance answer different FUnknown objects");

    // The component is asked first; only when it refuses is a separate controller created from the
    // class id it names.
    p->controller_ = query_checked<abi::IEditController>(checks, p->component_.get(), "IComponent", "IEditController");
    if (p->controller_) {
        // The controller's initialised flag stays false in this branch: the object was initialised
        // once as the component and must be terminated once, as the component.
        p->single_object_ = true;
        require_refusal(checks, p->controller_.get(), "IEditController");
        checks.expect(identity(checks, p->component_.get(), "IComponent") ==
                          identity(checks, p->controller_.get(), "IEditController"),
                "IComponent and IEditController of one object answer different FUnknown objects");
        log.line("instance: created and initialised; the controller is the component itself");
    } else {
        abi::TUID controller_cid{};
        check_ok(p->component_->getControllerClassId(controller_cid),
                 "IComponent::getControllerClassId (the component offers no IEditController)");
        const abi::Uid ccid = abi::Uid::from_bytes(controller_cid);
        void* controller = nullptr;
        // The controller comes from the same factory as the component, under the id the component
        // has just given.
        check_ok(factory->createInstance(ccid.data(), abi::IEditController::iid.data(), &controller),
                 fmt::format("IPluginFactory::createInstance({}, IEditController)", hex_uid(ccid)));
        require(controller != nullptr, "IPluginFactory::createInstance answered kResultOk without a controller");
        p->controller_ = ComPtr<abi::IEditController>::adopt(static_cast<abi::IEditController*>(controller));
        p->single_object_ = false;
        check_ok(p->controller_->initialize(as_unknown(host)), "IEditController::initialize");
        // A separate controller has its own initialize and terminate pair, tracked apart from the
        // component's.
        p->controller_initialized_ = true;
        require_refusal(checks, p->controller_.get(), "IEditController");

        p->component_connection_ = query_checked<abi::IConnectionPoint>(checks, p->component_.get(), "IComponent",
                                                                       "IConnectionPoint");
        p->controller_connection_ = query_checked<abi::IConnectionPoint>(checks, p->controller_.get(), "IEditController",
                                                                        "IConnectionPoint");
        // The connection needs both ends, and each side is told about the other. Both members are
        // already set, so if a connect call fails, the teardown disconnects the pair.
        if (p->component_connection_ && p->controller_connection_) {
            check_ok(p->component_connection_->connect(p->controller_connection_.get()),
                     "IConnectionPoint::connect (component to controller)");
            check_ok(p->controller_connection_->connect(p->component_connection_.get()),
                     "IConnectionPoint::connect (controller to component)");
        } else {
            // A lone connection point is dropped, so the two members are either both set or both
            // null, and testing one of them is enough for the log line below.
            p->component_connection_.reset();
            p->controller_connection_.reset();
        }
        log.line("instance: created and initialised; controller class {} created and initialised{}", hex_uid(ccid),
                 p->component_connection_ ? ", connected" : "");
    }

    // The context requirements are asked of the processor, the others of the controller. A refusal
    // leaves the pointer null, so users of these members must test them first.
    OptionalInterfaces& o = p->optional_;
    abi::IEditController* c = p->controller_.get();
    o.midi_mapping = query_checked<abi::IMidiMapping>(checks, c, "IEditController", "IMidiMapping");
    o.unit_info = query_checked<abi::IUnitInfo>(checks, c, "IEditController", "IUnitInfo");
    o.note_expression = query_checked<abi::INoteExpressionController>(checks, c, "IEditController",
                                                                     "INoteExpressionController");
    o.controller2 = query_checked<abi::IEditController2>(checks, c, "IEditController", "IEditController2");
    o.info_listener = query_checked<abi::ChannelContext::IInfoListener>(checks, c, "IEditController", "IInfoListener");
    o.context_requirements = query_checked<abi::IProcessContextRequirements>(checks, 
        p->processor_.get(), "IAudioProcessor", "IProcessContextRequirements");
    const auto yes = [](const auto& ptr) { return ptr ? "yes" : "no"; };
    log.line("interfaces: IMidiMapping {}, IUnitInfo {}, INoteExpressionController {}, IEditController2 {}, "
             "IInfoListener {}, IProcessContextRequirements {}",
             yes(o.midi_mapping), yes(o.unit_info), yes(o.note_expression), yes(o.controller2),
             yes(o.info_listener), yes(o.context_requirements));
    return p;
}

// An exception must not leave a destructor, so a HostError from the teardown is dropped here.
// After a complete terminate() the flags are cleared and the pointers null, and this call does
// nothing.
PluginInstance::~PluginInstance() {
    try {
        terminate();
    } catch (const HostError&) {
    }
}

void PluginInstance::set_handler(ComponentHandler* handler) {
    check_ok(controller_->setComponentHandler(handler),
             handler != nullptr ? "IEditController::setComponentHandler" : "IEditController::setComponentHandler(null)");
    // Updated only after the plug-in has accepted the call. Clearing the handler with null resets
    // the flag, so terminate() does not clear it a second time.
    handler_set_ = handler != nullptr;
}

std::vector<Parameter> PluginInstance::read_parameters() const {
    const abi::int32 count = controller_->getParameterCount();
    // The check must precede the reserve below: converted to std::size_t, a count of -1 would
    // become the largest possible size.
    require(count >= 0, fmt::format("IEditController::getParameterCount answered {}", count));
    std::vector<Parameter> params;
    params.reserve(static_cast<std::size_t>(count));
    std::unordered_set<abi::ParamID> ids;
    for (abi::int32 i = 0; i < count; ++i) {
        Parameter p;
        check_ok(controller_->getParameterInfo(i, p.info), fmt::format("IEditController::getParameterInfo({})", i));
        p.title = text16(p.info.title);
        p.short_title = text16(p.info.shortTitle);
        p.units = text16(p.info.units);
        // insert reports false in second when the id is already in the set. Ids have to be unique
        // because value_text and value_from_text address a parameter by id, not by index.
        require(ids.insert(p.info.id).second, fmt::format("parameter id {} appears twice", p.info.id));
        require(p.info.stepCount >= 0, fmt::format("parameter {} has the step count {}", p.info.id,
                                                    p.info.stepCount));
        // Written as "inside the range" so that a NaN, for which both comparisons are false, is
        // refused too.
        require(p.info.defaultNormalizedValue >= 0.0 && p.info.defaultNormalizedValue <= 1.0,
                fmt::format("parameter {} has the default {} outside 0 to 1", p.info.id,
                            p.info.defaultNormalizedValue));
        params.push_back(std::move(p));
    }
    abi::ParameterInfo past{};
    // This goes through the stored checks, so a lenient instance only warns and keeps the
    // parameters counted.
    checks_.expect(!abi::is_ok(controller_->getParameterInfo(count, past)),
                   fmt::format("IEditController::getParameterInfo({}) answered kResultOk past the last parameter",
                               count));
    return params;
}

std::string PluginInstance::value_text(abi::ParamID id, abi::ParamValue normalized) const {
    abi::String128 text{};
    check_ok(controller_->getParamStringByValue(id, normalized, text),
             fmt::format("IEditController::getParamStringByValue({}, {})", id, normalized));
    return fenestra::utf16_to_utf8(abi::utf16_view(text));
}

std::optional<abi::ParamValue> PluginInstance::value_from_text(abi::ParamID id, const std::string& text) const {
    const std::optional<std::u16string> wide = fenestra::try_utf8_to_utf16(text);
    require(wide.has_value(), fmt::format("the text '{}' is not valid UTF-8", text));
    // The call takes a pointer to writable characters and no length, so the text is copied into an
    // own buffer and ended with a null.
    std::vector<abi::TChar> buffer(wide->begin(), wide->end());
    buffer.push_back(u'\0');
    // Starts outside the valid range, so a plug-in that answers kResultOk without writing a value
    // is caught by the range check below.
    abi::ParamValue value = -1.0;
    const abi::tresult r = controller_->getParamValueByString(id, buffer.data(), value);
    // A kResultFalse answer means that the plug-in could not read the text. It is an ordinary
    // outcome, returned as no value, and not a failure.
    if (!check_answer(r, fmt::format("IEditController::getParamValueByString({}, \"{}\")", id, text))) {
        return std::nullopt;
    }
    require(value >= 0.0 && value <= 1.0,
            fmt::format("IEditController::getParamValueByString({}, \"{}\") gave {} outside 0 to 1", id, text, value));
    return value;
}

PluginInstance::State PluginInstance::save_state() const {
    State state;
    state.component = make_object<MemoryStream>();
    check_ok(component_->getState(state.component.get()), "IComponent::getState");
    // Only the component is held to writing something; a separate controller may leave its stream
    // empty, and load_state then skips it.
    require(!state.component->bytes().empty(), "IComponent::getState answered kResultOk but wrote no bytes");
    if (!single_object_) {
        state.controller = make_object<MemoryStream>();
        check_ok(controller_->getState(state.controller.get()), "IEditController::getState");
    }
    return state;
}

// The component stream must be present, as it is used without a test. The streams are shared
// through pointers, so loading moves their positions although the State is const; the rewinds make
// it possible to load one State repeatedly.
void PluginInstance::load_state(const State& state) const {
    state.component->rewind();
    check_ok(component_->setState(state.component.get()), "IComponent::setState");
    if (!single_object_) {
        // The component has just read from this stream, so it goes back to the start before the
        // controller reads the same bytes.
        state.component->rewind();
        check_ok(controller_->setComponentState(state.component.get()), "IEditController::setComponentState");
        // The controller's own state comes last, after it has taken over the component's values. A
        // missing or empty stream means there is nothing to restore.
        if (state.controller && !state.controller->bytes().empty()) {
            state.controller->rewind();
            check_ok(controller_->setState(state.controller.get()), "IEditController::setState");
        }
    }
}

// Undoes the setup in reverse order. Each step clears its flag or member before it calls the
// plug-in, so when a check throws, a later call, such as the destructor's, does not repeat the
// failed step but goes on with the next.
void PluginInstance::terminate() {
    if (std::exchange(handler_set_, false)) {
        check_ok(controller_->setComponentHandler(nullptr), "IEditController::setComponentHandler(null)");
    }
    if (component_connection_ && controller_connection_) {
        // Moving the pointers out empties the members at once, while the locals keep both ends
        // alive until both disconnect calls are made.
        const ComPtr<abi::IConnectionPoint> a = std::move(component_connection_);
        const ComPtr<abi::IConnectionPoint> b = std::move(controller_connection_);
        check_ok(a->disconnect(b.get()), "IConnectionPoint::disconnect (component from controller)");
        check_ok(b->disconnect(a.get()), "IConnectionPoint::disconnect (controller from component)");
    }
    // The optional interfaces hold references to the controller and processor, so they are let go
    // before those objects are terminated.
    optional_ = {};
    // False for a single object, whose one terminate call is the component's below.
    if (std::exchange(controller_initialized_, false)) {
        check_ok(controller_->terminate(), "IEditController::terminate");
    }
    if (std::exchange(component_initialized_, false)) {
        check_ok(component_->terminate(), "IComponent::terminate");
    }
    // The main references go only after the terminate calls, which still need live objects. For a
    // single object all three refer to the same one, and it can go away only when the last is
    // released.
    processor_.reset();
    controller_.reset();
    component_.reset();
}

// Plug-ins differ in whether their value texts include the units. With the units "Hz", "440"
// becomes "440 Hz", while "440 Hz" stays as it is.
std::string with_units(const std::string& text, const std::string& units) {
    if (units.empty() || text.ends_with(units)) {
        return text;
    }
    return text + " " + units;
}

std::string describe_restart_flags(abi::int32 flags) {
    // The position in the table is the bit number, so the order matters and a new name belongs at
    // the index of its bit.
    constexpr const char* kNames[] = {"reload component",    "I/O changed",          "parameter values changed",
                                      "latency changed",     "parameter titles changed", "MIDI CC assignment changed",
                                      "note expression changed", "I/O titles changed", "prefetchable support changed",
                                      "routing info changed", "key switch changed",   "parameter id mapping changed"};
    std::string names;
    for (std::size_t bit = 0; bit < 32; ++bit) {
        // The flags are tested as unsigned, so bit 31 is handled like the others and a negative
        // value prints as plain hexadecimal.
        if ((static_cast<abi::uint32>(flags) & (1u << bit)) == 0) {
            continue;
        }
        if (!names.empty()) {
            names += ", ";
        }
        // Bits beyond the table are shown by number. For 0x1004, bits 2 and 12 are set, and the
        // result is "0x1004 (parameter values changed, bit 12)".
        names += bit < std::size(kNames) ? std::string(kNames[bit]) : fmt::format("bit {}", bit);
    }
    return names.empty() ? std::string("0") : fmt::format("{:#x} ({})", static_cast<abi::uint32>(flags), names);
}

std::string describe_arrangement(abi::SpeakerArrangement arrangement) {
    // As with the restart flags, the index is the bit number: 0x3 gives "L R", and bit 19 alone
    // gives "M".
    constexpr const char* kNames[] = {"L",   "R",   "C",   "Lfe", "Ls",  "Rs",  "Lc",  "Rc",  "S",   "Sl",
                                      "Sr",  "Tc",  "Tfl", "Tfc", "Tfr", "Trl", "Trc", "Trr", "Lfe2", "M"};
    if (arrangement == abi::SpeakerArr::kEmpty) {
        return "empty";
    }
    std::string text;
    for (std::size_t bit = 0; bit < 64; ++bit) {
        // The shifted one has the arrangement's own type; a plain int would be too narrow for the
        // upper bits of the 64 tested.
        if ((arrangement & (abi::SpeakerArrangement{1} << bit)) == 0) {
            continue;
        }
        if (!text.empty()) {
            text += ' ';
        }
        // Speakers beyond the table keep their bit number, so bit 20 reads "#20" and no set bit is
        // dropped from the text.
        text += bit < std::size(kNames) ? std::string(kNames[bit]) : fmt::format("#{}", bit);
    }
    return text;
}

}  // namespace orvel::host
