// The offscreen screenshot of Brindamor's editor over a temporary instance.

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "orvel/core/screenshot.hpp"
#include "orvel/utils/state_apply.hpp"
#include "plugins/brindamor/descriptor.hpp"
#include "plugins/brindamor/editor_factory.hpp"
#include "plugins/brindamor/runtime/exports.hpp"
#include "plugins/brindamor/runtime/wrapper.hpp"

namespace {

using brindamor::orvel_runtime::HotShellWrapper;

// A temporary instance for an offscreen screenshot.
class ScreenshotInstance final : public orvel::ScreenshotInstance {
public:
    // Shared ownership: the caller works on the same parameter object that the wrapper holds, not
    // on a copy.
    std::shared_ptr<orvel::Params> params() const override { return wrapper_.params; }
    std::optional<std::string> load_state_for_screenshot(std::span<const std::uint8_t> state) override {
        // The state goes into the parameter set that create_editor() also uses, so an editor made
        // from this instance works on the loaded values. A failure is passed on as its message
        // text; an empty optional means success.
        const auto error = orvel::load_state_for_screenshot(*wrapper_.params, brindamor::plugin_id(), state);
        if (error) {
            return error->message();
        }
        return std::nullopt;
    }
    std::unique_ptr<orvel::Editor> create_editor() override { return brindamor::create_editor(wrapper_.params); }

private:
    // Held by value, so loading a state changes the parameters of this temporary instance and not
    // those of another wrapper.
    HotShellWrapper wrapper_;
};

class ScreenshotPlugin final : public orvel::ScreenshotPlugin {
public:
    std::string_view wrapper_type() const override { return HotShellWrapper::kTypeName; }
    std::unique_ptr<orvel::ScreenshotInstance> new_instance() const override {
        return std::make_unique<ScreenshotInstance>();
    }
};

}  // namespace


std::int32_t brindamor::screenshot_export(const std::uint8_t* state, std::size_t state_length,
                                          const std::uint8_t* path, std::size_t path_length, double scale) noexcept {
    // A factory without data members, kept on the stack for the length of the call. The function
    // is noexcept, so an exception that reached it would end the process.
    const ScreenshotPlugin plugin;
    return orvel::screenshot_export(state, state_length, path, path_length, scale, plugin);
}
