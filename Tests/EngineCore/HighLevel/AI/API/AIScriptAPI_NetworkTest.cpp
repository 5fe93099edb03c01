// The packages network, server and session.
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Network.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Server.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Session.h"

#include "CommandOracle.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "ScriptAPIFixture.h"
#include "ScriptFileChecks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Shared by the four callbacks below, which ignore their user pointer and so can't record into a
// fixture. SetUp empties it; without that a test would also see the calls an earlier one recorded.
std::vector<std::string> g_networkCalls;

// Each callback writes its arguments into one string, so a test can compare order and values of a
// whole sequence with a single vector comparison.
void OnAuthenticate(const String& url, const String& login, const String& password, void*)
{
    g_networkCalls.push_back(std::string("authenticate ") + url.GetBuffer() + " " + login.GetBuffer() + " " +
                             password.GetBuffer());
}
void OnDisconnect(void*) { g_networkCalls.push_back("disconnect"); }
// The port arrives unsigned, so a negative number from a script shows up here in its wrapped form.
void OnCreateServer(uint32_t port, void*) { g_networkCalls.push_back("create " + std::to_string(port)); }
void OnSearch(uint32_t port, void*) { g_networkCalls.push_back("search " + std::to_string(port)); }

class AIScriptAPI_NetworkTest : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone. Without this check
        // the lines below would go on to use a host that may not have been set up.
        if (HasFatalFailure())
            return;
        g_networkCalls.clear();
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Network::GetInstance()));
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Server::GetInstance()));
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Session::GetInstance()));
        // User 0 is the game's current user.
        ASSERT_NO_FATAL_FAILURE(OpenWithUser(0));
        // This is the kernel's live network state, not a copy. Tests write to it to play the part
        // of the network and read it to see what a binding changed.
        m_infos = m_kernel->GetNetworkInfos();
        ASSERT_NE(m_infos, nullptr);
    }
    // The delegates are cleared while the kernel is still initialized and before the base class
    // tears down. The search delegate was given this fixture as its manager, a pointer that must
    // not outlive the test.
    void TearDown() override
    {
        if (m_kernel->IsInitialized())
            Delegate(false);
        ScriptAPIFixture::Test::TearDown();
    }
    // Sets or clears the four delegates together, so a test is either fully connected or gets the
    // kernel's warnings for each operation.
    void Delegate(bool on)
    {
        m_kernel->SetNetworkAuthenticateCallback(on ? OnAuthenticate : nullptr, nullptr);
        m_kernel->SetNetworkDisconnectCallback(on ? OnDisconnect : nullptr, nullptr);
        m_kernel->SetNetworkCreateServerCallback(on ? OnCreateServer : nullptr, nullptr);
        // The search delegate is taken only with its network manager.
        m_kernel->SetNetworkSearchServersCallback(on ? OnSearch : nullptr, on ? this : nullptr);
    }
    Kernel::NetworkInfos* m_infos = nullptr;
};

TEST(AIScriptAPI_NetworkEntriesTest, EntriesAndConstants)
{
    // Constants are compared by index, so their order in a row is part of what is checked and not
    // just their values. Adding a constant in the middle of a package means inserting it at the
    // same place here.
    const struct
    {
        const ScriptAPIPackage& package;
        uint32_t functions;
        std::vector<std::pair<const char*, float>> constants;
    } packages[] = {
        {AIScriptAPI_Network::GetInstance(), 9,
         {{"kStatusAuthenticated", 2}, {"kStatusPending", 1}, {"kStatusNone", 0}, {"kStatusSearchFinished", 3},
          {"kDefaultServerPort", 5354}, {"kBluetoothServerPort", 0}}},
        {AIScriptAPI_Server::GetInstance(), 10, {{"kStatusConnected", 2}, {"kStatusPending", 1}, {"kStatusNone", 0}}},
        {AIScriptAPI_Session::GetInstance(), 2, {{"kStatusConnected", 2}, {"kStatusPending", 1}, {"kStatusNone", 0}}},
    };
    for (const auto& p : packages)
    {
        // The counts are asserted first because the loop below indexes the package by the size of
        // the expected list; a shorter package would otherwise be read past its end.
        ASSERT_EQ(p.package.GetFunctionCount(), p.functions) << p.package.GetName();
        ASSERT_EQ(p.package.GetConstantCount(), p.constants.size()) << p.package.GetName();
        for (uint32_t i = 0; i < p.constants.size(); ++i)
        {
            EXPECT_STREQ(p.package.GetConstantAt(i)->name, p.constants[i].first);
            EXPECT_EQ(p.package.GetConstantAt(i)->value.number, p.constants[i].second);
        }
    }
    EXPECT_EQ(AIScriptAPI_Network::GetInstance().GetFunctionAt(0)->flags, 1u);
    EXPECT_EQ(AIScriptAPI_Network::GetInstance().GetConstantAt(0)->flags, 1u);
    // Index 9 is the last of the server package's ten functions.
    EXPECT_EQ(AIScriptAPI_Server::GetInstance().GetFunctionAt(9)->flags, 1u);
}

TEST_F(AIScriptAPI_NetworkTest, ScriptFileChecks)
{
    const ScriptFileChecks::Outcome outcome = ScriptFileChecks::Run(*m_host, "AIScriptAPINetwork.lua");
    // A script that stopped early would report no failures either, so a minimum number of executed
    // checks is required as well.
    EXPECT_GT(outcome.checks, 15);
    EXPECT_EQ(outcome.failures, std::vector<std::string>());
    // The script ends by leaving the server: no key, pending.
    EXPECT_EQ(m_infos->currentServer.load(), 0u);
    EXPECT_EQ(m_infos->currentServerStatus.load(), 1u);
}

// Keys are CRC-32s of the names (zlib's, checked by Python when present);
// the list stays in ascending key order.
TEST_F(AIScriptAPI_NetworkTest, SetCurrentServerListsNewNamesByKey)
{
    // With no server chosen yet the list is empty and the current server reads as nil. An index
    // past the end, as in the next check, gives an empty name instead.
    EXPECT_EQ(Result("joined(network.getServerCount(), network.getCurrentServer())"), "0,nil");
    Run("network.setCurrentServer('alpha')");
    EXPECT_EQ(Result("joined(network.getServerCount(), network.getServerNameAt(0), network.getServerNameAt(1))"),
              "1,alpha,");
    EXPECT_EQ(m_infos->currentServerStatus.load(), 1u);
    // Choosing alpha a second time adds no second entry, so the count ends at 3. Insertion order
    // was alpha, beta, gamma; by key it becomes beta, gamma, alpha.
    Run("network.setCurrentServer('beta') network.setCurrentServer('gamma') network.setCurrentServer('alpha')");
    // CRC-32: beta 2408645731, gamma 3292778609, alpha 3504355690.
    EXPECT_EQ(Result("joined(network.getServerCount(), network.getServerNameAt(0), network.getServerNameAt(1), "
                     "network.getServerNameAt(2))"),
              "3,beta,gamma,alpha");
    const char* names[] = {"alpha", "beta", "gamma"};
    // Python is an optional second opinion: without it the order check above still stands. With
    // it, each name's checksum must be found as a key in the kernel's list, which ties the keys to
    // zlib's CRC-32.
    if (CommandOracle::HasTool("python3"))
    {
        for (const char* name : names)
        {
            const std::string crc =
                CommandOracle::Run(std::string("python3 -c \"import zlib; print(zlib.crc32(b'") + name + "'))\"");
            uint32_t index = 0;
            EXPECT_TRUE(m_infos->servers.SearchIndex(static_cast<uint32_t>(std::stoul(crc)), index)) << name;
        }
    }
    Run("s = network.getCurrentServer()");
    EXPECT_EQ(Result("server.getName(s)"), "alpha");

    // Leaving: key 0, status pending, no handle; the old handle reads "".
    m_infos->currentServerStatus = 2;
    // The status was raised to 2 just before, because choosing a server had already left it at 1
    // and the fall back to pending would not show.
    Run("network.setCurrentServer('')");
    EXPECT_EQ(m_infos->currentServer.load(), 0u);
    EXPECT_EQ(m_infos->currentServerStatus.load(), 1u);
    // The handle s was taken while alpha was current. It now gives an empty name and status 0,
    // although alpha itself stays in the list, as the count of 3 shows.
    EXPECT_EQ(Result("joined(network.getCurrentServer(), server.getName(s), server.getStatus(s))"), "nil,,0");
    EXPECT_EQ(Result("network.getServerCount()"), "3");
}

TEST_F(AIScriptAPI_NetworkTest, HandlesDenoteTheCurrentServerOnly)
{
    Run("network.setCurrentServer('alpha') a = network.getCurrentServer() network.setCurrentServer('beta') "
        "b = network.getCurrentServer()");
    // Ping values and status are written straight into the kernel's state, since no real
    // connection exists. Each differs from the 0 a stale handle gives, so the two cases can't be
    // confused.
    m_infos->currentPingDelay = 12.5f;
    m_infos->averagePingDelay = 20.0f;
    m_infos->currentServerStatus = 2;
    const struct
    {
        const char* call;
        const char* current;
        const char* stale;
    } cases[] = {
        {"server.getStatus(%)", "2", "0"},
        {"server.getName(%)", "beta", ""},
        {"server.getCurrentPingDelay(%)", "12.5", "0"},
        {"server.getAveragePingDelay(%)", "20", "0"},
        {"server.getSessionCount(%)", "0", "0"},
        {"server.getCurrentSession(%)", "nil", "nil"},
    };
    // Each row runs three times with the % replaced: by b, the current server, by a, which went
    // stale when beta was chosen, and by nil. The last two must agree, so they share one expected
    // column.
    for (const auto& c : cases)
    {
        std::string call = c.call;
        const size_t at = call.find('%');
        EXPECT_EQ(Result(std::string(call).replace(at, 1, "b")), c.current) << c.call;
        EXPECT_EQ(Result(std::string(call).replace(at, 1, "a")), c.stale) << c.call;
        EXPECT_EQ(Result(std::string(call).replace(at, 1, "nil")), c.stale) << c.call;
    }
}

TEST_F(AIScriptAPI_NetworkTest, SessionsOfTheCurrentServer)
{
    Run("network.setCurrentServer('alpha') a = network.getCurrentServer() network.setCurrentServer('beta') "
        "b = network.getCurrentServer()");
    // A stale handle warns and changes nothing.
    LogCapture::Clear();
    Run("server.setCurrentSession(a, 'room')");
    EXPECT_TRUE(LogCapture::LoggedIn('W', 5, "You must connect to a server in order to create or connect to a session"));
    EXPECT_EQ(m_infos->currentSession.load(), 0u);
    // Status 0 shows the refused call stopped before touching anything; an accepted one would have
    // left 1, as the next step does.
    EXPECT_EQ(m_infos->currentSessionStatus.load(), 0u);

    // Three calls make two sessions: the second 'room' finds the existing entry and makes it
    // current again.
    Run("server.setCurrentSession(b, 'room') server.setCurrentSession(b, 'hall') server.setCurrentSession(b, 'room') "
        "r = server.getCurrentSession(b)");
    EXPECT_EQ(Result("joined(server.getSessionCount(b), session.getName(r), session.getStatus(r))"), "2,room,1");
    // Ascending key order (CRC-32: hall 462399551, room 1923043739), with new
    // sessions at 0 users until the network says more.
    EXPECT_EQ(Result("joined(server.getSessionNameAt(b, 0), server.getSessionNameAt(b, 1), "
                     "server.getSessionNameAt(b, 2), server.getSessionUserCountAt(b, 0), "
                     "server.getSessionUserCountAt(b, 5))"),
              "hall,room,,0,0");

    // Leaving the session: key 0, session and server pending, no handle.
    m_infos->currentServerStatus = 2;
    // The server status is raised to 2 first so that its own drop to 1 is visible along with the
    // session's.
    Run("server.setCurrentSession(b, '')");
    EXPECT_EQ(m_infos->currentSession.load(), 0u);
    EXPECT_EQ(m_infos->currentSessionStatus.load(), 1u);
    EXPECT_EQ(m_infos->currentServerStatus.load(), 1u);
    EXPECT_EQ(Result("joined(server.getCurrentSession(b), session.getName(r), session.getStatus(r))"), "nil,,0");
}

// Without delegates the kernel warns and keeps the statuses, except that
// createServer has set the server status to 0 first.
TEST_F(AIScriptAPI_NetworkTest, OperationsReachTheNetworkDelegates)
{
    // Starting from 2 makes the reset to 0 by createServer visible even though the operation
    // itself then fails for lack of a delegate.
    m_infos->currentServerStatus = 2;
    LogCapture::Clear();
    Run("network.authenticate('http://a', 'me', 'pw') network.disconnect() network.createServer(network.kDefaultServerPort) "
        "network.searchForServers(1234)");
    EXPECT_EQ(LogCapture::Warnings(), std::vector<std::string>(4, "Networking system not available..."));
    EXPECT_TRUE(LogCapture::LoggedIn('W', 0, "Networking system not available..."));
    EXPECT_EQ(m_infos->status, 0u);
    EXPECT_EQ(m_infos->currentServerStatus.load(), 0u);
    EXPECT_TRUE(g_networkCalls.empty());

    Delegate(true);
    Run("network.authenticate('http://a', 'me', 'pw')");
    // With a delegate in place authenticate moves the status from 0 to 1, where the same call
    // without one left it at 0.
    EXPECT_EQ(Result("network.getStatus()"), "1");
    // Ports are converted from script numbers: 5354.9 loses its fraction and becomes 5354, while
    // -2 wraps to 4294967294.
    Run("network.disconnect() network.createServer(5354.9) network.searchForServers(-2)");
    const std::vector<std::string> expected = {"authenticate http://a me pw", "disconnect", "create 5354",
                                               "search " + std::to_string(static_cast<uint32_t>(-2))};
    EXPECT_EQ(g_networkCalls, expected);
}

// server.sendEvent reaches the current user's model like user.sendEvent, only
// through a handle on the current server.
TEST_F(AIScriptAPI_NetworkTest, SendEventGoesToTheCurrentUser)
{
    Run("network.setCurrentServer('alpha') a = network.getCurrentServer() "
        "server.sendEvent(a, 'Hero', 'onEvent', 1, 'two') server.sendEvent(nil, 'Hero', 'onEvent', 3)");
    End();
    // Reading the trace also empties it, so the comparison below sees just what the frame
    // delivers. The event sent through nil would have added [3].
    Trace();
    Frame(0.0f);
    EXPECT_EQ(Trace(), "onEvent;[1][two]");
}

} // namespace
