#pragma once
// The audio buses a plug-in accepts.

#include <cstdint>
#include <string_view>
#include <vector>

namespace orvel {

enum class BusKind : std::uint8_t {
    Main = 0,
    Auxiliary = 1,
};

struct BusInfo {
    static constexpr std::uint32_t kMono = 0;
    static constexpr std::uint32_t kStereo = 1;
    static constexpr std::uint32_t kExplicit = 2;  // any tag other than mono and stereo

    std::uint32_t layout = kStereo;
    std::uint32_t explicit_channels = 0;  // read only when the tag is neither mono nor stereo
    std::string_view name;
    BusKind kind = BusKind::Main;

    // One channel gives a mono bus, two a stereo bus, any other count an
    // explicit one.
    static constexpr BusInfo with_channels(std::string_view name, std::uint32_t channels, BusKind kind) {
        BusInfo bus;
        bus.name = name;
        bus.kind = kind;
        if (channels == 1) {
            bus.layout = kMono;
        } else if (channels == 2) {
            bus.layout = kStereo;
        } else {
            bus.layout = kExplicit;
            bus.explicit_channels = channels;
        }
        return bus;
    }

    constexpr std::uint32_t channel_count() const {
        switch (layout) {
            case kMono:
                return 1;
            case kStereo:
                return 2;
            default:
                return explicit_channels;
        }
    }

    friend constexpr bool operator==(const BusInfo&, const BusInfo&) = default;
};

struct BusLayout {
    std::vector<BusInfo> inputs;
    std::vector<BusInfo> outputs;

    // A layout without buses is the default-constructed one; this names it.
    static BusLayout none() { return BusLayout{}; }
    // "Main" in and "Main" out, both main.
    static BusLayout stereo();
    static BusLayout mono();

    // Main when it is the first input, auxiliary otherwise.
    [[nodiscard]] BusLayout with_input(std::string_view name, std::uint32_t channels) const;
    [[nodiscard]] BusLayout with_aux_input(std::string_view name, std::uint32_t channels) const;
    [[nodiscard]] BusLayout with_output(std::string_view name, std::uint32_t channels) const;

    std::uint32_t total_input_channels() const;
    std::uint32_t total_output_channels() const;

    friend bool operator==(const BusLayout&, const BusLayout&) = default;
};

}  // namespace orvel
