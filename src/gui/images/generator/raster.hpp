#pragma once
// A small software painter for the kit's images: a float canvas measured in
// points, shapes given as signed distances (anti-aliased analytically),
// TrueType text, and PNG output.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <stb/stb_truetype.h>

namespace vantrel::imagegen {

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    double r = 0, g = 0, b = 0;
};

// Straight (unmultiplied) colour with an opacity in [0, 1].
struct Paint {
    Rgb c;
    double a = 0;
};

inline Rgb rgb8(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }
inline Rgb operator*(Rgb c, double k) { return {c.r * k, c.g * k, c.b * k}; }
inline Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Rgb mix(Rgb a, Rgb b, double t) { return a * (1 - t) + b * t; }

inline double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }
inline double mix(double a, double b, double t) { return a + (b - a) * t; }
inline double smoothstep(double e0, double e1, double x) {
    const double t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

struct Vec3 {
    double x = 0, y = 0, z = 0;
};
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 normalize(Vec3 v) {
    const double l = std::sqrt(dot(v, v));
    return {v.x / l, v.y / l, v.z / l};
}

// The one light of every image: from the upper left, screen axes (x right,
// y down, z towards the viewer). It never turns with a control.
inline const Vec3 kLight = normalize({-0.52, -0.62, 0.59});
inline const Vec3 kHalf = normalize({kLight.x, kLight.y, kLight.z + 1.0});

// Lit colour of a surface with normal n.
struct Material {
    Rgb base;
    double ambient = 0.35;
    double diffuse = 0.65;
    double specular = 0.0;
    double shininess = 20.0;
};
Rgb shade(const Material& m, Vec3 n);

// Normal of a surface tilted by `tilt` radians away from the viewer towards
// the outward direction (dx, dy) (a unit vector in the image plane).
inline Vec3 tilted_normal(double dx, double dy, double tilt) {
    return {dx * std::sin(tilt), dy * std::sin(tilt), std::cos(tilt)};
}

// Signed distances in points (negative inside).
inline double sd_circle(double x, double y, double cx, double cy, double r) {
    return std::hypot(x - cx, y - cy) - r;
}
double sd_segment(double x, double y, double ax, double ay, double bx, double by);
double sd_round_rect(double x, double y, double cx, double cy, double hw, double hh, double radius);
double sd_triangle(double x, double y, const double (&p)[6]);

// A canvas of w x h pixels covering w / sx by h / sy points; point (0, 0) is
// at pixel position (origin_x, origin_y). Pixels hold premultiplied RGBA.
class Canvas {
public:
    Canvas(int w, int h, double size_w_pt, double size_h_pt, bool centred);

    int width() const { return w_; }
    int height() const { return h_; }
    // Points per pixel: the width of the anti-aliasing ramp.
    double aa() const { return aa_; }

    // Coverage of a shape at signed distance d.
    double cover(double d) const { return clamp01(0.5 - d / aa_); }

    // Paints f(x, y) -> Paint over the pixels whose centres lie in the point
    // rectangle (x0, y0)-(x1, y1), source over destination.
    template <class F>
    void paint(double x0, double y0, double x1, double y1, F&& f) {
        const int px0 = std::max(0, static_cast<int>(std::floor(x0 * sx_ + ox_)));
        const int py0 = std::max(0, static_cast<int>(std::floor(y0 * sy_ + oy_)));
        const int px1 = std::min(w_, static_cast<int>(std::ceil(x1 * sx_ + ox_)) + 1);
        const int py1 = std::min(h_, static_cast<int>(std::ceil(y1 * sy_ + oy_)) + 1);
        for (int py = py0; py < py1; ++py) {
            const double y = (py + 0.5 - oy_) / sy_;
            for (int px = px0; px < px1; ++px) {
                const double x = (px + 0.5 - ox_) / sx_;
                const Paint s = f(x, y);
                if (s.a > 0) blend(px, py, s);
            }
        }
    }

    // Multiplies the opacity of every pixel by f(x, y) in [0, 1].
    template <class F>
    void erase(F&& f) {
        for (int py = 0; py < h_; ++py) {
            const double y = (py + 0.5 - oy_) / sy_;
            for (int px = 0; px < w_; ++px) {
                const double k = clamp01(f((px + 0.5 - ox_) / sx_, y));
                float* p = &data_[(static_cast<std::size_t>(py) * w_ + px) * 4];
                for (int i = 0; i < 4; ++i) p[i] = static_cast<float>(p[i] * k);
            }
        }
    }

    // Blends a coverage bitmap (one byte a pixel) at pixel (px, py).
    void blend_mask(int px, int py, int mw, int mh, const unsigned char* mask, Rgb c, double alpha);

    double to_px_x(double x) const { return x * sx_ + ox_; }
    double to_px_y(double y) const { return y * sy_ + oy_; }
    double px_per_pt() const { return sx_; }

    // 8-bit straight RGBA (or RGB over nothing, for opaque images).
    std::vector<std::uint8_t> rgba8() const;
    std::vector<std::uint8_t> rgb8() const;

private:
    void blend(int px, int py, const Paint& s);

    int w_, h_;
    double sx_, sy_, ox_, oy_, aa_;
    std::vector<float> data_;
};

// A TrueType face read from a file.
class Font {
public:
    explicit Font(const std::string& path);
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Width in points of the text at the given size, with extra tracking
    // between letters.
    double measure(std::string_view utf8, double size_pt, double tracking_pt, double px_per_pt) const;
    // Cap height in points at the given size.
    double cap_height(double size_pt) const;

    const stbtt_fontinfo& info() const { return info_; }

private:
    std::vector<unsigned char> bytes_;
    stbtt_fontinfo info_{};
};

enum class Align { Left, Centre, Right };

struct TextStyle {
    const Font* font = nullptr;
    double size = 8;  // points (em size)
    Rgb colour;
    double alpha = 1;
    double tracking = 0;  // points between letters
};

// Draws one line of text: x is the left edge, centre or right edge by align;
// y is the middle of the capitals. Returns the width in points.
double draw_text(Canvas& c, const TextStyle& style, std::string_view utf8, double x, double y, Align align);

std::string upper(std::string_view s);

// Writes an 8-bit PNG (channels 3 or 4); throws on failure.
void write_png(const std::string& path, int w, int h, int channels, const std::vector<std::uint8_t>& pixels);

}  // namespace vantrel::imagegen
