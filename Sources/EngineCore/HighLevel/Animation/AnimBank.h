// Animation bank resources (type 10, "anb" files in "AnimBanks/"): the clips
// an animated object can play, by the small indices scripts pass. Each
// stored clip carries one reference held by the bank.
// Animation layer; created by the ResourceFactory, destroyed by its last
// Release (controllers hold references). Main thread only.
#pragma once

#include "AnimClip.h"

namespace Orrery {
namespace EngineCore {

class AnimBank : public Resource
{
public:
    typedef IntegerHashTable<AnimClip*, kMemCategoryAnimations> ClipTable;

    // The newest file version this class reads, and the one it writes.
    enum : uint8_t { kFileVersion = 2 };

    AnimBank();
    void Release() override;
    // Releases every clip.
    ~AnimBank() override;
    // Only for the clip type (or every type): the clips, by name.
    bool GetReferencedResources(uint32_t typeFilter, ResourceRefList& list, bool modifiedOnly) const override;
    // Reads versions 1 and 2; a clip that cannot be loaded leaves its index
    // empty. A file that ends early gives false, the clips read so far kept.
    bool Load() override;
    bool Reload() override;
    bool Save(const String& path) override;

    // Stores clip at index (taking a reference) or, for null, empties it.
    // The clip already there is a no-op; false only when the table refuses.
    bool SetClip(uint32_t index, AnimClip* clip);
    void RemoveAllClips();

    uint32_t GetClipCount() const { return m_clips.GetCount(); }
    // Null when the index holds no clip.
    AnimClip* GetClip(uint32_t index) const;
    // The clip of the lowest index; null for an empty bank.
    AnimClip* GetFirstClip() const { return m_clips.GetCount() ? m_clips.GetValueAt(0) : nullptr; }
    const ClipTable& GetClips() const { return m_clips; }

private:
    ClipTable m_clips;
};

} // namespace EngineCore
} // namespace Orrery
