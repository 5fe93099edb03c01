#include "SNDMusic.h"

#include "SNDDecodeOGG.h"
#include "SNDDevice.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {

SNDDevice* SNDMusicDevice()
{
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetSNDDevice() : nullptr;
}

enum : uint32_t
{
    kOggPageHeaderBytes = 27,
    kOggSegmentCountAt = 26,
    kOggFlagsAt = 5,
    kOggEndOfStreamFlag = 0x04
};

// Whether the image is Ogg pages up to one that ends the stream.
// A file cut short is not, though its headers open and it plays up to the
// cut.
bool IsWholeOggStream(const uint8_t* data, uint32_t size)
{
    uint32_t at = 0;
    bool ended = false;
    while (at < size)
    {
        // Past the stream's last page, bytes a tool appended (a tag) are no
        // cut: the stream is whole.
        if (size - at < kOggPageHeaderBytes || std::memcmp(data + at, "OggS", 4) != 0)
            return ended;
        const uint32_t segments = data[at + kOggSegmentCountAt];
        if (size - at - kOggPageHeaderBytes < segments)
            return false;
        uint64_t page = kOggPageHeaderBytes + segments;
        for (uint32_t i = 0; i < segments; ++i)
            page += data[at + kOggPageHeaderBytes + i];
        if (page > size - at)
            return false;
        ended = (data[at + kOggFlagsAt] & kOggEndOfStreamFlag) != 0;
        at += static_cast<uint32_t>(page);
    }
    return ended;
}

const char* const kCutShort = "cut short: its Ogg pages end before the stream does";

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
    if (!device->IsInitialized())
        return LoadWithoutDevice();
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
    // What is there still plays; the cut is told.
    if (m_fileImage.GetSize() && !IsWholeOggStream(m_fileImage.GetData(), m_fileImage.GetSize()))
        ReportDamage(kCutShort);
    m_length = device->StreamGetLength(m_streamID);
    NotifyLoaded();
    return true;
}

// A machine without sound (the device said so once) plays no music, and
// scripts are told so; that is no fault of the game, so only damaged bytes
// are told as damage.
bool SNDMusic::LoadWithoutDevice()
{
    File file;
    if (!OpenFile(file, true, nullptr))
        return false;
    int32_t channels = 0, rate = 0;
    float duration = 0.0f;
    int64_t pcmSize = 0;
    const bool readable = SNDGetOGGBufferInfo(file.GetData(), file.GetSize(), channels, rate, duration, pcmSize) &&
                          channels >= 1 && channels <= 2 && pcmSize > 0;
    const bool whole = IsWholeOggStream(file.GetData(), file.GetSize());
    file.Close();
    if (!readable)
        ReportDamage("not a music the device plays");
    else if (!whole)
        ReportDamage(kCutShort);
    else
        SetFlag(kResourceFlagDeclined);
    return false;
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
