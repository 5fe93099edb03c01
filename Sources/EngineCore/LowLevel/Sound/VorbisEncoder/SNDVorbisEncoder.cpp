// Built apart from the engine's sources (see SNDVorbisEncoder.h): only
// SNDEncodeVorbisPCM stays global once linked with the Vorbis library.
#include "EngineCore/LowLevel/Sound/SNDVorbisEncoder.h"

#include <vorbis/vorbisenc.h>

namespace {

const uint32_t kPieceSamples = 8192;

// The header and body point into memory the stream owns and reuses, so the sink must write or copy
// the bytes before it returns.
void SendPage(const ogg_page& page, SNDVorbisPageSink sink, void* context)
{
    sink(context, page.header, static_cast<uint32_t>(page.header_len));
    sink(context, page.body, static_cast<uint32_t>(page.body_len));
}

// Every finished block through analysis and the bit-rate manager into the
// stream; finished pages out. True once the end-of-stream page went out.
bool DrainBlocks(vorbis_dsp_state& dsp, vorbis_block& block, ogg_stream_state& stream, SNDVorbisPageSink sink,
                 void* context)
{
    bool ended = false;
    while (vorbis_analysis_blockout(&dsp, &block) == 1)
    {
        // The null packet leaves the encoded data to the bit-rate manager, which hands out the
        // packets in the loop below.
        vorbis_analysis(&block, nullptr);
        vorbis_bitrate_addblock(&block);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&dsp, &packet))
        {
            ogg_stream_packetin(&stream, &packet);
            ogg_page page;
            // A page comes out only once enough data has gathered or the stream ends, so a pass
            // may send nothing.
            while (!ended && ogg_stream_pageout(&stream, &page))
            {
                SendPage(page, sink, context);
                ended = ogg_page_eos(&page) != 0;
            }
        }
    }
    return ended;
}

} // namespace

extern "C" int SNDEncodeVorbisPCM(const int16_t* samples, uint32_t count, uint32_t rate, float quality,
                                  const char* encoder, uint32_t serial, SNDVorbisPageSink sink, void* context)
{
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 1, static_cast<long>(rate), quality) != 0)
    {
        vorbis_info_clear(&info);
        return 0;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", encoder);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, static_cast<int>(serial));

    ogg_packet identification, comments, codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &identification, &comments, &codebooks);
    ogg_stream_packetin(&stream, &identification);
    ogg_stream_packetin(&stream, &comments);
    ogg_stream_packetin(&stream, &codebooks);
    ogg_page page;
    // Flushing closes the page after the three headers, because audio in an Ogg Vorbis stream has
    // to begin on a fresh page.
    while (ogg_stream_flush(&stream, &page))
        SendPage(page, sink, context);

    bool ended = false;
    for (uint32_t at = 0; at < count && !ended;)
    {
        // With 20000 samples the pieces are 8192, 8192 and 3616.
        const uint32_t piece = count - at < kPieceSamples ? count - at : kPieceSamples;
        float** channels = vorbis_analysis_buffer(&dsp, static_cast<int>(piece));
        // Brings the samples into the -1 to 1 range the analysis works on: -32768 becomes -1.0 and
        // 16384 becomes 0.5.
        for (uint32_t i = 0; i < piece; ++i)
            channels[0][i] = static_cast<float>(samples[at + i]) * (1.0f / 32768.0f);
        vorbis_analysis_wrote(&dsp, static_cast<int>(piece));
        at += piece;
        // A count of 0 marks the end of the input; it has to come before the last drain, which
        // otherwise would not meet the end-of-stream page.
        if (at == count)
            vorbis_analysis_wrote(&dsp, 0);
        ended = DrainBlocks(dsp, block, stream, sink, context);
    }
    // An empty recording skips the loop, so its end is marked here.
    if (!count)
    {
        vorbis_analysis_wrote(&dsp, 0);
        DrainBlocks(dsp, block, stream, sink, context);
    }

    // The block and the analysis state refer to the info, so the info is cleared last.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return 1;
}
