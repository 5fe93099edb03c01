/*
 * Exercises an Ogg stream read from memory, first through its raw seek, tell and read callbacks
 * and then through whole streams. The callback test works on a bare Source, whose position is the
 * state the three callbacks share. The stream tests open images that are freshly encoded, loaded
 * from disk, cut or altered, then compare the PCM byte counts, cursors and end flag after reads
 * and seeks. Byte counts follow from 16-bit samples: frames x channels x 2.
 */
#include "SoundFixture.h"

#include "EngineCore/LowLevel/Sound/OGGMemoryStream.h"

#include <algorithm>
#include <cstdio>

using namespace Orrery::EngineCore;

TEST(OGGMemoryStreamTest, SeeksNeverLeaveTheData)
{
    const uint8_t data[10] = {};
    // Start, offset, whence and the position expected in ten bytes of data. Out-of-range targets
    // clamp: 4 - 5 gives 0 and 4 + 7 gives 10. The INT64_MAX row would overflow if the sum were
    // formed in 64 signed bits before clamping. The SEEK_END row expects 10 despite its offset of
    // -2, and the unknown whence 9 leaves the position at 4.
    const struct
    {
        uint64_t from;
        int64_t offset;
        int whence;
        uint64_t to;
    } cases[] = {
        {4, 3, SEEK_SET, 3},         {4, 11, SEEK_SET, 10},       {4, -1, SEEK_SET, 0},
        {4, 3, SEEK_CUR, 7},         {4, 7, SEEK_CUR, 10},        {4, INT64_MAX, SEEK_CUR, 10},
        {4, -3, SEEK_CUR, 1},        {4, -5, SEEK_CUR, 0},        {4, INT64_MIN, SEEK_CUR, 0},
        {4, -2, SEEK_END, 10},       {10, 5, SEEK_CUR, 10},       {4, 0, 9, 4},
    };
    for (const auto& c : cases)
    {
        // A fresh source for each row, so that no row starts from where the last one ended.
        OGGMemoryStream::Source source = {data, sizeof(data), c.from};
        // A clamped seek still reports success, as does the unknown whence.
        EXPECT_EQ(OGGMemoryStream::SeekCallback(&source, c.offset, c.whence), 0);
        EXPECT_EQ(source.position, c.to) << c.from << " " << c.offset << " " << c.whence;
        EXPECT_EQ(OGGMemoryStream::TellCallback(&source), static_cast<long>(c.to));
    }
    uint8_t out[8];
    OGGMemoryStream::Source source = {data, sizeof(data), 6};
    // Eight bytes are asked for at position 6 of 10, so the four left are delivered and the next
    // read gives 0.
    EXPECT_EQ(OGGMemoryStream::ReadCallback(out, 1, 8, &source), 4u);
    EXPECT_EQ(source.position, 10u);
    EXPECT_EQ(OGGMemoryStream::ReadCallback(out, 1, 8, &source), 0u);
    // Back at the start there is data to read, so the 0 below can't come from reaching the end.
    // SIZE_MAX x 2 doesn't fit in size_t, and out holds only 8 bytes.
    source.position = 0;
    EXPECT_EQ(OGGMemoryStream::ReadCallback(out, SIZE_MAX, 2, &source), 0u) << "no wrapped product";
}

TEST(OGGMemoryStreamTest, DecodesSeeksAndRewindsAnImage)
{
    CommandOracle::ScratchFolder scratch;
    const std::string ogg = SoundFixture::MakeOgg(scratch, 30000, 2, 44100);
    ASSERT_FALSE(ogg.empty());
    OGGMemoryStream stream;
    ASSERT_TRUE(stream.Open(ogg.data(), static_cast<uint32_t>(ogg.size())));
    EXPECT_EQ(stream.GetChannels(), 2);
    EXPECT_EQ(stream.GetRate(), 44100);
    // 30000 frames x 2 channels x 2 bytes.
    EXPECT_EQ(stream.GetPCMSize(), 120000);
    EXPECT_NEAR(stream.GetDuration(), 30000.0f / 44100.0f, 2e-3f);
    std::vector<uint8_t> pcm(200000);
    EXPECT_EQ(stream.Read(pcm.data(), 50000), 50000);
    EXPECT_EQ(stream.GetPCMCursor(), 50000);
    // More is asked for than remains: 120000 - 50000 leaves 70000.
    EXPECT_EQ(stream.Read(pcm.data(), 200000), 70000) << "the rest, then the end";
    EXPECT_EQ(stream.Read(pcm.data(), 100), 0);
    // A stereo frame takes 4 bytes, so 40003 rounds down to frame 10000, which is byte 40000.
    ASSERT_TRUE(stream.SeekPCMBytes(40003));
    EXPECT_EQ(stream.GetPCMCursor(), 40000) << "whole frames";
    ASSERT_TRUE(stream.Rewind());
    EXPECT_EQ(stream.GetPCMCursor(), 0);
    stream.Close();
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(stream.GetChannels(), 0);
    EXPECT_EQ(stream.GetPCMSize(), -1);
    EXPECT_TRUE(stream.Rewind()) << "nothing to rewind";
    // A closed stream answers -1, unlike the 0 of an open one at its end.
    EXPECT_EQ(stream.Read(pcm.data(), 10), -1);
}

TEST(OGGMemoryStreamTest, HostileImagesFailOrDecodeWithinBounds)
{
    CommandOracle::ScratchFolder scratch;
    const std::string ogg = SoundFixture::MakeOgg(scratch, 8000, 1, 22050);
    ASSERT_GT(ogg.size(), 200u);
    std::vector<std::string> images = {std::string(), "OggS", ogg.substr(0, ogg.size() / 2), ogg.substr(0, 58)};
    std::string flipped = ogg;
    // The first 100 bytes stay intact; from there one byte in 37 is altered.
    for (size_t i = 100; i < flipped.size(); i += 37)
        flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    images.push_back(flipped);
    std::string zeroed = ogg;
    for (size_t i = ogg.size() / 3; i < ogg.size(); ++i)
        zeroed[i] = 0;
    images.push_back(zeroed);
    for (size_t n = 0; n < images.size(); ++n)
    {
        // Copies on the heap so that a read past the end shows under ASan.
        std::vector<uint8_t> bytes(images[n].begin(), images[n].end());
        OGGMemoryStream stream;
        // Refusing an image is a valid outcome; only those that open go through the reads and
        // seeks below.
        if (!stream.Open(bytes.empty() ? nullptr : bytes.data(), static_cast<uint32_t>(bytes.size())))
            continue;
        std::vector<uint8_t> pcm(4096);
        int64_t total = 0;
        // The limit on total ends the loop even if the decoder keeps on producing data; the check
        // after it then fails.
        for (int32_t got; (got = stream.Read(pcm.data(), 4096)) > 0 && total < 1000000;)
        {
            EXPECT_LE(got, 4096);
            total += got;
        }
        // 8000 mono frames make 16000 bytes, with one buffer of slack.
        EXPECT_LE(total, 8000 * 2 + 4096) << n;
        // The results are ignored: a damaged image may refuse either call, but neither may crash.
        stream.SeekPCMBytes(UINT64_MAX);
        stream.Rewind();
    }
}

// A failed seek leaves the decoder without a position (-1); asking the time
// then made the decoder look up a stream before the first and divide by its
// rate. The image's last page is damaged so that the seek fails.
TEST(OGGMemoryStreamTest, CursorsAfterAFailedSeekAreZeroNotACrash)
{
    const std::string image = CommandOracle::ReadFile(LUMO_TEST_DATA_DIR "/Sound/seek-fails.ogg");
    ASSERT_FALSE(image.empty());
    std::vector<uint8_t> bytes(image.begin(), image.end());
    OGGMemoryStream stream;
    ASSERT_TRUE(stream.Open(bytes.data(), static_cast<uint32_t>(bytes.size())));
    // An odd size, so that a request is never a whole number of 16-bit samples.
    std::vector<uint8_t> pcm(4097);
    uint64_t total = 0;
    for (int32_t got; (got = stream.Read(pcm.data(), 4097)) > 0;)
        total += static_cast<uint32_t>(got);
    // The target is half of what really decoded, not of a length the image claims.
    stream.SeekPCMBytes(total / 2);
    EXPECT_GE(stream.GetTimeCursor(), 0.0f);
    EXPECT_GE(stream.GetPCMCursor(), 0);
}

TEST(OGGMemoryStreamTest, AForgedLastGranuleIsReportedAndReadingStopsAtTheEndOfTheStream)
{
    // A file can claim any length; 2^62 samples made the byte size wrap.
    // Several audio pages, so that only the end moves (the reader takes the
    // start from the first audio page).
    CommandOracle::ScratchFolder scratch;
    const int64_t frames = 100000;
    const std::string ogg = SoundFixture::MakeOgg(scratch, frames, 1, 22050);
    ASSERT_FALSE(ogg.empty());
    const struct
    {
        uint64_t granule;
        int64_t pcmSize;
    } cases[] = {{frames, frames * 2}, {1ull << 40, int64_t(1) << 41}, {1ull << 62, -1}, {INT64_MAX, -1}};
    // The first row writes the true length and serves as the control. 2^40 frames still double to
    // 2^41 bytes, but 2^62 frames would need 2^63, one more than int64_t holds, so the size is
    // reported as -1.
    for (const auto& c : cases)
    {
        const std::string forged = SoundFixture::WithLastGranule(ogg, c.granule);
        ASSERT_FALSE(forged.empty());
        std::vector<uint8_t> bytes(forged.begin(), forged.end());
        OGGMemoryStream stream;
        ASSERT_TRUE(stream.Open(bytes.data(), static_cast<uint32_t>(bytes.size()))) << c.granule;
        EXPECT_EQ(stream.GetPCMSize(), c.pcmSize) << c.granule;
        std::vector<uint8_t> pcm(65536);
        int64_t total = 0;
        for (int32_t got; (got = stream.Read(pcm.data(), 65536)) > 0;)
            total += got;
        // Whatever length is claimed, about 200000 bytes decode, give or take 4096.
        EXPECT_GE(total, frames * 2 - 4096) << c.granule;
        EXPECT_LE(total, frames * 2 + 4096) << c.granule;
        EXPECT_GE(stream.GetPCMCursor(), 0) << c.granule;
    }
}

// A read that met a decoding error after decoded data answered -1, losing
// what the buffer had received. A cut image keeps what the command-line
// decoder keeps of it; a damaged page keeps what precedes it.
TEST(OGGMemoryStreamTest, ACutOrDamagedImageAnswersWhatDecodedBeforeTheFault)
{
    CommandOracle::ScratchFolder scratch;
    const std::string clean = SoundFixture::MakeOgg(scratch, 176400, 1, 44100, "whitenoise");
    ASSERT_GT(clean.size(), 4096u);
    std::vector<size_t> pages;
    // Collects the offset where each page begins, by its capture pattern.
    for (size_t at = clean.find("OggS"); at != std::string::npos; at = clean.find("OggS", at + 4))
        pages.push_back(at);
    ASSERT_GE(pages.size(), 6u);
    std::string damaged = clean;
    // An Ogg page carries a checksum over its whole length, so one altered byte is enough to
    // invalidate it. With six pages or more, the middle one has others on both sides.
    damaged[pages[pages.size() / 2] + 40] ^= 0x5A;
    const std::string cut = clean.substr(0, clean.size() / 2);
    CommandOracle::WriteFile(scratch.File("cut.ogg"), cut.data(), cut.size());
    int status = 1;
    // Raw output has no header, so the file's size is the PCM byte count itself.
    CommandOracle::Run("oggdec -Q -R -o " + scratch.File("cut.raw") + " " + scratch.File("cut.ogg"), &status);
    ASSERT_EQ(status, 0);
    const std::string cutOracle = CommandOracle::ReadFile(scratch.File("cut.raw"));
    ASSERT_GT(cutOracle.size(), 0u);

    // The spare 4096 bytes let a read that delivers too much show up in the count.
    std::vector<uint8_t> whole(176400 * 2 + 4096);
    OGGMemoryStream reference;
    ASSERT_TRUE(reference.Open(clean.data(), static_cast<uint32_t>(clean.size())));
    ASSERT_EQ(reference.Read(whole.data(), static_cast<uint32_t>(whole.size())), 176400 * 2);
    EXPECT_TRUE(reference.LastReadReachedEnd());
    const struct
    {
        const char* what;
        const std::string& image;
        size_t expected; // 0: fewer bytes than the whole, any number
    } cases[] = {{"cut in half", cut, cutOracle.size()}, {"a damaged page", damaged, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes(c.image.begin(), c.image.end());
        OGGMemoryStream stream;
        ASSERT_TRUE(stream.Open(bytes.data(), static_cast<uint32_t>(bytes.size())));
        std::vector<uint8_t> pcm(whole.size());
        // The buffer could hold the whole clean stream, so a short count comes from the fault and
        // not from lack of room.
        const int32_t got = stream.Read(pcm.data(), static_cast<uint32_t>(pcm.size()));
        ASSERT_GT(got, 0);
        if (c.expected)
            EXPECT_EQ(static_cast<size_t>(got), c.expected);
        else
        {
            EXPECT_LT(got, 176400 * 2);
            // This flag is how a caller tells a stop at damage from the real end; the next read
            // then resumes with later data.
            EXPECT_FALSE(stream.LastReadReachedEnd()) << "reading on goes past the damage";
            std::vector<uint8_t> rest(pcm.size());
            EXPECT_GT(stream.Read(rest.data(), static_cast<uint32_t>(rest.size())), 0);
        }
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + got, whole.begin())) << "what precedes the fault";
    }
}
