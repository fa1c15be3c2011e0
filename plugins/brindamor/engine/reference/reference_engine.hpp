#pragma once
// The engine's chain as it was before it was specialised and vectorised: a
// straightforward sample-by-sample version kept for tests, which compare the
// product engine with it. It stands on the product's EngineCore (state,
// lifecycle, block settings, frame coefficients, meter publication) and uses
// its oversampling filters and delay lines; only the chain is its own.

#include "plugins/brindamor/engine/engine_core.hpp"

namespace brindamor::reference {

class ReferenceEngine : public EngineCore {
public:
    ReferenceEngine() = default;

    void process(BrindamorParams& params, const EngineBlock& block);
    // The same over the framework's block records.
    void process(BrindamorParams& params, const orvel::AudioBuffers& buffers, const orvel::ProcessContext& context);
};

}  // namespace brindamor::reference
