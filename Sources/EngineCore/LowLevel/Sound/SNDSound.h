// Sound resources (type 12, "snd" files in "Sounds/"): short samples played
// on sample channels. The file has no resource header: it is one audio file
// image (Ogg Vorbis, VAG, WAV or AU). Ogg Vorbis sounds are decoded by the
// engine on a decoder thread when the back-end does not decode them itself;
// the rest goes to the back-end whole. Sound layer; created by the
// ResourceFactory, destroyed by its last Release. Main thread.
#pragma once

#include "SNDDevice.h"

#include "EngineCore/Kernel/Resource.h"

namespace Orrery {
namespace EngineCore {

class SNDSound : public Resource
{
public:
    enum : uint32_t
    {
        // Bigger files load, with a warning that points at them.
        kBigSoundFileBytes = 102400,
        // Room past the announced PCM size, so a well-formed file never
        // decodes "too small".
        kDecodeSlackBytes = 128
    };
    // Decoded sounds of this size or more are refused before any allocation.
    static const int64_t kMaxDecodedBytes = int64_t(1) << 31;

    SNDSound();
    ~SNDSound() override;
    void Release() override;
    // False without a sound device, for a missing or empty file and for a
    // file neither the decoder nor the back-end accepts. With the device off
    // (the machine has no sound) the headers are still checked: an intact
    // file's load is declined (no damage), a damaged one is told.
    bool Load() override;
    bool Reload() override;
    // Sounds are never saved: false, without a message.
    bool Save(const String& path) override;
    bool IsLoadingAsynchronously() const override { return m_decompressor != nullptr; }
    bool UpdateAsynchronousLoading() override { return CompleteAsyncLoad(); }

    // True when no decode is pending; false while the decoder runs; else
    // hands the decoded PCM to the device (nothing decoded: no sample).
    bool CompleteAsyncLoad();

    // The back-end's sample (0 = none) and its length in seconds.
    uint32_t GetSampleID() const { return m_sampleID; }
    void SetSampleID(uint32_t id) { m_sampleID = id; }
    float GetLength() const { return m_length; }
    void SetLength(float seconds) { m_length = seconds; }

private:
    bool LoadImage(SNDDevice* device, const uint8_t* data, uint32_t size);
    // Whether an Ogg Vorbis image's facts let it load; a warning says why not.
    bool IsPlayableOGG(int32_t channels, int64_t pcmSize) const;
    // Whether the image is a sound the device would read, as far as its
    // headers tell (an Ogg Vorbis stream of one or two channels, a VAG image,
    // a checked WAV or AU image); keeps an Ogg sound's length.
    bool CheckSilentImage(const uint8_t* data, uint32_t size);
    bool StartDecoding(const uint8_t* data, uint32_t size, int32_t channels, int32_t rate, int64_t pcmSize);
    void WaitForDecoder();
    void FreeSample();

    uint32_t m_reserved = 0;
    uint32_t m_sampleID = 0;
    float m_length = 0.0f;
    SNDDevice::OGGDecompressor* m_decompressor = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
