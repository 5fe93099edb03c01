/*
 * Checks how skinning data turns a skeleton's bind pose and per-joint inputs into resolved joint
 * poses, and how those poses pass on to clones. The fixture builds skeletons from JointSpec lists
 * and owns a reference to what it creates; tests take a write lock, change joints through J, call
 * MarkPoseChanged and Unlock, and then read the resolved pose. PoseOracle repeats the same rules
 * in double precision with GLM for the mixed clone graph. Other tests cover lock modes, attached
 * transforms, refused clone loops, very long or heavily shared clone graphs and updates that run
 * out of memory.
 */
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"

#include "MathOracle.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Joints refer to their parents by name, so a list may hold them in whatever order. A parent name
// that no joint has is allowed too and makes a root.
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

// Skeletons find joints by the CRC32 of their names. Lookups and parent links both go through this
// function, so they agree.
uint32_t Key(const char* name) { return ComputeCRC32OfString(name); }

// The pose rule worked out apart from the engine, in double precision, from
// a skeleton's joint specs: each joint's local pose (the animated one, its
// orientation, custom scale and translation, overrides) combined with its
// parent's resolved pose; quaternion products are Hamilton's and q turns a
// vector v as conj(q) v q.
class PoseOracle
{
public:
    // The fields down to the overrides are inputs; the last four are results that Update resets
    // and Resolve fills in. An override factor of 0 switches that override off, and parent -1
    // marks a root.
    struct Joint
    {
        std::string name;
        int parent = -1;
        glm::dvec3 animPosition{0.0}, animScale{1.0}, customScale{1.0}, customTranslation{0.0};
        glm::dquat animRotation{1, 0, 0, 0}, orientation{1, 0, 0, 0};
        bool inheritsUniformScale = false;
        double translationFactor = 0.0, rotationFactor = 0.0;
        glm::dvec3 translationOverride{0.0};
        glm::dquat rotationOverride{1, 0, 0, 0};
        // The resolved pose.
        glm::dvec3 position{0.0}, scale{1.0};
        glm::dquat rotation{1, 0, 0, 0};
        bool resolved = false;
    };

    // The address of the spec list serves as the skeleton's identity. Oracles for data that share
    // a skeleton must therefore be given the same vector, not an equal copy, and that vector must
    // outlive them.
    explicit PoseOracle(const std::vector<JointSpec>& specs) : m_skeleton(&specs)
    {
        for (const JointSpec& spec : specs)
        {
            Joint joint;
            joint.name = spec.name;
            // Scans the whole list, so a parent may come after its child. Without a match, as with
            // the empty name of a root, parent stays -1.
            for (size_t i = 0; i < specs.size(); ++i)
                joint.parent = spec.parent == std::string(specs[i].name) ? int(i) : joint.parent;
            joint.animPosition = V(spec.position);
            joint.animRotation = Q(spec.rotation);
            joint.orientation = Q(spec.orientation);
            m_joints.push_back(joint);
        }
    }

    static glm::dvec3 V(const Vector3& v) { return {v.x, v.y, v.z}; }
    static glm::dquat Q(const Quaternion& q) { return {q.w, q.x, q.y, q.z}; }
    // Note the order conj(q) v q, which turns the opposite way from q v conj(q). With q a quarter
    // turn about Z (w = z = 0.707), the vector (1, 0, 0) becomes (0, -1, 0). It also means that in
    // a product a * b, a is applied first.
    static glm::dvec3 Turn(const glm::dvec3& v, const glm::dquat& q)
    {
        const glm::dquat turned = glm::conjugate(q) * glm::dquat(0.0, v.x, v.y, v.z) * q;
        return {turned.x, turned.y, turned.z};
    }

    // On an unknown name the test fails but goes on, so a valid reference is still needed; the
    // first joint serves, which requires a list that isn't empty.
    Joint& At(const std::string& name)
    {
        for (Joint& joint : m_joints)
            if (joint.name == name)
                return joint;
        ADD_FAILURE() << name;
        return m_joints[0];
    }
    const std::vector<Joint>& Joints() const { return m_joints; }
    // Keeps a bare pointer, so the clone must outlive this oracle. The links must not form a loop,
    // because Update follows them by recursion with nothing to stop it.
    void AddClone(PoseOracle* clone) { m_clones.push_back(clone); }

    // Resolves every joint, then passes the pose down to the clones, each
    // in list order with its own clones: the joints the clone's skeleton
    // names take the animated pose, overrides and custom scale; a clone of
    // the same skeleton takes the resolved pose as it is, any other resolves.
    void Update()
    {
        // The whole list is reset before a joint is resolved, since Resolve may jump ahead to a
        // parent further down. Starting again from the animated values also keeps a second Update
        // from building on the pose left by the first.
        for (Joint& joint : m_joints)
        {
            joint.position = joint.animPosition;
            joint.rotation = joint.animRotation * joint.orientation;
            joint.scale = joint.animScale * joint.customScale;
            joint.resolved = false;
        }
        for (size_t i = 0; i < m_joints.size(); ++i)
            Resolve(i);
        for (PoseOracle* clone : m_clones)
        {
            for (const Joint& from : m_joints)
            {
                for (Joint& to : clone->m_joints)
                {
                    if (to.name != from.name)
                        continue;
                    to.animPosition = from.animPosition;
                    to.animRotation = from.animRotation;
                    to.animScale = from.animScale;
                    to.customScale = from.customScale;
                    to.translationFactor = from.translationFactor;
                    to.translationOverride = from.translationOverride;
                    to.rotationFactor = from.rotationFactor;
                    to.rotationOverride = from.rotationOverride;
                    // Custom translation and the uniform scale flag are not among the copied
                    // inputs; a clone keeps its own. With the same skeleton the resolved pose is
                    // copied as well, and so carries whatever the master's own settings did to it.
                    if (clone->m_skeleton != m_skeleton)
                        continue;
                    to.position = from.position;
                    to.rotation = from.rotation;
                    to.scale = from.scale;
                }
            }
            // A clone of the same skeleton has its pose already and is not updated, so its own
            // clones receive nothing. The engine is held to the same rule through f in the mixed
            // skeleton test.
            if (clone->m_skeleton != m_skeleton)
                clone->Update();
        }
    }

private:
    // Resolves the parent first and marks the joint done last, so a parent shared by several
    // children is worked out once. The recursion relies on parent links without loops.
    void Resolve(size_t index)
    {
        Joint& joint = m_joints[index];
        if (joint.resolved)
            return;
        if (joint.parent >= 0)
        {
            Resolve(size_t(joint.parent));
            const Joint& parent = m_joints[size_t(joint.parent)];
            // The rotation must be composed before the position is finished, because the custom
            // translation below is turned by the joint's new rotation rather than its parent's.
            joint.rotation = joint.rotation * parent.rotation;
            // The parent's scale stretches the offset whether or not the joint inherits that
            // scale: an offset of (1, 0, 0) below a parent scaled by 2 lands 2 units away.
            joint.position = Turn(joint.position * parent.scale, parent.rotation) + parent.position;
            if (joint.customTranslation != glm::dvec3(0.0))
                joint.position += Turn(joint.customTranslation, joint.rotation);
            const glm::dvec3& s = parent.scale;
            // Scale is handed down only when the three parts of the parent's scale agree, so (2,
            // 2, 2) passes and (2, 3, 2) does not.
            if (joint.inheritsUniformScale && std::fabs(s.x - s.y) < 1e-6 && std::fabs(s.y - s.z) < 1e-6)
                joint.scale *= s;
        }
        // Overrides come after the parent's pose and work in the same space as the resolved
        // position. With factor 0.5, position (1, 0, 0) and target (0, 4, 0) give (0.5, 2, 0).
        // Children resolve against the overridden pose.
        if (joint.translationFactor > 1e-6)
            joint.position += joint.translationFactor * (joint.translationOverride - joint.position);
        if (joint.rotationFactor > 1e-6)
        {
            glm::dquat target = joint.rotationOverride;
            double c = glm::dot(joint.rotation, target);
            // A negative dot product means the target lies the long way round. Its negation is the
            // same rotation, so flipping it makes the blend take the shorter arc.
            if (c < 0.0)
            {
                target = -target;
                c = -c;
            }
            const double f = joint.rotationFactor;
            double w0 = 1.0 - f, w1 = f;
            // Close to equal rotations make sin(a) approach 0, which the division can't take, so
            // the linear weights stay in that case. For a half turn the dot product is 0 and a is
            // 90 degrees; factor 0.5 then gives both weights 0.707, which is a quarter turn.
            if (1.0 - c > 1e-6)
            {
                const double a = std::acos(c);
                w0 = std::sin((1.0 - f) * a) / std::sin(a);
                w1 = std::sin(f * a) / std::sin(a);
            }
            joint.rotation = w0 * joint.rotation + w1 * target;
        }
        joint.resolved = true;
    }

    const std::vector<JointSpec>* m_skeleton;
    std::vector<Joint> m_joints;
    std::vector<PoseOracle*> m_clones;
};

class GFXSkinningDataTest : public ::testing::Test
{
protected:
    // Drops the fixture's own reference to each object. Tests must not release what Skeleton or
    // Data returned, and reference counts they check include this one.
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
            // Key 0 means no parent, so an empty name must not be hashed into a key.
            joint.parentKey = spec.parent[0] ? Key(spec.parent) : 0;
            EXPECT_TRUE(skeleton->AddJoint(spec.name, joint));
        }
        // Global bind poses depend on the parents, so they are computed once the whole list has
        // been added.
        skeleton->ComputeGlobalBindPose();
        m_skeletons.push_back(skeleton);
        return skeleton;
    }
    GFXSkinningData* Data(GFXSkeleton* skeleton)
    {
        GFXSkinningData* data = Memory::New<GFXSkinningData>(kMemCategoryMeshes);
        // Setting the skeleton also poses the joints from its bind pose; tests read positions
        // straight after this without an update.
        EXPECT_TRUE(data->SetSkeleton(skeleton));
        m_data.push_back(data);
        return data;
    }
    static GFXSkinningData::Joint& J(GFXSkinningData* data, const char* name)
    {
        // If the lookup fails the index stays 0, so the test is marked as failed and continues on
        // joint 0. The reference points into the data, so it shows new values after a later
        // resolve.
        uint32_t index = 0;
        EXPECT_TRUE(data->GetSkeleton()->FindJoint(Key(name), index)) << name;
        return data->GetJointAt(index);
    }
    // A chain hip -> knee -> foot with turns, orientations and offsets.
    static std::vector<JointSpec> ChainSpecs()
    {
        return {{"hip", "", Vector3(0, 1, 0), AxisAngle(Vector3(0, 1, 0), 0.5f), Quaternion()},
                {"knee", "hip", Vector3(0, -0.5f, 0.1f), AxisAngle(Vector3(1, 0, 0), 0.3f),
                 AxisAngle(Vector3(0, 0, 1), 0.2f)},
                {"foot", "knee", Vector3(0.2f, -0.5f, 0), Quaternion(), Quaternion()}};
    }
    GFXSkeleton* Chain() { return Skeleton(ChainSpecs()); }

    std::vector<GFXSkeleton*> m_skeletons;
    std::vector<GFXSkinningData*> m_data;
};

TEST_F(GFXSkinningDataTest, LockModesDecideWhetherUnlockResolves)
{
    GFXSkinningData* data = Data(Skeleton({{"root", "", Vector3(1, 2, 3), Quaternion(), Quaternion()}}));
    ASSERT_EQ(J(data, "root").position, Vector3(1, 2, 3));
    // The cases share one data, and their order helps: the first leaves animPosition at (4, 5, 6)
    // without resolving it, so an unlock in the second that resolved for no reason would replace
    // the marker position and be seen.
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
            // Marking sets the dirty bit even under a read lock, but the unlock of a read lock
            // must clear it without acting on it.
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
    // Refused locks are not counted, so this one call ends the write lock and runs the resolve.
    data->Unlock();
    EXPECT_EQ(J(data, "root").position, Vector3(0, 3, 0));
    // Readers share.
    ASSERT_TRUE(data->Lock(GFXSkinningData::kLockModeRead));
    EXPECT_TRUE(data->Lock(GFXSkinningData::kLockModeRead));
    EXPECT_FALSE(data->Lock(GFXSkinningData::kLockModeWrite));
    // A granted read lock needs its own Unlock. The writer, refused while readers hold the data,
    // gets in after both calls.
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
        // A skin matrix carries a vertex from the bind pose to the current pose. Before a joint
        // has moved the two are the same, which leaves the identity.
        EXPECT_TRUE(MathOracle::Near(data->GetJointAt(i).skinMatrix, Matrix44(), 1e-5f)) << i;
        EXPECT_TRUE(MathOracle::Near(data->GetJointAt(i).position, skeleton->GetJointAt(i).globalPosition, 1e-5f));
    }
    // Turn the hip and move it: a vertex at the foot's bind position follows the foot.
    const Quaternion turn = AxisAngle(Vector3(0, 0, 1), 0.8f);
    ASSERT_TRUE(data->Lock(GFXSkinningData::kLockModeWrite));
    // The left factor applies first, so the extra turn comes after the hip's own animated
    // rotation.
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
    // The full rule also multiplies the offset by the parent's scale, which is left out here
    // because the hip's scale is 1.
    EXPECT_TRUE(MathOracle::Near(k.position, h.rotation.Rotate(k.animPosition) + h.position, 1e-5f));
    Vector3 moved;
    Matrix44::TransformPoint(moved, f.skinMatrix, skeleton->GetJointAt(foot).globalPosition);
    EXPECT_TRUE(MathOracle::Near(moved, f.position, 1e-5f));
    // A point one unit along the foot's bind x axis stays one unit from it, along its new axis.
    const Vector3 bindAxis = skeleton->GetJointAt(foot).globalRotation.Rotate(Vector3(1, 0, 0));
    // The joint's own position would come out right even if the matrix turned vertices the wrong
    // way about it. A second point off the joint checks the rotation part.
    Matrix44::TransformPoint(moved, f.skinMatrix, skeleton->GetJointAt(foot).globalPosition + bindAxis);
    EXPECT_TRUE(MathOracle::Near(moved, f.position + f.rotation.Rotate(Vector3(1, 0, 0)), 1e-4f));
}

TEST_F(GFXSkinningDataTest, MissingParentKeyMakesARoot)
{
    GFXSkinningData* data = Data(Skeleton({{"a", "", Vector3(), Quaternion(), Quaternion()},
                                           {"b", "nobody", Vector3(1, 0, 0), Quaternion(), Quaternion()},
                                           {"c", "a", Vector3(0, 1, 0), Quaternion(), Quaternion()}}));
    // The key of "nobody" is not 0, yet the skeleton has no such joint, so b must end up like the
    // real root a. Joint c shows that a parent which exists is still linked.
    EXPECT_EQ(J(data, "b").parentIndex, GFXSkinningData::kNoParent);
    EXPECT_EQ(J(data, "a").parentIndex, GFXSkinningData::kNoParent);
    EXPECT_NE(J(data, "c").parentIndex, GFXSkinningData::kNoParent);
}

TEST_F(GFXSkinningDataTest, InputsOfTheResolveApplyAsTheJointAsks)
{
    GFXSkinningData* data = Data(Skeleton({{"root", "", Vector3(), Quaternion(), Quaternion()},
                                           {"child", "root", Vector3(1, 0, 0), Quaternion(), Quaternion()}}));
    const glm::quat halfTurn(0.0f, 0.0f, 1.0f, 0.0f); // 180 degrees about Y (w, x, y, z)
    // The child's bind offset is (1, 0, 0), so a root scale of 2 puts it at (2, 0, 0) with or
    // without the flag; the flag decides only about the child's own scale. The custom translation
    // simply adds: (1, 0, 0) + (0, 0, 4).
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
        // This reference is used again after Unlock, because the resolve writes its results into
        // the same joint.
        GFXSkinningData::Joint& child = J(data, "child");
        child.jointFlags = c.childFlags;
        child.customTranslation = c.customTranslation;
        child.translationOverrideFactor = c.translationFactor;
        // Set in every case, but it has no effect while the factor is 0.
        child.translationOverride = Vector3(0, 4, 0);
        data->MarkPoseChanged();
        data->Unlock();
        EXPECT_TRUE(MathOracle::Near(child.position, c.expectedPosition, 1e-5f)) << c.what;
        EXPECT_TRUE(MathOracle::Near(child.scale, c.expectedScale, 1e-5f)) << c.what;
    }
    // Rotation override: all the way, and halfway towards a target 180 degrees away.
    const Quaternion target(halfTurn.x, halfTurn.y, halfTurn.z, halfTurn.w);
    // The translation factor of 0.5 from the last case is still in force here. It moves the
    // child's position but not its rotation, and only the rotation is compared.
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
    // A box grown from the origin instead of from the joint would have a minimum of (0, -2, 0) and
    // a maximum of (3, 0, 7).
    EXPECT_EQ(data->GetBox().min, Vector3(3, -2, 7));
    EXPECT_EQ(data->GetBox().max, Vector3(3, -2, 7));
    GFXSkinningData* chain = Data(Chain());
    // Seeded with the first joint rather than an empty box. Extending picks among existing
    // coordinates and computes none, so the results can be compared exactly.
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
    // A clone already in the list is refused and must not gain another reference: the count of 2
    // is the fixture's and the source's.
    EXPECT_FALSE(source->AddCloneModifier(clone));
    EXPECT_EQ(clone->GetReferenceCount(), 2u);

    ASSERT_TRUE(source->Lock(GFXSkinningData::kLockModeWrite));
    J(source, "a").animPosition = Vector3(9, 0, 0);
    J(source, "b").animPosition = Vector3(0, 5, 0);
    source->MarkPoseChanged();
    source->Unlock();
    EXPECT_EQ(J(clone, "b").animPosition, Vector3(0, 5, 0));
    // The source has no joint c, so the clone's c keeps its bind offset. Likewise a exists only in
    // the source and moves nothing directly.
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
    // Adding a below b would close a loop of two, and the next call one of three through b. A
    // refusal must leave the accepted links as they were, which the update from a to c then
    // confirms.
    EXPECT_FALSE(b->AddCloneModifier(a));
    EXPECT_FALSE(c->AddCloneModifier(a));
    ASSERT_TRUE(a->Lock(GFXSkinningData::kLockModeWrite));
    J(a, "x").animPosition = Vector3(0, 0, 8);
    a->MarkPoseChanged();
    a->Unlock();
    // The pose crosses two links and replaces the animated position (1, 0, 0) that c had from its
    // own skeleton.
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
    // Links are added from the head down, so each new clone still has no clones and its check is
    // short. Only the closing link from the last data to the first has to search the entire chain.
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
    // This link is allowed, so no early hit can end the search: the whole graph below must be
    // covered before it is accepted. The next call does close a loop, from the lowest level back
    // to the top.
    EXPECT_TRUE(Data(skeleton)->AddCloneModifier(levels.front().first));
    EXPECT_FALSE(levels.back().second->AddCloneModifier(levels.front().first));
}

// Poses passed down clones of other skeletons with clones of their own, a
// same-skeleton twin whose own clone takes nothing, and a clone shared by two
// masters, which takes both copies in list order: each pose as the rule gives
// it from the skeletons' bind data and the inputs.
TEST_F(GFXSkinningDataTest, PosesPassDownMixedSkeletonsAndASharedCloneByTheRule)
{
    const std::vector<JointSpec> bodySpecs = ChainSpecs();
    // Both lists give the shared joints other bind values than the body has, so a joint that
    // wrongly kept its own values, or wrongly took its master's, shows in the result.
    const std::vector<JointSpec> upperSpecs = {
        {"hip", "", Vector3(0, 2, 0), AxisAngle(Vector3(0, 0, 1), 0.4f), AxisAngle(Vector3(1, 0, 0), 0.1f)},
        {"knee", "hip", Vector3(0.3f, -0.4f, 0), Quaternion(), AxisAngle(Vector3(0, 1, 0), 0.7f)},
        {"tail", "knee", Vector3(0, 0, -1), AxisAngle(Vector3(0, 1, 0), 0.2f), Quaternion()}};
    const std::vector<JointSpec> lowerSpecs = {
        {"knee", "", Vector3(1, 0, 0), Quaternion(), Quaternion()},
        {"foot", "knee", Vector3(0, -1, 0.5f), AxisAngle(Vector3(1, 0, 0), -0.6f), Quaternion()}};
    GFXSkeleton* body = Skeleton(bodySpecs);
    GFXSkeleton* upper = Skeleton(upperSpecs);
    GFXSkeleton* lower = Skeleton(lowerSpecs);
    GFXSkinningData* master = Data(body);
    GFXSkinningData* a = Data(upper);
    GFXSkinningData* twin = Data(body);
    GFXSkinningData* c = Data(lower);
    GFXSkinningData* b = Data(lower);
    GFXSkinningData* d = Data(body);
    GFXSkinningData* e = Data(body);
    GFXSkinningData* f = Data(lower);
    PoseOracle oMaster(bodySpecs), oA(upperSpecs), oTwin(bodySpecs), oC(lowerSpecs), oB(lowerSpecs),
        oD(bodySpecs), oE(bodySpecs), oF(lowerSpecs);
    // The graph is master to a, twin and c; a to b and e; b to d; c to e; twin to f. Clones are
    // visited in the order they were added, and e lies below both a and c: a gives it hip and
    // knee, c gives it knee and foot.
    const std::vector<std::pair<std::pair<GFXSkinningData*, GFXSkinningData*>, std::pair<PoseOracle*, PoseOracle*>>>
        links = {{{master, a}, {&oMaster, &oA}}, {{master, twin}, {&oMaster, &oTwin}},
                 {{master, c}, {&oMaster, &oC}}, {{a, b}, {&oA, &oB}},
                 {{a, e}, {&oA, &oE}},           {{b, d}, {&oB, &oD}},
                 {{c, e}, {&oC, &oE}},           {{twin, f}, {&oTwin, &oF}}};
    for (const auto& link : links)
    {
        ASSERT_TRUE(link.first.first->AddCloneModifier(link.first.second));
        link.second.first->AddClone(link.second.second);
    }
    // The skeleton numbers its joints in its own order: the knee's index is
    // looked up.
    uint32_t bodyKnee = 0, upperKnee = 0;
    ASSERT_TRUE(body->FindJoint(Key("knee"), bodyKnee));
    ASSERT_TRUE(upper->FindJoint(Key("knee"), upperKnee));
    ASSERT_TRUE(e->SetJointCustomTranslation(bodyKnee, Vector3(0.2f, 0, 0)));
    // The float literal is deliberate in effect: the oracle gets the same rounded 0.2 as the
    // engine, where a double literal would differ slightly.
    oE.At("knee").customTranslation = glm::dvec3(0.2f, 0, 0);
    // The master's hip later gets scale (2, 2, 2), which is uniform, so with this flag the knee of
    // a takes it on. The flag belongs to a and doesn't travel to b or e.
    ASSERT_TRUE(a->SetJointInheritsParentUniformScale(upperKnee, true));
    oA.At("knee").inheritsUniformScale = true;
    const Vector3 fAnimated = J(f, "foot").animPosition, fPosition = J(f, "foot").position;
    // Read after the setter above, so a resolve caused by that call is not counted against the
    // master's update.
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
    // The oracle gets the same inputs by hand. A change to the values written under the lock must
    // be repeated here, or the two sides pose different joints.
    PoseOracle::Joint& hip = oMaster.At("hip");
    hip.animPosition = glm::dvec3(1, 2, 3);
    hip.animRotation = PoseOracle::Q(AxisAngle(Vector3(0, 1, 0), 0.9f));
    hip.customScale = glm::dvec3(2, 2, 2);
    PoseOracle::Joint& knee = oMaster.At("knee");
    knee.animRotation = PoseOracle::Q(AxisAngle(Vector3(1, 0, 0), -0.5f));
    knee.rotationFactor = 0.5;
    knee.rotationOverride = PoseOracle::Q(AxisAngle(Vector3(0, 0, 1), 1.2f));
    PoseOracle::Joint& foot = oMaster.At("foot");
    foot.translationFactor = 0.25;
    foot.translationOverride = glm::dvec3(4, 0, 0);
    foot.animScale = glm::dvec3(1, 3, 1);
    // The oracle resolves e twice, once below a and again below c. The second pass has the joints
    // of both masters, so its result is the one that the engine's single resolve must match.
    oMaster.Update();

    const std::pair<GFXSkinningData*, const PoseOracle*> checked[] = {
        {master, &oMaster}, {a, &oA}, {twin, &oTwin}, {c, &oC}, {b, &oB}, {d, &oD}, {e, &oE}};
    const char* const names[] = {"master", "a", "twin", "c", "b", "d", "e"};
    for (size_t k = 0; k < std::size(checked); ++k)
    {
        SCOPED_TRACE(names[k]);
        GFXSkinningData* data = checked[k].first;
        ASSERT_EQ(data->GetJointCount(), checked[k].second->Joints().size());
        for (const PoseOracle::Joint& rule : checked[k].second->Joints())
        {
            const GFXSkinningData::Joint& joint = J(data, rule.name.c_str());
            const glm::dquat q = rule.rotation;
            EXPECT_TRUE(MathOracle::Near(joint.position, Vector3(rule.position.x, rule.position.y, rule.position.z),
                                         2e-5f))
                << rule.name;
            // Components are compared directly, not up to sign as SameRotation would allow, so the
            // oracle must multiply and flip quaternions in the same order as the engine.
            EXPECT_TRUE(MathOracle::Near(Vector3(joint.rotation.x, joint.rotation.y, joint.rotation.z),
                                         Vector3(q.x, q.y, q.z), 2e-5f))
                << rule.name;
            EXPECT_NEAR(joint.rotation.w, q.w, 2e-5f) << rule.name;
            EXPECT_TRUE(MathOracle::Near(joint.scale, Vector3(rule.scale.x, rule.scale.y, rule.scale.z), 2e-5f))
                << rule.name;
        }
    }
    // The twin's own clone takes nothing.
    EXPECT_EQ(J(f, "foot").animPosition, fAnimated);
    EXPECT_EQ(J(f, "foot").position, fPosition);
    // The update has to give back whatever locks it takes on the clones it reaches.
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
    // Neighbours in the chain use different skeletons, so no link can simply copy its master's
    // resolved pose; each one has to resolve and carry the update further.
    GFXSkeleton* skeletons[2] = {Skeleton({{"x", "", Vector3(), Quaternion(), Quaternion()}}),
                                 Skeleton({{"x", "", Vector3(1, 0, 0), Quaternion(), Quaternion()}})};
    // Released from the first, one data goes at a time, as the test still holds the next. Released
    // from the last, the links live on through their masters' references until the head goes and
    // takes the whole chain with it. The third way starts that same collapse by emptying the
    // head's clone list.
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
            // Created without the fixture's Data, because the test releases these itself and
            // TearDown would release them a second time.
            chain.push_back(Memory::New<GFXSkinningData>(kMemCategoryMeshes));
            ASSERT_TRUE(chain.back()->SetSkeleton(skeletons[i % 2]));
            if (i)
            {
                ASSERT_TRUE(chain[i - 1]->AddCloneModifier(chain[i]));
            }
        }
        const uint32_t resolves = chain.back()->GetResolveCount();
        ASSERT_TRUE(chain[0]->SetJointCustomScale(0, Vector3(1, 2, 3)));
        // The scale set at the head has to cross 299999 links to get here.
        EXPECT_EQ(chain.back()->GetJointAt(0).scale, Vector3(1, 2, 3)) << order;
        EXPECT_EQ(chain.back()->GetResolveCount(), resolves + 1) << order;

        if (order == kFirstToLast)
        {
            for (GFXSkinningData* data : chain)
                data->Release();
            continue;
        }
        // Counts down from the last data to index 1, leaving the head to be released after the
        // loop.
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
    // The master uses the second skeleton and level 0 the first, and the levels alternate from
    // there. No data shares a skeleton with its master, so every link calls for a resolve.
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
    // The other data of level 30 still lists both of level 31, so the levels below stay reachable
    // while this one is skipped.
    GFXSkinningData* held = levels[30].second;
    ASSERT_TRUE(held->Lock(GFXSkinningData::kLockModeRead));
    std::vector<uint32_t> resolves;
    // Two entries are added per level, so data k of level i is found at 2 * i + k below.
    for (const auto& level : levels)
        resolves.insert(resolves.end(), {level.first->GetResolveCount(), level.second->GetResolveCount()});

    ASSERT_TRUE(master->SetJointCustomScale(0, Vector3(2, 2, 2)));
    for (size_t i = 0; i < levels.size(); ++i)
    {
        const GFXSkinningData* pair[2] = {levels[i].first, levels[i].second};
        for (int k = 0; k < 2; ++k)
        {
            const bool skipped = pair[k] == held;
            // The held clone must be left out entirely: no resolve, its old scale of 1, and its
            // read lock still in place when the update is over.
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
        // The level is i / 10. Level 0 takes the skeleton the master doesn't use, and the levels
        // alternate, so clones resolve instead of copying.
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
        // The loop moves the first failing allocation one step further each round, so the update
        // is interrupted at a different point. Passing -1 ends the failures.
        Memory::FailAllocationsAfter(successes);
        // The result is not checked, since how far the update gets depends on the round. What
        // counts is the state it leaves behind.
        master->SetJointCustomScale(0, Vector3(1, 1, 1 + successes));
        Memory::FailAllocationsAfter(-1);
        // Proves that an allocation did fail; otherwise the round would have tested an ordinary
        // update.
        ASSERT_GT(Memory::GetFailedAllocationCount(), failed);
        std::vector<uint32_t> resolves;
        for (GFXSkinningData* clone : clones)
        {
            EXPECT_EQ(clone->GetLockMode(), GFXSkinningData::kLockModeNone);
            // Counted after the interrupted update, so clones it did resolve don't disturb the "+
            // 1" below.
            resolves.push_back(clone->GetResolveCount());
        }
        ASSERT_TRUE(master->SetJointCustomScale(0, Vector3(2, 2, 3 + successes)));
        for (size_t i = 0; i < clones.size(); ++i)
        {
            // The value is new in each round, (2, 2, 3) and then (2, 2, 4) and so on, so a pose
            // left over from an earlier update can't pass.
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
    // The chain has no "elbow", and an unknown key must be refused instead of being attached to
    // some other joint.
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

    // Resetting drops the custom scale but must keep the attachment, and it has to push the new
    // pose to the transform without a lock or an unlock by the caller.
    data->ResetPose();
    EXPECT_TRUE(J(data, "knee").jointFlags & GFXSkinningData::kJointFlagHasAttachedTransforms);
    EXPECT_EQ(transform.GetTranslation(), J(data, "knee").position);
    EXPECT_EQ(transform.GetScale(), Vector3(1, 1, 1));
    // A scale of 1 also clears the transform's scale flag, which the scale of 2 had set.
    EXPECT_FALSE(transform.GetFlags() & Transform::kFlagHasScale);
    // The transform lives on this test's stack, while the data lives until TearDown, so it is
    // detached before it goes away. With the last transform gone, the joint's flag must go too.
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
    // Joint b already has a as its parent, so this closes a loop of two in the data while the
    // skeleton's own parent keys stay intact.
    data->GetJointAt(a).parentIndex = b;
    data->MarkPoseChanged();
    data->Unlock();
    // No position is checked, as a loop has no meaningful pose. The resolve must come back and
    // leave both joints marked as done.
    EXPECT_TRUE(data->GetJointAt(a).jointFlags & GFXSkinningData::kJointFlagResolved);
    EXPECT_TRUE(data->GetJointAt(b).jointFlags & GFXSkinningData::kJointFlagResolved);
}

} // namespace
