// Writes small Ogg movies for the movie tests: a Theora test card of four
// flat quadrants (full-range colours, as the engine's conversion expects)
// and an optional Vorbis sine. A process of its own: the encoders need
// libvorbis, whose symbols clash with the integer decoder the engine links.
//
//   lumo-test-movie-maker OUT WIDTH HEIGHT FPS_NUM FPS_DEN FRAMES CHANNELS RATE HZ
//
// WIDTH 0 writes no video, CHANNELS 0 no soundtrack. Tests only.
#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

// Under the sanitizers: the Vorbis encoder keeps a block of its set-up for
// more than two channels to the end of the process, which is no fault of
// the engine's.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

// The test card: top-left, top-right, bottom-left, bottom-right.
const unsigned char kCard[4][3] = {{220, 40, 40}, {40, 200, 60}, {50, 60, 210}, {230, 230, 230}};

// Header and body are separate memory belonging to the Ogg stream, so a page is written or copied
// before the stream is used again.
void WritePage(FILE* out, const ogg_page& page)
{
    fwrite(page.header, 1, page.header_len, out);
    fwrite(page.body, 1, page.body_len, out);
}

// Data pages with the time they end at, written in time order so that a
// reader meets sound and pictures together, as in any muxed file.
struct TimedPage
{
    double time;
    std::string bytes;
};

// Copies the page, because its memory is reused by later calls on the stream. A negative time
// stands for a page without a position.
void Keep(std::vector<TimedPage>& pages, const ogg_page& page, double time)
{
    // A page where no packet ends carries no time: it goes with the one before.
    if (time < 0 && !pages.empty())
        time = pages.back().time;
    std::string bytes(reinterpret_cast<const char*>(page.header), page.header_len);
    bytes.append(reinterpret_cast<const char*>(page.body), page.body_len);
    pages.push_back({time, bytes});
}

// Clamps before rounding: pure blue would give a Cb of 128 + 127.5 = 255.5, which must stay 255
// and not wrap to 0.
unsigned char ToByte(double v) { return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : std::lround(v))); }

} // namespace

int main(int argc, char** argv)
{
    if (argc != 10)
    {
        std::fprintf(stderr, "usage: %s OUT WIDTH HEIGHT FPS_NUM FPS_DEN FRAMES CHANNELS RATE HZ\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    const int fpsNum = std::atoi(argv[4]), fpsDen = std::atoi(argv[5]), frames = std::atoi(argv[6]);
    const int channels = std::atoi(argv[7]), rate = std::atoi(argv[8]);
    const double hz = std::atof(argv[9]);
    FILE* out = std::fopen(argv[1], "wb");
    if (!out)
        return 1;
    // One zero dimension is enough to leave the video out.
    const bool video = width > 0 && height > 0;
    const bool audio = channels > 0;

    th_info info;
    th_enc_ctx* encoder = nullptr;
    // These states, like the Vorbis ones below, are set up only when their half is wanted, so each
    // use has to stay under the same video or audio condition.
    ogg_stream_state videoStream, audioStream;
    ogg_packet packet;
    ogg_page page;
    // Theora codes whole 16x16 blocks, so the frame is rounded up: 100 becomes 112, 64 stays 64.
    // The picture size set below tells the player which part to show.
    int frameWidth = (width + 15) & ~15, frameHeight = (height + 15) & ~15;
    if (video)
    {
        th_info_init(&info);
        info.frame_width = frameWidth;
        info.frame_height = frameHeight;
        info.pic_width = width;
        info.pic_height = height;
        info.pic_x = 0;
        info.pic_y = 0;
        info.fps_numerator = fpsNum;
        info.fps_denominator = fpsDen;
        info.aspect_numerator = 1;
        info.aspect_denominator = 1;
        info.colorspace = TH_CS_UNSPECIFIED;
        info.pixel_fmt = TH_PF_420;
        // With no target bitrate the encoder works to the quality setting, on a scale from 0 to
        // 63.
        info.target_bitrate = 0;
        info.quality = 48;
        // The low 6 bits of a granule position count frames since the last key frame, which limits
        // that distance to 64.
        info.keyframe_granule_shift = 6;
        encoder = th_encode_alloc(&info);
        if (!encoder)
        {
            std::fprintf(stderr, "theora encoder refused the settings\n");
            return 1;
        }
        // The serial number ties a page to its stream, so it must differ from the 2 used for
        // sound.
        ogg_stream_init(&videoStream, 1);
        th_comment comment;
        th_comment_init(&comment);
        // The first header alone on the first page, as beginning pages are.
        if (th_encode_flushheader(encoder, &comment, &packet) <= 0)
            return 1;
        ogg_stream_packetin(&videoStream, &packet);
        while (ogg_stream_flush(&videoStream, &page))
            WritePage(out, page);
        // The other headers are only queued here. Ogg wants the first page of every stream before
        // any further page, so they wait until the Vorbis first page is written.
        while (th_encode_flushheader(encoder, &comment, &packet) > 0)
            ogg_stream_packetin(&videoStream, &packet);
        th_comment_clear(&comment);
    }
    vorbis_info vorbisInfo;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_packet vorbisHeaders[3];
    if (audio)
    {
        vorbis_info_init(&vorbisInfo);
        if (vorbis_encode_init_vbr(&vorbisInfo, channels, rate, 0.4f) != 0)
        {
            std::fprintf(stderr, "vorbis encoder refused the settings\n");
            return 1;
        }
        vorbis_comment comment;
        vorbis_comment_init(&comment);
        vorbis_analysis_init(&dsp, &vorbisInfo);
        vorbis_block_init(&dsp, &block);
        vorbis_analysis_headerout(&dsp, &comment, &vorbisHeaders[0], &vorbisHeaders[1], &vorbisHeaders[2]);
        ogg_stream_init(&audioStream, 2);
        // The identification header is flushed alone, as its stream's first page; the other two
        // headers are queued behind it.
        ogg_stream_packetin(&audioStream, &vorbisHeaders[0]);
        while (ogg_stream_flush(&audioStream, &page))
            WritePage(out, page);
        ogg_stream_packetin(&audioStream, &vorbisHeaders[1]);
        ogg_stream_packetin(&audioStream, &vorbisHeaders[2]);
        vorbis_comment_clear(&comment);
    }
    // Flushing ends the header pages, so that the first data packet of each stream starts a new
    // page, as both codecs require.
    if (video)
        while (ogg_stream_flush(&videoStream, &page))
            WritePage(out, page);
    if (audio)
        while (ogg_stream_flush(&audioStream, &page))
            WritePage(out, page);

    std::vector<TimedPage> dataPages;
    if (audio)
    {
        // The sound lasts as long as the pictures: 60 frames at 30000/1001 give 2.002 seconds, or
        // 44144 samples at 22050 Hz. Without video, FRAMES counts thirtieths of a second.
        const double seconds = fpsNum > 0 && video ? static_cast<double>(frames) * fpsDen / fpsNum : frames / 30.0;
        const long total = static_cast<long>(seconds * rate);
        long done = 0;
        while (done < total)
        {
            const long count = total - done < 1024 ? total - done : 1024;
            // The library hands out one array per channel for each chunk; the pointers are fetched
            // anew every time, since its buffer can move as it grows.
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
            for (long i = 0; i < count; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * (done + i) / rate));
            vorbis_analysis_wrote(&dsp, static_cast<int>(count));
            done += count;
        }
        // Zero samples mark the end of the sound, letting the encoder finish its last blocks and
        // flag the last packet.
        vorbis_analysis_wrote(&dsp, 0);
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            // No packet is asked for here because the packets come out of the bitrate manager in
            // the next calls.
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet))
                ogg_stream_packetin(&audioStream, &packet);
        }
        // Takes the full pages first, then the flush below gets the remainder. A Vorbis granule
        // position counts samples up to the page's end, so dividing by the rate gives seconds.
        while (ogg_stream_pageout(&audioStream, &page))
            Keep(dataPages, page, static_cast<double>(ogg_page_granulepos(&page)) / rate);
        while (ogg_stream_flush(&audioStream, &page))
            Keep(dataPages, page, static_cast<double>(ogg_page_granulepos(&page)) / rate);
    }
    if (video)
    {
        std::vector<unsigned char> y(frameWidth * frameHeight), cb(frameWidth * frameHeight / 4),
            cr(frameWidth * frameHeight / 4);
        // Covers the padded frame but splits at half the picture: with height 100, rows 50 to 111
        // are bottom. The padding thus continues the card's colours and puts no extra edge beside
        // the visible part.
        for (int row = 0; row < frameHeight; ++row)
            for (int column = 0; column < frameWidth; ++column)
            {
                const unsigned char* c = kCard[(row < height / 2 ? 0 : 2) + (column < width / 2 ? 0 : 1)];
                const double r = c[0], g = c[1], b = c[2];
                y[row * frameWidth + column] = ToByte(0.299 * r + 0.587 * g + 0.114 * b);
                // Each 2x2 block takes its chroma from its top-left pixel, without averaging. If
                // half the width is 5, columns 4 and 5 share the left colour's chroma.
                if (!(row & 1) && !(column & 1))
                {
                    const int at = (row / 2) * (frameWidth / 2) + column / 2;
                    cb[at] = ToByte(128 - 0.168736 * r - 0.331264 * g + 0.5 * b);
                    cr[at] = ToByte(128 + 0.5 * r - 0.418688 * g - 0.081312 * b);
                }
            }
        th_ycbcr_buffer planes;
        // The planes point into the vectors, which must live until the last frame is submitted.
        planes[0] = {frameWidth, frameHeight, frameWidth, y.data()};
        planes[1] = {frameWidth / 2, frameHeight / 2, frameWidth / 2, cb.data()};
        planes[2] = {frameWidth / 2, frameHeight / 2, frameWidth / 2, cr.data()};
        for (int frame = 0; frame < frames; ++frame)
        {
            if (th_encode_ycbcr_in(encoder, planes) != 0)
                return 1;
            // The flag on the last frame marks its packet as the end of the stream.
            while (th_encode_packetout(encoder, frame == frames - 1, &packet) > 0)
                ogg_stream_packetin(&videoStream, &packet);
            // th_granule_time turns the position into the time the page's last finished frame
            // ends, and gives a negative value when no packet ends there.
            while (ogg_stream_pageout(&videoStream, &page))
                Keep(dataPages, page, th_granule_time(encoder, ogg_page_granulepos(&page)));
        }
        while (ogg_stream_flush(&videoStream, &page))
            Keep(dataPages, page, th_granule_time(encoder, ogg_page_granulepos(&page)));
        // Freed only now, as the page times above still need the encoder.
        th_encode_free(encoder);
        ogg_stream_clear(&videoStream);
    }
    // Stability matters: pages of one stream can share a time, for instance through Keep, and must
    // stay in sequence. At equal times sound goes before pictures, having been added first.
    std::stable_sort(dataPages.begin(), dataPages.end(),
                     [](const TimedPage& a, const TimedPage& b) { return a.time < b.time; });
    for (const TimedPage& timed : dataPages)
        fwrite(timed.bytes.data(), 1, timed.bytes.size(), out);
    if (audio)
    {
        ogg_stream_clear(&audioStream);
        // Block, then analysis state, then info: each refers to the one cleared after it.
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
        vorbis_info_clear(&vorbisInfo);
    }
    std::fclose(out);
    return 0;
}
