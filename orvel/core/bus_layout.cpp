/*
 * Builds bus layouts by value: each with_ method copies the layout, appends one bus and returns
 * the copy, so calls can be chained and the original stays unchanged.
 */
#include "orvel/core/bus_layout.hpp"

namespace orvel {

namespace {

std::uint32_t sum_channels(const std::vector<BusInfo>& buses) {
    std::uint32_t total = 0;
    for (const BusInfo& bus : buses) {
        total += bus.channel_count();
    }
    return total;
}

}  // namespace

BusLayout BusLayout::stereo() { return BusLayout{}.with_input("Main", 2).with_output("Main", 2); }

BusLayout BusLayout::mono() { return BusLayout{}.with_input("Main", 1).with_output("Main", 1); }

BusLayout BusLayout::with_input(std::string_view name, std::uint32_t channels) const {
    BusLayout next = *this;
    const BusKind kind = inputs.empty() ? BusKind::Main : BusKind::Auxiliary;
    // BusInfo keeps the name as a view, so the text must outlive every copy of the layout.
    next.inputs.push_back(BusInfo::with_channels(name, channels, kind));
    return next;
}

BusLayout BusLayout::with_aux_input(std::string_view name, std::uint32_t channels) const {
    BusLayout next = *this;
    // Auxiliary even as the first input; a later with_input then also adds an auxiliary bus, since
    // the list is no longer empty.
    next.inputs.push_back(BusInfo::with_channels(name, channels, BusKind::Auxiliary));
    return next;
}

BusLayout BusLayout::with_output(std::string_view name, std::uint32_t channels) const {
    BusLayout next = *this;
    next.outputs.push_back(BusInfo::with_channels(name, channels, BusKind::Main));
    return next;
}

std::uint32_t BusLayout::total_input_channels() const { return sum_channels(inputs); }

std::uint32_t BusLayout::total_output_channels() const { return sum_channels(outputs); }

}  // namespace orvel
