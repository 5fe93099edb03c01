/*
 * Checks how notifications posted by name are queued, merged and delivered. The fixture registers
 * one static callback for three names, and each delivery is appended to m_seen as "name:object"
 * text, so a single comparison covers names, objects and order. Posts wait in a queue until the
 * second FlushNotifications call; after that a post reaches its observers before it returns.
 */
#include "ShellFixture.h"

#include "Platform/Linux/Host/Process/HostNotificationCenter.h"

using namespace Orrery::Platform;

namespace {

class LumoEngine_NotificationCenterTest : public ShellFixture::Test
{
protected:
    void SetUp() override
    {
        ShellFixture::Test::SetUp();
        for (const char* name : {"A", "B", "C"})
            m_observers.push_back(HostNotificationCenter::GetDefault()->AddObserver(name, &Observe, this));
    }

    void TearDown() override
    {
        // Each registration carries a raw pointer to this fixture, so one left behind could call
        // Observe on a destroyed test.
        for (uint32_t id : m_observers)
            HostNotificationCenter::GetDefault()->RemoveObserver(id);
        ShellFixture::Test::TearDown();
    }

    static void Observe(const char* name, void* object, void* userData)
    {
        auto* test = static_cast<LumoEngine_NotificationCenterTest*>(userData);
        // The object is read as a C string, so tests may post only null-terminated text or null.
        test->m_seen.push_back(std::string(name) + ":" + (object ? static_cast<const char*>(object) : "null"));
    }

    std::vector<uint32_t> m_observers;
    std::vector<std::string> m_seen;
};

char kFirst[] = "first";
char kSecond[] = "second";
char kThird[] = "third";
char kOther[] = "other";

TEST_F(LumoEngine_NotificationCenterTest, RepostedNameIsPostedOnceWithItsLastObjectAtItsLastPlace)
{
    // Each repost of A drops its queued entry and joins the end: A, B, A, C, A leaves B, C, A.
    LumoEngine_NotificationCenter::PostNotificationName("A", kFirst);
    LumoEngine_NotificationCenter::PostNotificationName("B", kOther);
    LumoEngine_NotificationCenter::PostNotificationName("A", kSecond);
    LumoEngine_NotificationCenter::PostNotificationName("C", nullptr);
    LumoEngine_NotificationCenter::PostNotificationName("A", kThird);
    EXPECT_TRUE(m_seen.empty());

    LumoEngine_NotificationCenter::FlushNotifications();
    EXPECT_TRUE(m_seen.empty()) << "the first tick (the view's creation) only counts";
    EXPECT_EQ(ShellFixture::Count("LumoEngine_NotificationCenter flushNotifications"), 0);

    LumoEngine_NotificationCenter::FlushNotifications();
    EXPECT_EQ(m_seen, (std::vector<std::string>{"B:other", "C:null", "A:third"}));
    EXPECT_EQ(LumoEngine_NotificationCenter::SharedInstance()->GetQueuedCount(), 0u);
}

TEST_F(LumoEngine_NotificationCenterTest, FlushLogsOnceEvenWhenEmptyAndLaterPostsGoStraightThrough)
{
    // Tick one counts, tick two flushes, and the other three change nothing: one log line, frame
    // count 2.
    for (int tick = 0; tick < 5; ++tick)
        LumoEngine_NotificationCenter::FlushNotifications();
    EXPECT_TRUE(LumoEngine_NotificationCenter::SharedInstance()->IsFlushed());
    EXPECT_EQ(ShellFixture::Count("LumoEngine_NotificationCenter flushNotifications"), 1);
    EXPECT_EQ(LumoEngine_NotificationCenter::SharedInstance()->GetFrameCount(), 2) << "ticks after the flush are not counted";

    LumoEngine_NotificationCenter::PostNotificationName("B", kFirst);
    LumoEngine_NotificationCenter::PostNotificationName("B", kSecond);
    // Merging applies to queued posts only, so both posts of B arrive.
    EXPECT_EQ(m_seen, (std::vector<std::string>{"B:first", "B:second"}));
    EXPECT_EQ(LumoEngine_NotificationCenter::SharedInstance()->GetQueuedCount(), 0u);
}

} // namespace
