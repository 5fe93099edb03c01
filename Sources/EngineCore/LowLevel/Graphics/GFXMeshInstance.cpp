/*
 * Keeps what one use of a mesh lays over it, subset by subset: materials, vertex colours, lightmap
 * coordinates, material overrides and culled index lists. Slot i of a list belongs to subset i,
 * and null in a pointer list marks a subset without an entry. Bits in m_stateFlags tell the draw
 * path which lists are in use. Load fills the lists, ValidateSubsetBuffers drops what the
 * materials do not use, and GetSubsetDrawVertexBuffer merges colours and lightmap coordinates into
 * a copy of the mesh's vertices. Save validates and trims the lists before it writes them.
 */
#include "GFXMeshInstance.h"

#include "GFXCullingTree.h"
#include "GFXIndexBuffer.h"
#include "GFXMaterial.h"
#include "GFXMesh.h"
#include "GFXMeshSubset.h"
#include "GFXPixelMap.h"
#include "GFXRenderMap.h"
#include "GFXSkinningData.h"
#include "GFXTexture.h"
#include "GFXTextureClip.h"
#include "GFXVertexBuffer.h"
#include "GFXDevice/GFXDevice.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// The vertex formats that the colour list and the lightmap list accept. SetSubsetBuffer and
// ReadBuffer refuse others, and the copy loops rely on that when they use colorOffset and
// uv0Offset of a source buffer.
const uint8_t kColorFormat = 3;
const uint8_t kLightmapUVFormat = 7;
// Marker byte ahead of each list entry in a record. The readers test for 255 alone, so another
// value counts as absent, not just 0.
const uint8_t kEntryPresent = 255;
const uint8_t kEntryAbsent = 0;
const uint8_t kCullingIndexSize = 2;
// Tolerance for comparing an override with its neutral value: a UV scale of 1.0000001 still counts
// as 1.
const float kEpsilon = 1e-6f;

// A material with this bit keeps its vertex colours off when an old record
// is converted.
const uint32_t kMaterialKeepsOldColorsOff = GFXMaterial::kFlagBit12;
const uint8_t kShadingModeWithAlpha = 3;
const uint8_t kVertexColorMode1 = 1;

// Record versions.
const uint8_t kVersionOptions = 2;
const uint8_t kVersionSections = 4;
const uint8_t kVersionMeshSection = 5;
// Versions 9 and 10 store the opacity as a float, followed by a float that is read and dropped;
// from 11 on the opacity is one byte.
const uint8_t kVersionFloatOpacity = 9;
const uint8_t kVersionByteOpacity = 11;
// Versions 11 to 13 carry two dropped bytes after the opacity byte, version 14 carries one, later
// versions none.
const uint8_t kVersionLastSecondDroppedByte = 13;
const uint8_t kVersionLastDroppedByte = 14;
// Version 23 falls in both groups: its lightmap buffers are read and its colours are analysed as
// well.
const uint8_t kVersionLightmaps = 23;
const uint8_t kVersionLastColorAnalysis = 23;
const uint8_t kVersionAllOptions = 33;
const uint8_t kVersionLightMask = 46;
const uint8_t kVersionProjectorMask = 48;
const uint32_t kOldOptionsKept =
    GFXMeshInstance::kMeshOptionFacingBillboard | GFXMeshInstance::kMeshOptionAxisBillboard;

// NaN gives 0: a script's 0/0 must not reach the renderer as an opacity.
float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// Maps 0..1 to 0..255, so 1.0 gives 255. Shininess comes here without Clamp01 and relies on the
// saturating conversion for values outside that range.
uint8_t ToByte(float v) { return Math::SaturateToInteger<uint8_t>(v * 255.0f); }

void SetBit(uint16_t& flags, uint16_t bit, bool set)
{
    // The operands are promoted to int, so ~bit has its upper bits set and the cast drops them
    // again. Clearing bit 0x0002 in 0x0007 gives 0x0005.
    flags = static_cast<uint16_t>(set ? (flags | bit) : (flags & ~bit));
}

// UV offsets (identity 0) and scales (identity 1): the pair, and the flag
// while either part differs from the identity.
void SetOverriddenUVPair(uint16_t& flags, float (&pair)[2], uint16_t bit, float identity, float u, float v)
{
    pair[0] = u;
    pair[1] = v;
    // The pair is stored whether or not the flag is set. For a scale, (1, 1) clears the flag and
    // (1, 2) sets it, as one differing part is enough.
    SetBit(flags, bit, std::fabs(u - identity) >= kEpsilon || std::fabs(v - identity) >= kEpsilon);
}

// Stores the values and leaves the flag to the caller, because the two effect maps differ there:
// the first has a rotation flag, the second has none.
void SetOverriddenUVRotation(float (&rotation)[3], float centerU, float centerV, float angle)
{
    rotation[0] = centerU;
    rotation[1] = centerV;
    rotation[2] = angle;
}

// A list owns one reference for each entry that is not null, and this gives them back. It knows
// nothing of m_stateFlags, so a caller that lives on must clear the matching bit itself.
template <typename T>
void ReleaseList(Array<T*, kMemCategoryMeshes>& list)
{
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        if (list[i])
            list[i]->Release();
    }
    list.RemoveAll(true);
}

// Makes room for index + 1 entries in one allocation, so that a growth
// either happens whole or leaves the list as it was; indices past the
// subset limit are refused before anything is allocated. The capacity at
// least doubles (up to the limit), so filling subsets in order stays linear.
template <typename T>
bool ReserveSubsetEntries(Array<T, kMemCategoryMeshes>& list, uint32_t index)
{
    const uint32_t capacity = list.GetCapacity();
    if (index > GFXMeshInstance::kMaxSubsetIndex)
        return false;
    if (index < capacity)
        return true;
    // Here capacity <= index <= kMaxSubsetIndex, so neither subtraction can wrap. While the limit
    // is far off, capacity 4 with index 4 needs 1 entry but grows by 4 to 8; index 9 needs 6,
    // which beats the doubling, and grows to 10.
    const uint32_t needed = index + 1 - capacity;
    const uint32_t room = GFXMeshInstance::kMaxSubsetIndex + 1 - capacity;
    const uint32_t doubling = std::min<uint32_t>(capacity ? capacity : 4, room);
    return list.Grow(std::max(needed, doubling));
}

// Grows list with null entries so that index exists.
template <typename T>
bool GrowTo(Array<T*, kMemCategoryMeshes>& list, uint32_t index)
{
    if (!ReserveSubsetEntries(list, index))
        return false;
    // The room was reserved above, so these additions cannot run out of memory halfway and leave
    // the list partly extended.
    while (list.GetCount() <= index)
        list.Add(nullptr);
    return true;
}

// The result may be null; the queries below test for that and answer false.
GFXDevice* Device() { return Kernel::GetInstance()->GetGFXDevice(); }

// Both back-ends here draw a second texture-coordinate stream; the device
// keeps no flag for it.
bool HasSecondTexCoordStream() { return true; }

bool WantsSwappedColors()
{
    const GFXDevice* device = Device();
    return device && device->GetCapabilities().colorByteSwap;
}

// Picks between formats 15 and 18 in BuildCombinedVertexBuffer. Without a device the choice is 15.
bool WantsReversedFormats()
{
    const GFXDevice* device = Device();
    return device && device->UsesReversedVertexFormats();
}

// An empty buffer of the same format, usage and count with source's
// vertices; null when it cannot be made.
GFXVertexBuffer* DeepCopy(const GFXVertexBuffer* source)
{
    GFXVertexBuffer* copy = nullptr;
    if (!source || !GFXVertexBuffer::Create(source->format, source->usage, 0, source->vertexCount, copy))
        return nullptr;
    // An empty source skips the copy, so it yields an empty buffer and does not count as a
    // failure.
    if (source->vertexCount && !copy->CopyVertices(source, 0, 0, 0))
    {
        copy->Release();
        return nullptr;
    }
    return copy;
}

// Reads a list count and bounds it by the bytes left: each entry takes at
// least its marker byte.
uint32_t ReadListCount(File& file)
{
    uint32_t count = 0;
    file.ReadUInt32(count);
    // A damaged count cannot make the reader loop for long: 1000 entries announced with 12 bytes
    // left become 12.
    const uint32_t left = file.GetReadableSize();
    return count < left ? count : left;
}

// A vertex buffer record of the wanted format, or null.
GFXVertexBuffer* ReadBuffer(File& file, uint8_t format)
{
    GFXVertexBuffer* buffer = Memory::New<GFXVertexBuffer>(kMemCategoryMeshes);
    if (!buffer)
        return nullptr;
    // The format is known only once the record is loaded. A mismatch is handled like a failed
    // load, and the caller then keeps a null entry in that slot.
    if (!buffer->Load(file) || buffer->format != format)
    {
        buffer->Release();
        return nullptr;
    }
    return buffer;
}

// Looks the name up below the kernel's loading path. The caller owns the reference it gets:
// ReadMesh releases it once SetMesh has taken its own, while ReadMaterials hands it over to the
// list.
Resource* FetchResource(uint32_t type, const String& name)
{
    ResourceFactory* factory = Resource::GetResourceFactory();
    if (!factory)
        return nullptr;
    String path(Kernel::GetInstance()->GetResourceLoadingPath());
    path += name;
    return factory->GetResource(type, path, String(), false);
}
} // namespace

GFXMeshInstance::GFXMeshInstance() = default;

// Gives back the references held by the lists, the overrides, the mesh, the lightmap texture and
// the skinning data. Of the culling data just this instance's index lists go; the trees belong to
// the mesh's subsets.
GFXMeshInstance::~GFXMeshInstance()
{
    DestroyCullingTrees();
    ReleaseList(m_expandedColorBuffers);
    ReleaseList(m_combinedBuffers);
    ReleaseOverrides();
    ReleaseList(m_colorBuffers);
    ReleaseMaterials();
    ReleaseList(m_lightmapUVBuffers);
    ReplaceReference(m_mesh, static_cast<GFXMesh*>(nullptr));
    ReplaceReference(m_lightmapTexture, static_cast<GFXTexture*>(nullptr));
    DestroySkinningData();
}

// ---- Mesh and skinning ----

void GFXMeshInstance::SetMesh(GFXMesh* mesh)
{
    // Setting the same mesh again keeps the culling lists and the skinning data. If that mesh has
    // got another skeleton, RebuildSkinningData has to be called directly.
    if (mesh == m_mesh)
        return;
    // The index lists were sized for the old mesh's subsets.
    DestroyCullingTrees();
    ReplaceReference(m_mesh, mesh);
    RebuildSkinningData();
}

// Brings the skinning data in line with m_mesh, so SetMesh calls it after the mesh is replaced. A
// mesh that is missing, not skinned or without a skeleton leaves the instance with no skinning
// data.
void GFXMeshInstance::RebuildSkinningData()
{
    GFXSkeleton* skeleton = m_mesh && m_mesh->IsSkinned() ? m_mesh->GetSkeleton() : nullptr;
    if (!skeleton)
    {
        DestroySkinningData();
        return;
    }
    // Existing data is reused when it accepts the skeleton. When it refuses, CreateSkinningData
    // drops it and starts with a new object.
    if (m_skinningData && m_skinningData->SetSkeleton(skeleton))
        return;
    CreateSkinningData(skeleton);
}

bool GFXMeshInstance::CreateSkinningData(GFXSkeleton* skeleton)
{
    // The old data goes first, so a failure below leaves the instance with none and with the state
    // bit clear, not with data for another skeleton.
    DestroySkinningData();
    GFXSkinningData* skinning = Memory::New<GFXSkinningData>(kMemCategoryMeshes);
    if (!skinning)
        return false;
    if (!skinning->SetSkeleton(skeleton))
    {
        skinning->Release();
        return false;
    }
    m_skinningData = skinning;
    m_stateFlags |= kStateSkinningData;
    return true;
}

// May be called when there is no skinning data. The bit is cleared along with the pointer because
// CreateCullingTree reads the bit, not the pointer, to refuse skinned instances.
void GFXMeshInstance::DestroySkinningData()
{
    if (m_skinningData)
        m_skinningData->Release();
    m_skinningData = nullptr;
    m_stateFlags &= static_cast<uint8_t>(~kStateSkinningData);
}

// ---- Materials ----

void GFXMeshInstance::CountMaterial(const GFXMaterial* material, int delta)
{
    if (!material)
        return;
    // Two running counts of how many subset slots hold a material with flag bit 13 or bit 14.
    // Removal reads the flags anew, so the counts balance as long as a material's two bits are the
    // same at both calls.
    if (material->GetFlags() & GFXMaterial::kFlagBit13)
        m_materialCount2000 = static_cast<uint16_t>(m_materialCount2000 + delta);
    if (material->GetFlags() & GFXMaterial::kFlagBit14)
        m_materialCount4000 = static_cast<uint16_t>(m_materialCount4000 + delta);
}

// The counts are reset outright, with no CountMaterial per entry, because no slot is left to be
// counted.
void GFXMeshInstance::ReleaseMaterials()
{
    ReleaseList(m_materials);
    m_materialCount2000 = 0;
    m_materialCount4000 = 0;
}

bool GFXMeshInstance::SetSubsetMaterial(uint32_t subset, GFXMaterial* material)
{
    if (!GrowTo(m_materials, subset))
        return false;
    if (m_materials[subset] == material)
        return true;
    // The old material is counted out before its reference is replaced, as that may be the last
    // one and the flags could not be read afterwards.
    CountMaterial(m_materials[subset], -1);
    ReplaceReference(m_materials[subset], material);
    CountMaterial(material, 1);
    return true;
}

// ---- Colour and lightmap buffers ----

bool GFXMeshInstance::SetSubsetBuffer(Array<GFXVertexBuffer*, kMemCategoryMeshes>& list, uint32_t subset,
                                      GFXVertexBuffer* buffer, uint8_t format, uint8_t stateBit)
{
    // The format is checked before the list grows, so a refused buffer changes nothing. Null
    // passes, since it means removal.
    if (buffer && buffer->format != format)
        return false;
    // Removing from a slot that does not exist succeeds at once; growing the list just to store a
    // null would be wasted.
    if (!buffer && subset >= list.GetCount())
        return true;
    if (!GrowTo(list, subset))
        return false;
    ReplaceReference(list[subset], buffer);
    if (buffer)
    {
        m_stateFlags |= stateBit;
        return true;
    }
    // A buffer was removed. The list and its state bit stay while another slot still holds one;
    // with the last one gone the list is emptied and the bit cleared, so the draw path stops
    // looking at it.
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        if (list[i])
            return true;
    }
    list.RemoveAll(true);
    m_stateFlags &= static_cast<uint8_t>(~stateBit);
    return true;
}

bool GFXMeshInstance::SetSubsetVertexColorBuffer(uint32_t subset, GFXVertexBuffer* buffer)
{
    return SetSubsetBuffer(m_colorBuffers, subset, buffer, kColorFormat, kStateColorBuffers);
}

// Makes a static buffer with one colour per vertex of the subset and puts it in the list. It fails
// when the mesh, the subset or its vertex buffer is missing.
bool GFXMeshInstance::CreateSubsetVertexColorBuffer(uint32_t subset)
{
    const GFXMeshSubset* meshSubset =
        m_mesh && subset < m_mesh->GetSubsetCount() ? m_mesh->GetSubsetAt(subset) : nullptr;
    const GFXVertexBuffer* vertices = meshSubset ? meshSubset->GetVertexBuffer() : nullptr;
    GFXVertexBuffer* colors = nullptr;
    if (!vertices ||
        !GFXVertexBuffer::Create(kColorFormat, GFXVertexBuffer::kUsageStatic, 0, vertices->vertexCount, colors))
        return false;
    const bool listed = SetSubsetVertexColorBuffer(subset, colors);
    // The list has its own reference by now, so the creator's is dropped. If listing failed, this
    // is what frees the buffer.
    colors->Release();
    return listed;
}

GFXVertexBuffer* GFXMeshInstance::FindSubsetVertexColorBuffer(uint32_t subset) const
{
    return (m_stateFlags & kStateColorBuffers) ? At(m_colorBuffers, subset) : nullptr;
}

bool GFXMeshInstance::SetSubsetLightmapUVBuffer(uint32_t subset, GFXVertexBuffer* buffer)
{
    return SetSubsetBuffer(m_lightmapUVBuffers, subset, buffer, kLightmapUVFormat, kStateLightmapUVBuffers);
}

void GFXMeshInstance::SetLightmapTexture(GFXTexture* texture)
{
    ReplaceReference(m_lightmapTexture, texture);
    m_stateFlags |= kStateLightmapTexture;
}

// ---- Overrides ----

bool GFXMeshInstance::EnsureOverriddenParams(uint32_t subset)
{
    if (!ReserveSubsetEntries(m_overrides, subset))
        return false;
    // Adds the missing entries up to subset in one go. With 2 entries and subset 5, it adds 4 for
    // a count of 6.
    if (m_overrides.GetCount() <= subset)
        m_overrides.AddEmpty(subset + 1 - m_overrides.GetCount(), true);
    m_stateFlags |= kStateOverrides;
    return true;
}

// The pointer leads into the array's storage, so it is valid until the override list next grows or
// is emptied. Null means that the subset has no entry yet.
const GFXMeshInstance::OverriddenParams* GFXMeshInstance::GetOverriddenParams(uint32_t subset) const
{
    return subset < m_overrides.GetCount() ? &m_overrides[subset] : nullptr;
}

// Entry for writing, made on demand, which is why the setters below work on a subset that had no
// override before. Null on a subset past the limit or when memory runs out; the setters then do
// nothing.
GFXMeshInstance::OverriddenParams* GFXMeshInstance::Override(uint32_t subset)
{
    return EnsureOverriddenParams(subset) ? &m_overrides[subset] : nullptr;
}

void GFXMeshInstance::ReleaseOverrides()
{
    for (uint32_t i = 0; i < m_overrides.GetCount(); ++i)
    {
        // Taken by reference to the pointer, so that the null below is written into the slot and
        // not into a copy.
        for (Resource*& map : m_overrides[i].maps)
        {
            if (map)
                map->Release();
            map = nullptr;
        }
    }
    m_overrides.RemoveAll(true);
}

void GFXMeshInstance::SetOverrideColor(uint32_t subset, GFXColor OverriddenParams::*field, GFXColor color, uint16_t bit)
{
    if (OverriddenParams* params = Override(subset))
    {
        params->*field = color;
        // The low eight bits of the colour switch the override: 0xFF000080 sets the flag and
        // 0xFF000000 clears it, though the colour is stored in both cases.
        SetBit(params->flags, bit, (color & 0xFF) != 0);
    }
}

void GFXMeshInstance::OverrideSubsetMaterialEmissive(uint32_t subset, GFXColor color)
{
    SetOverrideColor(subset, &OverriddenParams::emissive, color, kOverrideEmissive);
}

void GFXMeshInstance::OverrideSubsetMaterialAmbient(uint32_t subset, GFXColor color)
{
    SetOverrideColor(subset, &OverriddenParams::ambient, color, kOverrideAmbient);
}

void GFXMeshInstance::OverrideSubsetMaterialDiffuse(uint32_t subset, GFXColor color)
{
    SetOverrideColor(subset, &OverriddenParams::diffuse, color, kOverrideDiffuse);
}

void GFXMeshInstance::OverrideSubsetMaterialSpecular(uint32_t subset, GFXColor color)
{
    SetOverrideColor(subset, &OverriddenParams::specular, color, kOverrideSpecular);
}

// Stores colour and factor without touching the flag word, unlike the four colour overrides above.
void GFXMeshInstance::OverrideSubsetMaterialFresnel(uint32_t subset, GFXColor colorAndIntensity, float factor)
{
    if (OverriddenParams* params = Override(subset))
    {
        params->fresnel = colorAndIntensity;
        params->fresnelFactor = factor;
    }
}

void GFXMeshInstance::OverrideSubsetMaterialShininess(uint32_t subset, float value, float factor)
{
    if (OverriddenParams* params = Override(subset))
    {
        params->shininess[0] = ToByte(value);
        params->shininess[1] = ToByte(factor);
    }
}

void GFXMeshInstance::OverrideSubsetMaterialOpacity(uint32_t subset, float value, float factor)
{
    if (OverriddenParams* params = Override(subset))
    {
        params->opacity[0] = Clamp01(value);
        params->opacity[1] = Clamp01(factor);
        // The factor decides, not the value: opacity 0 with factor 1 is an active override, while
        // opacity 1 with factor 0 is none.
        SetBit(params->flags, kOverrideOpacity, params->opacity[1] > kEpsilon);
    }
}

void GFXMeshInstance::OverrideSubsetMaterialOpacityThreshold(uint32_t subset, float value, float factor)
{
    if (OverriddenParams* params = Override(subset))
    {
        params->opacityThreshold[0] = Clamp01(value);
        params->opacityThreshold[1] = Clamp01(factor);
        SetBit(params->flags, kOverrideOpacityThreshold, params->opacityThreshold[1] > kEpsilon);
    }
}

void GFXMeshInstance::OverrideSubsetMaterialEffectIntensity(uint32_t subset, float value, float factor)
{
    if (OverriddenParams* params = Override(subset))
    {
        params->effectIntensity[0] = Clamp01(value);
        params->effectIntensity[1] = Clamp01(factor);
    }
}

void GFXMeshInstance::SetOverrideMap(uint32_t subset, uint8_t slot, Resource* map, uint8_t kind)
{
    // Indexed by slot, so the order must follow the kSlot constants.
    static const uint16_t kSlotBits[kSlotCount] = {kOverrideEffectMap0, kOverrideEffectMap1, kOverrideNormalMap,
                                                   kOverrideSpecularMap};
    OverriddenParams* params = Override(subset);
    if (!params)
        return;
    // Pointer and kind must change together: the kind is all that tells a reader which class to
    // cast the stored Resource back to. A null map gets kMapNone and clears the slot's flag.
    ReplaceReference(params->maps[slot], map);
    params->mapKinds[slot] = map ? kind : static_cast<uint8_t>(kMapNone);
    SetBit(params->flags, kSlotBits[slot], map != nullptr);
}

// Five setters for one slot, which differ in the parameter type and the kind they record. The
// typed parameter is what keeps pointer and kind matched. A new map kind needs a setter here and a
// case in GetOverriddenEffectMap0Texture.
#define LUMO_MESH_INSTANCE_MAP_SETTERS(Slot, SlotIndex)                                                              \
    void GFXMeshInstance::OverrideSubsetMaterial##Slot##Texture(uint32_t subset, GFXTexture* map)                    \
    {                                                                                                                \
        SetOverrideMap(subset, SlotIndex, map, kMapTexture);                                                         \
    }                                                                                                                \
    void GFXMeshInstance::OverrideSubsetMaterial##Slot##TextureClip(uint32_t subset, GFXTextureClip* map)            \
    {                                                                                                                \
        SetOverrideMap(subset, SlotIndex, map, kMapTextureClip);                                                     \
    }                                                                                                                \
    void GFXMeshInstance::OverrideSubsetMaterial##Slot##RenderMap(uint32_t subset, GFXRenderMap* map)                \
    {                                                                                                                \
        SetOverrideMap(subset, SlotIndex, map, kMapRenderMap);                                                       \
    }                                                                                                                \
    void GFXMeshInstance::OverrideSubsetMaterial##Slot##PixelMap(uint32_t subset, GFXPixelMap* map)                  \
    {                                                                                                                \
        SetOverrideMap(subset, SlotIndex, map, kMapPixelMap);                                                        \
    }                                                                                                                \
    void GFXMeshInstance::OverrideSubsetMaterial##Slot##Movie(uint32_t subset, MOVMovie* map)                        \
    {                                                                                                                \
        SetOverrideMap(subset, SlotIndex, map, kMapMovie);                                                           \
    }

LUMO_MESH_INSTANCE_MAP_SETTERS(EffectMap0, kSlotEffectMap0)
LUMO_MESH_INSTANCE_MAP_SETTERS(EffectMap1, kSlotEffectMap1)
LUMO_MESH_INSTANCE_MAP_SETTERS(NormalMap, kSlotNormalMap)
LUMO_MESH_INSTANCE_MAP_SETTERS(SpecularMap, kSlotSpecularMap)
#undef LUMO_MESH_INSTANCE_MAP_SETTERS

void GFXMeshInstance::SetSubsetMaterialEffectMap0AdditionalUVOffset(uint32_t subset, float u, float v)
{
    if (OverriddenParams* params = Override(subset))
        SetOverriddenUVPair(params->flags, params->effectMap0UVOffset, kOverrideEffectMap0UVOffset, 0.0f, u, v);
}

void GFXMeshInstance::SetSubsetMaterialEffectMap0AdditionalUVScale(uint32_t subset, float u, float v)
{
    if (OverriddenParams* params = Override(subset))
        SetOverriddenUVPair(params->flags, params->effectMap0UVScale, kOverrideEffectMap0UVScale, 1.0f, u, v);
}

void GFXMeshInstance::SetSubsetMaterialEffectMap0AdditionalUVRotation(uint32_t subset, float centerU, float centerV,
                                                                      float angle)
{
    if (OverriddenParams* params = Override(subset))
    {
        SetOverriddenUVRotation(params->effectMap0UVRotation, centerU, centerV, angle);
        // The angle alone decides: moving the centre while the angle is 0 stores the centre but
        // leaves the flag clear.
        SetBit(params->flags, kOverrideEffectMap0UVRotation, std::fabs(angle) >= kEpsilon);
    }
}

void GFXMeshInstance::SetSubsetMaterialEffectMap1AdditionalUVOffset(uint32_t subset, float u, float v)
{
    if (OverriddenParams* params = Override(subset))
        SetOverriddenUVPair(params->flags, params->effectMap1UVOffset, kOverrideEffectMap1UVOffset, 0.0f, u, v);
}

void GFXMeshInstance::SetSubsetMaterialEffectMap1AdditionalUVScale(uint32_t subset, float u, float v)
{
    if (OverriddenParams* params = Override(subset))
        SetOverriddenUVPair(params->flags, params->effectMap1UVScale, kOverrideEffectMap1UVScale, 1.0f, u, v);
}

// The second map's rotation has no flag of its own.
void GFXMeshInstance::SetSubsetMaterialEffectMap1AdditionalUVRotation(uint32_t subset, float centerU, float centerV,
                                                                      float angle)
{
    if (OverriddenParams* params = Override(subset))
        SetOverriddenUVRotation(params->effectMap1UVRotation, centerU, centerV, angle);
}

// Turns the first effect map into a texture, whichever kind it is. The casts rely on the kind
// stored by SetOverrideMap. The time matters for a texture clip alone, and a movie is asked to
// update its texture on this call.
GFXTexture* GFXMeshInstance::GetOverriddenEffectMap0Texture(uint32_t subset, float time) const
{
    const OverriddenParams* params = GetOverriddenParams(subset);
    Resource* map = params ? params->maps[kSlotEffectMap0] : nullptr;
    if (!map)
        return nullptr;
    switch (params->mapKinds[kSlotEffectMap0])
    {
    case kMapTexture:
        return static_cast<GFXTexture*>(map);
    case kMapTextureClip:
        return static_cast<GFXTextureClip*>(map)->GetTextureAtTime(time);
    case kMapRenderMap:
        return static_cast<GFXRenderMap*>(map)->GetColorTexture();
    case kMapMovie:
        return static_cast<MOVMovie*>(map)->UpdateTexture();
    case kMapPixelMap:
        return static_cast<GFXPixelMap*>(map)->GetTexture();
    default:
        return nullptr;
    }
}

// ---- Built buffers ----

GFXVertexBuffer* GFXMeshInstance::GetSubsetDrawVertexBuffer(uint32_t subset)
{
    // Without a mesh or a subset there is nothing to draw, hence null. From here on the mesh's own
    // buffer is the fallback.
    if (!m_mesh || subset >= m_mesh->GetSubsetCount() || !m_mesh->GetSubsetAt(subset))
        return nullptr;
    GFXVertexBuffer* own = m_mesh->GetSubsetAt(subset)->GetVertexBuffer();
    const bool colors = (m_stateFlags & kStateColorBuffers) && GetSubsetVertexColorBuffer(subset);
    const uint8_t lightmapBits = kStateLightmapUVBuffers | kStateLightmapTexture;
    // Lightmap coordinates count when both bits are set, buffers and texture; the comparison with
    // the full mask rejects one without the other.
    const bool lightmap = (m_stateFlags & lightmapBits) == lightmapBits && GetSubsetLightmapUVBuffer(subset);
    if (!colors && !lightmap)
        return own;
    // When the build fails the subset is still drawn, just without its colours and lightmap.
    return BuildCombinedVertexBuffer(subset) ? GetCombinedVertexBuffer(subset) : own;
}

// Copies the subset's vertices into a format with room for the extra attributes, then writes
// colours and lightmap coordinates into the copy. The mesh's own buffer stays untouched, since
// other instances may use it.
bool GFXMeshInstance::BuildCombinedVertexBuffer(uint32_t subset)
{
    GFXMeshSubset* meshSubset = m_mesh && subset < m_mesh->GetSubsetCount() ? m_mesh->GetSubsetAt(subset) : nullptr;
    const GFXVertexBuffer* source = meshSubset ? meshSubset->GetVertexBuffer() : nullptr;
    if (!source)
        return false;
    if (GetCombinedVertexBuffer(subset))
        return true;
    const GFXVertexBuffer* colors = (m_stateFlags & kStateColorBuffers) ? GetSubsetVertexColorBuffer(subset) : nullptr;
    const GFXVertexBuffer* lightmap =
        (m_stateFlags & kStateLightmapUVBuffers) ? GetSubsetLightmapUVBuffer(subset) : nullptr;
    const bool second = HasSecondTexCoordStream();
    // The mesh has a second coordinate set of its own. It keeps its place, and the lightmap then
    // goes to set 2; otherwise the lightmap takes set 1.
    const bool keepsUV1 = GFXVertexBuffer::HasAttribute(source->uv1Offset) && second;
    const bool skinned = GFXVertexBuffer::HasAttribute(source->skinWeightsOffset) &&
                         GFXVertexBuffer::HasAttribute(source->skinIndicesOffset);
    const bool usesLightmap = lightmap && second;
    // Formats 8 and 13 each serve two cases, since set 1 holds either the mesh's coordinates or
    // the lightmap's. For example, no skin, own second set and a lightmap give 11; skin and a
    // lightmap without an own second set give 13.
    uint8_t format;
    if (keepsUV1)
        format = skinned ? (usesLightmap ? 14 : 13) : (usesLightmap ? 11 : 8);
    else if (skinned)
        format = usesLightmap ? 13 : 12;
    else
        format = usesLightmap ? 8 : (WantsReversedFormats() ? 18 : 15);
    GFXVertexBuffer* combined = nullptr;
    // The slot is made before the buffer, so that nothing has to be released if the list cannot
    // grow.
    if (!GrowTo(m_combinedBuffers, subset) ||
        !GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageStatic, 0, source->vertexCount, combined))
        return false;
    if (source->vertexCount && !combined->CopyVertices(source, 0, 0, 0))
    {
        combined->Release();
        return false;
    }
    combined->SetMaxSkinInfluences(source->GetMaxSkinInfluences());
    FillCombined(*combined, colors, usesLightmap ? lightmap : nullptr, keepsUV1);
    // The list takes over the reference from Create, so there is no AddRef and no Release here.
    m_combinedBuffers[subset] = combined;
    return true;
}

void GFXMeshInstance::FillCombined(GFXVertexBuffer& combined, const GFXVertexBuffer* colors,
                                   const GFXVertexBuffer* lightmap, bool lightmapInSet2)
{
    // Records which coordinate set holds the lightmap, 2 or 1, and marks the buffer as changed.
    // This comes before the early return, so it does not depend on the lock.
    if (lightmap)
        combined.lightmapUVSet = lightmapInSet2 ? 2 : 1, combined.Changed();
    // Locked for reading and writing because the loops replace a few bytes in each vertex; the
    // rest, copied earlier, has to survive.
    if ((!colors && !lightmap) || !combined.vertexCount || !combined.Lock(GFXVertexBuffer::kLockReadWrite, 0, 0, 0))
        return;
    const bool swap = WantsSwappedColors();
    // A buffer a script set may hold another count than the subset: copy
    // only the vertices both hold.
    const uint32_t colorCount = colors && colors->memory ? std::min(colors->vertexCount, combined.vertexCount) : 0;
    // A combined format without a colour attribute skips this loop. The test sits in the loop
    // condition and does not change from one round to the next.
    for (uint32_t v = 0; v < colorCount && GFXVertexBuffer::HasAttribute(combined.colorOffset); ++v)
    {
        uint8_t* to = combined.locked + v * combined.stride + combined.colorOffset;
        std::memcpy(to, colors->memory + v * colors->stride + colors->colorOffset, 4);
        // Exchanges the first and third bytes for devices that want them the other way round: 10
        // 20 30 40 becomes 30 20 10 40. The stored colour buffer keeps its order.
        if (swap)
            std::swap(to[0], to[2]);
    }
    // Must match the set recorded in lightmapUVSet above, or the lightmap would be read from the
    // wrong coordinates.
    const uint8_t uvOffset = lightmapInSet2 ? combined.uv2Offset : combined.uv1Offset;
    const uint32_t uvCount = lightmap && lightmap->memory ? std::min(lightmap->vertexCount, combined.vertexCount) : 0;
    for (uint32_t v = 0; v < uvCount && GFXVertexBuffer::HasAttribute(uvOffset); ++v)
        std::memcpy(combined.locked + v * combined.stride + uvOffset,
                    lightmap->memory + v * lightmap->stride + lightmap->uv0Offset, 2 * sizeof(float));
    combined.Unlock();
}

// Makes a colour buffer with one entry per index in place of one per vertex. Indices 0 1 2 2 1 3
// turn four colours into six: c0 c1 c2 c2 c1 c3.
bool GFXMeshInstance::BuildExpandedColorBuffer(uint32_t subset)
{
    GFXVertexBuffer* colors = GetSubsetVertexColorBuffer(subset);
    GFXMeshSubset* meshSubset = m_mesh && subset < m_mesh->GetSubsetCount() ? m_mesh->GetSubsetAt(subset) : nullptr;
    if (!colors || !GrowTo(m_expandedColorBuffers, subset))
        return false;
    GFXIndexBuffer* indices = meshSubset && (meshSubset->GetFlags() & GFXMeshSubset::kFlagIndexed)
                                  ? meshSubset->GetIndexBuffer()
                                  : nullptr;
    GFXVertexBuffer*& entry = m_expandedColorBuffers[subset];
    if (!indices)
    {
        // Without indices the vertices are already in drawing order, so the colour buffer itself
        // is listed with another reference and nothing is copied.
        ReplaceReference(entry, colors);
        m_stateFlags |= kStateExpandedColorBuffers;
        return true;
    }
    // An entry that is the colour buffer itself, left from a time without indices, must go before
    // the loop writes, or the loop would overwrite its own source. One of another length cannot be
    // reused either.
    if (entry && (entry == colors || entry->vertexCount != indices->indexCount))
        ReplaceReference(entry, static_cast<GFXVertexBuffer*>(nullptr));
    if (!entry && !GFXVertexBuffer::Create(colors->format, colors->usage, 0, indices->indexCount, entry))
        return false;
    // With no indices to fill or no lock the entry is dropped, so that a buffer without contents
    // does not stay in the list.
    if (!indices->indexCount || !entry->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0))
    {
        ReleaseExpandedColorBuffer(subset);
        return false;
    }
    // Indices past the colours (a script's shorter buffer) stay zero.
    for (uint32_t i = 0; i < indices->indexCount; ++i)
    {
        const uint32_t index = indices->IndexAt(i);
        if (index < colors->vertexCount && colors->memory)
            std::memcpy(entry->locked + i * entry->stride + entry->colorOffset,
                        colors->memory + index * colors->stride + colors->colorOffset, 4);
    }
    entry->Unlock();
    m_stateFlags |= kStateExpandedColorBuffers;
    return true;
}

void GFXMeshInstance::ReleaseExpandedColorBuffer(uint32_t subset)
{
    if (subset < m_expandedColorBuffers.GetCount())
        ReplaceReference(m_expandedColorBuffers[subset], static_cast<GFXVertexBuffer*>(nullptr));
}

// ---- Culling ----

bool GFXMeshInstance::CreateCullingTree(uint32_t subset)
{
    GFXMeshSubset* meshSubset = m_mesh && subset < m_mesh->GetSubsetCount() ? m_mesh->GetSubsetAt(subset) : nullptr;
    GFXVertexBuffer* vertices = meshSubset ? meshSubset->GetVertexBuffer() : nullptr;
    // Skinned instances are refused. The slot is made last, so a refusal for one of the other
    // reasons leaves the list as it was.
    if (!vertices || (m_stateFlags & kStateSkinningData) || !GrowTo(m_cullingIndexBuffers, subset))
        return false;
    if (m_cullingIndexBuffers[subset])
        return true;
    if (vertices->vertexCount >= GFXCullingTree::kMaxVertexCount)
    {
        Log::Warning(kLogCategoryRendering, "Could not create culling tree (too much vertices)");
        return false;
    }
    // The tree is kept by the mesh's subset and made once; what this instance adds is its own list
    // of visible indices.
    if (!meshSubset->GetCullingTree() && !meshSubset->CreateCullingTree(GFXCullingTree::kSubsetDepthLimit))
        return false;
    GFXIndexBuffer* indices = meshSubset->GetIndexBuffer();
    // Sized for the case where nothing is culled: the full index count, or one index per vertex
    // when the subset has no indices.
    const uint32_t count = indices ? indices->indexCount : vertices->vertexCount;
    GFXIndexBuffer* culled = nullptr;
    if (!GFXIndexBuffer::Create(kCullingIndexSize, GFXIndexBuffer::kUsageDynamic, 0, count, culled))
        return false;
    // Nothing is drawn from this list until QueryCullingTree has filled it.
    culled->drawCount = 0;
    m_cullingIndexBuffers[subset] = culled;
    m_stateFlags |= kStateCullingIndexBuffers;
    return true;
}

void GFXMeshInstance::CreateCullingTrees()
{
    // A tree may change the mesh's subsets: the count is read each time.
    for (uint32_t i = 0; m_mesh && i < m_mesh->GetSubsetCount(); ++i)
        CreateCullingTree(i);
}

void GFXMeshInstance::DestroyCullingTrees()
{
    ReleaseList(m_cullingIndexBuffers);
    m_stateFlags &= static_cast<uint8_t>(~kStateCullingIndexBuffers);
}

// Lets the subset's tree write the indices inside the frustum into this instance's list.
// CreateCullingTree has to run first; without a tree the result is false.
bool GFXMeshInstance::QueryCullingTree(uint32_t subset, const Frustum& frustum, const Matrix44* objectMatrix,
                                       const Matrix44* objectInverse)
{
    GFXMeshSubset* meshSubset = m_mesh && subset < m_mesh->GetSubsetCount() ? m_mesh->GetSubsetAt(subset) : nullptr;
    const GFXCullingTree* tree = meshSubset ? meshSubset->GetCullingTree() : nullptr;
    return tree && tree->Cull(GetCullingIndexBuffer(subset), frustum, objectMatrix, objectInverse);
}

// ---- Validation and copy ----

void GFXMeshInstance::ValidateSubset(uint32_t subset, bool& keepsColors, bool& keepsLightmap)
{
    const GFXMaterial* material = GetSubsetMaterial(subset);
    GFXVertexBuffer* colors = GetSubsetVertexColorBuffer(subset);
    keepsColors = keepsLightmap = false;
    // Without a material nothing can use the extra buffers, so both are dropped.
    if (!material)
    {
        SetSubsetVertexColorBuffer(subset, nullptr);
        SetSubsetLightmapUVBuffer(subset, nullptr);
        return;
    }
    const uint32_t flags = material->GetFlags();
    const uint32_t flags2 = material->GetFlags2();
    const bool vertexColors = (flags & GFXMaterial::kFlagVertexColors) != 0;
    // The colour bytes and the alpha byte are judged apart. With vertex colours on, low mode set
    // and shading mode 3, the colour bytes are unused but alpha is kept, so a vertex r g b a
    // becomes 0 0 0 a.
    bool rgbUnused = !vertexColors || (flags & GFXMaterial::kFlagVertexColorModeLow);
    bool alphaUnused = !((flags2 & GFXMaterial::kFlag2ForceBlending) || material->GetShadingMode() == kShadingModeWithAlpha);
    const bool lightmapUnused = !vertexColors || !((flags & GFXMaterial::kFlagVertexColorModeLow) ||
                                                   (flags2 & GFXMaterial::kFlag2VertexColorModeHigh));
    const GFXMeshSubset* meshSubset = m_mesh->GetSubsetAt(subset);
    const GFXVertexBuffer* vertices = meshSubset ? meshSubset->GetVertexBuffer() : nullptr;
    // Colours that do not match the vertices one to one cannot be used, so both parts count as
    // unused and the buffer is dropped below.
    if (colors && (!vertices || colors->vertexCount != vertices->vertexCount))
        rgbUnused = alphaUnused = true;
    if (lightmapUnused)
        SetSubsetLightmapUVBuffer(subset, nullptr);
    // Read back after the removal above, which may have emptied the whole list.
    keepsLightmap = GetSubsetLightmapUVBuffer(subset) != nullptr;
    if (!colors)
        return;
    if (rgbUnused && alphaUnused)
    {
        SetSubsetVertexColorBuffer(subset, nullptr);
        return;
    }
    keepsColors = true;
    // One part is still used, so the buffer stays and the other part gets a neutral value: 0 for
    // the colour bytes, 255 for alpha. This writes into the buffer in place, so another holder of
    // it sees the change.
    if ((rgbUnused || alphaUnused) && colors->vertexCount && colors->Lock(GFXVertexBuffer::kLockReadWrite, 0, 0, 0))
    {
        for (uint32_t v = 0; v < colors->vertexCount; ++v)
        {
            uint8_t* rgba = colors->locked + v * colors->stride + colors->colorOffset;
            if (rgbUnused)
                rgba[0] = rgba[1] = rgba[2] = 0;
            else
                rgba[3] = 255;
        }
        colors->Unlock();
    }
}

void GFXMeshInstance::ValidateSubsetBuffers()
{
    if (!m_mesh)
        return;
    bool anyColors = false, anyLightmap = false;
    for (uint32_t i = 0; i < m_mesh->GetSubsetCount(); ++i)
    {
        bool colors = false, lightmap = false;
        ValidateSubset(i, colors, lightmap);
        anyColors = anyColors || colors;
        anyLightmap = anyLightmap || lightmap;
    }
    // The list may still hold nulls, or buffers in slots past the mesh's last subset, which the
    // loop did not visit. Both go with it.
    if (!anyColors)
    {
        ReleaseList(m_colorBuffers);
        m_stateFlags &= static_cast<uint8_t>(~kStateColorBuffers);
    }
    // The lightmap texture is of no use without coordinates, so it goes together with them.
    if (!anyLightmap)
    {
        ReleaseList(m_lightmapUVBuffers);
        ReplaceReference(m_lightmapTexture, static_cast<GFXTexture*>(nullptr));
        m_stateFlags &= static_cast<uint8_t>(~(kStateLightmapUVBuffers | kStateLightmapTexture));
    }
}

// Mesh and materials are shared by reference, while colour and lightmap buffers are duplicated,
// because validation may write into an instance's colours in place.
bool GFXMeshInstance::Copy(const GFXMeshInstance* source)
{
    if (!source)
        return false;
    if (source == this)
        return true;
    m_meshOptions = source->m_meshOptions;
    m_opacity = source->m_opacity;
    m_lightMask = source->m_lightMask;
    m_projectorMask = source->m_projectorMask;
    SetMesh(source->m_mesh);
    // Lists of different length are rebuilt from scratch. At equal length SetSubsetMaterial does
    // the work, which skips unchanged slots and keeps the two flag counts right.
    if (m_materials.GetCount() != source->m_materials.GetCount())
    {
        ReleaseMaterials();
        for (uint32_t i = 0; i < source->m_materials.GetCount(); ++i)
        {
            if (m_materials.Add(source->m_materials[i]) < 0)
                break;
            if (source->m_materials[i])
                source->m_materials[i]->AddRef();
        }
        m_materialCount2000 = source->m_materialCount2000;
        m_materialCount4000 = source->m_materialCount4000;
    }
    else
    {
        for (uint32_t i = 0; i < m_materials.GetCount(); ++i)
            SetSubsetMaterial(i, source->m_materials[i]);
    }
    const struct
    {
        Array<GFXVertexBuffer*, kMemCategoryMeshes>& to;
        const Array<GFXVertexBuffer*, kMemCategoryMeshes>& from;
        uint8_t bit;
    } lists[] = {{m_colorBuffers, source->m_colorBuffers, kStateColorBuffers},
                 {m_lightmapUVBuffers, source->m_lightmapUVBuffers, kStateLightmapUVBuffers}};
    for (const auto& list : lists)
    {
        ReleaseList(list.to);
        m_stateFlags &= static_cast<uint8_t>(~list.bit);
        for (uint32_t i = 0; i < list.from.GetCount(); ++i)
        {
            // A null in the source gives a null here, which keeps the slots in step with the
            // subsets: A, null, B becomes a copy of A, null, a copy of B.
            GFXVertexBuffer* copy = DeepCopy(list.from[i]);
            if (list.to.Add(copy) < 0 && copy)
                copy->Release();
        }
        if (list.to.GetCount())
            m_stateFlags |= list.bit;
    }
    return true;
}

// ---- Record ----

String GFXMeshInstance::GetMeshNameForLog() const { return m_mesh ? m_mesh->GetName() : String(); }

void GFXMeshInstance::ReadOptions(File& file, uint8_t version)
{
    uint32_t options = 0;
    file.ReadUInt32(options);
    if (version >= kVersionAllOptions)
    {
        m_meshOptions = options;
        file.ReadUInt8(m_opacity);
        if (version >= kVersionLightMask)
            file.ReadUInt16(m_lightMask);
        if (version >= kVersionProjectorMask)
            file.ReadUInt16(m_projectorMask);
        ReadMesh(file);
        return;
    }
    // Before version 33 just two option bits are taken over; the others in the stored word are
    // ignored.
    m_meshOptions = options & kOldOptionsKept;
    if (version >= kVersionFloatOpacity && version < kVersionByteOpacity)
    {
        float opacity = 1.0f, dropped = 0.0f;
        file.ReadFloat(opacity).ReadFloat(dropped);
        m_opacity = ToByte(Clamp01(opacity));
    }
    else if (version >= kVersionByteOpacity)
    {
        uint8_t dropped = 0;
        file.ReadUInt8(m_opacity);
        // The dropped bytes must still be read to reach the mesh section. Version 12 reads both,
        // version 14 the first alone, and version 15 neither.
        if (version <= kVersionLastDroppedByte)
            file.ReadUInt8(dropped);
        if (version <= kVersionLastSecondDroppedByte)
            file.ReadUInt8(dropped);
    }
    if (version >= kVersionMeshSection)
        ReadMesh(file);
}

// An empty or unknown name is logged and leaves the instance's mesh as it was; loading goes on
// with the next part.
void GFXMeshInstance::ReadMesh(File& file)
{
    file.BeginReadSection();
    String name;
    file.ReadString(name);
    if (name.IsEmpty())
    {
        Log::Warning(kLogCategoryLoadSave, "Trying to load a mesh instance with empty mesh name");
    }
    else if (Resource* mesh = FetchResource(kResourceTypeMesh, name))
    {
        // SetMesh takes its own reference, so the one from the lookup is given back right after.
        SetMesh(static_cast<GFXMesh*>(mesh));
        mesh->Release();
    }
    else
    {
        Log::Warning(kLogCategoryLoadSave, "Trying to load a mesh instance with unknown mesh name");
    }
    file.EndReadSection();
}

void GFXMeshInstance::ReadMaterials(File& file)
{
    file.BeginReadSection();
    ReleaseMaterials();
    // Stops at the announced count, at the end of the data or on an overrun, whichever comes
    // first.
    const uint32_t count = ReadListCount(file);
    for (uint32_t i = 0; i < count && file.GetReadableSize() && !file.HasOverrun(); ++i)
    {
        uint8_t marker = kEntryAbsent;
        file.ReadUInt8(marker);
        GFXMaterial* material = nullptr;
        if (marker == kEntryPresent)
        {
            String name;
            file.ReadString(name);
            if (name.IsEmpty())
                Log::Warning(kLogCategoryLoadSave, "Null material name, discarding it.");
            else if (!(material = static_cast<GFXMaterial*>(FetchResource(kResourceTypeMaterial, name))))
                Log::WarningF(kLogCategoryLoadSave, "Invalid material '%s', discarding it.", name.GetBuffer());
        }
        // A discarded material is still added as null, so that the later ones stay at their own
        // subset's index. The list keeps the lookup's reference, which has to be released here if
        // the entry cannot be added.
        if (m_materials.Add(material) < 0)
        {
            if (material)
                material->Release();
            Log::Warning(kLogCategoryLoadSave, "Could not keep the materials of a mesh instance (out of memory)");
            break;
        }
        CountMaterial(material, 1);
    }
    file.EndReadSection();
}

// Needs the mesh to be loaded already, since the buffers are checked against its subsets. Records
// before version 4 hold the list without a section around it.
void GFXMeshInstance::ReadColorBuffers(File& file, uint8_t version)
{
    const bool inSection = version >= kVersionSections;
    if (inSection)
        file.BeginReadSection();
    const String meshName = GetMeshNameForLog();
    const uint32_t count = ReadListCount(file);
    for (uint32_t i = 0; i < count && file.GetReadableSize() && !file.HasOverrun(); ++i)
    {
        uint8_t marker = kEntryAbsent;
        file.ReadUInt8(marker);
        GFXVertexBuffer* buffer = nullptr;
        if (marker == kEntryPresent && !(buffer = ReadBuffer(file, kColorFormat)))
            Log::WarningF(kLogCategoryLoadSave, "Could not load mesh instance vertex colors (%s.msh)",
                          meshName.GetBuffer());
        // The buffer has been read in full, so the file position is right for the next entry; a
        // null takes its slot.
        if (buffer && m_mesh && i >= m_mesh->GetSubsetCount())
        {
            Log::WarningF(kLogCategoryLoadSave, "Invalid mesh instance vertex colors : discarded (%s.msh)",
                          meshName.GetBuffer());
            buffer->Release();
            buffer = nullptr;
        }
        const GFXMeshSubset* subset = buffer && m_mesh ? m_mesh->GetSubsetAt(i) : nullptr;
        const GFXVertexBuffer* vertices = subset ? subset->GetVertexBuffer() : nullptr;
        if (vertices && buffer->vertexCount != vertices->vertexCount)
        {
            Log::WarningF(kLogCategoryLoadSave, "Invalid mesh instance vertex colors : fixed (%s.msh)",
                          meshName.GetBuffer());
            // Resized to the subset's vertex count. Left as it is, validation would drop the
            // buffer for the mismatch.
            buffer->Resize(vertices->vertexCount);
        }
        if (m_colorBuffers.Add(buffer) < 0)
        {
            if (buffer)
                buffer->Release();
            break;
        }
        // Set for a null entry too; when no subset keeps colours, ValidateSubsetBuffers clears the
        // bit again for an instance with a mesh.
        m_stateFlags |= kStateColorBuffers;
    }
    if (inSection)
        file.EndReadSection();
}

void GFXMeshInstance::ReadLightmapUVBuffers(File& file)
{
    file.BeginReadSection();
    const uint32_t count = ReadListCount(file);
    for (uint32_t i = 0; i < count && file.GetReadableSize() && !file.HasOverrun(); ++i)
    {
        uint8_t marker = kEntryAbsent;
        file.ReadUInt8(marker);
        GFXVertexBuffer* buffer = nullptr;
        if (marker == kEntryPresent && !(buffer = ReadBuffer(file, kLightmapUVFormat)))
            Log::Warning(kLogCategoryLoadSave, "Could not load mesh instance lightmap UVs.");
        if (m_lightmapUVBuffers.Add(buffer) < 0)
        {
            if (buffer)
                buffer->Release();
            break;
        }
        m_stateFlags |= kStateLightmapUVBuffers;
    }
    file.EndReadSection();
}

// For records up to version 23. Where a subset's colour buffer holds real colour, its material is
// switched to use vertex colours, mode 1. The flags are set on the material itself, so its other
// users see them too.
void GFXMeshInstance::AnalyzeOldColors()
{
    for (uint32_t i = 0; i < m_materials.GetCount() && i < m_colorBuffers.GetCount(); ++i)
    {
        GFXMaterial* material = m_materials[i];
        GFXVertexBuffer* colors = m_colorBuffers[i];
        if (!material || !colors || (material->GetFlags() & kMaterialKeepsOldColorsOff))
            continue;
        bool hasColor = false, hasAlpha = false;
        colors->AnalyzeColors(hasColor, hasAlpha);
        if (hasColor)
        {
            material->SetFlagBit11(true);
            material->SetFlagBit16Mode(kVertexColorMode1);
        }
    }
}

// The order follows the record, and later parts depend on earlier ones: colours are checked
// against the mesh, and the analysis pairs them with materials. Bad entries are logged and dropped
// on the way, so the result is true even then.
bool GFXMeshInstance::Load(File& file, uint8_t version)
{
    if (version >= kVersionOptions)
        ReadOptions(file, version);
    if (version >= kVersionSections)
        ReadMaterials(file);
    ReadColorBuffers(file, version);
    if (version >= kVersionLightmaps)
        ReadLightmapUVBuffers(file);
    // Must come before validation, which reads the material flags that this sets and would
    // otherwise judge the colours by the old ones.
    if (version <= kVersionLastColorAnalysis)
        AnalyzeOldColors();
    ValidateSubsetBuffers();
    // Both back-ends want the combined buffers built at load.
    for (uint32_t i = 0; m_mesh && i < m_mesh->GetSubsetCount(); ++i)
        GetSubsetDrawVertexBuffer(i);
    return true;
}

void GFXMeshInstance::TrimToSubsets()
{
    if (!m_mesh)
        return;
    const uint32_t count = m_mesh->GetSubsetCount();
    while (m_materials.GetCount() > count)
    {
        const uint32_t last = m_materials.GetCount() - 1;
        // Goes through SetSubsetMaterial so that the reference is released and the flag counts are
        // lowered; RemoveAt then drops an empty slot. Working from the end leaves the other
        // indices alone: 5 entries for 3 subsets lose 4, then 3.
        SetSubsetMaterial(last, nullptr);
        m_materials.RemoveAt(last);
    }
    Array<GFXVertexBuffer*, kMemCategoryMeshes>* lists[] = {&m_colorBuffers, &m_lightmapUVBuffers};
    for (Array<GFXVertexBuffer*, kMemCategoryMeshes>* list : lists)
    {
        while (list->GetCount() > count)
        {
            if ((*list)[list->GetCount() - 1])
                (*list)[list->GetCount() - 1]->Release();
            list->RemoveAt(list->GetCount() - 1);
        }
    }
}

// Writes the count, then a marker byte for each slot with the buffer's record after it when there
// is one. This is the layout that ReadListCount and the read loops expect.
bool GFXMeshInstance::WriteBufferList(File& file, const Array<GFXVertexBuffer*, kMemCategoryMeshes>& list,
                                      const char* failure)
{
    file.BeginWriteSection();
    file.WriteUInt32(list.GetCount());
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        file.WriteUInt8(list[i] ? kEntryPresent : kEntryAbsent);
        if (list[i] && !list[i]->Save(file))
        {
            Log::Warning(kLogCategoryLoadSave, failure);
            // The section is closed on failure as well, to keep begin and end calls paired.
            file.EndWriteSection();
            return false;
        }
    }
    file.EndWriteSection();
    return true;
}

// Changes the instance before writing: buffers the materials do not use are dropped and slots past
// the last subset removed. The fields match what Load reads from version 48 on, so a change here
// needs a new version there.
bool GFXMeshInstance::Save(File& file)
{
    ValidateSubsetBuffers();
    TrimToSubsets();
    file.WriteUInt32(m_meshOptions).WriteUInt8(m_opacity).WriteUInt16(m_lightMask).WriteUInt16(m_projectorMask);
    file.BeginWriteSection();
    // An unregistered mesh is written as an empty name, because Load finds a mesh by name. Reading
    // that back logs a warning and sets no mesh.
    const bool named = m_mesh && (m_mesh->GetFlags() & kResourceFlagRegistered);
    file.WriteString(named ? m_mesh->GetName() : String());
    file.EndWriteSection();
    file.BeginWriteSection();
    file.WriteUInt32(m_materials.GetCount());
    for (uint32_t i = 0; i < m_materials.GetCount(); ++i)
    {
        const GFXMaterial* material = m_materials[i];
        // A material without a name could not be found again, so it is written as absent and comes
        // back as a null slot.
        const bool present = material && !material->GetName().IsEmpty();
        file.WriteUInt8(present ? kEntryPresent : kEntryAbsent);
        if (present)
            file.WriteString(material->GetName());
    }
    file.EndWriteSection();
    // When the colours cannot be saved, the lightmap list is not written at all.
    return WriteBufferList(file, m_colorBuffers, "Could not save mesh instance vertex colors.") &&
           WriteBufferList(file, m_lightmapUVBuffers, "Could not save mesh instance lightmap UVs.");
}

} // namespace EngineCore
} // namespace Orrery
