/*
 * Decodes a movie with FFmpeg on a thread of its own, into pictures scaled to the view and 16-bit
 * sound for a stream output. Start launches the thread, which opens the URL, reads packets and
 * passes each to its decoder. Pictures go into a short queue that TakeFrame empties by time, and a
 * full queue makes the thread wait; sound goes straight to the output's buffer. The mutex guards
 * the queue, the error text and the times; the state, stop flag and deadline are atomics. Stop
 * ends waits and reads and joins the thread.
 */
#include "HostMovieDecoder.h"

#include "EngineCore/LowLevel/Core/Mutex.h"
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
#include <cstdio>
#include <new>

namespace Orrery {
namespace Platform {

const double HostMovieDecoder::kNetworkTimeoutSeconds = 10.0;

namespace {
// Shared by all decoders. Zero or less selects kNetworkTimeoutSeconds; Start reads it once, so a
// change does not reach a movie already running.
std::atomic<double> s_networkTimeout{0.0};
} // namespace

void HostMovieDecoder::SetNetworkTimeout(double seconds) { s_networkTimeout = seconds; }

double HostMovieDecoder::Clock()
{
    // The steady clock, so that a change of the system's time neither cuts a deadline short nor
    // stretches it.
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
const char* const kProtocols = "file,http,https,tcp,tls,crypto";
// Apart from the serials of decoded PNG images.
const uint32_t kSerialBase = 0x80000000u;

std::string ErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

// One decoder of a stream; null when the stream is absent or does not open.
AVCodecContext* OpenCodec(AVStream* stream)
{
    const AVCodec* codec = stream ? avcodec_find_decoder(stream->codecpar->codec_id) : nullptr;
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!context)
        return nullptr;
    // On failure avcodec_free_context also nulls the pointer, so the return below gives null.
    if (avcodec_parameters_to_context(context, stream->codecpar) < 0 || avcodec_open2(context, codec, nullptr) < 0)
        avcodec_free_context(&context);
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
    // NAN until the first picture; from then on the movie time that counts as 0.
    double firstTime = NAN;
    double lastTime = 0.0;
    // Pictures and sound frames together; still 0 at the end of the stream means the movie fails
    // instead of ending.
    uint32_t decoded = 0;

    // Runs after a partial Open too: each of these calls accepts what was never allocated.
    ~Streams()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        sws_freeContext(scaler);
        swr_free(&resampler);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        avformat_close_input(&format);
    }
};

bool HostMovieDecoder::Start(const std::string& url, int width, int height, EngineCore::SNDStreamOutput* audio)
{
    // The old thread must be joined first: assigning to a std::thread that still runs ends the
    // process. With no thread left, the fields below can be set without the lock, and the new
    // thread sees them all. It uses audio until Stop has returned, so the output must live that
    // long.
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
    // Set before the thread exists, so that it cannot overwrite a state the thread has already
    // reached.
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
    // The join also waits for a read in progress, which Interrupt ends once it sees m_stop.
    // Without a thread this is skipped, so a second Stop does no harm.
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
    // Takes every picture that is due and keeps the latest. With 0.00, 0.04, 0.08 and 0.12 queued,
    // a time of 0.10 removes three and returns the one at 0.08. If none is due, image is left as
    // it was.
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
    // The state is read before the queue. The thread queues its last picture before it sets
    // kEnded, so an end seen here means that no picture is still to come; the other order could
    // miss one.
    const State state = m_state.load();
    std::lock_guard<std::mutex> lock(m_mutex);
    return (state == kEnded || state == kFailed) && m_frames.empty();
}

double HostMovieDecoder::GetEndTime() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The last picture stays up for its own duration: taken at 9.96 in a movie of 25 a second, it
    // ends at 10.00. With an unknown rate the duration is 0.
    return m_lastTaken + m_frameDuration;
}

void HostMovieDecoder::Fail(const std::string& error)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_error = error;
    }
    // Set after the text, so that whoever sees kFailed finds the error in place.
    m_state = kFailed;
}

int HostMovieDecoder::Interrupt(void* decoder)
{
    const HostMovieDecoder* self = static_cast<const HostMovieDecoder*>(decoder);
    // FFmpeg polls this while it blocks; 1 makes the call give up with AVERROR_EXIT.
    return self->m_stop.load() || Clock() > self->m_deadline.load() ? 1 : 0;
}

std::string HostMovieDecoder::ReadFailure(int code) const
{
    // Asked first, because a stop also ends the read with AVERROR_EXIT and would otherwise be
    // reported as a timeout.
    if (m_stop.load())
        return "stopped";
    // The interrupt callback ended a wait that passed the deadline.
    if (code == AVERROR_EXIT)
    {
        char text[64];
        std::snprintf(text, sizeof(text), "nothing arrived for %g seconds", m_timeout);
        return text;
    }
    return ErrorText(code);
}

void HostMovieDecoder::Run()
{
    // Streams is freed whatever happens, an allocation that throws too.
    try
    {
        Streams s;
        if (!Open(s))
            return;
        m_state = kDecoding;
        Decode(s);
        // A failure inside Decode has already set its state, which kEnded must not replace. A
        // stopped movie is not marked as ended either.
        if (m_stop.load() || m_state.load() == kFailed)
            return;
        if (s.decoded == 0)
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
    av_log_set_level(AV_LOG_QUIET);
    s.format = avformat_alloc_context();
    if (!s.format)
        return Fail("out of memory"), false;
    // The context is allocated by hand so that the callback is in place before the open, which can
    // already block. If the open fails, FFmpeg frees the context and nulls the pointer.
    s.format->interrupt_callback.callback = &Interrupt;
    s.format->interrupt_callback.opaque = this;
    m_deadline = Clock() + m_timeout;
    // A URL without a scheme is a path.
    const char* url = m_url.c_str();
    if (m_url.compare(0, 7, "file://") == 0)
        url += 7;
    // What a device's player reads: files and the web (streamed playlists
    // too); none of FFmpeg's other protocols, which a URL from a game could
    // otherwise name (devices, pipes, other files spliced in).
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kProtocols, 0);
    int result = avformat_open_input(&s.format, url, nullptr, &options);
    // Frees the entries that the open did not consume.
    av_dict_free(&options);
    if (result < 0)
        return Fail(ReadFailure(result)), false;
    result = avformat_find_stream_info(s.format, nullptr);
    if (result < 0)
        return Fail(ReadFailure(result)), false;
    s.videoIndex = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    s.audioIndex = av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (s.videoIndex >= 0)
        s.video = OpenCodec(s.format->streams[s.videoIndex]);
    // Without an output the sound is not decoded at all, so a movie with sound only then fails
    // just below.
    if (s.audioIndex >= 0 && m_audio)
        s.audio = OpenCodec(s.format->streams[s.audioIndex]);
    if (!s.video && !s.audio)
        return Fail("it holds no picture or sound this player decodes"), false;
    if (s.video)
    {
        const AVRational rate = av_guess_frame_rate(s.format, s.format->streams[s.videoIndex], nullptr);
        std::lock_guard<std::mutex> lock(m_mutex);
        // One over the rate: 25/1 gives 0.04 seconds. Under the lock because GetEndTime reads it
        // from another thread.
        m_frameDuration = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.0;
    }
    s.frame = av_frame_alloc();
    if (!s.frame)
        return Fail("out of memory"), false;
    return true;
}

void HostMovieDecoder::Decode(Streams& s)
{
    s.packet = av_packet_alloc();
    AVPacket* packet = s.packet;
    if (!packet)
        return Fail("out of memory");
    while (!m_stop.load())
    {
        // Renewed for each read, so that the timeout measures silence and not the movie's length.
        // Waiting for room in PushVideo may also have used up the last deadline.
        m_deadline = Clock() + m_timeout;
        const int result = av_read_frame(s.format, packet);
        if (result == AVERROR_EOF)
            break;
        if (result < 0)
            return Fail(ReadFailure(result));
        if (packet->stream_index == s.videoIndex && s.video)
            DecodePacket(s, true, packet);
        else if (packet->stream_index == s.audioIndex && s.audio)
            DecodePacket(s, false, packet);
        // Each read hands over a new reference, so the packet is released even when neither
        // decoder took it.
        av_packet_unref(packet);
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
    if (avcodec_send_packet(codec, static_cast<const AVPacket*>(packet)) < 0)
        return false;
    // One packet can give no frame or several, so frames are taken until the decoder has none
    // ready.
    while (!m_stop.load() && avcodec_receive_frame(codec, s.frame) == 0)
    {
        if (video)
            PushVideo(s, s.frame);
        else
            PushAudio(s, s.frame);
        av_frame_unref(s.frame);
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
    // The larger ratio makes the picture cover the view. For 1920x1080 in a 960x640 view the
    // ratios are 0.5 and 0.593; 0.593 leaves 1620x1080 shown, with 150 columns cut on each side.
    const double scale = std::max(double(m_width) / frame->width, double(m_height) / frame->height);
    const int shownWidth = std::clamp(int(std::lround(m_width / scale)), 1, frame->width);
    const int shownHeight = std::clamp(int(std::lround(m_height / scale)), 1, frame->height);
    frame->crop_left = size_t(frame->width - shownWidth) / 2;
    // The right and bottom take the remainder, so an odd excess of 5 is cut as 2 and 3.
    frame->crop_right = size_t(frame->width - shownWidth) - frame->crop_left;
    frame->crop_top = size_t(frame->height - shownHeight) / 2;
    frame->crop_bottom = size_t(frame->height - shownHeight) - frame->crop_top;
    // Unaligned, so that the left cut is exact and not rounded to suit the memory alignment. The
    // frame's width and height are the cut ones afterwards, which the scaler below relies on.
    if (av_frame_apply_cropping(frame, AV_FRAME_CROP_UNALIGNED) < 0)
        return;
    // Reuses the scaler while sizes and format stay the same, and replaces it when the stream
    // changes them midway.
    s.scaler = sws_getCachedContext(s.scaler, frame->width, frame->height, AVPixelFormat(frame->format), m_width,
                                    m_height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!s.scaler)
        return;
    Frame out;
    out.image.width = uint32_t(m_width);
    out.image.height = uint32_t(m_height);
    out.image.rgba.resize(size_t(m_width) * m_height * kBytesPerPixel);
    uint8_t* planes[4] = {out.image.rgba.data(), nullptr, nullptr, nullptr};
    int strides[4] = {m_width * kBytesPerPixel, 0, 0, 0};
    sws_scale(s.scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    const AVStream* stream = s.format->streams[s.videoIndex];
    const int64_t stamp = frame->best_effort_timestamp;
    double time = stamp == AV_NOPTS_VALUE ? NAN : stamp * av_q2d(stream->time_base);
    // Times count from the first picture: stamps of 2.00 and 2.04 seconds become 0.00 and 0.04.
    // One that lies before the first is held at 0.
    if (std::isnan(s.firstTime))
        s.firstTime = std::isnan(time) ? 0.0 : time;
    // A picture without a time follows the one before.
    out.time = std::isnan(time) ? s.lastTime + m_frameDuration : std::max(0.0, time - s.firstTime);
    s.lastTime = out.time;
    ++s.decoded;
    std::unique_lock<std::mutex> lock(m_mutex);
    // The counter carries on when the decoder is started again, so a new movie's pictures do not
    // reuse the old one's serials.
    out.image.serial = kSerialBase | ++m_serial;
    // This wait keeps decoding at the viewer's pace: with four pictures queued the thread sleeps
    // until TakeFrame removes one or Stop wakes it, and then the picture is dropped.
    m_room.wait(lock, [this] { return m_stop.load() || m_frames.size() < kQueuedFrames; });
    if (!m_stop.load())
        m_frames.push_back(std::move(out));
}

void HostMovieDecoder::PushAudio(Streams& s, const void* decoded)
{
    const AVFrame* frame = static_cast<const AVFrame*>(decoded);
    if (!s.resampler)
    {
        // Mono stays mono and anything else is mixed to stereo. The resampler is set up from the
        // first frame and kept for the rest of the stream.
        s.outputChannels = frame->ch_layout.nb_channels == 1 ? 1 : 2;
        AVChannelLayout layout, input;
        av_channel_layout_default(&layout, s.outputChannels);
        if (av_channel_layout_copy(&input, &frame->ch_layout) < 0)
            return;
        const bool made = swr_alloc_set_opts2(&s.resampler, &layout, AV_SAMPLE_FMT_S16, kSoundRate, &input,
                                              AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr) >= 0 &&
                          swr_init(s.resampler) >= 0;
        // The copied layout may own memory, and the resampler no longer needs it.
        av_channel_layout_uninit(&input);
        if (!made)
        {
            // Freed and nulled, so that the next frame tries the setup again instead of using a
            // half-made resampler.
            swr_free(&s.resampler);
            return;
        }
    }
    // Counted before the conversion: sound that is later dropped still shows that the stream
    // decodes.
    ++s.decoded;
    // An upper bound that includes samples held from earlier calls; the count actually written
    // comes from swr_convert.
    const int most = swr_get_out_samples(s.resampler, frame->nb_samples);
    if (most <= 0)
        return;
    std::vector<uint8_t> samples(size_t(most) * s.outputChannels * sizeof(int16_t));
    uint8_t* out = samples.data();
    const int count =
        swr_convert(s.resampler, &out, most, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (count <= 0)
        return;
    const uint32_t bytes = uint32_t(count) * s.outputChannels * sizeof(int16_t);
    EngineCore::SNDStreamOutput& sound = *m_audio;
    // The output's own mutex covers the format and the data together, so that its reader does not
    // see new samples with an old format.
    EngineCore::MutexLock lock(sound.mutex);
    sound.rate = kSoundRate;
    sound.channels = uint8_t(s.outputChannels);
    // For stereo the limit is 2 * 44100 * 2 * 2 = 352800 bytes. A block that would pass it is
    // dropped whole, so no sample is split.
    if (sound.output.GetSize() + bytes <= kMostQueuedSoundSeconds * kSoundRate * s.outputChannels * sizeof(int16_t))
        sound.output.AddData(bytes, samples.data());
}

} // namespace Platform
} // namespace Orrery
