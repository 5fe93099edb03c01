#include "SNDMusic.h"

#include "SNDDecodeOGG.h"
#include "SNDDevice.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <ogg/ogg.h>

#include <cstdio>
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
    kOggFlagsAt = 5,
    kOggSerialAt = 14,
    kOggSequenceAt = 18,
    kOggChecksumAt = 22,
    kOggSegmentCountAt = 26,
    kOggMaxSegments = 255,
    kOggBeginningOfStreamFlag = 0x02,
    kOggEndOfStreamFlag = 0x04,
    // Logical streams whose page numbers are followed: a music has one, a
    // chained file a few; the pages of streams past these go unfollowed.
    kOggFollowedStreams = 8,
    // Room for what is wrong with a music, as the damage account keeps it.
    kDamageTextCapacity = 128
};

const char* const kCutShort = "cut short: its Ogg pages end before the stream does";
const char* const kUnplayable = "not a music the device plays";
const char* const kUnreadable = "empty or unreadable";

uint32_t ReadLittle32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// Whether the page's checksum field holds what its bytes give. The Ogg
// library computes it over a copy of the header, whose field it rewrites.
bool OggChecksumHolds(const uint8_t* page, uint32_t headerBytes, uint32_t bodyBytes)
{
    unsigned char header[kOggPageHeaderBytes + kOggMaxSegments];
    std::memcpy(header, page, headerBytes);
    ogg_page copy;
    copy.header = header;
    copy.header_len = static_cast<long>(headerBytes);
    // Only read.
    copy.body = const_cast<unsigned char*>(page + headerBytes);
    copy.body_len = static_cast<long>(bodyBytes);
    ogg_page_checksum_set(&copy);
    return std::memcmp(header + kOggChecksumAt, page + kOggChecksumAt, 4) == 0;
}

// The page numbers of the logical streams met: each page of a stream comes
// right after the one before it, so a lost page leaves a gap.
class OggPageNumbers
{
public:
    // False when the page does not come right after its stream's last one.
    bool Follows(uint32_t serial, uint32_t sequence, bool begins)
    {
        for (uint32_t i = 0; i < m_count; ++i)
        {
            if (m_streams[i].serial != serial)
                continue;
            const bool follows = begins || sequence == m_streams[i].next;
            m_streams[i].next = sequence + 1;
            return follows;
        }
        if (m_count < kOggFollowedStreams)
            m_streams[m_count++] = {serial, sequence + 1};
        return true;
    }

private:
    struct Stream
    {
        uint32_t serial;
        uint32_t next;
    };
    Stream m_streams[kOggFollowedStreams];
    uint32_t m_count = 0;
};

// What is wrong with the image's Ogg pages (what holds a text made for it);
// null when they are whole, each matching its checksum and numbered after
// the one before, up to a page that ends the stream. A file cut short is
// damaged, though its headers open and it plays up to the cut; so is a page
// that fails its checksum or is lost, which the decoder plays around.
const char* OggPagesDamage(const uint8_t* data, uint32_t size, char (&what)[kDamageTextCapacity])
{
    OggPageNumbers numbers;
    uint32_t at = 0;
    bool ended = false;
    while (at < size)
    {
        // Past the stream's last page, bytes a tool appended (a tag) are no
        // damage.
        if (size - at < kOggPageHeaderBytes || std::memcmp(data + at, "OggS", 4) != 0)
            return ended ? nullptr : kCutShort;
        const uint8_t* page = data + at;
        const uint32_t segments = page[kOggSegmentCountAt];
        if (size - at - kOggPageHeaderBytes < segments)
            return kCutShort;
        const uint32_t header = kOggPageHeaderBytes + segments;
        uint32_t body = 0;
        for (uint32_t i = 0; i < segments; ++i)
            body += page[kOggPageHeaderBytes + i];
        if (body > size - at - header)
            return kCutShort;
        if (!OggChecksumHolds(page, header, body))
        {
            std::snprintf(what, sizeof(what), "its Ogg page at byte %u fails its checksum", at);
            return what;
        }
        const uint8_t flags = page[kOggFlagsAt];
        if (!numbers.Follows(ReadLittle32(page + kOggSerialAt), ReadLittle32(page + kOggSequenceAt),
                             (flags & kOggBeginningOfStreamFlag) != 0))
        {
            std::snprintf(what, sizeof(what), "Ogg pages before byte %u are lost (the page numbers skip)", at);
            return what;
        }
        ended = (flags & kOggEndOfStreamFlag) != 0;
        at += header + body;
    }
    return ended ? nullptr : kCutShort;
}

// What is wrong with a music file's bytes, for the damage account; null when
// nothing is. The same bytes are damaged whether the machine has sound or
// not.
const char* MusicDamage(const uint8_t* data, uint32_t size, char (&what)[kDamageTextCapacity])
{
    int32_t channels = 0, rate = 0;
    float duration = 0.0f;
    int64_t pcmSize = 0;
    if (!SNDGetOGGBufferInfo(data, size, channels, rate, duration, pcmSize) || channels < 1 || channels > 2 ||
        pcmSize <= 0)
        return kUnplayable;
    return OggPagesDamage(data, size, what);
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
    const bool sound = device->IsInitialized();
    if (sound && !device->GetCapabilities().streamsFromMemory)
    {
        // The back-end opens the music by its name.
        const String& name = GetName();
        return device->StreamOpen(m_streamID, name.GetBuffer(), name.GetBuffer(), name.GetLength()) && Opened(*device);
    }
    File file;
    if (!OpenMusicFile(file))
        return false;
    // What is there still plays; the damage is told.
    char what[kDamageTextCapacity];
    const char* damage = MusicDamage(file.GetData(), file.GetSize(), what);
    if (damage)
        ReportDamage(damage);
    if (!sound)
    {
        // A machine without sound (the device said so once) plays no music,
        // and scripts are told so; that is no fault of the game.
        if (!damage)
            SetFlag(kResourceFlagDeclined);
        return false;
    }
    m_fileImage.SetSize(0);
    const bool copied = m_fileImage.AddData(file.GetSize(), file.GetData());
    file.Close();
    if (copied &&
        device->StreamOpen(m_streamID, GetName().GetBuffer(), m_fileImage.GetData(), m_fileImage.GetSize()))
        return Opened(*device);
    m_fileImage.Reallocate(0);
    return false;
}

bool SNDMusic::OpenMusicFile(File& file)
{
    if (OpenFile(file, true, nullptr))
        return true;
    // Named by its pack and entry as other damage is; a missing file is the
    // caller's to tell.
    if (ResourceFactory::IsFileThere(GetFileName(nullptr)))
        ReportDamage(kUnreadable);
    return false;
}

bool SNDMusic::Opened(SNDDevice& device)
{
    m_length = device.StreamGetLength(m_streamID);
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
