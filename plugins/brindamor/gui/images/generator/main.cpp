// Draws the plug-in's images and writes them as PNG files.
// usage: brindamor-image-generator <roboto directory> <output directory>

#include <cstdio>
#include <exception>
#include <string>

#include "plugins/brindamor/gui/images/generator/background.hpp"

int main(int argc, char** argv) {
    using namespace brindamor::imagegen;
    // Exit status 2 means wrong arguments, 1 means an exception while loading, drawing or writing,
    // and 0 means the PNG was written.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <roboto directory> <output directory>\n", argv[0]);
        return 2;
    }
    const std::string fonts_dir = argv[1];
    const std::string out_dir = argv[2];
    try {
        using vantrel::imagegen::Font;
        // Braces fill Fonts in declaration order, so the files must stay in the order regular,
        // medium, bold.
        const Fonts fonts{Font(fonts_dir + "/RobotoCondensed-Regular.ttf"), Font(fonts_dir + "/RobotoCondensed-Medium.ttf"),
                          Font(fonts_dir + "/RobotoCondensed-Bold.ttf")};
        const vantrel::imagegen::Image im = background_image(fonts);
        // The image's own name becomes the file name, so renaming the image renames the output
        // file too.
        vantrel::imagegen::write_png(out_dir + "/" + im.name + ".png", im.width, im.height, im.channels, im.pixels);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brindamor-image-generator: %s\n", e.what());
        return 1;
    }
    return 0;
}
