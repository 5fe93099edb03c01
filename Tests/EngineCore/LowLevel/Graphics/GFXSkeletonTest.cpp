/*
 * Builds small skeleton files byte by byte, loads them through the resource factory and checks the
 * joints that come out. SkeletonFile turns a list of JointBytes into a file of version 1, 2 or 3;
 * most tests pass it to the fixture's Load, which writes it below the home directory and then asks
 * the factory for it by name. Find looks a joint up by key, since a joint's index need not match
 * its place in the file. A test that receives a skeleton releases it at its end.
 */
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"

#include "EngineCore/LowLevel/Core/CRC32.h"

#include "BinaryWriter.h"
#include "GFXMeshTestSupport.h"
#include "ResourceFixture.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// One joint as the file stores it. A parent key of 0, or an empty parent name in version 1, marks
// a root.
struct JointBytes
{
    std::string name, parent; // version 1 names; later versions use the keys below
    uint32_t key, parentKey;
    Vector3 position;
    Quaternion rotation, orientation;
    Vector3 scale;
};

// Stores x, y, z, w in that order, while glm::quat's constructor takes w first; the lambda g in
// the chain test reorders for that reason.
void Quat(BinaryWriter& w, const Quaternion& q)
{
    w.F32(q.x);
    w.F32(q.y);
    w.F32(q.z);
    w.F32(q.w);
}

// A skeleton file of the version, one section per joint.
std::string SkeletonFile(uint8_t version, const std::vector<JointBytes>& joints, uint32_t count = ~0u)
{
    BinaryWriter w;
    w.bytes = ResourceFixture::Header("RkX", version);
    w.U32(7); // flags
    // The default ~0u means the true number of joints. Another value makes the header disagree
    // with the sections that follow, as the "huge" case does with 200 for one joint.
    w.U32(count == ~0u ? static_cast<uint32_t>(joints.size()) : count);
    for (const JointBytes& j : joints)
    {
        // The field order is the file format. Version 1 begins with the joint's name and ends with
        // its parent's; versions 2 and 3 store keys in both places, and version 3 adds the name at
        // the very end.
        w.Section([&](BinaryWriter& s) {
            if (version == 1)
                s.Str(j.name);
            else
                s.U32(j.key);
            MeshTest::Vec3(s, j.position);
            Quat(s, j.rotation);
            Quat(s, j.orientation);
            MeshTest::Vec3(s, j.scale);
            if (version == 1)
                s.Str(j.parent);
            else
                s.U32(j.parentKey);
            if (version == 3)
                s.Str(j.name);
        });
    }
    return w.bytes;
}

JointBytes Joint(uint32_t key, uint32_t parentKey, const Vector3& position = Vector3())
{
    return JointBytes{"", "", key, parentKey, position, Quaternion(), Quaternion(), Vector3(1, 1, 1)};
}

class GFXSkeletonTest : public ResourceFixture::Test
{
protected:
    // The skeleton loaded from bytes under the name; null when refused.
    GFXSkeleton* Load(const std::string& name, const std::string& bytes)
    {
        WriteHomeFile("Resources/Skeletons/" + name + ".ske", bytes);
        return static_cast<GFXSkeleton*>(m_factory->GetResource(kResourceTypeSkeleton, String(name.c_str()), String(), false));
    }
    const GFXSkeleton::Joint* Find(const GFXSkeleton* skeleton, uint32_t key)
    {
        // The index has no value of its own until FindJoint succeeds, so it is read only on that
        // branch. The returned pointer refers into the skeleton and must not be used after its
        // Release.
        uint32_t index;
        return skeleton->FindJoint(key, index) ? &skeleton->GetJointAt(index) : nullptr;
    }
};

TEST_F(GFXSkeletonTest, VersionOneKeysComeFromNamesAndNamesStayEmpty)
{
    JointBytes root{"Root", "", 0, 0, Vector3(1, 2, 3), Quaternion(), Quaternion(), Vector3(1, 1, 1)};
    JointBytes arm{"Arm", "Root", 0, 0, Vector3(), Quaternion(), Quaternion(), Vector3(1, 1, 1)};
    GFXSkeleton* skeleton = Load("v1", SkeletonFile(1, {root, arm}));
    ASSERT_NE(skeleton, nullptr);
    ASSERT_EQ(skeleton->GetJointCount(), 2u);
    // The expected keys come from a separate CRC32 helper, not from ComputeCRC32OfString, so an
    // error in the engine's own function can't hide in both sides of the comparison.
    const std::vector<uint32_t> keys = MeshTest::PythonCRC32({"Root", "Arm"});
    ASSERT_EQ(keys.size(), 2u);
    const GFXSkeleton::Joint* r = Find(skeleton, keys[0]);
    const GFXSkeleton::Joint* a = Find(skeleton, keys[1]);
    ASSERT_TRUE(r && a);
    EXPECT_EQ(r->parentKey, 0u);
    EXPECT_EQ(a->parentKey, keys[0]);
    EXPECT_TRUE(r->name.IsEmpty() && a->name.IsEmpty());
    EXPECT_EQ(r->bindPosition, Vector3(1, 2, 3));
    skeleton->Release();
}

TEST_F(GFXSkeletonTest, StoredBindScaleLoadsAndSavesAsOne)
{
    JointBytes big = Joint(ComputeCRC32OfString("Hip"), 0, Vector3(0, 1, 0));
    big.name = "Hip";
    big.scale = Vector3(2, 2, 2);
    GFXSkeleton* skeleton = Load("scaled", SkeletonFile(3, {big}));
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(skeleton->GetJointAt(0).bindScale, Vector3(1, 1, 1));
    EXPECT_EQ(skeleton->GetJointAt(0).globalScale, Vector3(1, 1, 1));
    EXPECT_STREQ(skeleton->GetJointAt(0).name.GetBuffer(), "Hip");
    ASSERT_TRUE(skeleton->Save(String()));
    // The file on disk still held scale 2 before Save, so a match with the scale 1 bytes proves
    // that it was rewritten. Comparing whole files also covers the flags, the version and the
    // stored name.
    big.scale = Vector3(1, 1, 1);
    EXPECT_EQ(CommandOracle::ReadFile(m_home + "Resources/Skeletons/scaled.ske"), SkeletonFile(3, {big}));
    skeleton->Release();
}

TEST_F(GFXSkeletonTest, SecondJointWithTheSameKeyIsDropped)
{
    // The two positions differ so that the result shows which joint was kept: (1, 0, 0) means the
    // first.
    GFXSkeleton* skeleton = Load("twice", SkeletonFile(2, {Joint(5, 0, Vector3(1, 0, 0)), Joint(5, 0, Vector3(2, 0, 0))}));
    ASSERT_NE(skeleton, nullptr);
    ASSERT_EQ(skeleton->GetJointCount(), 1u);
    EXPECT_EQ(skeleton->GetJointAt(0).bindPosition, Vector3(1, 0, 0));
    skeleton->Release();
}

// The chain's global pose against GLM's Hamilton products, rotating a
// vector by q as conj(q) (x) v (x) q.
TEST_F(GFXSkeletonTest, ChainGlobalPoseComposesLocalThenParents)
{
    const Quaternion qRoot(0.2f, 0.1f, 0.3f, 0.927f), oRoot(0, 0.3f, 0, 0.954f);
    const Quaternion qChild(0.5f, 0, 0, 0.866f), oChild(0, 0, 0.2f, 0.98f);
    const Quaternion qGrand(0, 0.6f, 0, 0.8f);
    JointBytes root = Joint(10, 0, Vector3(1, 2, 3));
    root.rotation = qRoot;
    root.orientation = oRoot;
    JointBytes child = Joint(20, 10, Vector3(0, 4, 0));
    child.rotation = qChild;
    child.orientation = oChild;
    JointBytes grand = Joint(30, 20, Vector3(2, 0, -1));
    grand.rotation = qGrand;
    // Children stand before their parents here, so a loader that computed global poses in file
    // order would use parents not yet done.
    GFXSkeleton* skeleton = Load("chain", SkeletonFile(2, {grand, child, root}));
    ASSERT_NE(skeleton, nullptr);
    auto g = [](const Quaternion& q) { return glm::quat(q.w, q.x, q.y, q.z); };
    auto rotate = [](const glm::quat& q, const glm::vec3& v) {
        glm::quat r = glm::conjugate(q) * glm::quat(0, v.x, v.y, v.z) * q;
        return glm::vec3(r.x, r.y, r.z);
    };
    // The literals are rounded and only close to unit length; for qRoot the squares add up to
    // about 0.999. Normalizing keeps that error out of the expected pose.
    const glm::quat rootLocal = glm::normalize(g(qRoot) * g(oRoot));
    const glm::quat childLocal = glm::normalize(g(qChild) * g(oChild));
    const glm::quat grandLocal = glm::normalize(g(qGrand));
    const glm::quat rotation = grandLocal * childLocal * rootLocal;
    const glm::vec3 position =
        rotate(rootLocal, rotate(childLocal, glm::vec3(2, 0, -1)) + glm::vec3(0, 4, 0)) + glm::vec3(1, 2, 3);
    const GFXSkeleton::Joint* j = Find(skeleton, 30);
    ASSERT_NE(j, nullptr);
    EXPECT_NEAR(j->globalPosition.x, position.x, 1e-4f);
    EXPECT_NEAR(j->globalPosition.y, position.y, 1e-4f);
    EXPECT_NEAR(j->globalPosition.z, position.z, 1e-4f);
    // q and -q are the same rotation, so the absolute dot product is compared with 1.
    EXPECT_NEAR(std::fabs(j->globalRotation.Dot(Quaternion(rotation.x, rotation.y, rotation.z, rotation.w))), 1.0f, 1e-5f);
    skeleton->Release();
}

// Parent cycles used to make the bind-pose walk endless.
TEST_F(GFXSkeletonTest, ParentCycleEndsWithTheClosingJointMadeARoot)
{
    // "pair" has joints 1 and 2 as each other's parent and joint 3 hanging from 2. Cutting the
    // loop at one joint gives exactly one root, and joint 3 must keep its parent.
    const struct
    {
        const char* name;
        std::vector<JointBytes> joints;
    } kCases[] = {
        {"self", {Joint(1, 1, Vector3(1, 0, 0))}},
        {"pair", {Joint(1, 2, Vector3(1, 0, 0)), Joint(2, 1, Vector3(0, 1, 0)), Joint(3, 2, Vector3(0, 0, 1))}},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        LogCapture::Clear();
        GFXSkeleton* skeleton = Load(c.name, SkeletonFile(2, c.joints));
        ASSERT_NE(skeleton, nullptr);
        uint32_t roots = 0;
        for (uint32_t i = 0; i < skeleton->GetJointCount(); ++i)
            roots += skeleton->GetJointAt(i).parentKey == 0 ? 1 : 0;
        EXPECT_EQ(roots, 1u);
        EXPECT_EQ(LogCapture::Texts('W').size(), 1u);
        skeleton->Release();
    }
}

// Subsets and skinning hold joint indices in bytes.
TEST_F(GFXSkeletonTest, SkeletonOf256JointsIsRefused)
{
    std::vector<JointBytes> joints;
    // Keys start at 1 because 0 stands for "no parent".
    for (uint32_t k = 1; k <= 256; ++k)
        joints.push_back(Joint(k, 0));
    EXPECT_EQ(Load("many", SkeletonFile(2, joints)), nullptr);
    EXPECT_TRUE(Logged('W', "Skeleton 'many' has 256 joints, more than the 255 supported"));
    joints.pop_back();
    GFXSkeleton* skeleton = Load("most", SkeletonFile(2, joints));
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(skeleton->GetJointCount(), 255u);
    skeleton->Release();
}

TEST_F(GFXSkeletonTest, DamagedFilesKeepTheJointsBeforeTheDamageWithAWarning)
{
    const std::string two = SkeletonFile(2, {Joint(1, 0), Joint(2, 1)});
    std::string shortSection = SkeletonFile(2, {Joint(1, 0)});
    BinaryWriter tail;
    tail.Section([](BinaryWriter& s) { s.U32(9); });
    shortSection += tail.bytes;
    // The count follows the four bytes of flags, and its lowest byte comes first, so writing 2
    // there turns a count of 1 into 2. The second section holds a lone key and none of the other
    // fields.
    shortSection[ResourceFixture::Header("RkX", 2).size() + 4] = 2; // count 2
    // "cut" ends inside the second joint's section. In "headless" the seven bytes of "payload"
    // fill the flags and leave three for the four-byte count, so no joint can be read.
    const struct
    {
        const char* name;
        std::string bytes;
        uint32_t joints;
    } kCases[] = {
        {"cut", two.substr(0, two.size() - 10), 1},
        {"huge", SkeletonFile(2, {Joint(1, 0)}, 200), 1},
        {"short", shortSection, 1},
        {"headless", ResourceFixture::Header("RkX", 2) + "payload", 0},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        GFXSkeleton* skeleton = static_cast<GFXSkeleton*>(m_factory->CreateResource(kResourceTypeSkeleton, String(c.name), true));
        ASSERT_NE(skeleton, nullptr);
        WriteHomeFile(std::string("Resources/Skeletons/") + c.name + ".ske", c.bytes);
        LogCapture::Clear();
        // Load is called on the resource itself so that its own result can be checked: damage
        // gives a warning, yet the load still counts as a success.
        EXPECT_TRUE(skeleton->Load());
        EXPECT_EQ(skeleton->GetJointCount(), c.joints);
        EXPECT_TRUE(Logged('W', std::string("Trying to load corrupted resource file '") + c.name + "'"));
        skeleton->Release();
    }
}

} // namespace
