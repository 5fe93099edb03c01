/*
 * Checks the binary record in which a vertex buffer is saved and loaded. Saved and LoadFrom pass
 * the bytes through an in-memory File, and the tests compare them with records built by hand or by
 * a Python script, which serves as an independent oracle. Formats 1 and 9 are written with normals
 * and texture coordinates cut to 16 bits when the coordinate ranges are finite; the skinned format
 * 2 is written raw. Other tests feed damaged records, which must leave the buffer untouched, and
 * check what loading changes to suit the influence limit and the device.
 */
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "BinaryWriter.h"
#include "CommandOracle.h"
#include "LogCapture.h"
#include "NumpyOracle.h"
#include "ResourceFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// The script has two commands: fixtures writes pairs of .rec and .expect files into a directory,
// and quantise turns raw vertices into the record expected for them.
const std::string kScript = LUMO_TEST_DATA_DIR "/Graphics/buffer_records.py";

// Returns the record as a byte string. The bytes are taken from the File's own buffer, so the path
// only serves to open it; the same path appears in the warning that a refused load logs.
std::string Saved(GFXVertexBuffer* buffer)
{
    File file;
    EXPECT_TRUE(file.OpenForSave("/dev/null", true, 64));
    EXPECT_TRUE(buffer->Save(file));
    return std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
}

// Runs Load over exactly these bytes. The File is opened for saving and its buffer refilled by
// hand, which avoids a file on disk. A load that succeeds must have consumed the whole record,
// while a refused one may stop anywhere.
bool LoadFrom(GFXVertexBuffer* buffer, const std::string& bytes)
{
    File file;
    EXPECT_TRUE(file.OpenForSave("/dev/null", true, 64));
    file.GetBuffer().SetSize(0);
    file.GetBuffer().AddData(static_cast<uint32_t>(bytes.size()), bytes.data());
    const bool loaded = buffer->Load(file);
    EXPECT_FALSE(loaded && file.GetCursor() != bytes.size()) << "a loaded record is read to its end";
    return loaded;
}

// The vertices as held in main memory, count x stride bytes. Comparing bytes instead of floats
// also lets NaN values match themselves.
std::string VertexBytes(const GFXVertexBuffer* buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer->memory), buffer->vertexCount * buffer->stride);
}

// The record head as written: marker, version 3, count, stride, format.
std::string Head(uint32_t count, uint8_t stride, uint8_t format)
{
    BinaryWriter w;
    w.U32(0xFFFFFFFFu);
    w.U8(3);
    w.U32(count);
    w.U8(stride);
    w.U8(format);
    return w.bytes;
}

class GFXVertexBufferRecordTest : public ResourceFixture::Test
{
protected:
    // The influence limit is static and would carry over into later tests, so it goes back to 4.
    // The buffers are released before the base class tears down its part.
    void TearDown() override
    {
        for (GFXVertexBuffer* buffer : m_buffers)
            buffer->Release();
        GFXVertexBuffer::SetSkinInfluenceLimit(4);
        ResourceFixture::Test::TearDown();
    }

    // Format 0 gives a bare buffer without layout or vertices, ready to be loaded into; other
    // formats go through Create in main memory. The fixture keeps the reference, so a test must
    // not release the buffer itself.
    GFXVertexBuffer* New(uint8_t format = 0, uint32_t count = 0)
    {
        GFXVertexBuffer* buffer = nullptr;
        if (format)
            EXPECT_TRUE(GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageMemoryOnly, 0, count, buffer));
        else
            buffer = Memory::New<GFXVertexBuffer>(kMemCategoryMeshes);
        m_buffers.push_back(buffer);
        return buffer;
    }

    static void SetFloats(GFXVertexBuffer* b, uint32_t vertex, uint8_t offset, std::vector<float> values)
    {
        // Copied with memcpy because the target is a byte block; the caller must keep the values
        // inside the buffer, as nothing checks the range.
        std::memcpy(b->memory + vertex * b->stride + offset, values.data(), values.size() * 4);
    }
    static float FloatAt(const GFXVertexBuffer* b, uint32_t vertex, uint8_t offset)
    {
        float value;
        std::memcpy(&value, b->memory + vertex * b->stride + offset, 4);
        return value;
    }

    // The record the oracle says saving the buffer's vertices must write.
    std::string OracleRecord(const GFXVertexBuffer* b)
    {
        // The script's input is one format byte, a 32-bit vertex count, then the raw vertices: 5 +
        // count x stride bytes.
        BinaryWriter in;
        in.U8(b->format);
        in.U32(b->vertexCount);
        const std::string source = m_home + "vertices.bin", target = m_home + "record.bin";
        CommandOracle::WriteFile(source, (in.bytes + VertexBytes(b)).data(), in.bytes.size() + b->vertexCount * b->stride);
        int status = -1;
        CommandOracle::Run("/usr/bin/python3 '" + kScript + "' quantise '" + source + "' '" + target + "'", &status);
        EXPECT_EQ(status, 0);
        return CommandOracle::ReadFile(target);
    }

    std::vector<GFXVertexBuffer*> m_buffers;
};

// These records come from the script, not from Save, so an error shared by Save and Load cannot
// hide here. The older record version and the form without a marker are covered this way too.
TEST_F(GFXVertexBufferRecordTest, RecordsWrittenFromTheLayoutLoadToTheirVertices)
{
    if (!NumpyOracle::Available())
        GTEST_SKIP() << "numpy is not available";
    int status = -1;
    CommandOracle::Run("/usr/bin/python3 '" + kScript + "' fixtures '" + m_home + "'", &status);
    ASSERT_EQ(status, 0);
    const struct
    {
        const char* name;
        uint8_t format;
        uint32_t count;
    } cases[] = {
        {"vertex_v2_quantised", 1, 3},  // 16-bit positions over the record's range
        {"vertex_v3_quantised", 9, 2},  // no position range: raw float positions
        {"vertex_markerless", 3, 2},    // stride 4 is the colour buffer, whatever the format byte said
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The bare buffer has to take its format and both counts from the record alone.
        GFXVertexBuffer* b = New();
        ASSERT_TRUE(LoadFrom(b, CommandOracle::ReadFile(m_home + c.name + ".rec")));
        EXPECT_EQ(b->format, c.format);
        EXPECT_EQ(b->vertexCount, c.count);
        EXPECT_EQ(b->drawCount, c.count);
        EXPECT_EQ(VertexBytes(b), CommandOracle::ReadFile(m_home + c.name + ".expect"));
    }
}

TEST_F(GFXVertexBufferRecordTest, SkinnedFormatsAreSavedRawAndLoadBackWhole)
{
    GFXVertexBuffer* b = New(2, 2);
    SetFloats(b, 0, 0, {1.1f, 2.2f, 3.3f, 0, 0, 1, 0.123456f, 0.5f});
    // Bytes 32 to 35 are the weights and 36 to 39 the indices. The weights 128 and 127 add up to
    // 255 already, so loading has nothing to rescale.
    std::memcpy(b->memory + 32, "\x80\x7f\x00\x00\x01\x02\x00\x00", 8);
    const std::string record = Saved(b);
    // For two vertices this is 11 bytes of head, the flag, and 2 x 40 bytes of vertices: 92 in
    // all.
    EXPECT_EQ(record, Head(2, 40, 2) + std::string(1, '\0') + VertexBytes(b)) << "flag 0, then the vertices as held";

    GFXVertexBuffer* loaded = New();
    ASSERT_TRUE(LoadFrom(loaded, record));
    EXPECT_EQ(VertexBytes(loaded), VertexBytes(b));
    // Taken from the weights during loading: two slots are in use, though a new buffer starts out
    // claiming four.
    EXPECT_EQ(loaded->influences, 2);

    // An empty record loads an empty buffer of its format.
    ASSERT_TRUE(LoadFrom(loaded, Head(0, 40, 2) + std::string(1, '\0')));
    // The same buffer held two vertices a moment ago, so they must be dropped while the layout
    // still follows the format.
    EXPECT_EQ(loaded->vertexCount, 0u);
    EXPECT_EQ(loaded->memory, nullptr);
    EXPECT_EQ(loaded->skinWeightsOffset, 32);
}

TEST_F(GFXVertexBufferRecordTest, Formats1And9AreQuantisedAsTheOracleDoes)
{
    if (!NumpyOracle::Available())
        GTEST_SKIP() << "numpy is not available";
    const uint32_t count = 40;
    for (uint8_t format : {1, 9})
    {
        SCOPED_TRACE(int(format));
        GFXVertexBuffer* b = New(format, count);
        for (uint32_t v = 0; v < count; ++v)
        {
            // Runs from 0 to 1 over the 40 vertices, so both ends of each range occur. The normals
            // have unit length: 0.6 squared plus 0.8 squared is 1.
            const float t = static_cast<float>(v) / (count - 1);
            const float nx = std::cos(t * 6.0f), nz = std::sin(t * 6.0f);
            SetFloats(b, v, 0, {t * 100.0f - 7.0f, 1e-3f * v, -t, nx * 0.6f, 0.8f, nz * 0.6f});
            // Texture coordinates 0: a spread, and a component that is 0.5
            // everywhere (extent 0). Set 1: -0.5 everywhere (the maximum never
            // starts below the smallest positive float: extent 0.5), and a
            // wide range.
            SetFloats(b, v, 24, {t * 3.0f - 1.0f, 0.5f});
            if (format == 9)
                SetFloats(b, v, 32, {-0.5f, 1000.0f * t * t});
        }
        const std::string record = Saved(b);
        // The head takes 11 bytes, so index 11 is the flag. The assertion guards the read.
        ASSERT_GT(record.size(), 11u);
        EXPECT_EQ(record[11], 1) << "quantised";
        EXPECT_EQ(record, OracleRecord(b));
        // Ranges after the flag: minimum and extent of set 0, then of set 1.
        auto rangeAt = [&](size_t offset) {
            float value;
            // Offsets count from byte 12, just after the flag. Each set takes 16 bytes: two
            // minima, then two extents, so 4 is the second minimum of set 0 and 24 the first
            // extent of set 1.
            std::memcpy(&value, record.data() + 12 + offset, 4);
            return value;
        };
        EXPECT_EQ(rangeAt(4), 0.5f);
        EXPECT_EQ(rangeAt(12), 0.0f) << "all 0.5: extent 0";
        if (format == 9)
        {
            EXPECT_EQ(rangeAt(16), -0.5f);
            EXPECT_EQ(rangeAt(24), 0.5f) << "all -0.5: extent 0.5";
        }

        GFXVertexBuffer* loaded = New();
        ASSERT_TRUE(LoadFrom(loaded, record));
        for (uint32_t v = 0; v < count; ++v)
        {
            EXPECT_EQ(FloatAt(loaded, v, 0), FloatAt(b, v, 0)) << "positions stay raw floats";
            EXPECT_NEAR(FloatAt(loaded, v, 12), FloatAt(b, v, 12), 1e-4);
            // The first coordinate spans 3, so one 16-bit step is 3 / 65535, about 4.6e-5. The
            // tolerance of 3e-5 holds only when values are rounded to the nearest step, where the
            // error is at most half of one.
            EXPECT_NEAR(FloatAt(loaded, v, 24), FloatAt(b, v, 24), 3.0 * 1e-5);
            // Exact, because with an extent of 0 the minimum itself comes back.
            EXPECT_EQ(FloatAt(loaded, v, 28), 0.5f);
            if (format == 9)
            {
                EXPECT_EQ(FloatAt(loaded, v, 32), -0.5f);
                EXPECT_NEAR(FloatAt(loaded, v, 36), FloatAt(b, v, 36), 1000.0 * 1e-5);
            }
        }
    }
}

// With an extent that overflows (or a NaN) every error test passed, and the
// coordinates came back as NaN.
TEST_F(GFXVertexBufferRecordTest, CoordinatesWhoseRangeIsNotFiniteWereQuantisedToNaN)
{
    if (!NumpyOracle::Available())
        GTEST_SKIP() << "numpy is not available";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row is two vertices' coordinates. In the first, the extent is 6e38, beyond the largest
    // float of about 3.4e38, so it becomes infinite; in the second, one coordinate is NaN. Both
    // must fall back to flag 0 and raw vertices.
    const std::vector<float> pairs[] = {{-3e38f, 0.0f, 3e38f, 1.0f}, {0.25f, nan, 0.5f, 1.0f}};
    for (const auto& uv : pairs)
    {
        GFXVertexBuffer* b = New(1, 2);
        SetFloats(b, 0, 24, {uv[0], uv[1]});
        SetFloats(b, 1, 24, {uv[2], uv[3]});
        const std::string record = Saved(b);
        ASSERT_GT(record.size(), 11u);
        EXPECT_EQ(record[11], 0) << "saved raw";
        EXPECT_EQ(record, OracleRecord(b));
        GFXVertexBuffer* loaded = New();
        ASSERT_TRUE(LoadFrom(loaded, record));
        EXPECT_EQ(VertexBytes(loaded), VertexBytes(b));
    }
}

// Normal components that were not finite were saved without a word, an
// infinite one as a full-length axis.
TEST_F(GFXVertexBufferRecordTest, NormalsThatAreNotFiniteWereSavedWithoutAWarning)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    GFXVertexBuffer* b = New(1, 3);
    // Three bad components here and one in the last vertex give the 4 in the warning.
    SetFloats(b, 0, 12, {nan, inf, -inf});
    SetFloats(b, 1, 12, {0.0f, 0.0f, 1.0f});
    SetFloats(b, 2, 12, {nan, 1.0f, 0.0f});
    for (uint32_t v = 0; v < 3; ++v)
        SetFloats(b, v, 24, {0.25f * v, 0.5f});
    LogCapture::Clear();
    const std::string record = Saved(b);
    // The head and flag take 12 bytes and the ranges of one set 16. Each vertex takes 22: 12 of
    // raw position, 6 of normal and 4 of texture coordinates. The first normal therefore starts at
    // 12 + 16 + 12 = 40.
    ASSERT_EQ(record.size(), 12u + 16 + 3 * 22);
    EXPECT_EQ(record[11], 1) << "still quantised";
    EXPECT_EQ(record.substr(12 + 16 + 12, 6), std::string(6, '\0')) << "the first normal written as 0";
    EXPECT_EQ(LogCapture::Warnings(),
              std::vector<std::string>{"A vertex buffer of 3 vertices holds 4 normal components that are not finite; "
                                       "they are saved as 0"})
        << "one warning for the buffer";
    GFXVertexBuffer* loaded = New();
    ASSERT_TRUE(LoadFrom(loaded, record));
    for (uint8_t c = 0; c < 3; ++c)
        EXPECT_EQ(FloatAt(loaded, 0, static_cast<uint8_t>(12 + 4 * c)), 0.0f) << int(c);
    EXPECT_EQ(FloatAt(loaded, 1, 20), 1.0f);
    EXPECT_EQ(FloatAt(loaded, 2, 16), 1.0f) << "a NaN component leaves the rest of its normal";
    EXPECT_NEAR(FloatAt(loaded, 2, 24), 0.5f, 1e-6);

    // NaN texture coordinates keep the record raw, bit for bit, without a word.
    SetFloats(b, 0, 12, {0.0f, 1.0f, 0.0f});
    SetFloats(b, 2, 12, {0.0f, 1.0f, 0.0f});
    SetFloats(b, 1, 24, {nan, 0.5f});
    LogCapture::Clear();
    const std::string raw = Saved(b);
    ASSERT_GT(raw.size(), 11u);
    EXPECT_EQ(raw[11], 0);
    EXPECT_TRUE(LogCapture::Warnings().empty());
    GFXVertexBuffer* back = New();
    ASSERT_TRUE(LoadFrom(back, raw));
    EXPECT_EQ(VertexBytes(back), VertexBytes(b));
}

// Every record here is loaded into the same filled buffer, which must keep its format, count and
// bytes after each refusal. That means Load has to check a record completely before it changes the
// buffer.
TEST_F(GFXVertexBufferRecordTest, DamagedRecordsAreRefusedAndLeaveTheBufferAsItWas)
{
    // Builds a record with the marker. A negative flag leaves the flag byte out, so the record
    // ends right after the head.
    auto marked = [](uint8_t version, uint32_t count, uint8_t stride, uint8_t format, int flag, size_t dataBytes) {
        BinaryWriter w;
        w.U32(0xFFFFFFFFu);
        w.U8(version);
        w.U32(count);
        w.U8(stride);
        w.U8(format);
        if (flag >= 0)
            w.U8(static_cast<uint8_t>(flag));
        return w.bytes + std::string(dataBytes, '\x11');
    };
    // Builds the older form, which starts directly with the count and has neither marker, version
    // nor flag.
    auto plain = [](uint32_t count, uint8_t stride, uint8_t format, size_t dataBytes) {
        BinaryWriter w;
        w.U32(count);
        w.U8(stride);
        w.U8(format);
        return w.bytes + std::string(dataBytes, '\x11');
    };
    // The wrapping counts are chosen so that count x stride is exactly 2^32, which is 0 in 32
    // bits: 0x08000000 x 32 and 0x40000000 x 4. A check done in 32 bits would find enough data.
    // The last case needs no vertex bytes at all, so its size fits although a billion vertices
    // would have to be allocated.
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"nothing", ""},
        {"the marker alone", std::string(4, '\xFF')},
        {"no flag byte", marked(3, 1, 32, 1, -1, 0)},
        {"one byte short", marked(3, 2, 32, 1, 0, 63)},
        {"count x stride wraps 32 bits", marked(3, 0x08000000, 32, 1, 0, 64)},
        {"old record wrapping", plain(0x40000000, 4, 3, 16)},
        {"stride not the format's", marked(3, 1, 40, 1, 0, 40)},
        {"stride below the format's", plain(2, 16, 14, 32)},
        {"unknown format", marked(3, 1, 0, 0, 0, 0)},
        {"format past the table", marked(3, 1, 20, 22, 0, 20)},
        {"quantised ranges cut", marked(2, 1, 32, 1, 1, 10)},
        {"quantised vertices cut", marked(3, 2, 40, 9, 1, 32 + 18 + 17)},
        {"quantised format that stores nothing", marked(3, 1000000000, 4, 3, 1, 0)},
    };
    // Format 5 has 16 bytes per vertex, so the 32 bytes set below are both vertices.
    GFXVertexBuffer* b = New(5, 2);
    std::memset(b->memory, 0x5A, 32);
    const std::string before = VertexBytes(b);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogCapture::Clear();
        EXPECT_FALSE(LoadFrom(b, c.bytes));
        EXPECT_TRUE(LogCapture::Contains('W', "Refused a damaged vertex buffer record in '/dev/null'"));
        EXPECT_EQ(b->format, 5);
        EXPECT_EQ(b->vertexCount, 2u);
        EXPECT_EQ(VertexBytes(b), before);
    }
    // The exact quantised size still loads.
    EXPECT_TRUE(LoadFrom(b, marked(3, 2, 40, 9, 1, 32 + 2 * 26)));
}

TEST_F(GFXVertexBufferRecordTest, LoadingKeepsTheInfluenceLimitAndTheReversedFormatsTheDeviceAsks)
{
    GFXVertexBuffer* skinned = New(2, 1);
    // Weights 100, 100 and 55 with indices 7, 8 and 9. Under a limit of 2 the 55 is dropped, the
    // others grow to 128 and 127 so that the sum is 255 again, and the index of the emptied slot
    // is cleared.
    std::memcpy(skinned->memory + 32, "\x64\x64\x37\x00\x07\x08\x09\x00", 8);
    const std::string skinnedRecord = Saved(skinned);
    GFXVertexBuffer::SetSkinInfluenceLimit(2);
    GFXVertexBuffer* loaded = New();
    ASSERT_TRUE(LoadFrom(loaded, skinnedRecord));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(loaded->memory + 32), 8), std::string("\x80\x7f\x00\x00\x07\x08\x00\x00", 8));
    EXPECT_EQ(loaded->influences, 2);
    // Put back before the next load, which is about the device's layout only.
    GFXVertexBuffer::SetSkinInfluenceLimit(4);

    GFXDevice* device = m_kernel->GetGFXDevice();
    ASSERT_NE(device, nullptr);
    // From here the device asks for reversed layouts. Format 2 has no reversed partner, so it
    // loads unchanged and a warning says so.
    device->OverrideVertexLayoutCapabilities(true, false);
    LogCapture::Clear();
    ASSERT_TRUE(LoadFrom(loaded, skinnedRecord));
    EXPECT_EQ(loaded->format, 2);
    EXPECT_TRUE(LogCapture::LoggedIn('W', kLogCategoryLoadSave, "Could not find suitable reversed vertex format"));

    GFXVertexBuffer* coloured = New(6, 1);
    SetFloats(coloured, 0, 0, {1, 2, 3});
    std::memcpy(coloured->memory + 12, "\x01\x02\x03\x04", 4);
    SetFloats(coloured, 0, 16, {5, 6});
    LogCapture::Clear();
    ASSERT_TRUE(LoadFrom(loaded, Saved(coloured)));
    // Format 6 becomes 16 on loading: texture coordinates first, then the colour, then the
    // position at byte 12.
    EXPECT_EQ(loaded->format, 16);
    EXPECT_EQ(FloatAt(loaded, 0, 0), 5.0f);
    EXPECT_EQ(FloatAt(loaded, 0, 12), 1.0f);
    GFXVertexBuffer* colours = New(3, 1);
    // Format 3 holds just a colour, so there is nothing to reverse: it stays as it is and, unlike
    // format 2, without a warning.
    ASSERT_TRUE(LoadFrom(loaded, Saved(colours)));
    EXPECT_EQ(loaded->format, 3);
    EXPECT_TRUE(LogCapture::Warnings().empty());
    device->OverrideVertexLayoutCapabilities(false, false);
}

} // namespace
