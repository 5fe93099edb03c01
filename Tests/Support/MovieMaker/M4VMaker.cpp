// Writes small MPEG-4 movies (.m4v: MPEG-4 Part 2 video, optionally an AAC
// sine) for the shell's movie player tests, showing the same four-quadrant
// test card as the Ogg movie maker. Tests only.
//
//   lumo-test-m4v-maker OUT WIDTH HEIGHT FPS FRAMES HZ
//
// HZ 0 writes no sound.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The test card: top-left, top-right, bottom-left, bottom-right.
const unsigned char kCard[4][3] = {{220, 40, 40}, {40, 200, 60}, {50, 60, 210}, {230, 230, 230}};
// Serves the encoder set-up, the sine and the sound clock alike; with a time base of 1/44100 a
// sound timestamp is a sample count.
const int kSoundRate = 44100;

int Fail(const char* what)
{
    std::fprintf(stderr, "lumo-test-m4v-maker: %s\n", what);
    return 1;
}

// Sends one frame (null: the end) and writes every packet that comes out.
bool Encode(AVFormatContext* format, AVCodecContext* codec, AVStream* stream, AVFrame* frame)
{
    // A null frame puts the encoder into draining, after which it accepts no more frames; main
    // does this once per stream, after the last picture.
    if (avcodec_send_frame(codec, frame) < 0)
        return false;
    AVPacket* packet = av_packet_alloc();
    int result = 0;
    // One frame may give no packet, one or several, as the encoder can hold frames back. Emptying
    // it here leaves it ready for the next frame.
    while ((result = avcodec_receive_packet(codec, packet)) == 0)
    {
        // The muxer may replace the stream's time base when the header is written. At 25 fps,
        // picture 5 has timestamp 5 in units of 1/25; for a stream base of 1/12800 it becomes
        // 2560.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (av_interleaved_write_frame(format, packet) < 0)
            result = AVERROR(EIO);
    }
    av_packet_free(&packet);
    // EAGAIN means the encoder wants another frame, EOF that draining is complete; both are normal
    // ends.
    return result == AVERROR(EAGAIN) || result == AVERROR_EOF;
}

// Adds a stream to the format and opens its encoder, giving null on failure. The setUp callback
// supplies what differs between picture and sound and has to run before avcodec_open2, which fixes
// the settings. Call it before the file header is written, since the header describes the streams.
AVCodecContext* OpenEncoder(AVFormatContext* format, AVCodecID id, AVStream*& stream,
                            void (*setUp)(AVCodecContext*, const AVCodec*, void*), void* data)
{
    const AVCodec* codec = avcodec_find_encoder(id);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    stream = context ? avformat_new_stream(format, nullptr) : nullptr;
    if (!stream)
        return nullptr;
    setUp(context, codec, data);
    // MP4 keeps the codec configuration in the file's header instead of in the packets, and the
    // encoder must know that before it opens.
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The parameters are copied after opening because the encoder creates its configuration data
    // then.
    if (avcodec_open2(context, codec, nullptr) < 0 || avcodec_parameters_from_context(stream->codecpar, context) < 0)
        return nullptr;
    // Only a wish to the muxer; Encode converts to whatever base the stream ends up with.
    stream->time_base = context->time_base;
    return context;
}

struct VideoSetUp
{
    int width, height, fps;
};

void SetUpVideo(AVCodecContext* c, const AVCodec*, void* data)
{
    const VideoSetUp& v = *static_cast<VideoSetUp*>(data);
    c->width = v.width;
    c->height = v.height;
    // One tick is one picture, so main can use the frame number as timestamp.
    c->time_base = AVRational{1, v.fps};
    c->framerate = AVRational{v.fps, 1};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // At most ten pictures from one key frame to the next, which gives a seek places to land.
    c->gop_size = 10;
    // Flat colours come out as they went in.
    c->qmin = c->qmax = 2;
}

void SetUpAudio(AVCodecContext* c, const AVCodec*, void*)
{
    // Planar floats: the single channel lies in data[0], where main writes the sine.
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = kSoundRate;
    c->bit_rate = 128000;
    av_channel_layout_default(&c->ch_layout, 1);
    c->time_base = AVRational{1, kSoundRate};
}

// The card as a YUV picture of the encoder's size.
AVFrame* MakeCard(int width, int height)
{
    std::vector<unsigned char> rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Row half picks 0 or 2, column half adds 0 or 1. In a 64x48 picture, pixel (40, 10)
            // gives 0 + 1, the top-right colour. With an odd size the right or bottom half is the
            // larger.
            const unsigned char* c = kCard[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
            for (int i = 0; i < 3; ++i)
                rgb[(size_t(y) * width + x) * 3 + i] = c[i];
        }
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    // The buffer's size follows from format, width and height, so these are set first.
    if (av_frame_get_buffer(frame, 0) < 0)
        return nullptr;
    // Source and target sizes are equal, so nothing is scaled; only the colours are converted.
    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P,
                                     SWS_POINT, nullptr, nullptr, nullptr);
    const uint8_t* planes[1] = {rgb.data()};
    const int strides[1] = {width * 3};
    sws_scale(sws, planes, strides, 0, height, frame->data, frame->linesize);
    sws_freeContext(sws);
    return frame;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 7)
        return Fail("usage: lumo-test-m4v-maker OUT WIDTH HEIGHT FPS FRAMES HZ");
    VideoSetUp video{std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4])};
    const int frames = std::atoi(argv[5]);
    const double hertz = std::atof(argv[6]);
    av_log_set_level(AV_LOG_ERROR);
    // atoi gives 0 for text that is no number, which ends here too. Two pixels each way is the
    // least that shows all four quadrants.
    if (video.width < 2 || video.height < 2 || video.fps < 1 || frames < 1)
        return Fail("bad size, rate or frame count");
    AVFormatContext* format = nullptr;
    // The container is named outright, so the extension of OUT does not choose it.
    if (avformat_alloc_output_context2(&format, nullptr, "mp4", argv[1]) < 0)
        return Fail("no MP4 muxer");
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVCodecContext* videoCodec = OpenEncoder(format, AV_CODEC_ID_MPEG4, videoStream, SetUpVideo, &video);
    AVCodecContext* audioCodec = hertz > 0 ? OpenEncoder(format, AV_CODEC_ID_AAC, audioStream, SetUpAudio, nullptr)
                                           : nullptr;
    if (!videoCodec || (hertz > 0 && !audioCodec))
        return Fail("no MPEG-4 or AAC encoder");
    if (avio_open(&format->pb, argv[1], AVIO_FLAG_WRITE) < 0 || avformat_write_header(format, nullptr) < 0)
        return Fail("cannot write the file");
    AVFrame* card = MakeCard(video.width, video.height);
    if (!card)
        return Fail("out of memory");
    AVFrame* sound = nullptr;
    int64_t soundAt = 0;
    if (audioCodec)
    {
        sound = av_frame_alloc();
        sound->format = AV_SAMPLE_FMT_FLTP;
        // The encoder takes a fixed number of samples per frame, known only once it is open.
        sound->nb_samples = audioCodec->frame_size;
        sound->sample_rate = kSoundRate;
        av_channel_layout_copy(&sound->ch_layout, &audioCodec->ch_layout);
        if (av_frame_get_buffer(sound, 0) < 0)
            return Fail("out of memory");
    }
    for (int i = 0; i < frames; ++i)
    {
        // The encoder may still hold a reference to the card's buffer; in that case the frame gets
        // its own copy with the same picture.
        if (av_frame_make_writable(card) < 0)
            return Fail("out of memory");
        card->pts = i;
        if (!Encode(format, videoCodec, videoStream, card))
            return Fail("the picture does not encode");
        // Sound up to the end of this picture.
        while (sound && soundAt < int64_t(i + 1) * kSoundRate / video.fps)
        {
            av_frame_make_writable(sound);
            float* out = reinterpret_cast<float*>(sound->data[0]);
            // The phase comes from the position in the whole track, so the sine runs on without a
            // jump between sound frames. At 25 fps a picture lasts 1764 samples; with 1024 per
            // frame, picture 0 is followed by two sound frames (up to 2048) and picture 1 by two
            // more (up to 4096).
            for (int n = 0; n < sound->nb_samples; ++n)
                out[n] = 0.5f * float(std::sin(2.0 * M_PI * hertz * double(soundAt + n) / kSoundRate));
            sound->pts = soundAt;
            soundAt += sound->nb_samples;
            if (!Encode(format, audioCodec, audioStream, sound))
                return Fail("the sound does not encode");
        }
    }
    // Both encoders are drained before the trailer, as no packet can follow it.
    if (!Encode(format, videoCodec, videoStream, nullptr) || (audioCodec && !Encode(format, audioCodec, audioStream, nullptr)))
        return Fail("the end does not encode");
    // The trailer completes the MP4 index, so the output must still be open.
    av_write_trailer(format);
    avio_closep(&format->pb);
    av_frame_free(&card);
    // Without sound this frame and the audio context are null, which the FFmpeg free functions
    // accept.
    av_frame_free(&sound);
    avcodec_free_context(&videoCodec);
    avcodec_free_context(&audioCodec);
    avformat_free_context(format);
    return 0;
}
