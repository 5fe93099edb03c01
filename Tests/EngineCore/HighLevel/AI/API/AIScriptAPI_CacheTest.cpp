/*
 * Drives the script cache package through Lua snippets and checks both what the scripts get back
 * and what reaches the kernel's cache callbacks. The callbacks append one text line per operation
 * to a shared global log, which SetUp clears, so a test can compare order and arguments together.
 * They are installed only when a test calls Delegate(true), which leaves the default state free
 * for testing a kernel with no cache. Property and content tests skip the callbacks and put real
 * files under the fixture's home directory instead.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Cache.h"

#include "EngineCore/Kernel/Kernel.h"
#include "ScriptAPIFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// What the cache delegate was asked, in order.
struct CacheCalls
{
    std::vector<std::string> lines;
};
// Global because the callbacks are plain functions and Delegate registers them with a null user
// pointer, so they have no other way to reach a test's state.
CacheCalls g_cacheCalls;

void OnCacheAddFile(const String& cacheName, const String& uri, const String& header, bool stream, void*)
{
    // The brackets keep an omitted header visible: a call without one logs "[]" instead of ending
    // in a stray space.
    g_cacheCalls.lines.push_back(std::string("add ") + cacheName.GetBuffer() + " " + uri.GetBuffer() + " [" +
                            header.GetBuffer() + "] " + (stream ? "stream" : "whole"));
}
// The two status callbacks return different values, so a mix-up between receive and send status
// would show. Both are exact in binary and print without rounding digits.
float OnCacheStatus(const String&, void*) { return 0.5f; }
float OnCacheSendStatus(const String&, void*) { return 0.25f; }
void OnCachePause(const String& cacheName, void*)
{
    g_cacheCalls.lines.push_back(std::string("pause ") + cacheName.GetBuffer());
}
bool OnCacheSend(const String& cacheName, const String& uri, void*)
{
    g_cacheCalls.lines.push_back(std::string("send ") + cacheName.GetBuffer() + " " + uri.GetBuffer());
    return true;
}
void OnCacheEmpty(void*) { g_cacheCalls.lines.push_back("empty"); }

class AIScriptAPI_CacheTest : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so it has to be
        // checked here before m_host is used.
        if (HasFatalFailure())
            return;
        g_cacheCalls.lines.clear();
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Cache::GetInstance()));
        OpenWithUser();
    }
    void TearDown() override
    {
        // The callbacks are removed before the base TearDown, while m_kernel can still be used,
        // and only if the kernel is initialized.
        if (m_kernel->IsInitialized())
            Delegate(false);
        ScriptAPIFixture::Test::TearDown();
    }
    void Delegate(bool on)
    {
        m_kernel->SetCacheAddFileCallback(on ? OnCacheAddFile : nullptr, nullptr);
        m_kernel->SetCacheGetFileStatusCallback(on ? OnCacheStatus : nullptr, nullptr);
        m_kernel->SetCacheGetFileSendStatusCallback(on ? OnCacheSendStatus : nullptr, nullptr);
        m_kernel->SetCachePauseFileCallback(on ? OnCachePause : nullptr, nullptr);
        m_kernel->SetCacheSendFileCallback(on ? OnCacheSend : nullptr, nullptr);
        m_kernel->SetCacheEmptyCallback(on ? OnCacheEmpty : nullptr, nullptr);
    }
    void Write(const std::string& relative, const std::string& bytes)
    {
        // Plain concatenation: m_home has to end with a separator for this path to land inside it.
        const std::filesystem::path path = m_home + relative;
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the next script runs. Binary mode keeps image bytes and newlines unchanged.
        std::ofstream(path, std::ios::binary) << bytes;
    }
};

TEST(AIScriptAPI_CacheEntriesTest, EntriesAndConstantsKeepTheirTexts)
{
    const AIScriptAPI_Cache& package = AIScriptAPI_Cache::GetInstance();
    // Fatal checks, because the lines below index up to function 11 and constant 2.
    ASSERT_EQ(package.GetFunctionCount(), 12u);
    ASSERT_EQ(package.GetConstantCount(), 3u);
    EXPECT_STREQ(package.GetFunctionAt(0)->arguments, "sFileName, sFileURI, sOptionalHeader");
    EXPECT_STREQ(package.GetFunctionAt(9)->name, "empty");
    EXPECT_STREQ(package.GetFunctionAt(10)->returns, "...");
    EXPECT_STREQ(package.GetFunctionAt(11)->returns, "sContent");
    const std::pair<const char*, float> constants[] = {
        {"kPropertyWidth", 1}, {"kPropertyHeight", 2}, {"kPropertySize", 6}};
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_STREQ(package.GetConstantAt(i)->name, constants[i].first);
        EXPECT_EQ(package.GetConstantAt(i)->value.number, constants[i].second);
    }
}

// Without a delegate the statuses are -1 and the rest does nothing.
TEST_F(AIScriptAPI_CacheTest, WithoutACacheStatusesAreMinusOne)
{
    Run("cache.addFile('a.xml', 'http://x/a.xml') cache.pauseFileReceiving('a.xml') cache.empty()");
    EXPECT_EQ(Result("joined(cache.getFileStatus('a.xml'), cache.getFileSendStatus('a.xml'), "
                     "cache.sendFile('a.xml', 'http://x'))"),
              "-1,-1,false");
    EXPECT_TRUE(g_cacheCalls.lines.empty());
}

TEST_F(AIScriptAPI_CacheTest, OperationsReachTheDelegate)
{
    Delegate(true);
    // The extension picks the folder and also decides streaming: m.ogg goes to Resources/Movies as
    // a stream, while c.xml is logged as "whole" although it came through addStreamFile.
    Run("cache.addFile('a.xml', 'http://x/a.xml') cache.addFile('b.xml', 'http://x/b.xml', 'Accept: */*') "
        "cache.addStreamFile('m.ogg', 'http://x/m.ogg') cache.addStreamFile('c.xml', 'http://x/c.xml') "
        "cache.pauseFileReceiving('a.xml')");
    const std::vector<std::string> expected = {
        "add Resources/XML/a.xml http://x/a.xml [] whole",
        "add Resources/XML/b.xml http://x/b.xml [Accept: */*] whole",
        "add Resources/Movies/m.ogg http://x/m.ogg [] stream",
        "add Resources/XML/c.xml http://x/c.xml [] whole",
        "pause Resources/XML/a.xml",
    };
    EXPECT_EQ(g_cacheCalls.lines, expected);
    EXPECT_EQ(Result("joined(cache.getFileStatus('a.xml'), cache.getFileSendStatus('a.xml'), "
                     "cache.sendFile('a.xml', 'http://y'))"),
              "0.5,0.25,true");
    Run("cache.empty()");
    EXPECT_EQ(g_cacheCalls.lines.back(), "empty");
}

// Image sizes from the cached file's header; nil for other files and properties.
TEST_F(AIScriptAPI_CacheTest, FilePropertiesReadImageHeaders)
{
    std::string tga(18, '\0');
    // An 18-byte TGA header: type 2 is uncompressed true colour, width and height are the low
    // bytes at 12 and 14, and 24 is the bits per pixel. Hence the 37 * 21 * 3 pixel bytes that
    // follow.
    tga[2] = 2, tga[12] = 37, tga[14] = 21, tga[16] = 24;
    Write("Resources/Textures/pic.tga", tga + std::string(37 * 21 * 3, '\x7f'));
    std::string ddz = "DDZ " + std::string(16, '\0');
    ddz[12] = 9, ddz[16] = 13; // height, then width
    Write("Resources/Textures/pack.DDZ", ddz);
    // A JPEG of known size from the system's encoder.
    std::string ppm = "P6\n45 17\n255\n" + std::string(45 * 17 * 3, '\x40');
    Write("photo.ppm", ppm);
    const std::string jpeg = m_home + "Resources/Textures/photo.JPG";
    std::filesystem::create_directories(m_home + "Resources/Textures");
    // Needs the cjpeg tool on the path. The quotes keep a home directory with spaces as one
    // argument, and the target folder must already exist.
    ASSERT_EQ(std::system(("cjpeg -outfile '" + jpeg + "' '" + m_home + "photo.ppm'").c_str()), 0);

    // Width and height differ in each image, so swapped properties cannot pass. The upper-case JPG
    // and DDZ names also cover extension matching regardless of case.
    const struct
    {
        const char* call;
        const char* result;
    } cases[] = {
        {"'pic.tga', cache.kPropertyWidth", "37"},   {"'pic.tga', cache.kPropertyHeight", "21"},
        {"'photo.JPG', 1", "45"},                     {"'photo.JPG', 2", "17"},
        {"'pack.DDZ', 1", "13"},                      {"'pack.DDZ', 2", "9"},
        {"'pic.tga', cache.kPropertySize", "nil"},   {"'pic.tga', 3", "nil"},
        {"'notes.xml', cache.kPropertyWidth", "nil"}, {"'missing.tga', 1", "nil"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Result(std::string("cache.getFileProperty(") + c.call + ")"), c.result) << c.call;
}

// The content through the cache name first, then the plain name.
TEST_F(AIScriptAPI_CacheTest, ContentThroughTheCacheNameThenThePlainName)
{
    // notes.txt exists only under its plain name and so proves the fallback, while pic.tga exists
    // in both places with different bytes and proves which one wins. A name found in neither place
    // gives an empty string, not nil.
    Write("notes.txt", "first line\nsecond line with spaces");
    Write("Resources/Textures/pic.tga", "cached bytes");
    Write("pic.tga", "plain bytes");
    EXPECT_EQ(Result("cache.getFileContentAsString('notes.txt')"), "first line\nsecond line with spaces");
    EXPECT_EQ(Result("cache.getFileContentAsString('pic.tga')"), "cached bytes");
    EXPECT_EQ(Result("cache.getFileContentAsString('missing.txt')"), "");
    EXPECT_EQ(Result("cache.getFileContentAsString('noextension')"), "");
}

} // namespace
