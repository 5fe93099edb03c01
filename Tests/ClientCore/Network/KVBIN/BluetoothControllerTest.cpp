// The KVBIN peer transport over the host's loopback peer sessions: a device
// without them stays on TCP; with them a host and searching devices find
// each other, each peer gets its own request and its own data.
#include "KVBINFixture.h"

#include "ClientCore/Network/KVBIN/BluetoothController.h"
#include "ClientCore/Network/KVBIN/KVBINBluetooth.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/ServerInfos.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "Platform/Linux/Host/HostPeerSession.h"

#include <functional>
#include <memory>
#include <vector>

using namespace KVBINFixture;
using Orrery::Platform::HostPeerSession;

namespace {

// Deliveries the tests allow before giving up: only a failing run uses them.
const int kPeerPatienceSteps = 1000;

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
        const bool got = request->DrainControl() || request->DrainControl();
        withData += got ? 1 : 0;
        if (got)
        {
            EXPECT_EQ(request->GetControlQueue().GetSize(), KVBINFrame::kHeaderSize);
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

} // namespace
