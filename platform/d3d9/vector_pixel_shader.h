#pragma once
// The per-pixel rules for a textured triangle in one colour with the four channels of a pixel
// in the lanes of one SSE2 register: the same single-precision operations in the same order as
// pixel::PixelShader and pixel::PixelBlender, each lane doing one channel's, so the bytes are
// the same; a pixel costs about a quarter of the arithmetic. Lanes hold B, G, R, A, the order
// of the render target's memory.
//
// Without SSE2 (another processor) `available` is false and the caller shades by the scalar
// rules.
//
// Threads: a plain value, used on the player thread while it draws.

#include <cstdint>
#include <cstring>

#include "d3d9/pixel_rules.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace d3d9::pixel {

#if defined(__SSE2__)

class VectorPixelShader {
public:
    static constexpr bool available = true;

    VectorPixelShader(const PixelShader& shader, const Rgba& diffuse, const PixelBlender& blender)
        : texture_(shader.texture),
          filter_(shader.filter),
          diffuse_(_mm_setr_ps(diffuse.b, diffuse.g, diffuse.r, diffuse.a)),
          blender_(blender)
    {
        const auto& stage = shader.combine.stage;
        colour_op_ = stage[D3DTSS_COLOROP];
        alpha_op_ = stage[D3DTSS_ALPHAOP];
        colour_texture_[0] = stage[D3DTSS_COLORARG1] == D3DTA_TEXTURE;
        colour_texture_[1] = stage[D3DTSS_COLORARG2] == D3DTA_TEXTURE;
        alpha_texture_[0] = stage[D3DTSS_ALPHAARG1] == D3DTA_TEXTURE;
        alpha_texture_[1] = stage[D3DTSS_ALPHAARG2] == D3DTA_TEXTURE;
        sample_four_ = SamplerFor(texture_.format, filter_ == D3DTEXF_LINEAR);
    }

    // Shades the pixel at texture coordinates (u, v) into B, G, R, X memory.
    void operator()(float u, float v, uint8_t* pixel) const
    {
        const __m128 texel = Sample(u, v);
        const __m128 colour = Combine(colour_op_, colour_texture_, texel);
        const __m128 alpha = Combine(alpha_op_, alpha_texture_, texel);
        // Lanes 0..2 from the colour operation, lane 3 from the alpha operation.
        const __m128 alpha_lane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
        const __m128 out = _mm_or_ps(_mm_andnot_ps(alpha_lane, colour), _mm_and_ps(alpha_lane, alpha));
        Blend(out, pixel);
    }

    // Shades the four pixels of columns x..x+3 of a row, one pixel in each lane. The texture
    // coordinates come from the rasterizer's barycentric weights, computed as it does:
    // b_k = (row_start[k] + step[k] * x) * inverse_area for the first two corners, the third's
    // the rest of 1.
    void ShadeFour(const float row_start[2], const float step[2], float inverse_area, const float u[3],
                   const float v[3], int x, uint8_t* pixels) const
    {
        const __m128 xs = _mm_cvtepi32_ps(_mm_setr_epi32(x, x + 1, x + 2, x + 3));
        const __m128 inverse = Broadcast(inverse_area);
        const __m128 b0 = _mm_mul_ps(_mm_add_ps(Broadcast(row_start[0]), _mm_mul_ps(Broadcast(step[0]), xs)), inverse);
        const __m128 b1 = _mm_mul_ps(_mm_add_ps(Broadcast(row_start[1]), _mm_mul_ps(Broadcast(step[1]), xs)), inverse);
        const __m128 b2 = _mm_sub_ps(_mm_sub_ps(Broadcast(1.0f), b0), b1);
        auto lerp = [&](const float f[3]) {
            return _mm_add_ps(_mm_add_ps(_mm_mul_ps(Broadcast(f[0]), b0), _mm_mul_ps(Broadcast(f[1]), b1)),
                              _mm_mul_ps(Broadcast(f[2]), b2));
        };
        const __m128 us = lerp(u), vs = lerp(v);
        const bool linear = filter_ == D3DTEXF_LINEAR;
        const __m128 centre = Broadcast(linear ? 0.5f : 0.0f);
        const __m128 xt = linear ? _mm_sub_ps(_mm_mul_ps(us, Broadcast(float(texture_.width))), centre)
                                 : _mm_mul_ps(us, Broadcast(float(texture_.width)));
        const __m128 yt = linear ? _mm_sub_ps(_mm_mul_ps(vs, Broadcast(float(texture_.height))), centre)
                                 : _mm_mul_ps(vs, Broadcast(float(texture_.height)));
        // Lanes the sampler gives up on, or too far out for the floor below, go one by one.
        const __m128 sign = Broadcast(-0.0f);
        const int near = _mm_movemask_ps(_mm_and_ps(
            _mm_and_ps(_mm_cmple_ps(_mm_andnot_ps(sign, us), Broadcast(1e6f)),
                       _mm_cmple_ps(_mm_andnot_ps(sign, vs), Broadcast(1e6f))),
            _mm_and_ps(_mm_cmplt_ps(_mm_andnot_ps(sign, xt), Broadcast(8388608.0f)),
                       _mm_cmplt_ps(_mm_andnot_ps(sign, yt), Broadcast(8388608.0f)))));
        if (near != 0xf || texture_.width == 0 || texture_.height == 0) {
            alignas(16) float u_lanes[4], v_lanes[4];
            _mm_store_ps(u_lanes, us);
            _mm_store_ps(v_lanes, vs);
            for (int lane = 0; lane < 4; ++lane)
                (*this)(u_lanes[lane], v_lanes[lane], pixels + lane * 4);
            return;
        }
        __m128 texel[4];
        (this->*sample_four_)(xt, yt, texel);
        // The stage: colour channels by the colour operation, alpha by the alpha operation.
        alignas(16) float diffuse[4];
        _mm_store_ps(diffuse, diffuse_);
        __m128 out[4];
        for (int c = 0; c < 4; ++c) {
            const bool* takes_texture = c < 3 ? colour_texture_ : alpha_texture_;
            const uint32_t op = c < 3 ? colour_op_ : alpha_op_;
            const __m128 first = takes_texture[0] ? texel[c] : Broadcast(diffuse[c]);
            const __m128 second = takes_texture[1] ? texel[c] : Broadcast(diffuse[c]);
            out[c] = op == D3DTOP_SELECTARG1 ? first : op == D3DTOP_SELECTARG2 ? second : _mm_mul_ps(first, second);
        }
        // The output merger and ToByte, lane by lane.
        const __m128i memory = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
        __m128 sf = Broadcast(1.0f), df = _mm_setzero_ps();
        if (blender_.enabled) {
            auto factor = [&](D3DBLEND blend) {
                switch (blend) {
                case D3DBLEND_ZERO:
                    return _mm_setzero_ps();
                case D3DBLEND_SRCALPHA:
                    return out[3];
                case D3DBLEND_INVSRCALPHA:
                    return _mm_sub_ps(Broadcast(1.0f), out[3]);
                default:
                    return Broadcast(1.0f);
                }
            };
            sf = factor(blender_.source);
            df = _mm_mul_ps(factor(blender_.destination), Broadcast(1.0f / 255.0f));
        }
        __m128i result = _mm_setzero_si128();
        for (int c = 0; c < 4; ++c) {
            __m128 value = out[c];
            if (blender_.enabled) {
                const __m128i bytes =
                    _mm_and_si128(_mm_srl_epi32(memory, _mm_cvtsi32_si128(8 * c)), _mm_set1_epi32(0xff));
                value = _mm_add_ps(_mm_mul_ps(value, sf), _mm_mul_ps(_mm_cvtepi32_ps(bytes), df));
            }
            const __m128 clamped = _mm_min_ps(_mm_max_ps(value, _mm_setzero_ps()), Broadcast(1.0f));
            const __m128i byte =
                _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, Broadcast(255.0f)), Broadcast(0.5f)));
            result = _mm_or_si128(result, _mm_sll_epi32(byte, _mm_cvtsi32_si128(8 * c)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), result);
    }

private:
    static __m128 Broadcast(float value) { return _mm_set1_ps(value); }

    // The filtered texels of four lanes at texel coordinates (x, y) (less the centre's half
    // texel for the linear filter), channel by channel: B, G, R, A.
    template <D3DFORMAT Format, bool Linear>
    void SampleFour(__m128 xt, __m128 yt, __m128 texel[4]) const
    {
        // Floor as Floor does it: truncate, and one less where that rounded up.
        auto floor = [](__m128 value, __m128i* whole) {
            const __m128i truncated = _mm_cvttps_epi32(value);
            const __m128 back = _mm_cvtepi32_ps(truncated);
            const __m128 above = _mm_cmpgt_ps(back, value);
            *whole = _mm_add_epi32(truncated, _mm_castps_si128(above));
            return _mm_sub_ps(back, _mm_and_ps(above, Broadcast(1.0f)));
        };
        __m128i xi, yi;
        const __m128 ax = _mm_sub_ps(xt, floor(xt, &xi));
        const __m128 ay = _mm_sub_ps(yt, floor(yt, &yi));
        alignas(16) int32_t columns[4], rows[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(columns), xi);
        _mm_store_si128(reinterpret_cast<__m128i*>(rows), yi);

        // The texels of the four lanes, as they lie in memory (one byte for A8).
        alignas(16) int32_t texels[4][4];  // [corner][lane]: (x0, y0), (x1, y0), (x0, y1), (x1, y1)
        const int w = texture_.width, h = texture_.height;
        constexpr int corners = Linear ? 4 : 1;
        constexpr int bytes_per_texel = Format == D3DFMT_A8 ? 1 : 4;
        // Whether every lane's texels lie side by side without wrapping.
        constexpr int reach = Linear ? 1 : 0;
        const __m128i below = _mm_set1_epi32(-1);
        const bool inside =
            _mm_movemask_epi8(_mm_and_si128(
                _mm_and_si128(_mm_cmpgt_epi32(xi, below), _mm_cmplt_epi32(xi, _mm_set1_epi32(w - reach))),
                _mm_and_si128(_mm_cmpgt_epi32(yi, below), _mm_cmplt_epi32(yi, _mm_set1_epi32(h - reach))))) ==
            0xffff;
        if (inside) {
            for (int lane = 0; lane < 4; ++lane) {
                const uint8_t* p = texture_.bits + size_t(rows[lane]) * size_t(texture_.pitch) +
                                   size_t(columns[lane]) * size_t(bytes_per_texel);
                if constexpr (Format == D3DFMT_A8) {
                    texels[0][lane] = p[0];
                    if constexpr (Linear) {
                        texels[1][lane] = p[1];
                        texels[2][lane] = p[texture_.pitch];
                        texels[3][lane] = p[texture_.pitch + 1];
                    }
                } else {
                    std::memcpy(&texels[0][lane], p, 4);
                    if constexpr (Linear) {
                        std::memcpy(&texels[1][lane], p + 4, 4);
                        std::memcpy(&texels[2][lane], p + texture_.pitch, 4);
                        std::memcpy(&texels[3][lane], p + texture_.pitch + 4, 4);
                    }
                }
            }
        }
        for (int lane = 0; lane < 4 && !inside; ++lane) {
            const int x0 = Wrap(columns[lane], w), y0 = Wrap(rows[lane], h);
            const int x1 = Wrap(columns[lane] + 1, w), y1 = Wrap(rows[lane] + 1, h);
            const int at[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
            for (int corner = 0; corner < corners; ++corner) {
                const uint8_t* p = texture_.At(at[corner][0], at[corner][1]);
                if constexpr (Format == D3DFMT_A8) {
                    texels[corner][lane] = p[0];
                } else {
                    std::memcpy(&texels[corner][lane], p, 4);
                }
            }
        }
        // Channel values in 0..1 of a corner's texels: B, G, R, A.
        constexpr bool alpha_only = Format == D3DFMT_A8;
        constexpr bool rgba = Format == D3DFMT_A8B8G8R8;
        constexpr int shifts[4] = {alpha_only ? 0 : rgba ? 16 : 0, 8, rgba ? 0 : 16, alpha_only ? 0 : 24};
        auto channel = [&](int corner, int c) {
            if (alpha_only && c < 3)
                return _mm_setzero_ps();
            if (c == 3 && Format == D3DFMT_X8R8G8B8)
                return Broadcast(1.0f);
            const __m128i words = _mm_load_si128(reinterpret_cast<const __m128i*>(texels[corner]));
            const __m128i bytes =
                _mm_and_si128(_mm_srl_epi32(words, _mm_cvtsi32_si128(shifts[c])), _mm_set1_epi32(0xff));
            return _mm_mul_ps(_mm_cvtepi32_ps(bytes), Broadcast(1.0f / 255.0f));
        };
        const __m128 keep_x = _mm_sub_ps(Broadcast(1.0f), ax), keep_y = _mm_sub_ps(Broadcast(1.0f), ay);
        for (int c = 0; c < 4; ++c) {
            if constexpr (!Linear) {
                texel[c] = channel(0, c);
            } else if (alpha_only && c < 3) {
                texel[c] = _mm_setzero_ps();  // zeros mix into zeros
            } else {
                const __m128 top = _mm_add_ps(_mm_mul_ps(channel(0, c), keep_x), _mm_mul_ps(channel(1, c), ax));
                const __m128 bottom = _mm_add_ps(_mm_mul_ps(channel(2, c), keep_x), _mm_mul_ps(channel(3, c), ax));
                texel[c] = _mm_add_ps(_mm_mul_ps(top, keep_y), _mm_mul_ps(bottom, ay));
            }
        }
    }

    __m128 Fetch(int x, int y) const
    {
        constexpr float k = 1.0f / 255.0f;
        const uint8_t* p = texture_.At(x, y);
        if (texture_.format == D3DFMT_A8)
            return _mm_setr_ps(0, 0, 0, float(p[0]) * k);
        int32_t word;
        std::memcpy(&word, p, 4);
        const __m128i zero = _mm_setzero_si128();
        const __m128i bytes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
        __m128 texel = _mm_mul_ps(_mm_cvtepi32_ps(bytes), Broadcast(k));
        switch (texture_.format) {
        case D3DFMT_A8B8G8R8:  // memory R, G, B, A
            return _mm_shuffle_ps(texel, texel, _MM_SHUFFLE(3, 0, 1, 2));
        case D3DFMT_X8R8G8B8: {
            const __m128 alpha_lane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
            return _mm_or_ps(_mm_andnot_ps(alpha_lane, texel), _mm_and_ps(alpha_lane, Broadcast(1.0f)));
        }
        default:  // memory B, G, R, A
            return texel;
        }
    }

    __m128 Sample(float u, float v) const
    {
        const int w = texture_.width;
        const int h = texture_.height;
        if (w == 0 || h == 0 || !Samplable(u, v))
            return _mm_setzero_ps();
        if (filter_ != D3DTEXF_LINEAR)
            return Fetch(PointTexel(u, w), PointTexel(v, h));
        const LinearTaps taps = LinearTapsAt(u, v, w, h);
        const int x0 = taps.x0, x1 = taps.x1, y0 = taps.y0, y1 = taps.y1;
        const float ax = taps.ax, ay = taps.ay;
        if (texture_.format == D3DFMT_A8) {
            // The colour lanes mix zeros into zeros; alpha alone, as the scalar rules do it.
            constexpr float k = 1.0f / 255.0f;
            const float a00 = texture_.At(x0, y0)[0] * k, a10 = texture_.At(x1, y0)[0] * k;
            const float a01 = texture_.At(x0, y1)[0] * k, a11 = texture_.At(x1, y1)[0] * k;
            return _mm_setr_ps(0, 0, 0, (a00 * (1 - ax) + a10 * ax) * (1 - ay) + (a01 * (1 - ax) + a11 * ax) * ay);
        }
        const __m128 keep_x = Broadcast(1 - ax), take_x = Broadcast(ax);
        const __m128 keep_y = Broadcast(1 - ay), take_y = Broadcast(ay);
        __m128 t00, t10, t01, t11;
        const bool side_by_side = x1 == x0 + 1 && y1 == y0 + 1;  // no wrap between them
        if (side_by_side && (texture_.format == D3DFMT_A8R8G8B8 || texture_.format == D3DFMT_A8B8G8R8)) {
            // Two texels of each row in one load; lanes in memory order, put right below.
            const uint8_t* p = texture_.At(x0, y0);
            const __m128i zero = _mm_setzero_si128();
            const __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
            const __m128i bottom =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + texture_.pitch)), zero);
            const __m128 k = Broadcast(1.0f / 255.0f);
            t00 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(top, zero)), k);
            t10 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(top, zero)), k);
            t01 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(bottom, zero)), k);
            t11 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(bottom, zero)), k);
        } else {
            t00 = Fetch(x0, y0);
            t10 = Fetch(x1, y0);
            t01 = Fetch(x0, y1);
            t11 = Fetch(x1, y1);
        }
        const __m128 top = _mm_add_ps(_mm_mul_ps(t00, keep_x), _mm_mul_ps(t10, take_x));
        const __m128 bottom = _mm_add_ps(_mm_mul_ps(t01, keep_x), _mm_mul_ps(t11, take_x));
        const __m128 mixed = _mm_add_ps(_mm_mul_ps(top, keep_y), _mm_mul_ps(bottom, take_y));
        // Each lane mixes on its own, so the lanes of R, G, B, A memory may be put in place after.
        if (side_by_side && texture_.format == D3DFMT_A8B8G8R8)
            return _mm_shuffle_ps(mixed, mixed, _MM_SHUFFLE(3, 0, 1, 2));
        return mixed;
    }

    __m128 Combine(uint32_t op, const bool texture_argument[2], __m128 texel) const
    {
        const __m128 first = texture_argument[0] ? texel : diffuse_;
        const __m128 second = texture_argument[1] ? texel : diffuse_;
        return op == D3DTOP_SELECTARG1 ? first : op == D3DTOP_SELECTARG2 ? second : _mm_mul_ps(first, second);
    }

    void Blend(__m128 out, uint8_t* pixel) const
    {
        __m128 value = out;
        if (blender_.enabled) {
            const float alpha = _mm_cvtss_f32(_mm_shuffle_ps(out, out, _MM_SHUFFLE(3, 3, 3, 3)));
            const float sf = BlendFactor(blender_.source, alpha);
            const float df = BlendFactor(blender_.destination, alpha) * (1.0f / 255.0f);
            int32_t word;
            std::memcpy(&word, pixel, 4);
            const __m128i zero = _mm_setzero_si128();
            const __m128 memory = _mm_cvtepi32_ps(
                _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero));
            value = _mm_add_ps(_mm_mul_ps(out, Broadcast(sf)), _mm_mul_ps(memory, Broadcast(df)));
        }
        // ToByte in each lane.
        const __m128 clamped = _mm_min_ps(_mm_max_ps(value, _mm_setzero_ps()), Broadcast(1.0f));
        const __m128i bytes =
            _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, Broadcast(255.0f)), Broadcast(0.5f)));
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), bytes);
        const int32_t word = _mm_cvtsi128_si32(packed);
        std::memcpy(pixel, &word, 4);
    }

    using SampleFourFunction = void (VectorPixelShader::*)(__m128, __m128, __m128[4]) const;
    template <bool Linear>
    static SampleFourFunction SamplerFor(D3DFORMAT format)
    {
        switch (format) {
        case D3DFMT_A8:
            return &VectorPixelShader::SampleFour<D3DFMT_A8, Linear>;
        case D3DFMT_A8B8G8R8:
            return &VectorPixelShader::SampleFour<D3DFMT_A8B8G8R8, Linear>;
        case D3DFMT_X8R8G8B8:
            return &VectorPixelShader::SampleFour<D3DFMT_X8R8G8B8, Linear>;
        default:
            return &VectorPixelShader::SampleFour<D3DFMT_A8R8G8B8, Linear>;
        }
    }
    static SampleFourFunction SamplerFor(D3DFORMAT format, bool linear)
    {
        return linear ? SamplerFor<true>(format) : SamplerFor<false>(format);
    }

    TexelSource texture_;
    D3DTEXTUREFILTERTYPE filter_;
    SampleFourFunction sample_four_;
    __m128 diffuse_;
    PixelBlender blender_;
    uint32_t colour_op_, alpha_op_;
    bool colour_texture_[2], alpha_texture_[2];
};

#else

class VectorPixelShader {
public:
    static constexpr bool available = false;
    VectorPixelShader(const PixelShader&, const Rgba&, const PixelBlender&) {}
    void operator()(float, float, uint8_t*) const {}
    void ShadeFour(const float*, const float*, float, const float*, const float*, int, uint8_t*) const {}
};

#endif

}  // namespace d3d9::pixel
