#include "HostMovieDecoder.h"

#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Core/ScopeGuard.h"
#include "EngineCore/LowLevel/Sound/SNDStreamOutput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#include <dlfcn.h>

namespace Orrery {
namespace Platform {

const double HostMovieDecoder::kNetworkTimeoutSeconds = 10.0;

namespace {
std::atomic<double> s_networkTimeout{0.0};
} // namespace

void HostMovieDecoder::SetNetworkTimeout(double seconds) { s_networkTimeout = seconds; }

double HostMovieDecoder::Clock()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {
// Pictures decoded ahead of the one shown.
const size_t kQueuedFrames = 4;
// The sound the device plays: 16-bit at this rate, mono or stereo.
const int kSoundRate = 44100;
// Sound the device has not taken yet beyond this is dropped (the device
// takes it once a frame; a stalled device must not grow it without end).
const uint32_t kMostQueuedSoundSeconds = 2;
const int kBytesPerPixel = 4;
// What a device's player reads: files and the web. A URL from a game, and
// every stream FFmpeg opens for it, names one of these (a streamed
// playlist's keyed parts through "crypto" too); none of FFmpeg's other
// protocols (devices, pipes, other files spliced in, raw links, streaming
// servers).
const char* const kURLProtocols = "file,http,https";
const char* const kWrapperProtocol = "crypto";
// What FFmpeg may open inside those: the web's own links as well; inside a
// movie from the web, web links only (a playlist must not reach the
// player's files).
const char* const kProtocols = "file,http,https,tcp,tls,crypto";
const char* const kWebProtocols = "http,https,tcp,tls,crypto";
const char* const kFileProtocol = "file";
// The letters FFmpeg reads as a protocol's name before a ':'.
const char* const kSchemeCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.";
// The subfile protocol's name, its options following up to the ':'.
const char kSubfilePrefix[] = "subfile,";
const size_t kSubfilePrefixLength = sizeof(kSubfilePrefix) - 1;
// How FFmpeg's log begins when it refuses a picture's size, the width and
// height following.
const char* const kPictureSizeRefusal = "Picture size %ux%u";
// Apart from the serials of decoded PNG images.
const uint32_t kSerialBase = 0x80000000u;
// Counted across decoders: the view keeps its movie texture from one movie
// to the next, and must not take a new movie's picture for the last one.
std::atomic<uint32_t> s_lastSerial{0};

// The FFmpeg functions the decoder calls, loaded with their libraries on the
// first movie rather than linked: those libraries and the ninety or so they
// pull in would otherwise load, and cost start-up time, on every run.
struct FFmpeg
{
    decltype(&::av_channel_layout_copy) av_channel_layout_copy = nullptr;
    decltype(&::av_channel_layout_default) av_channel_layout_default = nullptr;
    decltype(&::av_channel_layout_uninit) av_channel_layout_uninit = nullptr;
    decltype(&::av_dict_free) av_dict_free = nullptr;
    decltype(&::av_dict_set) av_dict_set = nullptr;
    decltype(&::av_frame_alloc) av_frame_alloc = nullptr;
    decltype(&::av_frame_apply_cropping) av_frame_apply_cropping = nullptr;
    decltype(&::av_frame_free) av_frame_free = nullptr;
    decltype(&::av_frame_unref) av_frame_unref = nullptr;
    decltype(&::av_log_set_callback) av_log_set_callback = nullptr;
    decltype(&::av_strerror) av_strerror = nullptr;
    decltype(&::swr_alloc_set_opts2) swr_alloc_set_opts2 = nullptr;
    decltype(&::swr_convert) swr_convert = nullptr;
    decltype(&::swr_free) swr_free = nullptr;
    decltype(&::swr_get_out_samples) swr_get_out_samples = nullptr;
    decltype(&::swr_init) swr_init = nullptr;
    decltype(&::sws_freeContext) sws_freeContext = nullptr;
    decltype(&::sws_getCachedContext) sws_getCachedContext = nullptr;
    decltype(&::sws_scale) sws_scale = nullptr;
    decltype(&::av_packet_alloc) av_packet_alloc = nullptr;
    decltype(&::av_packet_free) av_packet_free = nullptr;
    decltype(&::av_packet_unref) av_packet_unref = nullptr;
    decltype(&::avcodec_alloc_context3) avcodec_alloc_context3 = nullptr;
    decltype(&::avcodec_find_decoder) avcodec_find_decoder = nullptr;
    decltype(&::avcodec_free_context) avcodec_free_context = nullptr;
    decltype(&::avcodec_open2) avcodec_open2 = nullptr;
    decltype(&::avcodec_parameters_to_context) avcodec_parameters_to_context = nullptr;
    decltype(&::avcodec_receive_frame) avcodec_receive_frame = nullptr;
    decltype(&::avcodec_send_packet) avcodec_send_packet = nullptr;
    decltype(&::av_find_best_stream) av_find_best_stream = nullptr;
    decltype(&::av_guess_frame_rate) av_guess_frame_rate = nullptr;
    decltype(&::av_read_frame) av_read_frame = nullptr;
    decltype(&::avformat_alloc_context) avformat_alloc_context = nullptr;
    decltype(&::avformat_close_input) avformat_close_input = nullptr;
    decltype(&::avformat_find_stream_info) avformat_find_stream_info = nullptr;
    decltype(&::avformat_open_input) avformat_open_input = nullptr;
};

// Each library by the major version the decoder was built against, needed
// ones first.
const char* const kFFmpegLibraries[] = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
    "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
};

// The table once loaded; libraries stay loaded to the process's end.
const FFmpeg* g_ffmpeg = nullptr;

// Loads the libraries and the functions on the first call; the reason when
// one is missing, "" when all are there.
std::string LoadFFmpeg()
{
    static std::once_flag once;
    static FFmpeg table;
    static std::string failure;
    std::call_once(once, [] {
        void* libraries[sizeof(kFFmpegLibraries) / sizeof(kFFmpegLibraries[0])] = {};
        for (size_t i = 0; i < sizeof(kFFmpegLibraries) / sizeof(kFFmpegLibraries[0]); ++i)
        {
            libraries[i] = dlopen(kFFmpegLibraries[i], RTLD_NOW | RTLD_LOCAL);
            if (!libraries[i])
            {
                failure = std::string("the movie libraries cannot be loaded (") + kFFmpegLibraries[i] + ")";
                return;
            }
        }
        std::string missing;
        auto find = [&](size_t library, const char* name, auto& function) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(libraries[library], name));
            if (!function && missing.empty())
                missing = name;
        };
        find(0, "av_channel_layout_copy", table.av_channel_layout_copy);
        find(0, "av_channel_layout_default", table.av_channel_layout_default);
        find(0, "av_channel_layout_uninit", table.av_channel_layout_uninit);
        find(0, "av_dict_free", table.av_dict_free);
        find(0, "av_dict_set", table.av_dict_set);
        find(0, "av_frame_alloc", table.av_frame_alloc);
        find(0, "av_frame_apply_cropping", table.av_frame_apply_cropping);
        find(0, "av_frame_free", table.av_frame_free);
        find(0, "av_frame_unref", table.av_frame_unref);
        find(0, "av_log_set_callback", table.av_log_set_callback);
        find(0, "av_strerror", table.av_strerror);
        find(1, "swr_alloc_set_opts2", table.swr_alloc_set_opts2);
        find(1, "swr_convert", table.swr_convert);
        find(1, "swr_free", table.swr_free);
        find(1, "swr_get_out_samples", table.swr_get_out_samples);
        find(1, "swr_init", table.swr_init);
        find(2, "sws_freeContext", table.sws_freeContext);
        find(2, "sws_getCachedContext", table.sws_getCachedContext);
        find(2, "sws_scale", table.sws_scale);
        find(3, "av_packet_alloc", table.av_packet_alloc);
        find(3, "av_packet_free", table.av_packet_free);
        find(3, "av_packet_unref", table.av_packet_unref);
        find(3, "avcodec_alloc_context3", table.avcodec_alloc_context3);
        find(3, "avcodec_find_decoder", table.avcodec_find_decoder);
        find(3, "avcodec_free_context", table.avcodec_free_context);
        find(3, "avcodec_open2", table.avcodec_open2);
        find(3, "avcodec_parameters_to_context", table.avcodec_parameters_to_context);
        find(3, "avcodec_receive_frame", table.avcodec_receive_frame);
        find(3, "avcodec_send_packet", table.avcodec_send_packet);
        find(4, "av_find_best_stream", table.av_find_best_stream);
        find(4, "av_guess_frame_rate", table.av_guess_frame_rate);
        find(4, "av_read_frame", table.av_read_frame);
        find(4, "avformat_alloc_context", table.avformat_alloc_context);
        find(4, "avformat_close_input", table.avformat_close_input);
        find(4, "avformat_find_stream_info", table.avformat_find_stream_info);
        find(4, "avformat_open_input", table.avformat_open_input);
        if (!missing.empty())
        {
            failure = "the movie libraries lack " + missing;
            return;
        }
        g_ffmpeg = &table;
    });
    return failure;
}

std::string ErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    g_ffmpeg->av_strerror(code, text, sizeof(text));
    return text;
}

// One decoder of a stream; null with the reason when it does not open.
AVCodecContext* OpenCodec(AVStream* stream, std::string& reason)
{
    const AVCodec* codec = g_ffmpeg->avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
    {
        reason = "its format has no decoder here";
        return nullptr;
    }
    AVCodecContext* context = g_ffmpeg->avcodec_alloc_context3(codec);
    if (!context)
    {
        reason = "out of memory";
        return nullptr;
    }
    int result = g_ffmpeg->avcodec_parameters_to_context(context, stream->codecpar);
    if (result >= 0)
        result = g_ffmpeg->avcodec_open2(context, codec, nullptr);
    if (result < 0)
    {
        reason = ErrorText(result);
        g_ffmpeg->avcodec_free_context(&context);
    }
    return context;
}
} // namespace

// What the thread holds open; freed by Run whatever happened.
struct HostMovieDecoder::Streams
{
    AVFormatContext* format = nullptr;
    int videoIndex = -1;
    int audioIndex = -1;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int outputChannels = 0;
    // What the resampler was made for.
    int inputFormat = -1;
    int inputRate = 0;
    int inputChannels = 0;
    double firstTime = NAN;
    double lastTime = 0.0;
    uint32_t decoded = 0;
    // Set once this thread has the libraries; nothing is opened before.
    bool loaded = false;

    ~Streams()
    {
        if (!loaded)
            return;
        g_ffmpeg->av_packet_free(&packet);
        g_ffmpeg->av_frame_free(&frame);
        g_ffmpeg->sws_freeContext(scaler);
        g_ffmpeg->swr_free(&resampler);
        g_ffmpeg->avcodec_free_context(&video);
        g_ffmpeg->avcodec_free_context(&audio);
        g_ffmpeg->avformat_close_input(&format);
    }
};

bool HostMovieDecoder::Start(const std::string& url, int width, int height, EngineCore::SNDStreamOutput* audio)
{
    Stop();
    m_url = url;
    m_width = width;
    m_height = height;
    m_audio = audio;
    m_stop = false;
    m_error.clear();
    m_frameDuration = 0.0;
    m_lastTaken = 0.0;
    const double timeout = s_networkTimeout.load();
    m_timeout = timeout > 0.0 ? timeout : kNetworkTimeoutSeconds;
    m_refusedProtocol.clear();
    m_refusedPicture.clear();
    m_streamFailure.clear();
    m_cut = false;
    m_state = kOpening;
    try
    {
        m_thread = std::thread(&HostMovieDecoder::Run, this);
    }
    catch (...)
    {
        Fail("no thread to decode it");
        return false;
    }
    return true;
}

void HostMovieDecoder::Stop()
{
    {
        // Under the mutex, so that a thread about to wait for room sees it.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_room.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.clear();
}

std::string HostMovieDecoder::GetError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

bool HostMovieDecoder::TakeFrame(double time, HostImage& image)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    bool taken = false;
    while (!m_frames.empty() && m_frames.front().time <= time)
    {
        image = std::move(m_frames.front().image);
        m_lastTaken = m_frames.front().time;
        m_frames.pop_front();
        taken = true;
    }
    lock.unlock();
    if (taken)
        m_room.notify_all();
    return taken;
}

bool HostMovieDecoder::IsDrained() const
{
    const State state = m_state.load();
    std::lock_guard<std::mutex> lock(m_mutex);
    return (state == kEnded || state == kFailed) && m_frames.empty();
}

double HostMovieDecoder::GetEndTime() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastTaken + m_frameDuration;
}

void HostMovieDecoder::Fail(const std::string& error)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_error = error;
    }
    m_state = kFailed;
}

std::string HostMovieDecoder::TakeStreamFailure()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string failure;
    failure.swap(m_streamFailure);
    return failure;
}

namespace {
// The length of the scheme at the front of url (before its ':'); 0 when it
// names none.
size_t SchemeLength(const std::string& url)
{
    const size_t length = std::strspn(url.c_str(), kSchemeCharacters);
    return length > 0 && length < url.size() && url[length] == ':' ? length : 0;
}

std::string LowerCase(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The URL as FFmpeg reads it: its scheme in lower case (FFmpeg finds its
// protocols by their exact names), a file URL as the path it names through
// FFmpeg's file protocol (so that a colon in the path is not read as a
// protocol); a URL without a scheme is a path.
std::string ReadableURL(const std::string& url)
{
    const size_t length = SchemeLength(url);
    std::string readable = LowerCase(url.substr(0, length)) + url.substr(length);
    return readable.compare(0, 7, "file://") == 0 ? "file:" + readable.substr(7) : readable;
}
} // namespace

std::string HostMovieDecoder::RefusedProtocol(const std::string& url, bool inner, bool web)
{
    std::string rest = url;
    // Each pass drops a protocol from the front of the URL.
    for (;;)
    {
        const size_t length = SchemeLength(rest);
        std::string scheme;
        if (length > 0)
            scheme = rest.substr(0, length);
        else if (rest.compare(0, kSubfilePrefixLength, kSubfilePrefix) == 0 &&
                 rest.find(':', kSubfilePrefixLength) != std::string::npos)
            scheme = "subfile";
        else
            return inner && web ? kFileProtocol : "";
        // "a+b:..." is protocol a over the URL "b:..."; "crypto:" is followed
        // by the URL it deciphers.
        const size_t plus = scheme.find('+');
        const std::string outer = scheme.substr(0, plus), name = LowerCase(outer);
        const bool wrapper = inner && name == kWrapperProtocol;
        if (!wrapper && (std::string(",") + kURLProtocols + ",").find("," + name + ",") == std::string::npos)
            return outer;
        if (inner && web && name == kFileProtocol)
            return outer;
        if (plus != std::string::npos)
            rest.erase(0, plus + 1);
        else if (wrapper)
            rest.erase(0, length + 1);
        else
            return "";
    }
}

int HostMovieDecoder::OpenStream(AVFormatContext* format, AVIOContext** stream, const char* url, int flags,
                                 AVDictionary** options)
{
    // Nested contexts share the movie's opaque.
    HostMovieDecoder* self = static_cast<HostMovieDecoder*>(format->opaque);
    // A context that is not the movie's cannot be checked: nothing opens.
    if (!self)
        return AVERROR(EPERM);
    const std::string refused = RefusedProtocol(url ? url : "", true, self->m_web);
    if (!refused.empty())
    {
        self->m_refusedProtocol = refused;
        return AVERROR(EPERM);
    }
    // Connecting and the server's reply head: no byte of the stream yet.
    self->m_connecting = true;
    const int result = self->m_openStream(format, stream, url, flags, options);
    self->m_connecting = false;
    return result;
}

namespace {
// The decoder whose thread this is, for FFmpeg's log.
thread_local HostMovieDecoder* t_decoder = nullptr;
} // namespace

void HostMovieDecoder::OnLog(void*, int, const char* format, va_list arguments)
{
    HostMovieDecoder* self = t_decoder;
    if (!self || !format || std::strncmp(format, kPictureSizeRefusal, std::strlen(kPictureSizeRefusal)) != 0)
        return;
    va_list copy;
    va_copy(copy, arguments);
    const unsigned width = va_arg(copy, unsigned);
    const unsigned height = va_arg(copy, unsigned);
    va_end(copy);
    char text[64];
    std::snprintf(text, sizeof(text), "%u x %u", width, height);
    self->m_refusedPicture = text;
}

int64_t HostMovieDecoder::ArrivedBytes() const
{
    const AVFormatContext* format = m_streams ? m_streams->format : nullptr;
    return format && format->pb ? format->pb->bytes_read : 0;
}

void HostMovieDecoder::Arm()
{
    m_deadline = Clock() + m_timeout;
    m_armedBytes = ArrivedBytes();
    m_cut = false;
}

// FFmpeg calls it on the decoder's thread while it waits.
int HostMovieDecoder::Interrupt(void* decoder)
{
    HostMovieDecoder* self = static_cast<HostMovieDecoder*>(decoder);
    if (self->m_stop.load())
        return 1;
    if (Clock() <= self->m_deadline.load())
        return 0;
    if (!self->m_cut)
    {
        self->m_cut = true;
        self->m_cutWhileConnecting = self->m_connecting;
        self->m_cutBytes = self->ArrivedBytes() - self->m_armedBytes;
    }
    return 1;
}

std::string HostMovieDecoder::PictureTooLarge() const { return "the picture is too large (" + m_refusedPicture + ")"; }

std::string HostMovieDecoder::ReadFailure(int code) const
{
    if (m_stop.load())
        return "stopped";
    // The interrupt callback ended a call that passed the deadline.
    if (code == AVERROR_EXIT && m_cut)
    {
        char text[128];
        if (m_cutWhileConnecting)
            std::snprintf(text, sizeof(text), "no answer came within %g seconds", m_timeout);
        else if (m_cutBytes > 0)
            std::snprintf(text, sizeof(text), "it arrived too slowly (%lld byte%s in %g seconds)",
                          static_cast<long long>(m_cutBytes), m_cutBytes == 1 ? "" : "s", m_timeout);
        else
            std::snprintf(text, sizeof(text), "nothing arrived for %g seconds", m_timeout);
        return text;
    }
    // FFmpeg's own codes for these say little: "Invalid argument", "Protocol
    // not found", or for one format reader, a picture size's refusal garbled
    // into "Device or resource busy".
    if (!m_refusedProtocol.empty())
        return "the protocol '" + m_refusedProtocol + "' is not allowed";
    if (!m_refusedPicture.empty())
        return PictureTooLarge();
    return ErrorText(code);
}

void HostMovieDecoder::Run()
{
    // Streams is freed whatever happens, an allocation that throws too.
    try
    {
        t_decoder = this;
        Streams s;
        // Runs before s goes, with the format it reads.
        EngineCore::ScopeGuard forget([this] { m_streams = nullptr; });
        if (!Open(s))
            return;
        m_state = kDecoding;
        Decode(s);
        if (m_stop.load() || m_state.load() == kFailed)
            return;
        // A playlist whose every part was refused, or pictures too large.
        if (s.decoded == 0 && (!m_refusedProtocol.empty() || !m_refusedPicture.empty()))
            Fail(ReadFailure(0));
        else if (s.decoded == 0)
            Fail("it holds no picture or sound that decodes");
        else
            m_state = kEnded;
    }
    catch (const std::bad_alloc&)
    {
        Fail("out of memory");
    }
}

bool HostMovieDecoder::Open(Streams& s)
{
    const std::string unloaded = LoadFFmpeg();
    if (!unloaded.empty())
        return Fail(unloaded), false;
    s.loaded = true;
    // In place of FFmpeg's printing, for every decoder from the first on.
    static std::once_flag logHooked;
    std::call_once(logHooked, [] { g_ffmpeg->av_log_set_callback(&OnLog); });
    s.format = g_ffmpeg->avformat_alloc_context();
    if (!s.format)
        return Fail("out of memory"), false;
    s.format->interrupt_callback.callback = &Interrupt;
    s.format->interrupt_callback.opaque = this;
    s.format->opaque = this;
    m_streams = &s;
    m_openStream = s.format->io_open;
    s.format->io_open = &OpenStream;
    Arm();
    const std::string url = ReadableURL(m_url);
    m_web = url.compare(0, 5, "http:") == 0 || url.compare(0, 6, "https:") == 0;
    // Before FFmpeg sees it: some of its readers (a streaming server's) open
    // their links themselves, past the hook above.
    const std::string refused = RefusedProtocol(url, false);
    if (!refused.empty())
    {
        m_refusedProtocol = refused;
        return Fail(ReadFailure(AVERROR(EPERM))), false;
    }
    // FFmpeg holds the protocols it opens inside others to the list too.
    AVDictionary* options = nullptr;
    g_ffmpeg->av_dict_set(&options, "protocol_whitelist", m_web ? kWebProtocols : kProtocols, 0);
    int result = g_ffmpeg->avformat_open_input(&s.format, url.c_str(), nullptr, &options);
    g_ffmpeg->av_dict_free(&options);
    if (result < 0)
        return Fail(ReadFailure(result)), false;
    result = g_ffmpeg->avformat_find_stream_info(s.format, nullptr);
    if (result < 0)
        return Fail(ReadFailure(result)), false;
    s.videoIndex = g_ffmpeg->av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    s.audioIndex = g_ffmpeg->av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    std::string pictureFailure, soundFailure;
    // The search passes over a sound that names no channels or no rate: the
    // movie still has a sound it plays without.
    for (unsigned i = 0; s.audioIndex < 0 && i < s.format->nb_streams; ++i)
        if (s.format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
        {
            s.audioIndex = int(i);
            soundFailure = "it names no channels or no sample rate";
        }
    if (s.videoIndex >= 0)
        s.video = OpenCodec(s.format->streams[s.videoIndex], pictureFailure);
    if (s.audioIndex >= 0 && m_audio && soundFailure.empty())
        s.audio = OpenCodec(s.format->streams[s.audioIndex], soundFailure);
    // FFmpeg's code for a picture size it refuses says little.
    if (!s.video && !m_refusedPicture.empty())
        pictureFailure = PictureTooLarge();
    if (!s.video && !s.audio && !m_refusedPicture.empty())
        return Fail(ReadFailure(0)), false;
    if (!s.video && !s.audio)
        return Fail("it holds no picture or sound this player decodes"), false;
    // One stream of the two plays: what the other lacks is said.
    if (s.videoIndex >= 0 && !s.video)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_streamFailure = "picture: " + pictureFailure;
    }
    else if (s.audioIndex >= 0 && m_audio && !s.audio)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_streamFailure = "sound: " + soundFailure;
    }
    if (s.video)
    {
        const AVRational rate = g_ffmpeg->av_guess_frame_rate(s.format, s.format->streams[s.videoIndex], nullptr);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frameDuration = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.0;
    }
    s.frame = g_ffmpeg->av_frame_alloc();
    if (!s.frame)
        return Fail("out of memory"), false;
    return true;
}

void HostMovieDecoder::Decode(Streams& s)
{
    s.packet = g_ffmpeg->av_packet_alloc();
    AVPacket* packet = s.packet;
    if (!packet)
        return Fail("out of memory");
    while (!m_stop.load())
    {
        Arm();
        const int result = g_ffmpeg->av_read_frame(s.format, packet);
        if (result == AVERROR_EOF)
            break;
        if (result < 0)
            return Fail(ReadFailure(result));
        if (packet->stream_index == s.videoIndex && s.video)
            DecodePacket(s, true, packet);
        else if (packet->stream_index == s.audioIndex && s.audio)
            DecodePacket(s, false, packet);
        g_ffmpeg->av_packet_unref(packet);
    }
    // What the decoders still hold.
    if (s.video)
        DecodePacket(s, true, nullptr);
    if (s.audio)
        DecodePacket(s, false, nullptr);
}

// A packet that does not decode is skipped: the next key frame recovers.
bool HostMovieDecoder::DecodePacket(Streams& s, bool video, const void* packet)
{
    AVCodecContext* codec = video ? s.video : s.audio;
    if (g_ffmpeg->avcodec_send_packet(codec, static_cast<const AVPacket*>(packet)) < 0)
        return false;
    while (!m_stop.load() && g_ffmpeg->avcodec_receive_frame(codec, s.frame) == 0)
    {
        if (video)
            PushVideo(s, s.frame);
        else
            PushAudio(s, s.frame);
        g_ffmpeg->av_frame_unref(s.frame);
    }
    return true;
}

// The part of the picture that covers the view in its aspect (the middle,
// cut evenly on two sides) is scaled to the view; cutting first keeps the
// work and memory at the view's size whatever the picture's shape.
void HostMovieDecoder::PushVideo(Streams& s, void* decoded)
{
    AVFrame* frame = static_cast<AVFrame*>(decoded);
    if (frame->width <= 0 || frame->height <= 0)
        return;
    const double scale = std::max(double(m_width) / frame->width, double(m_height) / frame->height);
    const int shownWidth = std::clamp(int(std::lround(m_width / scale)), 1, frame->width);
    const int shownHeight = std::clamp(int(std::lround(m_height / scale)), 1, frame->height);
    frame->crop_left = size_t(frame->width - shownWidth) / 2;
    frame->crop_right = size_t(frame->width - shownWidth) - frame->crop_left;
    frame->crop_top = size_t(frame->height - shownHeight) / 2;
    frame->crop_bottom = size_t(frame->height - shownHeight) - frame->crop_top;
    if (g_ffmpeg->av_frame_apply_cropping(frame, AV_FRAME_CROP_UNALIGNED) < 0)
        return;
    s.scaler = g_ffmpeg->sws_getCachedContext(s.scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                                              m_width, m_height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr,
                                              nullptr);
    if (!s.scaler)
        return;
    Frame out;
    out.image.width = uint32_t(m_width);
    out.image.height = uint32_t(m_height);
    out.image.rgba.resize(size_t(m_width) * m_height * kBytesPerPixel);
    uint8_t* planes[4] = {out.image.rgba.data(), nullptr, nullptr, nullptr};
    int strides[4] = {m_width * kBytesPerPixel, 0, 0, 0};
    g_ffmpeg->sws_scale(s.scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    const AVStream* stream = s.format->streams[s.videoIndex];
    const int64_t stamp = frame->best_effort_timestamp;
    double time = stamp == AV_NOPTS_VALUE ? NAN : stamp * av_q2d(stream->time_base);
    if (std::isnan(s.firstTime))
        s.firstTime = std::isnan(time) ? 0.0 : time;
    // A picture without a time follows the one before.
    out.time = std::isnan(time) ? s.lastTime + m_frameDuration : std::max(0.0, time - s.firstTime);
    s.lastTime = out.time;
    ++s.decoded;
    // Never 0: the base's bit is set.
    out.image.serial = kSerialBase | (++s_lastSerial & ~kSerialBase);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_room.wait(lock, [this] { return m_stop.load() || m_frames.size() < kQueuedFrames; });
    if (!m_stop.load())
        m_frames.push_back(std::move(out));
}

void HostMovieDecoder::PushAudio(Streams& s, const void* decoded)
{
    const AVFrame* frame = static_cast<const AVFrame*>(decoded);
    // A stream may change its sound part-way (a chained file): the
    // resampler, which reads as many planes as it was made for, is made
    // again, into the output chosen at first.
    if (s.resampler && (frame->format != s.inputFormat || frame->sample_rate != s.inputRate ||
                        frame->ch_layout.nb_channels != s.inputChannels))
        g_ffmpeg->swr_free(&s.resampler);
    if (!s.resampler)
    {
        if (s.outputChannels == 0)
            s.outputChannels = frame->ch_layout.nb_channels == 1 ? 1 : 2;
        AVChannelLayout layout, input;
        g_ffmpeg->av_channel_layout_default(&layout, s.outputChannels);
        if (g_ffmpeg->av_channel_layout_copy(&input, &frame->ch_layout) < 0)
            return;
        const bool made =
            g_ffmpeg->swr_alloc_set_opts2(&s.resampler, &layout, AV_SAMPLE_FMT_S16, kSoundRate, &input,
                                          AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr) >= 0 &&
            g_ffmpeg->swr_init(s.resampler) >= 0;
        g_ffmpeg->av_channel_layout_uninit(&input);
        if (!made)
        {
            g_ffmpeg->swr_free(&s.resampler);
            return;
        }
        s.inputFormat = frame->format;
        s.inputRate = frame->sample_rate;
        s.inputChannels = frame->ch_layout.nb_channels;
    }
    ++s.decoded;
    const int most = g_ffmpeg->swr_get_out_samples(s.resampler, frame->nb_samples);
    if (most <= 0)
        return;
    std::vector<uint8_t> samples(size_t(most) * s.outputChannels * sizeof(int16_t));
    uint8_t* out = samples.data();
    const int count = g_ffmpeg->swr_convert(s.resampler, &out, most, const_cast<const uint8_t**>(frame->extended_data),
                                            frame->nb_samples);
    if (count <= 0)
        return;
    const uint32_t bytes = uint32_t(count) * s.outputChannels * sizeof(int16_t);
    EngineCore::SNDStreamOutput& sound = *m_audio;
    EngineCore::MutexLock lock(sound.mutex);
    sound.rate = kSoundRate;
    sound.channels = uint8_t(s.outputChannels);
    if (sound.output.GetSize() + bytes <= kMostQueuedSoundSeconds * kSoundRate * s.outputChannels * sizeof(int16_t))
        sound.output.AddData(bytes, samples.data());
}

} // namespace Platform
} // namespace Orrery
