// The cache natives through the native table.
#include "EngineCore/Kernel/Kernel.h"
#include "LogCapture.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// What the cache delegate was asked, in order.
std::vector<std::string> g_nativeCacheCalls;

// One flat line per request lets a test compare name, address, header and mode in a single
// equality. The brackets keep an empty header visible as "[]".
void OnNativeCacheAdd(const String& cacheName, const String& uri, const String& header, bool stream, void*)
{
    g_nativeCacheCalls.push_back(std::string("add ") + cacheName.GetBuffer() + " " + uri.GetBuffer() + " [" +
                                 header.GetBuffer() + "] " + (stream ? "stream" : "whole"));
}
// The two status callbacks return different values, so a native wired to the wrong one shows up.
// Both are exact binary fractions, which print as "0.5" and "0.25" without rounding. Neither adds
// to the call list.
float OnNativeCacheStatus(const String&, void*) { return 0.5f; }
float OnNativeCacheSendStatus(const String&, void*) { return 0.25f; }
void OnNativeCacheResume(const String& cacheName, void*)
{
    g_nativeCacheCalls.push_back(std::string("resume ") + cacheName.GetBuffer());
}
bool OnNativeCacheSend(const String& cacheName, const String& uri, void*)
{
    g_nativeCacheCalls.push_back(std::string("send ") + cacheName.GetBuffer() + " " + uri.GetBuffer());
    return true;
}
void OnNativeCacheEmpty(void*) { g_nativeCacheCalls.push_back("empty"); }

// The callbacks are free functions that ignore their user pointer, so they share one global list,
// emptied before and after each test. Tests begin with no delegate installed by this fixture and
// opt in with Delegate(true).
class AINative_CacheTest : public NativeFixture::Test
{
protected:
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check Begin would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        g_nativeCacheCalls.clear();
        Begin();
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a failed SetUp, so the callbacks are taken back only
        // from an initialized kernel, before the base class tears down.
        if (m_kernel->IsInitialized())
            Delegate(false);
        g_nativeCacheCalls.clear();
        NativeFixture::Test::TearDown();
    }
    void Delegate(bool on)
    {
        m_kernel->SetCacheAddFileCallback(on ? OnNativeCacheAdd : nullptr, nullptr);
        m_kernel->SetCacheGetFileStatusCallback(on ? OnNativeCacheStatus : nullptr, nullptr);
        m_kernel->SetCacheGetFileSendStatusCallback(on ? OnNativeCacheSendStatus : nullptr, nullptr);
        m_kernel->SetCacheResumeFileCallback(on ? OnNativeCacheResume : nullptr, nullptr);
        m_kernel->SetCacheSendFileCallback(on ? OnNativeCacheSend : nullptr, nullptr);
        m_kernel->SetCacheEmptyCallback(on ? OnNativeCacheEmpty : nullptr, nullptr);
    }
    // The two parts are joined without a separator, so m_home has to end in one.
    void Write(const std::string& relative, const std::string& bytes)
    {
        const std::filesystem::path path = m_home + relative;
        std::filesystem::create_directories(path.parent_path());
        // Binary mode keeps newlines and zero bytes as given. The temporary stream closes at the
        // end of the statement, so the bytes are on disk before a native reads them.
        std::ofstream(path, std::ios::binary) << bytes;
    }
};

TEST_F(AINative_CacheTest, WithoutACacheStatusesAreMinusOneAfterTheWarning)
{
    LogCapture::Clear();
    EXPECT_EQ(Call("cache.getFileStatus", {Text("a.xml")}), "-1");
    EXPECT_TRUE(LogCapture::Logged('W', "Cache system not available...")) << "no warning logged";
    const struct
    {
        const char* name;
        std::vector<Value> arguments;
        const char* results;
    } rows[] = {
        {"cache.getFileSendStatus", {Text("a.xml")}, "-1"},
        {"cache.sendFile", {Text("a.xml"), Text("http://x")}, "false"},
        {"cache.addFile", {Text("a.xml"), Text("http://x/a.xml")}, ""},
        {"cache.resumeFileReceiving", {Text("a.xml")}, ""},
        {"cache.empty", {}, ""},
    };
    for (const auto& row : rows)
    {
        std::vector<Value> arguments = row.arguments;
        // Calling the slot directly gives the number of results, which the loop below needs to
        // join them.
        m_returned = m_natives.GetSlot(SlotOf(row.name))(static_cast<int32_t>(arguments.size()), arguments.data(),
                                                          m_results);
        std::string joined;
        // No results leave an empty string, which differs from "nil", so rows expecting "" check
        // that the native returned nothing at all.
        for (int32_t r = 0; r < m_returned; ++r)
            joined += (r ? "," : "") + Describe(m_results[r]);
        EXPECT_EQ(joined, row.results) << row.name;
    }
    EXPECT_TRUE(g_nativeCacheCalls.empty());
}

TEST_F(AINative_CacheTest, OperationsReachTheDelegateWithTheHeaderOnlyFromAThirdArgument)
{
    Delegate(true);
    Call("cache.addFile", {Text("a.xml"), Text("http://x/a.xml")});
    Call("cache.addFile", {Text("b.xml"), Text("http://x/b.xml"), Text("Accept: */*")});
    // A third argument that gives no text is an empty header.
    Call("cache.addFile", {Text("c.xml"), Text("http://x/c.xml"), Nil()});
    Call("cache.addStreamFile", {Text("m.ogg"), Text("http://x/m.ogg")});
    Call("cache.resumeFileReceiving", {Text("a.xml")});
    const std::vector<std::string> expected = {
        "add Resources/XML/a.xml http://x/a.xml [] whole",
        "add Resources/XML/b.xml http://x/b.xml [Accept: */*] whole",
        "add Resources/XML/c.xml http://x/c.xml [] whole",
        "add Resources/Movies/m.ogg http://x/m.ogg [] stream",
        "resume Resources/XML/a.xml",
    };
    EXPECT_EQ(g_nativeCacheCalls, expected);
    // Only two arguments counted, even with a third in the array.
    g_nativeCacheCalls.clear();
    // The array holds three values but the count passed is 2, so the header must stay empty.
    const Value three[] = {Text("d.xml"), Text("http://x/d.xml"), Text("Ignored: yes")};
    m_natives.GetSlot(SlotOf("cache.addFile"))(2, three, m_results);
    EXPECT_EQ(g_nativeCacheCalls, std::vector<std::string>{"add Resources/XML/d.xml http://x/d.xml [] whole"});

    // The status callbacks record nothing, so only the returned values show that they were
    // reached.
    EXPECT_EQ(Call("cache.getFileStatus", {Text("a.xml")}), "0.5");
    EXPECT_EQ(Call("cache.getFileSendStatus", {Text("a.xml")}), "0.25");
    EXPECT_EQ(Call("cache.sendFile", {Text("a.xml"), Text("http://y")}), "true");
    Call("cache.empty", {});
    // The send just before also left an entry, so the last one is "empty" only if this call
    // arrived.
    EXPECT_EQ(g_nativeCacheCalls.back(), "empty");
}

TEST_F(AINative_CacheTest, ContentAndPropertiesOfCachedFiles)
{
    std::string tga(18, '\0');
    // An 18-byte TGA header: uncompressed true colour, 37 wide, 21 high, 24 bits per pixel. Both
    // sizes fit their low byte, and they differ so that swapped properties would fail.
    tga[2] = 2, tga[12] = 37, tga[14] = 21, tga[16] = 24;
    // Three bytes per pixel match the 24 bits, giving 2331 bytes of image data.
    Write("Resources/Textures/pic.tga", tga + std::string(37 * 21 * 3, '\x7f'));
    // The same name exists here and directly under the home directory with other text; the
    // expected 'cached bytes' shows that this copy wins. notes.txt exists only in the home
    // directory and is still found.
    Write("Resources/Textures/cached.tga", "cached bytes");
    Write("cached.tga", "plain bytes");
    Write("notes.txt", "first line\nsecond line");
    // The explicit length keeps all five bytes; built from the literal alone, the string would
    // stop at the zero. The text read back ends there, as 'ab'.
    Write("zero.txt", std::string("ab\0cd", 5));
    // A missing file gives nil for a property but an empty string for content, and a nil name also
    // reads as empty content.
    const struct
    {
        const char* name;
        std::vector<Value> arguments;
        const char* results;
    } rows[] = {
        {"cache.getFileProperty", {Text("pic.tga"), Number(1.0f)}, "37"},
        {"cache.getFileProperty", {Text("pic.tga"), Number(2.0f)}, "21"},
        {"cache.getFileProperty", {Text("pic.tga"), Number(6.0f)}, "nil"},
        {"cache.getFileProperty", {Text("missing.tga"), Number(1.0f)}, "nil"},
        {"cache.getFileContentAsString", {Text("cached.tga")}, "'cached bytes'"},
        {"cache.getFileContentAsString", {Text("notes.txt")}, "'first line\nsecond line'"},
        {"cache.getFileContentAsString", {Text("zero.txt")}, "'ab'"},
        {"cache.getFileContentAsString", {Text("missing.txt")}, "''"},
        {"cache.getFileContentAsString", {Nil()}, "''"},
    };
    for (const auto& row : rows)
    {
        std::vector<Value> arguments = row.arguments;
        m_returned = m_natives.GetSlot(SlotOf(row.name))(static_cast<int32_t>(arguments.size()), arguments.data(),
                                                          m_results);
        std::string joined;
        for (int32_t r = 0; r < m_returned; ++r)
            joined += (r ? "," : "") + Describe(m_results[r]);
        // Several rows share a native, so the message adds the first argument; every row here
        // therefore needs at least one.
        EXPECT_EQ(joined, row.results) << row.name << " " << Describe(row.arguments[0]);
    }
}

} // namespace
