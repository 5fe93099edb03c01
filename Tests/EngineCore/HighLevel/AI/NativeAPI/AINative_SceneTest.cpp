// The scene natives through the native table: collections, tags, runtime
// objects, events, simulation settings, activation zones and sectors.
#include "EngineCore/HighLevel/AI/MessageRecord.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace SceneNativeTests {

// Drives the scene natives by name through Call and compares each result, rendered as text, with
// what the engine's own Scene, queue and log then show. SetUp builds two scenes, three loaded
// objects and a user on top of the base fixture and then calls Begin, so test bodies can call
// natives at once. In the result text numbers are plain, strings sit in single quotes, a missing
// value is nil, and a handle is h followed by its number, which ObjectOf turns back into a
// pointer. QueuedKinds reads messages that are waiting, and Frame lets them be delivered, so a
// queue check has to come before the Frame call.
class AINative_SceneTest : public NativeFixture::Test
{
protected:
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        m_main = NewScene("Main");
        m_other = NewScene("Other");
        // 11 is created before 10 on purpose: the index tests expect 10 at index 0, which tells an
        // order by ID from an order of creation.
        m_o11 = NewObject(11, {}, m_main);
        m_o10 = NewObject(10, {}, m_main);
        // Lives in the other scene, so a native given m_main together with this object must treat
        // it as foreign.
        m_o20 = NewObject(20, {}, m_other);
        m_user = NewUser(1, {m_model});
        Begin();
    }

    // Reads m_main when called, so it is usable only after SetUp has created the scene.
    Value S() { return Handle(AIScriptHost::kHandleScene, m_main); }
    // The object behind a handle result ("h<n>").
    Object* ObjectOf(const std::string& result)
    {
        // A nil result starts with 'n' and ends here as null, so a test that must see the exact
        // text nil compares the string instead of using this helper.
        if (result.empty() || result[0] != 'h')
            return nullptr;
        // For "h12" the digits after the letter give 12, the number the host looks up. std::stoul
        // throws if no digits follow the 'h'.
        const AIScriptHost::Handle* entry = m_host->GetHandle(static_cast<uint32_t>(std::stoul(result.substr(1))));
        // The kind is checked before the cast because the entry holds an untyped pointer; a scene
        // or user handle gives null instead of a wrongly typed Object.
        return entry && entry->kind == AIScriptHost::kHandleObject ? static_cast<Object*>(entry->pointer) : nullptr;
    }
    // The kinds of the immediate queue's messages, in order.
    std::vector<uint32_t> QueuedKinds()
    {
        std::vector<uint32_t> kinds;
        const CommandBuffer& queue = m_messages->GetImmediateQueue();
        // Records lie back to back and differ in size, so the offset can only move on by the size
        // each parsed record reports. The queue is only read, so its messages are still there for
        // the next Frame.
        for (uint32_t at = 0; at < queue.GetSize();)
        {
            MessageRecord record;
            if (!record.Parse(queue.GetData() + at, queue.GetSize() - at))
            {
                ADD_FAILURE() << "bad record at " << at;
                // Without a parsed record there is no size to step by, and going on would loop at
                // the same offset. The kinds found so far are still returned.
                break;
            }
            kinds.push_back(record.GetKind());
            at += record.GetTotalSize();
        }
        return kinds;
    }

    Scene* m_main = nullptr;
    Scene* m_other = nullptr;
    Object* m_o10 = nullptr;
    Object* m_o11 = nullptr;
    Object* m_o20 = nullptr;
};

TEST_F(AINative_SceneTest, CollectionsByIndexInTheirOrders)
{
    Scene* empty = NewScene("Empty");
    const Value e = Handle(AIScriptHost::kHandleScene, empty);
    // Joining four results checks them in one comparison: three zero counts, then nil for an
    // object index in a scene with no objects.
    EXPECT_EQ(Call("scene.getObjectCount", {e}) + Call("scene.getUserCount", {e}) +
                  Call("scene.getTaggedObjectCount", {e}) + Call("scene.getObjectAt", {e, Number(0)}),
              "000nil");

    NewUser(3, {});
    // User 3 is added before user 1, yet index 1 must give user 3, so the order is by ID and not
    // by insertion. The index 1.9 is cut to 1, not rounded to 2.
    m_main->AddUser(3);
    m_main->AddUser(1);
    EXPECT_EQ(Call("scene.getName", {S()}), "'Main'");
    EXPECT_EQ(Call("scene.getUserCount", {S()}), "2");
    const std::string second = Call("scene.getUserAt", {S(), Number(1.9f)});
    // Stops the test before the handle number is parsed, since the text of a nil result has no
    // digits and std::stoul would throw.
    ASSERT_EQ(second[0], 'h');
    EXPECT_EQ(m_host->GetHandle(static_cast<uint32_t>(std::stoul(second.substr(1))))->pointer, m_game->FindPlayer(3));

    // A runtime object comes after every loaded object, whatever its number.
    ASSERT_NE(ObjectOf(Call("scene.createRuntimeObject", {S(), Nil()})), nullptr);
    // Objects 10 and 11 take indexes 0 and 1, so the new runtime object must be at 2.
    Object* runtime = m_main->GetObjectAt(2);
    EXPECT_TRUE(GameRuntimeObjects::IsRuntimeID(runtime->GetID()));
    // The tags are set in reverse, 'b' first, so the expected 'a' at index 0 rules out an order of
    // insertion.
    ASSERT_TRUE(m_main->SetObjectTag(String("b"), 11));
    ASSERT_TRUE(m_main->SetObjectTag(String("a"), 10));
    // Each index is tried on both collections. Fractions are cut (1.99 gives 1) and "2 " with its
    // trailing space still reads as 2, while "2x", a negative, NaN and a boolean fall back to
    // index 0, so true does not mean 1. Index 2 is the third object but already past the end of
    // the two tags.
    const struct
    {
        Value index;
        Object* object;
        const char* tag;
    } rows[] = {
        {Number(0), m_o10, "'a'"},     {Number(1.99f), m_o11, "'b'"}, {Text("2 "), runtime, "''"},
        {Text("2x"), m_o10, "'a'"},    {Number(-1), m_o10, "'a'"},    {Number(NAN), m_o10, "'a'"},
        {Number(3), nullptr, "''"},    {Boolean(true), m_o10, "'a'"},
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ(ObjectOf(Call("scene.getObjectAt", {S(), row.index})), row.object) << Describe(row.index);
        EXPECT_EQ(Call("scene.getTaggedObjectTagAt", {S(), row.index}), row.tag) << Describe(row.index);
    }
    // ObjectOf gives null for any result that is not an object handle, so the literal nil is
    // checked here, at the first index past the end of each collection: 3 objects, 2 tags, 2
    // users.
    EXPECT_EQ(Call("scene.getObjectAt", {S(), Number(3)}), "nil");
    EXPECT_EQ(Call("scene.getTaggedObjectAt", {S(), Number(2)}), "nil");
    EXPECT_EQ(ObjectOf(Call("scene.getTaggedObjectAt", {S(), Number(1)})), m_o11);
    EXPECT_EQ(Call("scene.getUserAt", {S(), Number(2)}), "nil");
}

TEST_F(AINative_SceneTest, TagsAreOnePerObjectAndHeldByOneObject)
{
    // The rows build on each other and must keep their order: tag10 and tag11 are what both
    // objects hold after that step. When m_o11 asks for "hero" the call fails and neither object
    // changes; two rows later m_o10 drops "hero" for "zz" and m_o11 keeps its "2.5".
    const struct
    {
        const char* step;
        Object* object;
        Value tag;
        const char* result;
        const char* tag10;
        const char* tag11;
    } rows[] = {
        {"an empty tag on an untagged object", m_o10, Text(""), "true", "", ""},
        {"a tag", m_o10, Text("hero"), "true", "hero", ""},
        {"the same again", m_o10, Text("hero"), "true", "hero", ""},
        {"another object's tag", m_o11, Text("hero"), "false", "hero", ""},
        {"a number as its %g text", m_o11, Number(2.5f), "true", "hero", "2.5"},
        {"a second tag replaces the first", m_o10, Text("zz"), "true", "zz", "2.5"},
        {"nil removes it", m_o10, Nil(), "true", "", "2.5"},
        {"an object of another scene", m_o20, Text("y"), "false", "", "2.5"},
    };
    for (const auto& row : rows)
    {
        LogCapture::Clear();
        EXPECT_EQ(Call("scene.setObjectTag", {S(), ObjectHandle(row.object), row.tag}), row.result) << row.step;
        EXPECT_EQ(Call("scene.getObjectTag", {S(), ObjectHandle(m_o10)}), std::string("'") + row.tag10 + "'")
            << row.step;
        EXPECT_EQ(Call("scene.getObjectTag", {S(), ObjectHandle(m_o11)}), std::string("'") + row.tag11 + "'")
            << row.step;
    }
    // The refused call for m_o20 must not have put the tag into that object's own scene either.
    EXPECT_EQ(m_other->GetTaggedObjectCount(), 0u);

    // Clearing first means the warning checked below can only come from the next call. That call
    // fails because m_o11 still holds "2.5" from the table.
    LogCapture::Clear();
    EXPECT_EQ(Call("scene.setRuntimeObjectTag", {S(), ObjectHandle(m_o10), Text("2.5")}), "false");
    EXPECT_TRUE(LogCapture::Logged('W', "Tag '2.5' already in use"));
    // The lookup turns a number into text in the same way as the setter, so 2.5 finds the tag
    // stored as "2.5".
    EXPECT_EQ(ObjectOf(Call("scene.getTaggedObject", {S(), Number(2.5f)})), m_o11);
    EXPECT_EQ(Call("scene.getTaggedObject", {S(), Nil()}), "nil");
    // Another scene's object has no tag here.
    ASSERT_TRUE(m_other->SetObjectTag(String("x"), 20));
    EXPECT_EQ(Call("scene.getObjectTag", {S(), ObjectHandle(m_o20)}), "''");
}

TEST_F(AINative_SceneTest, RuntimeObjectsComeFromModelsOrEmpty)
{
    // The test keeps the pointer that the factory returns to compare models by identity, and gives
    // its reference back with Release at the end.
    ObjectModel* crate =
        m_kernel->GetObjectModelFactory()->CreateObjectModel(String("Folder/Crate"), Object::kTypeShape);
    Object* empty = ObjectOf(Call("scene.createRuntimeObject", {S(), Nil()}));
    ASSERT_NE(empty, nullptr);
    // Comparing with the literal 0x1 pins two things: the new object has the flag set, and the
    // flag is that bit.
    EXPECT_EQ(empty->GetFlags() & Object::kFlagVisible, 0x1u);
    EXPECT_EQ(empty->GetModel(), nullptr);
    EXPECT_EQ(empty->GetScene(), m_main);

    // From a script of a model in a folder, a name without '/' is looked up there.
    End();
    AIModel* runner = NewModel("Folder/Runner", {});
    Object* host = NewObject(50, {runner});
    // Calls now run on behalf of the first AI instance of object 50, whose model is Folder/Runner,
    // so "Crate" resolves to "Folder/Crate". End has to close the context opened in SetUp first.
    Begin(host->GetAIController()->GetAIInstanceAt(0));
    Object* fromModel = ObjectOf(Call("scene.createRuntimeObject", {S(), Text("Crate")}));
    ASSERT_NE(fromModel, nullptr);
    EXPECT_EQ(fromModel->GetModel(), crate);
    EXPECT_TRUE(GameRuntimeObjects::IsRuntimeID(fromModel->GetID()));

    LogCapture::Clear();
    // Taken after the two successful creations, so the comparison below shows that the failed load
    // leaves no extra runtime object.
    const uint32_t runtimeCount = m_game->GetRuntimeObjects().GetCount();
    EXPECT_EQ(Call("scene.createRuntimeObject", {S(), Text("Nothing")}), "nil");
    EXPECT_TRUE(LogCapture::Contains('W', "Cannot load object model '"));
    EXPECT_EQ(m_game->GetRuntimeObjects().GetCount(), runtimeCount);
    crate->Release();
}

TEST_F(AINative_SceneTest, DestroyingTakesOnlyRuntimeObjectsAndEmptiesTheirGroup)
{
    Object* group = ObjectOf(Call("scene.createRuntimeObject", {S(), Nil()}));
    Object* child = ObjectOf(Call("scene.createRuntimeObject", {S(), Nil()}));
    ASSERT_TRUE(group && child);
    // The group attributes have to exist before GetGroupAttributes can be used on the next line,
    // because the object was created from nil, without a model.
    group->CreateAttributes(Object::kTypeGroup, true);
    ASSERT_TRUE(group->GetGroupAttributes()->AddChild(child, false, -1));
    ASSERT_TRUE(m_main->SetObjectTag(String("c"), child->GetID()));

    // Object 10 was loaded, not created at run time, so the call is ignored: it is not marked, and
    // nothing is waiting for destruction.
    Call("scene.destroyRuntimeObject", {S(), ObjectHandle(m_o10)});
    EXPECT_FALSE(m_o10->IsBeingDestroyed());
    EXPECT_EQ(m_game->GetRuntimeObjects().GetPendingDestructions().GetCount(), 0u);

    EXPECT_EQ(Call("scene.destroyRuntimeObject", {S(), ObjectHandle(child)}), "");
    // The child is marked and can still be read here. By this point it has already lost its tag
    // and its parent, and the group, whose only child it was, no longer carries the group type.
    EXPECT_TRUE(child->IsBeingDestroyed());
    EXPECT_EQ(m_main->GetTaggedObjectCount(), 0u);
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(group->GetTypeMask() & Object::kTypeGroup, 0u);
}

TEST_F(AINative_SceneTest, AFailedCombineLeavesNoObjectBehind)
{
    Object* group = NewPlainObject(30, Object::kTypeGroup, m_main);
    Object* shape = NewPlainObject(31, Object::kTypeShape);
    ASSERT_TRUE(group->GetGroupAttributes()->AddChild(shape, true, -1));
    // Counted after the group is set up, so the rise by one is the combined object alone.
    const uint32_t objects = m_main->GetObjectCount();
    Object* combined = ObjectOf(Call("scene.combineRuntimeObjectsGroup", {S(), ObjectHandle(group)}));
    ASSERT_NE(combined, nullptr);
    EXPECT_NE(combined->GetTypeMask() & Object::kTypeShape, 0u);
    EXPECT_EQ(m_main->GetObjectCount(), objects + 1);

    // Object 32 is made without a type, and with it among the children the group can no longer be
    // combined.
    ASSERT_TRUE(group->GetGroupAttributes()->AddChild(NewPlainObject(32), true, -1));
    const uint32_t runtimeCount = m_game->GetRuntimeObjects().GetCount();
    // Both baselines are read again here because the first combine and the added child came after
    // the earlier count. They must hold after two failures: a group with an unsuitable child, and
    // m_o10, which is not a group.
    const uint32_t objectsWithDummy = m_main->GetObjectCount();
    EXPECT_EQ(Call("scene.combineRuntimeObjectsGroup", {S(), ObjectHandle(group)}), "nil");
    EXPECT_EQ(Call("scene.combineRuntimeObjectsGroup", {S(), ObjectHandle(m_o10)}), "nil");
    EXPECT_EQ(m_game->GetRuntimeObjects().GetCount(), runtimeCount);
    EXPECT_EQ(m_main->GetObjectCount(), objectsWithDummy);
}

TEST_F(AINative_SceneTest, EventsToAllUsersAndToMatchingInstances)
{
    // Users 1, 2 and 3 share the model, but only 3 and 1 join m_main. User 2 is there to show that
    // the event goes to the scene's users and not to every user in the game.
    NewUser(3, {m_model});
    NewUser(2, {m_model});
    m_main->AddUser(3);
    m_main->AddUser(1);
    // Reads out what was traced so far, so the comparison after the frame sees only this event.
    Trace();
    EXPECT_EQ(Call("scene.sendEventToAllUsers", {S(), Text("Hero"), Text("onEvent"), Number(5), Text("a")}), "");
    // One message for the scene comes first, followed by one for each of its two users. The
    // handlers have not run yet; they do so in the frame below, once per user.
    EXPECT_EQ(QueuedKinds(), (std::vector<uint32_t>{MessageRecord::kKindSceneEvent, MessageRecord::kKindUserEvent,
                                                    MessageRecord::kKindUserEvent}));
    Frame(0.0f);
    EXPECT_EQ(Trace(), "onEvent;[5][a]onEvent;[5][a]");

    AIModel* hits = NewModel("Hits", {{"onHit", 0}}, {}, nullptr, GameFixture::kTraceArguments);
    AIModel* other = NewModel("Folder/Other", {{"onHit", 0}}, {}, nullptr, GameFixture::kTraceArguments);
    AIModel* deaf = NewModel("Deaf", {});
    // Has the Hits model but belongs to the other scene, so it must not add to the counts below.
    NewObject(40, {hits, other, deaf}, m_main);
    NewObject(41, {other}, m_main);
    NewObject(43, {hits}, m_other);
    // m_main holds four instances: Hits, Folder/Other and Deaf on object 40, and Folder/Other on
    // 41. The "*" row expects 3, which fits the instances that have an onHit handler, while naming
    // Deaf still queues one message although it has none. A name must match in full, so neither
    // "Other" nor the cut "Folder/Othe" reaches anything.
    const struct
    {
        const char* model;
        size_t messages;
    } rows[] = {{"*", 3}, {"Folder/Other", 2}, {"Other", 0}, {"Folder/Othe", 0}, {"Deaf", 1}, {"", 0}};
    for (const auto& row : rows)
    {
        Call("scene.sendEventToAllObjects", {S(), Text(row.model), Text("onHit"), Number(1)});
        EXPECT_EQ(QueuedKinds(), std::vector<uint32_t>(row.messages, MessageRecord::kKindObjectEvent)) << row.model;
        // Empties the queue, so the next row counts only its own messages.
        Frame(0.0f);
    }
    // "*" names each instance's own model, so its handler runs (only Hits
    // traces here); a scene handle is no argument.
    Trace();
    // The handle in the middle is dropped with a warning and leaves no gap: the handler receives 7
    // and then true.
    Call("scene.sendEventToAllObjects",
         {S(), Text("*"), Text("onHit"), Number(7), Handle(AIScriptHost::kHandleScene, m_main), Boolean(true)});
    Frame(0.0f);
    EXPECT_EQ(Trace(), "onHit;[7][true]");
    EXPECT_TRUE(LogCapture::LoggedIn('W', kLogCategoryScripting,
                                     "Unsupported handle argument type : only use object handles"));
}

TEST_F(AINative_SceneTest, DynamicsPauseFactorsAndThresholds)
{
    // Iterations are cut to a whole number and held within 1 to 100: 12.9 gives 12, 250 gives 100,
    // and both -7 and NaN give 1.
    const struct
    {
        float given;
        const char* stored;
    } iterations[] = {{0.0f, "1"}, {250.0f, "100"}, {-7.0f, "1"}, {12.9f, "12"}, {NAN, "1"}};
    for (const auto& row : iterations)
    {
        Call("scene.setDynamicsIterationsPerStep", {S(), Number(row.given)});
        EXPECT_EQ(Call("scene.getDynamicsIterationsPerStep", {S()}), row.stored) << row.given;
    }
    // Unlike the iteration count, the time step is not limited: a negative value comes back
    // unchanged.
    Call("scene.setDynamicsTimeStep", {S(), Number(-0.5f)});
    Call("scene.setDynamicsGravity", {S(), Number(1), Number(-2), Number(3)});
    EXPECT_EQ(Call("scene.getDynamicsTimeStep", {S()}), "-0.5");
    EXPECT_EQ(Call("scene.getDynamicsGravity", {S()}), "1,-2,3");

    Call("scene.setPaused", {S(), Boolean(true)});
    EXPECT_EQ(Call("scene.isPaused", {S()}), "true");
    // Nil counts as false, so it resumes a paused scene.
    Call("scene.setPaused", {S(), Nil()});
    EXPECT_EQ(Call("scene.isPaused", {S()}), "false");

    // Every stored number is kept as given, and only on its own scene.
    const char* const stored[] = {"PerPixelLightingMinScreenSize", "NormalMappingMinScreenSize",
                                  "NormalMappingFadeScreenSize",   "SpecularLightingMinScreenSize",
                                  "SpecularLightingFadeScreenSize", "DynamicShadowsFadeDistance",
                                  "DynamicShadowsMaxDistance",     "PotentiallyOccludedObjectMaxSize",
                                  "DynamicsFrameTimeFactor",       "AnimationsFrameTimeFactor",
                                  "ParticlesFrameTimeFactor",      "TrailsFrameTimeFactor"};
    // Rises by 1.5 per name, from -3 to 13.5 for the twelfth, so negative, zero and positive
    // values are covered. These steps are exact in binary floating point.
    float value = -3.0f;
    for (const char* name : stored)
    {
        // The pair is built from the bare name, for example scene.setTrailsFrameTimeFactor and
        // scene.getTrailsFrameTimeFactor, so a new setting needs only one more entry in the list.
        const std::string set = std::string("scene.set") + name, get = std::string("scene.get") + name;
        // The other scene's value is read before the write and compared after it, which would
        // reveal a setting shared between scenes.
        const std::string before = Call(get.c_str(), {Handle(AIScriptHost::kHandleScene, m_other)});
        Call(set.c_str(), {S(), Number(value)});
        EXPECT_EQ(Call(get.c_str(), {S()}), Describe(Number(value))) << name;
        EXPECT_EQ(Call(get.c_str(), {Handle(AIScriptHost::kHandleScene, m_other)}), before) << name;
        value += 1.5f;
    }
}

TEST_F(AINative_SceneTest, ActivationZonesByNameInKeyOrder)
{
    // Elements 0 to 2 are the corner (0,0,0) and 3 to 5 the corner (1,1,1).
    const Value box[] = {Number(0), Number(0), Number(0), Number(1), Number(1), Number(1)};
    EXPECT_EQ(Call("scene.createActivationZone", {S(), Text("bb"), box[0], box[1], box[2], box[3], box[4], box[5]}),
              "true");
    // A name already in use is refused whatever the corners are, and the count stays at 1.
    EXPECT_EQ(Call("scene.createActivationZone", {S(), Text("bb"), box[3], box[4], box[5], box[0], box[1], box[2]}),
              "false");
    EXPECT_EQ(Call("scene.getActivationZoneCount", {S()}), "1");
    // Swapped corners are taken as given.
    EXPECT_EQ(Call("scene.createActivationZone",
                   {S(), Text("c"), Number(9), Number(9), Number(9), Number(8), Number(8), Number(8)}),
              "true");
    EXPECT_EQ(Call("scene.createActivationZone", {S(), Text("a"), box[0], box[1], box[2], box[3], box[4], box[5]}),
              "true");
    // The zones were created as bb, c, a and come back as a, c, bb, which is neither that order
    // nor the alphabetical one. Index 3 is past the end and adds the unquoted nil.
    std::string names;
    for (float index : {0.0f, 1.0f, 2.0f, 3.0f})
        names += Call("scene.getActivationZoneNameAt", {S(), Number(index)});
    EXPECT_EQ(names, "'a''c''bb'nil");

    // Puts the object in the middle of the unit box shared by zones a and bb. The updates after it
    // bring its state and bounding volumes in line with the new position before the zone test.
    m_o10->GetTransform().SetTranslation(Vector3(0.5f, 0.5f, 0.5f), kSpaceGlobal);
    m_o10->Update(true);
    m_o10->UpdateBoundingVolumes();
    EXPECT_EQ(Call("scene.isActivationZoneEnabled", {S(), Text("a")}), "true");
    EXPECT_TRUE(m_main->IsInActivationZone(m_o10));
    // Both zones cover the object, so both must be off before it counts as outside. Nil disables
    // just as false does.
    Call("scene.enableActivationZone", {S(), Text("a"), Nil()});
    Call("scene.enableActivationZone", {S(), Text("bb"), Boolean(false)});
    EXPECT_EQ(Call("scene.isActivationZoneEnabled", {S(), Text("a")}), "false");
    EXPECT_FALSE(m_main->IsInActivationZone(m_o10));
    // With a enabled again but moved to the box from 2 to 3, and bb still off, the object at 0.5
    // is outside. Changing the extents leaves the enabled state alone.
    Call("scene.enableActivationZone", {S(), Text("a"), Boolean(true)});
    Call("scene.setActivationZoneExtents",
         {S(), Text("a"), Number(2), Number(2), Number(2), Number(3), Number(3), Number(3)});
    EXPECT_FALSE(m_main->IsInActivationZone(m_o10));
    EXPECT_EQ(Call("scene.isActivationZoneEnabled", {S(), Text("a")}), "true");

    Call("scene.destroyActivationZone", {S(), Text("c")});
    EXPECT_EQ(Call("scene.getActivationZoneCount", {S()}), "2");
    Call("scene.destroyAllActivationZones", {S()});
    EXPECT_EQ(Call("scene.getActivationZoneCount", {S()}), "0");

    Call("scene.sectorize", {S()});
    EXPECT_TRUE(LogCapture::Contains('M', "Scene 'Main' successfully sectorized ("));
}

TEST_F(AINative_SceneTest, BadScenesGiveTheDefaultsAndChangeNothing)
{
    // 20 differs both from the 10 expected for a bad scene and from the 50 a setter passes below,
    // so each wrong outcome would show.
    m_main->GetDynamicsManager()->SetIterationsPerStep(20);
    // With one real zone in the scene, a count of 0 or a disabled z in the table must come from
    // the bad handle and not from an empty scene.
    ASSERT_TRUE(m_main->CreateActivationZone(String("z"), Vector3(0, 0, 0), Vector3(1, 1, 1)));
    const Value o = ObjectHandle(m_o10);
    const Value n = Number(0);
    const Value z = Text("z");
    // Each row holds a call with good arguments and the result expected once the scene is bad. The
    // defaults are not uniformly zero: the shadow distances and the occluded object size give
    // 9999, the frame time factors 1 and the iterations 10.
    const struct
    {
        const char* name;
        // The list only refers to its values. They live as long as this local array, so a row's
        // list must not be kept beyond it.
        std::initializer_list<Value> arguments;
        const char* defaults;
    } getters[] = {
        {"scene.getName", {S()}, "''"},
        {"scene.getUserCount", {S()}, "0"},
        {"scene.getUserAt", {S(), n}, "nil"},
        {"scene.getTaggedObjectCount", {S()}, "0"},
        {"scene.getTaggedObjectAt", {S(), n}, "nil"},
        {"scene.getTaggedObjectTagAt", {S(), n}, "''"},
        {"scene.getTaggedObject", {S(), z}, "nil"},
        {"scene.getObjectTag", {S(), o}, "''"},
        {"scene.setObjectTag", {S(), o, z}, "false"},
        {"scene.setRuntimeObjectTag", {S(), o, z}, "false"},
        {"scene.createRuntimeObject", {S(), Nil()}, "nil"},
        {"scene.combineRuntimeObjectsGroup", {S(), o}, "nil"},
        {"scene.getObjectCount", {S()}, "0"},
        {"scene.getObjectAt", {S(), n}, "nil"},
        {"scene.getDynamicsIterationsPerStep", {S()}, "10"},
        {"scene.getDynamicsGravity", {S()}, "0,0,0"},
        {"scene.isPaused", {S()}, "false"},
        {"scene.getPerPixelLightingMinScreenSize", {S()}, "0"},
        {"scene.getNormalMappingMinScreenSize", {S()}, "0"},
        {"scene.getNormalMappingFadeScreenSize", {S()}, "0"},
        {"scene.getSpecularLightingMinScreenSize", {S()}, "0"},
        {"scene.getSpecularLightingFadeScreenSize", {S()}, "0"},
        {"scene.getDynamicShadowsFadeDistance", {S()}, "9999"},
        {"scene.getDynamicShadowsMaxDistance", {S()}, "9999"},
        {"scene.getPotentiallyOccludedObjectMaxSize", {S()}, "9999"},
        {"scene.getDynamicsFrameTimeFactor", {S()}, "1"},
        {"scene.getAnimationsFrameTimeFactor", {S()}, "1"},
        {"scene.getParticlesFrameTimeFactor", {S()}, "1"},
        {"scene.getTrailsFrameTimeFactor", {S()}, "1"},
        {"scene.createActivationZone", {S(), Text("q"), n, n, n, n, n, n}, "false"},
        {"scene.isActivationZoneEnabled", {S(), z}, "false"},
        {"scene.getActivationZoneCount", {S()}, "0"},
        {"scene.getActivationZoneNameAt", {S(), n}, "nil"},
    };
    // The 0 is the position of the argument under test, here the scene handle.
    for (const auto& row : getters)
        ExpectBadHandlesGive(row.name, row.arguments, 0, row.defaults);
    // The time step exactly: 1/120 as a float.
    ExpectBadHandlesGive("scene.getDynamicsTimeStep", {S()}, 0, Describe(Number(1.0f / 120.0f)));
    // Text can round a float, so the number itself is compared as well.
    EXPECT_EQ(m_results[0].number, 1.0f / 120.0f);

    // Gives the scene exactly one tag, the baseline for the tag count at the end of the test.
    ASSERT_TRUE(m_main->SetObjectTag(String("t"), 11));
    // These calls return nothing, so their effect is judged by the state of m_main afterwards. The
    // values 5, 50 and true are chosen to be recognisable if one got through.
    const struct
    {
        const char* name;
        std::initializer_list<Value> arguments;
    } setters[] = {
        {"scene.sendEventToAllUsers", {S(), Text("Hero"), Text("onEvent")}},
        {"scene.sendEventToAllObjects", {S(), Text("*"), Text("onEvent")}},
        {"scene.destroyRuntimeObject", {S(), o}},
        {"scene.setDynamicsTimeStep", {S(), Number(5)}},
        {"scene.setDynamicsIterationsPerStep", {S(), Number(50)}},
        {"scene.setDynamicsGravity", {S(), Number(5), Number(5), Number(5)}},
        {"scene.setPaused", {S(), Boolean(true)}},
        {"scene.setDynamicShadowsFadeDistance", {S(), Number(5)}},
        {"scene.setTrailsFrameTimeFactor", {S(), Number(5)}},
        {"scene.setActivationZoneExtents", {S(), z, n, n, n, n, n, n}},
        {"scene.enableActivationZone", {S(), z, Boolean(false)}},
        {"scene.destroyActivationZone", {S(), z}},
        {"scene.destroyAllActivationZones", {S()}},
        {"scene.sectorize", {S()}},
    };
    // Cleared here so that the empty log expected below speaks for the setter calls alone.
    LogCapture::Clear();
    const uint32_t objects = m_main->GetObjectCount();
    for (const auto& row : setters)
        ExpectBadHandlesGive(row.name, row.arguments, 0, "");
    EXPECT_TRUE(m_messages->GetImmediateQueue().GetSize() == 0);
    EXPECT_EQ(m_main->GetObjectCount(), objects);
    // Still the 20 set at the start and not the 50 from the table. The checks that follow likewise
    // look for the table's values in m_main.
    EXPECT_EQ(m_main->GetDynamicsManager()->GetIterationsPerStep(), 20u);
    EXPECT_NE(m_main->GetDynamicsManager()->GetTimeStep(), 5.0f);
    EXPECT_NE(m_main->GetDynamicsManager()->GetGravity().x, 5.0f);
    EXPECT_FALSE(m_main->IsPaused());
    EXPECT_EQ(m_main->GetRenderSettings().dynamicShadowsFadeDistance == 5.0f, false);
    // Zone z is still there and enabled, so neither of the destroy calls nor the disabling call
    // reached it.
    EXPECT_EQ(m_main->GetActivationZoneCount(), 1u);
    EXPECT_TRUE(m_main->IsActivationZoneEnabled(String("z")));
    EXPECT_TRUE(LogCapture::Lines().empty());

    // A bad object in the second position: as for no object.
    const struct
    {
        const char* name;
        const char* defaults;
    } objectRows[] = {{"scene.getObjectTag", "''"},
                      {"scene.setObjectTag", "false"},
                      {"scene.combineRuntimeObjectsGroup", "nil"},
                      {"scene.destroyRuntimeObject", ""}};
    for (const auto& row : objectRows)
        ExpectBadHandlesGive(row.name, {S(), o, Text("")}, 1, row.defaults);
    // Only the tag on object 11 remains, and no object was added or removed by the combine and
    // destroy calls.
    EXPECT_EQ(m_main->GetTaggedObjectCount(), 1u);
    EXPECT_EQ(m_main->GetObjectCount(), objects);
}

} // namespace SceneNativeTests
