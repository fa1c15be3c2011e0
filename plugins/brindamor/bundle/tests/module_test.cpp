// The built bundle loaded through the platform's loader, as a host loads it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "orvel/testing/heap_counter.hpp"
#include "orvel/vst3/abi/abi.hpp"
#include "orvel/vst3/shim/tests/fake_host.hpp"
#include "orvel/vst3/shim/tests/host_buses.hpp"
#include "plugins/brindamor/identity.hpp"

#include "orvel/core/windows.hpp"

#if defined(_WIN32)
#include <malloc.h>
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
        handle_ = dlopen(BRINDAMOR_BUNDLE_FILE, RTLD_NOW | RTLD_LOCAL);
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

    // The platform's init and exit entry points.
    bool enter() const {
#if defined(_WIN32)
        return symbol<abi::InitDllProc>(abi::kInitDllName)();
#else
        return symbol<abi::ModuleEntryProc>(abi::kModuleEntryName)(handle_);
#endif
    }
    bool exit() const {
#if defined(_WIN32)
        return symbol<abi::ExitDllProc>(abi::kExitDllName)();
#else
        return symbol<abi::ModuleExitProc>(abi::kModuleExitName)();
#endif
    }
    abi::IPluginFactory* factory() const {
        return symbol<abi::GetPluginFactoryProc>(abi::kGetPluginFactoryName)();
    }

private:
#if defined(_WIN32)
    HMODULE handle_ = nullptr;
#else
    void* handle_ = nullptr;
#endif
};

constexpr int kBlock = 256;

// An instance of the bundle's class, released at the end of scope.
class BundleInstance {
public:
    explicit BundleInstance(abi::IPluginFactory* factory) {
        abi::PClassInfo info{};
        if (factory->getClassInfo(0, &info) != abi::kResultOk) {
            return;
        }
        void* obj = nullptr;
        if (factory->createInstance(info.cid, abi::IComponent::iid.data(), &obj) == abi::kResultOk) {
            component = static_cast<abi::IComponent*>(obj);
            processor = query<abi::IAudioProcessor>(component);
            controller = query<abi::IEditController>(component);
        }
    }
    ~BundleInstance() {
        if (component != nullptr) {
            EXPECT_EQ(component->release(), 0u);
        }
    }
    BundleInstance(const BundleInstance&) = delete;
    BundleInstance& operator=(const BundleInstance&) = delete;

    // Set-up, activation and `blocks` blocks of a sine on the main input
    // (the side-chain silent); the energy of the last left output block.
    double run(int blocks) {
        abi::ProcessSetup setup{abi::kRealtime, abi::kSample32, kBlock, 44100.0};
        EXPECT_EQ(processor->setupProcessing(setup), abi::kResultOk);
        EXPECT_EQ(component->setActive(1), abi::kResultOk);
        std::vector<float> l(kBlock), r(kBlock), sl(kBlock, 0.0f), sr(kBlock, 0.0f), ol(kBlock), or_(kBlock);
        for (int i = 0; i < kBlock; ++i) {
            l[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(i)] =
                0.5f * std::sin(0.1f * static_cast<float>(i));
        }
        orvel_shim_test::HostBuses<float> buses({l.data(), r.data(), sl.data(), sr.data(), ol.data(), or_.data()});
        abi::ProcessData data = buses.data(kBlock);
        for (int b = 0; b < blocks; ++b) {
            EXPECT_EQ(processor->process(data), abi::kResultOk);
        }
        double energy = 0.0;
        for (const float s : ol) {
            EXPECT_TRUE(std::isfinite(s));
            energy += static_cast<double>(s) * s;
        }
        EXPECT_EQ(component->setActive(0), abi::kResultOk);
        return energy;
    }

    abi::IComponent* component = nullptr;
    abi::IAudioProcessor* processor = nullptr;
    abi::IEditController* controller = nullptr;
};

// Heap bytes in use since construction, on the heap the module allocates
// from: every heap of the process on Windows (the DLL carries its own C++
// runtime), else the counting allocator of the test executable, which the
// module's heap calls reach too (all threads: the engine's worker thread
// frees what its start allocated; under the sanitizers the C heap is not
// counted, but the leak checker sees what an unload left unreachable).
class HeapProbe {
public:
    HeapProbe() : start_(in_use()) {}
    std::ptrdiff_t growth() const { return in_use() - start_; }

private:
#if defined(_WIN32)
    // The C runtime's heap, where the module's allocations live. The process
    // heaps would also count what Wine keeps of exited threads, which it
    // frees later and not always by the same amount.
    static std::ptrdiff_t in_use() {
        const HANDLE heap = reinterpret_cast<HANDLE>(_get_heap_handle());
        std::ptrdiff_t total = 0;
        if (!HeapLock(heap)) {
            return total;
        }
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heap, &entry)) {
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) {
                total += static_cast<std::ptrdiff_t>(entry.cbData);
            }
        }
        HeapUnlock(heap);
        return total;
    }
#else
    static std::ptrdiff_t in_use() { return orvel_test::heap_bytes_in_use(); }
#endif
    std::ptrdiff_t start_;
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
    // The screenshot export, and nothing else.
    EXPECT_NE(m.symbol<void (*)()>("__orvel_screenshot"), nullptr);
    for (const char* name : {"InitDll", "orvel_process", "orvel_vst3_init", "orvel_abi_canary_v2"}) {
        EXPECT_EQ(m.symbol<void (*)()>(name), nullptr) << name;
    }
#endif
}

// A host that scans or reloads plug-ins: load, init, the factory's class, an
// instance (its parameters and state; with `process`, also set up, activated
// and given blocks), release, exit, unload.
void host_session(bool process) {
    Module m;
    ASSERT_TRUE(m.loaded());
    ASSERT_TRUE(m.enter());
    abi::IPluginFactory* factory = m.factory();
    ASSERT_NE(factory, nullptr);
    {
        BundleInstance inst(factory);
        ASSERT_NE(inst.controller, nullptr) << "registered again after the previous unload";
        EXPECT_EQ(inst.controller->getParameterCount(), 132 + 2080);
        abi::ParameterInfo p{};
        EXPECT_EQ(inst.controller->getParameterInfo(132 + 2079, p), abi::kResultOk);
        orvel_shim_test::MemoryStream state;
        EXPECT_EQ(inst.component->getState(&state), abi::kResultOk);
        if (process) {
            EXPECT_GT(inst.run(2), 1.0);
        }
    }
    EXPECT_EQ(factory->release(), 0u);
    EXPECT_TRUE(m.exit());
}

constexpr int kCycles = 20;

// What kCycles host sessions leave on the heap.
std::ptrdiff_t reload_growth(bool process) {
    const HeapProbe heap;
    for (int i = 0; i < kCycles && !testing::Test::HasFatalFailure(); ++i) {
        host_session(process);
    }
    return heap.growth();
}

// What kCycles loads and unloads leave without a call into the module:
// nothing natively; on Windows the statically linked C++ runtime's emergency
// exception pool, which every load of the DLL allocates and no unload frees.
std::ptrdiff_t bare_reload_growth() {
    const HeapProbe heap;
    for (int i = 0; i < kCycles; ++i) {
        const Module m;
        EXPECT_TRUE(m.loaded());
    }
    return heap.growth();
}

// The first sessions settle what the C++ runtime and the loader keep for the
// rest of the process. The registration alone used to leave some 380 KB per
// cycle.
void expect_reloads_leave_nothing(bool process) {
    for (int i = 0; i < 2; ++i) {
        host_session(process);
    }
    const std::ptrdiff_t bare = bare_reload_growth();
    const std::ptrdiff_t growth = reload_growth(process);
    std::printf("heap growth over %d reload cycles%s: %td bytes, %td of them without a call into the module\n",
                kCycles, process ? " with processing" : "", growth, bare);
    EXPECT_LE(growth - bare, 0);
}

TEST(Module, ReloadCyclesLeaveNoHeapBehind) { expect_reloads_leave_nothing(false); }

// Activation starts the engine's background line worker, which must be gone
// with the last instance.
TEST(Module, ReloadCyclesWithProcessingLeaveNoHeapBehind) { expect_reloads_leave_nothing(true); }

TEST(Module, AHostsFirstSessionWithTheBundle) {
    Module m;
    ASSERT_TRUE(m.loaded());
    ASSERT_TRUE(m.enter());
    abi::IPluginFactory* factory = m.factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(m.factory(), factory);
    ASSERT_EQ(factory->countClasses(), 1);
    abi::PClassInfo info{};
    ASSERT_EQ(factory->getClassInfo(0, &info), abi::kResultOk);
    EXPECT_STREQ(info.name, "Brindamor");
    EXPECT_EQ(std::memcmp(info.cid, brindamor::kVst3ClassId.data(), 16), 0);
    {
        BundleInstance inst(factory);
        ASSERT_NE(inst.processor, nullptr);
        ASSERT_NE(inst.controller, nullptr);
        EXPECT_EQ(inst.controller->getParameterCount(), 132 + 2080);
        EXPECT_GT(inst.run(8), 1.0);
        orvel_shim_test::MemoryStream state;
        ASSERT_EQ(inst.component->getState(&state), abi::kResultOk);
        EXPECT_FALSE(state.data.empty());
    }
    EXPECT_EQ(factory->release(), 0u);
    EXPECT_TRUE(m.exit());
}

// While an instance lives, an exit keeps what the instance needs; the next
// exit without instances frees it; the next factory call registers again,
// also in a module that stayed loaded.
TEST(Module, ExitFreesTheRegistrationOnlyWithoutInstances) {
    Module m;
    ASSERT_TRUE(m.loaded());
    ASSERT_TRUE(m.enter());
    abi::IPluginFactory* factory = m.factory();
    ASSERT_NE(factory, nullptr);
    abi::PClassInfo info{};
    {
        BundleInstance inst(factory);
        ASSERT_NE(inst.controller, nullptr);
        EXPECT_TRUE(m.exit());
        // The host broke the order; the instance still has its records.
        EXPECT_EQ(inst.controller->getParameterCount(), 132 + 2080);
        abi::ParameterInfo p{};
        EXPECT_EQ(inst.controller->getParameterInfo(132 + 2079, p), abi::kResultOk);
        EXPECT_EQ(orvel_shim_test::narrow(p.title), "MIDI Ch 16 Pitch Bend");
        EXPECT_GT(inst.run(2), 1.0);
        EXPECT_EQ(factory->getClassInfo(0, &info), abi::kResultOk);
    }

    // Nested init / exit pairs: only the outermost exit frees.
    ASSERT_TRUE(m.enter());
    ASSERT_TRUE(m.enter());
    EXPECT_TRUE(m.exit());
    EXPECT_EQ(factory->getClassInfo(0, &info), abi::kResultOk);
    EXPECT_TRUE(m.exit());
    EXPECT_EQ(factory->getClassInfo(0, &info), abi::kInvalidArgument);  // nothing registered now
    void* obj = nullptr;
    EXPECT_NE(factory->createInstance(reinterpret_cast<abi::FIDString>(brindamor::kVst3ClassId.data()),
                                      abi::IComponent::iid.data(), &obj),
              abi::kResultOk);
    EXPECT_EQ(obj, nullptr);

    ASSERT_TRUE(m.enter());
    ASSERT_EQ(m.factory(), factory);
    ASSERT_EQ(factory->getClassInfo(0, &info), abi::kResultOk);
    EXPECT_STREQ(info.name, "Brindamor");
    {
        BundleInstance inst(factory);
        ASSERT_NE(inst.controller, nullptr);
        EXPECT_EQ(inst.controller->getParameterCount(), 132 + 2080);
        EXPECT_GT(inst.run(2), 1.0);
    }
    EXPECT_EQ(factory->release(), 0u);
    EXPECT_TRUE(m.exit());
}

}  // namespace
