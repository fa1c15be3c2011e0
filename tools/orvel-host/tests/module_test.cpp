/*
 * Checks how a bundle path is turned into the path of the module inside it, and how a module is
 * then loaded and unloaded. The inputs are small folders built in the system's temporary
 * directory, a system library and the test bundle. Expected failures go through failure_of, which
 * turns a HostError into its text so that the wording itself can be compared.
 */
#include "tools/orvel-host/module.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/orvel-host/error.hpp"

namespace {

namespace fs = std::filesystem;
using orvel::host::HostError;
using orvel::host::ModulePlatform;

// A call that returns normally yields a fixed text, so a comparison with an expected message fails
// visibly. Exceptions of other types pass through to GoogleTest.
std::string failure_of(const auto& call) {
    try {
        call();
    } catch (const HostError& e) {
        return e.what();
    }
    return "(no failure)";
}

// Must run inside a test, since current_test_info() is null elsewhere. The folder is named after
// the test without its suite, so test names have to differ across suites too. Clearing first
// removes what an aborted run left behind.
fs::path temp_dir() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const fs::path dir = fs::temp_directory_path() / (std::string("orvel-host-") + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

TEST(BundlePath, ModuleInsideTheBundleFolder) {
    struct Case {
        std::string bundle;
        ModulePlatform platform;
        std::string module;
    };
    // Trailing separators of both kinds are dropped, and the inner part is joined with '/' even
    // for Windows. Linux swaps the extension for .so, while Windows keeps the bundle's name. A
    // bare ".vst3" counts as a name without an extension, hence ".vst3.so".
    const std::vector<Case> cases{
        {"Brindamor.vst3", ModulePlatform::windows, "Brindamor.vst3/Contents/x86_64-win/Brindamor.vst3"},
        {"Brindamor.vst3", ModulePlatform::linux, "Brindamor.vst3/Contents/x86_64-linux/Brindamor.so"},
        {"/opt/vst3/Brindamor.vst3/", ModulePlatform::linux,
         "/opt/vst3/Brindamor.vst3/Contents/x86_64-linux/Brindamor.so"},
        {"C:\\Program Files\\Common Files\\VST3\\Brindamor.vst3\\\\", ModulePlatform::windows,
         "C:\\Program Files\\Common Files\\VST3\\Brindamor.vst3/Contents/x86_64-win/Brindamor.vst3"},
        {"build/My Plug.vst3", ModulePlatform::linux, "build/My Plug.vst3/Contents/x86_64-linux/My Plug.so"},
        {"plugins/Gain", ModulePlatform::linux, "plugins/Gain/Contents/x86_64-linux/Gain.so"},
        {".vst3", ModulePlatform::linux, ".vst3/Contents/x86_64-linux/.vst3.so"},
        {"Caf\xc3\xa9.vst3", ModulePlatform::windows, "Caf\xc3\xa9.vst3/Contents/x86_64-win/Caf\xc3\xa9.vst3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(orvel::host::bundle_module_path(c.bundle, c.platform), c.module) << c.bundle;
    }
}

TEST(BundlePath, ResolvesFoldersAndFilesAndNamesWhatIsMissing) {
    const fs::path dir = temp_dir();
    const std::string missing = (dir / "Missing.vst3").string();
    EXPECT_EQ(failure_of([&] { orvel::host::resolve_module_path(missing); }),
              "no VST3 bundle or module at '" + missing + "'");

    // The folder exists but has no platform folder below Contents, so the error must quote the
    // path that was tried.
    const fs::path empty_bundle = dir / "Empty.vst3";
    fs::create_directories(empty_bundle / "Contents");
    const std::string expected = orvel::host::bundle_module_path(empty_bundle.string(), orvel::host::kThisPlatform);
    EXPECT_EQ(failure_of([&] { orvel::host::resolve_module_path(empty_bundle.string()); }),
              "the bundle '" + empty_bundle.string() + "' holds no module for this platform (looked for '" +
                  expected + "')");

    const fs::path file = dir / "Single.vst3";
    // The temporary stream closes at the end of the statement, so the file is on disk before it is
    // resolved. Its content is no library: resolving does not look inside.
    std::ofstream(file) << "x";
    EXPECT_EQ(orvel::host::resolve_module_path(file.string()), file.string());

    const fs::path full = dir / "Full.vst3";
    const std::string module = orvel::host::bundle_module_path(full.string(), orvel::host::kThisPlatform);
    fs::create_directories(fs::path(module).parent_path());
    std::ofstream(fs::path(module)) << "x";
    EXPECT_EQ(orvel::host::resolve_module_path(full.string()), module);
    fs::remove_all(dir);
}

TEST(Module, LoaderFailuresNameTheFileAndTheReason) {
    const fs::path dir = temp_dir();
    const fs::path junk = dir / "Junk.vst3";
    std::ofstream(junk) << "not a library at all";
    // The rest of the message comes from the system's loader and differs by platform, so just its
    // start and the file name are checked.
    const std::string text = failure_of([&] { orvel::host::Module::load(junk.string()); });
    EXPECT_TRUE(text.starts_with("cannot load '")) << text;
    EXPECT_NE(text.find("Junk.vst3"), std::string::npos) << text;

    // A real library that is no plug-in.
#if defined(_WIN32)
    const std::string library = "C:\\windows\\system32\\kernel32.dll";
    const std::string expected = "does not export GetPluginFactory";
#else
    const std::string library = "/lib/x86_64-linux-gnu/libm.so.6";
    const std::string expected = "does not export ModuleEntry and ModuleExit";
#endif
    // The library's place depends on the system, so the check is skipped where it is absent.
    if (fs::exists(library)) {
        const std::string other = failure_of([&] { orvel::host::Module::load(library); });
        EXPECT_NE(other.find(expected), std::string::npos) << other;
    }
    fs::remove_all(dir);
}

TEST(Module, LoadsTheTestBundleAndUnloadsIt) {
    std::unique_ptr<orvel::host::Module> module = orvel::host::Module::load(ORVEL_HOST_TEST_BUNDLE);
    ASSERT_NE(module->factory(), nullptr);
    EXPECT_TRUE(fs::path(module->path()).is_absolute());
    EXPECT_EQ(module->factory()->countClasses(), 1);
    EXPECT_NO_THROW(module->unload());
    EXPECT_EQ(module->factory(), nullptr);
    EXPECT_NO_THROW(module->unload());  // a second time does nothing
}

}  // namespace
