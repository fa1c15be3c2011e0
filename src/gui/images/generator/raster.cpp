/*
 * Implements the painter: shapes become signed distances, distances become coverage, and coverage
 * is composited into a float canvas that is converted to bytes at the end. Shape and glyph drawing
 * both end in Canvas::blend, which keeps the pixels premultiplied; the two export methods turn
 * that state into bytes for write_png. Text takes a parallel path, from UTF-8 to code points to
 * glyph bitmaps, and measuring and drawing must advance the pen by the same rule or aligned text
 * drifts.
 */
#include "raster.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace vantrel::imagegen {

// Expects a unit normal. The highlight is added on top of the base colour, untinted, so a channel
// may exceed 1; blend clamps it later.
Rgb shade(const Material& m, Vec3 n) {
    const double diffuse = std::max(0.0, dot(n, kLight));
    const double highlight = m.specular > 0 ? m.specular * std::pow(std::max(0.0, dot(n, kHalf)), m.shininess) : 0.0;
    const double k = m.ambient + m.diffuse * diffuse;
    return {m.base.r * k + highlight, m.base.g * k + highlight, m.base.b * k + highlight};
}

double sd_segment(double x, double y, double ax, double ay, double bx, double by) {
    const double pax = x - ax, pay = y - ay, bax = bx - ax, bay = by - ay;
    // Projects the point onto the line and clamps to the ends, which gives round caps. The two
    // ends must differ, since the squared length is the divisor.
    const double h = clamp01((pax * bax + pay * bay) / (bax * bax + bay * bay));
    return std::hypot(pax - bax * h, pay - bay * h);
}

// Shrinks the box by the radius, measures to that core, then subtracts the radius. With hw 5 and
// radius 1, a point level with the centre and 7 to its right has qx 3 and a distance of 2.
double sd_round_rect(double x, double y, double cx, double cy, double hw, double hh, double radius) {
    const double qx = std::abs(x - cx) - hw + radius;
    const double qy = std::abs(y - cy) - hh + radius;
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
}

double sd_triangle(double x, double y, const double (&p)[6]) {
    double d = 1e30;
    double s = 1;
    // j trails i, so the edges visited are 0-2, 1-0 and 2-1. Each edge crossed by a ray towards +x
    // flips the sign, and an odd count leaves it negative, meaning inside.
    for (int i = 0, j = 2; i < 3; j = i++) {
        const double xi = p[2 * i], yi = p[2 * i + 1], xj = p[2 * j], yj = p[2 * j + 1];
        d = std::min(d, sd_segment(x, y, xi, yi, xj, yj));
        // Crossing test for the inside.
        if (((yi > y) != (yj > y)) && (x < (xj - xi) * (y - yi) / (yj - yi) + xi)) s = -s;
    }
    return s * d;
}

// aa_ relies on sx_ and sy_ being declared, and so initialised, before it. For 209 pixels over
// 88.2 points the scale is about 2.37 and aa_ about 0.42 points.
Canvas::Canvas(int w, int h, double size_w_pt, double size_h_pt, bool centred)
    : w_(w), h_(h), sx_(w / size_w_pt), sy_(h / size_h_pt),
      ox_(centred ? w / 2.0 : 0.0), oy_(centred ? h / 2.0 : 0.0),
      aa_(2.0 / (sx_ + sy_)), data_(static_cast<std::size_t>(w) * h * 4, 0.0f) {}

// Does no bounds check, so callers clip first. Colour is multiplied by alpha here: half-opaque
// white on an empty pixel stores 0.5 in all four channels.
void Canvas::blend(int px, int py, const Paint& s) {
    const double a = clamp01(s.a);
    float* d = &data_[(static_cast<std::size_t>(py) * w_ + px) * 4];
    const double k = 1 - a;
    d[0] = static_cast<float>(clamp01(s.c.r) * a + d[0] * k);
    d[1] = static_cast<float>(clamp01(s.c.g) * a + d[1] * k);
    d[2] = static_cast<float>(clamp01(s.c.b) * a + d[2] * k);
    d[3] = static_cast<float>(a + d[3] * k);
}

void Canvas::blend_mask(int px, int py, int mw, int mh, const unsigned char* mask, Rgb c, double alpha) {
    for (int y = 0; y < mh; ++y) {
        const int ty = py + y;
        if (ty < 0 || ty >= h_) continue;
        for (int x = 0; x < mw; ++x) {
            const int tx = px + x;
            if (tx < 0 || tx >= w_) continue;
            const unsigned char m = mask[y * mw + x];
            if (m != 0) blend(tx, ty, {c, alpha * m / 255.0});
        }
    }
}

namespace {
// Clamping before rounding keeps the cast within 0 to 255.
std::uint8_t to8(double v) { return static_cast<std::uint8_t>(std::lround(clamp01(v) * 255.0)); }
}  // namespace

std::vector<std::uint8_t> Canvas::rgba8() const {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w_) * h_ * 4);
    for (std::size_t i = 0; i < out.size(); i += 4) {
        const double a = data_[i + 3];
        const std::uint8_t a8 = to8(a);
        out[i + 3] = a8;
        if (a8 == 0) continue;  // fully transparent pixels stay (0, 0, 0, 0)
        // Undoes the premultiplication; the skip above also keeps a zero alpha from becoming the
        // divisor.
        for (int k = 0; k < 3; ++k) out[i + k] = to8(data_[i + k] / a);
    }
    return out;
}

// Drops alpha without dividing by it, so a partly covered pixel comes out as if laid over black.
std::vector<std::uint8_t> Canvas::rgb8() const {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w_) * h_ * 3);
    for (std::size_t p = 0, n = static_cast<std::size_t>(w_) * h_; p < n; ++p) {
        for (int k = 0; k < 3; ++k) out[p * 3 + k] = to8(data_[p * 4 + k]);
    }
    return out;
}

Font::Font(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open font " + path);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // info_ keeps a pointer into bytes_, so the buffer must stay unchanged for the life of the
    // font. The empty test comes first because the offset lookup reads the header.
    if (bytes_.empty() || stbtt_InitFont(&info_, bytes_.data(), stbtt_GetFontOffsetForIndex(bytes_.data(), 0)) == 0) {
        throw std::runtime_error("cannot read font " + path);
    }
}

namespace {

// Decodes UTF-8 into code points (invalid bytes become U+FFFD).
std::vector<int> code_points(std::string_view s) {
    std::vector<int> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // n is the number of continuation bytes announced by the lead byte, or -1 if it cannot
        // start a sequence.
        int n = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        // A sequence cut off by the end of the string also lands here; stepping a single byte lets
        // decoding resume at the next possible lead.
        if (n < 0 || i + n >= s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // For the bytes C3 A9, n is 1, the lead keeps 3, and the loop yields (3 << 6) | 0x29 =
        // 0xE9.
        int cp = n == 0 ? b : b & (0x3F >> n);
        for (int k = 1; k <= n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += n + 1;
    }
    return out;
}

}  // namespace

double Font::measure(std::string_view utf8, double size_pt, double tracking_pt, double px_per_pt) const {
    const double scale = stbtt_ScaleForMappingEmToPixels(&info_, static_cast<float>(size_pt * px_per_pt));
    const std::vector<int> cps = code_points(utf8);
    double w = 0;
    for (std::size_t i = 0; i < cps.size(); ++i) {
        int advance = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(&info_, cps[i], &advance, &lsb);
        w += advance * scale;
        // Kerning and tracking apply only between letters, so nothing trails the last one and
        // centred text stays centred.
        if (i + 1 < cps.size()) w += stbtt_GetCodepointKernAdvance(&info_, cps[i], cps[i + 1]) * scale + tracking_pt * px_per_pt;
    }
    return w / px_per_pt;
}

double Font::cap_height(double size_pt) const {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The box is in font units with y upwards from the baseline, so y1 is the height of the
    // capital.
    stbtt_GetCodepointBox(&info_, 'H', &x0, &y0, &x1, &y1);
    return y1 * stbtt_ScaleForMappingEmToPixels(&info_, static_cast<float>(size_pt));
}

double draw_text(Canvas& c, const TextStyle& st, std::string_view utf8, double x, double y, Align align) {
    const stbtt_fontinfo& info = st.font->info();
    const double ppp = c.px_per_pt();
    const double width = st.font->measure(utf8, st.size, st.tracking, ppp);
    const double left = align == Align::Left ? x : align == Align::Centre ? x - width / 2 : x - width;
    const float scale = stbtt_ScaleForMappingEmToPixels(&info, static_cast<float>(st.size * ppp));
    double pen = c.to_px_x(left);
    // Canvas y grows downwards, so the baseline sits half a cap height below the requested middle.
    const double baseline = c.to_px_y(y + st.font->cap_height(st.size) / 2);
    const int base_i = static_cast<int>(std::floor(baseline));
    const auto shift_y = static_cast<float>(baseline - base_i);
    const std::vector<int> cps = code_points(utf8);
    std::vector<unsigned char> bitmap;
    for (std::size_t i = 0; i < cps.size(); ++i) {
        const int glyph = stbtt_FindGlyphIndex(&info, cps[i]);
        // The whole part places the bitmap and the fraction goes to the rasteriser: a pen at 10.3
        // gives pixel 10 and shift 0.3, which keeps letter spacing even.
        const int pen_i = static_cast<int>(std::floor(pen));
        const auto shift_x = static_cast<float>(pen - pen_i);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetGlyphBitmapBoxSubpixel(&info, glyph, scale, scale, shift_x, shift_y, &x0, &y0, &x1, &y1);
        const int gw = x1 - x0, gh = y1 - y0;
        // Glyphs without ink, such as the space, have an empty box but still move the pen below.
        if (gw > 0 && gh > 0) {
            bitmap.assign(static_cast<std::size_t>(gw) * gh, 0);
            stbtt_MakeGlyphBitmapSubpixel(&info, bitmap.data(), gw, gh, gw, scale, scale, shift_x, shift_y, glyph);
            c.blend_mask(pen_i + x0, base_i + y0, gw, gh, bitmap.data(), st.colour, st.alpha);
        }
        int advance = 0, lsb = 0;
        stbtt_GetGlyphHMetrics(&info, glyph, &advance, &lsb);
        pen += advance * scale;
        // Must match the spacing rule in Font::measure, which supplied the width used for
        // alignment.
        if (i + 1 < cps.size()) pen += stbtt_GetCodepointKernAdvance(&info, cps[i], cps[i + 1]) * scale + st.tracking * ppp;
    }
    return width;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& ch : out) {
        // Only ASCII letters change; bytes of multi-byte UTF-8 sequences fall outside the range
        // and pass through intact.
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    return out;
}

void write_png(const std::string& path, int w, int h, int channels, const std::vector<std::uint8_t>& pixels) {
    std::vector<std::uint8_t> file;
    // Appends, since the encoder may deliver its output in more than one call.
    const auto sink = [](void* ctx, void* data, int size) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(ctx);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        out->insert(out->end(), bytes, bytes + size);
    };
    if (stbi_write_png_to_func(sink, &file, w, h, channels, pixels.data(), w * channels) == 0) {
        throw std::runtime_error("cannot encode " + path);
    }
    // The data goes to a sibling file first, so an exception while encoding or writing leaves an
    // existing target as it was. The inner scope closes the stream before the rename.
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        if (!out) throw std::runtime_error("cannot write " + tmp);
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot rename " + tmp + " to " + path);
}

}  // namespace vantrel::imagegen
