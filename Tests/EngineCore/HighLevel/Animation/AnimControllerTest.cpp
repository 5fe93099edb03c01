/*
 * Drives an AnimController through playback, saved records, pose blending and movement of its
 * owner. A bank supplies the clips, and each blend layer plays one of them with its own cursor,
 * speed and level. Update evaluates the layers into the owner's skeleton or transform and then
 * advances the cursors, so a pose shows the cursor as it stood before the call; many expected
 * numbers rest on that one-step lag. Clips, bank and skeleton are built in memory by the fixture,
 * and the remaining tests check the controller inside scenes and copied objects.
 */
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include "BinaryWriter.h"
#include "MathOracle.h"
#include "ObjectFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
// At the default speed of 60 key frames a second, one update of this length moves a cursor by
// exactly one key frame.
const float kFrame = 1.0f / 60.0f;
typedef AnimController C;

// Frame and value of one key.
struct VKey
{
    uint32_t frame;
    Vector3 value;
};

// The screen size query is handed over as a function without any state of its own, so the size it
// answers sits in this variable, which a test sets before calling Update.
float s_screenSize = 1.0f;
float StubScreenSize(const Object*, const Box&) { return s_screenSize; }

// Channels are added under this id and joints are looked up by it, so a channel drives the joint
// that has the same name.
uint32_t Crc(const char* name) { return ComputeCRC32OfString(name); }

void ExpectVector(const Vector3& v, float x, float y, float z, float tolerance = 1e-5f)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}
} // namespace

// Gives a test an owner object with a controller and an empty bank, and helpers that fill the bank
// with clips. The controller has no bank at first: a test connects them with SetAnimBank, usually
// after adding the clips, because that call takes layer 0's range from the first clip.
class AnimControllerTest : public ObjectFixture::Test
{
protected:
    void SetUp() override
    {
        ObjectFixture::Test::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so its outcome has
        // to be checked here before m_factory is used.
        if (HasFatalFailure())
            return;
        m_owner = New(0);
        ASSERT_TRUE(m_owner->CreateAnimController());
        m_ctl = m_owner->GetAnimController();
        m_bank = static_cast<AnimBank*>(m_factory->CreateResource(kResourceTypeAnimBank, String("hero"), true));
        ASSERT_NE(m_bank, nullptr);
    }
    void TearDown() override
    {
        // The query is static and would outlive this controller, so a stub left in place would
        // decide the update rate in later tests.
        AnimController::SetScreenSizeQuery(nullptr);
        // TearDown also runs when SetUp stopped early, hence the null checks. The owner goes first
        // because its mesh instance uses the mesh and skeleton released after it, and the base
        // class comes last.
        if (m_owner)
            m_owner->Release();
        for (Resource* r : m_resources)
            r->Release();
        if (m_bank)
            m_bank->Release();
        ObjectFixture::Test::TearDown();
    }

    // A clip held by the bank at index; the fixture drops its own reference.
    AnimClip* AddClip(uint32_t index)
    {
        auto* clip = static_cast<AnimClip*>(m_factory->CreateTemporaryResource(kResourceTypeAnimClip));
        m_bank->SetClip(index, clip);
        // The bank must have taken its reference before this one is given back, or the clip would
        // lose its last one. The returned pointer is borrowed: it is good for as long as the bank
        // keeps the clip at some index.
        clip->Release();
        return clip;
    }
    // Adds the channel if needed and one track of vector keys.
    static void AddVectorTrack(AnimClip* clip, const char* channelName, uint32_t track, const std::vector<VKey>& keys)
    {
        const uint32_t id = Crc(channelName);
        if (!clip->GetChannel(id))
        {
            // A failed assertion in this helper ends the helper and not the calling test, which
            // goes on with an incomplete clip and reports further failures.
            ASSERT_TRUE(clip->AddChannel(id, String(channelName)));
        }
        AnimChannel* channel = clip->GetChannel(id);
        // AddTrack refuses an id the channel already has, so a test can add each kind of track
        // once per channel.
        ASSERT_TRUE(channel->AddTrack(track));
        AnimTrack* t = channel->GetTrack(track);
        t->SetType(AnimCurve::kValueVector3);
        for (const VKey& k : keys)
            ASSERT_TRUE(t->AddKey(k.frame, k.value));
        // Keys were added by hand, so what a load would derive from them has to be computed here.
        // SetAnimBank and ChangeClip copy the clip's key frame range into the layer, and a stale
        // range would give the cursor wrong bounds.
        t->UpdateConstantFlag();
        clip->ComputeKeyFrameRange();
    }
    static void AddRotationTrack(AnimClip* clip, const char* channelName, const Quaternion& q0, const Quaternion& q1)
    {
        const uint32_t id = Crc(channelName);
        if (!clip->GetChannel(id))
        {
            ASSERT_TRUE(clip->AddChannel(id, String(channelName)));
        }
        AnimChannel* channel = clip->GetChannel(id);
        ASSERT_TRUE(channel->AddTrack(AnimTrack::kTrackRotation));
        AnimTrack* t = channel->GetTrack(AnimTrack::kTrackRotation);
        t->SetType(AnimCurve::kValueRotation);
        ASSERT_TRUE(t->AddKey(0, q0));
        // Frames 0 and 30 match the range of AddPoseClip, so adding a rotation to such a clip does
        // not change how long it plays.
        ASSERT_TRUE(t->AddKey(30, q1));
        t->UpdateConstantFlag();
        clip->ComputeKeyFrameRange();
    }
    // A clip over 0..30 whose channel translation is constant.
    AnimClip* AddPoseClip(uint32_t index, const char* channelName, const Vector3& value)
    {
        AnimClip* clip = AddClip(index);
        // Two equal keys make the pose independent of the cursor, so tests of blending need not
        // account for how far the layer has advanced.
        AddVectorTrack(clip, channelName, AnimTrack::kTrackTranslation, {{0, value}, {30, value}});
        return clip;
    }

    // Gives the owner a skinned mesh whose skeleton has the joints, each
    // bound at (0, 1, 0), identity rotation, scale 1.
    GFXSkinningData* MakeSkinned(const std::vector<std::string>& joints)
    {
        m_owner->CreateAttributes(Object::kTypeShape, false);
        auto* shape = static_cast<ObjectShapeAttributes*>(m_owner->GetAttributes(Object::kTypeShape));
        EXPECT_TRUE(shape && shape->CreateMeshInstance());
        auto* skeleton = static_cast<GFXSkeleton*>(m_factory->CreateTemporaryResource(kResourceTypeSkeleton));
        GFXSkeleton::Joint joint;
        joint.bindPosition = Vector3(0, 1, 0);
        for (const std::string& name : joints)
            EXPECT_TRUE(skeleton->AddJoint(name.c_str(), joint));
        auto* mesh = static_cast<GFXMesh*>(m_factory->CreateTemporaryResource(kResourceTypeMesh));
        m_instance = shape->GetMeshInstance();
        m_instance->SetMesh(mesh);
        EXPECT_TRUE(m_instance->CreateSkinningData(skeleton));
        // The references from the two create calls stay with the fixture until TearDown, which
        // keeps both resources alive for as long as a test may inspect the pose.
        m_resources.push_back(skeleton);
        m_resources.push_back(mesh);
        return m_instance->GetSkinningData();
    }
    const GFXSkinningData::Joint& Pose(const char* joint) const
    {
        // Starts at 0 so that a name the skeleton lacks fails the expectation without an
        // uninitialised index being used in the line after it.
        uint32_t index = 0;
        EXPECT_TRUE(m_instance->GetSkinningData()->GetSkeleton()->FindJoint(Crc(joint), index));
        return m_instance->GetSkinningData()->GetJointAt(index);
    }

    std::string SaveRecord()
    {
        File file;
        EXPECT_TRUE(file.OpenForSave("/dev/null", true, 64));
        EXPECT_TRUE(m_ctl->Save(file));
        // The record is copied out of the file's memory before Close. The explicit size matters
        // because the binary data contains zero bytes, at which a plain C string would end.
        std::string bytes(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
        file.Close();
        return bytes;
    }
    bool LoadRecord(AnimController& into, const std::string& bytes, uint8_t version)
    {
        std::string path = m_scratch.File("record.bin");
        CommandOracle::WriteFile(path, bytes.data(), bytes.size());
        File file;
        EXPECT_TRUE(file.OpenForLoad(path.c_str(), true, "", false, 0, false));
        bool loaded = into.Load(file, version);
        // Checked whether or not the load succeeded: what follows a record in a larger file can be
        // read only if the cursor stands right behind it, even after a refusal.
        EXPECT_EQ(file.GetCursor(), file.GetSize()) << "the reader leaves at the section's end";
        file.Close();
        return loaded;
    }

    // The fixture owns one reference to the owner and one to the bank. The controller and the mesh
    // instance are reached through the owner and are not released here, so neither may be used
    // once the owner is gone.
    Object* m_owner = nullptr;
    AnimController* m_ctl = nullptr;
    AnimBank* m_bank = nullptr;
    GFXMeshInstance* m_instance = nullptr;
    std::vector<Resource*> m_resources;
};

// ---- Playback ----

TEST_F(AnimControllerTest, ABankPlaysItsFirstClipInALoopOnLayerZero)
{
    AnimClip* clip = AddClip(0);
    // The range starts at 5 and not at 0, so the test can tell whether the layer took its begin,
    // end and cursor from the clip or kept some default.
    AddVectorTrack(clip, "root", AnimTrack::kTrackTranslation, {{5, Vector3()}, {35, Vector3(1, 0, 0)}});
    AddPoseClip(3, "root", Vector3());
    EXPECT_EQ(m_ctl->GetFlags(), uint32_t(C::kFlagPlaybackEnabled));
    m_ctl->SetAnimBank(m_bank);
    // One reference belongs to the fixture and one to the controller, which gives its own back
    // when the bank is set to null at the end.
    EXPECT_EQ(m_bank->GetReferenceCount(), 2u);
    const C::BlendLayer* l0 = m_ctl->GetBlendLayer(0);
    EXPECT_EQ(l0->playbackMode, uint32_t(C::kPlaybackModeLoop));
    EXPECT_EQ(l0->speed, 60.0f);
    EXPECT_EQ(l0->level, 1.0f);
    EXPECT_EQ(l0->keyFrameBegin, 5u);
    EXPECT_EQ(l0->keyFrameEnd, 35u);
    EXPECT_EQ(l0->cursor, 5.0f);
    // The other layers stay silent at level 0 and keep their starting cursor of 1, because
    // assigning a bank sets up layer 0 alone.
    for (uint32_t i = 1; i < C::kLayerCount; ++i)
    {
        EXPECT_EQ(m_ctl->GetBlendLayer(i)->level, 0.0f);
        EXPECT_EQ(m_ctl->GetBlendLayer(i)->cursor, 1.0f);
    }
    EXPECT_EQ(m_ctl->GetBlendLayer(8), nullptr);

    m_ctl->Update(0.5f, nullptr, false);
    // Half a second at speed 60 is 30 key frames, which takes the cursor from 5 to the end at 35.
    // Reaching the end already wraps, so the cursor is back at 5.
    EXPECT_FLOAT_EQ(l0->cursor, 35.0f - 35.0f + 5.0f);
    m_ctl->SetAnimBank(nullptr);
    EXPECT_EQ(m_bank->GetReferenceCount(), 1u);
}

TEST_F(AnimControllerTest, CursorModesAdvanceWrapAndBounce)
{
    // Each step is one key frame over the range 0 to 30. From 29.5 the cursor would reach 30.5:
    // once stops at 30, loop wraps to 0.5, and mirrored reflects to 29.5 and turns backward.
    // Reversed modes do the same at the lower end, where 0.5 becomes 0 or 29.5. Mode 7 is none of
    // the modes and leaves the cursor alone.
    struct Case
    {
        uint32_t mode;
        float cursor;
        bool forward;
        float expected;
        bool expectedForward;
    } cases[] = {
        {C::kPlaybackModeOnce, 29.5f, true, 30.0f, true},
        {C::kPlaybackModeOnceReversed, 0.5f, true, 0.0f, true},
        {C::kPlaybackModeLoop, 29.5f, true, 0.5f, true},
        {C::kPlaybackModeLoopReversed, 0.5f, true, 29.5f, true},
        {C::kPlaybackModeLoopMirrored, 29.5f, true, 29.5f, false},
        {C::kPlaybackModeLoopMirrored, 0.5f, false, 0.5f, true},
        {C::kPlaybackModeLoopMirrored, 10.0f, false, 9.0f, false},
        {7, 12.0f, true, 12.0f, true},
    };
    for (const Case& c : cases)
    {
        AnimController ctl;
        ctl.SetPlaybackKeyFrameEnd(0, 30);
        ctl.SetPlaybackMode(0, c.mode);
        if (!c.forward)
        {
            // A bounce at the end turns a mirrored loop backward.
            ctl.SetPlaybackCursor(0, 29.9f);
            ctl.AdvanceCursors(kFrame);
        }
        ctl.SetPlaybackCursor(0, c.cursor);
        // Moving the cursor must not reset the direction won by the bounce above. If it did, the
        // backward cases would silently test forward playback.
        ASSERT_EQ((ctl.GetBlendLayer(0)->flags & C::kLayerFlagForward) != 0, c.forward);
        ctl.AdvanceCursors(kFrame);
        EXPECT_NEAR(ctl.GetBlendLayer(0)->cursor, c.expected, 1e-4f) << "mode " << c.mode << " from " << c.cursor;
        EXPECT_EQ((ctl.GetBlendLayer(0)->flags & C::kLayerFlagForward) != 0, c.expectedForward) << "mode " << c.mode;
    }
}

TEST_F(AnimControllerTest, AOnceLayerStopsAtItsEndAndLeavesTheBlendOnlyWhenAsked)
{
    for (bool ignoreOutOfRange : {false, true})
    {
        AnimController ctl;
        ctl.SetOwnerObject(m_owner);
        ctl.SetAnimBank(m_bank);
        // The bank is empty here, so there is no clip to take a range from and the bounds are set
        // by hand.
        ctl.SetPlaybackKeyFrameBegin(0, 0);
        ctl.SetPlaybackKeyFrameEnd(0, 30);
        ctl.SetPlaybackCursor(0, 0.0f);
        ctl.SetPlaybackMode(0, C::kPlaybackModeOnce);
        ctl.SetPlaybackIgnoreIfCursorOutOfRange(0, ignoreOutOfRange);
        // Thirty steps of one key frame bring the cursor to 30 exactly. Arriving at the end is
        // still in range; the flag may rise on the updates after that, and then only for the layer
        // asked to leave the blend.
        for (int i = 0; i < 30; ++i)
            ctl.Update(0.5f / 30.0f, nullptr, false);
        EXPECT_FLOAT_EQ(ctl.GetBlendLayer(0)->cursor, 30.0f);
        EXPECT_EQ(ctl.GetBlendLayer(0)->flags & C::kLayerFlagOutOfRange, 0);
        ctl.Update(kFrame, nullptr, false);
        ctl.Update(kFrame, nullptr, false);
        EXPECT_EQ(ctl.GetBlendLayer(0)->cursor, 30.0f);
        EXPECT_EQ((ctl.GetBlendLayer(0)->flags & C::kLayerFlagOutOfRange) != 0, ignoreOutOfRange);
        ctl.SetPlaybackMode(0, C::kPlaybackModeOnce);
        EXPECT_EQ(ctl.GetBlendLayer(0)->flags & C::kLayerFlagOutOfRange, 0) << "setting the mode brings it back";
    }
}

TEST_F(AnimControllerTest, LevelsClampAndFade)
{
    m_ctl->SetAnimBank(m_bank);
    // With a fade time of 0 the level changes at once, and values outside 0 to 1 are clamped.
    m_ctl->SetPlaybackLevel(2, 1.7f, 0.0f);
    EXPECT_EQ(m_ctl->GetBlendLayer(2)->level, 1.0f);
    m_ctl->SetPlaybackLevel(2, -0.5f, 0.0f);
    EXPECT_EQ(m_ctl->GetBlendLayer(2)->level, 0.0f);

    // Going from 0 to 1 in half a second gives a rate of 2 per second, so 15 updates, a quarter of
    // a second, reach 0.5. The level itself does not move until the first update.
    m_ctl->SetPlaybackLevel(1, 1.0f, 0.5f);
    EXPECT_EQ(m_ctl->GetBlendLayer(1)->level, 0.0f);
    for (int i = 0; i < 15; ++i)
        m_ctl->Update(kFrame, nullptr, false);
    EXPECT_NEAR(m_ctl->GetBlendLayer(1)->level, 0.5f, 1e-4f);
    // One update more than the 15 still needed, so rounding in the sum cannot leave the level just
    // below its goal. It must stop at exactly 1 and clear its rate.
    for (int i = 0; i < 16; ++i)
        m_ctl->Update(kFrame, nullptr, false);
    EXPECT_EQ(m_ctl->GetBlendLayer(1)->level, 1.0f);
    EXPECT_EQ(m_ctl->GetBlendLayer(1)->levelRate, 0.0f);

    m_ctl->SetPlaybackLevel(1, 0.25f, 0.5f);
    // The rate is the distance over the fade time: (0.25 - 1) / 0.5 = -1.5.
    EXPECT_FLOAT_EQ(m_ctl->GetBlendLayer(1)->levelRate, -1.5f);
}

TEST_F(AnimControllerTest, RangeBoundsPullTheCursorAndLayerEightChangesNothing)
{
    // The end is raised first so that a cursor of 20 lies inside the range. Lowering the end to 12
    // then pulls the cursor down to 12, and a begin of 15 pushes it up to 15: the bound set last
    // decides.
    m_ctl->SetPlaybackKeyFrameEnd(0, 50);
    m_ctl->SetPlaybackCursor(0, 20.0f);
    m_ctl->SetPlaybackKeyFrameEnd(0, 12);
    EXPECT_EQ(m_ctl->GetBlendLayer(0)->cursor, 12.0f);
    m_ctl->SetPlaybackKeyFrameBegin(0, 15);
    EXPECT_EQ(m_ctl->GetBlendLayer(0)->cursor, 15.0f);

    // The layers are copied by value, because GetBlendLayer points into the controller and would
    // show changed fields on both sides of the comparison.
    C::BlendLayer before[C::kLayerCount];
    for (uint32_t i = 0; i < C::kLayerCount; ++i)
        before[i] = *m_ctl->GetBlendLayer(i);
    // ChangeClip marks the controller dirty on a valid layer, so the state has to be compared as
    // well as the layers to prove that index 8 was ignored entirely.
    const uint32_t state = m_ctl->GetState();
    m_ctl->ChangeClip(8, 4);
    m_ctl->SetPlaybackCursor(8, 3.0f);
    m_ctl->SetPlaybackSpeed(8, 3.0f);
    m_ctl->SetSkeletonScale(8, 3.0f);
    m_ctl->SetPlaybackBlendMode(8, 1);
    m_ctl->SetPlaybackMode(8, 0);
    m_ctl->SetPlaybackLevel(8, 0.5f, 1.0f);
    m_ctl->SetPlaybackKeyFrameBegin(8, 3);
    m_ctl->SetPlaybackKeyFrameEnd(8, 3);
    m_ctl->SetPlaybackIgnoreNotAnimatedChannels(8, false);
    m_ctl->SetPlaybackIgnoreIfCursorOutOfRange(8, false);
    m_ctl->AccumulateMotionDelta(8, 0, 1, true);
    m_ctl->SampleObjectChannel(8);
    EXPECT_EQ(m_ctl->GetState(), state);
    for (uint32_t i = 0; i < C::kLayerCount; ++i)
    {
        const C::BlendLayer& l = *m_ctl->GetBlendLayer(i);
        EXPECT_TRUE(l.flags == before[i].flags && l.playbackMode == before[i].playbackMode &&
                    l.blendMode == before[i].blendMode && l.clipIndex == before[i].clipIndex &&
                    l.cursor == before[i].cursor && l.speed == before[i].speed && l.level == before[i].level &&
                    l.levelRate == before[i].levelRate && l.keyFrameBegin == before[i].keyFrameBegin &&
                    l.keyFrameEnd == before[i].keyFrameEnd && l.skeletonScale == before[i].skeletonScale)
            << "layer " << i;
    }
}

TEST_F(AnimControllerTest, ChangingTheClipTakesItsRangeAndForcesTheNextEvaluation)
{
    AddPoseClip(0, "root", Vector3());
    AnimClip* clip = AddClip(4);
    AddVectorTrack(clip, "root", AnimTrack::kTrackTranslation, {{10, Vector3()}, {40, Vector3()}});
    m_ctl->SetAnimBank(m_bank);
    // A cursor of 7 lies outside the new clip's range of 10 to 40, so the expected 10 shows that
    // the cursor moved along with the range.
    m_ctl->SetPlaybackCursor(1, 7.0f);
    m_ctl->ChangeClip(1, 4);
    EXPECT_EQ(m_ctl->GetBlendLayer(1)->keyFrameBegin, 10u);
    EXPECT_EQ(m_ctl->GetBlendLayer(1)->keyFrameEnd, 40u);
    EXPECT_EQ(m_ctl->GetBlendLayer(1)->cursor, 10.0f);
    EXPECT_EQ(m_ctl->GetState(), uint32_t(C::kStateDirty));

    m_ctl->Update(kFrame, nullptr, false);
    // The evaluation clears the dirty state. This has to be seen before the next call, or the
    // claim that choosing the same clip again changes nothing could not be tested.
    EXPECT_EQ(m_ctl->GetState(), 0u);
    m_ctl->ChangeClip(1, 4);
    EXPECT_EQ(m_ctl->GetState(), 0u) << "the same clip again changes nothing";
    // Index 99 has no clip in the bank. The layer still remembers the index and asks for an
    // evaluation, but with no clip to read it keeps the range it had.
    m_ctl->ChangeClip(2, 99);
    EXPECT_EQ(m_ctl->GetState(), uint32_t(C::kStateDirty));
    EXPECT_EQ(m_ctl->GetBlendLayer(2)->clipIndex, 99u);
    EXPECT_EQ(m_ctl->GetBlendLayer(2)->keyFrameEnd, 1u) << "an absent clip keeps the range";
}

TEST_F(AnimControllerTest, NothingMovesWithoutPlaybackBankOrOwner)
{
    AddPoseClip(0, "root", Vector3());
    AnimController orphan;
    // Assigning the bank moves the cursor to the clip's first frame, 0. It then stays there
    // because this controller has no owner.
    orphan.SetAnimBank(m_bank);
    orphan.Update(0.25f, nullptr, false);
    EXPECT_EQ(orphan.GetBlendLayer(0)->cursor, 0.0f);

    m_ctl->Update(0.25f, nullptr, false);
    EXPECT_EQ(m_ctl->GetBlendLayer(0)->cursor, 1.0f) << "no bank";
    m_ctl->SetAnimBank(m_bank);
    m_ctl->SetFlags(0);
    m_ctl->Update(0.25f, nullptr, false);
    EXPECT_EQ(m_ctl->GetBlendLayer(0)->cursor, 0.0f) << "playback disabled";
    m_ctl->SetFlags(C::kFlagPlaybackEnabled);
    m_ctl->Update(0.25f, nullptr, false);
    // A quarter of a second at speed 60 is 15 key frames, so once bank, owner and playback flag
    // are all present, the same call that did nothing before moves the cursor.
    EXPECT_EQ(m_ctl->GetBlendLayer(0)->cursor, 15.0f);
}

TEST_F(AnimControllerTest, SmallObjectsEvaluateLessOftenWhileCursorsKeepTime)
{
    AnimController::SetScreenSizeQuery(StubScreenSize);
    AnimClip* clip = AddClip(0);
    // A range of 1000 key frames keeps the cursor from wrapping in 60 updates, so its final value
    // can be read directly as time passed.
    AddVectorTrack(clip, "root", AnimTrack::kTrackTranslation, {{0, Vector3()}, {1000, Vector3()}});
    Object* camera = New(0);
    // At 0.5 and above the interval is 0 and all 60 updates evaluate. At 0.1 and below it is 0.1
    // seconds, or 6 updates, which gives about 10. A size of 0.3 lies halfway, so the interval is
    // 0.05 seconds, or 3 updates, and about 20 evaluate. The bounds leave room for rounding in the
    // summed time.
    struct Case
    {
        float size;
        int minEvaluations, maxEvaluations;
    } cases[] = {{0.3f, 17, 21}, {0.05f, 9, 11}, {0.6f, 60, 60}, {0.5f, 60, 60}, {0.1f, 9, 11}};
    for (const Case& c : cases)
    {
        AnimController ctl;
        ctl.SetOwnerObject(m_owner);
        ctl.SetAnimBank(m_bank);
        ctl.SetUpdateIntervals(0.0f, 0.1f);
        ctl.SetUpdateScreenSizes(0.5f, 0.1f);
        s_screenSize = c.size;
        int evaluations = 0;
        for (int i = 0; i < 60; ++i)
        {
            ctl.Update(kFrame, camera, false);
            // The time since the last evaluation is back at 0 exactly when this update evaluated,
            // which makes it usable as a counter.
            evaluations += ctl.GetTimeSinceLastEvaluation() == 0.0f;
        }
        EXPECT_GE(evaluations, c.minEvaluations) << "size " << c.size;
        EXPECT_LE(evaluations, c.maxEvaluations) << "size " << c.size;
        EXPECT_NEAR(ctl.GetBlendLayer(0)->cursor, 60.0f, 1e-3f) << "cursors advance every frame";

        // Forced updates and a dirty controller evaluate whatever the size.
        ctl.Update(kFrame, camera, true);
        EXPECT_EQ(ctl.GetTimeSinceLastEvaluation(), 0.0f);
    }
    camera->Release();
}

// ---- Records ----

TEST_F(AnimControllerTest, RecordRoundTripsAtTheNewestVersion)
{
    AddPoseClip(0, "root", Vector3());
    m_ctl->SetAnimBank(m_bank);
    m_ctl->SetObjectChannelName(String("Bip01"));
    m_ctl->SetFlags(0xC5);
    m_ctl->SetUpdateIntervals(0.02f, 0.3f);
    m_ctl->SetUpdateScreenSizes(0.4f, 0.05f);
    const std::string bytes = SaveRecord();

    // The record is one section holding the bank name, the object channel name, the flags, the two
    // update intervals and the two screen sizes, in that order. Layers are not part of it.
    BinaryWriter expected;
    expected.Section([](BinaryWriter& w) {
        w.Str("hero");
        w.Str("Bip01");
        w.U32(0xC5);
        w.F32(0.02f);
        w.F32(0.3f);
        w.F32(0.4f);
        w.F32(0.05f);
    });
    EXPECT_EQ(bytes, expected.bytes);

    AnimController loaded;
    ASSERT_TRUE(LoadRecord(loaded, bytes, 52));
    // The bank is stored by name, and loading that name has to give the bank that already exists
    // and not a second one.
    EXPECT_EQ(loaded.GetAnimBank(), m_bank);
    EXPECT_EQ(loaded.GetObjectChannelName(), String("Bip01"));
    // Python's zlib computes the reference value, so the check does not depend on the engine's own
    // CRC function, which the other tests use.
    EXPECT_EQ(loaded.GetObjectChannelID(), std::stoul(CommandOracle::Run("python3 -c \"import zlib; print(zlib.crc32(b'Bip01'))\"")));
    EXPECT_EQ(loaded.GetFlags(), 0xC5u);
    EXPECT_EQ(loaded.GetMinUpdateInterval(), 0.02f);
    EXPECT_EQ(loaded.GetMaxUpdateInterval(), 0.3f);
    EXPECT_EQ(loaded.GetFullRateScreenSize(), 0.4f);
    EXPECT_EQ(loaded.GetLowestRateScreenSize(), 0.05f);
}

TEST_F(AnimControllerTest, OldRecordsForceTheirFlags)
{
    // Version 40 adds 0x06 to the stored 0x01 and gives 0x07, version 48 adds 0x04 alone, and
    // version 50 reduces 0xFF to 0x07. From version 51 on the stored value is taken as it stands.
    // The writer below follows the same steps: the channel name exists from version 30, the flags
    // and four floats from version 37.
    struct Case
    {
        uint8_t version;
        uint32_t stored;
        uint32_t expected;
    } cases[] = {
        {29, 0, 0x06},    // no channel name, no flags: scale tracks ignored
        {36, 0xFF, 0x06}, // flags not stored yet
        {40, 0x01, 0x07}, // flags read, scale tracks still ignored, playback forced on
        {48, 0x00, 0x04},
        {50, 0xFF, 0x07}, // object channel flags cleared
        {51, 0xF8, 0xF8},
    };
    for (const Case& c : cases)
    {
        BinaryWriter w;
        w.Section([&](BinaryWriter& s) {
            s.Str("");
            if (c.version >= 30)
                s.Str("root");
            if (c.version >= 37)
            {
                s.U32(c.stored);
                for (int i = 0; i < 4; ++i)
                    s.F32(0.5f);
            }
        });
        AnimController loaded;
        ASSERT_TRUE(LoadRecord(loaded, w.bytes, c.version)) << int(c.version);
        EXPECT_EQ(loaded.GetFlags(), c.expected) << "version " << int(c.version);
        EXPECT_EQ(loaded.GetObjectChannelID(), c.version >= 30 ? Crc("root") : 0u);
        // A record too old to hold the intervals leaves the controller's default of 0.1 in place.
        EXPECT_EQ(loaded.GetMaxUpdateInterval(), c.version >= 37 ? 0.5f : 0.1f);
    }
}

TEST_F(AnimControllerTest, ACutRecordIsRefusedAndLeavesNoBank)
{
    m_ctl->SetAnimBank(m_bank);
    // The length is passed because the bytes contain zeros, and the constructor without it would
    // stop at the first one.
    std::string cut("\x40\x00\x00\x00\x04\x00", 6);
    EXPECT_FALSE(LoadRecord(*m_ctl, cut, 52));
    // The controller had a bank before the load. A refused record must not leave the old one
    // behind, and the count of 1 below shows that the reference was really given back.
    EXPECT_EQ(m_ctl->GetAnimBank(), nullptr);
    EXPECT_EQ(m_bank->GetReferenceCount(), 1u);
}

TEST_F(AnimControllerTest, CopyTakesSettingsButNotLayersAndResourcesNameTheBank)
{
    AnimClip* clip = AddPoseClip(0, "root", Vector3());
    m_factory->CreateResource(kResourceTypeAnimClip, String("walk"), true)->Release();
    (void)clip;
    m_ctl->SetAnimBank(m_bank);
    m_ctl->SetObjectChannelName(String("root"));
    m_ctl->SetFlags(0x45);
    m_ctl->SetUpdateIntervals(0.01f, 0.2f);
    // These two layer settings are changed in the source so that the copy's speed of 60 and level
    // of 0 show that layers start fresh and are not taken over.
    m_ctl->SetPlaybackSpeed(0, 12.0f);
    m_ctl->SetPlaybackLevel(3, 0.5f, 0.0f);

    AnimController copy;
    EXPECT_FALSE(copy.Copy(nullptr));
    ASSERT_TRUE(copy.Copy(m_ctl));
    EXPECT_EQ(copy.GetAnimBank(), m_bank);
    EXPECT_EQ(copy.GetObjectChannelID(), Crc("root"));
    EXPECT_EQ(copy.GetFlags(), 0x45u);
    EXPECT_EQ(copy.GetMaxUpdateInterval(), 0.2f);
    EXPECT_EQ(copy.GetBlendLayer(0)->speed, 60.0f);
    EXPECT_EQ(copy.GetBlendLayer(3)->level, 0.0f);

    ResourceRefList list;
    EXPECT_FALSE(AnimController().GetReferencedResources(kResourceTypeAll, list, false));
    EXPECT_TRUE(copy.GetReferencedResources(kResourceTypeAnimBank, list, false));
    EXPECT_FALSE(copy.GetReferencedResources(kResourceTypeAnimBank, list, false)) << "listed once";
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list[0].type, kResourceTypeAnimBank);
    EXPECT_EQ(list[0].name, String("hero"));
    EXPECT_TRUE(copy.GetReferencedResources(kResourceTypeAll, list, false)) << "the bank's clips follow";
    // The second entry is the clip at index 0. The clip named walk was never put in the bank, so
    // it does not appear.
    EXPECT_EQ(list.GetCount(), 2u);
}

// ---- Pose blending ----

TEST_F(AnimControllerTest, OneLayerPosesAsTheClipAndTwoBlendHalfway)
{
    MakeSkinned({"hip", "knee"});
    AnimClip* a = AddPoseClip(0, "hip", Vector3(2, 0, 0));
    AddRotationTrack(a, "hip", Quaternion(), Quaternion());
    AnimClip* b = AddPoseClip(1, "hip", Vector3(0, 4, 0));
    Quaternion turn;
    Quaternion::SetAxisAngle(turn, Vector3(0, 1, 0), 1.0f);
    AddRotationTrack(b, "hip", turn, turn);
    m_ctl->SetAnimBank(m_bank);
    // A single layer at level 0.5 still gives the clip's full pose, because the levels are weighed
    // against their sum: 0.5 / 0.5 = 1.
    m_ctl->SetPlaybackLevel(0, 0.5f, 0.0f);
    m_ctl->Update(kFrame, nullptr, false);
    ExpectVector(Pose("hip").animPosition, 2, 0, 0);
    EXPECT_EQ(Pose("hip").animRotation, Quaternion());
    ExpectVector(Pose("knee").animPosition, 0, 1, 0); // no channel: the bind pose stays

    m_ctl->ChangeClip(1, 1);
    m_ctl->SetPlaybackLevel(1, 0.5f, 0.0f);
    m_ctl->Update(kFrame, nullptr, false);
    // Both layers weigh 0.5, so the result is the middle of (2, 0, 0) and (0, 4, 0).
    ExpectVector(Pose("hip").animPosition, 1, 2, 0);
    // The glm constructor takes w first, while the engine's quaternion lists it last. The turn is
    // about y, so x and z stay 0 and comparing y and w is enough.
    const glm::quat half = glm::slerp(glm::quat(1, 0, 0, 0), glm::quat(turn.w, turn.x, turn.y, turn.z), 0.5f);
    EXPECT_NEAR(Pose("hip").animRotation.y, half.y, 1e-5f);
    EXPECT_NEAR(Pose("hip").animRotation.w, half.w, 1e-5f);
    // Unlocking resolved the written pose: the root's global position follows it.
    ExpectVector(Pose("hip").position, 1, 2, 0);
    EXPECT_FALSE(m_instance->GetSkinningData()->GetFlags() & GFXSkinningData::kFlagDirty);
    EXPECT_FALSE(m_instance->GetSkinningData()->IsWriteLocked());
}

TEST_F(AnimControllerTest, RotationKeysTakeTheirShareOfTheTotalWeight)
{
    // Close rotations blend linearly: the weights themselves show.
    const C::JointRBlendKey close[] = {{1, 0, 0, 0, 1}, {1, 1e-4f, 0, 0, 1}, {1, 0, 1e-4f, 0, 1}};
    Quaternion q = C::ComputeFinalRotation(3, close);
    // Keys are blended in one after another, each by its weight over the total, here 1/3. The
    // second key first gets 1/3 and then loses a third of that to the last key: 1/3 x 2/3 = 2/9.
    // The last key keeps its full 1/3.
    EXPECT_NEAR(q.x, 1e-4f * 2.0f / 9.0f, 1e-9f);
    EXPECT_NEAR(q.y, 1e-4f / 3.0f, 1e-9f);

    MathOracle::Random random(7);
    for (int i = 0; i < 50; ++i)
    {
        Quaternion r[3] = {random.UnitQuaternion(), random.UnitQuaternion(), random.UnitQuaternion()};
        const float w[3] = {random.Uniform(0.1f, 1), random.Uniform(0.1f, 1), random.Uniform(0.1f, 1)};
        C::JointRBlendKey keys[3];
        for (int k = 0; k < 3; ++k)
            keys[k] = {w[k], r[k].x, r[k].y, r[k].z, r[k].w};
        const float total = w[0] + w[1] + w[2];
        // The reference repeats the same sequence with glm, starting from the first key. The order
        // has to match, since blending three rotations pair by pair gives different results in a
        // different order.
        glm::quat g(r[0].w, r[0].x, r[0].y, r[0].z);
        for (int k = 1; k < 3; ++k)
            g = glm::slerp(g, glm::quat(r[k].w, r[k].x, r[k].y, r[k].z), w[k] / total);
        Quaternion out = C::ComputeFinalRotation(3, keys);
        // glm's slerp may answer -q; both are the same rotation.
        const float sign = (out.w * g.w + out.x * g.x + out.y * g.y + out.z * g.z) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(out.x, sign * g.x, 1e-4f);
        EXPECT_NEAR(out.y, sign * g.y, 1e-4f);
        EXPECT_NEAR(out.z, sign * g.z, 1e-4f);
        EXPECT_NEAR(out.w, sign * g.w, 1e-4f);
    }
}

TEST_F(AnimControllerTest, AdditiveLayersAddOffsetsAndNeverRotate)
{
    MakeSkinned({"hip"});
    AnimClip* base = AddPoseClip(0, "hip", Vector3(1, 1, 0));
    AddVectorTrack(base, "hip", AnimTrack::kTrackScale, {{0, Vector3(2, 2, 2)}, {30, Vector3(2, 2, 2)}});
    // This clip's translation equals the bind position (0, 1, 0). An additive layer adds its
    // difference from the bind pose, so it contributes nothing, and its rotation must not appear
    // in the result either.
    AnimClip* bind = AddPoseClip(1, "hip", Vector3(0, 1, 0));
    Quaternion turn;
    Quaternion::SetAxisAngle(turn, Vector3(1, 0, 0), 0.7f);
    AddRotationTrack(bind, "hip", turn, turn);
    AddPoseClip(2, "hip", Vector3(0, 3, 0));
    m_ctl->SetAnimBank(m_bank);

    m_ctl->ChangeClip(1, 1);
    m_ctl->SetPlaybackBlendMode(1, C::kPlaybackBlendModeAdditive);
    m_ctl->SetPlaybackLevel(1, 1.0f, 0.0f);
    m_ctl->Update(kFrame, nullptr, false);
    ExpectVector(Pose("hip").animPosition, 1, 1, 0);
    EXPECT_EQ(Pose("hip").animRotation, Quaternion());
    ExpectVector(Pose("hip").animScale, 2, 2, 2);

    m_ctl->ChangeClip(1, 2); // 2 above the bind translation
    m_ctl->SetPlaybackLevel(1, 0.5f, 0.0f);
    m_ctl->Update(kFrame, nullptr, false);
    // The clip at (0, 3, 0) lies 2 above the bind position. At level 0.5 that adds 1 to the base
    // layer's y, which gives (1, 2, 0).
    ExpectVector(Pose("hip").animPosition, 1, 2, 0);
}

TEST_F(AnimControllerTest, MissingChannelsPullTowardTheBindPoseUnlessIgnored)
{
    MakeSkinned({"hip"});
    AddPoseClip(0, "hip", Vector3(4, 1, 0));
    // This clip animates a channel the skeleton has no joint for, so as far as the hip is
    // concerned layer 1 has nothing to say.
    AddPoseClip(1, "other", Vector3(9, 9, 9));
    m_ctl->SetAnimBank(m_bank);
    m_ctl->ChangeClip(1, 1);
    m_ctl->SetPlaybackLevel(1, 1.0f, 0.0f);
    m_ctl->Update(kFrame, nullptr, false);
    ExpectVector(Pose("hip").animPosition, 4, 1, 0);

    m_ctl->SetPlaybackIgnoreNotAnimatedChannels(1, false);
    m_ctl->Update(kFrame, nullptr, true);
    // The bind position (0, 1, 0) now stands in for the missing channel with the same weight as
    // layer 0, so x is halfway between 4 and 0. Ignored, as above, the layer does not count in the
    // total and x stays 4.
    ExpectVector(Pose("hip").animPosition, 2, 1, 0);
}

TEST_F(AnimControllerTest, IgnoredScaleTracksKeepBindScalesAndSkeletonScaleStretchesTranslations)
{
    MakeSkinned({"hip"});
    AnimClip* clip = AddPoseClip(0, "hip", Vector3(1, 2, 3));
    AddVectorTrack(clip, "hip", AnimTrack::kTrackScale, {{0, Vector3(3, 3, 3)}, {30, Vector3(3, 3, 3)}});
    m_ctl->SetAnimBank(m_bank);
    m_ctl->SetSkeletonScale(0, 2.0f);
    m_ctl->SetFlags(C::kFlagPlaybackEnabled | C::kFlagIgnoreJointScaleTracks);
    m_ctl->Update(kFrame, nullptr, false);
    ExpectVector(Pose("hip").animScale, 1, 1, 1);
    // The layer's skeleton scale of 2 stretches the translation (1, 2, 3) to (2, 4, 6). It does
    // not affect the joint's own scale, which stays at the bind value while scale tracks are
    // ignored.
    ExpectVector(Pose("hip").animPosition, 2, 4, 6);
    m_ctl->SetFlags(C::kFlagPlaybackEnabled);
    m_ctl->Update(kFrame, nullptr, true);
    ExpectVector(Pose("hip").animScale, 3, 3, 3);
}

TEST_F(AnimControllerTest, AnUndrawnMeshKeepsItsPoseUntilDrawnDirtyOrFlagged)
{
    MakeSkinned({"hip"});
    AnimClip* clip = AddClip(0);
    // The x position equals the key frame number, so a pose tells directly which cursor value it
    // was made from.
    AddVectorTrack(clip, "hip", AnimTrack::kTrackTranslation, {{0, Vector3()}, {30, Vector3(30, 0, 0)}});
    AddPoseClip(1, "hip", Vector3(0, 0, 7));
    m_ctl->SetAnimBank(m_bank);
    m_ctl->Update(kFrame, nullptr, false);
    ExpectVector(Pose("hip").animPosition, 0, 0, 0);

    m_instance->SetLastRenderTime(-5.0f); // kernel time stays 0 in tests
    // The two updates skip the pose but still advance the cursor, which now stands at 3.
    m_ctl->Update(kFrame, nullptr, false);
    m_ctl->Update(kFrame, nullptr, false);
    ExpectVector(Pose("hip").animPosition, 0, 0, 0);

    m_ctl->SetFlags(C::kFlagPlaybackEnabled | C::kFlagAlwaysPoseSkeleton);
    m_ctl->Update(kFrame, nullptr, false);
    // The fourth update poses at cursor 3 and advances afterwards. The pose therefore jumps from 0
    // straight to the current time instead of resuming where it stopped.
    EXPECT_NEAR(Pose("hip").animPosition.x, 3.0f, 1e-4f);
    m_ctl->SetFlags(C::kFlagPlaybackEnabled);
    // Changing the clip marks the controller dirty, and a dirty controller poses its skeleton once
    // even though the mesh was not drawn lately.
    m_ctl->ChangeClip(0, 1);
    m_ctl->Update(kFrame, nullptr, false);
    ExpectVector(Pose("hip").animPosition, 0, 0, 7);

    // A mesh drawn half a second ago still counts as drawn. ChangeClip restarts the cursor at 0,
    // so the first update poses frame 0 and the second frame 1, which no longer has the dirty
    // state to rely on.
    m_instance->SetLastRenderTime(-0.5f);
    m_ctl->ChangeClip(0, 0);
    m_ctl->Update(kFrame, nullptr, false);
    m_ctl->Update(kFrame, nullptr, false);
    EXPECT_NEAR(Pose("hip").animPosition.x, 1.0f, 1e-4f);

    // A reader holding the pose keeps the animation from writing it.
    ASSERT_TRUE(m_instance->GetSkinningData()->Lock(GFXSkinningData::kLockModeRead));
    EXPECT_FALSE(m_ctl->BlendSkeletonJoints(kFrame, true));
    // The lock must be given back before the next call, which needs to write the same joints and
    // is expected to succeed.
    m_instance->GetSkinningData()->Unlock();
    EXPECT_TRUE(m_ctl->BlendSkeletonJoints(kFrame, true));
}

TEST_F(AnimControllerTest, FastLayersReadBakedTracks)
{
    MakeSkinned({"hip"});
    AnimClip* clip = AddClip(0);
    // The third key is needed because a track with two keys is not baked.
    AddVectorTrack(clip, "hip", AnimTrack::kTrackTranslation,
                   {{0, Vector3()}, {5, Vector3(5, 0, 0)}, {10, Vector3(10, 0, 0)}});
    // Clips built in memory do not pass through a load, which is where baking otherwise happens,
    // so it is called by hand.
    clip->Bake();
    ASSERT_TRUE(clip->GetChannel(Crc("hip"))->GetBakedTrackMask() & (1u << AnimTrack::kTrackTranslation));
    m_ctl->SetAnimBank(m_bank);
    // At speed 60 the layer reads the baked track and a cursor of 2.5 answers frame 2. At speed 30
    // it interpolates the raw keys and answers 2.5.
    struct Case
    {
        float speed;
        float expectedX; // baked frames answer their whole frame
    } cases[] = {{60.0f, 2.0f}, {30.0f, 2.5f}};
    for (const Case& c : cases)
    {
        m_ctl->SetPlaybackSpeed(0, c.speed);
        // Update advances the cursor, so it is put back for each case.
        m_ctl->SetPlaybackCursor(0, 2.5f);
        m_ctl->Update(kFrame, nullptr, true);
        EXPECT_FLOAT_EQ(Pose("hip").animPosition.x, c.expectedX) << "speed " << c.speed;
    }
}

TEST_F(AnimControllerTest, EveryJointOfALargeSkeletonIsPosed)
{
    // The joint count once went through 8 bits: 300 joints posed 44.
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i)
        names.push_back("joint" + std::to_string(i));
    GFXSkinningData* skinning = MakeSkinned(names);
    ASSERT_EQ(skinning->GetJointCount(), 300u);
    AnimClip* clip = AddClip(0);
    for (const std::string& name : names)
        AddVectorTrack(clip, name.c_str(), AnimTrack::kTrackTranslation, {{0, Vector3(5, 0, 0)}, {30, Vector3(5, 0, 0)}});
    m_ctl->SetAnimBank(m_bank);
    m_ctl->Update(kFrame, nullptr, false);
    uint32_t posed = 0;
    // Joints that were skipped would keep the bind position, whose x is 0, so comparing with 5
    // counts the posed ones. An 8-bit count would give 300 - 256 = 44.
    for (uint32_t j = 0; j < skinning->GetJointCount(); ++j)
        posed += skinning->GetJointAt(j).animPosition.x == 5.0f;
    EXPECT_EQ(posed, 300u);
}

// ---- Object channel ----

TEST_F(AnimControllerTest, ObjectChannelMovesTheOwnerTrackByTrack)
{
    AnimClip* clip = AddPoseClip(0, "root", Vector3(3, 0, 0));
    Quaternion turn;
    Quaternion::SetAxisAngle(turn, Vector3(0, 1, 0), 0.5f);
    AddRotationTrack(clip, "root", turn, turn);
    AddVectorTrack(clip, "root", AnimTrack::kTrackScale, {{0, Vector3(2, 2, 2)}, {30, Vector3(2, 2, 2)}});
    m_ctl->SetAnimBank(m_bank);
    m_ctl->Update(kFrame, nullptr, false);
    ExpectVector(m_owner->GetTransform().GetTranslation(), 0, 0, 0); // no object channel named

    m_ctl->SetObjectChannelName(String("root"));
    m_ctl->SetFlags(C::kFlagPlaybackEnabled | C::kFlagObjectChannelNoTranslation);
    m_ctl->Update(kFrame, nullptr, false);
    // The flag holds back the translation track alone, so rotation and scale from the same channel
    // must still arrive. Once the flag is gone, the owner moves to x = 3.
    ExpectVector(m_owner->GetTransform().GetTranslation(), 0, 0, 0);
    EXPECT_NEAR(m_owner->GetTransform().GetRotation().y, turn.y, 1e-6f);
    ExpectVector(m_owner->GetTransform().GetScale(), 2, 2, 2);

    m_ctl->SetFlags(C::kFlagPlaybackEnabled);
    m_ctl->Update(kFrame, nullptr, false);
    ExpectVector(m_owner->GetTransform().GetTranslation(), 3, 0, 0);
    m_ctl->SetObjectChannelName(String(""));
    // An empty name gives id 0, which stands for having no object channel.
    EXPECT_EQ(m_ctl->GetObjectChannelID(), 0u);
}

TEST_F(AnimControllerTest, IncrementalRootMotionSumsLayersAndLoopsWithoutAJump)
{
    // x moves one unit per key frame over 0..30 on layer 0, two on layer 1.
    AnimClip* walk = AddClip(0);
    AddVectorTrack(walk, "root", AnimTrack::kTrackTranslation, {{0, Vector3()}, {30, Vector3(30, 0, 0)}});
    AnimClip* run = AddClip(1);
    AddVectorTrack(run, "root", AnimTrack::kTrackTranslation, {{0, Vector3()}, {30, Vector3(0, 60, 0)}});
    m_ctl->SetAnimBank(m_bank);
    m_ctl->SetObjectChannelName(String("root"));
    // With full levels, neither layer's motion is reduced by its level of 0.5: x still gains 7/3
    // and y still gains 2 on each step.
    m_ctl->SetFlags(C::kFlagPlaybackEnabled | C::kFlagObjectChannelIncremental | C::kFlagObjectChannelFullLevels);
    m_ctl->SetPlaybackCursor(0, 0.0f);
    m_ctl->ChangeClip(1, 1);
    m_ctl->SetPlaybackLevel(1, 0.5f, 0.0f);
    m_ctl->SetPlaybackLevel(0, 0.5f, 0.0f);
    m_ctl->SetPlaybackSpeed(0, 60.0f * 7.0f / 3.0f); // 7/3 key frames a step: wraps off the grid
    m_ctl->SetPlaybackSpeed(1, 60.0f);

    float lastX = 0.0f, lastY = 0.0f;
    for (int i = 1; i <= 100; ++i)
    {
        m_ctl->Update(kFrame, nullptr, false);
        const Vector3& t = m_owner->GetTransform().GetTranslation();
        // The first update has no earlier cursor to measure from, so differences are checked from
        // the second one on. A wrap handled wrongly would show as a step of about 7/3 - 30 in x.
        if (i > 1)
        {
            EXPECT_NEAR(t.x - lastX, 7.0f / 3.0f, 1e-3f) << "step " << i;
            EXPECT_NEAR(t.y - lastY, 2.0f, 1e-3f) << "step " << i;
        }
        lastX = t.x;
        lastY = t.y;
    }
    // The pose drawn lags one advance: 99 steps of motion, whole loops included.
    EXPECT_NEAR(lastX, 99.0f * 7.0f / 3.0f, 0.05f);
    EXPECT_NEAR(lastY, 99.0f * 2.0f, 0.05f);
}

TEST_F(AnimControllerTest, IncrementalMotionFollowsTheOwnersRotation)
{
    AnimClip* walk = AddClip(0);
    AddVectorTrack(walk, "root", AnimTrack::kTrackTranslation, {{0, Vector3()}, {30, Vector3(0, 0, 30)}});
    m_ctl->SetAnimBank(m_bank);
    m_ctl->SetObjectChannelName(String("root"));
    // The rotation flag keeps the clip from replacing the quarter turn given to the owner below,
    // on which the direction of the motion depends.
    m_ctl->SetFlags(C::kFlagPlaybackEnabled | C::kFlagObjectChannelIncremental | C::kFlagObjectChannelNoRotation);
    m_ctl->SetPlaybackCursor(0, 0.0f);
    Quaternion quarter;
    Quaternion::SetAxisAngle(quarter, Vector3(0, 1, 0), static_cast<float>(M_PI / 2));
    m_owner->GetTransform().SetRotation(quarter, kSpaceParent);
    m_ctl->Update(kFrame, nullptr, false);
    // The first update yields no motion, and the second moves the owner by one key frame, one unit
    // along the clip's z axis turned by the owner's rotation.
    m_ctl->Update(kFrame, nullptr, false);
    // The owner's local +z as its matrix places it (row vectors).
    Matrix44 turn;
    Matrix44::CreateTranslationRotation(turn, Vector3(), quarter);
    Vector3 forward;
    Matrix44::TransformDirection(forward, turn, Vector3(0, 0, 1));
    ExpectVector(m_owner->GetTransform().GetTranslation(), forward.x, forward.y, forward.z, 1e-4f);
}

// ---- Wiring into objects and scenes ----

TEST_F(AnimControllerTest, WithoutAStubTheCameraMeasuresTheScreenSize)
{
    AddPoseClip(0, "root", Vector3());
    // Unit box round the origin: size = sqrt(3) / distance x the factor 2.
    m_owner->ComputeBoundingVolumes();
    Object* camera = New(Object::kTypeCamera);
    Object* plain = New(0);
    // A distance of 2 x sqrt(3) / 0.3, about 11.5, gives size 0.3 and so about 20 evaluations. At
    // 100 the size is about 0.035, below the lowest-rate limit of 0.1, and at 2 it is about 1.7,
    // above the full-rate limit of 0.5.
    struct Case
    {
        Object* camera;
        float distance;
        int minEvaluations, maxEvaluations;
    } cases[] = {{camera, 2.0f * std::sqrt(3.0f) / 0.3f, 17, 21}, {camera, 100.0f, 9, 11}, {camera, 2.0f, 60, 60},
                 {plain, 100.0f, 60, 60}}; // a camera object without camera attributes sees full size
    for (const Case& c : cases)
    {
        c.camera->GetTransform().SetTranslation(Vector3(0, 0, c.distance), kSpaceParent);
        AnimController ctl;
        ctl.SetOwnerObject(m_owner);
        ctl.SetAnimBank(m_bank);
        ctl.SetUpdateIntervals(0.0f, 0.1f);
        ctl.SetUpdateScreenSizes(0.5f, 0.1f);
        int evaluations = 0;
        for (int i = 0; i < 60; ++i)
        {
            ctl.Update(kFrame, c.camera, false);
            evaluations += ctl.GetTimeSinceLastEvaluation() == 0.0f;
        }
        EXPECT_GE(evaluations, c.minEvaluations) << "distance " << c.distance;
        EXPECT_LE(evaluations, c.maxEvaluations) << "distance " << c.distance;
    }
    camera->Release();
    plain->Release();
}

TEST_F(AnimControllerTest, TheScenesFactorScalesTimeAndRuntimeObjectsShowTheirFirstPose)
{
    AddPoseClip(0, "root", Vector3(3, 0, 0));
    Scene* scene = m_kernel->GetSceneFactory()->GetScene(String("Level"), String());
    ASSERT_NE(scene, nullptr);
    // Set before the objects join the scene, so it applies to the updates checked further down.
    scene->GetRenderSettings().animationsFrameTimeFactor = 0.5f;

    Object* runtime = New(0, 0x80000005u);
    ASSERT_TRUE(runtime->CreateAnimController());
    AnimController* ctl = runtime->GetAnimController();
    ctl->SetAnimBank(m_bank);
    ctl->SetObjectChannelName(String("root"));
    m_ctl->SetAnimBank(m_bank);
    m_ctl->SetObjectChannelName(String("root"));
    ASSERT_TRUE(scene->AddObject(runtime));
    ASSERT_TRUE(scene->AddObject(m_owner));
    ExpectVector(runtime->GetTransform().GetTranslation(), 3, 0, 0);
    ExpectVector(m_owner->GetTransform().GetTranslation(), 0, 0, 0); // only runtime objects are posed at once
    EXPECT_EQ(ctl->GetBlendLayer(0)->cursor, 0.0f) << "the first pose takes no time";

    ctl->Update(0.1f, nullptr, false);
    // 0.1 seconds x 60 key frames x 0.5 = 3, counted from a cursor still at 0.
    EXPECT_NEAR(ctl->GetBlendLayer(0)->cursor, 3.0f, 1e-4f) << "60 frames a second at half speed";
    // Both objects leave the scene before their references are given back here and in TearDown,
    // and the scene itself is released last.
    scene->RemoveObject(runtime, false);
    scene->RemoveObject(m_owner, false);
    runtime->Release();
    scene->Release();
}

TEST_F(AnimControllerTest, CopyingAnObjectCopiesItsControllerSettings)
{
    AddPoseClip(0, "root", Vector3());
    m_ctl->SetAnimBank(m_bank);
    m_ctl->SetObjectChannelName(String("root"));
    m_ctl->SetFlags(C::kFlagPlaybackEnabled | C::kFlagIgnoreJointScaleTracks);
    m_ctl->SetUpdateIntervals(0.02f, 0.2f);
    m_ctl->SetUpdateScreenSizes(0.4f, 0.05f);
    // No controller is created on this object, so the one found after Copy was made by Copy
    // itself.
    Object* copy = New(0);
    ASSERT_TRUE(copy->Copy(*m_owner, false));
    const AnimController* c = copy->GetAnimController();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetAnimBank(), m_bank);
    EXPECT_EQ(c->GetObjectChannelID(), Crc("root"));
    EXPECT_EQ(c->GetFlags(), static_cast<uint32_t>(C::kFlagPlaybackEnabled | C::kFlagIgnoreJointScaleTracks));
    EXPECT_EQ(c->GetMinUpdateInterval(), 0.02f);
    EXPECT_EQ(c->GetMaxUpdateInterval(), 0.2f);
    EXPECT_EQ(c->GetFullRateScreenSize(), 0.4f);
    EXPECT_EQ(c->GetLowestRateScreenSize(), 0.05f);
    copy->Release();
}
