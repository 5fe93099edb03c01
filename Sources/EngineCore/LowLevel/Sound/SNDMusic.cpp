#include "SNDMusic.h"

#include "SNDDecodeOGG.h"
#include "SNDDevice.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace EngineCore {

namespace {

SNDDevice* SNDMusicDevice()
{
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetSNDDevice() : nullptr;
}

} // namespace

SNDMusic::SNDMusic() : Resource(kResourceTypeMusic) {}

SNDMusic::~SNDMusic() { CloseStream(); }

void SNDMusic::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

uint32_t SNDMusic::GetMemorySize() const { return Resource::GetMemorySize() + m_fileImage.GetSize(); }

bool SNDMusic::Load()
{
    SNDDevice* device = SNDMusicDevice();
    if (!device)
        return false;
    // A machine without sound (the device said so once) plays on silently:
    // an intact music loads without a stream; only damaged bytes are damage.
    if (!device->IsInitialized())
        return LoadSilently();
    const String& name = GetName();
    bool opened;
    if (device->GetCapabilities().streamsFromMemory)
    {
        File file;
        if (!OpenFile(file, true, nullptr))
            return false;
        m_fileImage.SetSize(0);
        const bool copied = m_fileImage.AddData(file.GetSize(), file.GetData());
        file.Close();
        opened = copied &&
                 device->StreamOpen(m_streamID, name.GetBuffer(), m_fileImage.GetData(), m_fileImage.GetSize());
        if (!opened)
            m_fileImage.Reallocate(0);
    }
    else
    {
        // The back-end opens the music by its name.
        opened = device->StreamOpen(m_streamID, name.GetBuffer(), name.GetBuffer(), name.GetLength());
    }
    if (!opened)
        return false;
    m_length = device->StreamGetLength(m_streamID);
    NotifyLoaded();
    return true;
}

bool SNDMusic::LoadSilently()
{
    File file;
    if (!OpenFile(file, true, nullptr))
        return false;
    int32_t channels = 0, rate = 0;
    float duration = 0.0f;
    int64_t pcmSize = 0;
    const bool intact = SNDGetOGGBufferInfo(file.GetData(), file.GetSize(), channels, rate, duration, pcmSize) &&
                        channels >= 1 && channels <= 2 && pcmSize > 0;
    file.Close();
    if (!intact)
        return false;
    m_length = duration;
    NotifyLoaded();
    return true;
}

void SNDMusic::CloseStream()
{
    if (m_streamID != 0)
    {
        if (SNDDevice* device = SNDMusicDevice())
            device->StreamClose(m_streamID);
        m_streamID = 0;
    }
    // Only once the stream, which reads from it, is gone.
    m_fileImage.Reallocate(0);
}

float SNDMusic::GetPlaybackCursor() const
{
    SNDDevice* device = SNDMusicDevice();
    return device && m_streamID != 0 ? device->StreamGetCursor(m_streamID) : 0.0f;
}

bool SNDMusic::Reload()
{
    CloseStream();
    return Load() && OnReloaded();
}

bool SNDMusic::Save(const String&) { return false; }

} // namespace EngineCore
} // namespace Orrery
