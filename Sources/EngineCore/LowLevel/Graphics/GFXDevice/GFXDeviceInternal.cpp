// What the device makes for itself: the default texture and material, the
// projector material and textures, the noise texture, the hemisphere kernel,
// the quad and disc geometry caches and the seven dynamic pools, and the
// emptying of the program and index-buffer caches.
#include "GFXDevice.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
const uint32_t kDefaultTextureSize = 8;
const uint32_t kProjectorTextureSize = 32;
const uint32_t kNoiseTextureSize = 16;
const uint8_t kQuadFormat = 20;
const uint32_t kQuadVertices = 5;
// A coordinate of 1 becomes 65535, the largest value a 16-bit key field can hold.
const float kQuadQuantum = 65535.0f;
// A coordinate of 1 becomes 8192, which also fits 16 bits; edges within the same 1/8192 step give
// the same field.
const float kDiscQuantum = 8192.0f;
const float kTwoPi = 6.2831855f;
const uint8_t kProjectorShadingMode = 2;
const uint8_t kProjectorCombineMode0 = 1, kProjectorCombineMode1 = 4;
const uint8_t kProjectorMap0Mode = 5, kProjectorMap1Mode = 4;
const GFXColor kProjectorColor = 0x7F7F7FFF;

// Per pool: vertex format, creation flag, growth step (0: to the request).
struct PoolInfo
{
    uint8_t format;
    uint32_t flag;
    uint32_t step;
};
// Indexed by PoolKind, so the rows must keep the order of that enum.
const PoolInfo kPoolInfos[GFXDevice::kPoolCount] = {
    {20, 1, 1024}, {8, 0, 0}, {6, 1, 0}, {6, 1, 0}, {6, 1, 0}, {6, 1, 0}, {5, 1, 256},
};
// Two triangles per quad.
const float kQuadTexCoords[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 1}};

// The projector textures are built here, one after the other.
uint8_t s_projectorScratch[kProjectorTextureSize * kProjectorTextureSize * 4];

// Null when there is no kernel; the callers treat that as a failed creation.
ResourceFactory* GetFactory()
{
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetResourceFactory() : nullptr;
}

// Takes the pointer by reference so that the slot itself ends up null. An empty slot is accepted,
// which lets the Destroy methods be repeated.
template <typename T>
void ReleaseSlot(T*& slot)
{
    if (slot)
        slot->Release();
    slot = nullptr;
}

// memcpy lets the floats land at any byte offset, whatever the alignment of the vertex layout.
void WriteVec2(uint8_t* vertex, int8_t offset, float u, float v)
{
    const float pair[2] = {u, v};
    std::memcpy(vertex + offset, pair, sizeof(pair));
}

void WriteVec3(uint8_t* vertex, int8_t offset, float x, float y, float z)
{
    const float triple[3] = {x, y, z};
    std::memcpy(vertex + offset, triple, sizeof(triple));
}

// Within [0, 1] on every edge; NaN fails every comparison.
bool IsUnitRectangle(float x, float y, float width, float height)
{
    const float right = x + width, top = y + height;
    // The edges are tested, not the size, so a negative width passes if both edges fit: x = 1 with
    // width -1 spans 1 to 0 and gives a mirrored rectangle.
    return x >= 0.0f && y >= 0.0f && right >= 0.0f && top >= 0.0f && x <= 1.0f && y <= 1.0f && right <= 1.0f &&
           top <= 1.0f;
}
} // namespace

// Null is the mark for "not made yet" that the Ensure and Create methods and the pools test, so
// these slots must start empty.
GFXDevice::InternalDatas::InternalDatas()
    : defaultRenderTarget(nullptr), referenceSlot(nullptr), defaultMaterial(nullptr), defaultTexture(nullptr),
      noiseTexture(nullptr), projectorMaterial(nullptr), projectorTextureA(nullptr), projectorTextureB(nullptr),
      furtherSlots{}, hemisphereKernel{}, previousFBO(0), boundFBO(0), previousTextureFBO(0), boundTextureFBO(0),
      pools{}
{
}

// Fills the kernel from fixed seeds, so each run gets the same vectors, and then puts both
// generators back so that other users of the random sequence are not disturbed. Reordering the
// random calls in the loop would change the kernel.
void GFXDevice::CreateHemisphereKernel()
{
    const int32_t parkMiller = Math::GetRandomSeed();
    const int32_t xorShift = Math::GetRandomSeed2();
    Math::SetRandomSeed(1);
    Math::SetRandomSeed2(1);
    for (float(&vector)[4] : m_internal.hemisphereKernel)
    {
        const float x = Math::RandomBell(0.0f, 1.0f);
        const float y = Math::RandomBell(0.0f, 1.0f);
        // For a RandomFloat between 0 and 1 this lies between 0.5 and 1, which keeps the vectors
        // on the positive z side.
        const float z = 0.5f + 0.5f * Math::RandomFloat();
        const float s = Math::RandomBell(0.0f, 0.75f);
        const float l = x * x + y * y + z * z;
        // Dividing by the root of l normalises the vector, and the numerator then becomes its
        // length: s = 0.5 gives a vector of length 0.75. The test on l avoids a division by zero.
        const float f = l > 1e-10f ? std::fabs(s + 0.25f) / std::sqrt(l) : 0.0f;
        vector[0] = x * f;
        vector[1] = y * f;
        vector[2] = z * f;
        vector[3] = 0.0f;
    }
    Math::SetRandomSeed(parkMiller);
    Math::SetRandomSeed2(xorShift);
}

// Returns null if the factory, the resource or its pixel storage cannot be had. A texture whose
// CreateRGBA failed is released here, so the caller gets either a finished texture, whose
// reference it must release, or nothing.
GFXTexture* GFXDevice::CreateTemporaryTexture(uint32_t width, uint32_t height, const uint8_t* pixels)
{
    ResourceFactory* factory = GetFactory();
    GFXTexture* texture =
        factory ? static_cast<GFXTexture*>(factory->CreateTemporaryResource(kResourceTypeTexture)) : nullptr;
    if (texture && !texture->CreateRGBA(width, height, 1, 0, 0, 0, pixels, GFXTexture::kFormatRGBA, 1))
        ReleaseSlot(texture);
    return texture;
}

// Releases the old texture first, so a failed call leaves the slot null and not holding the
// previous one. No pixels are supplied.
bool GFXDevice::CreateDefaultTexture()
{
    DestroyDefaultTexture();
    m_internal.defaultTexture = CreateTemporaryTexture(kDefaultTextureSize, kDefaultTextureSize, nullptr);
    return m_internal.defaultTexture != nullptr;
}

void GFXDevice::DestroyDefaultTexture() { ReleaseSlot(m_internal.defaultTexture); }

// Replaces in the same way as CreateDefaultTexture; the material keeps the settings the factory
// gave it.
bool GFXDevice::CreateDefaultMaterial()
{
    DestroyDefaultMaterial();
    ResourceFactory* factory = GetFactory();
    m_internal.defaultMaterial =
        factory ? static_cast<GFXMaterial*>(factory->CreateTemporaryResource(kResourceTypeMaterial)) : nullptr;
    return m_internal.defaultMaterial != nullptr;
}

void GFXDevice::DestroyDefaultMaterial() { ReleaseSlot(m_internal.defaultMaterial); }

// The material marks the work as done. A call that fails to make it tries again next time, keeping
// any texture that was already made. The result is 1 even on failure, so callers have to look at
// the slots themselves.
int GFXDevice::EnsureProjectorResources()
{
    if (m_internal.projectorMaterial)
        return 1;
    const uint32_t size = kProjectorTextureSize, row = size * 4;
    // Transparent first and last rows keep the projection from smearing.
    const uint8_t shades[2] = {255, 127};
    GFXTexture** slots[2] = {&m_internal.projectorTextureA, &m_internal.projectorTextureB};
    for (uint32_t t = 0; t < 2; ++t)
    {
        std::memset(s_projectorScratch, 0, sizeof(s_projectorScratch));
        // With a size of 32 a row is 128 bytes, so i runs from 128 to below 3968 and covers rows 1
        // to 30. Rows 0 and 31 keep the zeros from the memset, alpha included.
        for (uint32_t i = row; i < row * (size - 1); i += 4)
        {
            s_projectorScratch[i] = s_projectorScratch[i + 1] = s_projectorScratch[i + 2] = shades[t];
            s_projectorScratch[i + 3] = 255;
        }
        // A slot filled by an earlier, partly failed call is left alone, as overwriting it would
        // leak that texture.
        if (!*slots[t])
            *slots[t] = CreateTemporaryTexture(size, size, s_projectorScratch);
    }
    ResourceFactory* factory = GetFactory();
    GFXMaterial* material =
        factory ? static_cast<GFXMaterial*>(factory->CreateTemporaryResource(kResourceTypeMaterial)) : nullptr;
    if (!material)
        return 1;
    // Colour comes from the emissive term alone; with the other three at 0, scene lights add
    // nothing to the projection.
    material->SetColor(GFXMaterial::kColorEmissive, kProjectorColor);
    material->SetColor(GFXMaterial::kColorAmbient, 0);
    material->SetColor(GFXMaterial::kColorDiffuse, 0);
    material->SetColor(GFXMaterial::kColorSpecular, 0);
    material->SetFlagBit5(false);
    material->SetShadingMode(kProjectorShadingMode);
    material->SetEffectCombineMode0(kProjectorCombineMode0);
    material->SetEffectCombineMode1(kProjectorCombineMode1);
    // The parameter block exists once its creation succeeds, so the mode is set under that test; a
    // failure leaves the material usable without it.
    if (material->CreateEffectMap0Params())
        material->GetEffectMap0Params()->uvMode = kProjectorMap0Mode;
    if (material->CreateEffectMap1Params())
        material->GetEffectMap1Params()->uvMode = kProjectorMap1Mode;
    // Stored last, so the early return at the top sees a fully set up material.
    m_internal.projectorMaterial = material;
    return 1;
}

// Clearing the material slot is also what makes the next EnsureProjectorResources build everything
// again.
void GFXDevice::DestroyProjectorResources()
{
    ReleaseSlot(m_internal.projectorMaterial);
    ReleaseSlot(m_internal.projectorTextureA);
    ReleaseSlot(m_internal.projectorTextureB);
}

// Each texel holds a random unit vector in red and green. The seed is fixed at 1, so the pattern
// is the same each time, and the earlier seed is restored afterwards. Returns 0 if the texture
// could not be made.
int GFXDevice::CreateRandomRotationTexture()
{
    if (m_internal.noiseTexture)
        return 1;
    uint8_t pixels[kNoiseTextureSize * kNoiseTextureSize * 4];
    const int32_t seed = Math::GetRandomSeed();
    Math::SetRandomSeed(1);
    for (uint32_t i = 0; i < kNoiseTextureSize * kNoiseTextureSize; ++i)
    {
        const float a = 2.0f * Math::RandomFloat() - 1.0f;
        const float b = 2.0f * Math::RandomFloat() - 1.0f;
        const float n = a * a + b * b + 1e-10f;
        // When a and b are both 0, n is just the added 1e-10, so k becomes 0 and the texel holds
        // the neutral 127 in both channels, not a blown-up direction.
        const float k = n > 1e-10f ? 1.0f / std::sqrt(n) : 0.0f;
        // Maps -1 to 1 onto 0 to 254: a component of -1 is stored as 0, 0 as 127 and 1 as 254.
        pixels[i * 4] = static_cast<uint8_t>(a * k * 127.0f + 127.0f);
        pixels[i * 4 + 1] = static_cast<uint8_t>(b * k * 127.0f + 127.0f);
        pixels[i * 4 + 2] = 127;
        pixels[i * 4 + 3] = 0;
    }
    Math::SetRandomSeed(seed);
    m_internal.noiseTexture = CreateTemporaryTexture(kNoiseTextureSize, kNoiseTextureSize, pixels);
    return m_internal.noiseTexture ? 1 : 0;
}

void GFXDevice::DestroyNoiseTexture() { ReleaseSlot(m_internal.noiseTexture); }

// The positions always span the unit square; the rectangle sets the texture coordinates alone. The
// buffer belongs to the cache and no reference is added for the caller, so it must not be released
// by whoever asked for it. Null means a rectangle outside the unit range or a failed creation.
GFXVertexBuffer* GFXDevice::GetQuadGeometry(float x, float y, float width, float height)
{
    if (!IsUnitRectangle(x, y, width, height))
        return nullptr;
    // Packs left, bottom, right and top into 16 bits each; the full rectangle 0, 0, 1, 1 gives
    // 0xFFFFFFFF00000000. The range check above keeps each field from spilling into the next.
    // Values are cut, not rounded, so rectangles that agree in all four fields share one buffer.
    const uint64_t key = static_cast<uint64_t>(x * kQuadQuantum) | static_cast<uint64_t>(y * kQuadQuantum) << 16 |
                         static_cast<uint64_t>((x + width) * kQuadQuantum) << 32 |
                         static_cast<uint64_t>((y + height) * kQuadQuantum) << 48;
    uint32_t index = 0;
    if (m_internal.quadCache.SearchIndex(key, index) && m_internal.quadCache.GetValueAt(index))
        return m_internal.quadCache.GetValueAt(index);
    GFXVertexBuffer* buffer = nullptr;
    if (!GFXVertexBuffer::Create(kQuadFormat, GFXVertexBuffer::kUsageStatic, 0, kQuadVertices, buffer))
        return nullptr;
    if (!buffer->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0))
    {
        buffer->Release();
        return nullptr;
    }
    // The fifth corner repeats the first, which closes the outline.
    const float corners[kQuadVertices][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    for (uint32_t i = 0; i < kQuadVertices; ++i)
    {
        uint8_t* vertex = buffer->locked + i * buffer->stride;
        WriteVec3(vertex, buffer->positionOffset, corners[i][0], corners[i][1], 0.0f);
        WriteVec2(vertex, buffer->uv0Offset, x + width * corners[i][0], y + height * corners[i][1]);
    }
    buffer->Unlock();
    // Without a cache entry nothing would own the buffer, so it is released and the call fails.
    if (!m_internal.quadCache.Add(key, buffer))
    {
        buffer->Release();
        return nullptr;
    }
    return buffer;
}

// The table stores plain pointers, so each buffer is released before the entries go. Pointers
// handed out earlier by GetQuadGeometry are not valid after this unless the holder took its own
// reference.
void GFXDevice::DestroyQuadCache()
{
    for (uint32_t i = 0; i < m_internal.quadCache.GetCount(); ++i)
        ReleaseSlot(m_internal.quadCache.GetValueAt(i));
    m_internal.quadCache.RemoveAll();
}

// Builds a fan of one centre vertex and segments + 1 rim vertices, so 8 segments need 10 vertices.
// Zero segments would divide by zero in the angle, and a count above UINT32_MAX - 2 would wrap the
// vertex count. Ownership is as in GetQuadGeometry.
GFXVertexBuffer* GFXDevice::GetDiscGeometry(float x, float y, float width, float height, uint32_t segments)
{
    if (!IsUnitRectangle(x, y, width, height) || !segments || segments > UINT32_MAX - 2)
        return nullptr;
    // Every quantised value in its own field: no two discs share a key.
    const uint128 key{static_cast<uint64_t>(x * kDiscQuantum) | static_cast<uint64_t>(y * kDiscQuantum) << 16 |
                          static_cast<uint64_t>((x + width) * kDiscQuantum) << 32 |
                          static_cast<uint64_t>((y + height) * kDiscQuantum) << 48,
                      segments};
    uint32_t index = 0;
    if (m_internal.discCache.SearchIndex(key, index) && m_internal.discCache.GetValueAt(index))
        return m_internal.discCache.GetValueAt(index);
    GFXVertexBuffer* buffer = nullptr;
    if (!GFXVertexBuffer::Create(kQuadFormat, GFXVertexBuffer::kUsageStatic, 0, segments + 2, buffer))
        return nullptr;
    if (!buffer->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0))
    {
        buffer->Release();
        return nullptr;
    }
    uint8_t* vertex = buffer->locked;
    // Vertex 0 is the centre and maps to the middle of the texture rectangle.
    WriteVec3(vertex, buffer->positionOffset, 0.5f, 0.5f, 0.0f);
    WriteVec2(vertex, buffer->uv0Offset, x + width * 0.5f, y + height * 0.5f);
    for (uint32_t i = 0; i <= segments; ++i)
    {
        // With 4 segments, i = 1 is a quarter turn and puts the rim vertex at (0.5, 1).
        const float angle = static_cast<float>(i) * kTwoPi / static_cast<float>(segments);
        const float cx = 0.5f + 0.5f * std::cos(angle), cy = 0.5f + 0.5f * std::sin(angle);
        // The + 1 skips the centre vertex.
        vertex = buffer->locked + (i + 1) * buffer->stride;
        WriteVec3(vertex, buffer->positionOffset, cx, cy, 0.0f);
        WriteVec2(vertex, buffer->uv0Offset, x + width * cx, y + height * cy);
    }
    // The fan closes on its first rim vertex exactly.
    std::memcpy(buffer->locked + (segments + 1) * buffer->stride, buffer->locked + buffer->stride, buffer->stride);
    buffer->Unlock();
    // As with the quads, a buffer the cache cannot take is released, since nothing else would own
    // it.
    if (!m_internal.discCache.Add(key, buffer))
    {
        buffer->Release();
        return nullptr;
    }
    return buffer;
}

void GFXDevice::DestroyDiscCache()
{
    for (uint32_t i = 0; i < m_internal.discCache.GetCount(); ++i)
        ReleaseSlot(m_internal.discCache.GetValueAt(i));
    m_internal.discCache.RemoveAll();
}

// Needs count to be at least current, which EnsurePool has checked, or the subtraction wraps. With
// a step of 1024, going from 1000 to 1500 misses 500 vertices, which rounds up to one step and
// gives 2024. A step of 0 returns the request itself.
uint64_t GFXDevice::GetPoolGrowth(PoolKind pool, uint32_t current, uint32_t count)
{
    const uint64_t step = kPoolInfos[pool].step;
    if (!step)
        return count;
    const uint64_t missing = static_cast<uint64_t>(count) - current;
    return current + (missing + step - 1) / step * step;
}

// Writes starting contents into the vertices from first up to, but not including, end. Trail and
// curve pools get none and report success, as does an empty range. The pool's buffer must already
// exist.
bool GFXDevice::FillPool(PoolKind pool, uint32_t first, uint32_t end)
{
    if (end <= first || pool == kPoolTrail || pool == kPoolCurve)
        return true;
    GFXVertexBuffer* buffer = m_internal.pools[pool].buffer;
    // The loops below count from 0 at the locked pointer, so they rely on it pointing at vertex
    // first and not at the start of the buffer.
    if (!buffer->Lock(GFXVertexBuffer::kLockWrite, first, end - first, 0))
        return false;
    const uint32_t count = end - first;
    switch (pool)
    {
    case kPool2D:
        for (uint32_t i = 0; i < count; ++i)
        {
            uint8_t* vertex = buffer->locked + i * buffer->stride;
            WriteVec3(vertex, buffer->positionOffset, 0.0f, 0.0f, 0.0f);
            WriteVec2(vertex, buffer->uv0Offset, 0.0f, 0.0f);
        }
        break;
    case kPoolSkinning:
        std::memset(buffer->locked, 0, static_cast<size_t>(count) * buffer->stride);
        // Colour bytes of 0xFF mean opaque white, so they are set after the memset has cleared the
        // whole vertex.
        for (uint32_t i = 0; i < count; ++i)
            std::memset(buffer->locked + i * buffer->stride + buffer->colorOffset, 0xFF, 4);
        break;
    case kPoolPlainParticle:
    case kPoolVegetation:
        // A trailing remainder shorter than a quad stays as it is.
        for (uint32_t i = 0; i + 6 <= count; i += 6)
        {
            // Two triangles of three vertices each; corners (0, 0) and (1, 1) occur in both. A
            // count of 14 fills vertices 0 to 11.
            for (uint32_t k = 0; k < 6; ++k)
                WriteVec2(buffer->locked + (i + k) * buffer->stride, buffer->uv0Offset, kQuadTexCoords[k][0],
                          kQuadTexCoords[k][1]);
        }
        break;
    default: break;
    }
    buffer->Unlock();
    return true;
}

// Makes the pool on first use at exactly the requested size and later only grows it, so a smaller
// request returns at once. On failure the result is false and a buffer that was already there
// stays in its slot.
bool GFXDevice::EnsurePool(PoolKind pool, uint32_t count)
{
    if (pool >= kPoolCount)
        return false;
    DynamicPool& slot = m_internal.pools[pool];
    if (!slot.buffer)
    {
        GFXVertexBuffer* buffer = nullptr;
        if (!GFXVertexBuffer::Create(kPoolInfos[pool].format, GFXVertexBuffer::kUsageDynamic, kPoolInfos[pool].flag,
                                     count, buffer))
            return false;
        slot.buffer = buffer;
        FillPool(pool, 0, count);
        return true;
    }
    // Read before Resize, because it marks where the new vertices begin for FillPool.
    const uint32_t current = slot.buffer->vertexCount;
    if (current >= count)
        return true;
    // In 64 bits: a request near the 32-bit limit must not wrap to a small pool.
    const uint64_t growth = GetPoolGrowth(pool, current, count);
    if (growth > UINT32_MAX || !slot.buffer->Resize(static_cast<uint32_t>(growth)))
        return false;
    FillPool(pool, current, count);
    return true;
}

// Emptying the slot makes the next EnsurePool create a fresh buffer. An out-of-range kind is
// ignored.
void GFXDevice::DestroyPool(PoolKind pool)
{
    if (pool < kPoolCount)
        ReleaseSlot(m_internal.pools[pool].buffer);
}

// The pool serves as both the main and the colour stream. Index and tangent buffers are cleared so
// that those of an earlier draw do not carry over, and the inputs are in place before the Setup
// calls. Pair it with UnbindPoolPass.
void GFXDevice::BindPoolPass(GFXVertexBuffer* pool)
{
    InputDatas& in = m_inputs;
    SetIndexBuffer(nullptr);
    SetVertexBuffer(pool);
    ReplaceReference(in.colorVertexBuffer, pool);
    ReplaceReference(in.tangentVertexBuffer, nullptr);
    SetupViewport(1.0f, nullptr);
    SetupRenderStates();
    SetupVertexStreams();
}

// Drops both uses of the pool made by BindPoolPass; that method already cleared the index and
// tangent buffers.
void GFXDevice::UnbindPoolPass()
{
    SetVertexBuffer(nullptr);
    ReplaceReference(m_inputs.colorVertexBuffer, nullptr);
}

// Deletes the shaders and frees their blocks before the tables are emptied, as the handles and
// pointers are stored in the entries. The change counter moves on each call, even when the tables
// were already empty.
void GFXDevice::DestroyVertexPrograms()
{
    ++m_programTableChanges;
    for (auto* table : {&m_internal.genericVertexPrograms, &m_internal.specialVertexPrograms})
    {
        for (uint32_t i = 0; i < table->GetCount(); ++i)
        {
            VertexProgram& program = table->GetValueAt(i);
            // 0 and -1 mark an entry that has no shader to delete.
            if (program.handle != 0 && program.handle != -1)
                DeleteShader_GLES(program.handle);
            // The element count is read back from the block itself, so it must be fetched before
            // the block is freed.
            if (program.block)
                Memory::FreeVariable(program.block, Memory::GetVariableCount(program.block));
            program.block = nullptr;
        }
    }
    m_internal.genericVertexPrograms.RemoveAll();
    m_internal.specialVertexPrograms.RemoveAll();
}

// Takes the same steps as DestroyVertexPrograms on the fragment tables and moves the same counter.
void GFXDevice::DestroyFragmentPrograms()
{
    ++m_programTableChanges;
    for (auto* table : {&m_internal.genericFragmentPrograms, &m_internal.specialFragmentPrograms})
    {
        for (uint32_t i = 0; i < table->GetCount(); ++i)
        {
            FragmentProgram& program = table->GetValueAt(i);
            if (program.handle != 0 && program.handle != -1)
                DeleteShader_GLES(program.handle);
            if (program.block)
                Memory::FreeVariable(program.block, Memory::GetVariableCount(program.block));
            program.block = nullptr;
        }
    }
    m_internal.genericFragmentPrograms.RemoveAll();
    m_internal.specialFragmentPrograms.RemoveAll();
}

// The context has to let go first, since emptying the tables would leave its pointers dangling.
// Unlike the shader entries, these have no block freed here.
void GFXDevice::DestroyLinkedPrograms()
{
    ++m_programTableChanges;
    // The current context points into these records and names one of them
    // as bound.
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent())
        context->ForgetLinkedProgram();
    for (auto* table : {&m_internal.genericLinkedPrograms, &m_internal.specialLinkedPrograms})
    {
        for (uint32_t i = 0; i < table->GetCount(); ++i)
        {
            const int32_t handle = table->GetValueAt(i).handle;
            if (handle != 0 && handle != -1)
                DeleteProgram_GLES(handle);
        }
        table->RemoveAll();
    }
}

// Releases the first entry and then removes it until the cache is empty; removing first would lose
// the pointer.
void GFXDevice::DestroyIndexBufferCaches()
{
    for (auto& cache : m_internal.indexBufferCaches)
    {
        while (cache.GetCount())
        {
            ReleaseSlot(cache.GetValueAt(0));
            cache.RemoveAt(0);
        }
    }
}

// Must run while the back-end is still up, since the program steps call into GL; Shutdown keeps to
// that order. Each step leaves its slot null or its table empty, so a second call finds nothing
// left to release. Shaders may go before the programs that link them, because GL keeps an attached
// shader until its program is deleted.
void GFXDevice::DestroyInternalResources()
{
    DestroyDefaultTexture();
    DestroyDefaultMaterial();
    DestroyProjectorResources();
    DestroyNoiseTexture();
    DestroyQuadCache();
    DestroyDiscCache();
    for (uint32_t pool = 0; pool < kPoolCount; ++pool)
        DestroyPool(static_cast<PoolKind>(pool));
    // Shutdown has already emptied this slot, so on that path the call does nothing.
    ReleaseSlot(m_internal.referenceSlot);
    DestroyVertexPrograms();
    DestroyFragmentPrograms();
    DestroyLinkedPrograms();
    DestroyIndexBufferCaches();
}

} // namespace EngineCore
} // namespace Orrery
