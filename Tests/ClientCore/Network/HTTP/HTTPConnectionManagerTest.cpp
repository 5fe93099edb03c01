/*
 * Runs real HTTP transfers between a network manager and small servers on the loopback address,
 * and checks the bytes sent, the callbacks received and the state of queue and channels. A test
 * queues a request, which an Update of the manager moves into a channel, and then pumps the
 * manager until its recorder has seen the end. The transfer itself depends on a connection thread,
 * so tests wait for conditions instead of counting frames. Each server handler gets the socket,
 * the request text and the index of the request, which lets it answer a first and a second request
 * differently. Recorders and servers are locals that the running request still refers to, so a
 * test has to see the request end before it leaves their scope.
 */
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"

#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineText.h"
#include "HeldResolver.h"
#include "LogCapture.h"
#include "LoopbackPort.h"
#include "LoopbackServer.h"
#include "Platform/Linux/Host/Process/HostApplication.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Orrery::ClientCore;
using namespace LoopbackHTTP;
using Orrery::EngineCore::Buffer;
using Orrery::EngineCore::String;

namespace {

// gtest builds a new fixture object for each test, so every test starts with its own manager, an
// empty queue and no channel in use.
class HTTPConnectionManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LogCapture::Install();
        m_network.Init(nullptr, nullptr);
        GivePeersTime(m_network);
        m_http = m_network.GetHTTPManager();
        ASSERT_NE(m_http, nullptr);
    }
    void TearDown() override
    {
        // Ends whatever a test left behind while the manager still exists and the log is still
        // captured.
        m_http->Reset();
        LogCapture::Uninstall();
    }

    NetworkManager m_network;
    // Borrowed from m_network, which owns it; valid from Init until the manager is destroyed.
    HTTPConnectionManager* m_http = nullptr;
};

TEST_F(HTTPConnectionManagerTest, GetSendsTheExactRequestAndDeliversTheBody)
{
    Server server([](int fd, const std::string&, int) { WriteAll(fd, Reply("200 OK", "hello")); });
    Recorder recorder;
    ASSERT_TRUE(Get(m_network, server.URL("/p"), recorder));
    ASSERT_TRUE(PumpUntil(m_network, [&] { return recorder.done; }));
    EXPECT_TRUE(recorder.complete);
    EXPECT_EQ(recorder.body, "hello");
    ASSERT_EQ(server.Requests().size(), 1u);
    // Compared byte for byte, so an added, dropped or reordered header fails here. Host carries no
    // port although the server listens on one of its own, and Content-Type is sent even though a
    // GET has no body.
    EXPECT_EQ(server.Requests()[0], "GET /p HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: Velkor WebPlayer\r\n"
                                    "Content-Type: application/x-www-form-urlencoded\r\nConnection: close\r\n"
                                    "Referer: localhost\r\n\r\n");
}

TEST_F(HTTPConnectionManagerTest, PostSendsTheFormOnce)
{
    Server server([](int fd, const std::string&, int) { WriteAll(fd, Reply("200 OK", "")); });
    // A field without a name is dropped; kept, it would put "=ignored" at the front of the form.
    m_http->AddFormField(String(""), String("ignored"), 0);
    m_http->AddFormField(String("a"), String("1"), 16);
    m_http->AddFormField(String("b"), String("2"), 0);
    EXPECT_EQ(Text(m_http->GetForm()), "a=1&b=2");
    Recorder recorder;
    ASSERT_TRUE(m_http->CreatePostRequest(String(server.URL("/form").c_str()), String(), &Recorder::Callback, &recorder,
                                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    // Creating the request takes the form with it and leaves it empty, so the next post does not
    // send these fields again.
    EXPECT_EQ(m_http->GetForm().GetSize(), 0u);
    ASSERT_TRUE(PumpUntil(m_network, [&] { return recorder.done; }));
    const std::string request = server.Requests().at(0);
    EXPECT_EQ(request.rfind("POST /form HTTP/1.0\r\n", 0), 0u);
    // "a=1&b=2" is 7 bytes long. The search text also fixes Content-Length as the last header,
    // with the body straight after the blank line.
    EXPECT_NE(request.find("Content-Length: 7\r\n\r\na=1&b=2"), std::string::npos);
}

TEST_F(HTTPConnectionManagerTest, RepliesThatEndInOddWays)
{
    // A length that is missing, -1 or not a number leaves the close of the connection as the end
    // of the body, and the reply counts as whole. With a usable length, closing early is a
    // failure: "short" brings 5 of 100 bytes. A 404, an unfinished header and a header block of
    // 2,097,152 bytes and more fail too.
    struct Case
    {
        const char* name;
        std::string reply;
        bool complete;
        const char* body;
    } cases[] = {
        {"no length, ends at close", "HTTP/1.0 200 OK\r\n\r\nuntil close", true, "until close"},
        {"length -1", "HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\nabc", true, "abc"},
        {"length abc", "HTTP/1.0 200 OK\r\nContent-Length: abc\r\n\r\nxyz", true, "xyz"},
        {"close mid-body", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nshort", false, ""},
        {"no header end", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n", false, ""},
        {"404", Reply("404 Not Found", "gone"), false, ""},
        {"2 MB header block", "HTTP/1.0 200 OK\r\nX: " + std::string(2 << 20, 'x') + "\r\n\r\n", false, ""},
    };
    for (const Case& c : cases)
    {
        // Copied so that the handler owns the text it sends, whatever thread it runs on.
        const std::string reply = c.reply;
        Server server([reply](int fd, const std::string&, int) { WriteAll(fd, reply); });
        Recorder recorder;
        ASSERT_TRUE(Get(m_network, server.URL("/x"), recorder));
        ASSERT_TRUE(PumpUntil(m_network, [&] { return recorder.done; })) << c.name;
        EXPECT_EQ(recorder.complete, c.complete) << c.name;
        // Exactly one of the two endings may be reported, never both and never neither.
        EXPECT_EQ(recorder.failed, !c.complete) << c.name;
        // A failing reply may have handed on its first bytes before it failed.
        if (c.complete)
        {
            EXPECT_EQ(recorder.body, c.body) << c.name;
        }
        ASSERT_TRUE(PumpUntil(m_network, [&] { return m_http->GetChannelRequest(0) == nullptr; })) << c.name;
    }
}

TEST_F(HTTPConnectionManagerTest, SlowTrickleCompletes)
{
    Server server([](int fd, const std::string&, int) {
        const std::string reply = Reply("200 OK", "0123456789");
        // One write per byte splits the status line, the header names and the blank line between
        // reads, so the client has to join the pieces before it can parse them.
        for (char byte : reply)
        {
            WriteAll(fd, std::string(1, byte));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    Recorder recorder;
    ASSERT_TRUE(Get(m_network, server.URL("/slow"), recorder));
    ASSERT_TRUE(PumpUntil(m_network, [&] { return recorder.done; }));
    EXPECT_TRUE(recorder.complete);
    EXPECT_EQ(recorder.body, "0123456789");
}

TEST_F(HTTPConnectionManagerTest, RedirectWithAPathKeepsHostPortAndScheme)
{
    Server server([](int fd, const std::string& request, int) {
        // The space after the path keeps longer paths that begin with /old from matching. Any
        // other request gets the final reply.
        if (request.rfind("GET /old ", 0) == 0)
            WriteAll(fd, Reply("302 Found", "", "Location: /new\r\n"));
        else
            WriteAll(fd, Reply("200 OK", "moved here"));
    });
    Recorder recorder;
    ASSERT_TRUE(Get(m_network, server.URL("/old"), recorder));
    ASSERT_TRUE(PumpUntil(m_network, [&] { return recorder.done; }));
    // The recorder sees the last reply alone; the redirect is followed without handing anything
    // on.
    EXPECT_EQ(recorder.body, "moved here");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // Location held just a path, so host and port had to come from the first request. That this
    // server received the second one shows that the port was kept.
    EXPECT_EQ(requests[1].rfind("GET /new HTTP/1.0\r\nHost: 127.0.0.1\r\n", 0), 0u);
}

TEST_F(HTTPConnectionManagerTest, EmptyLocationIsDeliveredAsTheReply)
{
    // With nowhere to go, the 302 is treated as an ordinary reply: its body is delivered, it ends
    // as complete, and no second request is made.
    Server server([](int fd, const std::string&, int) { WriteAll(fd, Reply("302 Found", "here", "Location: \r\n")); });
    Recorder recorder;
    ASSERT_TRUE(Get(m_network, server.URL("/a"), recorder));
    ASSERT_TRUE(PumpUntil(m_network, [&] { return recorder.done; }));
    EXPECT_TRUE(recorder.complete);
    EXPECT_EQ(recorder.body, "here");
    EXPECT_EQ(server.Requests().size(), 1u);
}

// A redirect loop used to run for ever without a word to the owner.
TEST_F(HTTPConnectionManagerTest, RedirectLoopEndsInFailure)
{
    Server server([](int fd, const std::string&, int) { WriteAll(fd, Reply("301 Moved Permanently", "", "Location: /loop\r\n")); });
    Recorder recorder;
    ASSERT_TRUE(Get(m_network, server.URL("/loop"), recorder));
    ASSERT_TRUE(PumpUntil(m_network, [&] { return recorder.done; }));
    EXPECT_TRUE(recorder.failed);
    EXPECT_FALSE(recorder.complete);
    // The extra one is the original request; the limit counts the redirects followed after it.
    EXPECT_EQ(server.Requests().size(), HTTPRequest::kMaxRedirects + 1);
}

TEST_F(HTTPConnectionManagerTest, RequestRemovedWhileQueuedIsDestroyedWithoutACallback)
{
    Recorder recorder;
    struct Removal
    {
        // Asked while the request is still waiting in the queue; answering 1 has it removed.
        static int32_t Query(void*, void*) { return 1; }
    };
    ASSERT_TRUE(m_http->CreateGetRequest(String("http://127.0.0.1:9/x"), String(), &Recorder::Callback, &recorder,
                                         nullptr, nullptr, nullptr, nullptr, &Removal::Query, nullptr, nullptr));
    // A single frame is enough to take the request out. It gets no channel, so nothing is sent to
    // the address above.
    m_network.Update();
    EXPECT_EQ(m_http->GetQueueCount(), 0u);
    EXPECT_EQ(m_http->GetChannelRequest(0), nullptr);
    // The owner is not told in any form, not even with the failure value.
    EXPECT_TRUE(recorder.counts.empty());
}

TEST_F(HTTPConnectionManagerTest, OneChannelRunsDownloadsOneAfterTheOther)
{
    // The body carries the order in which requests arrived, so "n0" and "n1" at the end prove that
    // the first one queued was also the first one sent.
    Server server([](int fd, const std::string&, int index) { WriteAll(fd, Reply("200 OK", "n" + std::to_string(index))); });
    Recorder first;
    Recorder second;
    ASSERT_TRUE(Get(m_network, server.URL("/1"), first));
    ASSERT_TRUE(Get(m_network, server.URL("/2"), second));
    m_network.Update();
    HTTPRequest* running = m_http->GetChannelRequest(0);
    ASSERT_NE(running, nullptr);
    // The second request stays queued even though another channel is free: one download runs at a
    // time.
    EXPECT_EQ(m_http->GetQueueCount(), 1u);
    // The frame that empties the first channel starts nothing; the next does.
    ASSERT_TRUE(PumpUntil(m_network, [&] { return m_http->GetChannelRequest(0) == nullptr; }));
    EXPECT_TRUE(first.done);
    EXPECT_EQ(m_http->GetQueueCount(), 1u);
    // With no request left the connection thread ends, so that the next
    // frame cannot find it holding the channels.
    for (int i = 0; i < 60000 && m_http->IsRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The wait above gives up after 60,000 sleeps of 1 ms, about a minute, and then fails here
    // rather than hanging.
    ASSERT_FALSE(m_http->IsRunning());
    m_network.Update();
    EXPECT_EQ(m_http->GetQueueCount(), 0u);
    // Channel 0 is free again, yet the second request goes into channel 1, as channels are used in
    // turn.
    EXPECT_NE(m_http->GetChannelRequest(1), nullptr) << "the rotor moved on";
    ASSERT_TRUE(PumpUntil(m_network, [&] { return second.done; }));
    EXPECT_EQ(first.body, "n0");
    EXPECT_EQ(second.body, "n1");
}

TEST_F(HTTPConnectionManagerTest, PausedDownloadResumesWithARange)
{
    Server server([](int fd, const std::string& request, int index) {
        if (index == 0)
        {
            WriteAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 2000\r\n\r\n" + std::string(1000, 'a'));
            // The connection has to stay open after half the body. If the server closed it, the
            // transfer would fail as cut short before it could be paused.
            WaitForClose(fd);
        }
        else
            WriteAll(fd, Reply("206 Partial Content", std::string(1000, 'b')));
        (void)request;
    });
    struct Pause
    {
        // Atomic, so that Query may be called from a different thread than the one that sets or
        // clears it.
        std::atomic<int> held{0};
        // Lets the pause happen once. After the resume the body still holds 1000 bytes or more,
        // and without this flag the same condition could pause it again.
        bool asked = false;
        static int32_t Query(void* self, void*) { return static_cast<Pause*>(self)->held.load(); }
    } pause;
    Recorder recorder;
    // Failure is passed through, 2000 bytes finish the transfer, and the first call with count 0
    // once 1000 bytes are there pauses it. In every other case the answer is 1 and the transfer
    // goes on.
    recorder.answer = [&pause](Recorder& self, int32_t count) -> int32_t {
        if (count == kHTTPFailed)
            return kHTTPFailed;
        if (self.body.size() >= 2000)
            return kHTTPFinished;
        if (count == 0 && self.body.size() >= 1000 && !pause.asked)
        {
            pause.asked = true;
            // Raised before the pause is answered, so the first Query already finds the request
            // held and cannot resume it at once.
            pause.held = 1;
            return kHTTPPause;
        }
        return 1;
    };
    ASSERT_TRUE(m_http->CreateGetRequest(String(server.URL("/big").c_str()), String(), &Recorder::Callback, &recorder,
                                         nullptr, &Pause::Query, &pause, nullptr, nullptr, nullptr, nullptr));
    // A paused request goes back into the queue. The queue count is also 1 before the first frame,
    // so held is needed to tell the two apart.
    ASSERT_TRUE(PumpUntil(m_network, [&] { return m_http->GetQueueCount() == 1 && pause.held.load() == 1; }));
    pause.held = 0;
    ASSERT_TRUE(PumpUntil(m_network, [&] { return recorder.done; }));
    EXPECT_EQ(recorder.body, std::string(1000, 'a') + std::string(1000, 'b'));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The range begins at the number of bytes already received, 1000, and has no end, so the
    // second reply brings just the missing half.
    const std::string tail = "Referer: localhost\r\nRange: bytes=1000-\n\r\n";
    EXPECT_EQ(requests[1].substr(requests[1].size() - tail.size()), tail);
}

TEST_F(HTTPConnectionManagerTest, CallbackAnsweringTheSameValueLetsTheTransferTimeOut)
{
    // Has to be set before the request is made. It is kept low because the test sits through the
    // whole timeout.
    m_network.SetSocketTimeout(1);
    Server server([](int fd, const std::string&, int) {
        // Sends 4 of the 100 bytes promised and then keeps the connection open, so neither the
        // length nor a close can end the transfer.
        WriteAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nsome");
        WaitForClose(fd);
    });
    Recorder recorder;
    // Answers 5 to everything but a failure and so never says that it has finished; the timeout is
    // what ends the request.
    recorder.answer = [](Recorder&, int32_t count) -> int32_t { return count == kHTTPFailed ? kHTTPFailed : 5; };
    ASSERT_TRUE(Get(m_network, server.URL("/stall"), recorder));
    ASSERT_TRUE(PumpUntil(m_network, [&] { return recorder.done; }));
    EXPECT_TRUE(recorder.failed) << "a stalled transfer with a Content-Length is not passed on as whole";
    EXPECT_EQ(recorder.body, "some");
}

TEST_F(HTTPConnectionManagerTest, UnreachableHostsFailThroughTheWaker)
{
    struct Waker
    {
        // Counts its calls through the user pointer and answers 0, after which the request ends as
        // failed.
        static int Answer(void* calls, void*)
        {
            ++*static_cast<int*>(calls);
            return 0;
        }
    };
    // A loopback port bound but not listening refuses at once; a host name
    // would make the test depend on whatever resolver the machine has.
    const LoopbackPort refusing(false);
    // Port 0 would mean that nothing was bound. The object stays alive to the end of the test, so
    // no other program can take the port and answer on it.
    ASSERT_NE(refusing.GetPort(), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(refusing.GetPort()) + "/x";

    int calls = 0;
    m_network.SetWakeUpCallback(&Waker::Answer, &calls);
    Recorder recorder;
    ASSERT_TRUE(Get(m_network, url, recorder));
    ASSERT_TRUE(PumpUntil(m_network, [&] { return recorder.done; }));
    EXPECT_TRUE(recorder.failed);
    // One refused connection asks the waker exactly once.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(LogCapture::Logged('W', url + " failed"));
}

// The connection thread looked a request's host name up itself, and a reset
// (a network reset, the game's quit) waited for the thread to stop: for as
// long as the name server took, for ever for one that never answers. The
// name is now looked up beside the thread; every reset returns while the
// look-up holds, and a request whose name comes late still goes through.
TEST_F(HTTPConnectionManagerTest, NoResetWaitsForANameLookUpAndALateNameStillConnects)
{
    // The resolver's state is shared by the whole process, so a look-up still running from an
    // earlier test would upset the counts used here.
    ASSERT_TRUE(HeldResolver::AwaitNoLookUps());
    const HostNameLookUp::Resolver previous = HostNameLookUp::SetResolver(&HeldResolver::Resolve);
    Server server([](int fd, const std::string&, int) { WriteAll(fd, Reply("200 OK", "late")); });
    std::string url = server.URL("/p");
    url.replace(url.find("127.0.0.1"), 9, "held.example");
    std::unique_ptr<NetworkManager> other;
    const struct
    {
        const char* name;
        // A function rather than a reference, so that the third case makes its manager when its
        // turn comes and can then destroy it as its reset.
        std::function<NetworkManager&()> network;
        std::function<void()> reset;
    } cases[] = {
        {"requests reset", [&]() -> NetworkManager& { return m_network; }, [&] { m_http->Reset(); }},
        {"network reset", [&]() -> NetworkManager& { return m_network; }, [&] { m_network.Reset(true); }},
        {"network destroyed",
         [&]() -> NetworkManager& {
             other.reset(new NetworkManager());
             other->Init(nullptr, nullptr);
             GivePeersTime(*other);
             return *other;
         },
         [&] { other.reset(); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        HeldResolver::Reset();
        NetworkManager& network = c.network();
        Recorder recorder;
        ASSERT_TRUE(Get(network, url, recorder));
        // Waits until the look-up has really begun. A reset before that point would return early
        // whatever it waits for.
        ASSERT_TRUE(PumpUntil(network, [] { return HeldResolver::entered > 0; }));
        c.reset();
        // The reset has returned while the resolver has still not answered, so it cannot have
        // waited for the name.
        EXPECT_TRUE(HeldResolver::StillHolding());
        HeldResolver::released = true;
        // The look-up outlives the request and, in the last case, the manager. It has to end
        // before the next case resets the shared resolver state.
        EXPECT_TRUE(HeldResolver::AwaitNoLookUps());
    }
    HeldResolver::Reset();
    Recorder recorder;
    ASSERT_TRUE(Get(m_network, url, recorder));
    ASSERT_TRUE(PumpUntil(m_network, [] { return HeldResolver::entered > 0; }));
    HeldResolver::released = true;
    // EXPECT, so that a timeout here still goes on to the line that puts the previous resolver
    // back.
    EXPECT_TRUE(PumpUntil(m_network, [&] { return recorder.done; }));
    EXPECT_TRUE(recorder.complete);
    EXPECT_EQ(recorder.body, "late");
    HostNameLookUp::SetResolver(previous);
}

TEST_F(HTTPConnectionManagerTest, StandaloneCookiesMergeIntoHostAndDomainRecordsAndAreSentLater)
{
    m_network.SetStandaloneMode(1);
    NetworkInfos* infos = m_network.GetNetworkInfos();
    // Both addresses read 0.0.1 after their first dot, and the checks below treat them as hosts of
    // one domain. The record is made before the download so that there are cookies to inherit.
    ServerInfos* sibling = infos->AddService(String("10.0.0.1"), String("a=old; keep=1;"));
    Server server([](int fd, const std::string&, int index) {
        // Two cookies in one reply, the first with an attribute; "path=/" must not end up in the
        // stored text.
        if (index == 0)
            WriteAll(fd, Reply("200 OK", "", "Set-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\n"));
        else
            WriteAll(fd, Reply("200 OK", ""));
    });
    Recorder first;
    ASSERT_TRUE(Get(m_network, server.URL("/login"), first));
    // Waits until the request has also left its channel before the cookie records are read.
    ASSERT_TRUE(PumpUntil(m_network, [&] { return first.done && !m_http->GetChannelRequest(0); }));
    ServerInfos* host = infos->FindService(String("127.0.0.1"));
    ASSERT_NE(host, nullptr);
    // The new record inherited its domain's cookies, then took the reply's.
    EXPECT_EQ(Text(host->sessionText), " keep=1;a=1; b=2;");
    // "a=old; keep=1;" loses its old a and leaves " keep=1;", then "a=1;" and " b=2;" are added at
    // the end. The sibling ends up with the same text as the host.
    EXPECT_EQ(Text(sibling->sessionText), " keep=1;a=1; b=2;");
    Recorder second;
    ASSERT_TRUE(Get(m_network, server.URL("/next"), second));
    ASSERT_TRUE(PumpUntil(m_network, [&] { return second.done; }));
    // The stored text begins with a space of its own, which is why two spaces follow the colon.
    EXPECT_NE(server.Requests().at(1).find("Cookie:  keep=1;a=1; b=2;\r\n"), std::string::npos) << server.Requests()[1];
}

// Collects what both ways of opening a URL receive in one list, so that their order can be checked
// too. Its members are static because the handlers are plain function pointers.
struct OpenedURL
{
    static std::vector<std::string>& List()
    {
        static std::vector<std::string> list;
        return list;
    }
    static bool Record(const char* url)
    {
        List().push_back(url);
        return true;
    }
    // Joins the target on with a bar, which tells these entries from the bare URLs that Record
    // adds.
    static void Callback(const char* url, const char* target, void*) { List().push_back(std::string(url) + "|" + target); }
};

TEST_F(HTTPConnectionManagerTest, OpenURLTargetsAndLocalFiles)
{
    OpenedURL::List().clear();
    Orrery::Platform::HostApplication::SetUrlHandler(&OpenedURL::Record);
    // An empty URL opens nothing, even with a target given.
    m_http->OpenURL(String(""), String("x"));
    m_http->OpenURL(String("http://h/"), String(""));
    m_network.SetStandaloneMode(1);
    m_http->OpenURL(String("http://h/"), String(""));
    // From here on web addresses go to the callback instead of the platform's handler, and an
    // empty target is passed on as "_self".
    m_http->SetOpenURLCallback(&OpenedURL::Callback, nullptr);
    m_http->OpenURL(String("http://h/"), String(""));
    m_http->OpenURL(String("http://h/"), String("_blank"));
    // A path is one argument for the opener, whatever it holds.
    m_http->OpenURL(String("file:///tmp/a b;touch x"), String(""));
    // The handler is global to the process, so it is taken out before the test ends.
    Orrery::Platform::HostApplication::SetUrlHandler(nullptr);
    EXPECT_EQ(OpenedURL::List(), (std::vector<std::string>{"http://h/", "http://h/|_self", "http://h/|_blank",
                                                           "/tmp/a b;touch x"}));
}

} // namespace
