// The vertex colour buffers of a shape's mesh instance: the routines the
// shape package's bindings call.
#include "AIScriptAPI_Shape.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {
namespace ShapeAPI {

namespace {

// Serves both as the attribute size asked of the lock and as the number of channels copied, so the
// two cannot drift apart.
const uint32_t kColorBytes = 4;

// The colour bytes of the vertex through the lock; null when anything is
// missing, so that no caller reaches memory outside the buffer.
uint8_t* LockedColor(Object* object, uint32_t subset, uint32_t vertex)
{
    const GFXVertexBuffer* colors = FindVertexColorBuffer(object, subset);
    return colors ? colors->GetLockedAttribute(vertex, colors->colorOffset, kColorBytes) : nullptr;
}

} // namespace

// The buffer is looked up afresh on each call and no pointer is kept between lock, access and
// unlock, so a buffer dropped in between is simply not found by the next call.
GFXVertexBuffer* FindVertexColorBuffer(Object* object, uint32_t subset)
{
    const GFXMeshInstance* instance = MeshInstanceOf(object);
    return instance ? instance->FindSubsetVertexColorBuffer(subset) : nullptr;
}

// 0 also stands for a missing instance or buffer, so a loop up to the count then does nothing.
uint32_t GetMeshSubsetVertexColorCount(Object* object, uint32_t subset)
{
    const GFXVertexBuffer* colors = FindVertexColorBuffer(object, subset);
    return colors ? colors->vertexCount : 0;
}

bool CreateMeshSubsetVertexColorBuffer(Object* object, uint32_t subset)
{
    GFXMeshInstance* instance = MeshInstanceOf(object);
    return instance && instance->CreateSubsetVertexColorBuffer(subset);
}

void DestroyMeshSubsetVertexColorBuffer(Object* object, uint32_t subset)
{
    GFXMeshInstance* instance = MeshInstanceOf(object);
    // Setting null is what removes the buffer; the index is tested first so that only an existing
    // subset is passed on.
    if (instance && subset < GetMeshSubsetTotal(instance))
        instance->SetSubsetVertexColorBuffer(subset, nullptr);
}

bool LockMeshSubsetVertexColorBuffer(Object* object, uint32_t subset, uint32_t mode)
{
    GFXVertexBuffer* colors = FindVertexColorBuffer(object, subset);
    return colors && colors->Lock(static_cast<uint8_t>(mode), 0, 0, 0);
}

void UnlockMeshSubsetVertexColorBuffer(Object* object, uint32_t subset)
{
    if (GFXVertexBuffer* colors = FindVertexColorBuffer(object, subset))
        colors->Unlock();
}

// Goes through the current lock, so LockMeshSubsetVertexColorBuffer comes first. channels must
// hold four floats, and each is converted to a byte on its own.
bool SetMeshSubsetVertexColor(Object* object, uint32_t subset, uint32_t vertex, const float* channels)
{
    uint8_t* color = LockedColor(object, subset, vertex);
    for (uint32_t i = 0; color && i < kColorBytes; ++i)
        color[i] = Math::SaturateToInteger<uint8_t>(channels[i]);
    return color != nullptr;
}

// On failure channels is left as it was, so the caller must test the result before using the
// bytes.
bool GetMeshSubsetVertexColor(Object* object, uint32_t subset, uint32_t vertex, uint8_t* channels)
{
    const uint8_t* color = LockedColor(object, subset, vertex);
    if (color)
        std::memcpy(channels, color, kColorBytes);
    return color != nullptr;
}

bool SetMeshSubsetVertexColors(Object* object, uint32_t subset, uint32_t first, uint32_t count, uint32_t stride,
                               const void* words)
{
    const GFXVertexBuffer* colors = FindVertexColorBuffer(object, subset);
    // The sum is taken in 64 bits: first 4294967295 with count 1 would wrap to 0 in 32 bits and
    // pass. Refusing a count of 0 also keeps first + count - 1 below from stepping back before
    // first.
    if (!colors || !words || !count || static_cast<uint64_t>(first) + count > colors->vertexCount)
        return false;
    // The lock is one range: its two ends inside it hold the run.
    uint8_t* at = colors->GetLockedAttribute(first, colors->colorOffset, kColorBytes);
    // Both ends are checked before the first write, so a refused run leaves the buffer untouched.
    if (!at || !colors->GetLockedAttribute(first + count - 1, colors->colorOffset, kColorBytes))
        return false;
    // Rounds the source stride down to a multiple of 4: 14 becomes 12. Anything under 4 becomes 0,
    // which gives the whole run the first word.
    const size_t step = stride & ~3u;
    const uint8_t* from = static_cast<const uint8_t*>(words);
    for (uint32_t i = 0; i < count; ++i, at += colors->stride, from += step)
    {
        uint32_t word;
        // Copied rather than read through a cast pointer, since words carries no promise of
        // alignment.
        std::memcpy(&word, from, sizeof(word));
        // Shifts take the channels from the word's value, not its memory order: 0x11223344 is
        // stored as 11, 22, 33, 44 on any platform.
        at[0] = static_cast<uint8_t>(word >> 24);
        at[1] = static_cast<uint8_t>(word >> 16);
        at[2] = static_cast<uint8_t>(word >> 8);
        at[3] = static_cast<uint8_t>(word);
    }
    return true;
}

void SetMeshSubsetVertexColorBufferDynamic(Object* object, uint32_t subset, bool dynamic)
{
    if (GFXVertexBuffer* colors = FindVertexColorBuffer(object, subset))
        colors->SetUsage(dynamic ? GFXVertexBuffer::kUsageDynamic : GFXVertexBuffer::kUsageStatic);
}

bool IsMeshSubsetVertexColorBufferDynamic(Object* object, uint32_t subset)
{
    const GFXVertexBuffer* colors = FindVertexColorBuffer(object, subset);
    // False means either a static buffer or none at all.
    return colors && colors->usage == GFXVertexBuffer::kUsageDynamic;
}

bool ComputeMeshSubsetVertexColors(Object* object, uint32_t subset)
{
    Scene* scene = object ? object->GetScene() : nullptr;
    SceneLightmapManager* lightmaps = scene ? scene->GetLightmapManager() : nullptr;
    // The manager is given the object's ID rather than its pointer; an object outside a scene, or
    // a scene without a manager, ends in false.
    return lightmaps && lightmaps->ComputeMeshSubsetVertexColors(object->GetID(), subset);
}

} // namespace ShapeAPI
} // namespace EngineCore
} // namespace Orrery
