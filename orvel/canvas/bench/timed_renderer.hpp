#pragma once
// A renderer for benchmarks: times each frame of the renderer it wraps,
// begin to end, and counts the frames.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "orvel/canvas/render_thread.hpp"

namespace orvel::canvas {

// Times each frame of the renderer it wraps, begin to end.
class TimedRenderer final : public FrameRenderer {
public:
    TimedRenderer(std::unique_ptr<FrameRenderer> inner, std::shared_ptr<std::atomic<std::int64_t>> total_ns,
                  std::shared_ptr<std::atomic<int>> frames)
        : inner_(std::move(inner)), total_ns_(std::move(total_ns)), frames_(std::move(frames)) {}
    std::uint32_t max_dimension() const override { return inner_->max_dimension(); }
    void resize(std::uint32_t w, std::uint32_t h) override { inner_->resize(w, h); }
    void begin_frame() override {
        start_ = std::chrono::steady_clock::now();
        inner_->begin_frame();
    }
    void set_textures(std::span<const std::pair<TextureId, ImageDelta>> sets) override {
        inner_->set_textures(sets);
    }
    bool present(const UiPrimitives& p, float ppp) override { return inner_->present(p, ppp); }
    void free_textures(std::span<const TextureId> ids) override { inner_->free_textures(ids); }
    void end_frame() override {
        inner_->end_frame();
        const auto took = std::chrono::steady_clock::now() - start_;
        total_ns_->fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
        frames_->fetch_add(1);
    }

private:
    std::unique_ptr<FrameRenderer> inner_;
    std::shared_ptr<std::atomic<std::int64_t>> total_ns_;
    std::shared_ptr<std::atomic<int>> frames_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace orvel::canvas
