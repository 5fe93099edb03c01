/*
 * Tests the NRV2B, zlib and LZMA decoders with streams built bit by bit here or made by
 * independent encoders. In each decoder call the length argument carries the destination's
 * capacity in and the number of bytes produced out, so it has to be set again before every call.
 * Valid streams must reproduce their data, while truncated, corrupted or oversized ones must fail
 * or at least stay within their buffers. The comparisons with the UCL library are built only when
 * LUMO_HAVE_UCL is defined.
 */
#include "EngineCore/LowLevel/Core/Compression.h"
#include "CommandOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lzma.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#if defined(LUMO_HAVE_UCL)
#include <ucl/ucl.h>
#endif

using namespace Orrery::EngineCore;

namespace {
typedef std::vector<uint8_t> Bytes;

// Writes NRV2B streams bit by bit in the order the decoder takes them: a
// bit byte is reserved when its first bit is written, and bytes written in
// between follow it, as the decoder's refills expect.
class Nrv2bWriter
{
public:
    // A 1 bit announces a literal. The bit goes first, so that a bit byte it opens lands before
    // the literal itself.
    void Literal(uint8_t byte)
    {
        Bit(1);
        Byte(byte);
    }

    // copyCount bytes (at least 2) from offset bytes back.
    void Match(uint32_t offset, uint32_t copyCount)
    {
        Bit(0);
        uint32_t value = offset - 1;
        // The upper part of the offset is shifted by 3 because prefix value 2 is taken by
        // RepeatMatch. An offset of 4 gives value 3, so Prefix(3) and then the byte 3.
        Prefix((value >> 8) + 3);
        Byte(static_cast<uint8_t>(value));
        // The decoder copies one byte more for offsets above 0xD00, so the length written for them
        // is one smaller.
        Length(copyCount - 1 - (offset > 0xD00 ? 1 : 0));
    }

    // Prefix value 2, the smallest one in use, stands for the previous match's offset, so no
    // offset byte follows.
    void RepeatMatch(uint32_t copyCount)
    {
        Bit(0);
        Prefix(2);
        Length(copyCount - 1);
    }

    // The marker is a match whose offset field comes to 0xFFFFFFFF: (0x1000002 - 3) << 8 is
    // 0xFFFFFF00, and the byte 0xFF fills the rest. No length follows it, so 0xFF is the last byte
    // of the stream.
    Bytes End()
    {
        Bit(0);
        Prefix(0x1000002);
        Byte(0xFF);
        return m_out;
    }

private:
    // Bits fill a byte from the top down, so the first bit of a new byte is worth 0x80. The
    // current bit byte is kept as an index because raw bytes may have been appended after it and
    // push_back may move the storage.
    void Bit(uint32_t bit)
    {
        if (m_bitsLeft == 0)
        {
            m_bitPosition = m_out.size();
            m_out.push_back(0);
            m_bitsLeft = 8;
        }
        --m_bitsLeft;
        m_out[m_bitPosition] |= static_cast<uint8_t>(bit << m_bitsLeft);
    }
    void Byte(uint8_t byte) { m_out.push_back(byte); }

    // The bits after the leading 1, each followed by 0 (more) or 1 (last).
    void Prefix(uint32_t value)
    {
        // Finds the highest set bit, so value must not be 0. A value of 1 would write no bits at
        // all; the callers pass 2 or more.
        int top = 31;
        while (!(value >> top))
            --top;
        // For value 5, binary 101, the bits written are 0 0 1 1: data 0, more, data 1, last.
        for (int b = top - 1; b >= 0; --b)
        {
            Bit((value >> b) & 1);
            Bit(b == 0);
        }
    }

    // Lengths 1 to 3 take two bits. The pair 00 announces the long form, so k must not be 0; 4 is
    // written as 00 and Prefix(2), 5 as 00 and Prefix(3).
    void Length(uint32_t k)
    {
        if (k < 4)
        {
            Bit(k >> 1);
            Bit(k & 1);
            return;
        }
        Bit(0);
        Bit(0);
        Prefix(k - 2);
    }

    Bytes m_out;
    size_t m_bitPosition = 0;
    int m_bitsLeft = 0;
};

// The output is cut to the reported length on failure too, so tests can check what was produced
// before the decoder stopped. The capacity check comes first, since a larger length would make
// resize invent bytes.
bool DecodeLZ(const Bytes& source, uint32_t capacity, Bytes& output)
{
    output.assign(capacity, 0);
    uint32_t length = capacity;
    bool ok = Compression::DecompressLZ(source.data(), static_cast<uint32_t>(source.size()), output.data(), length);
    EXPECT_LE(length, capacity);
    output.resize(length);
    return ok;
}

// Kind 0 is random noise that hardly compresses, kind 1 is text of repeated words, and kind 2 is
// the same text with about one byte in 50 replaced at random. The same seed gives the same bytes.
Bytes Sample(size_t size, int kind, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    const char* words[] = {"orrery ", "engine ", "scene ", "mesh ", "\n", "texture "};
    size_t j = 0;
    while (j < size)
    {
        if (kind == 0)
        {
            bytes[j++] = static_cast<uint8_t>(random());
        }
        else
        {
            const char* word = words[random() % 6];
            for (size_t w = 0; word[w] && j < size; ++w)
                bytes[j++] = static_cast<uint8_t>(kind == 2 && random() % 50 == 0 ? random() : word[w]);
        }
    }
    return bytes;
}

// Properties + raw data, as the engine stores LZMA; with the end marker
// unless withoutEndMarker.
Bytes EncodeLZMA(const Bytes& data, bool withoutEndMarker, uint32_t preset = 6)
{
    lzma_options_lzma options;
    lzma_lzma_preset(&options, preset);
    // The plain LZMA1 encoder writes an end marker; the extended filter with ext_flags 0 leaves it
    // out.
    lzma_filter filters[2] = {{withoutEndMarker ? LZMA_FILTER_LZMA1EXT : LZMA_FILTER_LZMA1, &options},
                              {LZMA_VLI_UNKNOWN, nullptr}};
    options.ext_flags = 0;
    Bytes out(data.size() + data.size() / 2 + 1024);
    // The raw data starts right after the five property bytes. The encoder moves position on to
    // the end of what it wrote, which then gives the stream's size.
    size_t position = 5;
    lzma_filter propertyFilter = {LZMA_FILTER_LZMA1, &options};
    EXPECT_EQ(lzma_properties_encode(&propertyFilter, out.data()), LZMA_OK);
    EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), out.data(), &position, out.size()),
              LZMA_OK);
    out.resize(position);
    return out;
}

// Keeps to the contract of DecodeLZ: capacity in, output cut to the length reported, whether or
// not decoding succeeded.
bool DecodeLZMA(const Bytes& source, uint32_t capacity, Bytes& output)
{
    output.assign(capacity, 0);
    uint32_t length = capacity;
    bool ok = Compression::DecompressLZMA(source.data(), static_cast<uint32_t>(source.size()), output.data(), length);
    output.resize(length);
    return ok;
}
} // namespace

// ---------------------------------------------------------------------------
// NRV2B

TEST(CompressionTest, LZEndMarkerOnlyStreamDecodesToNothing)
{
    Bytes stream = Nrv2bWriter().End();
    uint32_t length = 0;
    // With a capacity of 0 a null destination is accepted, as the marker produces no bytes.
    EXPECT_TRUE(Compression::DecompressLZ(stream.data(), static_cast<uint32_t>(stream.size()), nullptr, length));
    EXPECT_EQ(length, 0u);
    Bytes output;
    EXPECT_TRUE(DecodeLZ(stream, 16, output));
    EXPECT_TRUE(output.empty());
}

TEST(CompressionTest, LZDecodesLiteralsMatchesAndRepeatedOffsets)
{
    Nrv2bWriter writer;
    for (char c : std::string("abcd"))
        writer.Literal(static_cast<uint8_t>(c));
    writer.Match(4, 6);   // abcdab
    writer.Literal('x');
    writer.RepeatMatch(3); // the last offset again: 4 back from "x" -> dab
    // Each copied byte becomes the source of the next, so the copy has to run byte by byte. Its
    // length of 39 also takes the long form of the length code.
    writer.Match(1, 40);   // overlapping run of one byte
    Bytes output;
    ASSERT_TRUE(DecodeLZ(writer.End(), 100, output));
    std::string expected = "abcdabcdab" "x" "dab" + std::string(40, 'b');
    EXPECT_EQ(std::string(output.begin(), output.end()), expected);
}

TEST(CompressionTest, LZFailsOnAnExtraByteButKeepsTheOutput)
{
    Nrv2bWriter writer;
    writer.Literal('a');
    writer.Literal('b');
    Bytes stream = writer.End();
    stream.push_back(0);
    Bytes output;
    // Success requires the end marker to be the end of the source, so one leftover byte fails the
    // call after both literals are out.
    EXPECT_FALSE(DecodeLZ(stream, 2, output));
    EXPECT_EQ(std::string(output.begin(), output.end()), "ab");
}

TEST(CompressionTest, LZRefusesWritesPastTheDestination)
{
    Nrv2bWriter writer;
    writer.Literal('a');
    writer.Match(1, 9); // 10 bytes in all
    Bytes stream = writer.End();
    Bytes output;
    EXPECT_TRUE(DecodeLZ(stream, 10, output));
    EXPECT_FALSE(DecodeLZ(stream, 9, output)); // the match would end one byte past it
    // The match is refused as a whole, not clipped to the room left, so only the literal remains.
    EXPECT_EQ(output.size(), 1u);

    Nrv2bWriter literals;
    literals.Literal('a');
    literals.Literal('b');
    EXPECT_FALSE(DecodeLZ(literals.End(), 1, output));
    EXPECT_EQ(output.size(), 1u);
}

TEST(CompressionTest, LZRefusesAMatchBeforeTheStartOfTheOutput)
{
    Nrv2bWriter writer;
    writer.Literal('a');
    writer.Match(2, 2);
    Bytes output;
    // Only one byte has been written when the match asks for the one two back.
    EXPECT_FALSE(DecodeLZ(writer.End(), 10, output));
}

// The bit reader fetched a new bit byte from past the end of a truncated
// source before checking its length.
TEST(CompressionTest, TruncatedLZStreamIsNotReadPastItsEnd)
{
    Nrv2bWriter writer;
    for (int j = 0; j < 20; ++j)
        writer.Literal(static_cast<uint8_t>('a' + j));
    writer.Match(20, 30);
    Bytes stream = writer.End();
    // The last byte belongs to the end marker, so every shorter prefix is incomplete and must
    // fail.
    for (size_t cut = 0; cut < stream.size(); ++cut)
    {
        // An exactly sized copy, so that any read past it is caught by ASan.
        uint8_t* exact = static_cast<uint8_t*>(malloc(cut ? cut : 1));
        if (cut)
            memcpy(exact, stream.data(), cut);
        // The full stream makes 20 + 30 = 50 bytes, so the room never runs out and a failure comes
        // from the source.
        uint8_t output[64];
        uint32_t length = sizeof(output);
        EXPECT_FALSE(Compression::DecompressLZ(exact, static_cast<uint32_t>(cut), output, length)) << cut;
        free(exact);
    }
}

#if defined(LUMO_HAVE_UCL)
namespace {
Bytes UclCompress(const Bytes& data)
{
    // Noise grows when compressed, so the buffer leaves an eighth of the size and 256 bytes to
    // spare.
    Bytes out(data.size() + data.size() / 8 + 256);
    ucl_uint length = static_cast<ucl_uint>(out.size());
    EXPECT_EQ(ucl_nrv2b_99_compress(data.data(), static_cast<ucl_uint>(data.size()), out.data(), &length, nullptr,
                                    10, nullptr, nullptr),
              UCL_E_OK);
    out.resize(length);
    return out;
}
} // namespace

TEST(CompressionTest, LZAgreesWithTheReferenceDecoderOnSampleData)
{
    // UCL has to be initialised before its other functions are used.
    ASSERT_EQ(ucl_init(), UCL_E_OK);
    for (size_t size : {1u, 300u, 70000u, 300000u})
    {
        for (int kind = 0; kind < 3; ++kind)
        {
            Bytes data = Sample(size, kind, static_cast<unsigned>(size + kind));
            Bytes stream = UclCompress(data);
            Bytes ours;
            ASSERT_TRUE(DecodeLZ(stream, static_cast<uint32_t>(size), ours)) << size << " " << kind;
            EXPECT_TRUE(ours == data);
            Bytes reference(size);
            ucl_uint length = static_cast<ucl_uint>(size);
            ASSERT_EQ(ucl_nrv2b_decompress_safe_8(stream.data(), static_cast<ucl_uint>(stream.size()),
                                                  reference.data(), &length, nullptr),
                      UCL_E_OK);
            EXPECT_TRUE(ours == reference);
            // A roomier destination changes nothing; a short one fails.
            EXPECT_TRUE(DecodeLZ(stream, static_cast<uint32_t>(size + 100), ours));
            EXPECT_EQ(ours.size(), size);
            EXPECT_FALSE(DecodeLZ(stream, static_cast<uint32_t>(size - 1), ours));
        }
    }
}

TEST(CompressionTest, LZSurvivesTruncatedAndCorruptStreams)
{
    ASSERT_EQ(ucl_init(), UCL_E_OK);
    Bytes data = Sample(4000, 2, 5);
    Bytes stream = UclCompress(data);
    Bytes output;
    for (size_t cut = 0; cut < stream.size(); cut += 7)
        EXPECT_FALSE(DecodeLZ(Bytes(stream.begin(), stream.begin() + static_cast<long>(cut)), 4000, output));
    std::mt19937 random(11);
    for (int trial = 0; trial < 300; ++trial)
    {
        Bytes corrupt = stream;
        // The XOR value is 1 to 255, never 0, so the chosen byte really changes.
        corrupt[random() % corrupt.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        // The result is not checked, since a damaged stream may still decode, to other bytes.
        DecodeLZ(corrupt, 4000, output); // must stay inside both buffers
    }
}
#endif

// ---------------------------------------------------------------------------
// zlib

TEST(CompressionTest, ZlibRoundTripNeedsTheWholeDestination)
{
    Bytes data = Sample(50000, 2, 3);
    Bytes packed(data.size() + 1024);
    uint32_t packedLength = static_cast<uint32_t>(packed.size());
    ASSERT_TRUE(Compression::CompressZlib(data.data(), static_cast<uint32_t>(data.size()), packed.data(), packedLength));
    packed.resize(packedLength);

    // zlib itself reads what we wrote.
    Bytes check(data.size());
    uLongf checkLength = check.size();
    ASSERT_EQ(uncompress(check.data(), &checkLength, packed.data(), packed.size()), Z_OK);
    EXPECT_TRUE(check == data);

    Bytes output(data.size());
    uint32_t length = static_cast<uint32_t>(output.size());
    EXPECT_TRUE(Compression::UncompressZlib(packed.data(), packedLength, output.data(), length));
    EXPECT_EQ(length, data.size());
    EXPECT_TRUE(output == data);
    // One byte too few must fail the call, not return a shortened result.
    length = static_cast<uint32_t>(data.size() - 1);
    EXPECT_FALSE(Compression::UncompressZlib(packed.data(), packedLength, output.data(), length));
}

TEST(CompressionTest, ZlibRefusesTruncatedCorruptAndEmptyInput)
{
    Bytes data = Sample(3000, 1, 9);
    Bytes packed(4000);
    uLongf packedLength = packed.size();
    // Packed by zlib itself, so this test of the decoder does not depend on CompressZlib.
    ASSERT_EQ(compress(packed.data(), &packedLength, data.data(), data.size()), Z_OK);
    Bytes output(3000);
    uint32_t length = 3000;
    EXPECT_TRUE(Compression::UncompressZlib(packed.data(), static_cast<uint32_t>(packedLength), output.data(), length));
    EXPECT_TRUE(output == data);
    length = 3000;
    EXPECT_FALSE(Compression::UncompressZlib(packed.data(), static_cast<uint32_t>(packedLength / 2), output.data(), length));
    // Damage that still decodes as deflate data is caught by the Adler-32 checksum at the end of a
    // zlib stream.
    packed[packedLength / 2] ^= 0x55;
    length = 3000;
    EXPECT_FALSE(Compression::UncompressZlib(packed.data(), static_cast<uint32_t>(packedLength), output.data(), length));
    length = 3000;
    EXPECT_FALSE(Compression::UncompressZlib(packed.data(), 0, output.data(), length));
}

// A stream of one byte decoded into no room used to succeed with nothing
// written, since zlib then decodes into a byte of its own (found by fuzzing).
TEST(CompressionTest, ZlibIntoNoRoomAcceptedAOneByteStreamAsEmpty)
{
    for (const char* content : {"#", ""})
    {
        Bytes packed(64);
        uLongf packedLength = packed.size();
        ASSERT_EQ(compress(packed.data(), &packedLength, reinterpret_cast<const Bytef*>(content), strlen(content)), Z_OK);
        // The spare byte must keep its 0xEE, which shows that nothing is written when the capacity
        // is 0.
        uint8_t spare = 0xEE;
        for (uint8_t* destination : {&spare, static_cast<uint8_t*>(nullptr)})
        {
            uint32_t length = 0;
            // Only the stream of the empty string fits into no room; "#" needs one byte and must
            // fail, with a real pointer as with null.
            EXPECT_EQ(Compression::UncompressZlib(packed.data(), static_cast<uint32_t>(packedLength), destination, length),
                      *content == 0)
                << "content \"" << content << "\"";
            EXPECT_EQ(length, 0u);
            EXPECT_EQ(spare, 0xEE);
        }
    }
}

// ---------------------------------------------------------------------------
// LZMA

TEST(CompressionTest, LZMADecodesStreamsWithAndWithoutEndMarker)
{
    Bytes data = Sample(200000, 2, 21);
    for (bool withoutEndMarker : {false, true})
    {
        Bytes stream = EncodeLZMA(data, withoutEndMarker);
        Bytes output;
        ASSERT_TRUE(DecodeLZMA(stream, static_cast<uint32_t>(data.size()), output)) << withoutEndMarker;
        EXPECT_TRUE(output == data);
        // One byte short fails for both kinds, so a full destination alone is not taken for the
        // end of the data.
        EXPECT_FALSE(DecodeLZMA(stream, static_cast<uint32_t>(data.size() - 1), output)) << withoutEndMarker;
        // Only a stream with its end marker can end before the destination does.
        EXPECT_EQ(DecodeLZMA(stream, static_cast<uint32_t>(data.size() + 10), output), !withoutEndMarker);
        if (!withoutEndMarker)
        {
            EXPECT_EQ(output.size(), data.size());
        }
    }
}

TEST(CompressionTest, LZMANeedsDataAfterItsProperties)
{
    Bytes stream = EncodeLZMA(Sample(100, 1, 1), false);
    uint8_t output[200];
    // No source at all, incomplete properties, and complete properties with nothing after them.
    for (uint32_t sourceLength : {0u, 4u, 5u})
    {
        uint32_t length = sizeof(output);
        EXPECT_FALSE(Compression::DecompressLZMA(stream.data(), sourceLength, output, length)) << sourceLength;
        EXPECT_EQ(length, 0u);
    }
    // DecompressLZMA reports an empty result as a failure, so a caller that must tell the two
    // apart needs IsEmptyLZMAStream.
    Bytes empty = EncodeLZMA(Bytes(), false); // only the end marker: nothing produced
    Bytes decoded;
    EXPECT_FALSE(DecodeLZMA(empty, 10, decoded));
}

TEST(CompressionTest, EmptyLZMAStreamIsToldFromAFailure)
{
    Bytes empty = EncodeLZMA(Bytes(), false);
    EXPECT_TRUE(Compression::IsEmptyLZMAStream(empty.data(), static_cast<uint32_t>(empty.size())));
    // The end marker has to be complete, and the five property bytes alone do not count as an
    // empty stream.
    EXPECT_FALSE(Compression::IsEmptyLZMAStream(empty.data(), static_cast<uint32_t>(empty.size() - 1)));
    EXPECT_FALSE(Compression::IsEmptyLZMAStream(empty.data(), 5));
    EXPECT_FALSE(Compression::IsEmptyLZMAStream(nullptr, 0));
    for (bool withoutEndMarker : {false, true})
    {
        Bytes data = EncodeLZMA(Sample(100, 1, 1), withoutEndMarker);
        EXPECT_FALSE(Compression::IsEmptyLZMAStream(data.data(), static_cast<uint32_t>(data.size())));
    }
}

TEST(CompressionTest, LZMAIgnoresAForgedDictionarySize)
{
    // A dictionary of 4 GiB in the properties must not be reserved to decode
    // a few kilobytes.
    Bytes data = Sample(5000, 1, 4);
    Bytes stream = EncodeLZMA(data, false);
    // Bytes 1 to 4 of the properties hold the dictionary size, low byte first; byte 0 holds lc, lp
    // and pb.
    stream[1] = stream[2] = stream[3] = stream[4] = 0xFF;
    Bytes output;
    ASSERT_TRUE(DecodeLZMA(stream, static_cast<uint32_t>(data.size()), output));
    EXPECT_TRUE(output == data);
}

TEST(CompressionTest, LZMASurvivesTruncatedAndCorruptStreams)
{
    Bytes data = Sample(20000, 2, 8);
    Bytes stream = EncodeLZMA(data, false);
    Bytes output;
    // Starts at 6, the shortest source with a byte after the properties; the shorter ones are
    // covered by LZMANeedsDataAfterItsProperties.
    for (size_t cut = 6; cut < stream.size(); cut += 97)
        EXPECT_FALSE(DecodeLZMA(Bytes(stream.begin(), stream.begin() + static_cast<long>(cut)), 20000, output)) << cut;
    Bytes badProperties = stream;
    // The byte packs (pb * 5 + lp) * 9 + lc, whose largest valid value is (4 * 5 + 4) * 9 + 8 =
    // 224.
    badProperties[0] = 225; // lc/lp/pb out of range
    EXPECT_FALSE(DecodeLZMA(badProperties, 20000, output));
    std::mt19937 random(2);
    for (int trial = 0; trial < 100; ++trial)
    {
        Bytes corrupt = stream;
        // Leaves the first five bytes alone, so the damage reaches the raw data and is not turned
        // away with the properties.
        corrupt[5 + random() % (corrupt.size() - 5)] ^= static_cast<uint8_t>(1 + random() % 255);
        DecodeLZMA(corrupt, 20000, output);
    }
}

TEST(CompressionTest, LZMADecodesWhatPythonWrites)
{
    const char* python = "/usr/bin/python3";
    if (access(python, X_OK) != 0)
        GTEST_SKIP() << "no " << python;
    Bytes data = Sample(30000, 2, 13);
    std::string inputPath = CommandOracle::TemporaryPattern("CompressionTest");
    // mkstemp replaces the pattern in place, so inputPath is the real file name from here on.
    int fd = mkstemp(inputPath.data());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fd);
    // FORMAT_ALONE is the properties, an 8-byte size, then the raw stream.
    std::string command = std::string(python) +
                          " -c \"import lzma,sys; d=lzma.compress(open(sys.argv[1],'rb').read(), "
                          "format=lzma.FORMAT_ALONE); sys.stdout.buffer.write(d[:5]+d[13:])\" '" + inputPath + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    Bytes stream;
    uint8_t chunk[4096];
    size_t got;
    // Reads to the end of the pipe before pclose, so that python can write all its output and
    // finish normally.
    while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        stream.insert(stream.end(), chunk, chunk + got);
    int status = pclose(pipe);
    // Removed only after pclose has waited for python, which opens the file by name.
    unlink(inputPath.c_str());
    // A usable stream has five property bytes and at least one byte of data.
    if (status != 0 || stream.size() < 6)
        GTEST_SKIP() << "python3 has no lzma module";
    Bytes output;
    ASSERT_TRUE(DecodeLZMA(stream, static_cast<uint32_t>(data.size()), output));
    EXPECT_TRUE(output == data);
}
