// Host name look-ups of KVBIN connections: they never hold the main thread,
// whichever way it changes or drops the host, and an abandoned one ends on
// its own without touching what it was looked up for.
#include "HeldResolver.h"
#include "KVBINFixture.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace KVBINFixture;

namespace {

bool AwaitNoLookUps() { return HeldResolver::AwaitNoLookUps(); }

class KVBINNameLookUpTest : public KVBINFixture::Test
{
protected:
    void SetUp() override
    {
        KVBINFixture::Test::SetUp();
        ASSERT_TRUE(AwaitNoLookUps());
        HeldResolver::Reset();
        m_previous = HostNameLookUp::SetResolver(&HeldResolver::Resolve);
    }
    void TearDown() override
    {
        HeldResolver::released = true;
        EXPECT_TRUE(AwaitNoLookUps());
        HostNameLookUp::SetResolver(m_previous);
        KVBINFixture::Test::TearDown();
    }

    HostNameLookUp::Resolver m_previous = nullptr;
    // Refuses at once, and held so that no other process answers there.
    const LoopbackPort m_refusing{false};
};

// A client whose name server took seconds to answer froze the game: the
// network thread looked the name up under the list lock, and choosing
// another host, none, resetting or disconnecting the network waited for it
// to stop. Every way the main thread drops the host returns while the
// look-up still holds.
TEST_F(KVBINNameLookUpTest, NoMainThreadCallWaitsForALookUp)
{
    ASSERT_NE(m_refusing.GetPort(), 0);
    const struct
    {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"another host chosen", [&] { m_manager->SetHost(String("127.0.0.1"), m_refusing.GetPort()); }},
        {"another name chosen", [&] { m_manager->SetHost(String("other.example"), m_refusing.GetPort()); }},
        {"no host", [&] { m_manager->SetHost(String(), 0xFFFF); }},
        {"network reset", [&] { m_network->Reset(true); }},
        {"game disconnected", [&] { m_network->Disconnect(0); }},
        {"network.disconnect", [&] { m_kernel->NetworkDisconnect(); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        HeldResolver::Reset();
        m_manager->SetHost(String("held.example"), m_refusing.GetPort());
        ASSERT_TRUE(HeldResolver::AwaitEntered(1));
        EXPECT_TRUE(m_manager->GetMessageChannel()->IsConnecting());
        c.call();
        EXPECT_TRUE(HeldResolver::StillHolding());
        HeldResolver::released = true;
        // Stopped, the thread starts no look-up that could come into the
        // next case.
        m_manager->SetHost(String(), 0xFFFF);
        ASSERT_TRUE(AwaitNoLookUps());
    }
}

// The game's quit destroys the network while a look-up holds: nothing waits
// for it, and the look-up that ends afterwards touches nothing of the
// connection it was for (an address sanitizer build sees any such write).
TEST_F(KVBINNameLookUpTest, ALookUpOutlivesTheNetworkThatAskedForIt)
{
    ASSERT_NE(m_refusing.GetPort(), 0);
    auto* device = new LoopbackDevice(m_kernel, 0, "Other");
    device->manager->SetHost(String("held.example"), m_refusing.GetPort());
    ASSERT_TRUE(HeldResolver::AwaitEntered(1));
    delete device;
    EXPECT_TRUE(HeldResolver::StillHolding());
    HeldResolver::released = true;
    EXPECT_TRUE(AwaitNoLookUps());
}

// A look-up still held when the process ends must not hold the end.
TEST_F(KVBINNameLookUpTest, ALookUpDoesNotHoldTheProcesssEnd)
{
    ASSERT_NE(m_refusing.GetPort(), 0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            HeldResolver::exitOnGiveUp = true;
            m_manager->SetHost(String("held.example"), m_refusing.GetPort());
            if (!HeldResolver::AwaitEntered(1))
                _exit(2);
            delete m_network;
            m_network = nullptr;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A host chosen again and again while the name server is silent started a
// thread for each name: look-ups beyond a few wait for one to end, and are
// then made.
TEST_F(KVBINNameLookUpTest, LookUpsBeyondTheLimitWaitForAFreeWorker)
{
    ASSERT_NE(m_refusing.GetPort(), 0);
    const uint32_t count = HostNameLookUp::kMaxRunning + 2;
    std::vector<KVBINRequest*> requests;
    for (uint32_t i = 0; i < count; ++i)
    {
        requests.push_back(m_manager->CreateRequest(-1));
        requests.back()->SetHost(String(("name" + std::to_string(i) + ".example").c_str()), m_refusing.GetPort());
        EXPECT_FALSE(requests.back()->Connect());
        EXPECT_TRUE(requests.back()->IsConnecting());
    }
    ASSERT_TRUE(HeldResolver::AwaitEntered(HostNameLookUp::kMaxRunning));
    EXPECT_EQ(HostNameLookUp::GetRunningCount(), static_cast<uint32_t>(HostNameLookUp::kMaxRunning));
    HeldResolver::released = true;
    // Every request gets its look-up, and then its refusal.
    for (int step = 0; step < 6000; ++step)
    {
        bool looking = false;
        for (KVBINRequest* request : requests)
        {
            request->Connect();
            looking = looking || request->IsConnecting();
        }
        if (!looking)
            break;
        usleep(10000);
    }
    EXPECT_EQ(HeldResolver::entered.load(), static_cast<int>(count));
    for (KVBINRequest* request : requests)
    {
        EXPECT_FALSE(request->IsConnecting());
        Destroy(request);
    }
}

} // namespace
