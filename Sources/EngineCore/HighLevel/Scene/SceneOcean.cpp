// The scene's ocean: creation with its spectrum, mesh, reflector and normal
// map, destruction, and the grid evaluation that the ocean updater runs.
#include "Scene.h"
#include "SceneOceanUpdater.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Noise.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>
#include <unistd.h>

namespace Orrery {
namespace EngineCore {

namespace {
const float kOceanTwoPi = 6.2831855f;
const float kOceanPi = 3.1415927f;
const float kOceanGravity = 9.81f;
const float kOceanMinWaveNumber = 0.1f;
const float kOceanRingCoordinate = 10000.0f;
const float kOceanReflectorScale = 100000.0f;
const uint16_t kOceanRenderMapSize = 512;
const uint8_t kOceanVertexFormatNormals = 1;
const uint8_t kOceanVertexFormatColors = 6;
// Largest block the engine's allocator takes (its sizes are 32-bit).
const size_t kOceanMaxBlockBytes = UINT32_MAX - kMemoryBlockHeaderSize;
// Guard of DestroyOcean's wait for a grid under evaluation: far above what
// the largest grid takes, so that only a stuck updater reaches it.
const uint32_t kOceanJobWaitMilliseconds = 60000;

// Zero means no limit. The value is static to the process, so one setting applies to the oceans of
// all scenes.
uint32_t s_oceanGridSizeLimit = 0;

// Returns a zero-filled array, or null when the count is zero, the byte size overflows or the
// block exceeds the allocator's range. Dividing the product back by the element size exposes a
// multiplication that wrapped, and the range check keeps the later cast to 32 bits lossless.
template <typename T>
T* AllocOceanArray(size_t count)
{
    const size_t bytes = count * sizeof(T);
    if (count == 0 || bytes / sizeof(T) != count || bytes > kOceanMaxBlockBytes)
        return nullptr;
    void* block = Memory::Alloc(static_cast<uint32_t>(bytes), kMemCategoryOcean, __FILE__, __LINE__);
    if (block)
        std::memset(block, 0, bytes);
    return static_cast<T*>(block);
}

// The count must be the one the array was allocated with, since the allocator is given the size
// back. Null is accepted and the pointer is cleared, so a second call does nothing.
template <typename T>
void FreeOceanArray(T*& block, size_t count)
{
    if (block)
        Memory::Free(block, static_cast<uint32_t>(count * sizeof(T)));
    block = nullptr;
}

// The ocean's allocations, in size_t, all within the allocator's range.
bool OceanSizesFit(size_t n, uint8_t vertexStride)
{
    // Each product is one block allocated later, with indices counted at their wider 4 bytes. A
    // grid of 16384 already fails on its indices: 6 * 16383 * 16383 * 4 is about 6.4 billion
    // bytes, beyond the 32-bit range. The last term is the normal map's pixels with their mip
    // levels.
    const size_t cells = n * n;
    const size_t indices = 6 * (n - 1) * (n - 1);
    return cells * sizeof(IFFTransform::Complex) <= kOceanMaxBlockBytes &&
           cells * vertexStride <= kOceanMaxBlockBytes && indices * 4 <= kOceanMaxBlockBytes &&
           cells * 8 <= kOceanMaxBlockBytes;
}

bool DeviceHasDepthTextures()
{
    const GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    return device && device->GetCapabilities().depthTextures;
}

// A value in [-1, 1) from the noise generator.
float OceanUniform() { return 2.0f * static_cast<float>(DrawNoiseRandom()) * (1.0f / 2147483648.0f) - 1.0f; }

float OceanGaussian()
{
    float x, y, s;
    do
    {
        x = OceanUniform();
        y = OceanUniform();
        s = x * x + y * y;
    } while (s >= 1.0f || s == 0.0f); // 0 would divide by zero
    // For x = y = 0.5, s is 0.5, the root is sqrt(2.77) = 1.665 and the result 0.83.
    return x * std::sqrt(-2.0f * std::log(s) / s);
}

// Wave energy for one wave vector. With wind (3, 4), a wave of k = 1 running along the wind gets w
// = 5, windLength = 2.55 and falloff = exp(-1 / 6.49) = 0.857, which is also the result for
// exponent 2 and amplitude 1.
float PhillipsSpectrum(float kx, float kz, const Vector2& wind, float exponent, float amplitude)
{
    const float k = std::sqrt(kx * kx + kz * kz);
    // This also catches k = 0 at the grid's middle, which would otherwise divide by zero below.
    if (k < kOceanMinWaveNumber)
        return 0.0f;
    const float w = std::sqrt(wind.x * wind.x + wind.y * wind.y);
    // Cosine of the angle between wave and wind, negated; an even exponent removes the sign.
    // Without wind it is 0, so with the exponent of 2 used here the whole spectrum becomes 0 and
    // the water flat.
    const float c = w > 0.0f ? -(kx * wind.x + kz * wind.y) / (k * w) : 0.0f;
    const float windLength = w * w / kOceanGravity;
    const float kl = k * windLength;
    const float falloff = kl > 0.0f ? std::exp(-1.0f / (kl * kl)) : 0.0f;
    return std::pow(c, exponent) * amplitude * falloff / (k * k * k * k);
}

// The fast sine of an angle in [-pi, pi].
float OceanParabolaSine(float x)
{
    // A parabola through 0, 1 and 0 at 0, pi/2 and pi, which the next line bends closer to the
    // sine. At pi/6 it gives 0.556 and the correction brings that to 0.5. Outside [-pi, pi] the
    // parabola runs away, so callers must wrap the angle first.
    const float y = 1.2732395f * x - 0.4052847f * x * std::fabs(x);
    return y + 0.225f * (y * std::fabs(y) - y);
}

// Ring coordinate of grid index k: the first and last are pushed far out.
float OceanRingCoordinate(uint32_t k, uint32_t n, float half)
{
    // Tested before k == 0, so a grid of one vertex gets the positive coordinate.
    if (k + 1 == n)
        return kOceanRingCoordinate;
    if (k == 0)
        return -kOceanRingCoordinate;
    // Centred on zero: with n = 8 and half = 3.5, k = 1 to 6 give -2.5 to 2.5.
    return static_cast<float>(k) - half;
}

// The outer half of the grid is twice as coarse as the middle.
float OceanStretch(float c, float quarter)
{
    if (std::fabs(c) <= quarter)
        return c;
    const float sign = c > 0.0f ? 1.0f : (c < 0.0f ? -1.0f : 0.0f);
    // Subtracting the quarter keeps the two pieces joined at the boundary, where 2q - q = q. With
    // quarter = 1.75, a coordinate of 2.5 becomes 3.25.
    return 2.0f * c - sign * quarter;
}

// The caller receives a reference and must release it once the map is attached. Null when there is
// no factory or the resource cannot be created.
GFXRenderMap* NewOceanRenderMap()
{
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    Resource* resource = factory ? factory->CreateTemporaryResource(kResourceTypeRenderMap) : nullptr;
    GFXRenderMap* map = static_cast<GFXRenderMap*>(resource);
    if (map)
    {
        map->SetDesiredWidth(kOceanRenderMapSize);
        map->SetDesiredHeight(kOceanRenderMapSize);
    }
    return map;
}

// Counts the full chain down to 1x1: 8 gives 4 levels (8, 4, 2, 1). It must match the number of
// levels ComputeOceanNormalMap writes, because the texture is created from that same pixel block.
uint32_t OceanMipLevelCount(uint32_t n)
{
    uint32_t levels = 1;
    while (n > 1)
    {
        n >>= 1;
        ++levels;
    }
    return levels;
}

// What one grid evaluation reads and writes.
struct OceanGridWork
{
    uint32_t n;
    float time;
    IFFTransform* fft;
    const IFFTransform::Complex* h0;
    // The spectrum at the current time. ComputeOceanHeights fills it and ComputeOceanNormalMap
    // derives the slopes from it, so the heights have to come first.
    IFFTransform::Complex* ht;
    const float* omega;
    // RGBA texels, all mip levels packed one after another. Null when the device lacks vertex or
    // fragment programs; only the heights are computed then.
    uint8_t* pixels;
    IFFTransform* slopeFFTs[2];
    IFFTransform::Complex* slopes[2];
};

// h(t) from h0 and the dispersion, then the height transform in [0, 1].
void ComputeOceanHeights(const OceanGridWork& w)
{
    const uint32_t n = w.n;
    for (uint32_t i = 0; i < n; ++i)
    {
        for (uint32_t j = 0; j < n; ++j)
        {
            const size_t cell = static_cast<size_t>(i) * n + j;
            // The remainder lies between -2 pi and 2 pi, so one added or subtracted turn is enough
            // to reach the fast sine's range. A product of 5 becomes -1.283.
            float phase = std::fmod(w.time * w.omega[cell], kOceanTwoPi);
            if (phase < -kOceanPi)
                phase += kOceanTwoPi;
            else if (phase > kOceanPi)
                phase -= kOceanTwoPi;
            // The cosine is the sine a quarter turn ahead, and the sum has to be wrapped again
            // because it can pass pi. From -1.283 it becomes 0.288, whose sine 0.284 is the cosine
            // of 5.
            float cosinePhase = phase + SceneOcean::kHalfPi;
            if (cosinePhase > kOceanPi)
                cosinePhase -= kOceanTwoPi;
            const float sine = OceanParabolaSine(phase);
            const float cosine = OceanParabolaSine(cosinePhase);
            const IFFTransform::Complex& p = w.h0[cell];
            // The partner cell, mirrored in both directions: with n = 4, cell (0, 1) is paired
            // with (3, 2).
            const IFFTransform::Complex& m = w.h0[static_cast<size_t>(n - 1 - i) * n + (n - 1 - j)];
            // Written out, this is p * e^(i phase) + conj(m) * e^(-i phase). At time zero it
            // reduces to (p.re + m.re, p.im - m.im). h0 stays untouched, so any time can be
            // evaluated directly without the previous one.
            w.ht[cell].re = (p.re + m.re) * cosine - (p.im + m.im) * sine;
            w.ht[cell].im = (p.re - m.re) * sine + (p.im - m.im) * cosine;
        }
    }
    w.fft->SetInput(w.ht);
    w.fft->Compute();
    w.fft->Normalize(0.0f);
}

uint8_t OceanTexelByte(float value) { return Math::SaturateToInteger<uint8_t>(value); }

// The slopes' transforms into the normal map's texels, then its mip levels.
void ComputeOceanNormalMap(const OceanGridWork& w)
{
    const uint32_t n = w.n;
    // Wave numbers per grid cell here, independent of the wavesTiling that shaped h0. For n = 8
    // the step is 0.785 and kx runs from -3.14 to 2.36.
    const float step = kOceanTwoPi / static_cast<float>(n);
    const int32_t half = static_cast<int32_t>(n / 2);
    for (uint32_t i = 0; i < n; ++i)
    {
        const float kx = step * static_cast<float>(static_cast<int32_t>(i) - half);
        for (uint32_t j = 0; j < n; ++j)
        {
            const float kz = step * static_cast<float>(static_cast<int32_t>(j) - half);
            const size_t cell = static_cast<size_t>(i) * n + j;
            const IFFTransform::Complex& h = w.ht[cell];
            // Each slope's input is the wave number along its axis times the conjugate of h.
            w.slopes[0][cell] = IFFTransform::Complex{kx * h.re, -(kx * h.im)};
            w.slopes[1][cell] = IFFTransform::Complex{kz * h.re, -(kz * h.im)};
        }
    }
    // Unlike the heights, these results are not normalised: the raw values serve as slopes.
    for (int axis = 0; axis < 2; ++axis)
    {
        w.slopeFFTs[axis]->SetInput(w.slopes[axis]);
        w.slopeFFTs[axis]->Compute();
    }
    const float* sxs = w.slopeFFTs[0]->GetReal();
    const float* szs = w.slopeFFTs[1]->GetReal();
    const size_t cells = static_cast<size_t>(n) * n;
    uint8_t* texel = w.pixels;
    for (size_t cell = 0; cell < cells; ++cell, texel += 4)
    {
        const float sx = sxs[cell], sz = szs[cell];
        const float s = sx * sx + sz * sz + 1.0f;
        const float r = s > 1e-10f ? 1.0f / std::sqrt(s) : 0.0f;
        // The unit normal (sz, sx, 1) * r is mapped from [-1, 1] to 1..255. Flat water gives 128,
        // 128, 255; sx = 1 with sz = 0 gives r = 0.707 and about 128, 218, 218. The fourth byte of
        // this level is not written and keeps the zero from allocation.
        texel[0] = OceanTexelByte(sz * r * 127.0f + 128.0f);
        texel[1] = OceanTexelByte(sx * r * 127.0f + 128.0f);
        texel[2] = OceanTexelByte(r * 127.0f + 128.0f);
    }
    uint8_t* level = w.pixels;
    // Each level is resampled from the one before it and stored right behind it. For n = 4 the
    // levels start at bytes 0, 64 and 80 and end at 84, within the 128 bytes allocated.
    for (uint32_t size = n; size > 1; size /= 2)
    {
        uint8_t* next = level + static_cast<size_t>(size) * size * 4;
        ImageUtils::Resample(size, size, 4, level, size / 2, size / 2, next, 0);
        level = next;
    }
}
} // namespace

bool Scene::OceanDeviceHasPrograms()
{
    const GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    return device && device->CanUseVertexPrograms() && device->CanUseFragmentPrograms();
}

// The release pairs with the acquire in IsOceanGridJobPending: a thread that sees the flag cleared
// also sees the grid data written before it.
void Scene::SetOceanGridJobPending(bool pending)
{
    m_ocean.gridJobPending.store(pending ? 1 : 0, std::memory_order_release);
}

bool Scene::IsOceanGridJobPending() const { return m_ocean.gridJobPending.load(std::memory_order_acquire) != 0; }

// Checked when an ocean is created; one that exists already keeps its size.
void Scene::SetOceanGridSizeLimit(uint32_t gridSize) { s_oceanGridSizeLimit = gridSize; }

bool Scene::CreateOcean(uint16_t gridSize, float unitSize, float wavesTiling)
{
    // Must run before gridSize is replaced, since the old arrays are freed by the old cell count.
    // It also means that a refused grid size still removes the previous ocean. The foam map
    // survives.
    DestroyOcean(true);
    // Accepts powers of two: 64 & 63 is 0, while 96 & 95 is 64 and is refused. A size of 1 passes.
    if (gridSize == 0 || (gridSize & (gridSize - 1)) != 0)
        return false;
    if (s_oceanGridSizeLimit != 0 && gridSize > s_oceanGridSizeLimit)
        return false;
    // After a wait that timed out the flag is still set, so the new ocean starts with it cleared.
    SetOceanGridJobPending(false);
    m_ocean.gridSize = gridSize;
    m_ocean.unitSize = unitSize;
    m_ocean.wavesTiling = wavesTiling;
    const bool programs = OceanDeviceHasPrograms();
    // Without programs the vertices carry colours instead of normals, and the normal map is not
    // created.
    const uint8_t format = programs ? kOceanVertexFormatNormals : kOceanVertexFormatColors;
    if (!OceanSizesFit(gridSize, GFXVertexBuffer::GetFormatStride(format)))
        return false;
    // Parts that go on without what they could not make count as failures too.
    const uint32_t failedBefore = Memory::GetFailedAllocationCount();
    const bool built = CreateOceanSpectrum() && CreateOceanMesh(format) && CreateOceanReflector(programs) &&
                       (!programs || CreateOceanNormalMap());
    if (!built || Memory::GetFailedAllocationCount() != failedBefore)
    {
        // The helpers leave whatever they managed to make in m_ocean, and this call frees it along
        // with the complete parts.
        DestroyOcean(true);
        return false;
    }
    // Evaluated here on the calling thread, so that the pixels are filled before the texture is
    // created from them.
    ComputeOceanGrid();
    if (m_ocean.normalMapPixels)
    {
        // In the device's RGBA format; without a started device the map
        // stays empty while the pixels are kept.
        m_ocean.normalMap->CreateRGBA(gridSize, gridSize, 1, 0, 0, 0, m_ocean.normalMapPixels, GFXTexture::kFormatRGBA,
                                      OceanMipLevelCount(gridSize));
    }
    return true;
}

bool Scene::CreateOceanSpectrum()
{
    SceneOcean& o = m_ocean;
    const uint32_t n = o.gridSize;
    const size_t cells = o.GetCellCount();
    // All four are requested before any is checked. A partial failure is left for CreateOcean to
    // clean up.
    o.heightFFT = Memory::New<IFFTransform>(kMemCategoryOcean);
    o.h0 = AllocOceanArray<SceneOcean::Complex>(cells);
    o.ht = AllocOceanArray<SceneOcean::Complex>(cells);
    o.omega = AllocOceanArray<float>(cells);
    if (!o.heightFFT || !o.heightFFT->Init(static_cast<int32_t>(n)) || !o.h0 || !o.ht || !o.omega)
        return false;
    // Wave numbers are centred on the grid's middle: with wavesTiling = 10 and n = 64 the step is
    // 0.628 and kx runs from -20.1 to 19.5.
    const float k0 = kOceanTwoPi / o.wavesTiling;
    const int32_t half = static_cast<int32_t>(n / 2);
    for (uint32_t i = 0; i < n; ++i)
    {
        for (uint32_t j = 0; j < n; ++j)
        {
            const float kx = k0 * static_cast<float>(static_cast<int32_t>(i) - half);
            const float kz = k0 * static_cast<float>(static_cast<int32_t>(j) - half);
            const float a = std::sqrt(PhillipsSpectrum(kx, kz, o.windDirection, 2.0f, 1.0f) * 0.5f);
            const size_t cell = static_cast<size_t>(i) * n + j;
            // Two values are drawn for each cell, even where the amplitude is 0, so a cell's place
            // in the random sequence does not depend on the wind.
            const float g1 = OceanGaussian();
            const float g2 = OceanGaussian();
            o.h0[cell] = SceneOcean::Complex{g1 * a, g2 * a};
            // Deep-water dispersion, omega = sqrt(g * k): 3.13 for k = 1, and 0 at the middle
            // cell, which therefore does not oscillate.
            o.omega[cell] = std::sqrt(kOceanGravity * std::sqrt(kx * kx + kz * kz));
        }
    }
    return true;
}

bool Scene::CreateOceanMesh(uint8_t format)
{
    SceneOcean& o = m_ocean;
    const uint32_t n = o.gridSize;
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    GFXMesh* mesh = factory ? static_cast<GFXMesh*>(factory->CreateTemporaryResource(kResourceTypeMesh)) : nullptr;
    o.meshInstance = Memory::New<GFXMeshInstance>(kMemCategoryOcean);
    GFXMeshSubset* subset = mesh ? mesh->AddSubset() : nullptr;
    GFXVertexBuffer* vertices = nullptr;
    GFXIndexBuffer* indices = nullptr;
    const size_t cells = o.GetCellCount();
    const uint32_t indexCount = 6 * (n - 1) * (n - 1);
    // With 128 x 128 = 16384 vertices the indices take 2 bytes; 256 x 256 = 65536 is over the
    // limit and takes 4.
    const uint8_t indexSize = cells <= 65535 ? 2 : 4;
    // A grid of one vertex has no triangles, so its index buffer stays null and that counts as
    // success.
    bool built = o.meshInstance && subset &&
                 GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageDynamic, 0, static_cast<uint32_t>(cells),
                                         vertices) &&
                 (indexCount == 0 ||
                  GFXIndexBuffer::Create(indexSize, GFXIndexBuffer::kUsageStatic, 0, indexCount, indices));
    if (built)
    {
        built = FillOceanVertices(vertices) && (!indices || FillOceanIndices(indices));
        subset->SetVertexBuffer(vertices);
        subset->SetIndexBuffer(indices);
        o.meshInstance->SetMesh(mesh);
        mesh->UpdateBoundingVolumes();
    }
    // The local references are dropped on success and failure alike; after success the subset and
    // the mesh instance hold what they were given.
    if (vertices)
        vertices->Release();
    if (indices)
        indices->Release();
    if (mesh)
        mesh->Release();
    return built;
}

bool Scene::FillOceanVertices(GFXVertexBuffer* buffer) const
{
    if (!buffer->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0))
        return false;
    const uint32_t n = m_ocean.gridSize;
    const float unit = m_ocean.unitSize;
    const float half = static_cast<float>(n - 1) * 0.5f;
    const float quarter = static_cast<float>(n - 1) * 0.25f;
    const float toUV = n > 1 ? 1.0f / static_cast<float>(n - 1) : 0.0f;
    const Vector3 up(0.0f, 1.0f, 0.0f);
    const uint8_t white[4] = {255, 255, 255, 255};
    for (uint32_t za = 0; za < n; ++za)
    {
        const float a = OceanRingCoordinate(za, n, half);
        for (uint32_t xb = 0; xb < n; ++xb)
        {
            const float b = OceanRingCoordinate(xb, n, half);
            // Vertices are stored with z running fastest: the neighbour in z is one vertex away,
            // the one in x is n away. FillOceanIndices relies on this order.
            uint8_t* vertex = buffer->locked + (static_cast<size_t>(xb) * n + za) * buffer->stride;
            const Vector3 position(unit * OceanStretch(b, quarter), 0.0f, unit * OceanStretch(a, quarter));
            // Taken from the coordinates before stretching, with z in u and x in v. For n = 8 the
            // inner vertices span -0.357 to 0.357, and the outer ring reaches about 1429.
            const float uv[2] = {a * toUV, b * toUV};
            std::memcpy(vertex + buffer->positionOffset, &position, sizeof(position));
            std::memcpy(vertex + buffer->uv0Offset, uv, sizeof(uv));
            if (GFXVertexBuffer::HasAttribute(buffer->normalOffset))
                std::memcpy(vertex + buffer->normalOffset, &up, sizeof(up));
            if (GFXVertexBuffer::HasAttribute(buffer->colorOffset))
                std::memcpy(vertex + buffer->colorOffset, white, sizeof(white));
        }
    }
    buffer->Unlock();
    return true;
}

bool Scene::FillOceanIndices(GFXIndexBuffer* buffer) const
{
    if (!buffer->Lock(GFXIndexBuffer::kLockWrite, 0, 0, 0))
        return false;
    const uint32_t n = m_ocean.gridSize;
    size_t next = 0;
    auto put = [&](uint32_t value) {
        if (buffer->indexSize == 2)
        {
            const uint16_t shortValue = static_cast<uint16_t>(value);
            std::memcpy(buffer->locked + next * 2, &shortValue, 2);
        }
        else
        {
            std::memcpy(buffer->locked + next * 4, &value, 4);
        }
        ++next;
    };
    // Writing i + 1 < n avoids the wrap that n - 1 would have at zero. The loops emit 6 * (n - 1)
    // * (n - 1) indices, exactly the buffer's count: 54 for n = 4.
    for (uint32_t i = 0; i + 1 < n; ++i)
    {
        for (uint32_t k = 0; k + 1 < n; ++k)
        {
            // For n = 4 the first quad is the triangles 0, 1, 5 and 5, 4, 0, which share the
            // diagonal and the winding.
            const uint32_t e = i + k * n;
            put(e);
            put(e + 1);
            put(e + n + 1);
            put(e + n + 1);
            put(e + n);
            put(e);
        }
    }
    buffer->Unlock();
    return true;
}

bool Scene::CreateOceanReflector(bool programs)
{
    SceneOcean& o = m_ocean;
    ObjectFactory* objects = Kernel::GetInstance()->GetObjectFactory();
    o.reflector = objects ? objects->CreateObject(Object::kTypeReflector, 0) : nullptr;
    auto* attributes = o.reflector ? static_cast<ObjectReflectorAttributes*>(
                                         o.reflector->GetAttributes(Object::kTypeReflector))
                                   : nullptr;
    if (!attributes)
        return false;
    Transform& transform = o.reflector->GetTransform();
    Quaternion rotation;
    Quaternion::SetEulerAngles(rotation, -SceneOcean::kHalfPi, 0.0f, 0.0f);
    transform.SetRotation(rotation, kSpaceParent);
    transform.SetTranslation(Vector3(0.0f, 0.0f, 0.0f), kSpaceParent);
    transform.SetScale(Vector3(kOceanReflectorScale, kOceanReflectorScale, kOceanReflectorScale));
    attributes->SetReflectionBackgroundColor(o.surfaceColor);
    attributes->SetRefractionBackgroundColor(o.underwaterFogColor);
    attributes->SetRefractionFogColor(o.underwaterFogColor);
    attributes->SetRefractionFogDensity(o.underwaterFogDensity);
    GFXRenderMap* reflection = NewOceanRenderMap();
    if (!reflection)
        return false;
    attributes->SetReflectionRenderMap(reflection);
    reflection->Release();
    // The separate refraction map is left out when the framebuffer flag is set and the device has
    // depth textures; both are needed. Without programs there is no refraction map at all.
    if (programs && (!(o.flags & SceneOcean::kFlagFramebufferRefraction) || !DeviceHasDepthTextures()))
        return AttachOceanRefractionMap();
    return true;
}

bool Scene::AttachOceanRefractionMap()
{
    // Needs an existing reflector with its attributes, which CreateOceanReflector has checked
    // before calling.
    auto* attributes = static_cast<ObjectReflectorAttributes*>(m_ocean.reflector->GetAttributes(Object::kTypeReflector));
    GFXRenderMap* refraction = NewOceanRenderMap();
    if (!refraction)
        return false;
    attributes->SetRefractionRenderMap(refraction);
    refraction->Release();
    return true;
}

bool Scene::CreateOceanNormalMap()
{
    SceneOcean& o = m_ocean;
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    const size_t cells = o.GetCellCount();
    o.normalMap = factory ? static_cast<GFXTexture*>(factory->CreateTemporaryResource(kResourceTypeTexture)) : nullptr;
    // Eight bytes per cell: four for the full-size level, and the smaller levels together take
    // less than another four.
    o.normalMapPixels = AllocOceanArray<uint8_t>(cells * 8);
    bool built = o.normalMap && o.normalMapPixels;
    for (int axis = 0; axis < 2; ++axis)
    {
        o.slopeFFTs[axis] = Memory::New<IFFTransform>(kMemCategoryOcean);
        o.slopes[axis] = AllocOceanArray<SceneOcean::Complex>(cells);
        built = built && o.slopeFFTs[axis] && o.slopeFFTs[axis]->Init(o.gridSize) && o.slopes[axis];
    }
    return built;
}

// With keepFoam the foam map is returned while the scene still holds it; otherwise it is released
// and null is returned. Works on an ocean that is partly built or absent.
GFXTexture* Scene::DestroyOcean(bool keepFoam)
{
    SceneOcean& o = m_ocean;
    if (IsOceanGridJobPending() && !WaitForOceanGridJob())
    {
        AbandonOceanGrids();
    }
    else
    {
        const size_t cells = o.GetCellCount();
        Memory::DeleteAndClear(o.heightFFT);
        FreeOceanArray(o.h0, cells);
        FreeOceanArray(o.ht, cells);
        FreeOceanArray(o.omega, cells);
        for (int axis = 0; axis < 2; ++axis)
        {
            Memory::DeleteAndClear(o.slopeFFTs[axis]);
            FreeOceanArray(o.slopes[axis], cells);
        }
        FreeOceanArray(o.normalMapPixels, cells * 8);
    }
    // A grid evaluation does not use the mesh instance, reflector or texture, so these go even
    // when the grids had to be abandoned.
    Memory::DeleteAndClear(o.meshInstance);
    if (o.reflector)
        o.reflector->Release();
    o.reflector = nullptr;
    if (o.normalMap)
        o.normalMap->Release();
    o.normalMap = nullptr;
    if (keepFoam)
        return o.foamMap;
    if (o.foamMap)
        o.foamMap->Release();
    o.foamMap = nullptr;
    m_missingOceanFoamName.Empty();
    return nullptr;
}

bool Scene::WaitForOceanGridJob()
{
    // A job that has not started is taken back; only one being evaluated
    // is waited for, and not without end.
    SceneOceanUpdater* updater = Kernel::GetInstance()->GetOceanUpdater();
    if (updater && updater->WithdrawJobs(this))
    {
        uint32_t waited = 0;
        // Polls about once a millisecond. A sleep may last longer than asked, so the real limit is
        // at least the 60 seconds counted.
        while (updater->IsEvaluating(this))
        {
            if (waited == kOceanJobWaitMilliseconds)
            {
                Log::WarningF(kLogCategoryDebug,
                              "Ocean of scene '%s': the updater is still evaluating its grid after %u ms; "
                              "the grid is left allocated",
                              m_name.GetBuffer(), kOceanJobWaitMilliseconds);
                return false;
            }
            usleep(1000);
            ++waited;
        }
    }
    // A withdrawn job does not reach the end of ComputeOceanGrid, where the flag is normally
    // cleared, so it is cleared here.
    SetOceanGridJobPending(false);
    return true;
}

void Scene::AbandonOceanGrids()
{
    // The updater still writes these: they are given up rather than freed.
    SceneOcean& o = m_ocean;
    // Clearing the pointers keeps a later DestroyOcean from freeing these blocks and lets a new
    // ocean allocate its own.
    o.heightFFT = nullptr;
    o.h0 = o.ht = nullptr;
    o.omega = nullptr;
    o.normalMapPixels = nullptr;
    for (int axis = 0; axis < 2; ++axis)
    {
        o.slopeFFTs[axis] = nullptr;
        o.slopes[axis] = nullptr;
    }
}

void Scene::ComputeOceanGrid()
{
    // Pointers taken once: an updater that outlived DestroyOcean's wait
    // keeps to the grids it started with.
    const SceneOcean& o = m_ocean;
    // The time is a lone value that orders no other data, so a relaxed read is enough.
    OceanGridWork work{o.gridSize, o.time.load(std::memory_order_relaxed), o.heightFFT, o.h0, o.ht, o.omega,
                       o.normalMapPixels, {o.slopeFFTs[0], o.slopeFFTs[1]}, {o.slopes[0], o.slopes[1]}};
    if (work.fft && work.h0 && work.ht && work.omega)
    {
        ComputeOceanHeights(work);
        if (work.pixels && work.slopeFFTs[0] && work.slopeFFTs[1] && work.slopes[0] && work.slopes[1])
            ComputeOceanNormalMap(work);
    }
    // Has to stay last: once the flag is clear, DestroyOcean no longer waits and may free the
    // grids.
    SetOceanGridJobPending(false);
}

} // namespace EngineCore
} // namespace Orrery
