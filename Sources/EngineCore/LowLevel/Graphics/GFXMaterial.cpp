/*
 * Keeps what a surface is drawn with: colours, factors, flag words, four map slots and two
 * optional effect map parameter records, and reads and writes them as a versioned file. Each slot
 * holds one counted resource, and bits in the two flag words say of which kind it is; the getters
 * cast by those bits, so maps go in and out through SetMap, which moves pointer, reference and
 * bits together. Load takes the words from the file, clears the kind bits and lets SetMap set them
 * again per map had. Save derives the words afresh, so that they promise just what follows them.
 */
#include "GFXMaterial.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

namespace Orrery {
namespace EngineCore {

namespace {
// The first file version that stores the effect maps' parameter records.
const uint8_t kFirstVersionWithParams = 7;
// The kind bit of each slot and kind, in flags or flags2; 0 where the slot
// takes no such kind.
struct MaterialKindBit
{
    uint32_t flags;
    uint32_t flags2;
};

// Rows are slots and columns are kinds, in the order of the two arrays below. The second effect
// map showing a movie, for example, is 0x4 in flags2. Save writes these bits and LoadMaps decides
// by them which names to read, so changing a value makes existing files read wrongly.
const MaterialKindBit kMaterialKindBits[GFXMaterial::kMapSlotCount][GFXMaterial::kMapKindCount] = {
    {{0x1, 0}, {0x20000, 0}, {0x2000000, 0}, {0, 0x2}, {0x8000000, 0}},
    {{0x2, 0}, {0x40000, 0}, {0x4000000, 0}, {0, 0x8}, {0, 0x4}},
    {{0x4, 0}, {0x100000, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{0x8, 0}, {0x200000, 0}, {0, 0}, {0, 0}, {0, 0}},
};

const uint32_t kMaterialKindTypes[GFXMaterial::kMapKindCount] = {
    kResourceTypeTexture, kResourceTypeTextureClip, kResourceTypeRenderMap, kResourceTypePixelMap,
    kResourceTypeMovie};

const char* const kMaterialKindNames[GFXMaterial::kMapKindCount] = {"texture", "texture clip", "render map",
                                                                      "pixel map", "movie"};

bool MaterialKindExists(uint8_t slot, uint8_t kind)
{
    return kMaterialKindBits[slot][kind].flags || kMaterialKindBits[slot][kind].flags2;
}

// An entry of 0 matches nothing, so a kind the slot does not take comes out false whatever the
// words hold.
bool MaterialHasKind(uint32_t flags, uint32_t flags2, uint8_t slot, uint8_t kind)
{
    const MaterialKindBit& bit = kMaterialKindBits[slot][kind];
    return (flags & bit.flags) || (flags2 & bit.flags2);
}

// Leaves the slot without any kind; kind may then be set again over it.
void ClearMaterialKinds(uint32_t& flags, uint32_t& flags2, uint8_t slot)
{
    for (uint8_t kind = 0; kind < GFXMaterial::kMapKindCount; ++kind)
    {
        // For a kind the slot does not take the mask is ~0, which leaves the words as they are.
        flags &= ~kMaterialKindBits[slot][kind].flags;
        flags2 &= ~kMaterialKindBits[slot][kind].flags2;
    }
}

// Null without a kernel, so callers have to test the result.
GFXDevice* MaterialDevice()
{
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetGFXDevice() : nullptr;
}

// Bytes red first, alpha last.
GFXColor ReadMaterialColor(File& file)
{
    uint8_t bytes[4] = {0, 0, 0, 0};
    file.ReadBytes(bytes, 1, 4);
    // Bytes 0x11, 0x22, 0x33, 0x44 give 0x11223344. The red byte is widened to GFXColor before its
    // shift, because as a promoted int a value of 0x80 or more would reach the sign bit.
    return static_cast<GFXColor>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
}

// Has to keep the byte order that ReadMaterialColor expects.
void WriteMaterialColor(File& file, GFXColor color)
{
    file.WriteUInt8(GFXColorRed(color)).WriteUInt8(GFXColorGreen(color)).WriteUInt8(GFXColorBlue(color));
    file.WriteUInt8(GFXColorAlpha(color));
}

uint8_t MaterialUnitFloatToByte(float value)
{
    // Written as a negated comparison so that NaN also ends up as 0; converting NaN to an integer
    // is undefined.
    if (!(value > 0.0f))
        return 0;
    // The fraction is cut off, not rounded: 0.5 gives 127.5 and so 127, while 1.0 and anything
    // above give 255.
    return static_cast<uint8_t>((value < 1.0f ? value : 1.0f) * 255.0f);
}

// Null for an empty slot, an empty clip and the kinds other than texture and clip. The casts go by
// kind alone, so kind has to be that of the map passed in.
GFXTexture* MaterialFirstFrame(const Resource* map, uint8_t kind)
{
    if (!map)
        return nullptr;
    if (kind == GFXMaterial::kKindTextureClip)
    {
        const auto* clip = static_cast<const GFXTextureClip*>(map);
        return clip->GetTextureCount() ? clip->GetTextureAt(0) : nullptr;
    }
    return kind == GFXMaterial::kKindTexture ? const_cast<GFXTexture*>(static_cast<const GFXTexture*>(map)) : nullptr;
}
} // namespace

std::atomic<uint64_t> GFXMaterial::s_revisions{0};

GFXMaterial::GFXMaterial() : Resource(kResourceTypeMaterial) { SetFlag(kResourceFlagSavable); }

GFXMaterial::~GFXMaterial()
{
    // Gives back the slots' references; the parameter records are owned outright and deleted.
    ClearMaps();
    Memory::DeleteAndClear(m_effectMap0Params);
    Memory::DeleteAndClear(m_effectMap1Params);
}

void GFXMaterial::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

// These setters tie each kind to its pointer type, which is what makes the casts in the getters
// valid. Null empties the slot whatever kind it holds: SetEffectMap0Texture(nullptr) also removes
// a movie.
void GFXMaterial::SetEffectMap0Texture(GFXTexture* t) { SetMap(kMapEffect0, kKindTexture, t); }
void GFXMaterial::SetEffectMap0TextureClip(GFXTextureClip* c) { SetMap(kMapEffect0, kKindTextureClip, c); }
void GFXMaterial::SetEffectMap0RenderMap(GFXRenderMap* m) { SetMap(kMapEffect0, kKindRenderMap, m); }
void GFXMaterial::SetEffectMap0PixelMap(GFXPixelMap* m) { SetMap(kMapEffect0, kKindPixelMap, m); }
void GFXMaterial::SetEffectMap0Movie(MOVMovie* m) { SetMap(kMapEffect0, kKindMovie, m); }
void GFXMaterial::SetEffectMap1Texture(GFXTexture* t) { SetMap(kMapEffect1, kKindTexture, t); }
void GFXMaterial::SetEffectMap1TextureClip(GFXTextureClip* c) { SetMap(kMapEffect1, kKindTextureClip, c); }
void GFXMaterial::SetEffectMap1RenderMap(GFXRenderMap* m) { SetMap(kMapEffect1, kKindRenderMap, m); }
void GFXMaterial::SetEffectMap1PixelMap(GFXPixelMap* m) { SetMap(kMapEffect1, kKindPixelMap, m); }
void GFXMaterial::SetEffectMap1Movie(MOVMovie* m) { SetMap(kMapEffect1, kKindMovie, m); }
void GFXMaterial::SetNormalMapTexture(GFXTexture* t) { SetMap(kMapNormal, kKindTexture, t); }
void GFXMaterial::SetNormalMapTextureClip(GFXTextureClip* c) { SetMap(kMapNormal, kKindTextureClip, c); }
void GFXMaterial::SetSpecularMapTexture(GFXTexture* t) { SetMap(kMapSpecular, kKindTexture, t); }
void GFXMaterial::SetSpecularMapTextureClip(GFXTextureClip* c) { SetMap(kMapSpecular, kKindTextureClip, c); }

uint8_t GFXMaterial::GetMapKind(uint8_t slot) const
{
    // The bits are asked, not the pointer. Should several be set, the first in table order wins:
    // 0x1 together with 0x20000 reads as a texture. kMapKindCount stands for no kind.
    for (uint8_t kind = 0; kind < kMapKindCount; ++kind)
    {
        if (MaterialKindExists(slot, kind) && MaterialHasKind(m_flags, m_flags2, slot, kind))
            return kind;
    }
    return kMapKindCount;
}

// The one rule of every map setter.
void GFXMaterial::SetMap(uint8_t slot, uint8_t kind, Resource* resource)
{
    // A name kept from a failed load gives way to any later setting, null included, so that Save
    // does not write it over the new choice.
    m_missingMapNames[slot].Empty();
    m_missingMapKinds[slot] = kMapKindCount;
    const uint8_t held = GetMapKind(slot);
    // A map of another kind is removed under its own kind first. The inner call passes the held
    // kind, so this test fails there and the recursion ends after one step.
    if (m_maps[slot] && held != kind && held != kMapKindCount)
        SetMap(slot, held, nullptr);
    if (m_maps[slot])
    {
        // Leaving here keeps the reference count as it is; releasing first could free the resource
        // before the AddRef below.
        if (m_maps[slot] == resource)
            return;
        m_maps[slot]->Release();
    }
    Changed();
    m_maps[slot] = resource;
    if (resource)
        resource->AddRef();
    // All kind bits of the slot go before one is set, so at most one remains.
    ClearMaterialKinds(m_flags, m_flags2, slot);
    // Replacing or clearing the first effect map ends the state in which GetEffectMap0Texture
    // returns null in spite of a map.
    if (slot == kMapEffect0)
        m_flags2 &= ~kFlag2EffectMap0Textureless;
    if (resource)
    {
        m_flags |= kMaterialKindBits[slot][kind].flags;
        m_flags2 |= kMaterialKindBits[slot][kind].flags2;
    }
}

void GFXMaterial::ClearMaps()
{
    // The kind passed does not matter, as SetMap first removes whatever other kind is held.
    for (uint8_t slot = 0; slot < kMapSlotCount; ++slot)
        SetMap(slot, kKindTexture, nullptr);
}

// Time matters for texture clips only. The texture is returned without a reference added here, so
// a caller that keeps it has to take its own.
GFXTexture* GFXMaterial::GetEffectMapTexture(uint8_t slot, float time) const
{
    const Resource* map = m_maps[slot];
    if (!map)
        return nullptr;
    switch (GetMapKind(slot))
    {
    case kKindRenderMap:
        return static_cast<const GFXRenderMap*>(map)->GetColorTexture();
    case kKindTextureClip:
        return static_cast<const GFXTextureClip*>(map)->GetTextureAtTime(time);
    case kKindPixelMap:
        return static_cast<const GFXPixelMap*>(map)->GetTexture();
    case kKindTexture:
        return MaterialFirstFrame(map, kKindTexture);
    case kKindMovie:
        // UpdateTexture is not a const method, hence the cast: asking for a movie's texture can
        // change the movie even through a const material.
        return const_cast<MOVMovie*>(static_cast<const MOVMovie*>(map))->UpdateTexture();
    default:
        return nullptr;
    }
}

GFXTexture* GFXMaterial::GetEffectMap0Texture(float time) const
{
    return (m_flags2 & kFlag2EffectMap0Textureless) ? nullptr : GetEffectMapTexture(kMapEffect0, time);
}

GFXTexture* GFXMaterial::GetEffectMap1Texture(float time) const { return GetEffectMapTexture(kMapEffect1, time); }

// Normal and specular maps take no time, so a clip in either slot shows just its first texture.
GFXTexture* GFXMaterial::GetNormalMapTexture() const { return MaterialFirstFrame(m_maps[kMapNormal], GetMapKind(kMapNormal)); }

GFXTexture* GFXMaterial::GetSpecularMapTexture() const
{
    return MaterialFirstFrame(m_maps[kMapSpecular], GetMapKind(kMapSpecular));
}

// A record that already exists is kept with its values. On failure the flag is left untouched,
// which LoadParams has to allow for.
bool GFXMaterial::CreateEffectMapParams(EffectMapParams*& params, uint32_t flag)
{
    if (!params)
        params = Memory::New<EffectMapParams>(kMemCategoryResources);
    if (!params)
        return false;
    m_flags |= flag;
    Changed();
    return true;
}

void GFXMaterial::DestroyEffectMapParams(EffectMapParams*& params, uint32_t flag)
{
    Memory::DeleteAndClear(params);
    m_flags &= ~flag;
    Changed();
}

void GFXMaterial::SetFlagBit16Mode(uint8_t mode)
{
    if (mode < 1 || mode > 4)
        return;
    // The mode is kept as two bits, mode 1 being neither: 2 sets the low one, 3 the high one and 4
    // both. Values outside 1 to 4 change nothing.
    SetBit(m_flags, kFlagVertexColorModeLow, mode == 2 || mode == 4);
    SetBit(m_flags2, kFlag2VertexColorModeHigh, mode >= 3);
}

bool GFXMaterial::GetReferencedResources(uint32_t typeFilter, ResourceRefList& list, bool modifiedOnly) const
{
    bool added = false;
    for (const Resource* map : m_maps)
    {
        if (!map)
            continue;
        if ((typeFilter == map->GetType() || typeFilter == kResourceTypeAll) && (!modifiedOnly || map->IsModified()))
            added |= AddUniqueResourceRef(list, static_cast<uint8_t>(map->GetType()), map->GetName());
        // Asked even when the map itself was filtered out, because what it refers to may still
        // match. The |= does not short-circuit, so the call is made even once added is true.
        added |= map->GetReferencedResources(typeFilter, list, modifiedOnly);
    }
    return added;
}

void GFXMaterial::LoadMap(File& file, uint8_t slot, uint8_t kind, bool fetch, bool warnSkipped)
{
    String name;
    // Read before fetch is looked at: the name is in the file either way, and leaving it unread
    // would shift everything after it.
    file.ReadString(name);
    if (file.HasOverrun())
        return;
    // The slot stays empty; the name is kept for the next save.
    auto keepName = [&] {
        // When the flags name two kinds for a slot and the first was had, a failure of the second
        // must not leave a name beside the held map.
        if (!name.IsEmpty() && !m_maps[slot])
        {
            m_missingMapNames[slot] = name;
            m_missingMapKinds[slot] = kind;
        }
    };
    if (!fetch)
    {
        if (warnSkipped)
            Log::WarningF(kLogCategoryLoadSave, "Did not load %s '%s' (multitexture not supported)",
                          kMaterialKindNames[kind], name.GetBuffer());
        keepName();
        return;
    }
    String path(Kernel::GetInstance()->GetResourceLoadingPath());
    path += name;
    ResourceFactory* factory = GetResourceFactory();
    Resource* resource =
        factory && !name.IsEmpty() ? factory->GetResource(kMaterialKindTypes[kind], path, String(), false) : nullptr;
    if (!resource)
    {
        Log::WarningF(kLogCategoryLoadSave, "Could not load %s : '%s'", kMaterialKindNames[kind], name.GetBuffer());
        keepName();
        return;
    }
    SetMap(slot, kind, resource);
    // SetMap has taken its own reference, so the one that came with GetResource is given back.
    resource->Release();
}

// Names are listed only for the kinds the flags just read give each slot.
void GFXMaterial::LoadMaps(File& file, uint32_t flags, uint32_t flags2)
{
    GFXDevice* device = MaterialDevice();
    const bool combiners = device && device->HasTextureCombiners();
    const bool programmable = device && device->CanUseFragmentPrograms();
    for (uint8_t slot = 0; slot < kMapSlotCount; ++slot)
    {
        m_missingMapNames[slot].Empty();
        m_missingMapKinds[slot] = kMapKindCount;
        // The first effect map is fetched on any device, the second only with texture combiners,
        // normal and specular maps only with fragment programs. Without a device just the first is
        // fetched, and the other names are kept for saving. Only the second slot's skip is logged.
        const bool fetch = slot == kMapEffect0 || (slot == kMapEffect1 ? combiners : programmable);
        for (uint8_t kind = 0; kind < kMapKindCount && !file.HasOverrun(); ++kind)
        {
            if (MaterialKindExists(slot, kind) && MaterialHasKind(flags, flags2, slot, kind))
                LoadMap(file, slot, kind, fetch, slot == kMapEffect1);
        }
    }
}

// A record that cannot be allocated is still read, into a scratch record, so
// that the rest of the file stays in step.
void GFXMaterial::LoadParams(File& file, uint8_t version, EffectMapParams*& params, uint32_t flag)
{
    EffectMapParams scratch;
    EffectMapParams* target = CreateEffectMapParams(params, flag) ? params : &scratch;
    // Load has already copied the file's flag into m_flags, so a failed allocation has to take it
    // out again.
    if (target == &scratch)
        m_flags &= ~flag;
    // Fields that an older version does not store keep the values the record already has.
    if (version >= 9)
        file.ReadUInt8(target->uvMode);
    if (version >= 10)
        file.ReadUInt8(target->waveFlags);
    file.ReadWaveform(target->uOffsetWave).ReadWaveform(target->vOffsetWave);
    file.ReadWaveform(target->uScaleWave).ReadWaveform(target->vScaleWave).ReadWaveform(target->wave4);
}

bool GFXMaterial::Load()
{
    // From here on the reads follow the file's layout, each later field behind the version that
    // brought it. A new field needs a new version and its own test at the same place where Save
    // writes it.
    SetLocked(true);
    File file;
    uint8_t version = 0;
    if (!OpenFileForLockedLoad(file, version, kFileVersion))
        return false;
    // Moved before the fields are read and after: nothing between sees a
    // revision that stands for what it read.
    Changed();
    if (version >= 6)
    {
        file.ReadUInt8(m_shadingMode);
        // Versions 6 and 7 count the mode from one lower, so a stored 0 becomes 1.
        if (version <= 7)
            ++m_shadingMode;
    }
    else
    {
        // Four bytes stand here before version 6; they are read only to reach the next field.
        uint32_t skipped = 0;
        file.ReadUInt32(skipped);
        m_shadingMode = 1;
    }
    if (version >= 14)
        file.ReadFloat(m_factors[0]).ReadFloat(m_factors[1]).ReadFloat(m_factors[2]).ReadFloat(m_factors[3]);
    // Overrides even the factor just read from versions 14 to 18, unless the mode is 5. The test
    // needs the mode after its adjustment above.
    if (version <= 18 && m_shadingMode != 5)
        m_factors[0] = 1.0f;
    // Files before version 20 hold no second word, so the material's present flags2 carries over.
    uint32_t flags = 0, flags2 = m_flags2;
    file.ReadUInt32(flags);
    if (version >= 20)
        file.ReadUInt32(flags2);
    for (GFXColor& color : m_colors)
        color = ReadMaterialColor(file);
    if (version >= 12)
    {
        file.ReadUInt8(m_shininess).ReadUInt8(m_opacity);
    }
    else
    {
        // Before version 12 these two are floats, brought to bytes with 1.0 as 255.
        float shininess = 0.0f, opacity = 0.0f;
        file.ReadFloat(shininess).ReadFloat(opacity);
        m_shininess = MaterialUnitFloatToByte(shininess);
        m_opacity = MaterialUnitFloatToByte(opacity);
    }
    if (version >= 11)
        file.ReadUInt8(m_sortBias);
    if (version >= 12)
        file.ReadUInt8(m_extraByte0);
    if (version >= 15)
        file.ReadUInt8(m_opacityThreshold);
    if (version >= 17)
        file.ReadUInt8(m_extraByte1);
    if (version >= 16)
        file.ReadFloat(m_factors[4]);
    if (version >= 4)
        file.ReadUInt8(m_combineMode0).ReadUInt8(m_combineMode1);
    // The setters own the kind bits: they are set again as each map is had.
    m_flags = flags;
    m_flags2 = flags2;
    for (uint8_t slot = 0; slot < kMapSlotCount; ++slot)
        ClearMaterialKinds(m_flags, m_flags2, slot);
    m_flags2 |= flags2 & kFlag2EffectMap0Textureless;
    // The file's own words are passed, since the members have just lost the kind bits that tell
    // which names follow.
    if (!file.HasOverrun())
        LoadMaps(file, flags, flags2);
    // The overrun test keeps a file that ended early from creating a record with nothing read into
    // it.
    if (version >= kFirstVersionWithParams && (flags & kFlagEffectMap0Params) && !file.HasOverrun())
        LoadParams(file, version, m_effectMap0Params, kFlagEffectMap0Params);
    if (version >= kFirstVersionWithParams && (flags & kFlagEffectMap1Params) && !file.HasOverrun())
        LoadParams(file, version, m_effectMap1Params, kFlagEffectMap1Params);
    if (version >= 18)
        m_fresnel = ReadMaterialColor(file);
    // Older files carry the record bits without records; a save would
    // otherwise promise records it cannot write.
    const uint32_t paramBits = kFlagEffectMap0Params | kFlagEffectMap1Params;
    if (version < kFirstVersionWithParams && (flags & paramBits))
        Log::WarningF(kLogCategoryLoadSave,
                      "Material '%s' (version %d) flags effect map parameters its version cannot hold: flags cleared",
                      GetName().GetBuffer(), static_cast<int>(version));
    // Also drops the bit when the file ended before its record or the record could not be
    // allocated.
    if (!m_effectMap0Params)
        m_flags &= ~kFlagEffectMap0Params;
    if (!m_effectMap1Params)
        m_flags &= ~kFlagEffectMap1Params;
    // Files up to the versions tested here get these states switched on whatever their words say;
    // a version 11 file gets all three.
    if (version <= 11)
        m_flags |= kFlagDepthWrite;
    if (version <= 20)
        m_flags2 |= kFlag2UseOpacityThreshold;
    if (version <= 21)
        m_flags2 |= kFlag2DepthTest;
    Changed();
    return EndLockedLoad(file);
}

bool GFXMaterial::Reload()
{
    // Load sets only the slots the file names and clears the kind bits of all, so a map left in an
    // unnamed slot would be held without a kind. If Load then fails, the material stays without
    // its maps and records.
    ClearMaps();
    DestroyEffectMap0Params();
    DestroyEffectMap1Params();
    return Load() && OnReloaded();
}

void GFXMaterial::GetSavedFlags(uint32_t& flags, uint32_t& flags2, uint8_t kinds[kMapSlotCount]) const
{
    flags = m_flags;
    flags2 = m_flags2;
    for (uint8_t slot = 0; slot < kMapSlotCount; ++slot)
    {
        // A held map decides the kind, then a kept name. If a normal map texture could not be
        // loaded, m_flags lacks 0x4, but the saved word gets it back and the name is written, so a
        // load and save does not lose the map.
        kinds[slot] = m_maps[slot]                         ? GetMapKind(slot)
                      : m_missingMapNames[slot].IsEmpty() ? uint8_t(kMapKindCount)
                                                          : m_missingMapKinds[slot];
        ClearMaterialKinds(flags, flags2, slot);
        if (kinds[slot] == kMapKindCount)
            continue;
        flags |= kMaterialKindBits[slot][kinds[slot]].flags;
        flags2 |= kMaterialKindBits[slot][kinds[slot]].flags2;
    }
    if (!m_effectMap0Params)
        flags &= ~kFlagEffectMap0Params;
    if (!m_effectMap1Params)
        flags &= ~kFlagEffectMap1Params;
}

bool GFXMaterial::Save(const String& path)
{
    uint32_t flags, flags2;
    uint8_t kinds[kMapSlotCount];
    GetSavedFlags(flags, flags2, kinds);
    // A reader would take the next bytes for what such a bit promises.
    if ((m_flags & ~flags) || (m_flags2 & ~flags2))
        Log::WarningF(kLogCategoryLoadSave,
                      "Material '%s' has flags 0x%08X, 0x%08X without the maps or records they name; saved cleared",
                      GetName().GetBuffer(), m_flags & ~flags, m_flags2 & ~flags2);
    File file;
    if (!BeginSave(file, kFileVersion, path))
        return false;
    // Writes the newest layout only, in the order Load reads it.
    file.WriteUInt8(m_shadingMode);
    for (uint32_t i = 0; i < 4; ++i)
        file.WriteFloat(m_factors[i]);
    file.WriteUInt32(flags).WriteUInt32(flags2);
    for (GFXColor color : m_colors)
        WriteMaterialColor(file, color);
    file.WriteUInt8(m_shininess).WriteUInt8(m_opacity).WriteUInt8(m_sortBias).WriteUInt8(m_extraByte0);
    file.WriteUInt8(m_opacityThreshold).WriteUInt8(m_extraByte1).WriteFloat(m_factors[4]);
    file.WriteUInt8(m_combineMode0).WriteUInt8(m_combineMode1);
    for (uint8_t slot = 0; slot < kMapSlotCount; ++slot)
    {
        // One name per slot, in slot order, exactly where the saved words have a kind bit;
        // LoadMaps counts on that match.
        if (kinds[slot] != kMapKindCount)
            file.WriteString(m_maps[slot] ? m_maps[slot]->GetName() : m_missingMapNames[slot]);
    }
    // A set bit here implies a record, as GetSavedFlags clears the bits of absent ones. The first
    // effect map's record comes first, as in Load.
    const EffectMapParams* records[2] = {(flags & kFlagEffectMap0Params) ? m_effectMap0Params : nullptr,
                                         (flags & kFlagEffectMap1Params) ? m_effectMap1Params : nullptr};
    for (const EffectMapParams* params : records)
    {
        if (!params)
            continue;
        // The same field order as in LoadParams.
        file.WriteUInt8(params->uvMode).WriteUInt8(params->waveFlags);
        file.WriteWaveform(params->uOffsetWave).WriteWaveform(params->vOffsetWave);
        file.WriteWaveform(params->uScaleWave).WriteWaveform(params->vScaleWave).WriteWaveform(params->wave4);
    }
    WriteMaterialColor(file, m_fresnel);
    return EndSave(file);
}

} // namespace EngineCore
} // namespace Orrery
