/*
 * Checks the factory that get_plugin_factory_body hands out: its reference count, the interfaces
 * it answers, the class information in three forms, and what createInstance does with good and bad
 * arguments. The tests share one factory object, so they rely on a new hand-out setting its count
 * back to one. Tests on the FactoryInfo fixture also install a FakePlugin, change its descriptor
 * or its failure switch, and then read its create and destroy counters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "orvel/vst3/shim/factory.hpp"
#include "orvel/vst3/shim/globals.hpp"
#include "orvel/vst3/shim/tests/fake_host.hpp"
#include "orvel/vst3/shim/tests/fake_table.hpp"

namespace orvel_shim_test {
namespace {

using orvel::vst3::shim::factory_ref_count;
using orvel::vst3::shim::get_plugin_factory_body;

// The pointer is borrowed: query drops the reference it gained, so the count is still one
// afterwards. The result is null if the interface is refused.
abi::IPluginFactory3* factory3() { return query<abi::IPluginFactory3>(get_plugin_factory_body()); }

// The hand-out on entry sets the count to 1, whatever earlier tests left. Two addRef calls make it
// 3, and the next hand-out returns the same pointer with the count at 1 again, not 4.
TEST(Factory, CountIsOneAfterEveryHandOut) {
    abi::IPluginFactory* f = get_plugin_factory_body();
    f->addRef();
    f->addRef();
    EXPECT_EQ(factory_ref_count(), 3u);
    EXPECT_EQ(get_plugin_factory_body(), f);
    EXPECT_EQ(factory_ref_count(), 1u);
    EXPECT_EQ(f->release(), 0u);  // never freed
    EXPECT_EQ(f->countClasses(), 1);
}

TEST(Factory, AnswersItsFourInterfacesAndRefusesOthers) {
    abi::IPluginFactory* f = get_plugin_factory_body();
    for (const abi::Uid& iid : {abi::FUnknown::iid, abi::IPluginFactory::iid, abi::IPluginFactory2::iid,
                                abi::IPluginFactory3::iid}) {
        void* out = nullptr;
        EXPECT_EQ(f->queryInterface(iid.data(), &out), abi::kResultOk);
        EXPECT_EQ(out, static_cast<void*>(f));
    }
    // One reference from the hand-out plus one for each of the four successful queries.
    EXPECT_EQ(factory_ref_count(), 5u);
    // Starts as a non-null marker, so the null check below proves that the refused query wrote to
    // it.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(f->queryInterface(abi::IComponent::iid.data(), &out), abi::kNoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(factory_ref_count(), 5u);
    // Called for its side effect: it drops the four references still open from the loop by setting
    // the count back to one.
    get_plugin_factory_body();
}

TEST(Factory, WithoutDescriptorEveryInfoIsRefused) {
    // Replaces any descriptor installed by an earlier test, so the result does not depend on test
    // order.
    orvel::vst3::shim::init(nullptr, nullptr, nullptr, 0);
    abi::IPluginFactory3* f = factory3();
    abi::PFactoryInfo info{};
    abi::PClassInfo ci{};
    abi::PClassInfo2 ci2{};
    abi::PClassInfoW ciw{};
    EXPECT_EQ(f->getFactoryInfo(&info), abi::kInvalidArgument);
    EXPECT_EQ(f->getClassInfo(0, &ci), abi::kInvalidArgument);
    EXPECT_EQ(f->getClassInfo2(0, &ci2), abi::kInvalidArgument);
    EXPECT_EQ(f->getClassInfoUnicode(0, &ciw), abi::kInvalidArgument);
    const char cid[16] = {};
    void* obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(f->createInstance(cid, abi::IComponent::iid.data(), &obj), abi::kInvalidArgument);
    EXPECT_EQ(obj, nullptr);
}

// The members are initialised before SetUp runs, so f is fetched before the fake is installed.
// That order works because the factory reads the descriptor during each info call, which also lets
// a test edit fake.descriptor after the installation.
class FactoryInfo : public testing::Test {
protected:
    void SetUp() override { fake.install(); }
    FakePlugin fake;
    abi::IPluginFactory3* f = factory3();
};

TEST_F(FactoryInfo, FactoryInfoCopiesVendorUrlAndAnEmptyEmail) {
    abi::PFactoryInfo info;
    // Filling with 0x55 makes untouched members visible: an email that was never written would
    // start with 'U' instead of being empty.
    std::memset(&info, 0x55, sizeof(info));
    ASSERT_EQ(f->getFactoryInfo(&info), abi::kResultOk);
    EXPECT_STREQ(info.vendor, "Orvel Test");
    EXPECT_STREQ(info.url, "https://orvel.test");
    EXPECT_STREQ(info.email, "");
    EXPECT_EQ(info.flags, 16);
    EXPECT_EQ(f->getFactoryInfo(nullptr), abi::kInvalidArgument);
}

TEST_F(FactoryInfo, ClassInfosInAllThreeForms) {
    abi::PClassInfo ci{};
    ASSERT_EQ(f->getClassInfo(0, &ci), abi::kResultOk);
    // The class id is 16 raw bytes that may include zeros, so it is compared by length and not as
    // a string.
    EXPECT_EQ(std::memcmp(ci.cid, fake.descriptor.class_id, 16), 0);
    EXPECT_EQ(ci.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(ci.category, "Audio Module Class");
    EXPECT_STREQ(ci.name, "Fake Plug");

    abi::PClassInfo2 ci2{};
    ASSERT_EQ(f->getClassInfo2(0, &ci2), abi::kResultOk);
    EXPECT_EQ(std::memcmp(ci2.cid, fake.descriptor.class_id, 16), 0);
    EXPECT_EQ(ci2.classFlags, 0u);
    EXPECT_STREQ(ci2.subCategories, "Fx|Dynamics");
    EXPECT_STREQ(ci2.vendor, "Orvel Test");
    EXPECT_STREQ(ci2.version, "1.2.3");
    EXPECT_STREQ(ci2.sdkVersion, "VST 3.7.1");

    abi::PClassInfoW w{};
    ASSERT_EQ(f->getClassInfoUnicode(0, &w), abi::kResultOk);
    EXPECT_EQ(w.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(w.category, "Audio Module Class");
    EXPECT_STREQ(w.subCategories, "Fx|Dynamics");
    // In this form name, vendor, version and sdkVersion are UTF-16 and need narrow for the
    // comparison, while category and subCategories remain char text.
    EXPECT_EQ(narrow(w.name), "Fake Plug");
    EXPECT_EQ(narrow(w.vendor), "Orvel Test");
    EXPECT_EQ(narrow(w.version), "1.2.3");
    EXPECT_EQ(narrow(w.sdkVersion), "VST 3.7.1");

    // The factory has one class, so -1 and 1 are the nearest invalid indexes on either side of 0.
    for (const abi::int32 index : {-1, 1}) {
        EXPECT_EQ(f->getClassInfo(index, &ci), abi::kInvalidArgument);
        EXPECT_EQ(f->getClassInfo2(index, &ci2), abi::kInvalidArgument);
        EXPECT_EQ(f->getClassInfoUnicode(index, &w), abi::kInvalidArgument);
    }
    EXPECT_EQ(f->getClassInfo(0, nullptr), abi::kInvalidArgument);
    EXPECT_EQ(f->getClassInfo2(0, nullptr), abi::kInvalidArgument);
    EXPECT_EQ(f->getClassInfoUnicode(0, nullptr), abi::kInvalidArgument);
}

TEST_F(FactoryInfo, LongTextsAreTruncatedToTheirMembers) {
    const std::string long_name(100, 'n');
    // 40 euro signs: 120 bytes of UTF-8, 40 units of UTF-16.
    std::string euros;
    for (int i = 0; i < 40; ++i) {
        euros += "\xE2\x82\xAC";
    }
    std::string pairs;  // 40 pairs: 80 units
    for (int i = 0; i < 40; ++i) {
        pairs += "\xF0\x9F\x8E\xB9";
    }
    // The descriptor holds bare pointers into these strings, so they must stay alive and
    // unmodified until the last info call below.
    fake.descriptor.name = long_name.c_str();
    fake.descriptor.vendor = euros.c_str();
    fake.descriptor.version = pairs.c_str();

    abi::PClassInfo ci{};
    ASSERT_EQ(f->getClassInfo(0, &ci), abi::kResultOk);
    // 100 characters are cut to 63, which leaves room for the terminating zero.
    EXPECT_EQ(std::string(ci.name), std::string(63, 'n'));

    abi::PClassInfo2 ci2{};
    ASSERT_EQ(f->getClassInfo2(0, &ci2), abi::kResultOk);
    // The limit counts bytes here: of the 120 bytes, 63 remain, which is 21 signs of three bytes.
    EXPECT_EQ(std::strlen(ci2.vendor), 63u);  // byte copy: cuts inside a character

    abi::PClassInfoW w{};
    ASSERT_EQ(f->getClassInfoUnicode(0, &w), abi::kResultOk);
    EXPECT_EQ(std::u16string(w.name), std::u16string(63, u'n'));
    // The wide form counts UTF-16 units, so the same text fits whole: 40 units against a limit of
    // 63.
    EXPECT_EQ(std::u16string(w.vendor), std::u16string(40, u'\u20AC'));
    // 31 whole pairs fit in 63 units; the 32nd would need units 62 and 63.
    EXPECT_EQ(std::u16string(w.version).size(), 62u);
    // Unit 61 is the second half of the 31st pair, so the text ends on a complete character and
    // not on a lone first half.
    EXPECT_EQ(w.version[61], char16_t{0xDFB9});
}

TEST_F(FactoryInfo, CreateInstanceChecksItsArguments) {
    const char* cid = reinterpret_cast<const char*>(fake.descriptor.class_id);
    void* obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(f->createInstance(nullptr, abi::IComponent::iid.data(), &obj), abi::kInvalidArgument);
    EXPECT_EQ(obj, nullptr);
    // The previous call cleared obj, so the marker is set again to show that this call clears it
    // too.
    obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(f->createInstance(cid, nullptr, &obj), abi::kInvalidArgument);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(f->createInstance(cid, abi::IComponent::iid.data(), nullptr), abi::kInvalidArgument);

    char other[16];
    std::memcpy(other, cid, 16);
    // Flips one bit in the last byte, so a comparison that stopped before byte 16 would wrongly
    // accept this id.
    other[15] ^= 1;
    obj = reinterpret_cast<void*>(0x1);
    // A well-formed but unknown id answers kResultFalse, unlike the missing arguments above, and
    // still clears obj.
    EXPECT_EQ(f->createInstance(other, abi::IComponent::iid.data(), &obj), abi::kResultFalse);
    EXPECT_EQ(obj, nullptr);
    // Not one of the rejected calls got as far as creating a plug-in.
    EXPECT_EQ(fake.creates, 0);
}

TEST_F(FactoryInfo, CreateInstanceFailuresLeaveNothingBehind) {
    const char* cid = reinterpret_cast<const char*>(fake.descriptor.class_id);
    fake.create_fails = true;
    void* obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(f->createInstance(cid, abi::IComponent::iid.data(), &obj), abi::kResultFalse);
    EXPECT_EQ(obj, nullptr);

    fake.create_fails = false;
    EXPECT_EQ(f->createInstance(cid, abi::IPlugView::iid.data(), &obj), abi::kNoInterface);
    EXPECT_EQ(obj, nullptr);
    // The failed creation is not counted. The second call did create a plug-in, and had to destroy
    // it again once the requested interface turned out to be refused.
    EXPECT_EQ(fake.creates, 1);
    EXPECT_EQ(fake.destroys, 1);
    // The registry entry must go as well, or refused requests would use up the registry.
    EXPECT_EQ(orvel::vst3::shim::registry_used(), 0u);

    ASSERT_EQ(f->createInstance(cid, abi::IAudioProcessor::iid.data(), &obj), abi::kResultOk);
    auto* processor = static_cast<abi::IAudioProcessor*>(obj);
    EXPECT_EQ(processor->release(), 0u);  // the host held the only reference
    // That last release destroys the plug-in, so the counter goes from 1 to 2.
    EXPECT_EQ(fake.destroys, 2);
    EXPECT_EQ(orvel::vst3::shim::registry_used(), 0u);
}

}  // namespace
}  // namespace orvel_shim_test
