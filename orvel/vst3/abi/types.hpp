#pragma once
// Basic types, calling convention and result codes of the VST3 binary
// interface, for Windows x64 (COM layout) and Linux x86-64.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#if defined(_WIN32)
#define ORVEL_VST3_COM_COMPATIBLE 1
// Accepted and without effect on x64; kept so that the declarations read as
// the platform's interface convention.
#define ORVEL_VST3_API __stdcall
#else
#define ORVEL_VST3_COM_COMPATIBLE 0
#define ORVEL_VST3_API
#endif

// Exported, undecorated module entry points (GetPluginFactory and the
// platform's init/exit pair).
#if defined(_WIN32)
#define ORVEL_VST3_EXPORT extern "C" __declspec(dllexport)
#else
#define ORVEL_VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif

static_assert(sizeof(void*) == 8, "the declarations cover 64-bit targets only");

namespace orvel::vst3::abi {

inline constexpr bool kComCompatible = ORVEL_VST3_COM_COMPATIBLE != 0;

using int8 = char;
using uint8 = std::uint8_t;
using uchar = unsigned char;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TSize = int64;
using TPtrInt = uint64;

// A byte, not C++ bool: the interface passes and stores it as one unsigned byte.
using TBool = uint8;

using char8 = char;
using char16 = char16_t;
using tchar = char16;

using tresult = int32;

// Identifier text, except where an interface passes a 16-byte identifier
// through it (IPluginFactory::createInstance).
using FIDString = const char8*;
using CStringA = const char8*;
using CStringW = const char16*;
using UCoord = int32;

// Interface and class identifier: 16 raw bytes. As a parameter it decays to
// a pointer to them.
using TUID = char[16];

static_assert(sizeof(TBool) == 1 && std::is_unsigned_v<TBool>);
static_assert(sizeof(char16) == 2 && alignof(char16) == 2);
static_assert(sizeof(tresult) == 4 && std::is_signed_v<tresult>);
static_assert(sizeof(TUID) == 16 && alignof(TUID) == 1);
static_assert(sizeof(FIDString) == 8 && sizeof(TPtrInt) == 8);

// ---------------------------------------------------------------------------
// Result codes. Windows uses the COM HRESULT values, every other platform
// small integers; only 0 and 1 agree. A result is never tested by its sign:
// on Linux the errors are positive. Compare with the helpers below.

namespace detail {
constexpr tresult hresult(uint32 bits) { return static_cast<tresult>(bits); }
}  // namespace detail

inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kNoInterface = kComCompatible ? detail::hresult(0x80004002u) : -1;
inline constexpr tresult kInvalidArgument = kComCompatible ? detail::hresult(0x80070057u) : 2;
inline constexpr tresult kNotImplemented = kComCompatible ? detail::hresult(0x80004001u) : 3;
inline constexpr tresult kInternalError = kComCompatible ? detail::hresult(0x80004005u) : 4;
inline constexpr tresult kNotInitialized = kComCompatible ? detail::hresult(0x8000FFFFu) : 5;
inline constexpr tresult kOutOfMemory = kComCompatible ? detail::hresult(0x8007000Eu) : 6;

// The success answer, which is also the true answer of a yes/no question.
constexpr bool is_ok(tresult r) noexcept { return r == kResultOk; }

// The false answer of a yes/no question (not an error).
constexpr bool is_false(tresult r) noexcept { return r == kResultFalse; }

// Any answer other than true or false: a refusal or an error.
constexpr bool is_error(tresult r) noexcept { return r != kResultOk && r != kResultFalse; }

// The published name of a result code, or "unknown result".
constexpr std::string_view result_name(tresult r) noexcept {
    if (r == kResultOk) return "kResultOk";
    if (r == kResultFalse) return "kResultFalse";
    if (r == kNoInterface) return "kNoInterface";
    if (r == kInvalidArgument) return "kInvalidArgument";
    if (r == kNotImplemented) return "kNotImplemented";
    if (r == kInternalError) return "kInternalError";
    if (r == kNotInitialized) return "kNotInitialized";
    if (r == kOutOfMemory) return "kOutOfMemory";
    return "unknown result";
}

}  // namespace orvel::vst3::abi

// Layout checks used after each record and interface declaration.
#define ORVEL_VST3_CHECK_RECORD(Type, size, align)                              \
    static_assert(std::is_standard_layout_v<Type> && std::is_trivially_copyable_v<Type>, \
                  #Type " must be a plain record");                             \
    static_assert(sizeof(Type) == (size), "size of " #Type);                    \
    static_assert(alignof(Type) == (align), "alignment of " #Type)

#define ORVEL_VST3_CHECK_FIELD(Type, field, offset, size)                       \
    static_assert(offsetof(Type, field) == (offset), "offset of " #Type "::" #field); \
    static_assert(sizeof(Type::field) == (size), "size of " #Type "::" #field)

// An interface is a vtable pointer and nothing else, with no virtual
// destructor (which would add slots).
#define ORVEL_VST3_CHECK_INTERFACE(Type)                                        \
    static_assert(std::is_polymorphic_v<Type> && std::is_abstract_v<Type>, #Type " is an interface"); \
    static_assert(!std::has_virtual_destructor_v<Type>, #Type " has no virtual destructor"); \
    static_assert(sizeof(Type) == sizeof(void*), #Type " holds only its vtable pointer")
