/*
 * Checks the network manager from its address helpers up to its work between the kernel and the
 * client. The first tests call SplitHostPort, ParseURL, BuildURL and SetSourcePage without a
 * kernel. The kernel fixture then changes the tables that scripts see, calls Update or a kernel
 * function, and compares both sides. The last part decides which name a server takes: it replaces
 * the interface list, the hosts file and the name server, and waits for the look-up's worker
 * before it trusts an answer.
 */
#include "ClientCore/Network/NetworkManager.h"

#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/KVBIN/KVBINConnectionManager.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "HTTP/LoopbackServer.h"
#include "LogCapture.h"
#include "LoopbackPort.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Orrery::ClientCore;
using namespace Orrery::EngineCore;

namespace {
// Gives gtest a std::string, which is compared by content and printed readably on failure.
std::string Text(const String& text) { return text.GetBuffer(); }
} // namespace

TEST(NetworkManagerTest, SplitHostPortTakesThePortOrTheDefault)
{
    struct Case
    {
        const char* text;
        const char* host;
        int32_t port;
    } cases[] = {{"host:7000", "host", 7000}, {"host", "host", 5354}, {"10.0.0.2:1", "10.0.0.2", 1}};
    for (const Case& c : cases)
    {
        String host;
        // Starts at a value no case expects, so a port left unwritten would be noticed.
        int32_t port = -1;
        NetworkManager::SplitHostPort(String(c.text), host, port);
        EXPECT_EQ(Text(host), c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

TEST(NetworkManagerTest, ParseURLFindsHostPortTLSAndPath)
{
    struct Case
    {
        const char* url;
        const char* host;
        int32_t port;
        bool tls;
        bool noPath;
    } cases[] = {
        {"https://h/x", "h", 443, true, false},    {"http://h:8080", "h", 8080, false, true},
        {"HTTPS://h:9/a/b", "h", 9, true, false},  {"http://host.example/", "host.example", 80, false, false},
        {"h:81/p", "h", 81, false, false},         {"http://h", "h", 80, false, true},
    };
    for (const Case& c : cases)
    {
        String host;
        int32_t port = 0;
        // Starts as the opposite of the expected answer, so the call has to write it in every
        // case.
        bool tls = !c.tls;
        EXPECT_EQ(NetworkManager::ParseURL(String(c.url), host, port, tls), c.noPath) << c.url;
        EXPECT_EQ(Text(host), c.host) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
        EXPECT_EQ(tls, c.tls) << c.url;
    }
}

// Where urllib.parse.urljoin agrees: an absolute path keeps scheme and host,
// a relative one is appended to the page's folder. It differs for a base
// without a final "/" (urljoin drops the last name, BuildURL appends).
TEST(NetworkManagerTest, BuildURLResolvesAgainstTheSourcePageOrTheBase)
{
    NetworkManager network;
    network.Init(nullptr, nullptr);
    network.SetSourcePage(String("http://h:80/x/y/page.html"));
    struct Case
    {
        const char* url;
        const char* base;
        const char* expected;
    } cases[] = {
        {"/a/b.xml", "", "http://h:80/a/b.xml"},
        {"c.xml", "", "http://h:80/x/y/c.xml"},
        {"http://other/z", "", "http://other/z"},
        {"/a", "http://h/x/", "http://h/a"},
        {"/a", "https://ab/x/y/", "https://ab/a"},
        {"/a", "http://h", "http://h/a"},
        {"b", "http://h/x/", "http://h/x/b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(network.BuildURL(String(c.url), String(c.base))), c.expected) << c.url << " on " << c.base;
}

// The base was cut at the first "/" from index 10, which for a one- or
// two-letter host without a port lies after the first folder.
TEST(NetworkManagerTest, BuildURLOnAShortHostKeptTheFirstFolder)
{
    NetworkManager network;
    network.Init(nullptr, nullptr);
    EXPECT_EQ(Text(network.BuildURL(String("/a"), String("http://h/x/"))), "http://h/a");
    EXPECT_EQ(Text(network.BuildURL(String("/a"), String("http://hh/x/"))), "http://hh/a");
}

TEST(NetworkManagerTest, BuildURLWithoutAnyBaseReturnsTheURL)
{
    NetworkManager network;
    network.Init(nullptr, nullptr);
    // With neither a base nor a source page there is nothing to resolve against, so the relative
    // URL comes back unchanged.
    EXPECT_EQ(Text(network.BuildURL(String("/a/b.xml"), String())), "/a/b.xml");
}

TEST(NetworkManagerTest, SetSourcePageTakesEffectOnceAndOnlyForHTTP)
{
    LogCapture::Install();
    NetworkManager network;
    network.Init(nullptr, nullptr);
    EXPECT_EQ(Text(network.GetCurrentPage()), "localhost");
    // The refused ftp page does not use up the one change allowed: the HTTP page set next still
    // takes effect.
    network.SetSourcePage(String("ftp://f/x/"));
    EXPECT_TRUE(network.GetHTTPManager()->GetSourcePage().IsEmpty());
    network.SetSourcePage(String("HTTP://h/x/index.html"));
    // The file name is cut off and the folder kept with its final "/". The scheme is recognised in
    // capitals but stored as it was given.
    EXPECT_EQ(Text(network.GetHTTPManager()->GetSourcePage()), "HTTP://h/x/");
    EXPECT_EQ(Text(network.GetCurrentPage()), "HTTP://h/x/");
    EXPECT_TRUE(LogCapture::LoggedIn('M', 0, "change Source Page to HTTP://h/x/ "));
    // A second HTTP page is ignored, so relative URLs keep their base for the manager's lifetime.
    network.SetSourcePage(String("http://other/y/"));
    EXPECT_EQ(Text(network.GetCurrentPage()), "HTTP://h/x/");
    LogCapture::Uninstall();
}

namespace {
// Runs a manager against the one shared Kernel instance. Because that instance outlives each test,
// it is initialised and shut down around every one.
class NetworkManagerKernelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LogCapture::Install();
        // The kernel comes first, because the manager registers its delegates with it in Init.
        m_kernel->Init(1);
        m_network.Init(m_kernel, nullptr);
    }
    void TearDown() override
    {
        // The manager removes its delegates as it is destroyed, and that has to happen while the
        // kernel is still up. A new, uninitialised manager is built in the same place at once,
        // because the fixture will destroy the member again.
        m_network.~NetworkManager();
        new (&m_network) NetworkManager();
        m_kernel->Shutdown();
        LogCapture::Uninstall();
    }
    // K is the kernel's side of the tables and Infos the client's; the tests change one and look
    // for the effect in the other.
    Kernel::NetworkInfos& K() { return *m_kernel->GetNetworkInfos(); }
    NetworkInfos& Infos() { return *m_network.GetNetworkInfos(); }
    void AddKernelServer(const char* name)
    {
        // The key is the CRC32 of the full name, the same value the tests pass to FindServer on
        // the client's side.
        const uint32_t key = ComputeCRC32OfString(name, 0);
        ASSERT_TRUE(K().servers.AddEmpty(key));
        uint32_t index = 0;
        ASSERT_TRUE(K().servers.SearchIndex(key, index));
        K().servers.GetValueAt(index).name = name;
    }

    Kernel* m_kernel = Kernel::GetInstance();
    NetworkManager m_network;
};

TEST_F(NetworkManagerKernelTest, DelegatesAreRegisteredAndRemoved)
{
    // The delegate really listens: on a port the system had free on every
    // address, since a fixed one may be taken on the machine.
    const uint16_t port = LoopbackPort(false, INADDR_ANY).GetPort();
    ASSERT_NE(port, 0);
    // The object that found the port was a temporary and is already gone, so it no longer exists
    // when the server is created.
    m_kernel->NetworkCreateServer(port);
    EXPECT_TRUE(LogCapture::Warnings().empty()) << "a delegate answers";
    // Ends the manager in mid-test, yet leaves a live object in the member for TearDown to
    // destroy.
    m_network.~NetworkManager();
    new (&m_network) NetworkManager();
    m_kernel->NetworkDisconnect();
    EXPECT_FALSE(LogCapture::Warnings().empty()) << "no delegate after the manager went";
}

TEST_F(NetworkManagerKernelTest, ScriptServersGetTheirPortsAndAChoiceConnectsOrDisconnects)
{
    // The port is part of the name when the key is computed, so this server is found under the
    // CRC32 of "host:7000" although its address becomes "host".
    AddKernelServer("host:7000");
    AddKernelServer("other");
    m_network.Update();
    ServerInfos* first = Infos().FindServer(ComputeCRC32OfString("host:7000", 0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Text(first->url), "host");
    EXPECT_EQ(first->port, 7000);
    EXPECT_EQ(Infos().FindServer(ComputeCRC32OfString("other", 0))->port, 5354);
    EXPECT_TRUE(LogCapture::Logged('M', "----- BuildHostName host:7000 - "));

    // A status of 1 next to a server key marks a fresh choice by the script. Update answers it by
    // pointing the KVBIN connection at that server's host and port.
    K().currentServer = first->id;
    K().currentServerStatus = 1;
    m_network.Update();
    EXPECT_EQ(Text(m_network.GetKVBINManager()->GetHost()), "host");
    EXPECT_EQ(m_network.GetKVBINManager()->GetHostPort(), 7000);
    EXPECT_EQ(Infos().serverStatus.load(), 1u);

    // The same signal with key 0 means disconnect: the host is emptied, the port becomes 0xFFFF
    // and the status returns to 0.
    K().currentServer = 0;
    K().currentServerStatus = 1;
    m_network.Update();
    EXPECT_TRUE(m_network.GetKVBINManager()->GetHost().IsEmpty());
    EXPECT_EQ(m_network.GetKVBINManager()->GetHostPort(), 0xFFFF);
    EXPECT_EQ(K().currentServerStatus, 0u);

    // A key that neither table holds is not kept as a pending wish; both sides fall back to no
    // server.
    K().currentServer = 12345; // unknown
    K().currentServerStatus = 1;
    m_network.Update();
    EXPECT_EQ(K().currentServer, 0u);
    EXPECT_EQ(Infos().currentServerId, 0u);
}

TEST_F(NetworkManagerKernelTest, SearchAndDisconnectResetStatesAndTables)
{
    AddKernelServer("a");
    m_network.Update();
    // Nonzero values are planted so that the zeros expected below prove a reset.
    Infos().serverStatus = 2;
    Infos().currentServerId = 9;
    // Goes through the kernel, whose delegate reaches the manager at once: the effects are checked
    // with no Update in between.
    m_kernel->NetworkSearchForServers(4000);
    EXPECT_EQ(m_network.GetKVBINManager()->GetSearchPort(), 4000u);
    EXPECT_EQ(Infos().state.load(), 1u);
    EXPECT_EQ(K().status, 1u);
    EXPECT_EQ(Infos().GetServers().GetCount(), 0u);
    EXPECT_EQ(K().servers.GetCount(), 0u);
    EXPECT_EQ(Infos().serverStatus.load(), 0u);
    EXPECT_EQ(Infos().currentServerId, 0u);

    // An address set on the kernel's side becomes an environment server at the next Update.
    // Disconnecting removes it on both sides; if the kernel kept the address, the next Update
    // would bring the server back.
    K().environmentServerAddress = "http://env/";
    m_network.Update();
    EXPECT_NE(Infos().environmentServerId, 0u);
    m_kernel->NetworkDisconnect();
    EXPECT_EQ(Infos().environmentServerId, 0u);
    EXPECT_EQ(Infos().state.load(), 0u);
    EXPECT_TRUE(K().environmentServerAddress.IsEmpty());
    EXPECT_EQ(m_network.GetKVBINManager()->GetSearchPort(), 0xFFFFu);
}

TEST_F(NetworkManagerKernelTest, LastErrorIsLoggedOnceAndResetsBothStatuses)
{
    Infos().serverStatus = 2;
    Infos().sessionStatus = 2;
    // The error is only stored here and is reported by Update. The second Update must stay silent,
    // so the message is cleared once it has been logged.
    m_network.SetLastError("connection refused");
    m_network.Update();
    m_network.Update();
    size_t seen = 0;
    // Counts the lines with this message instead of all warnings, so unrelated ones cannot disturb
    // the result.
    for (const std::string& line : LogCapture::Warnings())
        seen += line.find("connection refused") != std::string::npos ? 1 : 0;
    EXPECT_EQ(seen, 1u);
    EXPECT_EQ(Infos().serverStatus.load(), 0u);
    EXPECT_EQ(Infos().sessionStatus.load(), 0u);
}

// The password went into the form unencoded: "&" and "=" split it into
// other fields.
TEST_F(NetworkManagerKernelTest, AuthenticationPostsEncodedFieldsAndReadsTheReply)
{
    LoopbackHTTP::Server server([](int fd, const std::string&, int) {
        LoopbackHTTP::WriteAll(fd, LoopbackHTTP::Reply("200 OK", "<R><N><S n=\"S1\" u=\"h:1\"/></N></R>"));
    });
    // The reply is parsed into the game manager's document.
    GameManager games;
    games.SetNetworkManager(&m_network);
    // The links are set in both directions and undone at the end: games is local to this test,
    // while m_network lives on until TearDown.
    m_network.SetGameManager(&games);
    // The password holds the characters that have a meaning in a form. "a&b=c+d%" has to arrive as
    // "a%26b%3Dc%2Bd%25", or the receiver would see a field PWD=a followed by another field b.
    m_kernel->NetworkAuthenticate(String(server.URL("/auth").c_str()), String("me"), String("a&b=c+d%"));
    // State 1 lasts while the request is under way. PumpUntil keeps the manager running until the
    // state changes, since the reply is handled there.
    EXPECT_EQ(Infos().state.load(), 1u);
    ASSERT_TRUE(LoopbackHTTP::PumpUntil(m_network, [&] { return Infos().state.load() != 1u; }));
    ASSERT_EQ(server.Requests().size(), 1u);
    const std::string request = server.Requests()[0];
    EXPECT_NE(request.find("LOGIN=me&PWD=a%26b%3Dc%2Bd%25"), std::string::npos) << request;
    EXPECT_EQ(Infos().state.load(), 2u);
    // The reply to a login is read like any other configuration, so its server list is filled in
    // as well.
    EXPECT_NE(Infos().FindServer(ComputeCRC32OfString("S1", 0)), nullptr);
    m_network.SetGameManager(nullptr);
    games.SetNetworkManager(nullptr);
}

TEST_F(NetworkManagerKernelTest, SessionsFollowTheConnectedServerAndAChoiceJoinsOrLeaves)
{
    AddKernelServer("srv");
    m_network.Update();
    const uint32_t serverKey = ComputeCRC32OfString("srv", 0);
    ServerInfos* server = Infos().FindServer(serverKey);
    ASSERT_NE(server, nullptr);
    const uint32_t ours = ComputeCRC32OfString("ours", 0), stale = ComputeCRC32OfString("stale", 0),
                   wanted = ComputeCRC32OfString("wanted", 0);
    // The two sides start out different: the client knows "ours", the kernel knows "stale" and
    // "wanted". One Update has to reconcile them.
    SessionInfos session;
    session.name = "ours";
    session.memberCount = 3;
    ASSERT_TRUE(server->sessions.Add(ours, session));
    server->latestPing = 0.25f;
    server->averagePing = 0.5f;
    uint32_t index = 0;
    ASSERT_TRUE(K().servers.SearchIndex(serverKey, index));
    // A reference into the kernel's table that is used again after Update, so this server's entry
    // must stay where it is in the meantime.
    auto& theirs = K().servers.GetValueAt(index).sessions;
    for (const char* name : {"stale", "wanted"})
    {
        const uint32_t key = ComputeCRC32OfString(name, 0);
        ASSERT_TRUE(theirs.AddEmpty(key));
        ASSERT_TRUE(theirs.SearchIndex(key, index));
        theirs.GetValueAt(index).name = name;
        theirs.GetValueAt(index).userCount = 7;
    }
    // Both sides name the same server with status 2, so Update treats it as connected and compares
    // sessions instead of starting a connection.
    Infos().currentServerId = serverKey;
    Infos().serverStatus = 2;
    K().currentServer = serverKey;
    K().currentServerStatus = 2;
    K().currentSession = wanted;
    m_network.Update();

    // "ours" is copied to the kernel with its 3 members. "stale" is dropped because the client
    // does not know it. "wanted" is equally unknown but is the requested session, so it stays and
    // is copied the other way with its 7 users.
    ASSERT_TRUE(theirs.SearchIndex(ours, index));
    EXPECT_EQ(Text(theirs.GetValueAt(index).name), "ours");
    EXPECT_EQ(theirs.GetValueAt(index).userCount, 3u);
    EXPECT_FALSE(theirs.SearchIndex(stale, index)) << "unknown here and not requested";
    ASSERT_TRUE(theirs.SearchIndex(wanted, index)) << "the requested session stays";
    ASSERT_TRUE(server->sessions.SearchIndex(wanted, index));
    EXPECT_EQ(Text(server->sessions.GetValueAt(index).name), "wanted");
    EXPECT_EQ(server->sessions.GetValueAt(index).memberCount, 7u);
    // 0.25 and 0.5 are exact in binary, so comparing floats for equality holds here.
    EXPECT_EQ(K().currentPingDelay, 0.25f);
    EXPECT_EQ(K().averagePingDelay, 0.5f);

    // Until now the session was only named. Status 1 turns the name into a request to join, which
    // the client takes over.
    K().currentSessionStatus = 1;
    m_network.Update();
    EXPECT_EQ(Infos().currentSessionId, wanted);
    EXPECT_EQ(Infos().sessionStatus.load(), 1u);
    EXPECT_EQ(K().currentSessionStatus, 1u);

    // Leaving: the server goes back to pending, no session.
    Infos().sessionStatus = 2;
    // Session 0 with status 1 is the request to leave, in the same way as server 0 asks to
    // disconnect. The server's status drops from 2 to 1.
    K().currentSession = 0;
    K().currentSessionStatus = 1;
    m_network.Update();
    EXPECT_EQ(Infos().currentSessionId, 0u);
    EXPECT_EQ(Infos().sessionStatus.load(), 0u);
    EXPECT_EQ(K().currentSessionStatus, 0u);
    EXPECT_EQ(Infos().serverStatus.load(), 1u);
}

} // namespace

// ---------------------------------------------------------------------------
// The name a server takes: the machine's, or what that name resolves to.

namespace {
// Interfaces as a machine with a LAN and a container bridge lists them, the
// bridge last, while listed is set; otherwise the system's.
std::atomic<bool> s_bridgeListedLast{false};

// Keeps the address beside its entry because the entry only points to it. The array below is
// static, so the list stays valid after the function that fills it has returned.
struct FakeInterface
{
    ifaddrs entry;
    sockaddr_in address;
};
FakeInterface s_interfaces[3];

ifaddrs* BridgeLastInterfaces()
{
    const struct
    {
        const char* name;
        const char* address;
    } listed[] = {{"lo", "127.0.0.1"}, {"eth0", "192.168.1.5"}, {"docker0", "172.17.0.1"}};
    for (int i = 0; i < 3; ++i)
    {
        FakeInterface& fake = s_interfaces[i];
        // Clears the previous contents first; the fields not set below, such as the flags, are
        // then zero or null.
        fake = FakeInterface{};
        fake.address.sin_family = AF_INET;
        inet_pton(AF_INET, listed[i].address, &fake.address.sin_addr);
        fake.entry.ifa_name = const_cast<char*>(listed[i].name);
        fake.entry.ifa_addr = reinterpret_cast<sockaddr*>(&fake.address);
        // The list ends at the entry whose next pointer is null, here the third.
        fake.entry.ifa_next = i < 2 ? &s_interfaces[i + 1].entry : nullptr;
    }
    return &s_interfaces[0].entry;
}
} // namespace

// A definition in the program is found before the C library's, so calls to getifaddrs come here.
// RTLD_NEXT then finds the library's own function for the times when the fake list is off. If
// there is none, -1 reports failure as the real call would.
extern "C" int getifaddrs(ifaddrs** list)
{
    if (s_bridgeListedLast)
    {
        *list = BridgeLastInterfaces();
        return 0;
    }
    static auto system = reinterpret_cast<int (*)(ifaddrs**)>(dlsym(RTLD_NEXT, "getifaddrs"));
    return system ? system(list) : -1;
}

extern "C" void freeifaddrs(ifaddrs* list)
{
    // The fake list is static storage and must not reach the system's function, which would try to
    // free it. The check uses the list's address and not the flag, because the flag may have
    // changed since the list was handed out.
    if (list == &s_interfaces[0].entry)
        return;
    static auto system = reinterpret_cast<void (*)(ifaddrs*)>(dlsym(RTLD_NEXT, "freeifaddrs"));
    if (system)
        system(list);
}

namespace {
// A name server with fixed answers for the machine's name: released at
// once, or held until the test lets it go (a minute at most, which only a
// caller that waited for it reaches).
struct TestNameServer
{
    // Stands in for the name server and runs on the look-up's worker. It gives one private and one
    // public address for the machine's own name and nothing for another host, and stops at the
    // caller's capacity.
    static uint32_t Resolve(const char* host, uint32_t* addresses, uint32_t capacity)
    {
        // Counted before the wait, so a test can see that the question was asked while the answer
        // is still held.
        ++asked;
        for (int step = 0; step < 6000 && !released; ++step)
            usleep(10000);
        // One byte is kept back and the array is zeroed, so the name is terminated even if
        // gethostname cuts it short.
        char machine[256] = {};
        gethostname(machine, sizeof(machine) - 1);
        uint32_t count = 0;
        for (const char* text : {"192.168.1.5", "203.0.113.9"})
        {
            if (strcmp(host, machine) == 0 && count < capacity)
                inet_pton(AF_INET, text, &addresses[count++]);
        }
        return count;
    }
    // Atomic because the test's thread sets them while a worker reads or counts.
    static inline std::atomic<bool> released{true};
    static inline std::atomic<int> asked{0};
};

// Gives each test its own hosts file, the fake name server and the interface list that ends with
// the bridge. The previous path and resolver are kept and put back, since both are static settings
// shared by all managers.
class LocalHostNameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char machine[256] = {};
        ASSERT_EQ(gethostname(machine, sizeof(machine) - 1), 0);
        m_machine = machine;
        ASSERT_FALSE(m_machine.empty());
        // mkdtemp writes the folder's final name over the X's, so this has to be an array and not
        // a pointer to a literal.
        char folder[] = "/tmp/lumo-hosts-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_hostsPath = std::string(folder) + "/hosts";
        m_previousHosts = NetworkManager::SetHostsFilePath(m_hostsPath.c_str());
        // These are static and keep what the previous test left in them.
        TestNameServer::released = true;
        TestNameServer::asked = 0;
        m_previousResolver = HostNameLookUp::SetAddressesResolver(&TestNameServer::Resolve);
        s_bridgeListedLast = true;
    }
    void TearDown() override
    {
        s_bridgeListedLast = false;
        // The order matters. A held look-up is released first so that its worker can end, then the
        // manager goes, and the resolver is put back only once no worker is running that could
        // still be using it.
        TestNameServer::released = true;
        m_network.reset();
        EXPECT_TRUE(AwaitNoLookUps());
        HostNameLookUp::SetAddressesResolver(m_previousResolver);
        NetworkManager::SetHostsFilePath(m_previousHosts);
        // The file goes before its folder, because rmdir removes empty folders only.
        unlink(m_hostsPath.c_str());
        rmdir(m_hostsPath.substr(0, m_hostsPath.rfind('/')).c_str());
    }
    // The machine's name is known only at run time, so the tests write placeholders. The scan
    // moves along the original text and not the result, so a machine name that itself contains
    // NAME is not expanded again.
    void WriteHosts(const std::string& text)
    {
        // NAME is the machine's name, UPPER the same in capitals.
        std::string upper = m_machine;
        // toupper is undefined for negative values, which a plain char can hold; hence the cast.
        for (char& letter : upper)
            letter = static_cast<char>(toupper(static_cast<unsigned char>(letter)));
        std::string filled;
        for (size_t at = 0; at < text.size();)
        {
            if (text.compare(at, 4, "NAME") == 0)
                filled += m_machine, at += 4;
            else if (text.compare(at, 5, "UPPER") == 0)
                filled += upper, at += 5;
            else
                filled += text[at++];
        }
        FILE* file = fopen(m_hostsPath.c_str(), "w");
        ASSERT_NE(file, nullptr);
        fputs(filled.c_str(), file);
        fclose(file);
    }
    void StartNetwork()
    {
        // A new manager each time, because the look-up begins when a manager starts.
        m_network = std::make_unique<NetworkManager>();
        m_network->Init(nullptr, nullptr);
    }
    // Whether every look-up's worker has ended, within a bound only a worker
    // that never ends reaches.
    static bool AwaitNoLookUps()
    {
        for (int step = 0; step < 6000 && HostNameLookUp::GetRunningCount() != 0; ++step)
            usleep(10000);
        // Asked once more, because the loop also ends when its bound of 6000 steps of 10 ms, one
        // minute, is used up.
        return HostNameLookUp::GetRunningCount() == 0;
    }

    std::string m_machine;
    std::string m_hostsPath;
    const char* m_previousHosts = nullptr;
    HostNameLookUp::AddressesResolver m_previousResolver = nullptr;
    std::unique_ptr<NetworkManager> m_network;
};

// The server named itself after the last private address among the
// interfaces: on a machine with a LAN and a container bridge listed last, the
// bridge's, which players cannot reach. It is what the machine's own name
// resolves to (the hosts file first, then the name server), whatever the
// interfaces' order.
TEST_F(LocalHostNameTest, ABridgeListedLastDoesNotNameTheServer)
{
    const struct
    {
        const char* what;
        const char* hosts;
        // Null means that the machine's own name is expected.
        const char* name;
    } cases[] = {
        {"the hosts file gives the LAN address", "127.0.0.1 localhost\n192.168.1.5 NAME\n", "192.168.1.5"},
        {"the last private address of the name, in any case, comments aside",
         "10.0.0.7 other.lan NAME\n172.20.0.2 other\n# 192.168.9.9 NAME\n8.8.4.4 NAME\n"
         "fe80::1 NAME\n192.168.7.9 alias UPPER # the LAN\n",
         "192.168.7.9"},
        {"a name that resolves to no private address stays the name", "127.0.1.1 NAME\n", nullptr},
        {"a name only the name server knows", "127.0.0.1 localhost\n", "192.168.1.5"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // An ASSERT inside WriteHosts ends that function only; this wrapper ends the test as well.
        ASSERT_NO_FATAL_FAILURE(WriteHosts(c.hosts));
        StartNetwork();
        // Asking before the worker has ended could still give the machine's name, which is what
        // the next test relies on.
        ASSERT_TRUE(AwaitNoLookUps());
        EXPECT_EQ(Text(NetworkManager::GetLocalHostName()), c.name ? c.name : m_machine);
        m_network.reset();
    }
}

// Creating a server looked the machine's name up on the main thread, which
// froze the game for as long as a name server took. The name serves while
// the name server holds the look-up; its answer names the next server.
TEST_F(LocalHostNameTest, ANameServerThatHoldsTheLookUpHoldsNoServer)
{
    ASSERT_NO_FATAL_FAILURE(WriteHosts("127.0.0.1 localhost\n"));
    // Has to be set before the manager starts, or the worker could get its answer at once.
    TestNameServer::released = false;
    StartNetwork();
    // The look-up runs on a worker, so the test waits until it has really reached the name server
    // before it checks what is returned meanwhile.
    for (int step = 0; step < 6000 && TestNameServer::asked == 0; ++step)
        usleep(10000);
    ASSERT_EQ(TestNameServer::asked, 1) << "the manager looks its name up as it starts";
    // This call must come back at once with the machine's name, and it must not start a second
    // look-up, as the count after it shows.
    EXPECT_EQ(Text(NetworkManager::GetLocalHostName()), m_machine);
    EXPECT_EQ(TestNameServer::asked, 1) << "one look-up, still held";
    TestNameServer::released = true;
    ASSERT_TRUE(AwaitNoLookUps());
    EXPECT_EQ(Text(NetworkManager::GetLocalHostName()), "192.168.1.5");
}

// The last manager to start named the server, and one that went took the
// name's look-up with it: a manager still running named its server after
// the machine's name, though its look-up had found the address.
TEST_F(LocalHostNameTest, AManagerThatGoesLeavesTheLookUpOfOneThatStays)
{
    ASSERT_NO_FATAL_FAILURE(WriteHosts("127.0.0.1 localhost\n"));
    StartNetwork();
    ASSERT_TRUE(AwaitNoLookUps());
    // Each round starts a second manager and ends it straight away, while its own look-up may
    // still be running. After the workers have finished, the address found for the first manager
    // must still be there; repeating this gives different timings a chance.
    for (int round = 0; round < 3; ++round)
    {
        auto other = std::make_unique<NetworkManager>();
        other->Init(nullptr, nullptr);
        other.reset();
        ASSERT_TRUE(AwaitNoLookUps());
        EXPECT_EQ(Text(NetworkManager::GetLocalHostName()), "192.168.1.5") << "round " << round;
    }
}
} // namespace
