// The special-pass tests' frame: the overlay fixture's window with
// patterned textures, a solid fill and a frame compared pixel by pixel with
// a reference function, and the uniforms the last pass left in its program.
// Tests only.
#pragma once

#include "OverlayFixture.h"

#include <GLES2/gl2.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace SpecialPassFixture {

using namespace Orrery::EngineCore;

inline std::array<uint8_t, 4> Ramp(uint32_t x, uint32_t y)
{
    return {static_cast<uint8_t>(x * 16), static_cast<uint8_t>(y * 20), static_cast<uint8_t>((x * 7 + y * 13) % 256),
            255};
}

class Test : public OverlayFixture::Test
{
public:
    // A 16 x 11 RGBA texture filled by the function of (x, y).
    template <typename F>
    GFXTexture* NewPattern(uint32_t width, uint32_t height, F texel)
    {
        GFXTexture* texture = Memory::New<GFXTexture>(kMemCategoryTextures);
        m_textures.push_back(texture);
        std::vector<uint8_t> texels;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
            {
                const std::array<uint8_t, 4> c = texel(x, y);
                texels.insert(texels.end(), c.begin(), c.end());
            }
        EXPECT_TRUE(texture->CreateRGBA(width, height, 1, 0, 0, 0, texels.data(), GFXTexture::kFormatRGBA, 1));
        return texture;
    }
    GFXTexture* RampTexture() { return NewPattern(OverlayFixture::kWidth, OverlayFixture::kHeight, Ramp); }
    void Fill(uint8_t r, uint8_t g, uint8_t b)
    {
        m_device->Clear(true, false, false, true, MakeGFXColor(r, g, b, 255), true, true, true, true);
    }
    // Every pixel within tolerance of the reference function of (x, y).
    template <typename F>
    void ExpectFrame(F reference, int tolerance = 2)
    {
        const std::vector<uint8_t> frame = ReadFrame();
        int worst = 0;
        for (int y = 0; y < OverlayFixture::kHeight; ++y)
            for (int x = 0; x < OverlayFixture::kWidth; ++x)
            {
                const std::array<float, 3> want = reference(x, y);
                for (int c = 0; c < 3; ++c)
                {
                    const float clamped = want[c] < 0 ? 0 : (want[c] > 255 ? 255 : want[c]);
                    const int d = std::abs(Pixel(frame, x, y)[c] - static_cast<int>(std::lround(clamped)));
                    if (d > worst)
                    {
                        worst = d;
                        EXPECT_LE(d, tolerance) << "pixel " << x << "," << y << " channel " << c;
                    }
                }
            }
    }
    // A uniform of the program the last pass made current, as GL holds it.
    std::array<float, 4> CurrentUniform(const char* name)
    {
        std::array<float, 4> value{{-99.0f, -99.0f, -99.0f, -99.0f}};
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        const GLint location = program ? glGetUniformLocation(static_cast<GLuint>(program), name) : -1;
        if (location >= 0)
            glGetUniformfv(static_cast<GLuint>(program), location, value.data());
        return value;
    }
};

} // namespace SpecialPassFixture
