// The program binary cache, exercised with the driver's binary entry points
// fetched through the platform layer (the start-up never sets them): file
// names, the CRC guard, misses and rewrites.
#include "GLESFixture.h"

#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/System.h"
#include "Platform/Linux/Host/Display/HostGLContext.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <filesystem>
#include <limits>
#include <string>

using namespace Orrery::EngineCore;

// Gives an OpenGL ES 2 device the driver's program binary functions and a cache folder under the
// test's home. The tests link program pairs and judge the outcome by the files written, the log
// text and the count of compiled shaders.
class ProgramBinaryCacheTest : public GLESFixture::Test
{
protected:
    void SetUp() override
    {
        GLESFixture::Test::SetUp();
        // A skip or fatal failure in the base SetUp ends just that function, so it has to be
        // checked here before the kernel is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(MakeMainWindow(GFXDevice::kDriverTypeGLES2, 8, 8), nullptr);
        m_device = m_kernel->GetGFXDevice();
        ASSERT_TRUE(m_device->LogDriverInfos());
        auto get = reinterpret_cast<GFXDevice::GetProgramBinaryEntry>(
            Orrery::Platform::HostGLContext::GetProcAddress("glGetProgramBinaryOES"));
        auto load = reinterpret_cast<GFXDevice::ProgramBinaryEntry>(
            Orrery::Platform::HostGLContext::GetProcAddress("glProgramBinaryOES"));
        GLint formats = 0;
        glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS_OES, &formats);
        // A driver that does not know the query raises an error; reading it here keeps it from
        // showing up in a later check, and formats then stays 0.
        glGetError();
        if (!get || !load || formats <= 0)
            GTEST_SKIP() << "the driver offers no program binaries";
        m_device->SetProgramBinaryEntryPoints(get, load);
        m_cache = m_home + "Cache";
        // Just the cache folder itself is made; its Shaders subfolder appears with the first saved
        // program.
        std::filesystem::create_directories(m_cache);
        System::SetCacheFolder(m_cache.c_str());
        LogCapture::Clear();
    }
    void TearDown() override
    {
        // The folder and the entry points are reset while the device still exists. m_device is
        // null if SetUp stopped early.
        System::SetCacheFolder("");
        if (m_device)
            m_device->SetProgramBinaryEntryPoints(nullptr, nullptr);
        GLESFixture::Test::TearDown();
    }

    std::string FileOf(const char* pair, const char* build = nullptr) const
    {
        return m_cache + "/Shaders/" + (build ? build : GetEngineBuildDate()) + "." + pair;
    }
    // Links (0, 0x100) afresh and tells whether it came from the cache.
    bool RelinkIsCached()
    {
        // Without this the lookup could return the program already in memory and would log no new
        // link. With the log cleared as well, exactly one link message must follow, and its ending
        // tells whether the file or the stages were used.
        m_device->DestroyLinkedPrograms();
        LogCapture::Clear();
        EXPECT_EQ(m_device->SetupGenericLinkedProgram(0, 0, 0x100, 0), 1);
        std::vector<std::string> links;
        for (const std::string& text : LogCapture::Texts('M'))
        {
            if (text.rfind("Created generic linked program ", 0) == 0)
                links.push_back(text);
        }
        EXPECT_EQ(links.size(), 1u);
        return !links.empty() && links.back().find(", cached)") != std::string::npos;
    }
    uint32_t StoredCRC(const std::string& bytes) const
    {
        // The checksum is stored with its low byte first, so the bytes 01 02 03 04 read as
        // 0x04030201. The string must hold at least four bytes.
        uint32_t crc = 0;
        for (int i = 3; i >= 0; --i)
            crc = (crc << 8) | static_cast<uint8_t>(bytes[i]);
        return crc;
    }

    GFXDevice* m_device = nullptr;
    std::string m_cache;
    // File name part for the pair (0, 0x100) that RelinkIsCached links: one letter for the family,
    // 16 hexadecimal digits of key, then V or F for the stage.
    const char* const m_pair = "G0000000000000000V.G0000000000000100F.lpo";
};

TEST_F(ProgramBinaryCacheTest, FileIsNamedByBuildAndPairAndGuardedByCRC)
{
    ASSERT_EQ(m_device->SetupGenericLinkedProgram(0, 0, 0x100, 0), 1);
    const int32_t program = m_device->GetInternalDatas().genericLinkedPrograms.GetValueAt(0).handle;
    // The keys are low and high vertex, then low and high fragment. The high half comes first in
    // the name, so 0x100 with 0x11 becomes 0000001100000100. They differ from the keys the program
    // was linked with, which keeps this file apart from the one of the link above.
    const GFXDevice::ProgramKeyRecord keys = {0x108, 0, 0x100, 0x11};
    ASSERT_TRUE(m_device->SaveLinkedProgramBinary(keys, static_cast<uint32_t>(program), 0));
    const std::string path = FileOf("G0000000000000108V.G0000001100000100F.lpo");
    EXPECT_STREQ(GFXDevice::GetLinkedProgramBinaryPath(keys, 0).GetBuffer(), path.c_str());
    const std::string bytes = CommandOracle::ReadFile(path);
    ASSERT_GT(bytes.size(), 8u);
    // A second implementation checks the checksum, which covers the bytes from 8 onwards and so
    // leaves out the header. Without Python this part is passed over.
    if (CommandOracle::HasTool("python3"))
    {
        const std::string crc = CommandOracle::Run(
            "python3 -c \"import sys, zlib; print(zlib.crc32(open(sys.argv[1], 'rb').read()[8:]))\" '" + path + "'");
        EXPECT_EQ(std::stoul(crc), StoredCRC(bytes));
    }
    // The special family has its own letter in both halves.
    EXPECT_STREQ(GFXDevice::GetLinkedProgramBinaryPath({3, 0, 4, 0}, 1).GetBuffer(),
                 FileOf("S0000000000000003V.S0000000000000004F.lpo").c_str());
}

TEST_F(ProgramBinaryCacheTest, LinkSavesThenLoadsWithoutTheStages)
{
    // The cache is empty at first, so this link compiles its stages and saves the file that the
    // next one loads.
    EXPECT_FALSE(RelinkIsCached());
    ASSERT_TRUE(std::filesystem::exists(FileOf(m_pair)));
    EXPECT_TRUE(RelinkIsCached());

    // With the capability, a reload keeps no stage: the pair comes back from
    // its file alone, and the lookup's fast path needs no stage either.
    m_device->SetProgramBinaryCapability(true);
    LogCapture::Clear();
    m_device->ReloadShaders(std::numeric_limits<float>::infinity());
    EXPECT_EQ(m_device->GetInternalDatas().genericVertexPrograms.GetCount(), 0u);
    EXPECT_EQ(m_device->GetInternalDatas().genericLinkedPrograms.GetCount(), 1u);
    // Counted before the linked program is destroyed: an unchanged count after the next lookup
    // shows that the pair came from its file without compiling a stage.
    const uint32_t compiled = m_device->GetShaderStatistics().compiledShaders;
    m_device->DestroyLinkedPrograms();
    EXPECT_EQ(m_device->SetupGenericLinkedProgram(0, 0, 0x100, 0), 1);
    EXPECT_EQ(m_device->GetShaderStatistics().compiledShaders, compiled);
    m_device->SetProgramBinaryCapability(false);
}

namespace
{

// Special keys 0x7000 and 0x7003 take the generic texts of keys 0 and 0x100.
const char* ProgramBinarySpecialSources(void*, GFXDevice::ProgramFamily family, GFXDevice::ProgramStage stage,
                                        uint32_t low, uint32_t high)
{
    // Answers for one vertex key and one fragment key, both with a high half of 0, and returns
    // null for anything else.
    if (family != GFXDevice::kProgramFamilySpecial || high != 0)
        return nullptr;
    if (stage == GFXDevice::kProgramStageVertex && low == 0x7000)
        return GFXDevice::GetGenericVertexShaderText(0, 0);
    if (stage == GFXDevice::kProgramStageFragment && low == 0x7003)
        return GFXDevice::GetGenericFragmentShaderText(0x100, 0);
    return nullptr;
}

} // namespace

TEST_F(ProgramBinaryCacheTest, SpecialLookupAlsoTakesTheFastPath)
{
    m_device->SetShaderSourceOverride(ProgramBinarySpecialSources, nullptr);
    ASSERT_EQ(m_device->SetupSpecialLinkedProgram(0x7000, 0, 0x7003, 0), 1);
    EXPECT_TRUE(std::filesystem::exists(FileOf("S0000000000007000V.S0000000000007003F.lpo")));
    m_device->SetProgramBinaryCapability(true);
    // Linked programs and both kinds of stage are dropped, which leaves the saved file as the one
    // source that needs no compiling.
    m_device->DestroyLinkedPrograms();
    m_device->DestroyVertexPrograms();
    m_device->DestroyFragmentPrograms();
    const uint32_t compiled = m_device->GetShaderStatistics().compiledShaders;
    EXPECT_EQ(m_device->SetupSpecialLinkedProgram(0x7000, 0, 0x7003, 0), 1);
    EXPECT_EQ(m_device->GetShaderStatistics().compiledShaders, compiled);
    EXPECT_EQ(m_device->GetInternalDatas().specialVertexPrograms.GetCount(), 0u);
    m_device->SetProgramBinaryCapability(false);
    m_device->SetShaderSourceOverride(nullptr, nullptr);
}

TEST_F(ProgramBinaryCacheTest, DamagedOrShortFilesAreMissesAndAreRewritten)
{
    EXPECT_FALSE(RelinkIsCached());
    const std::string path = FileOf(m_pair);
    const std::string good = CommandOracle::ReadFile(path);
    ASSERT_GT(good.size(), 8u);

    struct Damage
    {
        const char* what;
        std::string bytes;
    };
    std::string flipped = good;
    // Changes a byte halfway through the binary, past the 8-byte header: in a file of 108 bytes
    // that is index 8 + 50 = 58.
    flipped[8 + (flipped.size() - 8) / 2] ^= 0x5A;
    // Files whose CRC holds but which the driver must refuse, as it refuses
    // a binary of another driver or version: the link falls back to stages.
    auto withCRC = [](std::string bytes) {
        // Writes the checksum low byte first, in the order StoredCRC reads it. The format bytes at
        // 4 to 7 lie outside the checksum, so a changed format has to be caught by the driver.
        const uint32_t crc = ComputeCRC32(static_cast<uint32_t>(bytes.size() - 8), bytes.data() + 8, 0);
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<char>(crc >> (8 * i));
        return bytes;
    };
    std::string otherFormat = good;
    otherFormat[4] ^= 0x01;
    // Seven bytes are too short for the header. The header-only file stores a checksum of 1 while
    // that of no data is 0; its length is given explicitly because the literal contains zero
    // bytes.
    const Damage damages[] = {{"changed binary byte", flipped},
                              {"changed binary byte, CRC matching", withCRC(flipped)},
                              {"another binary format, CRC matching", withCRC(otherFormat)},
                              {"7 bytes", good.substr(0, 7)},
                              {"header only, wrong CRC", std::string("\x01\0\0\0\0\0\0\0", 8)},
                              {"empty", ""}};
    for (const Damage& damage : damages)
    {
        // Each round replaces the file, expects a miss that writes it again, then expects a hit.
        // The new file need not equal the first one byte for byte; it has to load.
        CommandOracle::WriteFile(path, damage.bytes.data(), damage.bytes.size());
        EXPECT_FALSE(RelinkIsCached()) << damage.what;
        const std::string rewritten = CommandOracle::ReadFile(path);
        ASSERT_GT(rewritten.size(), 8u) << damage.what;
        EXPECT_TRUE(RelinkIsCached()) << damage.what;
    }
}

TEST_F(ProgramBinaryCacheTest, AnotherBuildsFileIsNeverOpened)
{
    EXPECT_FALSE(RelinkIsCached());
    const std::string other = FileOf(m_pair, "19990101.000000");
    // The content stays valid and just the build part of the name changes, so a miss here shows
    // that the name alone decides which file is looked up.
    std::filesystem::rename(FileOf(m_pair), other);
    EXPECT_FALSE(RelinkIsCached());
    EXPECT_TRUE(std::filesystem::exists(other));
}

TEST_F(ProgramBinaryCacheTest, EmptyCacheFolderWritesNothing)
{
    System::SetCacheFolder("");
    EXPECT_FALSE(RelinkIsCached());
    // The second relink would be a hit if the first had saved anything.
    EXPECT_FALSE(RelinkIsCached());
    EXPECT_FALSE(std::filesystem::exists(m_cache + "/Shaders"));
    // A load that finds nothing returns 0 in place of a program handle.
    EXPECT_EQ(m_device->LoadLinkedProgramBinary({0, 0, 0x100, 0}, 0), 0u);
}
