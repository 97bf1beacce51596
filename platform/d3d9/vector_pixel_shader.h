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

private:
    static __m128 Broadcast(float value) { return _mm_set1_ps(value); }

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
            return Fetch(Wrap(int(Floor(u * float(w))), w), Wrap(int(Floor(v * float(h))), h));
        const float x = u * float(w) - 0.5f;
        const float y = v * float(h) - 0.5f;
        const float fx = Floor(x);
        const float fy = Floor(y);
        const float ax = x - fx;
        const float ay = y - fy;
        const int x0 = Wrap(int(fx), w), x1 = Wrap(int(fx) + 1, w);
        const int y0 = Wrap(int(fy), h), y1 = Wrap(int(fy) + 1, h);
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

    TexelSource texture_;
    D3DTEXTUREFILTERTYPE filter_;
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
};

#endif

}  // namespace d3d9::pixel
