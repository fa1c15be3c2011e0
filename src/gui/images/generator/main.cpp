// Draws the widget kit's images and writes them as PNG files.
// usage: vantrel-image-generator <output directory>

#include <cstdio>
#include <exception>
#include <string>

#include "art.hpp"

// Collects all pot and toggle images in memory before writing the first one, so an exception while
// drawing ends the run with status 1 and no file started.
int main(int argc, char** argv) {
    using namespace vantrel::imagegen;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    const std::string out_dir = argv[1];
    try {
        std::vector<Image> images = pot_images();
        // Moving from the returned temporary's elements hands over their pixel buffers without
        // copying.
        for (Image& t : toggle_images()) images.push_back(std::move(t));
        for (const Image& im : images) {
            // The name is only a stem: "out" and "dyn_mask" give "out/dyn_mask.png".
            write_png(out_dir + "/" + im.name + ".png", im.width, im.height, im.channels, im.pixels);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantrel-image-generator: %s\n", e.what());
        return 1;
    }
    return 0;
}
