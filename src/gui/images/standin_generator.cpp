// Writes the widget kit's images as flat shapes at their final pixel sizes:
// a placeholder set so that the kit builds and draws.
// standin_generator <output directory>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Pixels are interleaved rows, top row first, and start at zero, so a four-channel image begins
// fully transparent.
struct Image {
    int w, h, channels;
    std::vector<std::uint8_t> px;
    Image(int width, int height, int ch) : w(width), h(height), channels(ch), px(std::size_t(width) * height * ch, 0) {}
};

// Coverage of a disc of radius r around (cx, cy) at pixel (x, y), with a one
// pixel soft edge.
double disc(double x, double y, double cx, double cy, double r) {
    // Distances run between pixel indices. With r = 3, a pixel at distance 2.5 gets 1, at 3 gets
    // 0.5 and at 3.5 gets 0.
    const double d = std::hypot(x - cx, y - cy);
    return std::clamp(r - d + 0.5, 0.0, 1.0);
}

// Source-over blending with straight, not premultiplied, alpha. The caller must keep x and y
// inside the image, as nothing is checked here.
void blend(Image& img, int x, int y, int r, int g, int b, double a) {
    if (a <= 0.0) return;
    std::uint8_t* p = &img.px[(std::size_t(y) * img.w + x) * img.channels];
    const double da = img.channels == 4 ? p[3] / 255.0 : 1.0;
    // Dividing by the combined alpha keeps soft edges in the full colour: a = 0.5 over a clear
    // pixel gives the colour unchanged and alpha 128.
    const double oa = a + da * (1.0 - a);
    const int c[3] = {r, g, b};
    for (int i = 0; i < 3; ++i) {
        const double v = oa > 0 ? (c[i] * a + p[i] * da * (1.0 - a)) / oa : 0.0;
        p[i] = static_cast<std::uint8_t>(std::lround(v));
    }
    if (img.channels == 4) p[3] = static_cast<std::uint8_t>(std::lround(oa * 255.0));
}

// A negative centre coordinate means the middle of that axis, (209 - 1) / 2 = 104 for a 209 pixel
// side.
void fill_disc(Image& img, double r, int cr, int cg, int cb, double cx = -1, double cy = -1) {
    if (cx < 0) cx = (img.w - 1) / 2.0;
    if (cy < 0) cy = (img.h - 1) / 2.0;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) blend(img, x, y, cr, cg, cb, disc(x, y, cx, cy, r));
}

// The right and bottom edges are exclusive, and the rectangle is clipped to the image before blend
// indexes it.
void fill_rect(Image& img, int x0, int y0, int x1, int y1, int r, int g, int b) {
    for (int y = std::max(0, y0); y < std::min(img.h, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(img.w, x1); ++x) blend(img, x, y, r, g, b, 1.0);
}

// Reports a failure on stderr and returns false, leaving it to main to go on.
bool write(const std::string& dir, const char* name, const Image& img) {
    const std::string path = dir + "/" + name + ".png";
    if (stbi_write_png(path.c_str(), img.w, img.h, img.channels, img.px.data(), img.w * img.channels) == 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: standin_generator <output directory>\n");
        return 2;
    }
    const std::string dir = argv[1];
    // The &= form still calls write after a failure, so one bad file does not stop the rest; the
    // exit code is then 1.
    bool ok = true;

    Image l1(209, 209, 4);  // scale dots outside the live ring
    for (int i = 0; i <= 10; ++i) {
        // Eleven dots 30 degrees apart. With y pointing down, i = 0 lands lower left, i = 5
        // straight up at (104, 12) and i = 10 lower right.
        const double a = -2.6179941 + i * 0.52359881 - 1.5707963;
        fill_disc(l1, 3.0, 200, 200, 200, 104 + 92 * std::cos(a), 104 + 92 * std::sin(a));
    }
    ok &= write(dir, "pot_l1", l1);
    Image l2(209, 209, 4);  // a faint shadow inside the link ring
    fill_disc(l2, 70.0, 0, 0, 0);
    // Scales only the alpha bytes, so full coverage goes from 255 to 85.
    for (auto i = std::size_t{3}; i < l2.px.size(); i += 4) l2.px[i] = static_cast<std::uint8_t>(l2.px[i] / 3);
    ok &= write(dir, "pot_l2", l2);
    Image l3(148, 148, 4);
    fill_disc(l3, 70.0, 40, 40, 44);
    ok &= write(dir, "pot_l3", l3);
    Image l4(136, 137, 4);
    fill_disc(l4, 64.0, 70, 70, 76);
    ok &= write(dir, "pot_l4", l4);
    Image l5(107, 107, 4);
    fill_disc(l5, 50.0, 96, 96, 104);
    ok &= write(dir, "pot_l5", l5);
    Image l8(209, 209, 4);  // the pointer, straight up
    // Covers columns 101 to 107, centred on column 104.
    fill_rect(l8, 101, 44, 108, 84, 250, 250, 250);
    ok &= write(dir, "pot_l8", l8);
    Image colour(209, 209, 4);
    fill_disc(colour, 100.0, 255, 91, 0);
    ok &= write(dir, "dyn_colour", colour);
    Image mask(209, 209, 4);  // a dot near the top, seen through the colour
    fill_disc(mask, 6.0, 255, 255, 255, 104, 38);
    ok &= write(dir, "dyn_mask", mask);

    const char* toggles[3] = {"toggle_top", "toggle_middle", "toggle_bottom"};
    for (int k = 0; k < 3; ++k) {
        Image t(98, 98, 4);
        fill_disc(t, 34.0, 60, 60, 66);
        // The light block starts at row 24, 46 or 68 for top, middle and bottom. It is drawn after
        // the disc so that it lies over it.
        const int y = 24 + k * 22;
        fill_rect(t, 41, y, 57, y + 16, 220, 220, 224);
        ok &= write(dir, toggles[k], t);
    }

    Image bg(1521, 1285, 3);
    for (std::size_t i = 0; i < bg.px.size(); i += 3) {
        bg.px[i] = 36;
        bg.px[i + 1] = 36;
        bg.px[i + 2] = 40;
    }
    fill_rect(bg, 0, 0, 1521, 60, 56, 56, 62);
    ok &= write(dir, "background", bg);
    return ok ? 0 : 1;
}
