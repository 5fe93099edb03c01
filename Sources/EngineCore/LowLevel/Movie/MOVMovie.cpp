/*
 * Plays an Ogg movie by turning its Theora pictures into texture uploads and its Vorbis sound into
 * 16-bit samples. FeedChunk moves file bytes into the Ogg layer, NextPage cuts pages from them and
 * QueuePage hands these to the two streams, from which DecodeVideo and DecodeAudio pull packets.
 * ConvertDecodedFrame then fills the frame buffer on the player thread, and UpdateTexture uploads
 * it on the main thread. m_frameMutex keeps a playback step apart from a rewind or a late open,
 * and m_audio.mutex guards the samples. Stop and a file still arriving merely set flags; the
 * reopening they call for happens in UpdateTexture.
 */
#include "MOVMovie.h"

#include "MOVPlayer.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/OptionalLibrary.h"
#include "EngineCore/LowLevel/Core/ScopeGuard.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <ogg/ogg.h>
#include <theora/theoradec.h>
// The soundtrack goes through the integer decoder the sounds use: libvorbis
// exports the same symbol names, so the two cannot share one process.
#include <tremor/ivorbiscodec.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

namespace Orrery {
namespace EngineCore {

namespace {

// Opening reads in small steps so that little beyond the headers is pulled in; playback feeds the
// larger chunk.
const uint32_t kHeaderChunk = 4096;
const uint32_t kDataChunk = 16384;

// Sizes 0 and 1 give 2, and 640 gives 1024. The size must not exceed 0x8000, since the next power,
// 65536, does not fit the 16-bit result; OpenDecoderFromFile refuses larger pictures first.
uint16_t RoundUpToPowerOfTwo(uint32_t size)
{
    uint32_t side = 2;
    while (side < size)
        side <<= 1;
    return static_cast<uint16_t>(side);
}

uint8_t ClampByte(int32_t value) { return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value)); }

// Both ends count as inside: key 250 with tolerance 10 accepts 240 to 255, and tolerance 0 accepts
// the key value alone.
bool WithinKey(uint8_t value, int32_t key, int32_t tolerance)
{
    const int32_t low = std::max(0, key - tolerance);
    const int32_t high = std::min(255, key + tolerance);
    return value >= low && value <= high;
}

// Null without a Kernel, so callers test the result before each use.
SNDDevice* SoundDevice()
{
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetSNDDevice() : nullptr;
}

MOVPlayer* Player()
{
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetMOVPlayer() : nullptr;
}

// The Theora functions the decoder calls, loaded with their library on the
// first movie rather than linked: the library pulls in a drawing library and
// a dozen more that would otherwise load, and cost start-up time, on every
// run.
struct Theora
{
    // The pointer types are taken from the library header's own declarations, so calls through the
    // table are type-checked like direct calls.
    decltype(&::th_comment_clear) comment_clear = nullptr;
    decltype(&::th_comment_init) comment_init = nullptr;
    decltype(&::th_decode_alloc) decode_alloc = nullptr;
    decltype(&::th_decode_ctl) decode_ctl = nullptr;
    decltype(&::th_decode_free) decode_free = nullptr;
    decltype(&::th_decode_headerin) decode_headerin = nullptr;
    decltype(&::th_decode_packetin) decode_packetin = nullptr;
    decltype(&::th_decode_ycbcr_out) decode_ycbcr_out = nullptr;
    decltype(&::th_granule_frame) granule_frame = nullptr;
    decltype(&::th_info_clear) info_clear = nullptr;
    decltype(&::th_info_init) info_init = nullptr;
    decltype(&::th_setup_free) setup_free = nullptr;
};
const char* const kTheoraLibrary = "libtheoradec.so.1";

// The table once loaded; the library stays loaded to the process's end.
const Theora* g_theora = nullptr;

// Loads the library and the functions on the first call; the reason when
// one is missing, "" when all are there.
const std::string& LoadTheora()
{
    return OptionalLibrary::LoadOnce(
        kTheoraLibrary, "the movie library", g_theora, [](OptionalLibrary& library, Theora& table) {
            // A function added to the table needs its own lookup here, or its pointer stays null.
            library.Find("th_comment_clear", table.comment_clear);
            library.Find("th_comment_init", table.comment_init);
            library.Find("th_decode_alloc", table.decode_alloc);
            library.Find("th_decode_ctl", table.decode_ctl);
            library.Find("th_decode_free", table.decode_free);
            library.Find("th_decode_headerin", table.decode_headerin);
            library.Find("th_decode_packetin", table.decode_packetin);
            library.Find("th_decode_ycbcr_out", table.decode_ycbcr_out);
            library.Find("th_granule_frame", table.granule_frame);
            library.Find("th_info_clear", table.info_clear);
            library.Find("th_info_init", table.info_init);
            library.Find("th_setup_free", table.setup_free);
            // Runs once: the same answer for every movie is said once.
            if (!library.GetFailure().empty())
                Log::WarningF(kLogCategoryLoadSave, "Movies cannot play: %s", library.GetFailure().c_str());
        });
}

} // namespace

// The Ogg, Theora and Vorbis state of one open movie file.
struct MOVMovie::Decoder
{
    File file;
    // Absolute offsets: of the first byte still in the file's buffer, and of
    // the next byte to feed.
    uint32_t base = 0;
    // readPosition - base is the index into the file's data. With base 65536 and readPosition
    // 70000, the next byte to feed is at index 4464.
    uint32_t readPosition = 0;
    ogg_sync_state sync;
    // Points into the buffer of sync, so it must be queued or dropped before more bytes are fed or
    // another page is taken.
    ogg_page page;
    ogg_stream_state theora;
    ogg_stream_state vorbis;
    th_info theoraInfo;
    th_comment theoraComment;
    // Allocated by the Theora header calls, needed by decode_alloc, and freed in the destructor.
    th_setup_info* setup = nullptr;
    th_dec_ctx* context = nullptr;
    vorbis_info vorbisInfo;
    vorbis_comment vorbisComment;
    vorbis_dsp_state synthesis;
    vorbis_block block;
    // False when the file was opened but Start never ran, as with a deferred open; the destructor
    // then leaves the uninitialised structures alone.
    bool stateInitialised = false;
    bool synthesisStarted = false;
    // Header packets accepted so far: 0 means the file has no such stream, 3 that its headers are
    // complete. A non-zero count also tells QueuePage and the destructor that the stream state
    // exists.
    int theoraHeaders = 0;
    int vorbisHeaders = 0;
    // Until a first picture has been kept, no picture counts as late in DecodeVideo.
    bool videoTimeSet = false;
    // The first damage met in the file, told once the movie opened.
    const char* damage = nullptr;

    // Needs the Theora table loaded, which OpenDecoder sees to before it makes a Decoder.
    void Start()
    {
        ogg_sync_init(&sync);
        vorbis_info_init(&vorbisInfo);
        vorbis_comment_init(&vorbisComment);
        g_theora->comment_init(&theoraComment);
        g_theora->info_init(&theoraInfo);
        stateInitialised = true;
    }
    // The page is offered to both streams; a stream refuses a page whose serial number is not its
    // own, so no test is needed here.
    void QueuePage()
    {
        if (theoraHeaders)
            ogg_stream_pagein(&theora, &page);
        if (vorbisHeaders)
            ogg_stream_pagein(&vorbis, &page);
    }
    ~Decoder()
    {
        if (stateInitialised)
        {
            // The block and the synthesis state refer to vorbisInfo, so they are cleared before
            // it.
            if (synthesisStarted)
            {
                vorbis_block_clear(&block);
                vorbis_dsp_clear(&synthesis);
            }
            if (vorbisHeaders)
                ogg_stream_clear(&vorbis);
            vorbis_comment_clear(&vorbisComment);
            vorbis_info_clear(&vorbisInfo);
            if (context)
                g_theora->decode_free(context);
            if (setup)
                g_theora->setup_free(setup);
            if (theoraHeaders)
                ogg_stream_clear(&theora);
            g_theora->comment_clear(&theoraComment);
            g_theora->info_clear(&theoraInfo);
            ogg_sync_clear(&sync);
        }
        file.Close();
    }
};

MOVMovie::MOVMovie() : Resource(kResourceTypeMovie) {}

MOVMovie::~MOVMovie() { Shutdown(); }

void MOVMovie::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

// Movies are read but never written, so saving reports failure.
bool MOVMovie::Save(const String&) { return false; }

// ---------------------------------------------------------------------------
// Opening

bool MOVMovie::Load()
{
    m_backend = kBackendTheora;
    // An empty path makes OpenDecoderFromFile open the resource's own file instead of an external
    // one.
    m_path = String();
    m_fileOpened = false;
    // A deferred open counts as success: the picture size is not known yet, and UpdateTexture
    // makes the texture once the headers have arrived.
    if (OpenDecoder() && (HasPlayFlag(kFlagDeferredOpen) || CreateFrameTexture()))
        return true;
    m_backend = kBackendNone;
    CloseDecoder();
    Log::WarningF(kLogCategoryLoadSave, "Error while opening movie '%s'", GetName().GetBuffer());
    // A file that is there but holds no movie still makes a movie, one that
    // answers 0 to everything, and is damaged content; a missing file makes
    // none.
    if (m_fileOpened)
        ReportDamage("not a movie the player reads", "ogg");
    return m_fileOpened;
}

bool MOVMovie::Reload()
{
    // Load expects no registration, sound stream or texture left from the previous contents, so
    // all of it is torn down first.
    Shutdown();
    return Load() && OnReloaded();
}

bool MOVMovie::Open(const String& path)
{
    const uint32_t length = path.GetCharCount();
    const char* text = path.GetBuffer();
    if (length < 4 || text[length - 4] != '.')
        return false;
    String file;
    if (std::strncmp(text, "file://", 7) == 0)
        file = String(text + 7);
    else
    {
        Kernel* kernel = Kernel::GetInstance();
        if (kernel)
            file = kernel->GetHomeDirectory();
        file += path;
    }
    char extension[4];
    // tolower is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char.
    for (int i = 0; i < 3; ++i)
        extension[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[length - 3 + i])));
    extension[3] = 0;
    if (std::strcmp(extension, "ogg") != 0)
    {
        Log::WarningF(kLogCategoryLoadSave, "Error while opening movie '%s' : unsupported file extension.", text);
        return false;
    }
    m_backend = kBackendTheora;
    // Kept so that a rewind can open the same external file again.
    m_path = file;
    if (OpenDecoder() && (HasPlayFlag(kFlagDeferredOpen) || CreateFrameTexture()))
        return true;
    m_backend = kBackendNone;
    CloseDecoder();
    Log::WarningF(kLogCategoryLoadSave, "Error while opening movie '%s'", text);
    return false;
}

// The first call loads the library if nothing has done so yet.
bool MOVMovie::CanDecode() { return LoadTheora().empty(); }

// Drops any earlier decoder first, so it serves for a rewind as well as a first open. True does
// not promise a decoder: after a deferred open m_decoder is null and kFlagDeferredOpen is set.
bool MOVMovie::OpenDecoder()
{
    CloseDecoder();
    if (!LoadTheora().empty())
        return false;
    m_decoder = Memory::New<Decoder>(kMemCategoryMovies);
    if (!m_decoder)
        return false;
    if (!OpenDecoderFromFile())
    {
        CloseDecoder();
        return false;
    }
    return true;
}

bool MOVMovie::OpenDecoderFromFile()
{
    Decoder& d = *m_decoder;
    const bool opened = m_path.IsEmpty() ? OpenFile(d.file, true, "ogg")
                                         : d.file.OpenForLoad(m_path.GetBuffer(), true, "", false, 0, true);
    if (!opened)
        return false;
    m_fileOpened = true;
    if (GetReceivedBytes() == 0)
    {
        // Nothing has arrived yet: opened again at a later use.
        SetFlag(kFlagDeferredOpen);
        // This deletes the object d refers to, so the function must return without touching d
        // again.
        CloseDecoder();
        return true;
    }
    ClearFlag(kFlagDeferredOpen);
    d.Start();
    if (!ReadHeaders())
    {
        // While the file arrives, a failed header read is taken as too few bytes so far. What was
        // parsed is thrown away, and the next attempt reads from the first byte again.
        if (IsFileArriving())
        {
            SetFlag(kFlagDeferredOpen);
            CloseDecoder();
            return true;
        }
        return false;
    }
    if (d.theoraHeaders)
    {
        // The texture sides are 16-bit: a larger picture cannot be shown, and
        // its decoder would not be made.
        if (d.theoraInfo.pic_width > 0x8000 || d.theoraInfo.pic_height > 0x8000)
            return false;
        // Needs all three Theora headers, which ReadHeaders has guaranteed by now.
        d.context = g_theora->decode_alloc(&d.theoraInfo, d.setup);
        if (!d.context)
            return false;
        g_theora->decode_ctl(d.context, TH_DECCTL_GET_PPLEVEL_MAX, &m_postProcessingMax,
                             sizeof(m_postProcessingMax));
        // Playback starts at the best post-processing level; DecodeVideo lowers it when pictures
        // fall behind and raises it again later.
        m_postProcessingLevel = m_postProcessingMax;
        m_postProcessingAdjustment = 0;
        g_theora->decode_ctl(d.context, TH_DECCTL_SET_PPLEVEL, &m_postProcessingLevel,
                             sizeof(m_postProcessingLevel));
    }
    if (d.vorbisHeaders)
    {
        if (vorbis_synthesis_init(&d.synthesis, &d.vorbisInfo) != 0)
            return false;
        vorbis_block_init(&d.synthesis, &d.block);
        // Set after both initialisations, so that the destructor clears neither of them when the
        // first one fails.
        d.synthesisStarted = true;
        MutexLock lock(m_audio.mutex);
        m_audio.rate = static_cast<uint32_t>(d.vorbisInfo.rate);
        m_audio.channels = static_cast<uint8_t>(d.vorbisInfo.channels > 255 ? 255 : d.vorbisInfo.channels);
        m_audio.samples.SetSize(0);
        m_audio.ready = false;
        // One second of 16-bit sound: 2 channels at 44100 Hz make 176400 bytes. The product is
        // 64-bit because the file supplies both factors; above 16 MiB nothing is reserved and the
        // buffer grows as needed.
        const uint64_t reserve = static_cast<uint64_t>(d.vorbisInfo.channels) * d.vorbisInfo.rate * 2;
        if (reserve <= 0x1000000)
            m_audio.samples.Reserve(static_cast<uint32_t>(reserve));
    }
    m_hasSoundtrack = d.vorbisHeaders != 0;
    // Reading the headers may have pulled in whole pages beyond them; they are queued now so that
    // their packets are ready for the first step.
    while (NextPage())
        d.QueuePage();
    // A small file was read whole with its headers.
    const Arrival arrival = ReadArrival();
    if (!arrival.Arriving() && arrival.readPosition >= arrival.received)
        NoteCutPage();
    if (d.theoraHeaders)
    {
        const th_info& info = d.theoraInfo;
        // 30000/1001 gives about 29.97 pictures a second and a duration of about 0.033 s. A zero
        // denominator gives rate 0, with which AdvancePlayback does nothing.
        m_frameRate = info.fps_denominator ? static_cast<float>(info.fps_numerator) / info.fps_denominator : 0.0f;
        m_frameDuration = m_frameRate > 0.0f ? 1.0f / m_frameRate : 0.0f;
        m_skipTime = m_frameDuration;
        m_videoWidth = static_cast<uint16_t>(info.pic_width);
        m_videoHeight = static_cast<uint16_t>(info.pic_height);
    }
    TellDamage();
    return true;
}

// Works in two passes: first it picks one stream of each kind from the beginning pages, then it
// collects the two header packets each kept stream still lacks. False when the bytes run out, when
// neither kind is found or when a header is bad.
bool MOVMovie::ReadHeaders()
{
    Decoder& d = *m_decoder;
    ogg_packet packet;
    // The beginning-of-stream pages: the first Theora and the first Vorbis
    // stream are kept, any other dropped.
    bool beginningsDone = false;
    while (!beginningsDone)
    {
        if (!NextPage())
        {
            // Pages are not distributed during the feed, because this loop has to look at each one
            // itself to find the beginnings.
            if (!FeedChunk(kHeaderChunk, false))
                return false;
            continue;
        }
        // Ogg puts all beginning pages before any other, so the first ordinary page ends the
        // search. It is queued, not dropped, since it may hold further headers.
        if (!ogg_page_bos(&d.page))
        {
            d.QueuePage();
            beginningsDone = true;
            break;
        }
        // The codec of a stream is unknown until its first packet has been tried, so the page goes
        // through a temporary stream state.
        ogg_stream_state stream;
        ogg_stream_init(&stream, ogg_page_serialno(&d.page));
        ogg_stream_pagein(&stream, &d.page);
        if (ogg_stream_packetout(&stream, &packet) == 1)
        {
            if (!d.theoraHeaders && g_theora->decode_headerin(&d.theoraInfo, &d.theoraComment, &d.setup, &packet) > 0)
            {
                // The copy takes over the buffers of the temporary state. The continue must skip
                // the ogg_stream_clear below, which would free them under the kept stream.
                std::memcpy(&d.theora, &stream, sizeof(stream));
                d.theoraHeaders = 1;
                continue;
            }
            if (!d.vorbisHeaders && vorbis_synthesis_headerin(&d.vorbisInfo, &d.vorbisComment, &packet) == 0)
            {
                std::memcpy(&d.vorbis, &stream, sizeof(stream));
                d.vorbisHeaders = 1;
                continue;
            }
        }
        ogg_stream_clear(&stream);
    }
    if (!d.theoraHeaders && !d.vorbisHeaders)
        return false;
    // The remaining two header packets of each.
    while ((d.theoraHeaders && d.theoraHeaders < 3) || (d.vorbisHeaders && d.vorbisHeaders < 3))
    {
        int got = 0;
        // Zero means the stream needs another page and ends the loop; a negative value means lost
        // data, which is fatal among headers.
        while (d.theoraHeaders && d.theoraHeaders < 3 && (got = ogg_stream_packetout(&d.theora, &packet)) != 0)
        {
            // A result of 0 marks the first picture packet, so a stream with fewer than three
            // headers fails here too.
            if (got < 0 || g_theora->decode_headerin(&d.theoraInfo, &d.theoraComment, &d.setup, &packet) <= 0)
                return false;
            ++d.theoraHeaders;
        }
        while (d.vorbisHeaders && d.vorbisHeaders < 3 && (got = ogg_stream_packetout(&d.vorbis, &packet)) != 0)
        {
            if (got < 0 || vorbis_synthesis_headerin(&d.vorbisInfo, &d.vorbisComment, &packet) != 0)
                return false;
            ++d.vorbisHeaders;
        }
        if ((d.theoraHeaders && d.theoraHeaders < 3) || (d.vorbisHeaders && d.vorbisHeaders < 3))
        {
            // Pages already buffered are used up before more of the file is read.
            if (NextPage())
                d.QueuePage();
            else if (!FeedChunk(kHeaderChunk, false))
                return false;
        }
    }
    return true;
}

// Moves the next whole page into d.page; false means more bytes are needed. A negative result
// means the Ogg layer skipped bytes to find a page again, so the damage is noted and the search
// goes on.
bool MOVMovie::NextPage()
{
    Decoder& d = *m_decoder;
    for (;;)
    {
        const int result = ogg_sync_pageout(&d.sync, &d.page);
        if (result > 0)
            return true;
        if (result == 0)
            return false;
        NoteDamage("a page that fails its checksum");
    }
}

// At the end of the file: bytes left that make no whole page.
void MOVMovie::NoteCutPage()
{
    // fill counts the bytes in the sync buffer and returned those already passed on, so a
    // difference at the end of the file is an unfinished page.
    if (m_decoder && m_decoder->sync.fill > m_decoder->sync.returned)
        NoteDamage("its last page cut short");
}

// Keeps the first damage and ignores later ones. The pointer is stored, not the text, so what must
// outlive the decoder; the callers here pass string literals.
void MOVMovie::NoteDamage(const char* what)
{
    if (m_decoder && !m_decoder->damage)
        m_decoder->damage = what;
}

void MOVMovie::TellDamage()
{
    const char* what = m_decoder ? m_decoder->damage : nullptr;
    // The exchange lets one caller through, whether on the main or the player thread. The mark
    // belongs to the movie and not to the decoder, so a rewind that meets the same damage stays
    // quiet.
    if (!what || m_damageTold.exchange(true))
        return;
    Log::WarningF(kLogCategoryLoadSave, "Movie '%s' is damaged: %s",
                  m_path.IsEmpty() ? GetName().GetBuffer() : m_path.GetBuffer(), what);
    // A movie of the game's own; an external file is no content of it.
    if (m_path.IsEmpty())
        ReportDamage(what, "ogg");
}

// AdvancePlayback uses the decoder under m_frameMutex, so UpdateTexture holds that mutex here and
// Shutdown first takes the movie from the player.
void MOVMovie::CloseDecoder()
{
    if (m_decoder)
        Memory::Delete(m_decoder);
    m_decoder = nullptr;
}

bool MOVMovie::CreateFrameTexture()
{
    // A movie without pictures needs no texture and still counts as opened.
    if (m_videoWidth == 0 || m_videoHeight == 0)
        return true;
    DestroyFrameTexture();
    // A 640 x 360 picture gets a 1024 x 512 texture; the area beyond the picture keeps its opaque
    // black.
    m_textureWidth = RoundUpToPowerOfTwo(m_videoWidth);
    m_textureHeight = RoundUpToPowerOfTwo(m_videoHeight);
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr;
    m_texture = factory ? static_cast<GFXTexture*>(factory->CreateTemporaryResource(kResourceTypeTexture)) : nullptr;
    if (!m_texture || !m_texture->CreateRGBA(m_textureWidth, m_textureHeight, 1, 1, 0, 0, nullptr, 0, 1))
    {
        DestroyFrameTexture();
        return false;
    }
    // The texture decides its pixel format, so the channel order is remembered for ConvertFrame.
    m_bytesPerPixel = m_texture->GetBytesPerPixel();
    m_blueFirst = m_texture->GetFormat() == GFXTexture::kFormatBGRA;
    // Sides of 32768 at 4 bytes make 2^32 bytes, which would wrap to 0 in 32 bits, hence the
    // 64-bit product. The alpha loops rely on exactly 4 bytes per pixel.
    const uint64_t size = static_cast<uint64_t>(m_textureWidth) * m_textureHeight * m_bytesPerPixel;
    if (m_bytesPerPixel != 4 || size > 0x7FFFFFFFu)
    {
        DestroyFrameTexture();
        return false;
    }
    m_frameBuffer = static_cast<uint8_t*>(
        Memory::Alloc(static_cast<uint32_t>(size), kMemCategoryMovies, __FILE__, __LINE__));
    if (!m_frameBuffer)
    {
        DestroyFrameTexture();
        return false;
    }
    m_frameBufferSize = static_cast<uint32_t>(size);
    ClearFrameBuffer();
    UploadFrame();
    // Comes after the buffer is complete, because once added the movie may be advanced by the
    // player thread, which writes into that buffer.
    if (MOVPlayer* player = Player())
    {
        player->AddMovie(this);
        m_registered = true;
    }
    if (SNDDevice* device = SoundDevice())
        m_streamOpen = device->OpenMovieStream(this);
    return true;
}

// Copes with a half-built state, as the failure paths of CreateFrameTexture need. The size is
// reset after the free, which uses it.
void MOVMovie::DestroyFrameTexture()
{
    if (m_frameBuffer)
        Memory::Free(m_frameBuffer, m_frameBufferSize);
    m_frameBuffer = nullptr;
    m_frameBufferSize = 0;
    if (m_texture)
        m_texture->Release();
    m_texture = nullptr;
}

void MOVMovie::ClearFrameBuffer()
{
    if (!m_frameBuffer)
        return;
    std::memset(m_frameBuffer, 0, m_frameBufferSize);
    // The memset leaves alpha 0 as well, so every fourth byte is raised to 255 to get opaque
    // black.
    for (uint32_t i = 3; i < m_frameBufferSize; i += 4)
        m_frameBuffer[i] = 255;
}

void MOVMovie::UploadFrame()
{
    if (m_texture && m_frameBuffer)
        m_texture->UpdateData(m_frameBuffer, 0, 0, m_textureWidth, m_textureHeight, 1);
}

// Goes from the users to the data: the player and the sound device let go of the movie before the
// decoder, the texture and the samples are dropped.
void MOVMovie::Shutdown()
{
    if (m_registered)
    {
        // Once removed, the player thread no longer touches this movie.
        if (MOVPlayer* player = Player())
            player->RemoveMovie(this);
        m_registered = false;
    }
    if (m_streamOpen)
    {
        if (SNDDevice* device = SoundDevice())
            device->CloseMovieStream(this);
        m_streamOpen = false;
    }
    CloseDecoder();
    DestroyFrameTexture();
    ResetTimes();
    m_newFrame = false;
    m_frameReady = false;
    m_videoWidth = m_videoHeight = 0;
    m_textureWidth = m_textureHeight = 0;
    m_hasSoundtrack = false;
    MutexLock lock(m_audio.mutex);
    m_audio.samples.SetSize(0);
    m_audio.ready = false;
}

// The rate of 0 keeps AdvancePlayback idle until headers are read again, and a soundtrack time of
// 0 makes DecodeAudio align itself with the clock anew.
void MOVMovie::ResetTimes()
{
    m_movieTime = 0.0;
    m_frameRate = 0.0f;
    m_frameDuration = 0.0f;
    m_lastUploadTime = 0.0;
    m_skipTime = 0.0f;
    m_frameCounter = 0;
    m_bytesDecoded = 0;
    m_videoTime = 0.0;
    m_soundtrackTime = 0.0;
}

// ---------------------------------------------------------------------------
// Playback requests and queries

bool MOVMovie::Play()
{
    // A rewind asked for by Stop stays pending, so playing after a stop begins at the start. False
    // when no movie is open.
    ClearFlag(kFlagPaused | kFlagStartAtFirstUse);
    return m_backend != kBackendNone;
}

void MOVMovie::Pause()
{
    SetFlag(kFlagPaused);
    // Without this, the next UpdateTexture would take the pause away again.
    ClearFlag(kFlagStartAtFirstUse);
}

void MOVMovie::Stop()
{
    // Only asks for the rewind: UpdateTexture carries it out on the main thread, and the playback
    // clock stands still until then.
    SetFlag(kFlagPaused | kFlagRewindRequested);
    ClearFlag(kFlagStartAtFirstUse);
}

// Unlike Pause it leaves kFlagStartAtFirstUse alone, so a movie waiting for its first use still
// starts there.
void MOVMovie::SetPaused(bool paused)
{
    if (paused)
        SetFlag(kFlagPaused);
    else
        ClearFlag(kFlagPaused);
}

// Takes all figures under one file lock so that they fit together. Bytes dropped from the front of
// the buffer still count: base 100000 with 50000 bytes held means 150000 received.
MOVMovie::Arrival MOVMovie::ReadArrival() const
{
    Arrival a{0, 0, 0, false};
    if (!m_decoder)
        return a;
    File& file = m_decoder->file;
    file.Lock(true);
    ScopeGuard unlock([&file] { file.Lock(false); });
    a.received = m_decoder->base + file.GetSize();
    a.total = file.GetTotalSize();
    a.readPosition = m_decoder->readPosition;
    a.streamed = (file.GetStreamFlags() & File::kStreamFlagStreamed) != 0;
    return a;
}

uint32_t MOVMovie::GetFileLength() const
{
    const Arrival a = ReadArrival();
    // A total of 0 means the final length is not known, and what has arrived stands in for it.
    return a.total ? a.total : a.received;
}

uint32_t MOVMovie::GetReceivedBytes() const { return ReadArrival().received; }

bool MOVMovie::IsFileArriving() const { return ReadArrival().Arriving(); }

float MOVMovie::GetPlaybackCursor() const
{
    // The time of the last decoded picture, not the playback clock, which can be ahead of it or
    // behind.
    return m_backend == kBackendTheora ? static_cast<float>(m_videoTime.load()) : 0.0f;
}

float MOVMovie::GetPlaybackProgress() const
{
    if (m_backend != kBackendTheora)
        return 0.0f;
    const Arrival a = ReadArrival();
    const uint32_t length = a.total ? a.total : a.received;
    if (length == 0)
        return 0.0f;
    // Counts Theora packet bytes and so stays below the file length while playing; FeedChunk sets
    // it to the full length at the end. Until then the result stops at 0.99, so 995 of 1000 bytes
    // give 0.99.
    const uint32_t decoded = m_bytesDecoded.load();
    if (decoded >= length && !a.Arriving())
        return 1.0f;
    return std::min(static_cast<float>(decoded) / length, 0.99f);
}

float MOVMovie::GetBufferingProgress() const
{
    if (m_backend != kBackendTheora)
        return 0.0f;
    const Arrival a = ReadArrival();
    if (a.received == 0)
        return 0.0f;
    // Also 1 when the decoder has used up all that has arrived. Otherwise 300 of 400 bytes give
    // 0.75, and an unknown total gives 0.
    if (!a.Arriving() || a.readPosition >= a.received)
        return 1.0f;
    return a.total ? std::min(static_cast<float>(a.received) / a.total, 0.99f) : 0.0f;
}

void MOVMovie::SetTransparentColor(uint32_t colorAndTolerance)
{
    // The key holds red, green, blue and tolerance from the high byte down: 0x00FF0010 keys out
    // green 239 to 255 with red and blue 0 to 16. It is stored before the flag is set, so that the
    // player thread does not key with an older colour.
    m_colorKey = colorAndTolerance;
    SetFlag(kFlagColorKey);
}

void MOVMovie::DisableTransparentColor()
{
    // Cleared before taking the lock: a conversion that already saw the flag finishes first, and
    // the loop below then fills the holes it left.
    ClearFlag(kFlagColorKey);
    // The player thread may be converting into the same buffer.
    MutexLock lock(m_frameMutex);
    if (m_frameBuffer && m_bytesPerPixel == 4)
    {
        for (uint32_t i = 3; i < m_frameBufferSize; i += 4)
            m_frameBuffer[i] = 255;
    }
}

// ---------------------------------------------------------------------------
// Main thread: the texture

GFXTexture* MOVMovie::UpdateTexture()
{
    // A rewind reopens the file and decodes from the first byte. A movie whose open is still
    // deferred has nothing to rewind, so there the request is just dropped.
    if (HasPlayFlag(kFlagRewindRequested))
    {
        if (!HasPlayFlag(kFlagDeferredOpen))
        {
            // Waits for a running playback step to end; the player thread only tries this lock and
            // skips its step meanwhile.
            MutexLock lock(m_frameMutex);
            ResetTimes();
            m_newFrame = false;
            m_frameReady = false;
            if (m_backend == kBackendTheora)
            {
                if (m_streamOpen)
                {
                    if (SNDDevice* device = SoundDevice())
                        device->CloseMovieStream(this);
                    m_streamOpen = false;
                }
                // From the remembered path when there is one, so that
                // external movies rewind too.
                if (OpenDecoder() && IsPaused())
                {
                    // A stopped movie shows black, while one that goes on playing keeps its last
                    // picture until the next is ready.
                    ClearFrameBuffer();
                    UploadFrame();
                }
                // The texture and frame buffer survive a rewind, so only the registration and the
                // sound stream are renewed.
                if (m_texture)
                {
                    if (MOVPlayer* player = Player())
                    {
                        player->AddMovie(this);
                        m_registered = true;
                    }
                    if (SNDDevice* device = SoundDevice())
                        m_streamOpen = device->OpenMovieStream(this);
                }
            }
        }
        // Cleared last, since AdvancePlayback does not move the clock while the flag is set.
        ClearFlag(kFlagRewindRequested);
    }
    else
    {
        if (HasPlayFlag(kFlagStartAtFirstUse))
            ClearFlag(kFlagStartAtFirstUse | kFlagPaused);
        if (HasPlayFlag(kFlagDeferredOpen) && !IsPaused() && m_backend == kBackendTheora)
        {
            MutexLock lock(m_frameMutex);
            // OpenDecoder also returns true when it defers again, hence the second look at the
            // flag; the attempt is repeated on later calls until enough has arrived. A texture may
            // already exist when a rewind caused the deferral.
            if (OpenDecoder() && !HasPlayFlag(kFlagDeferredOpen) && !m_texture)
                CreateFrameTexture();
        }
    }
    // While paused or buffering the clock stands still and the time test might never pass, so a
    // ready picture is uploaded at once.
    if (m_frameReady.load() && m_texture &&
        (IsPaused() || HasPlayFlag(kFlagBuffering) || m_movieTime - m_lastUploadTime >= m_frameDuration))
    {
        UploadFrame();
        // Cleared after the upload: while it is set ConvertDecodedFrame leaves the buffer alone,
        // which is why uploading needs no lock.
        m_frameReady = false;
        m_lastUploadTime = m_movieTime;
    }
    return m_texture;
}

// ---------------------------------------------------------------------------
// Player thread

void MOVMovie::AdvancePlayback(float elapsed)
{
    // The rate is read under the lock: a rewind on the main thread resets it.
    MutexLock lock(m_frameMutex, MutexLock::kTryOnly);
    // A step that finds the lock taken is skipped, not delayed, and its elapsed time is not added
    // to the clock.
    if (!lock.IsHeld() || !m_decoder || !(m_frameRate > 0.0f))
        return;
    const uint32_t flags = m_flags.load();
    // The clock moves first because both decoders measure against it, and conversion follows the
    // decoding that may deliver a new picture.
    if (!(flags & (kFlagPaused | kFlagRewindRequested | kFlagBuffering)))
    {
        m_movieTime = m_movieTime + elapsed;
        DecodeAudio();
        DecodeVideo();
        ConvertDecodedFrame();
        TellDamage();
    }
    else if (flags & kFlagBuffering)
    {
        DecodeVideo();
        DecodeAudio();
        // Buffering ends when the pictures have caught up with the halted clock and more than half
        // of the file is there. The sound then resumes at the picture's time, because DecodeAudio
        // keeps no samples while buffering.
        if (m_videoTime.load() >= m_movieTime && GetBufferingProgress() > 0.5f)
        {
            m_soundtrackTime = m_videoTime.load();
            ClearFlag(kFlagBuffering);
        }
    }
}

// Hands up to chunk bytes to the Ogg layer and, when asked, sorts the resulting pages into both
// streams. False means there was nothing new to read, and the flags then say whether the movie
// ended or has to buffer.
bool MOVMovie::FeedChunk(uint32_t chunk, bool distribute)
{
    Decoder& d = *m_decoder;
    File& file = d.file;
    uint32_t count = 0;
    {
        file.Lock(true);
        ScopeGuard unlock([&file] { file.Lock(false); });
        const uint32_t end = d.base + file.GetSize();
        // The comparison comes first because the unsigned subtraction would wrap if the position
        // were past the end.
        count = end > d.readPosition ? std::min(end - d.readPosition, chunk) : 0;
        if (count > 0)
        {
            char* destination = ogg_sync_buffer(&d.sync, static_cast<long>(count));
            if (destination)
            {
                std::memcpy(destination, file.GetData() + (d.readPosition - d.base), count);
                ogg_sync_wrote(&d.sync, static_cast<long>(count));
            }
            d.readPosition += count;
        }
        // A file still arriving has a window of its own: give back what was read.
        if ((file.GetStreamFlags() & File::kStreamFlagStreamed) &&
            d.readPosition - d.base > FileManager::kStreamWindow / 2)
        {
            // The front is removed and base moved under the same lock, so base plus the file's
            // size goes on giving the bytes received.
            file.RemoveLeft(d.readPosition - d.base);
            d.base = d.readPosition;
        }
    }
    if (distribute)
    {
        // Sound and pictures share one run of bytes, so a feed that one decoder asks for also
        // queues pages for the other.
        while (NextPage())
            d.QueuePage();
    }
    if (count > 0)
        return true;
    // The end of what has arrived.
    if (!IsFileArriving())
    {
        // A complete file pauses itself here, and the full byte count lets the progress reach 1. A
        // file still arriving goes into buffering once the picture lags the clock by more than 2
        // seconds, for example clock 10.5 and picture 8.0.
        NoteCutPage();
        SetFlag(kFlagPaused);
        m_bytesDecoded = GetFileLength();
    }
    else if (m_movieTime - m_videoTime.load() > 2.0)
        SetFlag(kFlagBuffering);
    else
        ClearFlag(kFlagBuffering);
    return false;
}

// Decodes until one picture is no longer late, or until the data runs out, and leaves it in the
// Theora context for ConvertDecodedFrame.
void MOVMovie::DecodeVideo()
{
    Decoder* d = m_decoder;
    if (!d || !d->context || HasPlayFlag(kFlagDeferredOpen))
        return;
    // Waits while the last picture is over one frame ahead: at 25 pictures a second and clock
    // 2.00, a picture at 2.05 is past 2.04 and nothing is decoded.
    if (m_videoTime.load() > m_movieTime + m_frameDuration)
        return;
    // The adjustment left by an earlier call moves the level by one step within 0 and the maximum;
    // level 3 with adjustment -1 becomes 2.
    int32_t level = std::max(0, std::min(m_postProcessingMax, m_postProcessingLevel + m_postProcessingAdjustment));
    m_postProcessingLevel = level;
    uint32_t decoded = 0;
    ogg_packet packet;
    for (;;)
    {
        const int got = ogg_stream_packetout(&d->theora, &packet);
        if (got < 0)
        {
            NoteDamage("pictures missing between its pages");
            // Later packets are still usable after a gap, so decoding goes on with the next one.
            continue;
        }
        if (got == 0)
        {
            if (!FeedChunk(kDataChunk, true))
                return;
            continue;
        }
        ++decoded;
        m_bytesDecoded += static_cast<uint32_t>(packet.bytes);
        // A frame already behind the movie is decoded (later frames refer
        // to it) but neither converted nor post-processed.
        const bool late = d->videoTimeSet && m_videoTime.load() + m_frameDuration < m_movieTime;
        int32_t applied = late ? 0 : level;
        // Set for each packet, since a late picture and a timely one can follow each other within
        // one call.
        g_theora->decode_ctl(d->context, TH_DECCTL_SET_PPLEVEL, &applied, sizeof(applied));
        ogg_int64_t granule = -1;
        const int result = g_theora->decode_packetin(d->context, &packet, &granule);
        if (result == TH_EBADPACKET)
            NoteDamage("a picture that does not decode");
        // Frame numbers start at 0 and the time is the end of the frame, so frame 0 at 25 a second
        // gives 0.04. Without a granule position the time moves on by one frame.
        const double time = granule >= 0 ? (g_theora->granule_frame(d->context, granule) + 1) *
                                               static_cast<double>(m_frameDuration)
                                         : m_videoTime.load() + m_frameDuration;
        if (result < 0)
            continue;
        if (late)
        {
            m_videoTime = time;
            if (level > 0)
                m_postProcessingAdjustment = -1;
            continue;
        }
        m_videoTime = time;
        d->videoTimeSet = true;
        // A picture more than a quarter frame ahead of the clock shows there is time to spare, so
        // the next call may raise the quality one step.
        if (time - m_movieTime > m_frameDuration * 0.25)
            m_postProcessingAdjustment = level < m_postProcessingMax ? 1 : 0;
        // m_frameCounter remembers a recent peak of packets per call and sinks by one when a call
        // stays below it. At 25 a second, 3 packets against a counter of 1 give a skip time of
        // 0.12 and counter 3; a following call with 1 packet gives skip time 0 and counter 2.
        // DecodeAudio uses the skip time as its margin.
        if (decoded >= m_frameCounter && decoded < m_frameRate)
        {
            m_skipTime = decoded * m_frameDuration;
            m_frameCounter = decoded;
        }
        else
        {
            m_skipTime = 0.0f;
            if (m_frameCounter > 0)
                --m_frameCounter;
        }
        m_newFrame = true;
        return;
    }
}

// Decodes sound until it reaches the clock plus the skip time, feeding the file when the stream
// runs dry.
void MOVMovie::DecodeAudio()
{
    Decoder* d = m_decoder;
    if (!d || !d->synthesisStarted || HasPlayFlag(kFlagDeferredOpen))
        return;
    {
        MutexLock lock(m_audio.mutex);
        // Samples from an earlier step that are still there are offered again, and no more are
        // decoded until they are gone.
        if (m_audio.samples.GetSize() > 0)
        {
            m_audio.ready = true;
            return;
        }
    }
    // Zero stands for not yet aligned: the sound position is set from the clock, and decoding
    // starts with a later step.
    if (m_soundtrackTime == 0.0)
    {
        m_soundtrackTime = m_movieTime - m_skipTime;
        return;
    }
    const int channels = d->vorbisInfo.channels;
    const double rate = static_cast<double>(d->vorbisInfo.rate);
    ogg_packet packet;
    // The rate test keeps a zero rate out of the division below.
    while (m_soundtrackTime <= m_movieTime + m_skipTime && rate > 0.0)
    {
        ogg_int32_t** pcm = nullptr;
        const int count = vorbis_synthesis_pcmout(&d->synthesis, &pcm);
        if (count > 0)
        {
            // Sound too far behind the clock is decoded but dropped, so that it catches up. With
            // clock 5.0, skip time 0 and a frame of 0.04, a block at 4.90 is dropped and one at
            // 4.97 kept.
            const bool keep = !HasPlayFlag(kFlagBuffering) &&
                              m_soundtrackTime + m_skipTime + m_frameDuration >= m_movieTime;
            if (keep)
            {
                MutexLock lock(m_audio.mutex);
                const uint32_t start = m_audio.samples.GetSize();
                const uint64_t bytes = static_cast<uint64_t>(count) * channels * 2;
                if (bytes < 0x10000000 && m_audio.samples.AddData(static_cast<uint32_t>(bytes), nullptr))
                {
                    // Taken after the buffer has grown, because growing may move it; start is a
                    // byte offset, not a sample count.
                    int16_t* out = reinterpret_cast<int16_t*>(m_audio.samples.GetData() + start);
                    // Writes the channels interleaved, one sample of each in turn. Decoded values
                    // can exceed full scale, so they are limited to -32767 and 32767 instead of
                    // wrapping.
                    for (int i = 0; i < count; ++i)
                    {
                        for (int c = 0; c < channels; ++c)
                        {
                            // Full scale is 1 << 24 in the integer decoder.
                            const double v = pcm[c][i] / 16777216.0;
                            *out++ = static_cast<int16_t>(v > 1.0 ? 32767 : (v < -1.0 ? -32767 : std::lround(v * 32767.0)));
                        }
                    }
                }
            }
            // Needed for dropped samples too, or the next vorbis_synthesis_pcmout would return the
            // same ones. At 44100 Hz, 1024 samples move the position by about 0.023 s.
            vorbis_synthesis_read(&d->synthesis, count);
            m_soundtrackTime += count / rate;
        }
        else if (ogg_stream_packetout(&d->vorbis, &packet) > 0)
        {
            // A good packet becomes a block and joins the synthesis; its samples come out of
            // vorbis_synthesis_pcmout on a later turn of the loop.
            if (vorbis_synthesis(&d->block, &packet) == 0)
                vorbis_synthesis_blockin(&d->synthesis, &d->block);
            else
                NoteDamage("a sound that does not decode");
        }
        else if (!FeedChunk(kDataChunk, true))
            break;
    }
    MutexLock lock(m_audio.mutex);
    m_audio.ready = !HasPlayFlag(kFlagBuffering) && m_audio.samples.GetSize() > 0;
}

void MOVMovie::ConvertDecodedFrame()
{
    // While the last converted picture awaits its upload the buffer must not change, so a new one
    // stays in the decoder and may be replaced there by a later one.
    if (!m_newFrame.load() || m_frameReady.load() || !m_frameBuffer || !m_decoder || !m_decoder->context)
        return;
    th_ycbcr_buffer planes;
    // The planes belong to the decoder and hold until the next packet is decoded, so the
    // conversion is finished within this call.
    if (g_theora->decode_ycbcr_out(m_decoder->context, planes) != 0)
        return;
    const th_info& info = m_decoder->theoraInfo;
    const Plane converted[3] = {{planes[0].data, planes[0].stride},
                                {planes[1].data, planes[1].stride},
                                {planes[2].data, planes[2].stride}};
    // Bit 0 of the format means full horizontal chroma and bit 1 full vertical: 4:2:0 is 0 and
    // halves both, 4:2:2 is 2 and halves the width, 4:4:4 is 3 and halves neither.
    const uint32_t shiftX = (info.pixel_fmt & 1) ? 0 : 1;
    const uint32_t shiftY = (info.pixel_fmt & 2) ? 0 : 1;
    // The width is rounded down to even, so a picture 641 wide loses its last column.
    const uint32_t width = std::min<uint32_t>(m_videoWidth, m_textureWidth) & ~1u;
    const uint32_t height = std::min<uint32_t>(m_videoHeight, m_textureHeight);
    ConvertFrame(converted, shiftX, shiftY, info.pic_x, info.pic_y, width, height, m_frameBuffer, m_textureWidth,
                 m_bytesPerPixel, m_blueFirst, HasPlayFlag(kFlagColorKey), m_colorKey.load());
    // Set after the buffer is filled, since the main thread uploads on the strength of this flag
    // without taking the lock.
    m_frameReady = true;
    m_newFrame = false;
}

// Turns planar YCbCr into 8-bit RGB, bottom row first. With pictureY 8 and height 4, destination
// row 0 comes from source row 11 and row 3 from row 8.
void MOVMovie::ConvertFrame(const Plane planes[3], uint32_t chromaShiftX, uint32_t chromaShiftY, uint32_t pictureX,
                            uint32_t pictureY, uint32_t width, uint32_t height, uint8_t* destination,
                            uint32_t destinationWidth, uint32_t bytesPerPixel, bool blueFirst, bool keyed,
                            uint32_t colorKey)
{
    const int32_t keyRed = (colorKey >> 24) & 0xFF;
    const int32_t keyGreen = (colorKey >> 16) & 0xFF;
    const int32_t keyBlue = (colorKey >> 8) & 0xFF;
    const int32_t tolerance = colorKey & 0xFF;
    for (uint32_t row = 0; row < height; ++row)
    {
        // The last picture row goes first.
        const uint32_t y = pictureY + height - 1 - row;
        // Strides are signed, so the row is converted to a signed type before multiplying.
        const uint8_t* luma = planes[0].data + static_cast<ptrdiff_t>(y) * planes[0].stride;
        const uint8_t* blue = planes[1].data + static_cast<ptrdiff_t>(y >> chromaShiftY) * planes[1].stride;
        const uint8_t* red = planes[2].data + static_cast<ptrdiff_t>(y >> chromaShiftY) * planes[2].stride;
        // Rows are spaced by the texture's width, not the picture's, so the margin to the right
        // stays untouched.
        uint8_t* out = destination + static_cast<size_t>(row) * destinationWidth * bytesPerPixel;
        for (uint32_t column = 0; column < width; ++column, out += bytesPerPixel)
        {
            const uint32_t x = pictureX + column;
            // 16.16 fixed point: 91881 is 1.402 x 65536, and the other factors are scaled alike.
            // Luma 100 with cr 50 and cb 0 gives red 170, green 64 and blue 100.
            const int32_t l = luma[x] << 16;
            const int32_t cb = blue[x >> chromaShiftX] - 128;
            const int32_t cr = red[x >> chromaShiftX] - 128;
            const uint8_t r = ClampByte((l + 91881 * cr) >> 16);
            const uint8_t g = ClampByte((l - 22553 * cb - 46801 * cr) >> 16);
            const uint8_t b = ClampByte((l + 116129 * cb) >> 16);
            out[0] = blueFirst ? b : r;
            out[1] = g;
            out[2] = blueFirst ? r : b;
            if (bytesPerPixel == 4)
            {
                // A pixel turns transparent when all three converted channels lie within the
                // tolerance; one channel outside keeps it opaque.
                const bool transparent = keyed && WithinKey(r, keyRed, tolerance) &&
                                         WithinKey(g, keyGreen, tolerance) && WithinKey(b, keyBlue, tolerance);
                out[3] = transparent ? 0 : 255;
            }
        }
    }
}

} // namespace EngineCore
} // namespace Orrery
