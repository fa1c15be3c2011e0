/*
 * Fixes the binary contract through which a host lists and creates the classes of a plug-in. The
 * host reads the factory record, takes the class count, fetches one class record per index and
 * hands a record's cid to createInstance. The caller supplies each record by pointer and the
 * factory fills it. The later factory interfaces extend the earlier ones by inheritance, so their
 * new methods come after the inherited slots. The check lines record sizes, alignments and
 * offsets, so a changed field or array size disagrees with them as well as with hosts using this
 * layout.
 */
#pragma once
// The plug-in factory and its information records.

#include "orvel/vst3/abi/funknown.hpp"

#pragma pack(push, 16)

namespace orvel::vst3::abi {

// The text is stored inline, not through pointers, so the size does not depend on the pointer
// width: 64 + 256 + 128 + 4 = 452 bytes.
struct PFactoryInfo {
    static constexpr int32 kNoFlags = 0;
    static constexpr int32 kClassesDiscardable = 1 << 0;
    static constexpr int32 kLicenseCheck = 1 << 1;  // deprecated, ignored by hosts
    // Bit 2 has no name here, so this flag is 8, not 4. Closing the gap would change what a host
    // reads from the flags field.
    static constexpr int32 kComponentNonDiscardable = 1 << 3;
    static constexpr int32 kUnicode = 1 << 4;

    static constexpr std::size_t kURLSize = 256;
    static constexpr std::size_t kEmailSize = 128;
    static constexpr std::size_t kNameSize = 64;

    char8 vendor[kNameSize];
    char8 url[kURLSize];
    char8 email[kEmailSize];
    int32 flags;
};
ORVEL_VST3_CHECK_RECORD(PFactoryInfo, 452, 4);
ORVEL_VST3_CHECK_FIELD(PFactoryInfo, vendor, 0, 64);
ORVEL_VST3_CHECK_FIELD(PFactoryInfo, url, 64, 256);
ORVEL_VST3_CHECK_FIELD(PFactoryInfo, email, 320, 128);
ORVEL_VST3_CHECK_FIELD(PFactoryInfo, flags, 448, 4);

inline constexpr int32 kDefaultFactoryFlags = PFactoryInfo::kUnicode;

struct PClassInfo {
    static constexpr int32 kManyInstances = 0x7FFFFFFF;  // the cardinality to use
    static constexpr std::size_t kCategorySize = 32;
    static constexpr std::size_t kNameSize = 64;

    // This is the identifier to pass back to createInstance; the index used to fetch the record is
    // not accepted there.
    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
};
ORVEL_VST3_CHECK_RECORD(PClassInfo, 116, 4);
ORVEL_VST3_CHECK_FIELD(PClassInfo, cid, 0, 16);
ORVEL_VST3_CHECK_FIELD(PClassInfo, cardinality, 16, 4);
ORVEL_VST3_CHECK_FIELD(PClassInfo, category, 20, 32);
ORVEL_VST3_CHECK_FIELD(PClassInfo, name, 52, 64);

// Repeats the four PClassInfo fields at the same offsets (0, 16, 20, 52) and adds its own from 116
// on. It is a separate type, not a derived one, so a change to the shared part must be made in
// both.
struct PClassInfo2 {
    static constexpr std::size_t kCategorySize = 32;
    static constexpr std::size_t kNameSize = 64;
    static constexpr std::size_t kVendorSize = 64;
    static constexpr std::size_t kVersionSize = 64;
    static constexpr std::size_t kSubCategoriesSize = 128;

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char8 vendor[kVendorSize];
    char8 version[kVersionSize];
    // Shares kVersionSize with version, so changing that constant resizes both fields.
    char8 sdkVersion[kVersionSize];
};
ORVEL_VST3_CHECK_RECORD(PClassInfo2, 440, 4);
ORVEL_VST3_CHECK_FIELD(PClassInfo2, cid, 0, 16);
ORVEL_VST3_CHECK_FIELD(PClassInfo2, cardinality, 16, 4);
ORVEL_VST3_CHECK_FIELD(PClassInfo2, category, 20, 32);
ORVEL_VST3_CHECK_FIELD(PClassInfo2, name, 52, 64);
ORVEL_VST3_CHECK_FIELD(PClassInfo2, classFlags, 116, 4);
ORVEL_VST3_CHECK_FIELD(PClassInfo2, subCategories, 120, 128);
ORVEL_VST3_CHECK_FIELD(PClassInfo2, vendor, 248, 64);
ORVEL_VST3_CHECK_FIELD(PClassInfo2, version, 312, 64);
ORVEL_VST3_CHECK_FIELD(PClassInfo2, sdkVersion, 376, 64);

// The UTF-16 form: name, vendor, version and SDK version are char16 (sizes
// in units); category and sub-categories stay 8-bit.
struct PClassInfoW {
    static constexpr std::size_t kCategorySize = 32;
    static constexpr std::size_t kNameSize = 64;
    static constexpr std::size_t kVendorSize = 64;
    static constexpr std::size_t kVersionSize = 64;
    static constexpr std::size_t kSubCategoriesSize = 128;

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    // 64 units of 2 bytes take 128 bytes, so classFlags lands at 180 here against 116 in
    // PClassInfo2. Only the fields up to the start of name line up between the two records.
    char16 name[kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char16 vendor[kVendorSize];
    char16 version[kVersionSize];
    char16 sdkVersion[kVersionSize];
};
ORVEL_VST3_CHECK_RECORD(PClassInfoW, 696, 4);
ORVEL_VST3_CHECK_FIELD(PClassInfoW, cid, 0, 16);
ORVEL_VST3_CHECK_FIELD(PClassInfoW, cardinality, 16, 4);
ORVEL_VST3_CHECK_FIELD(PClassInfoW, category, 20, 32);
ORVEL_VST3_CHECK_FIELD(PClassInfoW, name, 52, 128);
ORVEL_VST3_CHECK_FIELD(PClassInfoW, classFlags, 180, 4);
ORVEL_VST3_CHECK_FIELD(PClassInfoW, subCategories, 184, 128);
ORVEL_VST3_CHECK_FIELD(PClassInfoW, vendor, 312, 128);
ORVEL_VST3_CHECK_FIELD(PClassInfoW, version, 440, 128);
ORVEL_VST3_CHECK_FIELD(PClassInfoW, sdkVersion, 568, 128);

class IPluginFactory : public FUnknown {
public:
    virtual tresult ORVEL_VST3_API getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 ORVEL_VST3_API countClasses() = 0;
    // Valid indices run from 0 to countClasses() - 1.
    virtual tresult ORVEL_VST3_API getClassInfo(int32 index, PClassInfo* info) = 0;
    // `cid` and `_iid` point at 16-byte identifiers, not at text.
    virtual tresult ORVEL_VST3_API createInstance(FIDString cid, FIDString _iid, void** obj) = 0;

    static constexpr Uid iid = make_uid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

protected:
    ~IPluginFactory() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IPluginFactory);

class IPluginFactory2 : public IPluginFactory {
public:
    // Has its own name instead of overloading getClassInfo, and takes the slot right after
    // createInstance.
    virtual tresult ORVEL_VST3_API getClassInfo2(int32 index, PClassInfo2* info) = 0;

    static constexpr Uid iid = make_uid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

protected:
    ~IPluginFactory2() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IPluginFactory2);

class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult ORVEL_VST3_API getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult ORVEL_VST3_API setHostContext(FUnknown* context) = 0;

    // Hides the iid inherited from IPluginFactory2, so each factory version is queried by its own
    // identifier.
    static constexpr Uid iid = make_uid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

protected:
    ~IPluginFactory3() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IPluginFactory3);

}  // namespace orvel::vst3::abi

#pragma pack(pop)
