#pragma once
// The CPU device's per-pixel rules: texel fetch and filtering, texture stage 0 and the output
// merger. The rasterizer and the uniform-footprint spans both shade through these, so a pixel
// comes out the same whichever of them draws it. The arithmetic is single-precision floats in a
// fixed order; golden pictures depend on every rounding, so a change here changes them.
//
// Threads: plain values and functions, used on the player thread while it draws.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "d3d9/d3d9.h"

namespace d3d9::pixel {

struct Rgba {
    float r, g, b, a;
};

inline Rgba FromArgb(uint32_t argb)
{
    constexpr float k = 1.0f / 255.0f;
    return {float((argb >> 16) & 0xff) * k, float((argb >> 8) & 0xff) * k, float(argb & 0xff) * k,
            float(argb >> 24) * k};
}

// std::floor without the library call: exact for every float (those of 2^23 and more in size
// are whole already).
inline float Floor(float value)
{
    if (!(std::fabs(value) < 8388608.0f))
        return value;
    const float truncated = float(int32_t(value));
    return truncated > value ? truncated - 1.0f : truncated;
}

inline int Wrap(int i, int size)
{
    if (unsigned(i) < unsigned(size))
        return i;
    const int m = i % size;
    return m < 0 ? m + size : m;
}

// Level 0 of a bound texture, read in place for one draw.
struct TexelSource {
    const uint8_t* bits;
    int pitch;
    D3DFORMAT format;
    int width;
    int height;

    static TexelSource Of(const Surface& level)
    {
        return {level.data(), level.pitch(), level.format(), int(level.width()), int(level.height())};
    }
    int BytesPerTexel() const { return format == D3DFMT_A8 ? 1 : 4; }
    const uint8_t* At(int x, int y) const
    {
        return bits + size_t(y) * size_t(pitch) + size_t(x) * size_t(BytesPerTexel());
    }
    // Colour and alpha in 0..1. A8 textures have no colour.
    Rgba Fetch(int x, int y) const
    {
        const uint8_t* p = At(x, y);
        constexpr float k = 1.0f / 255.0f;
        switch (format) {
        case D3DFMT_A8:
            return {0, 0, 0, p[0] * k};
        case D3DFMT_A8B8G8R8:
            return {p[0] * k, p[1] * k, p[2] * k, p[3] * k};
        case D3DFMT_X8R8G8B8:
            return {p[2] * k, p[1] * k, p[0] * k, 1.0f};
        default:
            return {p[2] * k, p[1] * k, p[0] * k, p[3] * k};
        }
    }
};

// Coordinates too far out to address a texel sample nothing (a quad on a surface without
// pixels gives such).
inline bool Samplable(float u, float v)
{
    return std::isfinite(u) && std::isfinite(v) && std::fabs(u) <= 1e6f && std::fabs(v) <= 1e6f;
}

// Texture addressing wraps, the platform's default; texel centres sit at half-texel offsets.
// The texel a point-filtered sample reads, in a w x h texture.
inline int PointTexel(float coordinate, int size) { return Wrap(int(Floor(coordinate * float(size))), size); }

// The four texels a bilinear sample mixes and its weights towards x1 and y1.
struct LinearTaps {
    int x0, x1, y0, y1;
    float ax, ay;
};
inline LinearTaps LinearTapsAt(float u, float v, int w, int h)
{
    const float x = u * float(w) - 0.5f;
    const float y = v * float(h) - 0.5f;
    const float fx = Floor(x);
    const float fy = Floor(y);
    return {Wrap(int(fx), w), Wrap(int(fx) + 1, w), Wrap(int(fy), h), Wrap(int(fy) + 1, h), x - fx, y - fy};
}

inline Rgba Sample(const TexelSource& level, float u, float v, D3DTEXTUREFILTERTYPE filter)
{
    const int w = level.width;
    const int h = level.height;
    if (w == 0 || h == 0 || !Samplable(u, v))
        return {0, 0, 0, 0};
    if (filter != D3DTEXF_LINEAR)
        return level.Fetch(PointTexel(u, w), PointTexel(v, h));
    const LinearTaps taps = LinearTapsAt(u, v, w, h);
    const int x0 = taps.x0, x1 = taps.x1, y0 = taps.y0, y1 = taps.y1;
    const float ax = taps.ax, ay = taps.ay;
    const Rgba t00 = level.Fetch(x0, y0), t10 = level.Fetch(x1, y0);
    const Rgba t01 = level.Fetch(x0, y1), t11 = level.Fetch(x1, y1);
    auto mix = [&](float a, float b, float c, float d) {
        return (a * (1 - ax) + b * ax) * (1 - ay) + (c * (1 - ax) + d * ax) * ay;
    };
    return {mix(t00.r, t10.r, t01.r, t11.r), mix(t00.g, t10.g, t01.g, t11.g), mix(t00.b, t10.b, t01.b, t11.b),
            mix(t00.a, t10.a, t01.a, t11.a)};
}

inline float BlendFactor(D3DBLEND blend, float source_alpha)
{
    switch (blend) {
    case D3DBLEND_ZERO:
        return 0.0f;
    case D3DBLEND_SRCALPHA:
        return source_alpha;
    case D3DBLEND_INVSRCALPHA:
        return 1.0f - source_alpha;
    default:
        return 1.0f;
    }
}

inline uint8_t ToByte(float value)
{
    return uint8_t(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Texture stage 0: colour and alpha each select or modulate the texture and the diffuse colour.
struct StageCombiner {
    const std::array<uint32_t, 6>& stage;

    Rgba operator()(const Rgba& diffuse, const Rgba& texel) const
    {
        auto argument = [&](uint32_t which) -> const Rgba& { return which == D3DTA_TEXTURE ? texel : diffuse; };
        auto combine = [](uint32_t op, float a1, float a2) {
            return op == D3DTOP_SELECTARG1 ? a1 : op == D3DTOP_SELECTARG2 ? a2 : a1 * a2;
        };
        const Rgba& c1 = argument(stage[D3DTSS_COLORARG1]);
        const Rgba& c2 = argument(stage[D3DTSS_COLORARG2]);
        const uint32_t colour_op = stage[D3DTSS_COLOROP];
        return {combine(colour_op, c1.r, c2.r), combine(colour_op, c1.g, c2.g), combine(colour_op, c1.b, c2.b),
                combine(stage[D3DTSS_ALPHAOP], argument(stage[D3DTSS_ALPHAARG1]).a,
                        argument(stage[D3DTSS_ALPHAARG2]).a)};
    }

    // Whether the colour (or the alpha) the stage gives depends on the texel.
    bool ColourReadsTexture() const
    {
        return Reads(stage[D3DTSS_COLOROP], stage[D3DTSS_COLORARG1], stage[D3DTSS_COLORARG2]);
    }
    bool AlphaReadsTexture() const
    {
        return Reads(stage[D3DTSS_ALPHAOP], stage[D3DTSS_ALPHAARG1], stage[D3DTSS_ALPHAARG2]);
    }

private:
    static bool Reads(uint32_t op, uint32_t arg1, uint32_t arg2)
    {
        if (op == D3DTOP_SELECTARG1)
            return arg1 == D3DTA_TEXTURE;
        if (op == D3DTOP_SELECTARG2)
            return arg2 == D3DTA_TEXTURE;
        return arg1 == D3DTA_TEXTURE || arg2 == D3DTA_TEXTURE;
    }
};

struct PixelShader {
    StageCombiner combine;
    TexelSource texture;
    D3DTEXTUREFILTERTYPE filter;

    Rgba operator()(const Rgba& diffuse, float u, float v) const
    {
        return combine(diffuse, Sample(texture, u, v, filter));
    }
};

// The output merger: blends a shaded pixel into B, G, R, X memory.
struct PixelBlender {
    bool enabled;
    D3DBLEND source;
    D3DBLEND destination;

    // The byte a channel of the shaded pixel (its value and the pixel's alpha) leaves over the
    // byte in memory.
    float Channel(float value, float alpha, uint8_t memory) const
    {
        if (!enabled)
            return value;
        const float sf = BlendFactor(source, alpha);
        const float df = BlendFactor(destination, alpha) * (1.0f / 255.0f);
        return value * sf + float(memory) * df;
    }

    void operator()(const Rgba& out, uint8_t* pixel) const
    {
        pixel[0] = ToByte(Channel(out.b, out.a, pixel[0]));
        pixel[1] = ToByte(Channel(out.g, out.a, pixel[1]));
        pixel[2] = ToByte(Channel(out.r, out.a, pixel[2]));
        pixel[3] = ToByte(Channel(out.a, out.a, pixel[3]));
    }

    // A run of pixels in one colour: the usual source-alpha blend in integers.
    void Span(const Rgba& colour, uint8_t* pixel, int count) const
    {
        if (!enabled || source != D3DBLEND_SRCALPHA || destination != D3DBLEND_INVSRCALPHA) {
            for (int i = 0; i < count; ++i, pixel += 4)
                (*this)(colour, pixel);
            return;
        }
        const uint32_t alpha = ToByte(colour.a), keep = 255 - alpha;
        const uint32_t b = ToByte(colour.b) * alpha + 127, g = ToByte(colour.g) * alpha + 127;
        const uint32_t r = ToByte(colour.r) * alpha + 127, a = alpha * alpha + 127;
        for (int i = 0; i < count; ++i, pixel += 4) {
            pixel[0] = uint8_t((b + pixel[0] * keep) / 255);
            pixel[1] = uint8_t((g + pixel[1] * keep) / 255);
            pixel[2] = uint8_t((r + pixel[2] * keep) / 255);
            pixel[3] = uint8_t((a + pixel[3] * keep) / 255);
        }
    }
};

}  // namespace d3d9::pixel
