// KVBIN connection managers talking over loopback: two managers of this
// process (a server and a client of another game manager), the search of the
// loopback addresses, and a server holding 2,000 connections.
#include "CaptureFeed.h"
#include "KVBINFixture.h"
#include "LogCapture.h"
#include "LoopbackPort.h"
#include "SoundFixture.h"

#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/ServerInfos.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/AI/MessageRecord.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/resource.h>

using namespace KVBINFixture;

namespace {

// Only a bound for a run that fails: generous for loaded machines.
const int kLoopbackPatienceSteps = 30000;
// A probed server's pong may wait for a scheduler on a loaded machine: the
// searches here wait as long as a failing run may take, not the second the
// runtime allows.
const int kLoopbackProbeAnswerWait = 30000;

class KVBINLoopbackTest : public KVBINFixture::Test
{
protected:
    // Runs both main-thread updates until done() holds; false when it never did.
    bool Pump(LoopbackDevice* other, const std::function<bool()>& done)
    {
        for (int i = 0; i < kLoopbackPatienceSteps; ++i)
        {
            m_manager->Update();
            if (other)
                other->manager->Update();
            if (done())
                return true;
            usleep(1000);
        }
        return false;
    }
    // Starts a search of the loopback addresses on the port.
    void StartSearch(uint16_t port)
    {
        m_manager->SetProbeAnswerWait(kLoopbackProbeAnswerWait);
        m_network->GetNetworkInfos()->state = NetworkInfos::kStatusPending;
        m_manager->SearchServers(port);
    }
    // Updates until the search has finished; the server it recorded at the
    // address, or null.
    ServerInfos* FinishSearch(const char* address)
    {
        NetworkInfos& infos = *m_network->GetNetworkInfos();
        if (!Pump(nullptr, [&] { return infos.state == NetworkInfos::kStatusSearchFinished; }))
            return nullptr;
        return infos.FindServer(Orrery::EngineCore::ComputeCRC32OfString(address, 0));
    }
    // Waits until the search has probed the address or one past it; no
    // update runs meanwhile. False when it never did.
    bool AwaitProbe(uint32_t address)
    {
        for (int i = 0; i < kLoopbackPatienceSteps && m_manager->GetLastProbedAddress() < address; ++i)
            usleep(1000);
        return m_manager->GetLastProbedAddress() >= address;
    }
};

// Moving the server to a port that is taken stopped the thread and dropped
// the old listener, but left server mode and the connected server standing.
TEST_F(KVBINLoopbackTest, AServerThatCannotListenOnItsNewPortStopsServing)
{
    ASSERT_NE(Serve(), 0);
    const LoopbackPort taken(true);
    ASSERT_NE(taken.GetPort(), 0);
    m_manager->CreateServer(taken.GetPort());
    EXPECT_FALSE(m_manager->IsServerMode());
    EXPECT_FALSE(m_manager->IsRunning());
    NetworkInfos* infos = m_network->GetNetworkInfos();
    EXPECT_EQ(infos->serverStatus, 0u);
    EXPECT_EQ(infos->currentServerId, 0u);
    EXPECT_EQ(m_kernel->GetNetworkInfos()->currentServerStatus, 0u);
}

// Stopping serving destroyed the listener while the network thread, which
// runs on for the other connections, polled and accepted on it.
TEST_F(KVBINLoopbackTest, StoppingServingDropsTheListenerUnderTheRunningThread)
{
    ASSERT_NE(Serve(), 0);
    // A search that nothing answers keeps the thread publishing its passes;
    // the port is held on every address so that no other process answers.
    const LoopbackPort silent(false, INADDR_ANY);
    ASSERT_NE(silent.GetPort(), 0);
    StartSearch(silent.GetPort());
    ASSERT_TRUE(AwaitProbe(INADDR_LOOPBACK));
    m_manager->CreateServer(0xFFFF);
    EXPECT_EQ(m_manager->GetListener(), nullptr);
    EXPECT_FALSE(m_manager->IsServerMode());
    // Two probes later the thread has made a whole pass without the listener.
    // A main thread held up long enough for the search to near its end must
    // not wait for probes that never come.
    const uint32_t lastAddress = (127u << 24) | static_cast<uint32_t>(KVBINConnectionManager::kEndProbe - 1);
    EXPECT_TRUE(AwaitProbe(std::min(m_manager->GetLastProbedAddress() + 2, lastAddress)));
    EXPECT_TRUE(m_manager->IsRunning());
}

TEST_F(KVBINLoopbackTest, ASecondLevelClientEndsTheHandshakeWithTheServersID)
{
    const uint16_t port = Serve();
    ASSERT_NE(port, 0);
    LoopbackDevice client(m_kernel, 0, "");
    ASSERT_EQ(client.gameManager->GetGameID(), m_gameManager->GetGameID());
    client.manager->SetHost(String("127.0.0.1"), port);
    KVBINRequest* channel = client.manager->GetMessageChannel();
    ASSERT_NE(channel, nullptr);

    ASSERT_TRUE(Pump(&client, [&] { return client.game->GetLocalUserID() != 0 && channel->GetServerLevel() == 2; }));
    const uint32_t assigned = client.game->GetLocalUserID();
    KVBINRequest* accepted = m_manager->GetRouteOf(assigned);
    ASSERT_NE(accepted, nullptr);
    EXPECT_FALSE(accepted->IsClientSide());
    EXPECT_EQ(accepted->GetServerLevel(), 2);
    EXPECT_EQ(accepted->GetClientLevel(), 2);
    EXPECT_EQ(channel->GetClientLevel(), 2);
    EXPECT_EQ(client.manager->GetRouteOf(assigned), channel);
}

TEST_F(KVBINLoopbackTest, AnotherGameIsRefusedAndTheClientDisconnectsEverything)
{
    const uint16_t port = Serve();
    ASSERT_NE(port, 0);
    LoopbackDevice client(m_kernel, 0, "AnotherGame");
    ASSERT_NE(client.gameManager->GetGameID(), m_gameManager->GetGameID());
    client.manager->SetHost(String("127.0.0.1"), port);
    ASSERT_TRUE(client.manager->GetMessageChannel()->HasRemoteHost());

    ASSERT_TRUE(Pump(&client, [&] {
        KVBINRequest* channel = client.manager->GetMessageChannel();
        return channel && !channel->HasRemoteHost();
    }));
    client.manager->StopAndWait();
    EXPECT_FALSE(client.manager->GetVoiceChannel()->HasRemoteHost());
    EXPECT_EQ(client.manager->GetRequests().GetCount(), 2u);
    EXPECT_EQ(client.game->GetLocalUserID(), 0u);
}

// A raw peer's message frame reached the server's game whatever record it
// carried: an object event, or a message for a user other than the frame's.
TEST_F(KVBINLoopbackTest, AServerDeliveredRecordsThatNoSenderPutsInAMessageFrame)
{
    const uint16_t port = Serve();
    ASSERT_NE(port, 0);
    NewUser(102, {});
    using Orrery::EngineCore::MessageRecord;
    // Records the message queue takes: the model "MainAI", the handler "onX".
    const std::string body = U32(7) + "MainAI" + std::string(1, '\0') + std::string("\1\x09", 2) + U32(4) + "onX" +
                             std::string(1, '\0');
    const std::string objectEvent = Record(MessageRecord::kKindObjectEvent, 3, U32(8) + body);
    const std::string forUser7 = Record(MessageRecord::kKindUserEvent, 7, body);
    const std::string forUser102 = Record(MessageRecord::kKindUserEvent, 102, body);
    const std::string stream = FrameBytes('M', 5, 102, objectEvent) + FrameBytes('M', 5, 102, forUser7) +
                               FrameBytes('M', 5, 102, forUser102);
    LogCapture::Clear();

    const int peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(peer, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(send(peer, stream.data(), stream.size(), MSG_NOSIGNAL), static_cast<ssize_t>(stream.size()));

    // The frames are read in order: once the last one is delivered, the two
    // before it have been handled.
    const CommandBuffer& queue = m_game->GetMessageManager()->GetImmediateQueue();
    EXPECT_TRUE(Pump(nullptr, [&] { return queue.GetSize() > 0; }));
    EXPECT_EQ(ToHex(Bytes(queue)), ToHex(forUser102));
    EXPECT_TRUE(LogCapture::Contains('W', "carrying a record of kind 1 for 3 skipped"));
    close(peer);
}

// The manager's send step had no voice to send: a tone that the server's
// user says into the microphone, diffused to the client's user, is heard
// in the client's voice stream.
TEST_F(KVBINLoopbackTest, AToneCapturedByOnePlayerIsHeardInTheOthersVoiceStream)
{
    using namespace Orrery::EngineCore;
    SoundFixture::CaptureFeed microphone;
    SNDDevice* sound = m_kernel->GetSNDDevice();
    ASSERT_TRUE(SoundFixture::InitOnNullDriver(sound));
    SNDConverterThread& converter = sound->GetConverterThread();
    converter.SetAutoStart(false);
    const uint16_t port = Serve();
    ASSERT_NE(port, 0);
    LoopbackDevice client(m_kernel, 0, "");
    client.manager->SetHost(String("127.0.0.1"), port);
    KVBINRequest* channel = client.manager->GetMessageChannel();
    ASSERT_TRUE(Pump(&client, [&] { return client.game->GetLocalUserID() != 0 && channel->GetServerLevel() == 2; }));
    const uint32_t listener = client.game->GetLocalUserID();
    // The speaker as the client's session shows it.
    client.gameManager->AddRemoteUser(m_local->GetID(), 0);
    m_local->AddUserToDiffusionList(listener);

    // Said into the server's microphone and encoded by its diffusion.
    const std::vector<int16_t> tone = SoundFixture::Tone(4096, 1, sound->GetCaptureRate(), 440.0, 0.5);
    ASSERT_TRUE(sound->EnableCapture(true));
    ASSERT_TRUE(sound->StartDiffusion());
    const std::string said = microphone.Diffuse(*sound, tone);
    ASSERT_FALSE(said.empty());
    m_gameManager->Update();

    SNDStream* heard = nullptr;
    ASSERT_TRUE(Pump(&client, [&] { return (heard = channel->GetVoiceStream()) != nullptr; }));
    heard->LockInput();
    EXPECT_TRUE(Bytes(heard->GetInput()) == said) << "the diffusion's bytes, whole";
    heard->UnlockInput();
    EXPECT_EQ(heard->GetRate(), sound->GetCaptureRate());
    EXPECT_EQ(heard->GetChannelCount(), 1u);
    sound->StopRecording();
    // Decoded alone, it is mixed into the voice output, left and right alike.
    for (int pass = 0; pass < 40; ++pass)
        converter.RunPass(0.05f);
    SNDStreamOutput& output = converter.GetVoiceOutput();
    std::vector<int16_t> left;
    {
        MutexLock lock(output.mutex);
        const int16_t* samples = reinterpret_cast<const int16_t*>(output.output.GetData());
        for (uint32_t i = 0; i + 1 < output.output.GetSize() / 2; i += 2)
            left.push_back(samples[i]);
    }
    ASSERT_GE(left.size(), 1024u);
    EXPECT_GT(SoundFixture::SignalToNoise(tone, left), 20.0);
}

// A search probes 127.0.0.1 first, where our own server (bound to every
// local address) answers.
TEST_F(KVBINLoopbackTest, SearchFindsOurOwnServerAtTheFirstAddress)
{
    const uint16_t port = Serve();
    ASSERT_NE(port, 0);
    LoopbackDevice searcher(m_kernel, 0, "");
    NetworkInfos& infos = *searcher.network->GetNetworkInfos();
    infos.state = NetworkInfos::kStatusPending;
    searcher.manager->SetProbeAnswerWait(kLoopbackProbeAnswerWait);
    searcher.manager->SearchServers(port);
    ASSERT_TRUE(Pump(&searcher, [&] { return infos.state == NetworkInfos::kStatusSearchFinished; }));
    EXPECT_EQ(searcher.manager->GetLastProbedAddress(), INADDR_LOOPBACK);
    ServerInfos* found = infos.FindServer(Orrery::EngineCore::ComputeCRC32OfString("127.0.0.1", 0));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->port, port);
    EXPECT_EQ(found->sessionText, String("Default"));
    EXPECT_EQ(searcher.manager->GetSearchPort(), static_cast<uint32_t>(KVBINConnectionManager::kNoSearch));
}

// Echoes what each connection sends, on one loopback address and a port of
// the system's choice, until it is destroyed. holdFirstPing: the first ping
// is held until released, then left unanswered.
class EchoResponder
{
public:
    explicit EchoResponder(uint32_t address, bool holdFirstPing = false) : m_holdFirstPing(holdFirstPing)
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at = {};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(address);
        socklen_t size = sizeof(at);
        m_listening = bind(m_socket, reinterpret_cast<sockaddr*>(&at), sizeof(at)) == 0 && listen(m_socket, 4) == 0 &&
                      getsockname(m_socket, reinterpret_cast<sockaddr*>(&at), &size) == 0;
        m_port = ntohs(at.sin_port);
        if (m_listening)
            m_thread = std::thread([this] { Answer(); });
    }
    ~EchoResponder()
    {
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
        close(m_socket);
    }
    EchoResponder(const EchoResponder&) = delete;
    EchoResponder& operator=(const EchoResponder&) = delete;

    bool IsListening() const { return m_listening; }
    uint16_t GetPort() const { return m_port; }
    // False when the first ping never came.
    bool AwaitHeldPing()
    {
        for (int i = 0; i < kLoopbackPatienceSteps && !m_held; ++i)
            usleep(1000);
        return m_held;
    }
    void Release() { m_released = true; }

private:
    void Answer()
    {
        while (!m_done)
        {
            pollfd entry = {m_socket, POLLIN, 0};
            if (poll(&entry, 1, 10) != 1)
                continue;
            const int connection = accept(m_socket, nullptr, nullptr);
            if (connection < 0)
                continue;
            char bytes[64];
            pollfd reading = {connection, POLLIN, 0};
            if (poll(&reading, 1, kLoopbackProbeAnswerWait) == 1)
            {
                const ssize_t n = recv(connection, bytes, sizeof(bytes), 0);
                if (n > 0 && m_holdFirstPing.exchange(false))
                {
                    m_held = true;
                    while (!m_released && !m_done)
                        usleep(1000);
                }
                else if (n > 0)
                    send(connection, bytes, static_cast<size_t>(n), MSG_NOSIGNAL);
            }
            close(connection);
        }
    }

    uint16_t m_port = 0;
    int m_socket = -1;
    bool m_listening = false;
    std::atomic<bool> m_holdFirstPing;
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_released{false};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// Probes go one address at a time and stop at the first that answers a
// ping: a responder bound to 127.0.0.5 alone.
TEST_F(KVBINLoopbackTest, SearchStopsAtTheFirstAddressThatAnswers)
{
    const uint32_t fifth = (127u << 24) | 5u;
    EchoResponder responder(fifth);
    ASSERT_TRUE(responder.IsListening());
    StartSearch(responder.GetPort());
    ServerInfos* found = FinishSearch("127.0.0.5");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->port, responder.GetPort());
    EXPECT_EQ(m_manager->GetLastProbedAddress(), fifth);
}

// Restarting a search rewound the probe counter that the network thread was
// advancing, with no synchronisation between the two (seen under the thread
// sanitizer).
TEST_F(KVBINLoopbackTest, ASearchRestartedWhileProbingStillFindsTheServer)
{
    EchoResponder responder((127u << 24) | 5u);
    ASSERT_TRUE(responder.IsListening());
    StartSearch(responder.GetPort());
    // Past the first address: the thread is probing (or has found the
    // responder, which the restart searches for again).
    ASSERT_TRUE(AwaitProbe(INADDR_LOOPBACK + 1));
    m_manager->SearchServers(responder.GetPort());
    ServerInfos* found = FinishSearch("127.0.0.5");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->port, responder.GetPort());
}

// A restart during the probe of the first address rewound the counter to the
// value that probe expected, so the restarted search skipped 127.0.0.1.
TEST_F(KVBINLoopbackTest, ASearchRestartedDuringItsFirstProbeProbesTheFirstAddressAgain)
{
    EchoResponder responder(INADDR_LOOPBACK, true);
    ASSERT_TRUE(responder.IsListening());
    StartSearch(responder.GetPort());
    ASSERT_TRUE(responder.AwaitHeldPing());
    m_manager->SearchServers(responder.GetPort());
    responder.Release();
    ServerInfos* found = FinishSearch("127.0.0.1");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->port, responder.GetPort());
}

// 2,000 connections, most of them on descriptors past 1,024, driven pass by
// pass: each ping is answered on its own connection, and closed peers leave
// with their requests.
TEST_F(KVBINLoopbackTest, AServerHolds2000Connections)
{
    const uint32_t kConnections = 2000;
    rlimit limit = {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // What is open already and a few more for the manager: machines whose
    // hard limit is the kernel's usual 4,096 can still run this.
    const auto open = std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                    std::filesystem::directory_iterator());
    const rlim_t wanted = 2 * kConnections + static_cast<rlim_t>(open) + 32;
    ASSERT_GE(limit.rlim_max, wanted) << "the descriptor limit cannot be raised far enough";
    if (limit.rlim_cur < wanted)
    {
        limit.rlim_cur = wanted;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    m_network->SetSocketTimeout(NetworkManager::kDefaultSocketTimeout);
    m_manager->SetServerMode(true);
    const uint32_t before = m_manager->GetRequests().GetCount();
    const String tag = m_manager->GetProtocolTag();
    std::vector<int> peers;
    std::vector<KVBINRequest*> requests;
    for (uint32_t i = 0; i < kConnections; ++i)
    {
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
        KVBINRequest* request = m_manager->CreateRequest(ends[0]);
        ASSERT_NE(request, nullptr);
        request->SetClientSide(false);
        requests.push_back(request);
        peers.push_back(ends[1]);
        const std::string ping = FrameBytes('S', 1000 + i, KVBINFrame::kCodePing, "", tag.GetBuffer());
        ASSERT_EQ(write(ends[1], ping.data(), ping.size()), static_cast<ssize_t>(ping.size()));
    }
    EXPECT_GT(peers.back(), 1024);

    // Received, processed as the update would (the thread is not running),
    // answered, sent.
    m_manager->ServeRequestsOnce();
    for (KVBINRequest* request : requests)
    {
        // A drain may first turn to the set the thread filled.
        request->DrainIncoming();
        request->DrainIncoming();
        if (request->GetLivenessQueue().GetSize())
            request->ProcessLiveness();
        if (request->GetControlQueue().GetSize())
            request->ProcessControl();
        request->PublishHeld();
    }
    m_manager->ServeRequestsOnce();
    uint32_t answered = 0;
    for (uint32_t i = 0; i < kConnections; ++i)
    {
        char bytes[256];
        const ssize_t n = read(peers[i], bytes, sizeof(bytes));
        const std::string pong = FrameBytes('S', 1000 + i, KVBINFrame::kCodePong, "", tag.GetBuffer());
        answered += n > 0 && std::string(bytes, static_cast<size_t>(n)).find(pong) != std::string::npos;
    }
    EXPECT_EQ(answered, kConnections);

    for (int peer : peers)
        close(peer);
    m_manager->ServeRequestsOnce();
    uint32_t dead = 0;
    for (KVBINRequest* request : requests)
        dead += request->IsDead() ? 1 : 0;
    EXPECT_EQ(dead, kConnections);
    for (KVBINRequest* request : requests)
    {
        m_manager->RemoveRequest(request);
        Orrery::EngineCore::Memory::Delete(request);
    }
    EXPECT_EQ(m_manager->GetRequests().GetCount(), before);
}

} // namespace
