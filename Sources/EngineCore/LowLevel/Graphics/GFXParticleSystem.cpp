/*
 * Reads and writes the settings of a particle system as a versioned sequence of 24 items and holds
 * a reference on its texture. Load opens the file, and ReadItems walks the version table, taking
 * one item at a time into the parameters and undoing those that are cut short or unsound. A cut
 * file is read a second time under stricter limits, after which the texture is fetched and values
 * that older versions lack are filled in. Save writes the same items in the same order, so the
 * table, the reading switch, the checks and Save have to change together.
 */
#include "GFXParticleSystem.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// The file version each stored item first appears in, items 1 to 24.
const uint8_t kParticleItemVersions[] = {1, 1, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16};
// Taken from the table, so a new entry extends the loop in ReadItems by itself; the item still
// needs its case in ReadParticleItem.
const uint32_t kParticleItemCount = sizeof(kParticleItemVersions) / sizeof(kParticleItemVersions[0]);
// Items 1 to 12 come in every version; from item 13 on the first item a
// version lacks ends the reading.
const uint32_t kParticleFirstOptionalItem = 13;
const uint8_t kParticleVersionWithShapeParameters = 3;
const uint8_t kParticleVersionForcedAutoStart = 1;
const uint8_t kParticleLastVersionWithoutStartAngle = 13;
const uint8_t kParticleLastVersionWithoutDefaultFlag = 16;

// Stands in for item 3, which versions 1 and 2 do not store. It depends on the emitter shape, so
// it must run after the items are read. Parameters a shape does not set here keep the values they
// had.
void ParticleDefaultShapeParameters(GFXParticleSystem::Parameters& p)
{
    const float kHalfPi = 1.5707964f;
    switch (p.emitterShape)
    {
    case GFXParticleSystem::kShapeCone:
        p.shapeParamA = 0.39269909f;
        break;
    case GFXParticleSystem::kShapeDisc:
        p.shapeParamA = -kHalfPi;
        p.shapeParamB = 50.0f;
        break;
    case GFXParticleSystem::kShapeRing:
        p.shapeParamA = -kHalfPi;
        p.shapeParamB = 7.0f;
        break;
    case GFXParticleSystem::kShapeSphere:
        p.shapeParamA = -1.0f;
        p.shapeParamB = 10.0f;
        break;
    default:
        break;
    }
}

// One item of the file, in the file's order (1-based, as in the format table).
// A long switch over the items, one case each.
void ReadParticleItem(File& f, uint32_t item, GFXParticleSystem::Parameters& p, String& textureName)
{
    // The fields of one case stand or fall together: ReadItems restores all of them when the item
    // is cut or refused. A field added in a later version therefore needs an item of its own.
    switch (item)
    {
    case 1: f.ReadUInt32(p.flags); break;
    case 2: f.ReadUInt8(p.emitterShape); break;
    case 3: f.ReadFloat(p.shapeParamA).ReadFloat(p.shapeParamB).ReadFloat(p.shapeParamC); break;
    case 4: f.ReadUInt16(p.maxParticles); break;
    case 5:
        f.ReadUInt8(p.initialCount).ReadUInt8(p.generationRate).ReadUInt8(p.speed);
        f.ReadUInt8(p.speedVariation).ReadUInt8(p.life).ReadUInt8(p.lifeVariation);
        break;
    case 6: f.ReadInt8(p.gravity); break;
    case 7: f.ReadUInt8(p.gravityVariation); break;
    case 8: f.ReadInt8(p.friction); break;
    case 9: f.ReadUInt8(p.keyTime1).ReadUInt8(p.keyTime2); break;
    case 10:
        for (GFXColor& c : p.colorKeys)
            f.ReadColor(c);
        break;
    case 11:
        for (float& s : p.sizeKeys)
            f.ReadFloat(s);
        break;
    // The name goes to the caller's string and not into the parameters, so restoring the
    // parameters does not undo it.
    case 12: f.ReadString(textureName); break;
    case 13: f.ReadFloat(p.sizeScale); break;
    case 14: f.ReadUInt8(p.auxByte3).ReadUInt8(p.rotationSpeed).ReadUInt8(p.rotationSpeedVariation); break;
    case 15: f.ReadUInt8(p.auxByte0); break;
    case 16: f.ReadUInt8(p.sizeVariation); break;
    case 17: f.ReadFloat(p.auxFloat0); break;
    case 18: f.ReadFloat(p.speedScale); break;
    case 19: f.ReadUInt8(p.auxByte2).ReadUInt8(p.auxByte1); break;
    case 20: f.ReadUInt8(p.forceVariation); break;
    case 21: f.ReadFloat(p.auxFloat1).ReadFloat(p.startDelay).ReadFloat(p.emissionDuration); break;
    case 22: f.ReadFloat(p.auxFloat2); break;
    case 23: f.ReadVector3(p.auxVector); break;
    case 24: f.ReadFloat(p.auxFloat3); break;
    default: break;
    }
}
bool ParticleFinite(float value) { return std::isfinite(value); }

// The size limit applies to the magnitude, so negative sizes pass within the same bound; in an
// undamaged file any finite size passes.
bool ParticleSizeTrusted(float size, bool damagedFile)
{
    return ParticleFinite(size) && (!damagedFile || std::fabs(size) <= GFXParticleSystem::kDamagedFileMaxSize);
}

// Whether the item just read holds values the system may keep: numbers are
// finite always; in a damaged file the shape is one of the shapes and the
// capacity and sizes within what such a file is trusted with.
bool ParticleItemSound(uint32_t item, const GFXParticleSystem::Parameters& p, bool damagedFile)
{
    // Items without a case hold only integers, colours or the texture name and are taken as read.
    // Items 2 and 4 are checked in a damaged file only.
    switch (item)
    {
    case 2: return !damagedFile || p.emitterShape < GFXParticleSystem::kShapeCount;
    case 3: return ParticleFinite(p.shapeParamA) && ParticleFinite(p.shapeParamB) && ParticleFinite(p.shapeParamC);
    case 4: return !damagedFile || p.maxParticles <= GFXParticleSystem::kDamagedFileMaxParticles;
    case 11:
        for (float size : p.sizeKeys)
            if (!ParticleSizeTrusted(size, damagedFile))
                return false;
        return true;
    case 13: return ParticleSizeTrusted(p.sizeScale, damagedFile);
    case 17: return ParticleFinite(p.auxFloat0);
    case 18: return ParticleFinite(p.speedScale);
    case 21: return ParticleFinite(p.auxFloat1) && ParticleFinite(p.startDelay) && ParticleFinite(p.emissionDuration);
    case 22: return ParticleFinite(p.auxFloat2);
    case 23: return ParticleFinite(p.auxVector.x) && ParticleFinite(p.auxVector.y) && ParticleFinite(p.auxVector.z);
    case 24: return ParticleFinite(p.auxFloat3);
    default: return true;
    }
}
} // namespace

GFXParticleSystem::GFXParticleSystem() : Resource(kResourceTypeParticleSystem) { SetFlag(kResourceFlagSavable); }

GFXParticleSystem::~GFXParticleSystem() { SetTexture(nullptr); }

void GFXParticleSystem::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

void GFXParticleSystem::SetTexture(GFXTexture* texture) { ReplaceReference(m_texture, texture); }

// The texture is the only resource reported. With modifiedOnly set it counts only while it is
// itself modified.
bool GFXParticleSystem::GetReferencedResources(uint32_t typeFilter, ResourceRefList& list, bool modifiedOnly) const
{
    if (typeFilter != kResourceTypeTexture && typeFilter != kResourceTypeAll)
        return false;
    if (!m_texture || (modifiedOnly && !m_texture->IsModified()))
        return false;
    return AddUniqueResourceRef(list, kResourceTypeTexture, m_texture->GetName());
}

GFXParticleSystem::ItemsRead GFXParticleSystem::ReadItems(File& file, uint8_t version, String& textureName,
                                                          bool damagedFile)
{
    // Stays whole unless an item is refused; a cut found later overrides a refusal, since it
    // returns at once.
    ItemsRead read = kItemsWhole;
    for (uint32_t item = 1; item <= kParticleItemCount; ++item)
    {
        // A version 14 file, for example, yields items 1 to 22 and stops at item 23, which first
        // appears in version 15. The break relies on the versions in the table never falling from
        // item 13 on.
        if (version < kParticleItemVersions[item - 1])
        {
            if (item >= kParticleFirstOptionalItem)
                break;
            // Reached for item 3 in versions 1 and 2: the items after it are still in the file, so
            // reading goes on without moving the cursor.
            continue;
        }
        // An item the file holds only part of is not taken, nor one whose
        // values the system cannot keep.
        const Parameters before = m_parameters;
        ReadParticleItem(file, item, m_parameters, textureName);
        if (file.HasOverrun())
        {
            m_parameters = before;
            // Only a cut inside the name itself discards it; when a later item is cut, the name
            // already read in full stays.
            if (item == 12)
                textureName = String();
            return kItemsCut;
        }
        if (!ParticleItemSound(item, m_parameters, damagedFile))
        {
            m_parameters = before;
            // In a damaged file an unsound value suggests that the bytes after it are out of place
            // too, so reading ends here. In an intact file the item was consumed in full, so the
            // next one starts where it should and only this one falls back to its previous values.
            if (damagedFile)
                return kItemsCut;
            read = kItemsRefused;
        }
    }
    return read;
}

// Sets flags that older files do not carry. A version 1 file can gain all three, a version 14 file
// only the default flag.
void GFXParticleSystem::ApplyLegacyFlags(uint8_t version)
{
    if (version <= kParticleLastVersionWithoutStartAngle)
    {
        if (version == kParticleVersionForcedAutoStart)
            m_parameters.flags |= kFlagAutomaticStart;
        // Rotation speed is stored from version 5 on; in older files this tests the value the
        // parameters start with.
        if (m_parameters.rotationSpeed != 0)
            m_parameters.flags |= kFlagRandomStartAngle;
    }
    if (version <= kParticleLastVersionWithoutDefaultFlag)
        m_parameters.flags |= kFlagDefault;
}

bool GFXParticleSystem::Load()
{
    SetLocked(true);
    File file;
    uint8_t version = 0;
    if (!OpenFileForLockedLoad(file, version, kFileVersion))
        return false;
    // Starting from defaults matters on a reload: items the file lacks must not keep values of the
    // previous load.
    m_parameters = Parameters();
    String textureName;
    // Marks the first item, behind what opening the file consumed, so that a second pass can start
    // there with the same version.
    const uint32_t itemsStart = file.GetCursor();
    const ItemsRead read = ReadItems(file, version, textureName, false);
    const bool complete = read != kItemsCut;
    if (!complete)
    {
        // A damaged file is read again, trusting its items only as far as
        // each passes the damaged file's checks.
        m_parameters = Parameters();
        textureName = String();
        file.ClearOverrun();
        file.SetCursor(itemsStart);
        // The result is not needed: the cut is already known from the first pass, and this one
        // keeps the items up to the first that is cut or unsound.
        ReadItems(file, version, textureName, true);
    }
    else if (read == kItemsRefused)
    {
        Log::WarningF(kLogCategoryLoadSave, "Particle system '%s' holds numbers that are not finite: they keep their defaults",
                      GetName().GetBuffer());
        ReportDamage("numbers that are not finite");
    }
    if (version < kParticleVersionWithShapeParameters)
        ParticleDefaultShapeParameters(m_parameters);
    GFXTexture* texture = nullptr;
    ResourceFactory* factory = GetResourceFactory();
    if (!textureName.IsEmpty() && factory)
    {
        // The file stores the texture's name alone, so the loading path is put in front of it.
        // Without a name or a factory the system ends up with no texture.
        String path(Kernel::GetInstance()->GetResourceLoadingPath());
        path += textureName;
        texture = static_cast<GFXTexture*>(factory->GetResource(kResourceTypeTexture, path, String(), false));
    }
    SetTexture(texture);
    // SetTexture holds its own reference, so the one obtained from the factory is given back here.
    if (texture)
        texture->Release();
    // Has to follow the reading of the items, since it adds to the stored flags and looks at the
    // rotation speed.
    ApplyLegacyFlags(version);
    // A cut file is warned about here and still loads: the items before the
    // cut stay, so EndLockedLoad must not see the overrun.
    if (!complete)
        WarnCorruptedFile();
    file.ClearOverrun();
    EndLockedLoad(file);
    // Filling in flags or shape parameters for an old version does not leave the system marked as
    // modified.
    ClearFlag(kResourceFlagModified);
    return true;
}

bool GFXParticleSystem::Reload()
{
    SetTexture(nullptr);
    // OnReloaded runs only after a successful load, and the reload fails if either of them does.
    return Load() && OnReloaded();
}

bool GFXParticleSystem::Save(const String& path)
{
    File file;
    if (!BeginSave(file, kFileVersion, path))
        return false;
    const Parameters& p = m_parameters;
    // Everything is written without version tests, because the record is at kFileVersion. Order
    // and widths must match ReadParticleItem exactly: the items carry no tags or lengths, so one
    // field out of place shifts all that follow.
    file.WriteUInt32(p.flags).WriteUInt8(p.emitterShape);
    file.WriteFloat(p.shapeParamA).WriteFloat(p.shapeParamB).WriteFloat(p.shapeParamC);
    file.WriteUInt16(p.maxParticles);
    file.WriteUInt8(p.initialCount).WriteUInt8(p.generationRate).WriteUInt8(p.speed);
    file.WriteUInt8(p.speedVariation).WriteUInt8(p.life).WriteUInt8(p.lifeVariation);
    file.WriteInt8(p.gravity).WriteUInt8(p.gravityVariation).WriteInt8(p.friction);
    file.WriteUInt8(p.keyTime1).WriteUInt8(p.keyTime2);
    for (GFXColor c : p.colorKeys)
        file.WriteColor(c);
    for (float s : p.sizeKeys)
        file.WriteFloat(s);
    // The string is written even without a texture, so that item 12 keeps its place.
    file.WriteString(m_texture ? m_texture->GetName() : String());
    file.WriteFloat(p.sizeScale);
    file.WriteUInt8(p.auxByte3).WriteUInt8(p.rotationSpeed).WriteUInt8(p.rotationSpeedVariation);
    file.WriteUInt8(p.auxByte0).WriteUInt8(p.sizeVariation).WriteFloat(p.auxFloat0).WriteFloat(p.speedScale);
    file.WriteUInt8(p.auxByte2).WriteUInt8(p.auxByte1).WriteUInt8(p.forceVariation);
    file.WriteFloat(p.auxFloat1).WriteFloat(p.startDelay).WriteFloat(p.emissionDuration);
    file.WriteFloat(p.auxFloat2).WriteVector3(p.auxVector).WriteFloat(p.auxFloat3);
    return EndSave(file);
}

} // namespace EngineCore
} // namespace Orrery
