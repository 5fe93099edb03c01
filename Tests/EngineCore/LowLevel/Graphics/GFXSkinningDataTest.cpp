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
