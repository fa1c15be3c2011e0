// The built bundle loaded through the platform's loader, as a host loads it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "orvel/vst3/abi/abi.hpp"
#include "orvel/vst3/shim/tests/fake_host.hpp"
#include "plugins/brindamor/identity.hpp"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

namespace abi = orvel::vst3::abi;
using orvel_shim_test::query;

class Module {
public:
    Module() {
#if defined(_WIN32)
        // The build path is a Unix path; Wine maps the root to Z:.
        std::string path = BRINDAMOR_BUNDLE_FILE;
        if (!path.empty() && path[0] == '/') {
            path = "Z:" + path;
        }
        std::wstring wide;
        for (char ch : path) {
            wide += ch == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(ch));
        }
        handle_ = LoadLibraryW(wide.c_str());
#else
        // Kept mapped after dlclose: the registration's records live for the
        // process and stay reachable from the module's globals.
        handle_ = dlopen(BRINDAMOR_BUNDLE_FILE, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
#endif
    }
    ~Module() {
#if defined(_WIN32)
        if (handle_ != nullptr) FreeLibrary(handle_);
#else
        if (handle_ != nullptr) dlclose(handle_);
#endif
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    bool loaded() const { return handle_ != nullptr; }

    template <class F>
    F symbol(const char* name) const {
#if defined(_WIN32)
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(handle_, name)));
#else
        return reinterpret_cast<F>(dlsym(handle_, name));
#endif
    }

private:
#if defined(_WIN32)
    HMODULE handle_ = nullptr;
#else
    void* handle_ = nullptr;
#endif
};

TEST(Module, ExportsTheEntryPointsOfItsPlatform) {
    Module m;
    ASSERT_TRUE(m.loaded()) << BRINDAMOR_BUNDLE_FILE;
    EXPECT_NE(m.symbol<abi::GetPluginFactoryProc>(abi::kGetPluginFactoryName), nullptr);
#if defined(_WIN32)
    EXPECT_NE(m.symbol<abi::InitDllProc>(abi::kInitDllName), nullptr);
    EXPECT_NE(m.symbol<abi::ExitDllProc>(abi::kExitDllName), nullptr);
    for (const char* name : {"orvel_init_state", "orvel_process", "orvel_latency", "orvel_abi_canary_v2",
                             "__orvel_screenshot", "orvel_vst3_init"}) {
        EXPECT_NE(m.symbol<void (*)()>(name), nullptr) << name;
    }
#else
    EXPECT_NE(m.symbol<abi::ModuleEntryProc>(abi::kModuleEntryName), nullptr);
    EXPECT_NE(m.symbol<abi::ModuleExitProc>(abi::kModuleExitName), nullptr);
    // Nothing else is visible.
    for (const char* name : {"InitDll", "orvel_process", "orvel_vst3_init", "orvel_abi_canary_v2"}) {
        EXPECT_EQ(m.symbol<void (*)()>(name), nullptr) << name;
    }
#endif
}

TEST(Module, AHostsFirstSessionWithTheBundle) {
    Module m;
    ASSERT_TRUE(m.loaded());
#if defined(_WIN32)
    ASSERT_TRUE(m.symbol<abi::InitDllProc>(abi::kInitDllName)());
#else
    ASSERT_TRUE(m.symbol<abi::ModuleEntryProc>(abi::kModuleEntryName)(nullptr));
#endif
    const auto get_factory = m.symbol<abi::GetPluginFactoryProc>(abi::kGetPluginFactoryName);
    ASSERT_NE(get_factory, nullptr);
    abi::IPluginFactory* factory = get_factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(get_factory(), factory);
    ASSERT_EQ(factory->countClasses(), 1);
    abi::PClassInfo info{};
    ASSERT_EQ(factory->getClassInfo(0, &info), abi::kResultOk);
    EXPECT_STREQ(info.name, "Brindamor");
    EXPECT_EQ(std::memcmp(info.cid, brindamor::kVst3ClassId.data(), 16), 0);

    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(info.cid, abi::IComponent::iid.data(), &obj), abi::kResultOk);
    auto* component = static_cast<abi::IComponent*>(obj);
    auto* processor = query<abi::IAudioProcessor>(component);
    auto* controller = query<abi::IEditController>(component);
    ASSERT_NE(processor, nullptr);
    ASSERT_NE(controller, nullptr);
    EXPECT_GT(controller->getParameterCount(), 2080);

    abi::ProcessSetup setup{abi::kRealtime, abi::kSample32, 256, 44100.0};
    ASSERT_EQ(processor->setupProcessing(setup), abi::kResultOk);
    ASSERT_EQ(component->setActive(1), abi::kResultOk);
    std::vector<float> l(256), r(256), sl(256, 0.0f), sr(256, 0.0f), ol(256), or_(256);
    for (int i = 0; i < 256; ++i) {
        l[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(i)] = 0.5f * std::sin(0.1f * static_cast<float>(i));
    }
    float* in_main[] = {l.data(), r.data()};
    float* in_side[] = {sl.data(), sr.data()};
    float* outs[] = {ol.data(), or_.data()};
    abi::AudioBusBuffers inputs[2]{};
    inputs[0].numChannels = 2;
    inputs[0].channelBuffers32 = in_main;
    inputs[1].numChannels = 2;
    inputs[1].channelBuffers32 = in_side;
    abi::AudioBusBuffers outputs[1]{};
    outputs[0].numChannels = 2;
    outputs[0].channelBuffers32 = outs;
    abi::ProcessData data{};
    data.symbolicSampleSize = abi::kSample32;
    data.numSamples = 256;
    data.numInputs = 2;
    data.numOutputs = 1;
    data.inputs = inputs;
    data.outputs = outputs;
    for (int b = 0; b < 8; ++b) {
        ASSERT_EQ(processor->process(data), abi::kResultOk);
    }
    double energy = 0.0;
    for (const float s : ol) {
        ASSERT_TRUE(std::isfinite(s));
        energy += static_cast<double>(s) * s;
    }
    EXPECT_GT(energy, 1.0);

    orvel_shim_test::MemoryStream state;
    ASSERT_EQ(component->getState(&state), abi::kResultOk);
    EXPECT_FALSE(state.data.empty());
    ASSERT_EQ(component->setActive(0), abi::kResultOk);
    EXPECT_EQ(component->release(), 0u);
    EXPECT_EQ(factory->release(), 0u);
#if defined(_WIN32)
    EXPECT_TRUE(m.symbol<abi::ExitDllProc>(abi::kExitDllName)());
#else
    EXPECT_TRUE(m.symbol<abi::ModuleExitProc>(abi::kModuleExitName)());
#endif
}

}  // namespace
