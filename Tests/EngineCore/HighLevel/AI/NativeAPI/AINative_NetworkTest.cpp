// The network, server, session and cache-buffer natives through the native
// table.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "CacheWriteRecorder.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// Does nothing on purpose: that a callback is set at all is what lets network.authenticate change
// the status.
void OnAuthenticate(const String&, const String&, const String&, void*) {}
// Answers 1 for whatever file is asked about, without looking at the name.
float OnCacheStatus(const String&, void*) { return 1.0f; }

// Works without a real connection. The current server and session are kept in the kernel's
// NetworkInfos as CRC32 keys of their names, with 0 for none, and the tests read and set these
// fields directly beside the natives to reach states that the natives alone would not give.
class AINative_NetworkTest : public NativeFixture::Test
{
protected:
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        m_infos = m_kernel->GetNetworkInfos();
        ASSERT_NE(m_infos, nullptr);
        // User 0 is the game's current user; it receives the server's events.
        m_user = NewUser(0, {m_model});
        Begin();
    }
    void TearDown() override
    {
        // The kernel may not be running if the set-up failed early, and then there are no
        // callbacks to take back.
        if (m_kernel->IsInitialized())
        {
            m_kernel->SetNetworkAuthenticateCallback(nullptr, nullptr);
            // The user pointer of this callback is a recorder on the stack of a test, which is
            // gone by now. The callback has to be cleared before the base class takes down the
            // rest.
            m_kernel->SetCacheWriteFileCallback(nullptr, nullptr);
            m_kernel->SetCacheGetFileStatusCallback(nullptr, nullptr);
        }
        NativeFixture::Test::TearDown();
    }
    // The server handle that network.getCurrentServer gives.
    Value CurrentServer()
    {
        // CallNative leaves the raw value in m_results. Call would give its text, which cannot be
        // passed on as a handle. With no current server this is nil.
        CallNative("network.getCurrentServer", {});
        return m_results[0];
    }

    Kernel::NetworkInfos* m_infos = nullptr;
    GamePlayer* m_user = nullptr;
};

TEST_F(AINative_NetworkTest, ServersAreChosenByTheirNamesKey)
{
    // An empty name chooses no server, which is key 0.
    Call("network.setCurrentServer", {Text("")});
    EXPECT_EQ(m_infos->currentServer.load(), 0u);
    EXPECT_EQ(Call("network.getCurrentServer", {}), "nil");
    EXPECT_EQ(Call("network.getServerCount", {}), "0");
    Call("network.setCurrentServer", {Text("alpha")});
    // The same name a second time finds the entry already there, so the count stays 1.
    Call("network.setCurrentServer", {Text("alpha")});
    EXPECT_EQ(Call("network.getServerCount", {}), "1");
    EXPECT_EQ(Call("network.getServerNameAt", {Number(0)}), "'alpha'");
    EXPECT_EQ(Call("network.getServerNameAt", {Number(1)}), "''");
    const Value server = CurrentServer();
    ASSERT_EQ(server.type, Value::kTypeHandle);
    // The handle carries the key itself in place of a pointer, so the value unpacked from it is
    // the CRC32 of "alpha" and must never be dereferenced.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(AINativeArguments(1, &server).Handle(0, AIScriptHost::kHandleServer)),
              ComputeCRC32OfString("alpha", 0));
    EXPECT_EQ(Call("server.getName", {server}), "'alpha'");
    EXPECT_EQ(Call("server.getStatus", {server}), "1");

    Call("network.authenticate", {Text("url"), Text("login"), Text("password")});
    EXPECT_NE(m_infos->status, 1u); // no delegate: the status stays
    EXPECT_TRUE(LogCapture::LoggedIn('W', kLogCategoryNone, "Networking system not available..."));
    m_kernel->SetNetworkAuthenticateCallback(OnAuthenticate, nullptr);
    // The same call as before, now with a callback: the status goes to 1 although the callback
    // does nothing.
    Call("network.authenticate", {Text("url"), Text("login"), Text("password")});
    EXPECT_EQ(Call("network.getStatus", {}), "1");
}

TEST_F(AINative_NetworkTest, SessionsOfTheCurrentServerOnly)
{
    Call("network.setCurrentServer", {Text("alpha")});
    const Value server = CurrentServer();
    Call("server.setCurrentSession", {server, Text("Lobby")});
    // Kept as a raw value, because the handle is used again below when its session is no longer
    // current.
    CallNative("server.getCurrentSession", {server});
    const Value lobby = m_results[0];
    ASSERT_EQ(lobby.type, Value::kTypeHandle);
    EXPECT_EQ(Call("session.getStatus", {lobby}), "1");
    EXPECT_EQ(Call("session.getName", {lobby}), "'Lobby'");
    EXPECT_EQ(Call("server.getSessionCount", {server}), "1");
    // -1 reads as place 0, while 1 is past the only session and gives an empty name.
    EXPECT_EQ(Call("server.getSessionNameAt", {server, Number(-1)}), "'Lobby'");
    EXPECT_EQ(Call("server.getSessionUserCountAt", {server, Number(0)}), "0");
    EXPECT_EQ(Call("server.getSessionNameAt", {server, Number(1)}), "''");

    // Another session: the old handle reads nothing.
    Call("server.setCurrentSession", {server, Text("Arena")});
    EXPECT_EQ(Call("session.getStatus", {lobby}), "0");
    EXPECT_EQ(Call("session.getName", {lobby}), "''");
    // A name that is no text chooses nothing.
    Call("server.setCurrentSession", {server, Boolean(true)});
    // The boolean left "Arena" chosen. An empty text, in contrast, leaves the session, as the next
    // call shows.
    EXPECT_EQ(m_infos->currentSession.load(), ComputeCRC32OfString("Arena", 0));
    // Leaving: no session, both statuses pending.
    Call("server.setCurrentSession", {server, Text("")});
    EXPECT_EQ(Call("server.getCurrentSession", {server}), "nil");
    EXPECT_EQ(m_infos->currentSessionStatus.load(), 1u);
    EXPECT_EQ(m_infos->currentServerStatus.load(), 1u);

    // A handle on a server that is no longer current changes nothing.
    Call("network.setCurrentServer", {Text("beta")});
    // Emptied so that the warning found below can only come from the call that follows.
    LogCapture::Clear();
    // server still holds the key of "alpha", while "beta" is current.
    Call("server.setCurrentSession", {server, Text("Lobby")});
    EXPECT_TRUE(LogCapture::LoggedIn('W', kLogCategoryScripting,
                                     "You must connect to a server in order to create or connect to a session"));
    EXPECT_EQ(m_infos->currentSession.load(), 0u);
    EXPECT_EQ(Call("server.getSessionCount", {server}), "0");
    // With no current server no session is reported, whatever id is set.
    Call("network.setCurrentServer", {Text("")});
    // Set past the natives, so that the key in lobby matches the current session and the missing
    // server alone makes the status 0.
    m_infos->currentSession = ComputeCRC32OfString("Lobby", 0);
    EXPECT_EQ(Call("session.getStatus", {lobby}), "0");
}

TEST_F(AINative_NetworkTest, ServerEventsGoToTheLocalUserWithoutOtherHandles)
{
    Call("network.setCurrentServer", {Text("alpha")});
    const Value server = CurrentServer();
    // Serves as an argument whose handle is not that of an object, which an event cannot carry.
    Scene* scene = NewScene("Other");
    Call("server.sendEvent", {server, Text("Hero"), Text("onEvent"), Number(1), Handle(AIScriptHost::kHandleScene, scene),
                              Text("two")});
    // The event was only queued. The script call is closed first, and the Frame below delivers it.
    End();
    EXPECT_TRUE(LogCapture::LoggedIn('W', kLogCategoryScripting,
                                     "Unsupported handle argument type : only use object handles"));
    // Reading the trace also empties it, so what is compared after the frame is the event alone.
    Trace();
    Frame(0.0f);
    // The scene handle is left out and the values around it close up: 1 and "two" arrive as first
    // and second.
    EXPECT_EQ(Trace(), "onEvent;[1][two]");
}

TEST_F(AINative_NetworkTest, BadHandlesGiveTheDefaults)
{
    // With both a server and a session current, a default in the answers can only come from the
    // bad handle.
    Call("network.setCurrentServer", {Text("alpha")});
    const Value server = CurrentServer();
    Call("server.setCurrentSession", {server, Text("Lobby")});
    const struct
    {
        const char* name;
        std::string defaults;
    } natives[] = {
        {"server.getStatus", "0"},          {"server.getName", "''"},
        {"server.getCurrentPingDelay", "0"}, {"server.getSessionCount", "0"},
        {"server.getSessionNameAt", "''"},  {"server.getSessionUserCountAt", "0"},
        {"server.getCurrentSession", "nil"}, {"session.getStatus", "0"},
        {"session.getName", "''"},
    };
    for (const auto& native : natives)
        ExpectBadHandlesGive(native.name, {server, Number(0)}, 0, native.defaults);
}

// A bad handle reads as key 0, the current key while there is no server or
// no session; the natives answered the defaults instead, and choosing a
// session through it warned.
TEST_F(AINative_NetworkTest, ABadHandleIsTheHandleOfNoServerAndNoSession)
{
    Call("network.setCurrentServer", {Text("")});
    // 2 is neither the default 0 nor the 1 of a pending status, so the answer shows that this
    // field was read.
    m_infos->currentServerStatus = 2;
    LogCapture::Clear();
    std::vector<Value> bads = BadHandles();
    bads.push_back(Nil());
    for (const Value& bad : bads)
    {
        EXPECT_EQ(Call("server.getStatus", {bad}), "2") << Describe(bad);
        // Choosing a session works without a server, as long as the handle also stands for none.
        Call("server.setCurrentSession", {bad, Text("Y")});
        EXPECT_EQ(m_infos->currentSession.load(), ComputeCRC32OfString("Y", 0));
        EXPECT_EQ(m_infos->currentSessionStatus.load(), 1u);
        CallNative("server.getCurrentSession", {bad});
        EXPECT_EQ(m_results[0].type, Value::kTypeHandle) << Describe(bad);
        // No server: no session is reported, whatever the handle.
        EXPECT_EQ(Call("session.getStatus", {m_results[0]}), "0");
        // Back to no session, so that each round has to set the key itself.
        m_infos->currentSession = 0;
    }
    // The message is put together only when the expectation fails, and then there is a first
    // warning to read.
    EXPECT_TRUE(LogCapture::Warnings().empty()) << LogCapture::Warnings()[0];
    // Events need a server to come from.
    Call("server.sendEvent", {Nil(), Text("Hero"), Text("onEvent"), Number(1)});
    // Nothing may arrive in the frame below, because the event had no server and was never queued
    // for the user.
    End();
    Trace();
    Frame(0.0f);
    EXPECT_EQ(Trace(), "");

    // On a server, after leaving the session.
    Call("network.setCurrentServer", {Text("alpha")});
    const Value server = CurrentServer();
    Call("server.setCurrentSession", {server, Text("")});
    // The current session is key 0 after leaving, and nil reads as key 0, so its pending status 1
    // is reported. The server key 0 is not that of "alpha", so the last check gives 0.
    EXPECT_EQ(Call("session.getStatus", {Nil()}), "1");
    EXPECT_EQ(Call("session.getName", {Nil()}), "''");
    EXPECT_EQ(Call("server.getStatus", {Nil()}), "0");
}

TEST_F(AINative_NetworkTest, CacheBuffersMoveFileContentsByAddress)
{
    CacheWriteRecorder cache;
    // The zero in the middle shows that the content is taken by its size and not as text that ends
    // at the first zero.
    std::vector<uint8_t> bytes = {1, 2, 3, 0, 5, 6};
    Value address = HandleNumber(0);
    // The memory's address goes in the handle field. The vector must not grow while the address is
    // in use, or its data could move.
    address.handle = reinterpret_cast<uintptr_t>(bytes.data());
    // No cache system: false, quietly.
    EXPECT_EQ(Call("cache.createFile", {Text("f.bin"), address, Number(6)}), "false");
    m_kernel->SetCacheWriteFileCallback(&CacheWriteRecorder::Write, &cache);
    m_kernel->SetCacheGetFileStatusCallback(&OnCacheStatus, nullptr);
    // A size of 0, a negative one, a size given as text, which is not converted even though "10"
    // is a number, and a name that is no text.
    const struct
    {
        Value name;
        Value size;
    } refused[] = {{Text("f.bin"), Number(0)}, {Text("f.bin"), Number(-1)}, {Text("f.bin"), Text("10")},
                   {Number(1), Number(6)}};
    for (const auto& c : refused)
        EXPECT_EQ(Call("cache.createFile", {c.name, address, c.size}), "false") << Describe(c.size);
    EXPECT_TRUE(cache.files.empty());
    // The fraction is cut off: 6.9 gives 6 bytes, the length of the buffer, where rounding up
    // would read one past its end.
    EXPECT_EQ(Call("cache.createFile", {Text("f.bin"), address, Number(6.9f)}), "true");
    ASSERT_EQ(cache.files.size(), 1u);
    // The length is given because a string made from the literal alone would end at the zero byte.
    EXPECT_EQ(cache.files[0].second, std::string("\x01\x02\x03\x00\x05\x06", 6));

    // Reading back a file into the caller's memory, whole or not at all.
    const std::string path = ::testing::TempDir() + "native-cache-content.bin";
    {
        // In a block of its own, so that the file is closed and written out before the native
        // reads it.
        std::ofstream file(path, std::ios::binary);
        file << cache.files[0].second;
    }
    // Filled with a value that the file does not contain, so that even a single byte written by a
    // refused call shows.
    std::vector<uint8_t> read(6, 0xEE);
    Value target = HandleNumber(0);
    target.handle = reinterpret_cast<uintptr_t>(read.data());
    // The file has 6 bytes and the limit is 5: nothing is copied, not even the first 5.
    EXPECT_EQ(Call("cache.getFileContent", {Text(path.c_str()), target, Number(5)}), "false");
    EXPECT_EQ(read, std::vector<uint8_t>(6, 0xEE));
    EXPECT_EQ(Call("cache.getFileContent", {Number(1), target}), "false");
    // Without a limit the whole file is copied, so the caller's memory has to be large enough;
    // read has exactly the 6 bytes needed.
    EXPECT_EQ(Call("cache.getFileContent", {Text(path.c_str()), target}), "true");
    EXPECT_EQ(read, bytes);
    std::remove(path.c_str());
}

} // namespace
