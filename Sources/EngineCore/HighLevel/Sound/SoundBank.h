// Sound bank resources (type 18, "snb" files in "SoundBanks/"): sounds by
// the small indices that objects, HUDs and scripts play them with. Each
// stored sound carries one reference held by the bank.
// Sound layer; created by the ResourceFactory, destroyed by its last Release
// (sound controllers and HUD trees hold references). Main thread only.
#pragma once

#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"

namespace Orrery {
namespace EngineCore {

class SNDSound;

class SoundBank : public Resource
{
public:
    typedef IntegerHashTable<SNDSound*, kMemCategorySounds> SoundTable;

    // The newest file version this class reads, and the one it writes.
    enum : uint8_t { kFileVersion = 2 };

    SoundBank();
    void Release() override;
    // Releases every sound.
    ~SoundBank() override;
    // For the sound type (or every type): the sounds, by name.
    bool GetReferencedResources(uint32_t typeFilter, ResourceRefList& list, bool modifiedOnly) const override;
    // Reads versions 1 and 2 (a newer one as 2); a sound that cannot be
    // loaded leaves a hole at its index. A file that ends early gives false,
    // the sounds read so far kept.
    bool Load() override;
    bool Reload() override;
    // Writes version 2, in index order.
    bool Save(const String& path) override;

    // Stores sound at index (taking a reference) or, for null, empties it;
    // the same sound again changes nothing. False only when the table
    // refuses.
    bool SetSound(uint32_t index, SNDSound* sound);
    // Null for a hole or an index at or above the bound.
    SNDSound* GetSound(uint32_t index) const;
    // The highest index plus one; 0 for an empty bank.
    uint32_t GetIndexBound() const { return m_indexBound; }
    void Clear();

    const SoundTable& GetSounds() const { return m_sounds; }

private:
    void UpdateIndexBound();

    SoundTable m_sounds;
    uint32_t m_indexBound = 0;
};

} // namespace EngineCore
} // namespace Orrery
