#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"

#include "MathOracle.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

struct JointSpec
{
    const char* name;
    const char* parent; // "" for a root
    Vector3 position;
    Quaternion rotation;
    Quaternion orientation;
};

Quaternion AxisAngle(const Vector3& axis, float angle)
{
    Quaternion q;
    return Quaternion::SetAxisAngle(q, axis, angle);
}

uint32_t Key(const char* name) { return ComputeCRC32OfString(name); }

class GFXSkinningDataTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (GFXSkinningData* data : m_data)
            data->Release();
        for (GFXSkeleton* skeleton : m_skeletons)
            skeleton->Release();
    }

    GFXSkeleton* Skeleton(const std::vector<JointSpec>& joints)
    {
        GFXSkeleton* skeleton = Memory::New<GFXSkeleton>(kMemCategoryResources);
        for (const JointSpec& spec : joints)
        {
            GFXSkeleton::Joint joint;
            joint.bindPosition = spec.position;
            joint.bindRotation = spec.rotation;
            joint.orientation = spec.orientation;
            joint.parentKey = spec.parent[0] ? Key(spec.parent) : 0;
            EXPECT_TRUE(skeleton->AddJoint(spec.name, joint));
        }
        skeleton->ComputeGlobalBindPose();
        m_skeletons.push_back(skeleton);
        return skeleton;
    }
    GFXSkinningData* Data(GFXSkeleton* skeleton)
    {
        GFXSkinningData* data = Memory::New<GFXSkinningData>(kMemCategoryMeshes);
        EXPECT_TRUE(data->SetSkeleton(skeleton));
        m_data.push_back(data);
        return data;
    }
    static GFXSkinningData::Joint& J(GFXSkinningData* data, const char* name)
    {
        uint32_t index = 0;
        EXPECT_TRUE(data->GetSkeleton()->FindJoint(Key(name), index)) << name;
        return data->GetJointAt(index);
    }
    // A chain hip -> knee -> foot with turns, orientations and offsets.
    GFXSkeleton* Chain()
    {
        return Skeleton({{"hip", "", Vector3(0, 1, 0), AxisAngle(Vector3(0, 1, 0), 0.5f), Quaternion()},
                         {"knee", "hip", Vector3(0, -0.5f, 0.1f), AxisAngle(Vector3(1, 0, 0), 0.3f),
                          AxisAngle(Vector3(0, 0, 1), 0.2f)},
                         {"foot", "knee", Vector3(0.2f, -0.5f, 0), Quaternion(), Quaternion()}});
    }

    std::vector<GFXSkeleton*> m_skeletons;
    std::vector<GFXSkinningData*> m_data;
};

TEST_F(GFXSkinningDataTest, LockModesDecideWhetherUnlockResolves)
{
    GFXSkinningData* data = Data(Skeleton({{"root", "", Vector3(1, 2, 3), Quaternion(), Quaternion()}}));
    ASSERT_EQ(J(data, "root").position, Vector3(1, 2, 3));
    struct Case
    {
        const char* what;
        uint8_t mode;
        bool write;
        bool resolves;
    } cases[] = {
        {"read lock with a writer's dirty bit", GFXSkinningData::kLockModeRead, true, false},
        {"write lock without a change", GFXSkinningData::kLockModeWrite, false, false},
        {"write lock with a change", GFXSkinningData::kLockModeWrite, true, true},
    };
    for (const Case& c : cases)
    {
        J(data, "root").position = Vector3(-1, -1, -1); // shows whether a resolve ran
        ASSERT_TRUE(data->Lock(c.mode)) << c.what;
        if (c.write)
        {
            J(data, "root").animPosition = Vector3(4, 5, 6);
            data->MarkPoseChanged();
        }
        data->Unlock();
        EXPECT_EQ(J(data, "root").position, c.resolves ? Vector3(4, 5, 6) : Vector3(-1, -1, -1)) << c.what;
        EXPECT_EQ(data->GetLockMode(), GFXSkinningData::kLockModeNone);
        EXPECT_EQ(data->GetFlags() & GFXSkinningData::kFlagDirty, 0);
    }
}

TEST_F(GFXSkinningDataTest, ALockInsideAWriteLockIsRefusedSoItsResolveIsNotLost)
{
    // A nested lock cleared the writer's dirty bit: the written pose was never resolved.
    GFXSkinningData* data = Data(Skeleton({{"root", "", Vector3(), Quaternion(), Quaternion()}}));
    ASSERT_TRUE(data->Lock(GFXSkinningData::kLockModeWrite));
    J(data, "root").animPosition = Vector3(0, 3, 0);
    data->MarkPoseChanged();
    EXPECT_FALSE(data->Lock(GFXSkinningData::kLockModeRead));
    EXPECT_FALSE(data->Lock(GFXSkinningData::kLockModeWrite));
    data->Unlock();
    EXPECT_EQ(J(data, "root").position, Vector3(0, 3, 0));
    // Readers share.
    ASSERT_TRUE(data->Lock(GFXSkinningData::kLockModeRead));
    EXPECT_TRUE(data->Lock(GFXSkinningData::kLockModeRead));
    EXPECT_FALSE(data->Lock(GFXSkinningData::kLockModeWrite));
    data->Unlock();
    data->Unlock();
    EXPECT_TRUE(data->Lock(GFXSkinningData::kLockModeWrite));
    data->Unlock();
}

TEST_F(GFXSkinningDataTest, BindPoseGivesIdentitySkinMatricesAndMovedJointsCarryTheirVertices)
{
    GFXSkeleton* skeleton = Chain();
    GFXSkinningData* data = Data(skeleton);
    for (uint32_t i = 0; i < data->GetJointCount(); ++i)
    {
        EXPECT_TRUE(MathOracle::Near(data->GetJointAt(i).skinMatrix, Matrix44(), 1e-5f)) << i;
        EXPECT_TRUE(MathOracle::Near(data->GetJointAt(i).position, skeleton->GetJointAt(i).globalPosition, 1e-5f));
    }
    // Turn the hip and move it: a vertex at the foot's bind position follows the foot.
    const Quaternion turn = AxisAngle(Vector3(0, 0, 1), 0.8f);
    ASSERT_TRUE(data->Lock(GFXSkinningData::kLockModeWrite));
    J(data, "hip").animRotation = J(data, "hip").animRotation * turn;
    J(data, "hip").animPosition = Vector3(2, 1, 0);
    data->MarkPoseChanged();
    data->Unlock();
    uint32_t foot = 0, knee = 0, hip = 0;
    skeleton->FindJoint(Key("foot"), foot);
    skeleton->FindJoint(Key("knee"), knee);
    skeleton->FindJoint(Key("hip"), hip);
    EXPECT_EQ(data->GetJointAt(knee).parentIndex, hip);
    const GFXSkinningData::Joint& f = data->GetJointAt(foot);
    const GFXSkinningData::Joint& k = data->GetJointAt(knee);
    const GFXSkinningData::Joint& h = data->GetJointAt(hip);
    // The resolve's own rules: the knee rotation composes on the hip's, its position turns with it.
    EXPECT_TRUE(MathOracle::SameRotation(
        k.rotation, k.animRotation * skeleton->GetJointAt(knee).orientation * h.rotation, 1e-5f));
    EXPECT_TRUE(MathOracle::Near(k.position, h.rotation.Rotate(k.animPosition) + h.position, 1e-5f));
    Vector3 moved;
    Matrix44::TransformPoint(moved, f.skinMatrix, skeleton->GetJointAt(foot).globalPosition);
    EXPECT_TRUE(MathOracle::Near(moved, f.position, 1e-5f));
    // A point one unit along the foot's bind x axis stays one unit from it, along its new axis.
    const Vector3 bindAxis = skeleton->GetJointAt(foot).globalRotation.Rotate(Vector3(1, 0, 0));
    Matrix44::TransformPoint(moved, f.skinMatrix, skeleton->GetJointAt(foot).globalPosition + bindAxis);
    EXPECT_TRUE(MathOracle::Near(moved, f.position + f.rotation.Rotate(Vector3(1, 0, 0)), 1e-4f));
}

TEST_F(GFXSkinningDataTest, MissingParentKeyMakesARoot)
{
    GFXSkinningData* data = Data(Skeleton({{"a", "", Vector3(), Quaternion(), Quaternion()},
                                           {"b", "nobody", Vector3(1, 0, 0), Quaternion(), Quaternion()},
                                           {"c", "a", Vector3(0, 1, 0), Quaternion(), Quaternion()}}));
    EXPECT_EQ(J(data, "b").parentIndex, GFXSkinningData::kNoParent);
    EXPECT_EQ(J(data, "a").parentIndex, GFXSkinningData::kNoParent);
    EXPECT_NE(J(data, "c").parentIndex, GFXSkinningData::kNoParent);
}

TEST_F(GFXSkinningDataTest, InputsOfTheResolveApplyAsTheJointAsks)
{
    GFXSkinningData* data = Data(Skeleton({{"root", "", Vector3(), Quaternion(), Quaternion()},
                                           {"child", "root", Vector3(1, 0, 0), Quaternion(), Quaternion()}}));
    const glm::quat halfTurn(0.0f, 0.0f, 1.0f, 0.0f); // 180 degrees about Y (w, x, y, z)
    struct Case
    {
        const char* what;
        Vector3 rootScale;
        uint32_t childFlags;
        Vector3 customTranslation;
        float translationFactor;
        float rotationFactor;
        Vector3 expectedPosition;
        Vector3 expectedScale;
    } cases[] = {
        {"uniform scale inherited", Vector3(2, 2, 2), GFXSkinningData::kJointFlagInheritUniformScale, Vector3(), 0, 0,
         Vector3(2, 0, 0), Vector3(2, 2, 2)},
        {"scale not inherited without the flag", Vector3(2, 2, 2), 0, Vector3(), 0, 0, Vector3(2, 0, 0),
         Vector3(1, 1, 1)},
        {"uneven scale not inherited", Vector3(2, 3, 2), GFXSkinningData::kJointFlagInheritUniformScale, Vector3(), 0,
         0, Vector3(2, 0, 0), Vector3(1, 1, 1)},
        {"custom translation", Vector3(1, 1, 1), 0, Vector3(0, 0, 4), 0, 0, Vector3(1, 0, 4), Vector3(1, 1, 1)},
        {"translation override halfway", Vector3(1, 1, 1), 0, Vector3(), 0.5f, 0, Vector3(0.5f, 2, 0),
         Vector3(1, 1, 1)},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(data->Lock(GFXSkinningData::kLockModeWrite));
        J(data, "root").animScale = c.rootScale;
        GFXSkinningData::Joint& child = J(data, "child");
        child.jointFlags = c.childFlags;
        child.customTranslation = c.customTranslation;
        child.translationOverrideFactor = c.translationFactor;
        child.translationOverride = Vector3(0, 4, 0);
        data->MarkPoseChanged();
        data->Unlock();
        EXPECT_TRUE(MathOracle::Near(child.position, c.expectedPosition, 1e-5f)) << c.what;
        EXPECT_TRUE(MathOracle::Near(child.scale, c.expectedScale, 1e-5f)) << c.what;
    }
    // Rotation override: all the way, and halfway towards a target 180 degrees away.
    const Quaternion target(halfTurn.x, halfTurn.y, halfTurn.z, halfTurn.w);
    for (float factor : {1.0f, 0.5f})
    {
        ASSERT_TRUE(data->Lock(GFXSkinningData::kLockModeWrite));
        J(data, "root").animScale = Vector3(1, 1, 1);
        J(data, "child").rotationOverrideFactor = factor;
        J(data, "child").rotationOverride = target;
        data->MarkPoseChanged();
        data->Unlock();
        const glm::quat expected = glm::slerp(glm::quat(1, 0, 0, 0), halfTurn, factor);
        EXPECT_TRUE(MathOracle::SameRotation(J(data, "child").rotation,
                                             Quaternion(expected.x, expected.y, expected.z, expected.w), 1e-5f))
            << factor;
    }
}

TEST_F(GFXSkinningDataTest, OneJointBoxHasNoSizeAtItsPosition)
{
    GFXSkinningData* data = Data(Skeleton({{"only", "", Vector3(3, -2, 7), Quaternion(), Quaternion()}}));
    EXPECT_EQ(data->GetBox().min, Vector3(3, -2, 7));
    EXPECT_EQ(data->GetBox().max, Vector3(3, -2, 7));
    GFXSkinningData* chain = Data(Chain());
    Box expected(chain->GetJointAt(0).position, chain->GetJointAt(0).position);
    for (uint32_t i = 1; i < chain->GetJointCount(); ++i)
        expected.Extend(Box(chain->GetJointAt(i).position, chain->GetJointAt(i).position));
    EXPECT_EQ(chain->GetBox().min, expected.min);
    EXPECT_EQ(chain->GetBox().max, expected.max);
}

TEST_F(GFXSkinningDataTest, CloneWithAnotherSkeletonTakesTheJointsItHasThenResolves)
{
    GFXSkinningData* source = Data(Skeleton({{"a", "", Vector3(), Quaternion(), Quaternion()},
                                             {"b", "a", Vector3(0, 1, 0), Quaternion(), Quaternion()}}));
    GFXSkinningData* clone = Data(Skeleton({{"b", "", Vector3(0, 1, 0), Quaternion(), Quaternion()},
                                            {"c", "b", Vector3(0, 0, 1), Quaternion(), Quaternion()}}));
    GFXSkinningData* twin = Data(source->GetSkeleton());
    ASSERT_TRUE(source->AddCloneModifier(clone));
    ASSERT_TRUE(source->AddCloneModifier(twin));
    EXPECT_FALSE(source->AddCloneModifier(clone));
    EXPECT_EQ(clone->GetReferenceCount(), 2u);

    ASSERT_TRUE(source->Lock(GFXSkinningData::kLockModeWrite));
    J(source, "a").animPosition = Vector3(9, 0, 0);
    J(source, "b").animPosition = Vector3(0, 5, 0);
    source->MarkPoseChanged();
    source->Unlock();
    EXPECT_EQ(J(clone, "b").animPosition, Vector3(0, 5, 0));
    EXPECT_EQ(J(clone, "c").animPosition, Vector3(0, 0, 1));
    // Resolved in its own hierarchy: b is a root there.
    EXPECT_EQ(J(clone, "b").position, Vector3(0, 5, 0));
    EXPECT_EQ(J(clone, "c").position, Vector3(0, 5, 1));
    // The same skeleton copies the resolved pose.
    EXPECT_EQ(J(twin, "b").position, Vector3(9, 5, 0));
    EXPECT_TRUE(MathOracle::Near(J(twin, "b").skinMatrix, J(source, "b").skinMatrix, 0.0f));

    source->RemoveAllCloneModifiers();
    EXPECT_EQ(clone->GetReferenceCount(), 1u);
}

TEST_F(GFXSkinningDataTest, ClonesThatWouldListEachOtherAreRefused)
{
    // Two clones naming each other resolved each other without end.
    GFXSkinningData* a = Data(Skeleton({{"x", "", Vector3(), Quaternion(), Quaternion()}}));
    GFXSkinningData* b = Data(Skeleton({{"x", "", Vector3(), Quaternion(), Quaternion()},
                                        {"y", "x", Vector3(), Quaternion(), Quaternion()}}));
    GFXSkinningData* c = Data(Skeleton({{"x", "", Vector3(1, 0, 0), Quaternion(), Quaternion()}}));
    EXPECT_FALSE(a->AddCloneModifier(a));
    ASSERT_TRUE(a->AddCloneModifier(b));
    ASSERT_TRUE(b->AddCloneModifier(c));
    EXPECT_FALSE(b->AddCloneModifier(a));
    EXPECT_FALSE(c->AddCloneModifier(a));
    ASSERT_TRUE(a->Lock(GFXSkinningData::kLockModeWrite));
    J(a, "x").animPosition = Vector3(0, 0, 8);
    a->MarkPoseChanged();
    a->Unlock();
    EXPECT_EQ(J(c, "x").position, Vector3(0, 0, 8));
}

// The check for a loop walked every path below the new clone by recursion:
// a chain as long as a script's skinned objects overflowed the stack, and
// masters sharing their clones level after level took time doubling with
// each level. Every data is entered once.
TEST_F(GFXSkinningDataTest, LongChainsAndSharedClonesAreCheckedInOneWalk)
{
    GFXSkeleton* skeleton = Skeleton({{"x", "", Vector3(), Quaternion(), Quaternion()}});
    std::vector<GFXSkinningData*> chain;
    for (int i = 0; i < 300000; ++i)
        chain.push_back(Data(skeleton));
    for (size_t i = 1; i < chain.size(); ++i)
        ASSERT_TRUE(chain[i - 1]->AddCloneModifier(chain[i]));
    EXPECT_FALSE(chain.back()->AddCloneModifier(chain.front()));

    // Two masters a level, each listing both data of the next: 2^63 paths.
    std::vector<std::pair<GFXSkinningData*, GFXSkinningData*>> levels;
    for (int level = 0; level < 64; ++level)
        levels.push_back({Data(skeleton), Data(skeleton)});
    for (size_t i = 1; i < levels.size(); ++i)
    {
        for (GFXSkinningData* master : {levels[i - 1].first, levels[i - 1].second})
        {
            ASSERT_TRUE(master->AddCloneModifier(levels[i].first));
            ASSERT_TRUE(master->AddCloneModifier(levels[i].second));
        }
    }
    EXPECT_TRUE(Data(skeleton)->AddCloneModifier(levels.front().first));
    EXPECT_FALSE(levels.back().second->AddCloneModifier(levels.front().first));
}

// Poses recorded from the recursive update: clones of other skeletons with
// clones of their own, a same-skeleton twin whose own clone takes nothing,
// and a clone shared by two masters, which takes both copies in list order.
TEST_F(GFXSkinningDataTest, PosesPassDownMixedSkeletonsAndASharedCloneAsRecorded)
{
    GFXSkeleton* body = Chain();
    GFXSkeleton* upper = Skeleton(
        {{"hip", "", Vector3(0, 2, 0), AxisAngle(Vector3(0, 0, 1), 0.4f), AxisAngle(Vector3(1, 0, 0), 0.1f)},
         {"knee", "hip", Vector3(0.3f, -0.4f, 0), Quaternion(), AxisAngle(Vector3(0, 1, 0), 0.7f)},
         {"tail", "knee", Vector3(0, 0, -1), AxisAngle(Vector3(0, 1, 0), 0.2f), Quaternion()}});
    GFXSkeleton* lower = Skeleton({{"knee", "", Vector3(1, 0, 0), Quaternion(), Quaternion()},
                                   {"foot", "knee", Vector3(0, -1, 0.5f), AxisAngle(Vector3(1, 0, 0), -0.6f),
                                    Quaternion()}});
    GFXSkinningData* master = Data(body);
    GFXSkinningData* a = Data(upper);
    GFXSkinningData* twin = Data(body);
    GFXSkinningData* c = Data(lower);
    GFXSkinningData* b = Data(lower);
    GFXSkinningData* d = Data(body);
    GFXSkinningData* e = Data(body);
    GFXSkinningData* f = Data(lower);
    for (const auto& link : std::vector<std::pair<GFXSkinningData*, GFXSkinningData*>>{
             {master, a}, {master, twin}, {master, c}, {a, b}, {a, e}, {b, d}, {c, e}, {twin, f}})
        ASSERT_TRUE(link.first->AddCloneModifier(link.second));
    ASSERT_TRUE(e->SetJointCustomTranslation(1, Vector3(0.2f, 0, 0)));
    ASSERT_TRUE(a->SetJointInheritsParentUniformScale(1, true));
    const Vector3 fAnimated = J(f, "foot").animPosition, fPosition = J(f, "foot").position;
    const uint32_t eResolves = e->GetResolveCount();

    ASSERT_TRUE(master->Lock(GFXSkinningData::kLockModeWrite));
    J(master, "hip").animPosition = Vector3(1, 2, 3);
    J(master, "hip").animRotation = AxisAngle(Vector3(0, 1, 0), 0.9f);
    J(master, "hip").customScale = Vector3(2, 2, 2);
    J(master, "knee").animRotation = AxisAngle(Vector3(1, 0, 0), -0.5f);
    J(master, "knee").rotationOverrideFactor = 0.5f;
    J(master, "knee").rotationOverride = AxisAngle(Vector3(0, 0, 1), 1.2f);
    J(master, "foot").translationOverrideFactor = 0.25f;
    J(master, "foot").translationOverride = Vector3(4, 0, 0);
    J(master, "foot").animScale = Vector3(1, 3, 1);
    master->MarkPoseChanged();
    master->Unlock();

    const struct
    {
        GFXSkinningData* data;
        uint32_t joint;
        Vector3 position;
        Quaternion rotation;
        Vector3 scale;
    } recorded[] = {
        {master, 0, Vector3(1.0f, 2.0f, 3.0f),
         Quaternion(0.0f, 0.434965521f, 0.0f, 0.90044713f), Vector3(2.0f, 2.0f, 2.0f)},
        {master, 1, Vector3(0.843334615f, 1.0f, 3.12432194f),
         Quaternion(-0.143185437f, 0.239738747f, 0.295707494f, 0.913553715f), Vector3(1.0f, 1.0f, 1.0f)},
        {master, 2, Vector3(1.56216252f, 0.364617229f, 2.24496841f),
         Quaternion(-0.143185437f, 0.239738747f, 0.295707494f, 0.913553715f), Vector3(1.0f, 3.0f, 1.0f)},
        {a, 0, Vector3(1.0f, 2.0f, 3.0f),
         Quaternion(0.0450036004f, 0.434421927f, -0.0217392147f, 0.899321795f), Vector3(2.0f, 2.0f, 2.0f)},
        {a, 1, Vector3(1.59297717f, 0.994602919f, 2.56208444f),
         Quaternion(-0.0603277907f, 0.489874721f, 0.214617938f, 0.84280622f), Vector3(1.0f, 1.0f, 1.0f)},
        {a, 2, Vector3(0.843334615f, 1.0174073f, 3.22353435f),
         Quaternion(-0.0814524442f, 0.403287143f, 0.207523003f, 0.887501597f), Vector3(1.0f, 1.0f, 1.0f)},
        {c, 0, Vector3(0.0f, -0.5f, 0.100000001f),
         Quaternion(-0.130405009f, 0.0f, 0.297619373f, 0.945736468f), Vector3(1.0f, 1.0f, 1.0f)},
        {c, 1, Vector3(0.912324786f, -0.755253732f, -0.0291398708f),
         Quaternion(-0.130405009f, 0.0f, 0.297619373f, 0.945736468f), Vector3(1.0f, 3.0f, 1.0f)},
        {b, 0, Vector3(0.0f, -0.5f, 0.100000001f),
         Quaternion(-0.130405009f, 0.0f, 0.297619373f, 0.945736468f), Vector3(1.0f, 1.0f, 1.0f)},
        {b, 1, Vector3(-0.601749897f, -1.41216326f, 0.33633703f),
         Quaternion(-0.404064894f, 0.0879525393f, 0.284326643f, 0.86495924f), Vector3(1.0f, 1.0f, 1.0f)},
        {d, 0, Vector3(0.0f, 1.0f, 0.0f),
         Quaternion(0.0f, 0.247403964f, 0.0f, 0.968912423f), Vector3(1.0f, 1.0f, 1.0f)},
        {d, 1, Vector3(-0.0479425527f, 0.5f, 0.087758258f),
         Quaternion(-0.138923422f, 0.138923422f, 0.316260606f, 0.928105474f), Vector3(1.0f, 1.0f, 1.0f)},
        {d, 2, Vector3(-0.769261181f, -0.346358597f, 0.203415588f),
         Quaternion(-0.406992555f, 0.226180017f, 0.261080623f, 0.8455984f), Vector3(1.0f, 1.0f, 1.0f)},
        {e, 0, Vector3(1.0f, 2.0f, 3.0f),
         Quaternion(0.0f, 0.434965521f, 0.0f, 0.90044713f), Vector3(2.0f, 2.0f, 2.0f)},
        {e, 1, Vector3(0.96517843f, 0.960266113f, 3.27786446f),
         Quaternion(-0.143185437f, 0.239738747f, 0.295707494f, 0.913553715f), Vector3(1.0f, 1.0f, 1.0f)},
        {e, 2, Vector3(1.65354538f, 0.334816813f, 2.3601253f),
         Quaternion(-0.143185437f, 0.239738747f, 0.295707494f, 0.913553715f), Vector3(1.0f, 3.0f, 1.0f)},
    };
    for (const auto& r : recorded)
    {
        const GFXSkinningData::Joint& joint = r.data->GetJointAt(r.joint);
        const Vector3 rotation(joint.rotation.x, joint.rotation.y, joint.rotation.z);
        EXPECT_TRUE(MathOracle::Near(joint.position, r.position, 1e-6f)) << r.joint;
        EXPECT_TRUE(MathOracle::Near(rotation, Vector3(r.rotation.x, r.rotation.y, r.rotation.z), 1e-6f)) << r.joint;
        EXPECT_NEAR(joint.rotation.w, r.rotation.w, 1e-6f) << r.joint;
        EXPECT_TRUE(MathOracle::Near(joint.scale, r.scale, 1e-6f)) << r.joint;
    }
    // The twin shares the master's skeleton: it takes the resolved pose.
    for (uint32_t i = 0; i < master->GetJointCount(); ++i)
    {
        EXPECT_EQ(twin->GetJointAt(i).position, master->GetJointAt(i).position) << i;
        EXPECT_EQ(twin->GetJointAt(i).scale, master->GetJointAt(i).scale) << i;
    }
    EXPECT_EQ(J(f, "foot").animPosition, fAnimated);
    EXPECT_EQ(J(f, "foot").position, fPosition);
    for (GFXSkinningData* data : {a, b, c, d, e, f})
        EXPECT_EQ(data->GetLockMode(), GFXSkinningData::kLockModeNone);
    EXPECT_EQ(e->GetResolveCount(), eResolves + 1); // once for both masters
}

// Each clone of another skeleton resolved its own clones by recursion: a
// chain as long as a script's skinned objects overflowed the stack on every
// update, and so did its destruction when the last reference to each link
// was its master's.
TEST_F(GFXSkinningDataTest, LongCloneChainsUpdateAndGoWithoutRecursing)
{
    GFXSkeleton* skeletons[2] = {Skeleton({{"x", "", Vector3(), Quaternion(), Quaternion()}}),
                                 Skeleton({{"x", "", Vector3(1, 0, 0), Quaternion(), Quaternion()}})};
    enum Order
    {
        kFirstToLast,
        kLastToFirst,
        kClonesRemovedAtTheHead
    };
    for (Order order : {kFirstToLast, kLastToFirst, kClonesRemovedAtTheHead})
    {
        std::vector<GFXSkinningData*> chain;
        for (uint32_t i = 0; i < 300000; ++i)
        {
            chain.push_back(Memory::New<GFXSkinningData>(kMemCategoryMeshes));
            ASSERT_TRUE(chain.back()->SetSkeleton(skeletons[i % 2]));
            if (i)
            {
                ASSERT_TRUE(chain[i - 1]->AddCloneModifier(chain[i]));
            }
        }
        const uint32_t resolves = chain.back()->GetResolveCount();
        ASSERT_TRUE(chain[0]->SetJointCustomScale(0, Vector3(1, 2, 3)));
        EXPECT_EQ(chain.back()->GetJointAt(0).scale, Vector3(1, 2, 3)) << order;
        EXPECT_EQ(chain.back()->GetResolveCount(), resolves + 1) << order;

        if (order == kFirstToLast)
        {
            for (GFXSkinningData* data : chain)
                data->Release();
            continue;
        }
        for (size_t i = chain.size(); i-- > 1;)
            chain[i]->Release();
        if (order == kClonesRemovedAtTheHead)
            chain[0]->RemoveAllCloneModifiers();
        chain[0]->Release();
    }
}

// Two data a level, each master listing both of the next level: the
// recursive update resolved a level once per path to it, 2^63 times at the
// bottom. A clone that another holder has locked keeps its lock and pose,
// and what is reached through other masters still updates.
TEST_F(GFXSkinningDataTest, SharedClonesResolveOncePerUpdate)
{
    GFXSkeleton* skeletons[2] = {Skeleton({{"x", "", Vector3(), Quaternion(), Quaternion()}}),
                                 Skeleton({{"x", "", Vector3(0, 1, 0), Quaternion(), Quaternion()}})};
    GFXSkinningData* master = Data(skeletons[1]);
    std::vector<std::pair<GFXSkinningData*, GFXSkinningData*>> levels;
    for (int level = 0; level < 64; ++level)
        levels.push_back({Data(skeletons[level % 2]), Data(skeletons[level % 2])});
    ASSERT_TRUE(master->AddCloneModifier(levels[0].first));
    ASSERT_TRUE(master->AddCloneModifier(levels[0].second));
    for (size_t i = 1; i < levels.size(); ++i)
    {
        for (GFXSkinningData* from : {levels[i - 1].first, levels[i - 1].second})
        {
            ASSERT_TRUE(from->AddCloneModifier(levels[i].first));
            ASSERT_TRUE(from->AddCloneModifier(levels[i].second));
        }
    }
    GFXSkinningData* held = levels[30].second;
    ASSERT_TRUE(held->Lock(GFXSkinningData::kLockModeRead));
    std::vector<uint32_t> resolves;
    for (const auto& level : levels)
        resolves.insert(resolves.end(), {level.first->GetResolveCount(), level.second->GetResolveCount()});

    ASSERT_TRUE(master->SetJointCustomScale(0, Vector3(2, 2, 2)));
    for (size_t i = 0; i < levels.size(); ++i)
    {
        const GFXSkinningData* pair[2] = {levels[i].first, levels[i].second};
        for (int k = 0; k < 2; ++k)
        {
            const bool skipped = pair[k] == held;
            EXPECT_EQ(pair[k]->GetResolveCount() - resolves[2 * i + k], skipped ? 0u : 1u) << i;
            EXPECT_EQ(pair[k]->GetJointAt(0).scale, skipped ? Vector3(1, 1, 1) : Vector3(2, 2, 2)) << i;
            EXPECT_EQ(pair[k]->GetLockMode(), skipped ? GFXSkinningData::kLockModeRead : GFXSkinningData::kLockModeNone)
                << i;
        }
    }
    held->Unlock();
}

// Without memory for the walk's lists an update passes less or nothing on,
// but it leaves no clone locked or marked: the next update reaches them all,
// each resolved once.
TEST_F(GFXSkinningDataTest, AnUpdateWithoutMemoryLeavesTheCloneGraphAsItFoundIt)
{
    GFXSkeleton* skeletons[2] = {Skeleton({{"x", "", Vector3(), Quaternion(), Quaternion()}}),
                                 Skeleton({{"x", "", Vector3(0, 1, 0), Quaternion(), Quaternion()}})};
    GFXSkinningData* master = Data(skeletons[0]);
    std::vector<GFXSkinningData*> clones;
    for (int i = 0; i < 40; ++i)
    {
        clones.push_back(Data(skeletons[(i / 10 + 1) % 2]));
        // Four levels of ten, each clone under one or two of the level above.
        for (int k = 0; i >= 10 && k <= i % 2; ++k)
            ASSERT_TRUE(clones[(i / 10 - 1) * 10 + (i + 3 * k) % 10]->AddCloneModifier(clones.back()));
        if (i < 10)
        {
            ASSERT_TRUE(master->AddCloneModifier(clones.back()));
        }
    }
    for (int successes = 0; successes < 6; ++successes)
    {
        SCOPED_TRACE(successes);
        const uint32_t failed = Memory::GetFailedAllocationCount();
        Memory::FailAllocationsAfter(successes);
        master->SetJointCustomScale(0, Vector3(1, 1, 1 + successes));
        Memory::FailAllocationsAfter(-1);
        ASSERT_GT(Memory::GetFailedAllocationCount(), failed);
        std::vector<uint32_t> resolves;
        for (GFXSkinningData* clone : clones)
        {
            EXPECT_EQ(clone->GetLockMode(), GFXSkinningData::kLockModeNone);
            resolves.push_back(clone->GetResolveCount());
        }
        ASSERT_TRUE(master->SetJointCustomScale(0, Vector3(2, 2, 3 + successes)));
        for (size_t i = 0; i < clones.size(); ++i)
        {
            EXPECT_EQ(clones[i]->GetJointAt(0).scale, Vector3(2, 2, 3 + successes)) << i;
            EXPECT_EQ(clones[i]->GetResolveCount(), resolves[i] + 1) << i;
        }
    }
}

TEST_F(GFXSkinningDataTest, AttachedTransformsFollowTheirJointAndSurviveAReset)
{
    GFXSkinningData* data = Data(Chain());
    Transform transform;
    ASSERT_TRUE(data->AttachTransform(Key("knee"), &transform));
    EXPECT_FALSE(data->AttachTransform(Key("elbow"), &transform));
    ASSERT_TRUE(data->Lock(GFXSkinningData::kLockModeWrite));
    J(data, "hip").animPosition = Vector3(5, 0, 0);
    J(data, "knee").customScale = Vector3(2, 2, 2);
    data->MarkPoseChanged();
    data->Unlock();
    EXPECT_EQ(transform.GetTranslation(), J(data, "knee").position);
    EXPECT_EQ(transform.GetRotation(), J(data, "knee").rotation);
    EXPECT_EQ(transform.GetScale(), Vector3(2, 2, 2));
    EXPECT_TRUE(transform.GetFlags() & Transform::kFlagHasScale);

    data->ResetPose();
    EXPECT_TRUE(J(data, "knee").jointFlags & GFXSkinningData::kJointFlagHasAttachedTransforms);
    EXPECT_EQ(transform.GetTranslation(), J(data, "knee").position);
    EXPECT_EQ(transform.GetScale(), Vector3(1, 1, 1));
    EXPECT_FALSE(transform.GetFlags() & Transform::kFlagHasScale);
    data->DetachTransform(Key("knee"), &transform);
    EXPECT_FALSE(J(data, "knee").jointFlags & GFXSkinningData::kJointFlagHasAttachedTransforms);
}

TEST_F(GFXSkinningDataTest, ParentLoopEndsInsteadOfRecursingForever)
{
    // Parent indices that point at each other recursed without bound.
    GFXSkinningData* data = Data(Skeleton({{"a", "", Vector3(1, 0, 0), Quaternion(), Quaternion()},
                                           {"b", "a", Vector3(0, 1, 0), Quaternion(), Quaternion()}}));
    uint32_t a = 0, b = 0;
    data->GetSkeleton()->FindJoint(Key("a"), a);
    data->GetSkeleton()->FindJoint(Key("b"), b);
    ASSERT_TRUE(data->Lock(GFXSkinningData::kLockModeWrite));
    data->GetJointAt(a).parentIndex = b;
    data->MarkPoseChanged();
    data->Unlock();
    EXPECT_TRUE(data->GetJointAt(a).jointFlags & GFXSkinningData::kJointFlagResolved);
    EXPECT_TRUE(data->GetJointAt(b).jointFlags & GFXSkinningData::kJointFlagResolved);
}

} // namespace
