/*
 * Loads a sound file into a device sample and owns that sample until it is freed or reloaded. Ogg
 * Vorbis is decoded by the engine when the device does not decode compressed samples itself; other
 * images go to the device as they are. A decode may run on after Load has returned: the sample id
 * then stays 0 until CompleteAsyncLoad, polled through the ResourceFactory or by WaitForDecoder,
 * hands the PCM to the device. Without an initialised device the bytes are only checked, so that
 * damage is still reported.
 */
#include "SNDSound.h"

#include "SNDCheckFileImage.h"
#include "SNDDecodeOGG.h"
#include "SNDDecodeVAG.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstring>
#include <unistd.h>

namespace Orrery {
namespace EngineCore {

namespace {

SNDDevice* SNDSoundDevice()
{
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetSNDDevice() : nullptr;
}

} // namespace

SNDSound::SNDSound() : Resource(kResourceTypeSound) {}

SNDSound::~SNDSound()
{
    // The order matters: finishing a pending decode can create a sample, which FreeSample then has
    // to free.
    WaitForDecoder();
    FreeSample();
}

void SNDSound::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

// True can mean that a decode is still running, with the sample id at 0. On a machine without
// sound the result is false even for an intact file, which is flagged as declined instead of
// damaged.
bool SNDSound::Load()
{
    SNDDevice* device = SNDSoundDevice();
    if (!device)
        return false;
    File file;
    if (!OpenFile(file, true, nullptr))
        return false;
    const uint32_t size = file.GetSize();
    if (size > kBigSoundFileBytes)
        Log::WarningF(kLogCategoryLoadSave, "Loading a big sound file : '%s' (%d bytes)", GetName().GetBuffer(),
                      static_cast<int>(size));
    // A machine without sound (the device said so once) loads no sound: its
    // banks keep holes, which is no fault of the game, so only damaged bytes
    // are told as damage.
    const bool withDevice = device->IsInitialized();
    const bool readable = withDevice ? LoadImage(device, file.GetData(), size) : CheckSilentImage(file.GetData(), size);
    file.Close();
    if (!readable)
        ReportDamage("not a sound the device reads");
    else if (!withDevice)
        SetFlag(kResourceFlagDeclined);
    else
        NotifyLoaded();
    return readable && withDevice;
}

// Takes one of two ways: the engine's own decode for Ogg when the device cannot do it, or the file
// image handed to SampleLoad. An Ogg refused by IsPlayableOGG fails here and is not offered to the
// device.
bool SNDSound::LoadImage(SNDDevice* device, const uint8_t* data, uint32_t size)
{
    const bool engineDecodes = device->GetCapabilities().decodesCompressedSamples == 0;
    int32_t channels = 0, rate = 0;
    float duration = 0.0f;
    int64_t pcmSize = 0;
    if (engineDecodes && SNDGetOGGBufferInfo(data, size, channels, rate, duration, pcmSize))
    {
        m_length = duration;
        return IsPlayableOGG(channels, pcmSize) && StartDecoding(data, size, channels, rate, pcmSize);
    }
    if (!device->SampleLoad(m_sampleID, GetName().GetBuffer(), data, size, false, 0, 0))
        return false;
    m_length = device->SampleGetLength(m_sampleID);
    // The device gave no length, so it is taken from the Ogg headers. When the engine decodes,
    // that probe has already failed above and is not repeated.
    if (m_length == 0.0f && !engineDecodes && SNDGetOGGBufferInfo(data, size, channels, rate, duration, pcmSize))
        m_length = duration;
    return true;
}

bool SNDSound::IsPlayableOGG(int32_t channels, int64_t pcmSize) const
{
    if (pcmSize == 0)
        return false;
    // More channels would come out interleaved wrongly; refused before
    // the decode rather than after it.
    if (channels < 1 || channels > 2)
    {
        Log::WarningF(kLogCategorySound, "Sound '%s' has %d audio channels (1 or 2 supported)", GetName().GetBuffer(),
                      static_cast<int>(channels));
        return false;
    }
    // The size comes from the file's last granule, which can claim
    // anything: never allocate on its word past what a sample can hold.
    if (pcmSize < 0 || pcmSize >= kMaxDecodedBytes)
    {
        Log::WarningF(kLogCategorySound, "Sound '%s' claims too much decoded data to load", GetName().GetBuffer());
        return false;
    }
    return true;
}

// Judges the bytes without a device: Ogg by the same limits as a real load, the other formats by
// their leading tag. The size tests come first, so a short file is not read past its end.
bool SNDSound::CheckSilentImage(const uint8_t* data, uint32_t size)
{
    int32_t channels = 0, rate = 0;
    float duration = 0.0f;
    int64_t pcmSize = 0;
    if (SNDGetOGGBufferInfo(data, size, channels, rate, duration, pcmSize))
    {
        m_length = duration;
        return IsPlayableOGG(channels, pcmSize);
    }
    const bool vag = size > kVAGDataOffset && std::memcmp(data, "VAGp", 4) == 0;
    const bool image = size >= 4 && (std::memcmp(data, "RIFF", 4) == 0 || std::memcmp(data, ".snd", 4) == 0);
    return vag || (image && SNDCheckFileImage(data, size));
}

// Hands the decode to a decompressor, which this object owns through m_decompressor until
// CompleteAsyncLoad deletes it. Returns true once the decode is under way, or when a sample came
// out of finishing it here.
bool SNDSound::StartDecoding(const uint8_t* data, uint32_t size, int32_t channels, int32_t rate, int64_t pcmSize)
{
    SNDDevice::OGGDecompressor* decompressor = Memory::New<SNDDevice::OGGDecompressor>(kMemCategorySounds);
    if (!decompressor)
        return false;
    // IsPlayableOGG has already bounded pcmSize, so a negative or oversized claim does not reach
    // this narrowing cast.
    const uint32_t capacity = static_cast<uint32_t>(pcmSize) + kDecodeSlackBytes;
    if (!decompressor->Prepare(data, size, capacity, rate, channels))
    {
        Memory::Delete(decompressor);
        return false;
    }
    // Set before Start, because CompleteAsyncLoad finds the decompressor only through this field.
    m_decompressor = decompressor;
    if (!decompressor->Start())
    {
        // The decode could not be started in the background, so it runs to its end on the calling
        // thread.
        decompressor->Run();
        // A decode that gave nothing is no loaded sound.
        return CompleteAsyncLoad() && m_sampleID != 0;
    }
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    if (!factory || !factory->AddAsyncLoadingResource(this))
    {
        // Nothing would poll it: finish here.
        WaitForDecoder();
        return m_sampleID != 0;
    }
    return true;
}

// Returns false only while the decode is running. True means nothing is left to wait for, not
// success: after a failed decode the sample id is still 0, which callers test separately.
bool SNDSound::CompleteAsyncLoad()
{
    if (!m_decompressor)
        return true;
    if (m_decompressor->IsRunning())
        return false;
    SNDDevice::OGGDecompressor* decompressor = m_decompressor;
    // Cleared first, so that a further call returns at once and the PCM is handed over a single
    // time.
    m_decompressor = nullptr;
    SNDDevice* device = SNDSoundDevice();
    if (decompressor->GetDecoded() == 0)
        Log::WarningF(kLogCategorySound, "Could not decode sound file : '%s'", GetName().GetBuffer());
    else if (device)
        device->SampleLoad(m_sampleID, GetName().GetBuffer(), decompressor->GetPCM(), decompressor->GetDecoded(), true,
                           static_cast<uint32_t>(decompressor->GetChannels()),
                           static_cast<uint32_t>(decompressor->GetRate()));
    Memory::Delete(decompressor);
    return true;
}

// Blocks the calling thread, polling about once a millisecond; returns at once when no decode is
// pending.
void SNDSound::WaitForDecoder()
{
    while (!CompleteAsyncLoad())
        usleep(1000);
}

void SNDSound::FreeSample()
{
    if (m_sampleID == 0)
        return;
    if (SNDDevice* device = SNDSoundDevice())
        device->SampleFree(m_sampleID);
    // Zeroed even when the device is already gone, so a second call does nothing.
    m_sampleID = 0;
}

bool SNDSound::Reload()
{
    // Load overwrites both m_decompressor and m_sampleID, so the old decode and sample must be
    // gone first. If the new load fails, the sound is left without a sample.
    WaitForDecoder();
    FreeSample();
    return Load() && OnReloaded();
}

bool SNDSound::Save(const String&) { return false; }

} // namespace EngineCore
} // namespace Orrery
