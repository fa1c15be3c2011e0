#pragma once
// Module entry points: their exported names and the pointer types a host
// calls them through. A module defines them with ORVEL_VST3_EXPORT, e.g.
//   ORVEL_VST3_EXPORT IPluginFactory* ORVEL_VST3_API GetPluginFactory();
//
// Every platform: GetPluginFactory (required). It hands the caller one
//   reference of the factory, released before the module is unloaded.
// Windows: InitDll after LoadLibraryW, before GetPluginFactory; ExitDll after
//   the factory's release, before FreeLibrary. Both optional; a false InitDll
//   aborts loading.
// Linux: ModuleEntry (given the dlopen handle) and ModuleExit, at the same
//   points. Both required; a false ModuleEntry aborts loading.
// Hosts may call the init/exit pair more than once (nested).

#include "orvel/vst3/abi/factory.hpp"

namespace orvel::vst3::abi {

using GetPluginFactoryProc = IPluginFactory*(ORVEL_VST3_API*)();
using InitDllProc = bool(ORVEL_VST3_API*)();
using ExitDllProc = bool(ORVEL_VST3_API*)();
using ModuleEntryProc = bool(ORVEL_VST3_API*)(void* shared_library_handle);
using ModuleExitProc = bool(ORVEL_VST3_API*)();

inline constexpr char kGetPluginFactoryName[] = "GetPluginFactory";
inline constexpr char kInitDllName[] = "InitDll";
inline constexpr char kExitDllName[] = "ExitDll";
inline constexpr char kModuleEntryName[] = "ModuleEntry";
inline constexpr char kModuleExitName[] = "ModuleExit";

static_assert(sizeof(bool) == 1, "the entry points answer a one-byte bool");

}  // namespace orvel::vst3::abi
