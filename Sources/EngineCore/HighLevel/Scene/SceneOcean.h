// The ocean block of a Scene: the settings every scene carries and, while
// the scene has an ocean, its mesh, reflector, spectrum and the grids the
// ocean updater evaluates. Scene layer; a plain record held by value in the
// Scene, which creates, updates and destroys the ocean (SceneOcean*.cpp).
// Thread rule: while gridJobPending is set the updater thread alone touches
// ht, the FFT objects, the slope arrays and the normal map pixels.
#pragma once

#include "EngineCore/LowLevel/Core/IFFTransform.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXMeshInstance;
class GFXTexture;
class Object;

struct SceneOcean
{
    enum Flag : uint16_t
    {
        kFlagRendererOption = 0x1, // read by the renderer
        kFlagFramebufferRefraction = 0x2
    };
    typedef IFFTransform::Complex Complex;
    // The quarter turn of the reflector and of the cosine phase.
    static constexpr float kHalfPi = 1.5707964f;

    // Centre x and z follow the camera; y is the mean height.
    Vector3 center = Vector3(0.0f, 0.0f, 0.0f);
    float wavesAmplitude = 2.0f;
    // The side of the periodic wave patch of the spectrum.
    float wavesTiling = 4.0f;
    // Null when the scene has no ocean.
    GFXMeshInstance* meshInstance = nullptr;
    float unitSize = 1.0f;
    uint16_t gridSize = 128;
    uint16_t flags = 0;
    Vector2 windDirection = Vector2(0.70710677f, 0.70710677f);
    // Speed of the simulated time.
    float wavesFrequency = 0.2f;
    IFFTransform* heightFFT = nullptr;
    // N x N, row i, column j at i * N + j.
    Complex* h0 = nullptr;
    Complex* ht = nullptr;
    float* omega = nullptr;
    // Seconds of simulated time: advanced by the main thread while the
    // updater may be reading it.
    std::atomic<float> time{0.7853982f};
    Object* reflector = nullptr;
    float reflectorBias = 0.0f;
    // Red, green and blue, and the surface colour factor in the low byte.
    GFXColor surfaceColor = 0xFFFFFF7F;
    GFXColor underwaterFogColor = 0x405060FF;
    float underwaterFogDensity = 0.05f;
    GFXTexture* normalMap = nullptr;
    // The RGBA N x N normal map followed by its smaller levels (N * N * 8 bytes).
    uint8_t* normalMapPixels = nullptr;
    IFFTransform* slopeFFTs[2] = {nullptr, nullptr}; // x, z
    Complex* slopes[2] = {nullptr, nullptr};
    float normalMapTiling = 0.05f;
    Vector2 normalMapScrollingSpeed = Vector2(0.0f, 0.0f);
    GFXTexture* foamMap = nullptr;
    float foamMapTiling = 0.25f;
    Vector2 foamMapScrollingSpeed = Vector2(0.0f, 0.0f);
    float fresnelPower = 8.0f;
    float fresnelBias = 0.1f;
    float reflectionNoiseScale = 0.1f;
    float refractionNoiseScale = 0.1f;
    float surfaceColorMaxDistance = 1000.0f;
    float depthAttenuationFactor = 0.0f;
    float reflectedObjectsMaxSurfaceDistance = 9999.0f;
    // Set by the main thread when it queues a grid job, cleared by the
    // thread that evaluated the grid.
    std::atomic<uint8_t> gridJobPending{0};

    // N * N, in size_t: grids of 2^15 would overflow 32 bits.
    size_t GetCellCount() const { return static_cast<size_t>(gridSize) * gridSize; }
};

} // namespace EngineCore
} // namespace Orrery
