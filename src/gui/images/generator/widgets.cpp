// Pot layers and toggle positions.
//
// Pot, bottom to top: l1 scale ticks (outside the live arc), l2 the recessed
// track of the live arc, l3 the skirt flange, l4 the fluted body, l5 the spun
// cap, the dynamic layer (the flutes: a fixed lit colour seen through a mask
// that turns with the value) and l8 the pointer. Everything but the mask and
// l8 is lit from the fixed light and never turns.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "art.hpp"

namespace vantrel::imagegen {

namespace {

constexpr double kTravel = 300.0 * kPi / 180.0;  // the pot's angle range
constexpr double kFlange = 29.9;                  // skirt radius
constexpr double kBody = 28.2;
constexpr double kCap = 22.2;
constexpr double kFlutesInner = kCap + 0.45;
constexpr double kFlutesOuter = kBody - 0.35;
constexpr int kFlutes = 30;

const double kLightAz = std::atan2(kLight.y, kLight.x);  // azimuth of the light in the image plane

// Angle of a point from straight up, clockwise (the pot's own angle).
double pot_angle(double x, double y) { return std::atan2(x, -y); }

Image take(Canvas& c, const std::string& name) {
    return {name, c.width(), c.height(), 4, c.rgba8()};
}

// Smooth 1-D value noise with unit period.
double noise1(double t) {
    const auto hash = [](std::int64_t i) {
        auto h = static_cast<std::uint32_t>(i) * 2654435761u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return static_cast<double>(h & 0xffffu) / 65535.0;
    };
    const double f = std::floor(t);
    const double u = t - f;
    const double s = u * u * (3 - 2 * u);
    const auto i = static_cast<std::int64_t>(f);
    return mix(hash(i), hash(i + 1), s) * 2 - 1;
}

Image pot_l1() {
    Canvas c(209, 209, 88.2, 88.2, true);
    const Rgb major = rgb8(196, 196, 190);
    const Rgb minor = rgb8(176, 176, 170);
    c.paint(-44.1, -44.1, 44.1, 44.1, [&](double x, double y) {
        const double r = std::hypot(x, y);
        if (r < 35.5 || r > 41.5) return Paint{};
        // Thirteen marks, one every 25 degrees: none lies level with the
        // centre, where the toggles' side labels reach in.
        double best = 1e9;
        bool end = false;
        for (int k = 0; k <= 12; ++k) {
            const double a = -kTravel / 2 + kTravel * k / 12.0;
            const double dx = std::sin(a), dy = -std::cos(a);
            const bool is_end = k == 0 || k == 12;
            const double outer = is_end ? 40.6 : 39.4;
            const double d = sd_segment(x, y, dx * 36.7, dy * 36.7, dx * outer, dy * outer) - (is_end ? 0.55 : 0.45);
            if (d < best) {
                best = d;
                end = is_end;
            }
        }
        return Paint{end ? major : minor, c.cover(best)};
    });
    return take(c, "pot_l1");
}

Image pot_l2() {
    // The recessed channel of the live arc: dark floor, the wall that faces
    // the light catches a thin highlight.
    Canvas c(209, 209, 88.2, 88.2, true);
    const double inner = kLiveRing - 1.2, outer = kLiveRing + 1.2;
    const double lx = kLight.x, ly = kLight.y;
    const double ll = std::hypot(lx, ly);
    c.paint(-44.1, -44.1, 44.1, 44.1, [&](double x, double y) {
        const double r = std::hypot(x, y);
        if (r < inner - 1 || r > outer + 1) return Paint{};
        const double a = pot_angle(x, y);
        double d;
        if (std::abs(a) <= kTravel / 2) {
            d = std::abs(r - kLiveRing) - 1.2;
        } else {
            const double e = a > 0 ? kTravel / 2 : -kTravel / 2;
            d = sd_circle(x, y, std::sin(e) * kLiveRing, -std::cos(e) * kLiveRing, 1.2);
        }
        const double cov = c.cover(d);
        if (cov <= 0) return Paint{};
        // Which wall faces the light here: the inner wall on the lit side,
        // the outer wall on the far side.
        const double facing = (x / r * lx + y / r * ly) / ll;
        const double wall_in = smoothstep(0.9, 0.0, r - inner) * std::max(0.0, facing);
        const double wall_out = smoothstep(0.9, 0.0, outer - r) * std::max(0.0, -facing);
        const double shadow_in = smoothstep(0.9, 0.0, r - inner) * std::max(0.0, -facing);
        const double lit = 0.55 * (wall_in + wall_out);
        Rgb col = mix(rgb8(12, 12, 13), rgb8(104, 104, 108), lit);
        col = col * (1 - 0.4 * shadow_in);
        return Paint{col, cov * (0.82 + 0.18 * lit)};
    });
    return take(c, "pot_l2");
}

Image pot_l3() {
    Canvas c(148, 148, 62.5, 62.5, true);
    const Material flange{rgb8(70, 70, 75), 0.30, 0.85, 0.35, 14};
    c.paint(-31.25, -31.25, 31.25, 31.25, [&](double x, double y) {
        const double r = std::hypot(x, y);
        const double cov = c.cover(r - kFlange);
        if (cov <= 0) return Paint{};
        const double dx = r > 1e-9 ? x / r : 0, dy = r > 1e-9 ? y / r : 0;
        // A shallow cone rolling over into a rounded rim.
        const double rim = smoothstep(kFlange - 0.9, kFlange, r);
        Rgb col = shade(flange, tilted_normal(dx, dy, mix(0.5, 1.3, rim)));
        // The body's shadow, cast towards the lower right.
        const double sh = 1 - smoothstep(-1.4, 1.2, sd_circle(x, y, 0.85, 1.15, kBody));
        col = col * (1 - 0.6 * sh);
        return Paint{col, cov};
    });
    return take(c, "pot_l3");
}

Image pot_l4() {
    Canvas c(136, 137, 57.5, 57.5, true);
    const Material body{rgb8(44, 44, 48), 0.30, 0.80, 0.30, 9};
    c.paint(-28.75, -28.75, 28.75, 28.75, [&](double x, double y) {
        const double r = std::hypot(x, y);
        const double cov = c.cover(r - kBody);
        if (cov <= 0) return Paint{};
        const double dx = r > 1e-9 ? x / r : 0, dy = r > 1e-9 ? y / r : 0;
        // Rounded shoulder under the cap, then the tapered side wall.
        const double t = clamp01((r - kCap) / (kBody - kCap));
        const double tilt = r < kCap ? 0.2 : mix(0.35, 1.2, std::sqrt(t));
        Rgb col = shade(body, tilted_normal(dx, dy, tilt));
        // Dark seam at the cap.
        col = col * (1 - 0.45 * (1 - smoothstep(0.0, 0.9, std::abs(r - kCap - 0.15))));
        return Paint{col, cov};
    });
    return take(c, "pot_l4");
}

Image pot_l5() {
    Canvas c(107, 107, 45.2, 45.2, true);
    const Material cap{rgb8(92, 94, 100), 0.50, 0.48, 0.10, 30};
    const double lx = std::cos(kLightAz), ly = std::sin(kLightAz);
    c.paint(-22.6, -22.6, 22.6, 22.6, [&](double x, double y) {
        const double r = std::hypot(x, y);
        const double cov = c.cover(r - kCap);
        if (cov <= 0) return Paint{};
        const double dx = r > 1e-9 ? x / r : 0, dy = r > 1e-9 ? y / r : 0;
        const double chamfer = smoothstep(kCap - 1.3, kCap - 0.6, r);
        const double tilt = mix(r / 90.0, 0.95, chamfer);
        Rgb col = shade(cap, tilted_normal(dx, dy, tilt));
        // Spun finish: the highlight runs radially along the light's azimuth
        // and its opposite; fine concentric grain.
        const double along = std::abs(dx * lx + dy * ly);
        const double spun = std::pow(along, 10.0) * smoothstep(1.0, 6.0, r) * (1 - chamfer);
        const double grain = 0.035 * noise1(r * 3.1) + 0.02 * noise1(r * 7.3 + 11.0);
        col = col * (1 + grain) + Rgb{0.26, 0.26, 0.27} * spun;
        return Paint{col, cov};
    });
    return take(c, "pot_l5");
}

// Opacity of the flute band (rotationally symmetric).
double flute_band(const Canvas& c, double r) {
    return c.cover(kFlutesInner - r) * c.cover(r - kFlutesOuter);
}

Image dyn_colour() {
    Canvas c(209, 209, 88.2, 88.2, true);
    const Material ridge{rgb8(104, 104, 110), 0.25, 0.9, 0.22, 10};
    c.paint(-44.1, -44.1, 44.1, 44.1, [&](double x, double y) {
        const double r = std::hypot(x, y);
        const double band = flute_band(c, r);
        if (band <= 0) return Paint{};
        const double dx = x / r, dy = y / r;
        const double t = clamp01((r - kCap) / (kBody - kCap));
        return Paint{shade(ridge, tilted_normal(dx, dy, mix(0.35, 1.2, std::sqrt(t)))), band};
    });
    return take(c, "dyn_colour");
}

Image dyn_mask() {
    // White; the opacity carries the flutes (the widget reads the mask's
    // alpha because it is not opaque everywhere).
    Canvas c(209, 209, 88.2, 88.2, true);
    c.paint(-44.1, -44.1, 44.1, 44.1, [&](double x, double y) {
        const double r = std::hypot(x, y);
        if (r < kFlutesInner - 1.5 || r > kFlutesOuter + 1.5) return Paint{};
        const double a = pot_angle(x, y);
        const double wave = 0.5 + 0.5 * std::cos(kFlutes * a);
        const double fade = smoothstep(kFlutesInner - 1.0, kFlutesInner + 0.6, r) *
                            smoothstep(kFlutesOuter + 1.0, kFlutesOuter - 0.4, r);
        return Paint{{1, 1, 1}, 0.85 * smoothstep(0.3, 1.0, wave) * fade};
    });
    return take(c, "dyn_mask");
}

Image pot_l8() {
    // The pointer: a cream line on the cap and a short mark on the skirt,
    // with a thin dark edge so it reads on any part of the cap.
    Canvas c(209, 209, 88.2, 88.2, true);
    const Rgb cream = rgb8(244, 240, 228);
    const auto line = [](double x, double y) { return sd_segment(x, y, 0, -5.5, 0, -20.2) - 1.0; };
    const auto mark = [](double x, double y) { return sd_segment(x, y, 0, -28.55, 0, -28.95) - 0.6; };
    c.paint(-4, -31, 4, -3, [&](double x, double y) {
        const double d = std::min(line(x, y) - 0.55, mark(x, y) - 0.4);
        return Paint{rgb8(0, 0, 0), 0.45 * c.cover(d)};
    });
    c.paint(-4, -31, 4, -3, [&](double x, double y) {
        const double d = std::min(line(x, y), mark(x, y));
        return Paint{cream, c.cover(d)};
    });
    return take(c, "pot_l8");
}

// --- Toggle -----------------------------------------------------------------

// Regular hexagon with flat top and bottom, apothem `a`.
double sd_hexagon(double x, double y, double a) {
    const double kx = -0.866025404, ky = 0.5, kz = 0.577350269;
    double px = std::abs(x), py = std::abs(y);
    const double m = 2.0 * std::min(kx * px + ky * py, 0.0);
    px -= m * kx;
    py -= m * ky;
    px -= std::clamp(px, -kz * a, kz * a);
    py -= a;
    return std::hypot(px, py) * (py > 0 ? 1 : -1);
}

enum class Lever { Up, Middle, Down };

// The lever's body: a tapered rod from the pivot to the tip ball.
struct LeverShape {
    static constexpr double kLength = 12.6;
    static constexpr double kTip = 13.2;  // centre of the ball
    static constexpr double kBall = 3.1;
    double dir;  // -1 up, +1 down

    static double radius(double t) { return mix(1.75, 2.5, t); }
    double along(double y) const { return clamp01((y * dir) / kLength); }
    double d(double x, double y) const {
        const double t = along(y);
        return std::hypot(x, y - dir * kLength * t) - radius(t);
    }
    double ball(double x, double y) const { return sd_circle(x, y, 0, dir * kTip, kBall); }
};

Image toggle(Lever lever, const std::string& name) {
    Canvas c(98, 98, 49, 49, true);
    const Material plate{rgb8(40, 40, 44), 0.40, 0.70, 0.15, 12};
    const Material washer{rgb8(104, 105, 110), 0.40, 0.62, 0.30, 18};
    const Material nut{rgb8(150, 152, 158), 0.34, 0.62, 0.55, 26};
    const Material chrome{rgb8(176, 178, 184), 0.28, 0.55, 0.95, 36};
    const double plate_r = 18.3;
    // Shadows fall on the plate only (the link ring is drawn around it).
    const auto on_plate = [&](double x, double y) { return c.cover(std::hypot(x, y) - plate_r); };

    // Mounting plate with a rounded rim.
    c.paint(-19, -19, 19, 19, [&](double x, double y) {
        const double r = std::hypot(x, y);
        const double cov = c.cover(r - plate_r);
        if (cov <= 0) return Paint{};
        const double dx = r > 1e-9 ? x / r : 0, dy = r > 1e-9 ? y / r : 0;
        const double rim = smoothstep(plate_r - 1.6, plate_r, r);
        Rgb col = shade(plate, tilted_normal(dx, dy, 1.1 * rim));
        // Shadow of the washer.
        const double sh = 1 - smoothstep(-1.2, 1.6, sd_circle(x, y, 0.9, 1.2, 12.0));
        return Paint{col * (1 - 0.5 * sh), cov};
    });
    // Washer.
    c.paint(-13, -13, 13, 13, [&](double x, double y) {
        const double r = std::hypot(x, y);
        const double cov = c.cover(r - 12.0);
        if (cov <= 0) return Paint{};
        const double dx = r > 1e-9 ? x / r : 0, dy = r > 1e-9 ? y / r : 0;
        Rgb col = shade(washer, tilted_normal(dx, dy, 0.9 * smoothstep(11.2, 12.0, r)));
        const double grain = 0.03 * noise1(r * 4.0);
        // Shadow of the nut.
        const double sh = 1 - smoothstep(-1.0, 1.2, sd_hexagon(x - 0.7, y - 0.9, 8.2));
        return Paint{col * (1 + grain) * (1 - 0.45 * sh), cov};
    });
    // Hex nut with a chamfered top.
    c.paint(-10, -10, 10, 10, [&](double x, double y) {
        const double dh = sd_hexagon(x, y, 8.2);
        const double cov = c.cover(dh);
        if (cov <= 0) return Paint{};
        const double r = std::hypot(x, y);
        const double dx = r > 1e-9 ? x / r : 0, dy = r > 1e-9 ? y / r : 0;
        const double ch = smoothstep(7.1, 8.0, r);
        Rgb col = shade(nut, tilted_normal(dx, dy, 0.75 * ch));
        // A faint edge highlight along the flats.
        col = col + Rgb{0.06, 0.06, 0.06} * smoothstep(-0.6, 0.0, dh);
        return Paint{col, cov};
    });
    // Bush.
    c.paint(-6, -6, 6, 6, [&](double x, double y) {
        const double r = std::hypot(x, y);
        const double cov = c.cover(r - 4.5);
        if (cov <= 0) return Paint{};
        const double dx = r > 1e-9 ? x / r : 0, dy = r > 1e-9 ? y / r : 0;
        Rgb col = shade(nut, tilted_normal(dx, dy, mix(0.1, 1.0, smoothstep(3.0, 4.5, r))));
        col = col * 0.82;
        return Paint{col, cov};
    });

    if (lever == Lever::Middle) {
        // Seen end-on: the ball over the bush, its shadow to the lower right.
        c.paint(-8, -8, 10, 10, [&](double x, double y) {
            const double d = sd_circle(x, y, 1.5, 1.9, 3.1);
            return Paint{rgb8(0, 0, 0), 0.5 * (1 - smoothstep(-1.2, 1.6, d)) * on_plate(x, y)};
        });
        c.paint(-5, -5, 5, 5, [&](double x, double y) {
            const double cov = c.cover(sd_circle(x, y, 0, 0, 3.4));
            if (cov <= 0) return Paint{};
            const double nx = x / 3.4, ny = y / 3.4;
            const double nz = std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny));
            return Paint{shade(chrome, normalize({nx, ny, nz})), cov};
        });
        return take(c, name);
    }

    const LeverShape shape{lever == Lever::Up ? -1.0 : 1.0};
    const double elev = 0.62;  // the rod's rise out of the panel
    // Shadow: the rod falls away to the lower right, more so towards the tip.
    c.paint(-10, -19, 14, 19, [&](double x, double y) {
        const double along = clamp01(y * shape.dir / LeverShape::kTip);
        const double ox = 0.9 + 1.3 * along, oy = 1.1 + 1.6 * along;
        const double d = std::min(shape.d(x - ox, y - oy), shape.ball(x - ox, y - oy));
        return Paint{rgb8(0, 0, 0), 0.5 * (1 - smoothstep(-1.0, 1.6, d)) * on_plate(x, y)};
    });
    c.paint(-5, -17.5, 5, 17.5, [&](double x, double y) {
        const double drod = shape.d(x, y);
        const double dball = shape.ball(x, y);
        const double cov = c.cover(std::min(drod, dball));
        if (cov <= 0) return Paint{};
        Vec3 n;
        if (dball < drod) {
            const double nx = x / LeverShape::kBall, ny = (y - shape.dir * LeverShape::kTip) / LeverShape::kBall;
            n = normalize({nx, ny, std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny))});
        } else {
            const double u = std::clamp(x / LeverShape::radius(shape.along(y)), -1.0, 1.0);
            const double w = std::sqrt(1 - u * u);
            // The rod's axis rises from the panel, so its top faces away
            // from the tip.
            n = normalize({u, -shape.dir * w * std::sin(elev), w * std::cos(elev)});
        }
        return Paint{shade(chrome, n), cov};
    });
    return take(c, name);
}

}  // namespace

std::vector<Image> pot_images() {
    std::vector<Image> out;
    out.push_back(pot_l1());
    out.push_back(pot_l2());
    out.push_back(pot_l3());
    out.push_back(pot_l4());
    out.push_back(pot_l5());
    out.push_back(pot_l8());
    out.push_back(dyn_colour());
    out.push_back(dyn_mask());
    return out;
}

std::vector<Image> toggle_images() {
    std::vector<Image> out;
    out.push_back(toggle(Lever::Up, "toggle_top"));
    out.push_back(toggle(Lever::Middle, "toggle_middle"));
    out.push_back(toggle(Lever::Down, "toggle_bottom"));
    return out;
}

}  // namespace vantrel::imagegen
