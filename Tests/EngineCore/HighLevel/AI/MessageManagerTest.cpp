/*
 * Checks how AI messages travel from sender to handler. Arguments are pushed first, the handler,
 * state or variable name in front, and a send or post then packs them into a record in the
 * immediate or the delayed queue. FlushMessages delivers the immediate records, and Frame also
 * ages the delayed ones until they are due. Handlers write to a trace that Trace() hands out and
 * empties, so an expected text covers what ran since the last call. Further tests cover the filter
 * hook, scrubbing of destroyed objects, and scenes that park messages while paused.
 */
#include "EngineCore/HighLevel/AI/MessageManager.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_HashTable.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Object.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Table.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_User.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_XML.h"
#include "GameFixture.h"
#include "HexText.h"
#include "ScriptAPIFixture.h"

#include <gtest/gtest.h>

#include <lua.h>

using namespace Orrery::EngineCore;
using GameFixture::kTraceArguments;

namespace {

class MessageManagerTest : public GameFixture::Test
{
protected:
    // Counts lines whose whole text is equal, so a message with other numbers in it is not
    // counted.
    int CountLogged(const std::string& text)
    {
        int count = 0;
        for (const ResourceFixture::Line& line : ResourceFixture::Lines())
            count += line.text == text ? 1 : 0;
        return count;
    }
};

// Lua calls Flush and ResetQueue with nothing but its state, so a test must set this pointer
// before it registers either of them.
MessageManager* g_messages = nullptr;
int Flush(lua_State* state)
{
    lua_pushnumber(state, g_messages->FlushMessages());
    // The return value tells Lua how many results were pushed: one here, none in ResetQueue.
    return 1;
}
int ResetQueue(lua_State*)
{
    g_messages->Reset();
    return 0;
}

TEST_F(MessageManagerTest, EventsReachTheNamedModelOfAnObjectOrAUserWithTheirArguments)
{
    // Comes first on the object and also has onHit, but does not trace arguments. A delivery by
    // position instead of by name would leave the values out of the trace.
    AIModel* other = NewModel("Other", {{"onHit", 0}});
    AIModel* enemy = NewModel("Enemy", {{"onHit", 0}}, {}, nullptr, kTraceArguments);
    AIModel* player = NewModel("Player", {{"onTouch", 0}}, {}, nullptr, kTraceArguments);
    Object* object = NewObject(0x80000010, {other, enemy});
    GamePlayer* user = NewUser(3, {player});
    // The first argument pushed is the handler's name; what follows up to the send becomes the
    // handler's own arguments.
    m_messages->PushMessageArgumentString("onHit");
    m_messages->PushMessageArgumentNumber(1.5f);
    m_messages->PushMessageArgumentBoolean(true);
    m_messages->PushMessageArgumentString("ab");
    m_messages->PushMessageArgumentNil();
    // The folder in front does not matter here: "Models/Enemy" reaches the model named "Enemy".
    m_messages->SendAIMessage(object, "Models/Enemy", MessageRecord::kKindObjectEvent);
    m_messages->PushMessageArgumentString("onTouch");
    m_messages->PushMessageArgumentNumber(3.0f);
    m_messages->SendAIMessage(user, "Player", MessageRecord::kKindUserEvent);
    // Two messages were delivered and the result is still 1, so it reports success and is not a
    // count.
    EXPECT_EQ(m_messages->FlushMessages(), 1);
    EXPECT_EQ(Trace(), "onHit;[1.5][true][ab][nil]onTouch;[3]");
    EXPECT_EQ(m_messages->GetImmediateQueue().GetSize(), 0u);

    // Integer types only come from peers: each arrives as a number.
    Buffer network;
    std::string record = FromHex("3200110300000007000000506c61796572000709080000006f6e546f7563680002ff03c804d4fe"
                               "0560ea0690eefeff0700286bee");
    network.AddData(static_cast<uint32_t>(record.size()), record.data());
    // Records taken from a network buffer join the immediate queue and wait for the next flush
    // like local ones.
    m_messages->PushMessages(network);
    m_messages->FlushMessages();
    EXPECT_EQ(Trace(), "onTouch;[-1][200][-300][60000][-70000][4000000000]");
}

// The slot of a nil argument kept the previous message's value.
TEST_F(MessageManagerTest, ANilArgumentIsDeliveredAsNilNotAsTheSlotsLastValue)
{
    AIModel* enemy = NewModel("Enemy", {{"onHit", 0}}, {}, nullptr, kTraceArguments);
    Object* object = NewObject(0x80000010, {enemy});
    // Both messages fill the same argument position, first with a text and then with nil, so a
    // leftover would appear as a second [stale].
    m_messages->PushMessageArgumentString("onHit");
    m_messages->PushMessageArgumentString("stale");
    m_messages->SendAIMessage(object, "Enemy", MessageRecord::kKindObjectEvent);
    m_messages->PushMessageArgumentString("onHit");
    m_messages->PushMessageArgumentNil();
    m_messages->SendAIMessage(object, "Enemy", MessageRecord::kKindObjectEvent);
    m_messages->FlushMessages();
    EXPECT_EQ(Trace(), "onHit;[stale]onHit;[nil]");
}

TEST_F(MessageManagerTest, StateChangesAndVariableSetsReachTheirInstance)
{
    AIModel* enemy = NewModel("Enemy", {}, {{"Idle", 0}, {"Run", 0}}, "Idle");
    enemy->AddVariable(String("hp"))->defaultValue.SetNumberValue(10.0f);
    AIVariable& target = enemy->AddVariable(String("target"))->defaultValue;
    // Gives the variable the object type before the message arrives; its set below is expected to
    // store a reference.
    target.SetType(AIVariable::kTypeObject);
    Scene* scene = NewScene("Level");
    Object* object = NewObject(12, {enemy}, scene);
    Object* aimed = NewObject(13, {}, scene);
    AIModel* player = NewModel("Player", {}, {{"Menu", 0}});
    player->AddVariable(String("score"))->defaultValue.SetNumberValue(0.0f);
    GamePlayer* user = NewUser(3, {player});
    AIInstance* instance = object->GetAIController()->GetAIInstanceAt(0);

    m_messages->PushMessageArgumentString("Run");
    m_messages->SendAIMessage(object, "Enemy", MessageRecord::kKindObjectStateChange);
    // The second set sends nil to hp, which leaves the 42 of the first in place; "undeclared"
    // exists on no model and changes nothing.
    struct
    {
        const char* name;
        int value; // 0 nil, 1 the number 42, 2 the object
    } sets[] = {{"hp", 1}, {"hp", 0}, {"undeclared", 1}, {"target", 2}};
    for (const auto& set : sets)
    {
        m_messages->PushMessageArgumentString(set.name);
        if (set.value == 0)
            m_messages->PushMessageArgumentNil();
        else if (set.value == 1)
            m_messages->PushMessageArgumentNumber(42.0f);
        else
            m_messages->PushMessageArgumentObject(aimed);
        m_messages->SendAIMessage(object, "Enemy", MessageRecord::kKindObjectVariableSet);
    }
    m_messages->PushMessageArgumentString("Menu");
    m_messages->SendAIMessage(user, "Player", MessageRecord::kKindUserStateChange);
    m_messages->PushMessageArgumentString("score");
    m_messages->PushMessageArgumentNumber(7.0f);
    m_messages->SendAIMessage(user, "Player", MessageRecord::kKindUserVariableSet);
    m_messages->FlushMessages();

    // Idle is the initial state, so it is entered and then left on the way to Run. Player was
    // given no initial state, hence Menu is entered without an onLeave before it.
    EXPECT_EQ(Trace(), "Idle_onEnter;Idle_onLeave;Run_onEnter;Menu_onEnter;");
    EXPECT_FLOAT_EQ(instance->GetVariable(String("hp"))->GetNumberValue(), 42.0f);
    const AIVariable* reference = instance->GetVariable(String("target"));
    // An object value is stored as a pair of scene and object numbers, here the scene's ID and 13,
    // and not as a pointer.
    EXPECT_EQ(reference->GetObjectSceneID(), scene->GetID());
    EXPECT_EQ(reference->GetObjectID(), 13u);
    EXPECT_FLOAT_EQ(user->GetAIController()->GetAIInstanceAt(0)->GetVariable(String("score"))->GetNumberValue(), 7.0f);
}

TEST_F(MessageManagerTest, MessagesWithoutAFittingTargetAreDropped)
{
    // Both names end in "Enemy", and a message to "Enemy" settles on the first match: when that
    // one is disabled, the search does not go on to the second.
    AIModel* first = NewModel("A/Enemy", {{"onHit", 0}});
    AIModel* second = NewModel("B/Enemy", {{"onHit", 0}});
    Object* disabledFirst = NewObject(0x80000010, {first, second});
    disabledFirst->GetAIController()->GetAIInstanceAt(0)->SetEnabled(false);
    Object* inactive = NewObject(0x80000011, {NewModel("Sleeper", {{"onHit", 0}})});
    inactive->ClearStateFlag(Object::kStateActive);
    Scene* unloaded = NewScene("Unloaded");
    unloaded->SetLoaded(false);
    Object* inUnloaded = NewObject(5, {NewModel("Away", {{"onHit", 0}})}, unloaded);
    GamePlayer* user = NewUser(3, {NewModel("Player", {{"onAll", 0}})});
    Scene* scene = NewScene("Level");
    // Makes user 3, who has the onAll handler, a member of the scene; a scene event delivered
    // locally would therefore show in the trace.
    scene->AddUser(3);

    Send(disabledFirst, "Enemy", "onHit");    // the first match is disabled
    Send(disabledFirst, "Nobody", "onHit");   // no such model
    Send(inactive, "Sleeper", "onHit");       // inactive object
    Send(inUnloaded, "Away", "onHit");        // its scene is not loaded
    Send(nullptr, "Enemy", "onHit");          // no object
    m_messages->PushMessageArgumentString("onAll");
    m_messages->SendAIMessage(scene, "Player", MessageRecord::kKindSceneEvent); // peers only
    m_messages->FlushMessages();
    EXPECT_EQ(Trace(), "");
    // Undeliverable messages are still consumed. If they stayed queued, they would come up again
    // in the next flush.
    EXPECT_EQ(m_messages->GetImmediateQueue().GetSize(), 0u);

    // An inactive object may ask for events.
    inactive->SetFlags(inactive->GetFlags() | Object::kFlagReceivesEventsWhenInactive);
    // The same send that came to nothing above now arrives, with the flag as the one difference,
    // as the object is still inactive.
    Send(inactive, "Sleeper", "onHit");
    m_messages->FlushMessages();
    EXPECT_EQ(Trace(), "onHit;");
    (void)user;
}

TEST_F(MessageManagerTest, EqualDelaysKeepPostingOrderAndAShorterDelayOvertakes)
{
    AIModel* model = NewModel("M", {{"onA", 0}, {"onB", 0}, {"onC", 0}, {"onD", 0}});
    Object* object = NewObject(0x80000010, {model});
    // Quarters and halves are exact in binary, so the delays below reach exactly 0 and the test
    // can tell "used up" from "past".
    Post(object, "M", "onA", 0.5f);
    Post(object, "M", "onB", 0.5f);
    // Both shorter ones are placed by walking the queue: onD goes behind onC.
    Post(object, "M", "onC", 0.25f);
    Post(object, "M", "onD", 0.25f);
    // The due time belongs to the latest entry in the queue, so the shorter delays posted after it
    // do not lower it.
    EXPECT_FLOAT_EQ(m_messages->GetLastDueTime(), 0.5f);
    Frame(0.25f);
    EXPECT_EQ(Trace(), ""); // exactly used up, not yet past
    Frame(0.25f);
    // Two frames of 0.25 take the short delays from 0.25 over 0 to -0.25, which is past due, while
    // the two of 0.5 stand at exactly 0 and need one more frame.
    EXPECT_EQ(Trace(), "onC;onD;");
    Frame(0.25f);
    EXPECT_EQ(Trace(), "onA;onB;");
    EXPECT_EQ(m_messages->GetDelayedQueue().GetSize(), 0u);
    // With the queue empty the last due time starts again from 0.
    EXPECT_FLOAT_EQ(m_messages->GetLastDueTime(), 0.0f);
}

TEST_F(MessageManagerTest, ADelayOfZeroFromAHandlerMeansTheNextFrame)
{
    AIModel* model = NewModel("M", {{"onHit", 0}, {"onLater", 0}}, {}, nullptr,
                              "if trace == 'onHit;' then this.postEvent(0, 'onLater') end");
    Object* object = NewObject(0x80000010, {model});
    Send(object, "M", "onHit");
    // The handler posts with delay 0 during this frame. Were it delivered at once, onLater would
    // already be in the first trace.
    Frame(0.016f);
    EXPECT_EQ(Trace(), "onHit;");
    Frame(0.016f);
    EXPECT_EQ(Trace(), "onLater;");
}

TEST_F(MessageManagerTest, TheBounceLimitKeepsTheRestAheadOfTheNextFramesMessages)
{
    // The counter ends the chain: handlers that bring pings to 6 or more send nothing further.
    AIModel* model = NewModel("M", {{"onPing", 0}, {"onOther", 0}}, {}, nullptr,
                              "pings = (pings or 0) + 1 if pings < 6 then this.sendEvent('onPing') end");
    Object* object = NewObject(0x80000010, {model});
    m_game->SetOption(kOptionMaxEventBouncesPerFrame, 3, 1);
    EXPECT_EQ(m_messages->GetMaxEventBouncesPerFrame(), 3u);
    Send(object, "M", "onPing");
    m_messages->FlushMessages();
    // The message that was queued beforehand does not count as a bounce, so a limit of 3 allows 1
    // + 3 = 4 deliveries. The fourth sends one more, which stays queued.
    EXPECT_EQ(Trace(), "onPing;onPing;onPing;onPing;");
    EXPECT_EQ(CountLogged("New messages limit per frame reached, delaying some messages to next frame"), 1);
    Send(object, "M", "onOther");
    m_messages->FlushMessages();
    // The ping left over from the last flush runs first, then onOther, which was queued behind it,
    // then the ping that the first of them sent. That stays under the limit, so no second warning
    // is logged.
    EXPECT_EQ(Trace(), "onPing;onOther;onPing;");
    EXPECT_EQ(CountLogged("New messages limit per frame reached, delaying some messages to next frame"), 1);
}

TEST_F(MessageManagerTest, TheBounceLimitWarningIsLoggedOnceNotEveryFrame)
{
    // Each delivery sends the next, so this chain runs into the limit in every flush.
    AIModel* model = NewModel("M", {{"onPing", 0}}, {}, nullptr, "this.sendEvent('onPing')");
    Object* object = NewObject(0x80000010, {model});
    m_game->SetOption(kOptionMaxEventBouncesPerFrame, 3, 1);
    Send(object, "M", "onPing");
    for (int frame = 0; frame < 3; ++frame)
        m_messages->FlushMessages();
    // Three flushes of four deliveries: the leftover message plus three bounces each time, 12 in
    // all.
    EXPECT_EQ(Trace(), "onPing;onPing;onPing;onPing;onPing;onPing;onPing;onPing;onPing;onPing;onPing;onPing;");
    EXPECT_EQ(CountLogged("New messages limit per frame reached, delaying some messages to next frame"), 1);
}

TEST_F(MessageManagerTest, PrioritisedBouncesGoAheadOfWhatWasQueued)
{
    // The trace equals 'onFirst;' right after the first delivery and at no later point, so onThird
    // is sent once per pass.
    AIModel* model = NewModel("M", {{"onFirst", 0}, {"onSecond", 0}, {"onThird", 0}}, {}, nullptr,
                              "if trace == 'onFirst;' then this.sendEvent('onThird') end");
    Object* object = NewObject(0x80000010, {model});
    for (uint32_t prioritised : {0u, 1u})
    {
        m_game->SetOption(kOptionPrioritizeEventBounces, prioritised, 1);
        EXPECT_EQ(m_messages->IsPrioritizingEventBounces(), prioritised != 0);
        Send(object, "M", "onFirst");
        Send(object, "M", "onSecond");
        m_messages->FlushMessages();
        // At that moment onSecond is still waiting: without priority onThird lines up behind it,
        // with priority it is placed in front.
        EXPECT_EQ(Trace(), prioritised ? "onFirst;onThird;onSecond;" : "onFirst;onSecond;onThird;");
    }
}

TEST_F(MessageManagerTest, FlushesNestAtMostThirtyTwoDeep)
{
    // live: the flushes delivering right now; deepest: its maximum.
    AIModel* model = NewModel("M", {{"onDeep", 0}}, {}, nullptr,
                              "depth = (depth or 0) + 1 live = (live or 0) + 1 "
                              "if live > (deepest or 0) then deepest = live end "
                              "if depth <= 40 then this.sendEvent('onDeep') flush() end live = live - 1");
    // The handler sends to itself and flushes from within, so each delivery opens another flush
    // inside the running one. The bound of 40 lies beyond the limit of 32 and still ends the
    // recursion if the limit should fail.
    Object* object = NewObject(0x80000010, {model});
    g_messages = m_messages;
    lua_register(m_host->GetLuaState(), "flush", Flush);
    m_game->SetOption(kOptionMaxEventBouncesPerFrame, 1, 1);
    Send(object, "M", "onDeep");
    EXPECT_EQ(m_messages->FlushMessages(), 1);
    EXPECT_TRUE(LoggedIn('W', kLogCategoryScripting, "Too many recursive events flushing calls (max 32), ignored."));
    EXPECT_FALSE(m_messages->IsFlushing());
    // Thirty-two levels delivered, the 33rd did not.
    EXPECT_GE(std::stoi(Global("depth")), 32);
    EXPECT_EQ(Global("deepest"), "32");

    // Without a current game a flush does nothing and returns 0. The game is put back for whatever
    // runs afterwards.
    m_kernel->SetCurrentGame(nullptr);
    EXPECT_EQ(m_messages->FlushMessages(), 0);
    m_kernel->SetCurrentGame(m_game);
}

TEST_F(MessageManagerTest, AQueueResetUnderAFlushEndsItWithoutReadingStaleBytes)
{
    // The handler empties the queue while the flush is still working on it and then sends again,
    // so new bytes lie where the old records were.
    AIModel* model = NewModel("M", {{"onStop", 0}, {"onSkipped", 0}, {"onAfter", 0}}, {}, nullptr,
                              "if trace == 'onStop;' then resetQueue() this.sendEvent('onAfter') end");
    Object* object = NewObject(0x80000010, {model});
    g_messages = m_messages;
    lua_register(m_host->GetLuaState(), "resetQueue", ResetQueue);
    Send(object, "M", "onStop");
    // Queued before the reset and therefore lost with it: neither of the two flushes delivers it.
    Send(object, "M", "onSkipped", {1, 2, 3, 4, 5, 6, 7, 8});
    m_messages->FlushMessages();
    // The running flush ends at the reset. onAfter, sent after it, stays in the queue for the next
    // flush instead of being read from the old position.
    EXPECT_EQ(Trace(), "onStop;");
    EXPECT_FALSE(m_messages->IsFlushing());
    m_messages->FlushMessages();
    EXPECT_EQ(Trace(), "onAfter;");
}

int g_hookCalls = 0;
// A filter hook gets the message at the queue's read position. To consume it, the hook moves the
// position past the record and returns 1; with 0 the message goes on to its handler.
int ConsumeUserEvents(MessageManager* manager, void* userData)
{
    ++g_hookCalls;
    CommandBuffer& queue = manager->GetImmediateQueue();
    const uint8_t* record = queue.GetData() + queue.GetReadPosition();
    EXPECT_EQ(userData, &g_hookCalls);
    // The kind is the third byte of a record, behind the 16-bit size.
    if (record[2] != MessageRecord::kKindUserEvent)
    {
        queue.SetReadPosition(queue.GetReadPosition() + 3); // left astray: ignored
        return 0;
    }
    // The size field does not count its own two bytes: a value of 50 means that the next record
    // starts 52 bytes on.
    queue.SetReadPosition(queue.GetReadPosition() + 2 + MessageRecord::ReadUInt16(record));
    return 1;
}

TEST_F(MessageManagerTest, TheFilterHookSeesEveryMessageAndMayConsumeIt)
{
    Object* object = NewObject(0x80000010, {NewModel("M", {{"onHit", 0}})});
    GamePlayer* user = NewUser(3, {NewModel("Player", {{"onTouch", 0}})});
    g_hookCalls = 0;
    m_messages->SetFilterHook(ConsumeUserEvents, &g_hookCalls);
    m_messages->PushMessageArgumentString("onTouch");
    m_messages->SendAIMessage(user, "Player", MessageRecord::kKindUserEvent);
    Send(object, "M", "onHit");
    m_messages->FlushMessages();
    // One call per message, the consumed one included.
    EXPECT_EQ(g_hookCalls, 2);
    // onHit arrives although the hook moved the read position by 3, so a position changed together
    // with a result of 0 is put right by the flush.
    EXPECT_EQ(Trace(), "onHit;");
    m_messages->SetFilterHook(nullptr, nullptr);
}

// The handler name of the message at the read position.
std::string HandlerAtReadPosition(MessageManager* manager)
{
    CommandBuffer& queue = manager->GetImmediateQueue();
    MessageRecord record;
    // Gets no more than the bytes left in the queue, so a record cut short is refused and the
    // caller sees an empty name.
    if (!record.Parse(queue.GetData() + queue.GetReadPosition(), queue.GetSize() - queue.GetReadPosition()))
        return "";
    // The handler's name is stored as the first argument of the record.
    uint32_t offset = record.GetFirstArgumentOffset();
    MessageRecord::Argument name;
    record.ReadArgument(offset, name);
    // An argument that is not a text may leave this null, and building a std::string from null is
    // not allowed.
    return name.text ? name.text : "";
}

// Consumes user events, forwarding each as an object event, and adds a note
// behind every onHit that it lets through.
int ForwardAndNote(MessageManager* manager, void* userData)
{
    const Object* object = static_cast<const Object*>(userData);
    CommandBuffer& queue = manager->GetImmediateQueue();
    const uint8_t* record = queue.GetData() + queue.GetReadPosition();
    const std::string handler = HandlerAtReadPosition(manager);
    if (record[2] == MessageRecord::kKindUserEvent)
    {
        manager->PushMessageArgumentString("onForwarded");
        manager->SendAIMessage(object, "M", MessageRecord::kKindObjectEvent);
        queue.SetReadPosition(queue.GetReadPosition() + 2 + MessageRecord::ReadUInt16(record));
        return 1;
    }
    // The messages this hook sends are named onForwarded and onNote, so they do not match here and
    // the hook cannot feed itself without end.
    if (handler == "onHit")
    {
        manager->PushMessageArgumentString("onNote");
        manager->SendAIMessage(object, "M", MessageRecord::kKindObjectEvent);
    }
    return 0;
}

// In prioritised mode what the hook sent went in front of the message it was
// looking at: a consumed message left the read position inside a record, a
// kept one was offered again and again.
TEST_F(MessageManagerTest, WhatTheFilterHookSendsGoesBehindTheMessageAndAheadOfItsHandlersMessages)
{
    AIModel* model = NewModel("M", {{"onForwarded", 0}, {"onHit", 0}, {"onNote", 0}, {"onReply", 0}, {"onLast", 0}},
                              {}, nullptr, "if trace == 'onForwarded;onHit;' then this.sendEvent('onReply') end");
    Object* object = NewObject(0x80000010, {model});
    GamePlayer* user = NewUser(3, {NewModel("Player", {{"onTouch", 0}})});
    m_game->SetOption(kOptionPrioritizeEventBounces, 1, 1);
    m_messages->SetFilterHook(ForwardAndNote, object);
    m_messages->PushMessageArgumentString("onTouch");
    m_messages->SendAIMessage(user, "Player", MessageRecord::kKindUserEvent);
    Send(object, "M", "onHit");
    Send(object, "M", "onLast");
    m_messages->FlushMessages();
    m_messages->SetFilterHook(nullptr, nullptr);
    // onForwarded takes the place of the consumed onTouch. While onHit is looked at, the hook adds
    // onNote right behind it; the handler's onReply then goes behind onNote, and both still come
    // before onLast.
    EXPECT_EQ(Trace(), "onForwarded;onHit;onNote;onReply;onLast;");
    EXPECT_EQ(m_messages->GetImmediateQueue().GetSize(), 0u);
    EXPECT_EQ(CountLogged("Dropped an unreadable AI message"), 0);
    // The few messages added by the hook and the handler must not use up the bounce limit, which
    // this test leaves as it was.
    EXPECT_EQ(CountLogged("New messages limit per frame reached, delaying some messages to next frame"), 0);
}

TEST_F(MessageManagerTest, ADestroyedRuntimeObjectIsScrubbedFromBothQueues)
{
    AIModel* model = NewModel("M", {{"onHit", 0}});
    // Both objects use this model but have instances of their own, so the variable read further
    // down is the holder's.
    model->AddVariable(String("target"))->defaultValue.SetType(AIVariable::kTypeObject);
    Scene* scene = NewScene("Level");
    Object* doomed = NewObject(0x80000010, {model});
    ASSERT_TRUE(scene->AddObject(doomed));
    Object* holder = NewObject(0x80000011, {model});
    Send(doomed, "M", "onHit");
    Post(doomed, "M", "onHit", 0.1f);
    m_messages->PushMessageArgumentString("target");
    m_messages->PushMessageArgumentObject(doomed);
    m_messages->SendAIMessage(holder, "M", MessageRecord::kKindObjectVariableSet);
    AIVariable& target = *holder->GetAIController()->GetAIInstanceAt(0)->GetVariable(String("target"));
    // A reference that is clearly not zero, so the zeros checked at the end prove that the message
    // was delivered and overwrote it.
    target.SetObjectReference(1, 2);

    EXPECT_TRUE(m_game->DestroyRuntimeObject(0x80000010, false, false));
    MessageRecord record;
    const CommandBuffer& queue = m_messages->GetImmediateQueue();
    // The first record in the queue is the event sent to the destroyed object. It stays in place
    // with its target set to zero, so the records behind it do not move.
    ASSERT_TRUE(record.Parse(queue.GetData(), queue.GetSize()));
    EXPECT_EQ(record.GetTargetWord0(), 0u);
    EXPECT_EQ(record.GetTargetWord1(), 0u);
    // An entry in the delayed queue starts with a 4-byte delay, and the record follows it.
    ASSERT_TRUE(record.Parse(m_messages->GetDelayedQueue().GetData() + 4, m_messages->GetDelayedQueue().GetSize() - 4));
    EXPECT_EQ(record.GetTargetWord1(), 0u);
    Frame(0.2f);
    EXPECT_EQ(Trace(), "");
    // The message to the holder still goes through; what has been cleared is its argument, which
    // now refers to no object.
    EXPECT_EQ(target.GetObjectSceneID(), 0u);
    EXPECT_EQ(target.GetObjectID(), 0u);
}

// ai.sendEvent('') reached a handler declared as "" and the call crashed the process.
TEST_F(MessageManagerTest, AnEventWithAnEmptyNameCrashedItsDelivery)
{
    AIModel* model = NewModel("Player", {{"onSend", AIHandler::kFlagCustomEvent}}, {}, nullptr,
                              "if trace == 'onSend;' then this.sendEvent('') end");
    model->AddHandler(String(""), nullptr, AIHandler::kFlagCustomEvent);
    GamePlayer* user = NewUser(3, {model});
    m_messages->PushMessageArgumentString("onSend");
    m_messages->SendAIMessage(user, "Player", MessageRecord::kKindUserEvent);
    m_messages->FlushMessages();
    // A second flush, in case the first left the event sent by the handler for later.
    m_messages->FlushMessages();
    EXPECT_EQ(Trace(), "onSend;");
    EXPECT_EQ(m_messages->GetImmediateQueue().GetSize(), 0u);
}

// Events to objects, users and scenes (kinds 1, 17 and 34), sent or posted,
// lose every argument that names the destroyed object, and keep the rest.
TEST_F(MessageManagerTest, ADestroyedObjectIsScrubbedFromTheArgumentsOfEveryEventKind)
{
    AIModel* model = NewModel("M", {{"onHit", 0}}, {}, nullptr, kTraceArguments);
    Scene* scene = NewScene("Level");
    Object* doomed = NewObject(0x80000010, {});
    Object* keeper = NewObject(0x80000011, {model});
    GamePlayer* user = NewUser(3, {model});
    // The first pass sends and the second posts, so both queues end up with one record of each
    // kind.
    for (int post = 0; post < 2; ++post)
    {
        for (uint8_t kind : {1, 17, 34})
        {
            m_messages->PushMessageArgumentString("onHit");
            m_messages->PushMessageArgumentObject(doomed);
            m_messages->PushMessageArgumentObject(keeper);
            m_messages->PushMessageArgumentObject(doomed);
            // The target's type differs from kind to kind and picks the overload, which is why the
            // calls are written out instead of sharing one target variable.
            int sent = kind == 1    ? (post ? m_messages->PostAIMessage(keeper, "M", kind, 0.5f)
                                            : m_messages->SendAIMessage(keeper, "M", kind))
                       : kind == 17 ? (post ? m_messages->PostAIMessage(user, "M", kind, 0.5f)
                                            : m_messages->SendAIMessage(user, "M", kind))
                                    : (post ? m_messages->PostAIMessage(scene, "M", kind, 0.5f)
                                            : m_messages->SendAIMessage(scene, "M", kind));
            ASSERT_EQ(sent, 1) << int(kind);
        }
    }
    // Read before the destruction, as the object can no longer be asked afterwards.
    const uint32_t doomedSerial = doomed->GetSerialNumber(), keeperSerial = keeper->GetSerialNumber();
    // Zero is what a scrubbed argument holds, so a serial of 0 would let the check pass without
    // any scrubbing.
    ASSERT_NE(doomedSerial, 0u);
    EXPECT_TRUE(m_game->DestroyRuntimeObject(0x80000010, false, false));

    std::vector<std::string> kinds;
    // Walks a queue entry by entry. entryHead is the number of bytes in front of a record: 0 in
    // the immediate queue, 4 in the delayed one.
    auto check = [&](const CommandBuffer& queue, uint32_t entryHead) {
        for (uint32_t offset = 0; offset < queue.GetSize();)
        {
            MessageRecord record;
            ASSERT_TRUE(record.Parse(queue.GetData() + offset + entryHead, queue.GetSize() - offset - entryHead));
            kinds.push_back(std::to_string(record.GetKind()));
            std::vector<uint32_t> serials;
            uint32_t argument = record.GetFirstArgumentOffset();
            for (uint32_t i = 0; i < record.GetArgumentCount(); ++i)
            {
                MessageRecord::Argument value;
                // Moves argument on to the next one, so the call is needed for the handler's name
                // too, although its value is not collected.
                record.ReadArgument(argument, value);
                if (value.type == MessageRecord::kArgumentObject)
                    serials.push_back(value.serial);
            }
            // The arguments were pushed as doomed, keeper, doomed. The scrubbed ones remain as
            // zeros in their places, so the handler still finds the keeper second.
            EXPECT_EQ(serials, (std::vector<uint32_t>{0u, keeperSerial, 0u})) << "kind " << int(record.GetKind());
            offset += entryHead + record.GetTotalSize();
        }
    };
    check(m_messages->GetImmediateQueue(), 0);
    check(m_messages->GetDelayedQueue(), 4);
    // Kinds in sending order, first from the immediate and then from the delayed queue; equal
    // delays of 0.5 keep the order of posting.
    EXPECT_EQ(kinds, (std::vector<std::string>{"1", "17", "34", "1", "17", "34"}));
}

// A parked entry cut inside its delay was dropped without a word.
TEST_F(MessageManagerTest, FragmentsOfParkedEntriesWereDroppedSilently)
{
    Object* object = NewObject(0x80000010, {NewModel("M", {{"onHit", 0}})});
    Post(object, "M", "onHit", 0.0f);
    const CommandBuffer& delayed = m_messages->GetDelayedQueue();
    // Copies the bytes, because the Reset below empties the queue they come from.
    const std::string entry(reinterpret_cast<const char*>(delayed.GetData()), delayed.GetSize());
    m_messages->Reset();
    // One byte ends inside the delay, four are a delay without a record, five leave a single byte
    // of the record, and the last cut lacks just the final byte.
    for (size_t cut : {size_t(1), size_t(4), size_t(5), entry.size() - 1})
    {
        SCOPED_TRACE(cut);
        Buffer parked;
        // A whole entry goes in front of the fragment, so the test also shows that what was read
        // before the damage is kept.
        parked.AddData(static_cast<uint32_t>(entry.size()), entry.data());
        parked.AddData(static_cast<uint32_t>(cut), entry.data());
        ResourceFixture::Lines().clear();
        EXPECT_EQ(m_messages->RestoreParkedMessages(parked), 1);
        EXPECT_EQ(parked.GetSize(), 0u);
        // The offset names the place where the fragment begins, which is the size of the whole
        // entry; a cut of 4 gives entry.size() of entry.size() + 4.
        EXPECT_EQ(CountLogged("Dropped malformed parked AI messages (offset " + std::to_string(entry.size()) + " of " +
                              std::to_string(entry.size() + cut) + " bytes)"),
                  1);
        EXPECT_EQ(ResourceFixture::Lines().size(), 1u);
        Frame(0.016f);
        EXPECT_EQ(Trace(), "onHit;") << "the whole entry before the fragment is restored";
    }
}

TEST_F(MessageManagerTest, PausingASceneParksObjectMessagesWithTheirRemainingDelays)
{
    Scene* scene = NewScene("Level");
    Object* object = NewObject(21, {NewModel("M", {{"onNow", 0}, {"onLater", 0}})}, scene);
    GamePlayer* user = NewUser(3, {NewModel("Player", {{"onTouch", 0}})});
    Send(object, "M", "onNow");
    Post(object, "M", "onLater", 0.5f);
    m_messages->PushMessageArgumentString("onTouch");
    m_messages->PostAIMessage(user, "Player", MessageRecord::kKindUserEvent, 0.25f);
    Frame(0.0f); // delivers onNow... unless parked first
    EXPECT_EQ(Trace(), "onNow;");
    // Sent after the frame, so this second onNow is still in the immediate queue when the scene
    // parks its messages.
    Send(object, "M", "onNow");

    scene->SetPaused(true);
    // Pausing itself parks nothing yet: it sets a flag that parking is due, and
    // ParkMessagesIfPaused does the work and clears the flag.
    EXPECT_EQ(scene->GetFlags(), static_cast<uint32_t>(Scene::kFlagRegistered | Scene::kFlagLoaded | Scene::kFlagPaused | Scene::kFlagMessagesNotParked));
    scene->ParkMessagesIfPaused();
    EXPECT_EQ(scene->GetFlags(), static_cast<uint32_t>(Scene::kFlagRegistered | Scene::kFlagLoaded | Scene::kFlagPaused));
    EXPECT_GT(scene->GetParkedMessages().GetSize(), 0u);
    for (int i = 0; i < 4; ++i)
        Frame(0.25f); // parked delays do not age
    // The user's message was not parked and came due as usual. A whole second has passed, yet
    // onLater, posted with 0.5, has not fired.
    EXPECT_EQ(Trace(), "onTouch;");

    // The parked entries go in front of a longer delay that stayed queued.
    m_messages->PushMessageArgumentString("onTouch");
    m_messages->PostAIMessage(user, "Player", MessageRecord::kKindUserEvent, 0.625f);
    scene->SetPaused(false);
    EXPECT_EQ(scene->GetFlags(), static_cast<uint32_t>(Scene::kFlagRegistered | Scene::kFlagLoaded));
    EXPECT_EQ(scene->GetParkedMessages().GetSize(), 0u);
    Frame(0.25f);
    // Messages parked from the immediate queue come back as well and arrive in the first frame
    // after the resume.
    EXPECT_EQ(Trace(), "onNow;");
    Frame(0.25f);
    EXPECT_EQ(Trace(), "");
    Frame(0.25f);
    // After three frames of 0.25 the delay of 0.5 stands at -0.25 and the one of 0.625 at -0.125.
    // Both came due in this frame, and the shorter one goes first.
    EXPECT_EQ(Trace(), "onLater;onTouch;");
}

// Pausing a paused scene, or pausing it again after a resume without a
// game, emptied the parked messages before parking anew: they were lost.
TEST_F(MessageManagerTest, PausingAgainKeepsTheMessagesParkedBefore)
{
    Scene* scene = NewScene("Level");
    Object* object = NewObject(21, {NewModel("M", {{"onFirst", 0}, {"onSecond", 0}})}, scene);
    Send(object, "M", "onFirst");
    scene->SetPaused(true);
    // Update does the parking here; the flag check below shows that pausing a second time does not
    // ask for it again.
    scene->Update(0.0f, 0);
    scene->SetPaused(true);
    EXPECT_EQ(scene->GetFlags(), static_cast<uint32_t>(Scene::kFlagRegistered | Scene::kFlagLoaded | Scene::kFlagPaused));
    scene->Update(0.0f, 1);
    scene->SetPaused(false);
    Frame(0.25f);
    EXPECT_EQ(Trace(), "onFirst;");

    Send(object, "M", "onFirst");
    scene->SetPaused(true);
    scene->Update(0.0f, 2);
    // Resuming hands the parked messages back to the queues of the current game, so without one
    // they have nowhere to go and must stay with the scene.
    m_kernel->SetCurrentGame(nullptr);
    scene->SetPaused(false); // kept for the next resume
    m_kernel->SetCurrentGame(m_game);
    Send(object, "M", "onSecond");
    scene->SetPaused(true);
    // Parks onSecond behind the onFirst that is still held, and the next resume returns both in
    // that order.
    scene->Update(0.0f, 3);
    scene->SetPaused(false);
    Frame(0.25f);
    EXPECT_EQ(Trace(), "onFirst;onSecond;");
}

// A restarted scene got the messages parked before its reset.
TEST_F(MessageManagerTest, AResetSceneDropsItsParkedMessages)
{
    Scene* scene = NewScene("Level");
    Object* object = NewObject(21, {NewModel("M", {{"onStale", 0}})}, scene);
    Send(object, "M", "onStale");
    scene->SetPaused(true);
    scene->Update(0.0f, 0);
    EXPECT_GT(scene->GetParkedMessages().GetSize(), 0u);
    scene->Unload();
    EXPECT_EQ(scene->GetParkedMessages().GetSize(), 0u);
    // Back in a loaded scene, the object would hear a message restored.
    scene->SetLoaded(true);
    ASSERT_TRUE(scene->RegisterObject(object, false));
    // Resuming is what restores parked messages, and a scene has to be paused before it can
    // resume.
    scene->SetPaused(true);
    scene->SetPaused(false);
    Frame(0.25f);
    EXPECT_EQ(Trace(), "");
}

TEST_F(MessageManagerTest, NothingIsParkedWhileAFlushRuns)
{
    Buffer parked;
    // Not a valid entry, just three bytes that must still be there afterwards.
    parked.AddData(3, "old");
    Object* object = NewObject(0x80000010, {NewModel("M", {{"onHit", 0}})});
    Send(object, "M", "onHit");
    // A flush is running while the hook looks at the message.
    struct Probe
    {
        // The hook is a plain function pointer, so the buffer comes in through the user data
        // instead of a capture.
        static int Park(MessageManager* manager, void* userData)
        {
            // Parking takes records out of the queue that the flush is reading, so during a flush
            // it refuses, returns 0 and leaves the buffer alone.
            EXPECT_EQ(manager->ParkObjectMessages(*static_cast<Buffer*>(userData)), 0);
            return 0;
        }
    };
    m_messages->SetFilterHook(Probe::Park, &parked);
    m_messages->FlushMessages();
    m_messages->SetFilterHook(nullptr, nullptr);
    EXPECT_EQ(parked.GetSize(), 3u);
    EXPECT_EQ(Trace(), "onHit;");
}

} // namespace

namespace {

using MessageManagerHandlesTest = ScriptAPIFixture::Test;

// A variable set by a message (kinds 4 and 20, which peers send) freed the
// table, hash table or document it replaced while a script still held
// handles into it: the next table or xml call read freed memory.
TEST_F(MessageManagerHandlesTest, AVariableSetByAMessageEndsTheHandlesIntoWhatItReplaced)
{
    const ScriptAPIPackage* packages[] = {&AIScriptAPI_User::GetInstance(), &AIScriptAPI_Object::GetInstance(),
                                          &AIScriptAPI_Table::GetInstance(), &AIScriptAPI_HashTable::GetInstance(),
                                          &AIScriptAPI_XML::GetInstance()};
    for (const ScriptAPIPackage* package : packages)
    {
        ASSERT_TRUE(m_host->RegisterPackage(package));
    }
    // An ASSERT that fails inside OpenWithUser ends that function alone; the macro makes it end
    // the test as well.
    ASSERT_NO_FATAL_FAILURE(OpenWithUser());
    const struct
    {
        const char* package;
        const char* holder;
        uint8_t kind;
    } targets[] = {{"user", "u", MessageRecord::kKindUserVariableSet},
                   {"object", "o", MessageRecord::kKindObjectVariableSet}};
    // Four reads through handles: the table, the table nested in it, the hash table, and the
    // document's root element. The nested two must end together with their owners.
    const std::string live = "table.getSize(tv), table.getSize(inner), hashtable.getSize(hv), xml.getElementName(root)";
    for (const auto& target : targets)
    {
        // Left open after the last comma, so that a variable's name and a closing bracket complete
        // the call: user.getAIVariable(u, 'Hero', 't').
        const std::string get = std::string(target.package) + ".getAIVariable(" + target.holder + ", 'Hero', ";
        // Puts content behind the handles first, so that the answer is 1,1,1,a and differs from
        // that of ended handles in all four places.
        Run("tv, hv, xv = " + get + "'t'), " + get + "'h'), " + get + "'x') "
            "local n = table.newInstance() table.add(n, 2) table.add(tv, n) inner = table.getAt(tv, 0) "
            "hashtable.add(hv, 'k', 1) xml.createFromString(xv, '<a><b/></a>') root = xml.getRootElement(xv)");
        ASSERT_EQ(Result("joined(" + live + ")"), "1,1,1,a") << target.package;
        for (const char* name : {"t", "h", "x"})
        {
            m_messages->PushMessageArgumentString(name);
            // A plain number replaces the container, which takes the object behind the script's
            // handle away.
            m_messages->PushMessageArgumentNumber(5.0f);
            // The user and the object are of different types, so each needs its own call.
            if (target.kind == MessageRecord::kKindUserVariableSet)
                m_messages->SendAIMessage(m_user, "Hero", target.kind);
            else
                m_messages->SendAIMessage(m_object, "Hero", target.kind);
        }
        m_messages->FlushMessages();
        // Ended handles answer with size 0 and an empty name, and the script carries on.
        EXPECT_EQ(Result("joined(" + live + ")"), "0,0,0,") << target.package;
        // Asking for the variables anew gives the number, so the messages did arrive and the zeros
        // above are not just a failed delivery.
        EXPECT_EQ(Result("joined(" + get + "'t'), " + get + "'x'))"), "5,5") << target.package;
    }
}

} // namespace
