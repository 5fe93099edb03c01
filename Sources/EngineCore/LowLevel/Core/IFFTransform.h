// Two-dimensional inverse FFT that turns the ocean's wave spectrum into a
// height field. The ocean owns three and reuses them every frame; one thread
// at a time. The input grid is borrowed, the output arrays are owned.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class IFFTransform
{
public:
    struct Complex
    {
        float re, im;
    };

    IFFTransform();
    ~IFFTransform();
    IFFTransform(const IFFTransform&) = delete;
    IFFTransform& operator=(const IFFTransform&) = delete;

    // False unless size is a power of two (at most 16384) and both size x size
    // arrays could be allocated. Any previous arrays and input are released.
    bool Init(int32_t size);
    // Borrows a size x size row-major grid; false for null.
    bool SetInput(const Complex* grid);
    // out[y][x] = sum over v, u of in[v][u] e^(+2 pi i (u x + v y) / N), unscaled,
    // with the real part negated where x + y is even (the spectrum's origin
    // moves to the grid centre). False when not initialised or without input.
    bool Compute();
    // Maps real values to [0, 1] over [-range, range]; range 0 uses the
    // largest magnitude seen so far. False when not initialised.
    bool Normalize(float range);

    int32_t GetSize() const { return m_size; }
    float GetPeak() const { return m_peak; }
    const float* GetReal() const { return m_real; }
    const float* GetImaginary() const { return m_imaginary; }

private:
    void Release();
    // One transform along the lines' index; element k of a line is the
    // width contiguous values at k * stride, all transformed alike.
    void TransformLines(float* re, float* im, uint32_t stride, uint32_t width);

    const Complex* m_input;
    float* m_real;
    float* m_imaginary;
    int32_t m_size;
    float m_peak;
};

} // namespace EngineCore
} // namespace Orrery
