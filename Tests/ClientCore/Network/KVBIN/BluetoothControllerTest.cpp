// The KVBIN peer transport over the host's loopback peer sessions: a device
// without them stays on TCP; with them a host and searching devices find
// each other, each peer gets its own request and its own data.
#include "KVBINFixture.h"

#include "ClientCore/Network/KVBIN/BluetoothController.h"
#include "ClientCore/Network/KVBIN/KVBINBluetooth.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/ServerInfos.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "Platform/Linux/Host/Network/HostPeerSession.h"

#include <functional>
#include <memory>
#include <vector>

using namespace KVBINFixture;
using Orrery::Platform::HostPeerSession;

namespace {

// Deliveries the tests allow before giving up: only a failing run uses them.
const int kPeerPatienceSteps = 1000;
// Milliseconds the tests wait for the network thread, for failing runs only.
const int kThreadPatienceSteps = 60000;

// Records what a bare session hears.
struct PeerRecorder : KVBINPeerSessionDelegate
{
    void OnPeerStateChanged(const String&, uint32_t) override {}
    void OnConnectionRequest(const String&) override {}
    void OnConnectionFailed(const String& peer) override { failed.push_back(peer.GetBuffer()); }
    void OnSessionFailed() override {}
    void OnDataReceived(const uint8_t*, uint32_t, const String&) override {}
    std::vector<std::string> failed;
};

class BluetoothControllerTest : public KVBINFixture::Test
{
protected:
    void TearDown() override
    {
        m_devices.clear();
        KVBINBluetoothSetSessionFactory(nullptr);
        HostPeerSession::DeliverPending();
        KVBINFixture::Test::TearDown();
    }
    LoopbackDevice* Device()
    {
        m_devices.emplace_back(new LoopbackDevice(m_kernel, 0, ""));
        return m_devices.back().get();
    }
    static bool Deliver(const std::function<bool()>& done)
    {
        for (int i = 0; i < kPeerPatienceSteps && !done(); ++i)
            HostPeerSession::DeliverPending();
        return done();
    }
    static uint32_t PeerRequests(KVBINConnectionManager* manager)
    {
        uint32_t count = 0;
        for (uint32_t i = 0; i < manager->GetRequests().GetCount(); ++i)
            count += manager->GetRequests()[i]->GetPeerName().IsEmpty() ? 0 : 1;
        return count;
    }
    // Starts a search on the device; true once it recorded the host.
    static bool Search(LoopbackDevice* device)
    {
        NetworkInfos& infos = *device->network->GetNetworkInfos();
        infos.state = NetworkInfos::kStatusPending;
        device->manager->SearchServers(0);
        return Deliver([&] { return infos.state == NetworkInfos::kStatusSearchFinished; });
    }

    // A device on peer sessions whose network thread runs the peer loop over
    // client channels to the peer "Pad", which the loop connects.
    LoopbackDevice* PeerClient()
    {
        KVBINBluetoothSetSessionFactory(&HostPeerSession::Create);
        LoopbackDevice* device = Device();
        device->manager->SearchServers(0);
        device->manager->SetHost(String("Pad"), KVBINRequest::kPeerPort);
        return device;
    }
    // Polls until done(), which reads what the network thread publishes;
    // false after a minute, which only a failing run reaches.
    static bool Await(const std::function<bool()>& done)
    {
        for (int i = 0; i < kThreadPatienceSteps && !done(); ++i)
            usleep(1000);
        return done();
    }

    std::vector<std::unique_ptr<LoopbackDevice>> m_devices;
};

TEST_F(BluetoothControllerTest, WithoutPeerSessionsTheManagerStaysOnTCP)
{
    KVBINBluetoothSetSessionFactory(nullptr);
    LoopbackDevice* device = Device();
    EXPECT_FALSE(device->manager->IsBluetoothAvailable());
    BluetoothController* controller = device->manager->GetBluetoothController();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->CreateBluetoothServer(0), 0);
    EXPECT_EQ(controller->SearchBluetoothServer(0), 0);
    device->manager->CreateServer(0);
    EXPECT_EQ(device->manager->GetTransportKind(), kTransportTCP);
    EXPECT_FALSE(device->manager->IsServerMode());
}

TEST_F(BluetoothControllerTest, PeersFindTheHostAndEachGetsItsOwnRequestAndData)
{
    KVBINBluetoothSetSessionFactory(&HostPeerSession::Create);
    LoopbackDevice* host = Device();
    ASSERT_TRUE(host->manager->IsBluetoothAvailable());
    host->manager->CreateServer(0);
    EXPECT_EQ(host->manager->GetTransportKind(), kTransportBluetooth);
    EXPECT_TRUE(host->manager->IsServerMode());
    host->manager->StopAndWait();

    LoopbackDevice* peers[2] = {Device(), Device()};
    for (uint32_t i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(Search(peers[i])) << i;
        EXPECT_EQ(peers[i]->manager->GetTransportKind(), kTransportBluetooth);
        ASSERT_TRUE(Deliver([&] { return PeerRequests(host->manager) == i + 1; })) << i;
        NetworkInfos& infos = *peers[i]->network->GetNetworkInfos();
        ASSERT_EQ(infos.GetServers().GetCount(), 1u);
        const ServerInfos& server = *infos.GetServers().GetValueAt(0);
        EXPECT_EQ(server.port, 0);
        EXPECT_EQ(server.sessionText, String("Default"));
        EXPECT_FALSE(server.name.IsEmpty());
        EXPECT_EQ(server.id, Orrery::EngineCore::ComputeCRC32OfString(server.name.GetBuffer(), 0));
        EXPECT_FALSE(server.url.IsEmpty());
    }

    // Each peer's channel, bound to the host, sends a ping that reaches the
    // host's request of that peer only.
    std::vector<KVBINRequest*> received;
    for (LoopbackDevice* peer : peers)
    {
        peer->manager->Reset();
        KVBINRequest* channel = peer->manager->GetMessageChannel();
        const ServerInfos& server = *peer->network->GetNetworkInfos()->GetServers().GetValueAt(0);
        channel->SetHost(server.url, KVBINRequest::kPeerPort);
        ASSERT_TRUE(channel->Connect());
        EXPECT_EQ(channel->GetPeerName(), server.url);
        channel->SendControl(KVBINFrame::kCodePing, UINT32_MAX, 0, 0);
        ASSERT_EQ(channel->SendStep(), 1);
        EXPECT_EQ(channel->GetSendQueue().GetSize(), 0u);
    }
    HostPeerSession::DeliverPending();
    uint32_t withData = 0;
    for (uint32_t i = 0; i < host->manager->GetRequests().GetCount(); ++i)
    {
        KVBINRequest* request = host->manager->GetRequests()[i];
        if (request->GetPeerName().IsEmpty())
            continue;
        request->DrainIncoming();
        request->DrainIncoming();
        // The peer sent a ping, which is taken apart from other controls.
        const bool got = request->GetLivenessQueue().GetSize() != 0;
        withData += got ? 1 : 0;
        if (got)
        {
            EXPECT_EQ(request->GetLivenessQueue().GetSize(), KVBINFrame::kHeaderSize);
        }
    }
    EXPECT_EQ(withData, 2u);

    // A peer that leaves loses its request on the host.
    peers[1]->manager->GetBluetoothController()->SetKVBINRequest(nullptr);
    EXPECT_TRUE(Deliver([&] { return PeerRequests(host->manager) == 1; }));
}

TEST_F(BluetoothControllerTest, ASearchingDeviceDeniesAndAPeerlessSendCountsAsSent)
{
    KVBINBluetoothSetSessionFactory(&HostPeerSession::Create);
    LoopbackDevice* host = Device();
    host->manager->CreateServer(0);
    host->manager->StopAndWait();
    LoopbackDevice* searcher = Device();
    ASSERT_TRUE(Search(searcher));
    ASSERT_TRUE(Deliver([&] { return PeerRequests(host->manager) == 1; }));
    String searcherID;
    for (uint32_t i = 0; i < host->manager->GetRequests().GetCount(); ++i)
    {
        if (!host->manager->GetRequests()[i]->GetPeerName().IsEmpty())
            searcherID = host->manager->GetRequests()[i]->GetPeerName();
    }

    // Someone asks the searching device to connect: it is refused.
    PeerRecorder recorder;
    KVBINPeerSession* asking = HostPeerSession::Create(KVBINPeerSession::kModeClient);
    asking->SetDelegate(&recorder);
    asking->SetAvailable(true);
    asking->ConnectToPeer(searcherID, 10.0f);
    EXPECT_TRUE(Deliver([&] { return !recorder.failed.empty(); }));
    ASSERT_EQ(recorder.failed.size(), 1u);
    EXPECT_EQ(recorder.failed[0], std::string(searcherID.GetBuffer()));
    asking->SetDelegate(nullptr);
    asking->Destroy();

    BluetoothController* controller = searcher->manager->GetBluetoothController();
    ASSERT_TRUE(controller->HasSession());
    KVBINRequest* unnamed = searcher->manager->CreateRequest(-1);
    Buffer bytes;
    Fill(bytes, "twelve bytes");
    EXPECT_EQ(controller->SendData(bytes, unnamed), 12);
    Destroy(unnamed);
}

// The network thread names a channel as it connects it while the main
// thread looks peers up by name: the name was read as it was written.
TEST_F(BluetoothControllerTest, TheMainThreadFindsTheChannelThatTheNetworkThreadNames)
{
    LoopbackDevice* device = PeerClient();
    ASSERT_EQ(device->manager->GetTransportKind(), kTransportBluetooth);
    ASSERT_TRUE(device->manager->IsRunning());
    KVBINRequest* channel = device->manager->GetMessageChannel();
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(Await([&] { return device->manager->FindRequestByPeerName(String("Pad")) == channel; }));
    EXPECT_EQ(channel->GetPeerName(), String("Pad"));
}

// The update destroyed a dead channel and cleared the manager's pointer to
// it without the list mutex, while the peer loop compared each request with
// that pointer under it.
TEST_F(BluetoothControllerTest, ADeadChannelIsForgottenWhileThePeerLoopRuns)
{
    LoopbackDevice* device = PeerClient();
    KVBINConnectionManager* manager = device->manager;
    ASSERT_TRUE(manager->IsRunning());
    KVBINRequest* message = manager->GetMessageChannel();
    KVBINRequest* voice = manager->GetVoiceChannel();
    ASSERT_NE(message, nullptr);
    ASSERT_NE(voice, nullptr);
    // The loop connected the message channel and asked for a round trip.
    ASSERT_TRUE(Await([&] { return message->IsRoundTripPingOut(); }));

    voice->SetDead(true);
    manager->Update();
    EXPECT_EQ(manager->GetVoiceChannel(), nullptr);
    ASSERT_EQ(manager->GetRequests().GetCount(), 1u);
    // The loop asks again once it passes the message channel, which it
    // compares with the forgotten voice channel first.
    message->SetRoundTripPingOut(false);
    EXPECT_TRUE(Await([&] { return message->IsRoundTripPingOut(); }));
    EXPECT_EQ(manager->GetMessageChannel(), message);
}

} // namespace

namespace {

// A channel over peer sessions given up as too slow had its session torn
// down by the network thread, while the main thread's update reads it. It is
// given up there alone; the session goes with the channel, on the main
// thread.
TEST_F(BluetoothControllerTest, AChannelGivenUpAsTooSlowLeavesItsSessionToTheMainThread)
{
    LoopbackDevice* device = PeerClient();
    KVBINConnectionManager* manager = device->manager;
    KVBINRequest* channel = manager->GetMessageChannel();
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(Await([&] { return channel->IsConnected(); }));
    BluetoothController* controller = manager->GetBluetoothController();
    ASSERT_TRUE(controller->HasSession());
    // No peer "Pad" takes anything: all of it waits, a ping waiting for its
    // answer or not (a peer session has no socket while connected).
    channel->SetPingPending(true);
    const std::string frame = FrameBytes('M', 1, 1000, Record(17, 1000, std::string(1000, 'x')));
    for (uint32_t i = 0; i <= KVBINRequest::kSendQueueBytes / frame.size(); ++i)
        channel->QueueMessageFrame(static_cast<uint32_t>(frame.size()), reinterpret_cast<const uint8_t*>(frame.data()));
    EXPECT_NE(channel->JudgePace(std::chrono::steady_clock::now()), KVBINRequest::kNotSlow);
    ASSERT_TRUE(Await([&] { return channel->IsDead(); }));
    EXPECT_TRUE(controller->HasSession());
    EXPECT_EQ(controller->GetKVBINRequest(), channel);
}

} // namespace
