// Sound resources (type 12, "snd" files in "Sounds/"): short samples played
// on sample channels. The file has no resource header: it is one audio file
// image. Sound layer; created by the ResourceFactory, destroyed by its last
// Release. Decoding comes with the sound device: for now Load only checks
// that the file is there and not empty.
#pragma once

#include "EngineCore/Kernel/Resource.h"

namespace Orrery {
namespace EngineCore {

class SNDSound : public Resource
{
public:
    SNDSound();
    void Release() override;
    // False when the file is missing or empty.
    bool Load() override;
    bool Reload() override;
    // Sounds are never saved: false, without a message.
    bool Save(const String& path) override;

    // The back-end's sample (0 = none) and its length in seconds.
    uint32_t GetSampleID() const { return m_sampleID; }
    void SetSampleID(uint32_t id) { m_sampleID = id; }
    float GetLength() const { return m_length; }
    void SetLength(float seconds) { m_length = seconds; }

private:
    uint32_t m_sampleID = 0;
    float m_length = 0.0f;
};

} // namespace EngineCore
} // namespace Orrery
