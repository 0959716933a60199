#include "privacy/onlooker_views.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "filter/renderer.h"

namespace quillane::privacy {

namespace {

struct Plane {
    int width = 0;
    int height = 0;
    std::vector<float> values;
    Plane(int w, int h) : width(w), height(h), values(std::size_t(w) * h) {}
};

using Colour = std::array<Plane, 3>;
using Matrix = std::array<std::array<float, 3>, 3>;

// Linear sRGB to CIE XYZ (D65), and XYZ to the opponent channels of S-CIELAB (luminance,
// red–green, blue–yellow; Poirson and Wandell, 2° observer).
constexpr Matrix rgbToXyz{{{0.4124f, 0.3576f, 0.1805f}, {0.2126f, 0.7152f, 0.0722f}, {0.0193f, 0.1192f, 0.9505f}}};
constexpr Matrix xyzToOpponent{{{0.2787f, 0.7218f, -0.1066f}, {-0.4488f, 0.2898f, 0.0772f}, {0.0860f, -0.5900f, 0.5011f}}};
constexpr std::array<float, 3> white{0.9505f, 1.0f, 1.089f};

// S-CIELAB's spatial filters: per opponent channel, Gaussians given as (full width at half
// maximum in degrees of visual angle, weight).
struct Gaussian {
    float spread;
    float weight;
};
const std::vector<Gaussian> opponentFilters[3] = {
    {{0.05f, 1.00327f}, {0.225f, 0.114416f}, {7.0f, -0.117686f}},
    {{0.0685f, 0.616725f}, {0.826f, 0.383275f}},
    {{0.0920f, 0.567885f}, {0.6451f, 0.432115f}},
};
constexpr float pixelsPerMetre = 220.0f / 0.0254f;

Matrix inverse(const Matrix& m) {
    const float det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                      m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                      m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
            r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
        }
    return r;
}

Colour transformed(const Colour& in, const Matrix& m) {
    Colour out{Plane(in[0].width, in[0].height), Plane(in[0].width, in[0].height), Plane(in[0].width, in[0].height)};
    for (std::size_t i = 0; i < in[0].values.size(); ++i) {
        const float a = in[0].values[i], b = in[1].values[i], c = in[2].values[i];
        for (int k = 0; k < 3; ++k) out[k].values[i] = m[k][0] * a + m[k][1] * b + m[k][2] * c;
    }
    return out;
}

Colour linearRGB(const Picture& picture) {
    std::array<float, 256> light{};
    for (int v = 0; v < 256; ++v) light[v] = Renderer::light(float(v) / 255.0f);
    Colour rgb{Plane(picture.width, picture.height), Plane(picture.width, picture.height),
               Plane(picture.width, picture.height)};
    for (std::size_t i = 0; i < rgb[0].values.size(); ++i) {
        for (int c = 0; c < 3; ++c) rgb[c].values[i] = light[picture.bytes[i * 4 + 2 - c]];
    }
    return rgb;
}

// One pass along rows (step 1) or columns (step width) with a kernel, edges extended.
void convolve(const Plane& in, Plane& out, const std::vector<float>& kernel, bool rows) {
    const int radius = int(kernel.size() / 2);
    const int length = rows ? in.width : in.height, lines = rows ? in.height : in.width;
    const std::size_t step = rows ? 1 : std::size_t(in.width), lineStep = rows ? std::size_t(in.width) : 1;
    for (int line = 0; line < lines; ++line) {
        const float* src = in.values.data() + line * lineStep;
        float* dst = out.values.data() + line * lineStep;
        for (int i = 0; i < length; ++i) {
            float sum = 0;
            for (int k = -radius; k <= radius; ++k) sum += kernel[k + radius] * src[std::clamp(i + k, 0, length - 1) * step];
            dst[i * step] = sum;
        }
    }
}

// A running mean of `width` (odd) samples along rows or columns, edges extended.
void boxPass(const Plane& in, Plane& out, int width, bool rows) {
    const int radius = width / 2;
    const int length = rows ? in.width : in.height, lines = rows ? in.height : in.width;
    const std::size_t step = rows ? 1 : std::size_t(in.width), lineStep = rows ? std::size_t(in.width) : 1;
    for (int line = 0; line < lines; ++line) {
        const float* src = in.values.data() + line * lineStep;
        float* dst = out.values.data() + line * lineStep;
        const auto at = [&](int i) { return src[std::clamp(i, 0, length - 1) * step]; };
        double sum = 0;
        for (int k = -radius; k <= radius; ++k) sum += at(k);
        for (int i = 0; i < length; ++i) {
            dst[i * step] = float(sum / width);
            sum += at(i + radius + 1) - at(i - radius);
        }
    }
}

// Gaussian blur: an exact kernel for small σ, three box passes (within a few per cent) for the
// wide ones of the far viewing distances.
Plane blurred(const Plane& in, float sigma) {
    Plane a = in, b = in;
    if (sigma <= 12.0f) {
        const int radius = int(std::ceil(3.0f * sigma));
        std::vector<float> kernel(2 * radius + 1);
        float sum = 0;
        for (int k = -radius; k <= radius; ++k) sum += kernel[k + radius] = std::exp(-0.5f * k * k / (sigma * sigma));
        for (float& w : kernel) w /= sum;
        convolve(a, b, kernel, true);
        convolve(b, a, kernel, false);
        return a;
    }
    const float ideal = std::sqrt(12.0f * sigma * sigma / 3.0f + 1.0f);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int wider = int(std::round((12.0f * sigma * sigma - 3.0f * lower * lower - 12.0f * lower - 9.0f) /
                                     (-4.0f * lower - 4.0f)));
    for (int pass = 0; pass < 3; ++pass) {
        const int width = pass < wider ? lower : lower + 2;
        boxPass(a, b, width, true);
        boxPass(b, a, width, false);
    }
    return a;
}

Colour blurred(const Colour& in, float sigma) { return {blurred(in[0], sigma), blurred(in[1], sigma), blurred(in[2], sigma)}; }

float labCurve(float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f; }

Colour lab(const Colour& xyz) {
    Colour out{Plane(xyz[0].width, xyz[0].height), Plane(xyz[0].width, xyz[0].height), Plane(xyz[0].width, xyz[0].height)};
    for (std::size_t i = 0; i < xyz[0].values.size(); ++i) {
        const float fx = labCurve(xyz[0].values[i] / white[0]), fy = labCurve(xyz[1].values[i] / white[1]),
                    fz = labCurve(xyz[2].values[i] / white[2]);
        out[0].values[i] = 116.0f * fy - 16.0f;
        out[1].values[i] = 500.0f * (fx - fy);
        out[2].values[i] = 200.0f * (fy - fz);
    }
    return out;
}

// A continuous channel stretched over the grey range from its 0.5th to its 99.5th percentile.
GreyImage stretched(const Plane& plane, bool inverted) {
    std::vector<float> sample;
    for (std::size_t i = 0; i < plane.values.size(); i += 7) sample.push_back(plane.values[i]);
    std::sort(sample.begin(), sample.end());
    const float low = sample[sample.size() / 200], high = sample[sample.size() - 1 - sample.size() / 200];
    const float scale = high > low ? 255.0f / (high - low) : 0.0f;
    GreyImage grey{plane.width, plane.height, std::vector<std::uint8_t>(plane.values.size())};
    for (std::size_t i = 0; i < plane.values.size(); ++i) {
        const float v = std::clamp((plane.values[i] - low) * scale, 0.0f, 255.0f);
        grey.pixels[i] = std::uint8_t(std::lround(inverted ? 255.0f - v : v));
    }
    return grey;
}

// Hue classes of CIELAB hue angle: warm (magenta, red, orange, yellow) against cool (green,
// cyan, blue, violet), and three sectors of 120°.
struct HueClass {
    const char* name;
    std::function<bool(float)> holds;  // of the hue angle in degrees, 0 … 360
};
const HueClass hueClasses[] = {
    {"warm hue", [](float h) { return h < 120.0f || h >= 300.0f; }},
    {"hue 0–120°", [](float h) { return h < 120.0f; }},
    {"hue 120–240°", [](float h) { return h >= 120.0f && h < 240.0f; }},
    {"hue 240–360°", [](float h) { return h >= 240.0f; }},
};

Plane hueMask(const Colour& labColour, const HueClass& hueClass) {
    Plane mask(labColour[0].width, labColour[0].height);
    for (std::size_t i = 0; i < mask.values.size(); ++i) {
        float h = std::atan2(labColour[2].values[i], labColour[1].values[i]) * 57.29578f;
        if (h < 0) h += 360.0f;
        mask.values[i] = hueClass.holds(h) ? 1.0f : 0.0f;
    }
    return mask;
}

class Views {
public:
    void addBoth(const Plane& plane, const std::string& name, const std::string& group) {
        views_.push_back({name, group, stretched(plane, false)});
        views_.push_back({name + ", inverted", group, stretched(plane, true)});
    }
    std::vector<View> take() { return std::move(views_); }

private:
    std::vector<View> views_;
};

const char* const channelNames[3] = {"luminance", "red–green", "blue–yellow"};

// Luminance, the opponent channels and the hue classes of a picture blurred by σ (0: sharp).
void addBlurred(Views& views, const Colour& rgb, float sigma) {
    const std::string group = sigma == 0 ? "sharp" : "blurred";
    const std::string blur = sigma == 0 ? "" : ", blurred σ " + std::to_string(int(sigma));
    const Colour xyz = transformed(sigma == 0 ? rgb : blurred(rgb, sigma), rgbToXyz);
    const Colour opponent = transformed(xyz, xyzToOpponent);
    views.addBoth(xyz[1], channelNames[0] + blur, group);
    for (int c = 1; c < 3; ++c) views.addBoth(opponent[c], channelNames[c] + blur, group);
    const Colour labColour = lab(xyz);
    for (const HueClass& hueClass : hueClasses) {
        views.addBoth(hueMask(labColour, hueClass), std::string(hueClass.name) + (sigma == 0 ? "" : " of the picture" + blur), group);
    }
}

// Hue classified pixel by pixel, then blurred.
void addClassifiedThenBlurred(Views& views, const Colour& rgb) {
    const Colour labColour = lab(transformed(rgb, rgbToXyz));
    for (const HueClass& hueClass : hueClasses) {
        const Plane mask = hueMask(labColour, hueClass);
        for (float sigma : {1.0f, 2.0f, 4.0f}) {
            views.addBoth(blurred(mask, sigma), std::string(hueClass.name) + ", blurred σ " + std::to_string(int(sigma)),
                          "blurred");
        }
    }
}

// The S-CIELAB rendering of the picture as seen from `metres` away.
void addSeenFrom(Views& views, const Colour& rgb, float metres, const std::string& group) {
    const float pixelsPerDegree = metres * std::tan(3.14159265f / 180.0f) * pixelsPerMetre;
    const Colour opponent = transformed(transformed(rgb, rgbToXyz), xyzToOpponent);
    Colour filtered = opponent;
    for (int c = 0; c < 3; ++c) {
        std::fill(filtered[c].values.begin(), filtered[c].values.end(), 0.0f);
        for (const Gaussian& g : opponentFilters[c]) {
            const Plane part = blurred(opponent[c], g.spread * pixelsPerDegree / 2.3548f);
            for (std::size_t i = 0; i < part.values.size(); ++i) filtered[c].values[i] += g.weight * part.values[i];
        }
    }
    const Colour labColour = lab(transformed(filtered, inverse(xyzToOpponent)));
    const char* const labNames[3] = {"L*", "a*", "b*"};
    for (int c = 0; c < 3; ++c) views.addBoth(labColour[c], std::string(labNames[c]) + " at " + group, group);
    for (const HueClass& hueClass : hueClasses) {
        views.addBoth(hueMask(labColour, hueClass), std::string(hueClass.name) + " at " + group, group);
    }
}

}  // namespace

std::vector<View> onlookerViews(const Picture& picture) {
    const Colour rgb = linearRGB(picture);
    Views views;
    for (float sigma : {0.0f, 1.0f, 2.0f, 4.0f}) addBlurred(views, rgb, sigma);
    addClassifiedThenBlurred(views, rgb);
    addSeenFrom(views, rgb, 0.5f, "0.5 m");
    addSeenFrom(views, rgb, 1.0f, "1 m");
    addSeenFrom(views, rgb, 2.0f, "2 m");
    return views.take();
}

}  // namespace quillane::privacy
