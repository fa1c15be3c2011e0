#pragma once
// A COM layer that records every call the framework side makes through the
// seam. Install one per test (ComRecorder::Installed); the recorder is
// process-wide because the seam holds plain function pointers.

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "orvel/vst3/com_layer.hpp"

namespace orvel_test {

struct ComRecorder {
    struct Init {
        const orvel::vst3::ShimDescriptor* descriptor = nullptr;
        const orvel::vst3::ShimCallbacks* callbacks = nullptr;
        const orvel::vst3::ParamEntry* entries = nullptr;
        std::uint32_t count = 0;
    };

    std::vector<Init> inits;
    std::vector<std::string> calls;  // "shutdown", "restart 8", "begin 256", "perform 256 0.5", "end 256", "resize 10x20"
    bool resize_answer = true;

    void clear() {
        inits.clear();
        calls.clear();
        resize_answer = true;
    }

    static ComRecorder& get() {
        static ComRecorder recorder;
        return recorder;
    }

    static orvel::vst3::ComLayer layer() {
        orvel::vst3::ComLayer l;
        l.init = [](const orvel::vst3::ShimDescriptor* d, const orvel::vst3::ShimCallbacks* c,
                    const orvel::vst3::ParamEntry* e, std::uint32_t n) { get().inits.push_back(Init{d, c, e, n}); };
        l.shutdown = [] { get().calls.push_back("shutdown"); };
        l.post_restart_flags = [](orvel::vst3::ShimHandle, std::uint32_t flags) {
            get().calls.push_back(fmt::format("restart {}", flags));
        };
        l.begin_edit = [](orvel::vst3::ShimHandle, std::uint32_t id) {
            get().calls.push_back(fmt::format("begin {}", id));
        };
        l.perform_edit = [](orvel::vst3::ShimHandle, std::uint32_t id, double v) {
            get().calls.push_back(fmt::format("perform {} {}", id, v));
        };
        l.end_edit = [](orvel::vst3::ShimHandle, std::uint32_t id) {
            get().calls.push_back(fmt::format("end {}", id));
        };
        l.resize_view = [](orvel::vst3::ShimHandle, std::int32_t w, std::int32_t h) {
            get().calls.push_back(fmt::format("resize {}x{}", w, h));
            return get().resize_answer;
        };
        return l;
    }

    // Installs the recorder (cleared) for a scope, then removes it.
    class Installed {
    public:
        Installed() {
            get().clear();
            orvel::vst3::install_com_layer(layer());
        }
        ~Installed() { orvel::vst3::install_com_layer(orvel::vst3::ComLayer{}); }
        Installed(const Installed&) = delete;
        Installed& operator=(const Installed&) = delete;

        ComRecorder* operator->() const { return &get(); }
    };
};

}  // namespace orvel_test
