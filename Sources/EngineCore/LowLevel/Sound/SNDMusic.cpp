#include "SNDMusic.h"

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
    if (!device || !device->IsInitialized())
        return false;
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
