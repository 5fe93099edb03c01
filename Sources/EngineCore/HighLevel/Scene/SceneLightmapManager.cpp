/*
 * Keeps a table of lightmap records keyed by object ID and turns their pixels into textures bound
 * to the mesh instances of shape objects. Pixels arrive through SetLightmap, either directly or
 * from Load, which reads and checks stored records first. The table owns one reference to each
 * texture it holds, so removing, clearing and pruning release it. Save prunes entries without
 * lightmap UVs, then writes record headers with no pixels. Separately from the table,
 * ComputeMeshSubsetVertexColors sums the non-dynamic lights reaching an object and writes the
 * result into the vertex colour buffer of one subset.
 */
#include "SceneLightmapManager.h"

#include "Scene.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameOption.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// Light flags the vertex lighting reads beyond the named ones.
const uint32_t kLightmapLightExcluded = 0x40;
// With this flag the normal is not tested, so a surface turned away from the light is lit as well.
const uint32_t kLightmapLightNoFacing = 0x100;
// Applies only to point lights without the attenuation flag.
const uint32_t kLightmapLightSquaredFalloff = 0x200;
const uint32_t kLightmapLightSubtractive = 0x800;
// The smallest stored record: id, type, width, height, S.
const uint32_t kLightmapRecordMinBytes = 4 + 1 + 2 + 2 + 4;
// zlib cannot inflate more than about 1032 bytes from one.
const uint64_t kLightmapMaxInflateRatio = 1100;

// The shape's mesh instance when the object is a shape with a mesh.
GFXMeshInstance* LightmapMeshInstance(Object* object)
{
    // Null is accepted here so that callers can pass the result of FindObject unchecked.
    if (!object || !(object->GetTypeMask() & Object::kTypeShape))
        return nullptr;
    auto* shape = static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
    GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    return instance && instance->GetMesh() ? instance : nullptr;
}

// The nearest power of two; halfway between two takes the lower one.
uint32_t LightmapNearestPowerOfTwo(uint32_t value)
{
    if (value <= 1 || (value & (value - 1)) == 0)
        return value;
    uint32_t lower = 1;
    // Comparing with value / 2 stops lower at the largest power of two not above value. For 700 it
    // ends at 512; the upper candidate 1024 is 324 away against 188, so 512 is returned. For 768
    // both are 256 away and 512 wins.
    while (lower <= value / 2)
        lower <<= 1;
    const uint64_t upper = static_cast<uint64_t>(lower) << 1;
    return upper - value < value - lower ? static_cast<uint32_t>(upper) : lower;
}

// Takes a 64-bit size so that width * height * bytes per pixel can be checked before it is
// narrowed. An empty image and one above 4 GB both give null, which callers handle like a failed
// allocation.
uint8_t* LightmapAlloc(uint64_t bytes)
{
    if (bytes == 0 || bytes > UINT32_MAX)
        return nullptr;
    return static_cast<uint8_t*>(LUMO_ALLOC(static_cast<uint32_t>(bytes), kMemCategoryTextures));
}

// The byte count must be the one given to LightmapAlloc, since it is passed on to the memory
// manager. A null block is ignored, so callers can free buffers they never needed.
void LightmapFree(uint8_t* block, uint64_t bytes)
{
    if (block)
        Memory::Free(block, static_cast<uint32_t>(bytes));
}

// A vector shorter than about 0.00001 becomes zero instead of being divided by almost nothing. Its
// dot product is then 0, which fails the 0.001 facing tests of the vertex lighting.
Vector3 LightmapNormalized(const Vector3& v)
{
    const float squared = v.LengthSquared();
    if (squared <= 1e-10f)
        return Vector3(0.0f, 0.0f, 0.0f);
    return v * (1.0f / std::sqrt(squared));
}

// Whether the light and every ancestor are visible.
bool LightmapIsShown(const Object* object)
{
    for (; object; object = object->GetParent())
    {
        if (!(object->GetFlags() & Object::kFlagVisible))
            return false;
    }
    return true;
}

// Channel 0 is the top byte and channel 3 the lowest: for 0x11223344, channel 1 shifts by 16 and
// yields 0x22. The channel must be below 4.
uint8_t LightmapChannel(GFXColor color, uint32_t channel)
{
    return static_cast<uint8_t>(color >> (24 - 8 * channel));
}

// A vertex attribute as floats, fixed-point buffers converted.
Vector3 LightmapReadVector(const GFXVertexBuffer* buffer, uint32_t vertex, uint8_t offset)
{
    // The offset is widened to size_t before multiplying, so large vertex numbers do not overflow
    // 32 bits. The caller must have checked that the memory and the attribute exist.
    const uint8_t* at = buffer->memory + static_cast<size_t>(vertex) * buffer->stride + offset;
    if (buffer->flags & GFXVertexBuffer::kFlagFixedPoint)
    {
        int32_t fixed[3];
        // Copying the bytes avoids an unaligned read, as stride and offset need not be multiples
        // of four. The values are 16.16 fixed point, so 98304 becomes 1.5.
        std::memcpy(fixed, at, sizeof(fixed));
        return Vector3(fixed[0] / 65536.0f, fixed[1] / 65536.0f, fixed[2] / 65536.0f);
    }
    float values[3];
    std::memcpy(values, at, sizeof(values));
    return Vector3(values[0], values[1], values[2]);
}

// Holds what is worked out once per light, so the vertex loop does not repeat it for each vertex.
// The pointers are borrowed from the scene and used only during one computation.
struct LightmapUsedLight
{
    Object* object;
    ObjectLightAttributes* light;
    // Two meanings by light kind: the negated global Z axis for a directional light, the global
    // position for the others.
    Vector3 vector;
    // Squared distance at which a light stops contributing, compared with squared distances to
    // spare a square root. It stays 0 for directional lights, which never read it.
    float reachSquared;
    float range;
};
} // namespace

SceneLightmapManager::~SceneLightmapManager()
{
    Clear();
}

// A type that is neither RGB nor RGB565 counts as one byte per pixel, unknown types included. Load
// relies on this to work out the size a record must have.
uint32_t SceneLightmapManager::GetTypeBytesPerPixel(uint8_t type)
{
    return type == kTypeRGB ? 3 : (type == kTypeRGB565 ? 2 : 1);
}

// The pointer leads into the table itself, so it must not be used after the entry is removed or
// replaced.
const SceneLightmapManager::Lightmap* SceneLightmapManager::GetLightmap(uint32_t objectID) const
{
    uint32_t index = 0;
    return m_lightmaps.SearchIndex(objectID, index) ? &m_lightmaps.GetValueAt(index) : nullptr;
}

// An ID without an entry is ignored, which lets SetLightmap call this before every insertion.
void SceneLightmapManager::RemoveLightmap(uint32_t objectID)
{
    uint32_t index = 0;
    if (!m_lightmaps.SearchIndex(objectID, index))
        return;
    Lightmap& entry = m_lightmaps.GetValueAt(index);
    if (entry.texture)
        entry.texture->Release();
    m_lightmaps.RemoveAt(index);
}

void SceneLightmapManager::Clear()
{
    for (uint32_t i = 0; i < m_lightmaps.GetCount(); ++i)
    {
        if (m_lightmaps.GetValueAt(i).texture)
            m_lightmaps.GetValueAt(i).texture->Release();
    }
    m_lightmaps.RemoveAll();
}

// Any earlier entry of the object is dropped first, even if the new one is then refused. False
// means that the object has no mesh instance or the table could not take the entry. True means
// that the entry is stored, not that a texture was uploaded: missing pixels, a zero size limit or
// a failed allocation still return true.
bool SceneLightmapManager::SetLightmap(uint32_t objectID, uint8_t type, uint16_t width, uint16_t height,
                                       const uint8_t* pixels)
{
    RemoveLightmap(objectID);
    GFXMeshInstance* instance = m_scene ? LightmapMeshInstance(m_scene->FindObject(objectID)) : nullptr;
    if (!instance)
        return false;
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr;
    Resource* resource = factory ? factory->CreateTemporaryResource(kResourceTypeTexture) : nullptr;
    GFXTexture* texture = nullptr;
    // The type is checked before the cast; a resource of another type is released at once and the
    // entry is stored without a texture.
    if (resource && resource->GetType() == kResourceTypeTexture)
        texture = static_cast<GFXTexture*>(resource);
    else if (resource)
        resource->Release();
    // The entry takes over the reference obtained above, which is why a failed Add has to release
    // it. Width and height remain those of the source image even if a smaller one is uploaded.
    const Lightmap entry = {type, width, height, nullptr, texture};
    if (!m_lightmaps.Add(objectID, entry))
    {
        if (texture)
            texture->Release();
        return false;
    }
    if (!texture)
        return true;

    // The kernel cannot be null here, because the texture came from its factory.
    GFXDevice* device = kernel->GetGFXDevice();
    const GFXDevice::TextureCaps caps = device ? device->GetTextureCaps() : GFXDevice::TextureCaps();
    const uint64_t pixelCount = static_cast<uint64_t>(width) * height;
    // The upload data and its format: the given pixels or a converted copy.
    const uint8_t* upload = pixels;
    uint8_t* copy = nullptr;
    uint64_t copyBytes = 0;
    uint8_t format = GFXTexture::kFormatRGB;
    uint32_t bytesPerPixel = 3;
    // Picks a format the device supports. RGB565 falls back to RGB, while grey tries luminance,
    // then RGB565, then RGB. A type above kTypeGrey keeps its entry but nothing is uploaded.
    if (type == kTypeRGB565 && caps.rgb565)
    {
        format = GFXTexture::kFormatRGB565, bytesPerPixel = 2;
    }
    else if (type == kTypeGrey && caps.luminance)
    {
        format = GFXTexture::kFormatLuminance, bytesPerPixel = 1;
    }
    else if (type == kTypeGrey && caps.rgb565)
    {
        format = GFXTexture::kFormatRGB565, bytesPerPixel = 2;
    }
    else if (type > kTypeGrey)
    {
        return true;
    }
    if (!pixels)
        return true;
    if (type == kTypeRGB565 && format == GFXTexture::kFormatRGB)
    {
        copyBytes = pixelCount * 3;
        if (!(copy = LightmapAlloc(copyBytes)))
            return true;
        for (uint64_t i = 0; i < pixelCount; ++i)
        {
            // The pixels are stored low byte first. Each channel is shifted to the top of its byte
            // and the low bits stay zero, so 0xFFFF expands to 248, 252, 248.
            const uint16_t p = static_cast<uint16_t>(pixels[i * 2] | (pixels[i * 2 + 1] << 8));
            copy[i * 3] = static_cast<uint8_t>((p >> 11) << 3);
            copy[i * 3 + 1] = static_cast<uint8_t>(((p >> 5) & 0x3F) << 2);
            copy[i * 3 + 2] = static_cast<uint8_t>((p & 0x1F) << 3);
        }
        upload = copy;
    }
    else if (type == kTypeGrey && format != GFXTexture::kFormatLuminance)
    {
        copyBytes = pixelCount * bytesPerPixel;
        if (!(copy = LightmapAlloc(copyBytes)))
            return true;
        for (uint64_t i = 0; i < pixelCount; ++i)
        {
            const uint8_t g = pixels[i];
            if (format == GFXTexture::kFormatRGB565)
            {
                // Green keeps six bits and the others five. A grey of 200 gives 25, 50 and 25,
                // packed as 0xCE59 and written as 0x59, 0xCE, the same byte order the RGB565
                // branch reads.
                const uint16_t p = static_cast<uint16_t>(((g >> 3) << 11) | ((g >> 2) << 5) | (g >> 3));
                copy[i * 2] = static_cast<uint8_t>(p), copy[i * 2 + 1] = static_cast<uint8_t>(p >> 8);
            }
            else
            {
                copy[i * 3] = copy[i * 3 + 1] = copy[i * 3 + 2] = g;
            }
        }
        upload = copy;
    }

    // The largest side allowed for the upload. An uninitialized device or a game option of 0 makes
    // it 0, which turns the upload off.
    uint32_t limit = caps.maxTextureSize;
    if (device && !device->IsInitialized())
        limit = 0;
    if (Game* game = kernel->GetCurrentGame())
    {
        const uint32_t option = game->GetOption(kOptionMaxLightmapSize);
        // The option can only lower the device limit. An option of 700 is rounded to 512, so a
        // limit of 4096 becomes 512 while a limit of 256 stays.
        const uint32_t wanted = option ? LightmapNearestPowerOfTwo(option) : 0;
        if (!option)
            limit = 0;
        else if (limit >= wanted)
            limit = wanted;
    }
    if (limit == 0)
    {
        // With uploads off the instance is left without a lightmap, so one bound earlier does not
        // stay in use. The table entry is kept.
        instance->SetLightmapTexture(nullptr);
        LightmapFree(copy, copyBytes);
        return true;
    }

    uint32_t uploadWidth = width, uploadHeight = height;
    uint8_t* resampled = nullptr;
    uint64_t resampledBytes = 0;
    if (width > limit || height > limit)
    {
        // Each side is cut on its own, so the proportions can change: 1024 x 256 with a limit of
        // 512 becomes 512 x 256.
        uploadWidth = std::min<uint32_t>(width, limit);
        uploadHeight = std::min<uint32_t>(height, limit);
        // Uses the bytes per pixel of the chosen format, not of the stored type, since the source
        // may already be the converted copy.
        resampledBytes = static_cast<uint64_t>(uploadWidth) * uploadHeight * bytesPerPixel;
        if (!(resampled = LightmapAlloc(resampledBytes)))
        {
            LightmapFree(copy, copyBytes);
            return true;
        }
        ImageUtils::Resample(width, height, bytesPerPixel, upload, uploadWidth, uploadHeight, resampled, 0);
        upload = resampled;
    }
    // The texture is bound only once it has been created; if that fails, the instance keeps its
    // previous binding.
    if (texture->Create(format, 0, 0, uploadWidth, uploadHeight, 1, upload, 1, 0))
        instance->SetLightmapTexture(texture);
    LightmapFree(resampled, resampledBytes);
    LightmapFree(copy, copyBytes);
    return true;
}

// Adds to the table without clearing it, and a repeated ID replaces the earlier entry. Versions
// below 2 store raw pixels; from 2 on, a compressed length and compressed data follow the header.
// A damaged record is skipped or ends the loop, and the result is true in either case.
bool SceneLightmapManager::Load(File& file)
{
    uint8_t version = 0;
    uint32_t count = 0;
    file.ReadUInt8(version).ReadUInt32(count);
    // A count the bytes left cannot hold is cut to what they can.
    const uint32_t fits = file.GetReadableSize() / kLightmapRecordMinBytes;
    if (count > fits)
        count = fits;
    for (uint32_t i = 0; i < count && !file.HasOverrun(); ++i)
    {
        uint32_t id = 0, stored = 0;
        uint8_t type = 0;
        uint16_t width = 0, height = 0;
        file.ReadUInt32(id).ReadUInt8(type).ReadUInt16(width).ReadUInt16(height).ReadUInt32(stored);
        // A stored size of 0 means the record ends here, without a compressed length or pixels, so
        // the next one follows directly. After an overrun the loop condition ends the loop.
        if (file.HasOverrun() || stored == 0)
            continue;
        // The pixels of a size other than the one the image needs are
        // skipped, so that no record reads past its own bytes.
        const uint64_t expected = static_cast<uint64_t>(width) * height * GetTypeBytesPerPixel(type);
        // Bytes the pixel data takes in the file. For raw pixels this is the stored size itself.
        uint32_t compressed = stored;
        if (version >= 2)
            file.ReadUInt32(compressed);
        // Without a believable length the start of the next record is unknown, so reading stops
        // instead of skipping ahead.
        if (file.HasOverrun() || compressed > file.GetReadableSize())
            break;
        const uint32_t start = file.GetCursor();
        // Checked before allocating, so a few bytes cannot demand a huge buffer: 10 compressed
        // bytes may claim at most 11064. An unsound record is left without a buffer and is stepped
        // over below.
        const bool sound = expected == stored &&
                           (version < 2 || stored <= static_cast<uint64_t>(compressed) * kLightmapMaxInflateRatio + 64);
        uint8_t* pixels = sound ? LightmapAlloc(stored) : nullptr;
        if (pixels)
        {
            if (version >= 2)
            {
                // ReadCompressed takes the length itself.
                file.SetCursor(start - 4);
                file.ReadCompressed(pixels, 1, stored);
            }
            else
            {
                file.ReadBytes(pixels, 1, stored);
            }
            if (!file.HasOverrun())
                SetLightmap(id, type, width, height, pixels);
            LightmapFree(pixels, stored);
        }
        // Moves to the end of the record however much was consumed, so a skipped or partly read
        // image does not shift the records after it.
        file.SetCursor(start + compressed);
    }
    return true;
}

// Drops the entries whose object is gone, has no mesh, or has no subset with a lightmap UV buffer.
void SceneLightmapManager::PruneLightmaps()
{
    // Runs from the last entry down, because removing one moves only entries already visited. The
    // test decrements after comparing, so the unsigned index ends cleanly at 0 and an empty table
    // is skipped.
    for (uint32_t i = m_lightmaps.GetCount(); i-- > 0;)
    {
        GFXMeshInstance* instance =
            m_scene ? LightmapMeshInstance(m_scene->FindObject(m_lightmaps.GetKeyAt(i))) : nullptr;
        bool used = false;
        if (instance && (instance->GetStateFlags() & GFXMeshInstance::kStateLightmapUVBuffers))
        {
            // The mesh needs no null check, since LightmapMeshInstance returns only instances that
            // have one.
            const uint32_t subsets = instance->GetMesh()->GetSubsetCount();
            for (uint32_t s = 0; s < subsets && !used; ++s)
                used = instance->GetSubsetLightmapUVBuffer(s) != nullptr;
        }
        if (used)
            continue;
        if (m_lightmaps.GetValueAt(i).texture)
            m_lightmaps.GetValueAt(i).texture->Release();
        m_lightmaps.RemoveAt(i);
    }
}

bool SceneLightmapManager::Save(File& file)
{
    PruneLightmaps();
    file.WriteUInt8(kPayloadVersion).WriteUInt32(m_lightmaps.GetCount());
    for (uint32_t i = 0; i < m_lightmaps.GetCount(); ++i)
    {
        const Lightmap& entry = m_lightmaps.GetValueAt(i);
        file.WriteUInt32(m_lightmaps.GetKeyAt(i)).WriteUInt8(entry.type).WriteUInt16(entry.width);
        // The zero is the stored size: no pixels follow, and Load passes over such a record after
        // its 13 bytes.
        file.WriteUInt16(entry.height).WriteUInt32(0);
    }
    return true;
}

// Works in three steps: check and lock both buffers, select the lights that can reach the object,
// then light each vertex and write its colour. The material must have vertex colours enabled, and
// the colour buffer must already exist.
bool SceneLightmapManager::ComputeMeshSubsetVertexColors(uint32_t objectID, uint32_t subset)
{
    Object* target = m_scene ? m_scene->FindObject(objectID) : nullptr;
    if (!target)
        return false;
    // Done before the bounding sphere and the transform are read further down.
    target->Update(false);
    GFXMeshInstance* instance = LightmapMeshInstance(target);
    if (!instance)
        return false;
    GFXMesh* mesh = instance->GetMesh();
    if (subset >= mesh->GetSubsetCount() || subset >= instance->GetMaterialCount())
        return false;
    GFXMeshSubset* meshSubset = mesh->GetSubsetAt(subset);
    GFXVertexBuffer* source = meshSubset ? meshSubset->GetVertexBuffer() : nullptr;
    GFXVertexBuffer* colors = instance->GetSubsetVertexColorBuffer(subset);
    GFXMaterial* material = instance->GetSubsetMaterial(subset);
    if (!source || !colors || !material || !(material->GetFlags() & GFXMaterial::kFlagVertexColors))
        return false;
    // One index walks both buffers in the vertex loop, so differing counts would read or write
    // past the end of one.
    if (source->vertexCount != colors->vertexCount)
        return false;
    // Gives up if a lock already held conflicts with reading the source or writing the colours.
    if ((source->lockMode & GFXVertexBuffer::kLockWrite) || (colors->lockMode & GFXVertexBuffer::kLockRead))
        return false;
    if (!GFXVertexBuffer::HasAttribute(source->positionOffset) ||
        !GFXVertexBuffer::HasAttribute(colors->colorOffset) || !source->memory || !colors->memory)
        return false;

    // A suitable lock already held by someone else is reused. These two flags record which locks
    // were taken here, so that only those are undone.
    const bool lockSource = !(source->lockMode & GFXVertexBuffer::kLockRead);
    const bool lockColors = !(colors->lockMode & GFXVertexBuffer::kLockWrite);
    if (lockSource && !source->Lock(GFXVertexBuffer::kLockRead, 0, 0, 0))
        return false;
    if (lockColors && !colors->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0))
    {
        if (lockSource)
            source->Unlock();
        return false;
    }

    // The lights that reach the object's sphere, chosen once.
    Array<LightmapUsedLight, kMemCategoryTextures> lights;
    const Sphere& sphere = target->GetBoundingSphere();
    m_scene->ForEachObjectOfKind(Object::kTypeLight, [&](Object* object) {
        auto* light = static_cast<ObjectLightAttributes*>(object->GetAttributes(Object::kTypeLight));
        if (!light || !LightmapIsShown(object) || !(light->GetClipMask() & instance->GetLightMask()))
            return;
        const uint32_t flags = light->GetFlags();
        // A colour of at most 255 has its top three channels at zero and could add nothing to the
        // three bytes written.
        if (!(flags & ObjectLightAttributes::kFlagActive) ||
            (flags & (ObjectLightAttributes::kFlagDynamic | kLightmapLightExcluded)) || light->GetColor() <= 255)
            return;
        const bool parentOnly = (flags & ObjectLightAttributes::kFlagParentOnly) != 0;
        const bool belowParent = (flags & ObjectLightAttributes::kFlagBelowParentOnly) != 0;
        Object* parent = object->GetParent();
        const bool isParent = parent == target;
        const bool belowIt = parent && parent->IsAncestorOf(target);
        // With both flags the target must be the light's parent or lie below it; with one flag,
        // only that relation counts. With neither there is no restriction.
        if ((parentOnly && belowParent && !isParent && !belowIt) || (parentOnly && !belowParent && !isParent) ||
            (!parentOnly && belowParent && !belowIt))
            return;
        LightmapUsedLight used = {object, light, Vector3(), 0.0f, 0.0f};
        if (light->GetKind() == ObjectLightAttributes::kKindDirectional)
        {
            object->GetTransform().ComputeGlobalZAxis(used.vector);
            used.vector = -used.vector;
        }
        else
        {
            const float range = light->ComputeGlobalRange();
            used.range = range;
            object->GetTransform().GetGlobalTranslation(used.vector);
            const float distanceSquared = (sphere.center - used.vector).LengthSquared();
            const float radius = sphere.radius;
            float reach = range;
            if (!(flags & ObjectLightAttributes::kFlagAttenuation))
            {
                // Without attenuation the light ends at its range: with range 10 and radius 2, an
                // object 12 away is already out.
                if ((range + radius) * (range + radius) <= distanceSquared)
                    return;
            }
            else
            {
                const float q = std::max(light->GetAttenuationQuadratic(), 0.0f);
                const float l = std::max(light->GetAttenuationLinear(), 0.001f);
                const float th = std::max(light->GetAttenuationThreshold(), 0.001f);
                // Solves range / (d * (d * q + l)) = th for d, the distance where the falloff
                // meets the threshold. With range 6 and q, l and th all 1, it gives (5 - 1) / 2 =
                // 2, and 6 / (2 * 3) is indeed 1. A quadratic term near zero would divide by zero,
                // so the linear solution is used instead.
                reach = q >= 1e-6f ? (std::sqrt(l * l + 4.0f * q * range / th) - l) / (2.0f * q) : range / (th * l);
                // Plain distances are compared here because the right side is negative when the
                // light is inside the sphere, and squaring would lose the sign.
                if (reach <= std::sqrt(distanceSquared) - radius)
                    return;
            }
            used.reachSquared = reach * reach;
        }
        lights.Add(used);
    });

    const GFXColor ambient = m_scene->GetRenderSettings().ambientColor;
    const GFXColor emissive = material->GetColor(GFXMaterial::kColorEmissive);
    const GFXColor materialAmbient = material->GetColor(GFXMaterial::kColorAmbient);
    const GFXColor diffuse = material->GetColor(GFXMaterial::kColorDiffuse);
    int base[4];
    // The part that is the same for each vertex. Emissive 40, ambient 128 and material ambient 200
    // give 40 + 100 = 140. Integers wider than a byte let the sum pass 255 before it is clamped.
    for (uint32_t c = 0; c < 4; ++c)
        base[c] = std::min(255, LightmapChannel(emissive, c) +
                                    LightmapChannel(ambient, c) * LightmapChannel(materialAmbient, c) / 255);

    const Transform& transform = target->GetTransform();
    const bool hasNormal = GFXVertexBuffer::HasAttribute(source->normalOffset);
    for (uint32_t v = 0; v < source->vertexCount; ++v)
    {
        Vector3 position = LightmapReadVector(source, v, source->positionOffset);
        Vector3 normal = hasNormal ? LightmapReadVector(source, v, source->normalOffset) : Vector3();
        transform.LocalToGlobal(position, true, true, true, true);
        transform.LocalToGlobal(normal, false, true, true, true);
        // Scaling in the transform can change the length, and the dot products below need a unit
        // normal.
        normal = LightmapNormalized(normal);
        int color[4] = {base[0], base[1], base[2], base[3]};
        for (uint32_t i = 0; i < lights.GetCount(); ++i)
        {
            const LightmapUsedLight& used = lights[i];
            const ObjectLightAttributes* light = used.light;
            const uint32_t flags = light->GetFlags();
            float f = 1.0f;
            if (light->GetKind() == ObjectLightAttributes::kKindPoint)
            {
                const Vector3 toLight = used.vector - position;
                const float k = toLight.LengthSquared();
                // Also protects the division by range below: a light of range 0 has reach 0 and is
                // always skipped here. Without attenuation, the distance is below the range from
                // here on.
                if (k >= used.reachSquared)
                    continue;
                if (!(flags & kLightmapLightNoFacing))
                {
                    f = normal.Dot(LightmapNormalized(toLight));
                    if (f <= 0.001f)
                        continue;
                }
                const float d = std::sqrt(k);
                if (flags & ObjectLightAttributes::kFlagAttenuation)
                {
                    // The same falloff formula that the reach was solved from. It can exceed 1
                    // close to the light, so the result is clamped further down.
                    const float value = used.range / (d * (d * light->GetAttenuationQuadratic() +
                                                           light->GetAttenuationLinear()));
                    if (value <= light->GetAttenuationThreshold())
                        continue;
                    f *= value;
                }
                else
                {
                    const float e = d / used.range;
                    // Both curves run from 1 at the light to 0 at the range. Halfway out, the
                    // default gives 0.75 and the squared one 0.25.
                    f *= (flags & kLightmapLightSquaredFalloff) ? (1.0f - e) * (1.0f - e) : 1.0f - e * e;
                }
            }
            else if (light->GetKind() == ObjectLightAttributes::kKindDirectional)
            {
                if (!(flags & kLightmapLightNoFacing))
                {
                    // The stored vector is already the negated Z axis, so this second negation
                    // gives the dot product of the normal with the Z axis itself.
                    f = -normal.Dot(used.vector);
                    if (f <= 0.001f)
                        continue;
                }
            }
            else
            {
                // Lights of other kinds pass the selection above but contribute nothing to vertex
                // colours.
                continue;
            }
            for (uint32_t c = 0; c < 4; ++c)
            {
                const int a = std::min(255, std::max(0, LightmapChannel(diffuse, c) *
                                                             LightmapChannel(light->GetColor(), c) / 255));
                // Clamped before the conversion to int, since f may be above 1: a product of 100
                // with f = 3 would give 300 and is held at 255.
                const float scaled = std::min(1.0f, f * static_cast<float>(a) / 255.0f) * 255.0f;
                const int contribution = std::min(255, std::max(0, static_cast<int>(std::floor(scaled))));
                // Clamping after each light makes their order matter. From 200, adding 100 and
                // then subtracting 100 gives 155, while the reverse order gives 200.
                color[c] = (flags & kLightmapLightSubtractive) ? std::max(0, color[c] - contribution)
                                                               : std::min(255, color[c] + contribution);
            }
        }
        // Only three bytes are written, so the fourth byte of the stored colour keeps its previous
        // value.
        uint8_t* out = colors->memory + static_cast<size_t>(v) * colors->stride + colors->colorOffset;
        out[0] = static_cast<uint8_t>(color[0]);
        out[1] = static_cast<uint8_t>(color[1]);
        out[2] = static_cast<uint8_t>(color[2]);
    }

    if (lockColors)
        colors->Unlock();
    if (lockSource)
        source->Unlock();
    return false;
}

} // namespace EngineCore
} // namespace Orrery
