// Animation clip resources (type 9, "ani" files in "AnimClips/"): the
// channels of one animation keyed by id (the CRC-32 of the joint's or
// object's name), the range of their key frames, and the baking of their
// tracks into one key per frame.
// Animation layer; created by the ResourceFactory, destroyed by its last
// Release (banks and controllers hold references). Main thread only.
#pragma once

#include "AnimChannel.h"

#include "EngineCore/Kernel/Resource.h"

namespace Orrery {
namespace EngineCore {

class AnimClip : public Resource
{
public:
    typedef IntegerHashTable<AnimChannel*, kMemCategoryAnimations> ChannelTable;

    // The newest file version this class reads, and the one it writes.
    enum : uint8_t { kFileVersion = 6 };

    AnimClip();
    void Release() override;
    ~AnimClip() override;
    // The resource base plus the key data of every track.
    uint32_t GetMemorySize() const override;
    // Reads versions 1 to 6. A repeated channel id or a file that ends early
    // stops the load with false; the channels read before it stay.
    bool Load() override;
    bool Reload() override;
    // Writes version 6, every curve compressed where it can be.
    bool Save(const String& path) override;

    // An empty channel; false when the id exists or memory ran out.
    bool AddChannel(uint32_t id, const String& name);
    void RemoveAllChannels();
    void ComputeKeyFrameRange();
    bool Optimize();
    void Bake();

    const ChannelTable& GetChannels() const { return m_channels; }
    uint32_t GetChannelCount() const { return m_channels.GetCount(); }
    uint32_t GetChannelIdAt(uint32_t index) const { return m_channels.GetKeyAt(index); }
    AnimChannel* GetChannelAt(uint32_t index) const { return m_channels.GetValueAt(index); }
    // Null when no channel has the id.
    AnimChannel* GetChannel(uint32_t id) const;
    uint32_t GetFirstKeyFrame() const { return m_firstKeyFrame; }
    uint32_t GetLastKeyFrame() const { return m_lastKeyFrame; }

    // Whether loads bake their clips (game option 61); initially true.
    static void SetBakeOnLoad(bool bake) { s_bakeOnLoad = bake; }
    static bool GetBakeOnLoad() { return s_bakeOnLoad; }

private:
    // Reads the channels; false at a repeated id or when the file overran.
    bool LoadChannels(File& file, uint8_t version);

    ChannelTable m_channels;
    uint32_t m_firstKeyFrame = 0;
    uint32_t m_lastKeyFrame = 0;

    static inline bool s_bakeOnLoad = true;
};

} // namespace EngineCore
} // namespace Orrery
