#pragma once
// The canvas window handler as the window shell's WindowHandler (Windows).

#include <memory>

#include "fenestra/window.hpp"
#include "orvel/canvas/window_handler.hpp"

namespace orvel::canvas {

// Run by the shell once, inside the window's creation.
std::unique_ptr<fenestra::WindowHandler> build_window_handler(EditorBuildRecord record, fenestra::Window& window,
                                                              HandlerServices services = {});

}  // namespace orvel::canvas
