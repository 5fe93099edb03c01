/*
 * Checks how an animation curve stores, searches, blends, thins, bakes, saves and loads its keys,
 * each key being a frame number followed by one to four floats. Curves built by hand get their
 * value kind from SetType before the first AddKey, and are then queried directly or turned into
 * bytes by SaveSection. Bytes from there or from a BinaryWriter go through LoadSection, whose
 * version argument decides the layout: two-byte frames at version 3, four-byte frames at 5, and a
 * format byte ahead of the keys at 6. Expected values are worked out by hand or come from glm, so
 * the curve is not measured against itself.
 */
#include "EngineCore/HighLevel/Animation/AnimChannel.h"
#include "EngineCore/HighLevel/Animation/AnimCurve.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Core/Vector4.h"

#include "BinaryWriter.h"
#include "CommandOracle.h"
#include "MathOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Orrery::EngineCore;

namespace {
Vector3 V(float x, float y, float z) { return Vector3(x, y, z); }

// Exact comparison, for outputs that must be left untouched or be a copy of a key; blended results
// go through MathOracle::Near instead.
bool Same(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Keys at 0, 10, 20 with values (0, 0, 0), (10, 20, 30), (20, 0, 0).
void MakeWalk(AnimCurve& curve)
{
    // The keys go in as 0, 20, 10, so tests that expect frame 10 at index 1 also prove that AddKey
    // inserts by frame rather than appending. A failing ASSERT here only leaves this helper; the
    // calling test runs on.
    curve.SetType(AnimCurve::kValueVector3);
    ASSERT_TRUE(curve.AddKey(0, V(0, 0, 0)));
    ASSERT_TRUE(curve.AddKey(20, V(20, 0, 0)));
    ASSERT_TRUE(curve.AddKey(10, V(10, 20, 30)));
}

Quaternion Rotation(float x, float y, float z, float w) { return Quaternion(x, y, z, w).Normalize(); }
} // namespace

// Curve sections are read from and written to real files, as clips do.
class AnimCurveTest : public ::testing::Test
{
protected:
    // Returns what Load answered, so a test can tell a refused section from an accepted one. The
    // checks inside are EXPECT because gtest's ASSERT macros need a function returning void. Each
    // call uses the same file name, so a test that loads in a loop replaces the file every time.
    bool LoadSection(const std::string& bytes, uint8_t version, AnimCurve& curve)
    {
        std::string path = m_scratch.File("curve.bin");
        CommandOracle::WriteFile(path, bytes.data(), bytes.size());
        File file;
        EXPECT_TRUE(file.OpenForLoad(path.c_str(), true, "", false, 0, false));
        bool loaded = curve.Load(file, version);
        file.Close();
        return loaded;
    }

    // Nothing is read back from disk: the section is taken from the File's own buffer, which is
    // why the target can be /dev/null. The bytes are copied into the string before Close, so the
    // result does not depend on the buffer afterwards.
    std::string SaveSection(const AnimCurve& curve, bool compress)
    {
        File file;
        EXPECT_TRUE(file.OpenForSave("/dev/null", true, 64));
        EXPECT_TRUE(curve.Save(file, compress));
        std::string bytes(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
        file.Close();
        return bytes;
    }

    CommandOracle::ScratchFolder m_scratch;
};

TEST_F(AnimCurveTest, EvaluatesEndsKeysAndBetween)
{
    AnimCurve curve;
    MakeWalk(curve);
    struct Case
    {
        // Times before the first key and after the last hold the end values. At 12.5 the blend is
        // a quarter of the way from (10, 20, 30) to (20, 0, 0), giving (12.5, 15, 22.5).
        float time;
        Vector3 expected;
    } cases[] = {
        {-5.0f, V(0, 0, 0)},    {0.0f, V(0, 0, 0)},      {5.0f, V(5, 10, 15)}, {10.0f, V(10, 20, 30)},
        {12.5f, V(12.5f, 15, 22.5f)}, {20.0f, V(20, 0, 0)}, {1e9f, V(20, 0, 0)},
    };
    for (const Case& c : cases)
    {
        Vector3 out;
        ASSERT_TRUE(curve.Evaluate(c.time, out));
        EXPECT_TRUE(MathOracle::Near(out, c.expected, 1e-5f)) << "time " << c.time;
    }
    int32_t before, after;
    // A time exactly on a key takes that key as the one before, so 10 gives 1 and 2. Ahead of the
    // first key there is none before, which is reported as -1.
    ASSERT_TRUE(curve.FindKeys(10.0f, before, after));
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 2);
    ASSERT_TRUE(curve.FindKeys(-1.0f, before, after));
    EXPECT_EQ(before, -1);
    EXPECT_EQ(after, 0);
}

TEST_F(AnimCurveTest, EmptyOrKindlessCurvesAnswerFalseAndLeaveTheOutput)
{
    // Three ways for a Vector3 query to have no answer: a kind but no keys, no kind at all, and a
    // key of the wrong kind.
    AnimCurve empty, kindless, rotation;
    empty.SetType(AnimCurve::kValueVector3);
    rotation.SetType(AnimCurve::kValueRotation);
    ASSERT_TRUE(rotation.AddKey(0, Quaternion()));
    const Vector3 untouched(7, 8, 9);
    for (const AnimCurve* curve : {&empty, &kindless, &rotation})
    {
        Vector3 out = untouched;
        EXPECT_FALSE(curve->Evaluate(1.0f, out));
        EXPECT_TRUE(Same(out, untouched));
    }
    Quaternion q(1, 2, 3, 4);
    EXPECT_FALSE(kindless.EvaluateRotation(0.0f, q));
    EXPECT_EQ(q, Quaternion(1, 2, 3, 4));
    // Unlike the evaluating calls, FindKeys does write its outputs when it fails: both become -1,
    // replacing the 5s.
    int32_t before = 5, after = 5;
    EXPECT_FALSE(kindless.FindKeys(0.0f, before, after));
    EXPECT_EQ(before, -1);
    EXPECT_EQ(after, -1);
}

TEST_F(AnimCurveTest, AddKeyRefusesAnotherKindOrAnExistingFrame)
{
    AnimCurve curve;
    MakeWalk(curve);
    // Frame 10 is taken, so the right kind does not help. Frame 30 is free, so the refusals after
    // this one can only come from the kind.
    EXPECT_FALSE(curve.AddKey(10, V(1, 1, 1)));
    EXPECT_FALSE(curve.AddKey(30, Quaternion()));
    EXPECT_FALSE(curve.AddKey(30, 1.0f));
    EXPECT_FALSE(curve.AddKey(30, Vector2(1, 1)));
    EXPECT_FALSE(curve.AddKey(30, Vector4(1, 1, 1, 1)));
    ASSERT_EQ(curve.GetKeyCount(), 3u);
    EXPECT_EQ(curve.GetKeyFrame(0), 0u);
    EXPECT_EQ(curve.GetKeyFrame(1), 10u);
    EXPECT_EQ(curve.GetKeyFrame(2), 20u);
    EXPECT_EQ(curve.GetKeyValue(1)[1], 20.0f);
    // Three keys of 16 bytes each: a four-byte frame and three floats. A refused key must not grow
    // the data.
    EXPECT_EQ(curve.GetKeyDataSize(), 48u);
}

TEST_F(AnimCurveTest, StridesFollowTheValueKind)
{
    // Indexed by kind. A stride is four bytes of frame plus four per component, so a Vector3 takes
    // 4 + 12 = 16 and a float 4 + 4 = 8. Zero marks a number that is no usable kind.
    const uint8_t expected[] = {0, 16, 20, 8, 12, 20, 0, 0};
    for (uint8_t kind = 0; kind < 8; ++kind)
    {
        AnimCurve curve;
        curve.SetType(kind);
        EXPECT_EQ(curve.GetKeyStride(), expected[kind]) << "kind " << int(kind);
    }
}

TEST_F(AnimCurveTest, ConstantFlagFollowsTheKeys)
{
    struct Case
    {
        const char* what;
        std::vector<float> values;
        // The flag depends on the key count as well as the values: one key, or two that agree
        // within a tolerance between 1e-7 and 1e-6. Three equal keys do not count until Optimize
        // has dropped the middle one.
        bool constant;
    } cases[] = {
        {"one key", {3.0f}, true},
        {"two equal keys", {3.0f, 3.0f}, true},
        {"keys 1e-7 apart", {0.0f, 1e-7f}, true},
        {"keys 1e-6 apart", {0.0f, 1e-6f}, false},
        {"three equal keys", {3.0f, 3.0f, 3.0f}, false},
    };
    for (const Case& c : cases)
    {
        AnimCurve curve;
        curve.SetType(AnimCurve::kValueFloat);
        for (size_t i = 0; i < c.values.size(); ++i)
            ASSERT_TRUE(curve.AddKey(static_cast<uint32_t>(i), c.values[i]));
        EXPECT_EQ(curve.IsConstant(), c.constant) << c.what;
    }
}

TEST_F(AnimCurveTest, RotationKeysAreNormalisedUnlessNearlyZero)
{
    AnimCurve curve;
    curve.SetType(AnimCurve::kValueRotation);
    // A length of 2 is scaled to 1, but a length of 1e-4 is too close to zero to divide by and is
    // stored as given.
    ASSERT_TRUE(curve.AddKey(0, Quaternion(0, 0, 0, 2)));
    ASSERT_TRUE(curve.AddKey(1, Quaternion(0, 0, 0, 1e-4f)));
    EXPECT_EQ(curve.GetKeyValue(0)[3], 1.0f);
    EXPECT_EQ(curve.GetKeyValue(1)[3], 1e-4f);
}

TEST_F(AnimCurveTest, RotationsFollowGlmSlerp)
{
    // The fixed seed makes a failure repeatable.
    MathOracle::Random random(29);
    for (int i = 0; i < 200; ++i)
    {
        Quaternion p = random.UnitQuaternion(), q = random.UnitQuaternion();
        AnimCurve curve;
        curve.SetType(AnimCurve::kValueRotation);
        ASSERT_TRUE(curve.AddKey(10, p));
        ASSERT_TRUE(curve.AddKey(30, q));
        float time = random.Uniform(10.0f, 30.0f);
        Quaternion out;
        ASSERT_TRUE(curve.EvaluateRotation(time, out));
        // glm's constructor takes w first, unlike Quaternion. The components are compared one by
        // one, so the result must also match glm's sign, including pairs with a negative dot,
        // where slerp negates one end to take the shorter arc. The blend factor is the time's
        // share of the 20 frames between the keys.
        glm::quat expected = glm::slerp(glm::quat(p.w, p.x, p.y, p.z), glm::quat(q.w, q.x, q.y, q.z),
                                        (time - 10.0f) / 20.0f);
        EXPECT_NEAR(out.x, expected.x, 2e-5f);
        EXPECT_NEAR(out.y, expected.y, 2e-5f);
        EXPECT_NEAR(out.z, expected.z, 2e-5f);
        EXPECT_NEAR(out.w, expected.w, 2e-5f);
    }
}

TEST_F(AnimCurveTest, OppositeRotationKeysGiveTheFirstThroughout)
{
    Quaternion q = Rotation(0.2f, -0.4f, 0.1f, 0.8f);
    AnimCurve curve;
    curve.SetType(AnimCurve::kValueRotation);
    ASSERT_TRUE(curve.AddKey(0, q));
    ASSERT_TRUE(curve.AddKey(10, -q));
    // q and -q describe the same rotation, yet key equality compares components, so the curve is
    // not constant. The blend turns the second key's sign round first, which leaves q at both
    // ends. The times stop short of frame 10, where the second key itself is reached.
    EXPECT_FALSE(curve.AreKeysEqual(0, 1));
    EXPECT_FALSE(curve.IsConstant());
    for (float time : {0.0f, 2.5f, 5.0f, 9.9f})
    {
        Quaternion out;
        ASSERT_TRUE(curve.EvaluateRotation(time, out));
        EXPECT_NEAR(out.x, q.x, 1e-6f);
        EXPECT_NEAR(out.y, q.y, 1e-6f);
        EXPECT_NEAR(out.z, q.z, 1e-6f);
        EXPECT_NEAR(out.w, q.w, 1e-6f);
    }
}

// Within 1e-6 of a dot of one the weights stay linear; beyond it they are
// spherical. The angles straddle that threshold.
TEST_F(AnimCurveTest, NearlyEqualRotationsBlendLinearly)
{
    struct Case
    {
        float halfAngle;
        bool linear;
    } cases[] = {{2e-4f, true}, {0.05f, false}};
    for (const Case& c : cases)
    {
        // The dot of the two keys is cos(halfAngle): about 1 - 2e-8 for 2e-4, inside the
        // threshold, and about 1 - 1.25e-3 for 0.05, well outside it.
        Quaternion p, q(std::sin(c.halfAngle), 0, 0, std::cos(c.halfAngle));
        AnimCurve curve;
        curve.SetType(AnimCurve::kValueRotation);
        ASSERT_TRUE(curve.AddKey(0, p));
        ASSERT_TRUE(curve.AddKey(4, q));
        Quaternion out;
        ASSERT_TRUE(curve.EvaluateRotation(1.0f, out));
        // The stored keys are used rather than p and q because AddKey normalises rotations, and
        // the linear case compares exactly. Time 1 of 4 gives weights of 0.75 and 0.25, both exact
        // in a float.
        const float* pk = curve.GetKeyValue(0);
        const float* qk = curve.GetKeyValue(1);
        if (c.linear)
        {
            EXPECT_EQ(out.x, 0.75f * pk[0] + 0.25f * qk[0]);
            EXPECT_EQ(out.w, 0.75f * pk[3] + 0.25f * qk[3]);
        }
        else
        {
            EXPECT_NEAR(out.x, std::sin(c.halfAngle * 0.25f), 1e-6f);
            EXPECT_NEAR(out.w, std::cos(c.halfAngle * 0.25f), 1e-6f);
        }
    }
}

TEST_F(AnimCurveTest, OptimizeDropsKeysEqualToBothNeighbours)
{
    const Vector3 a(1, 2, 3), b(4, 5, 6);
    struct Case
    {
        // A key goes only if it equals the key on each side, since a flat stretch evaluates the
        // same without it. In a, a, a, b the key at 1 goes, but the one at 2 stays because b
        // follows; dropping it would start the ramp to b too early. The first and last keys always
        // stay.
        std::vector<Vector3> values;
        std::vector<uint32_t> frames;
        bool constant;
    } cases[] = {
        {{a, a, a, b}, {0, 2, 3}, false},
        {{a, a, a, a}, {0, 3}, true},
        {{a, b, a, b}, {0, 1, 2, 3}, false},
        {{a, a, b, b, b, a}, {0, 1, 2, 4, 5}, false},
    };
    for (const Case& c : cases)
    {
        AnimCurve curve;
        curve.SetType(AnimCurve::kValueVector3);
        for (size_t i = 0; i < c.values.size(); ++i)
            ASSERT_TRUE(curve.AddKey(static_cast<uint32_t>(i), c.values[i]));
        // Optimize answers true even when there is nothing to drop, as with a, b, a, b. It also
        // brings the constant flag up to date: four equal keys shrink to two and become constant.
        EXPECT_TRUE(curve.Optimize());
        ASSERT_EQ(curve.GetKeyCount(), c.frames.size());
        for (size_t i = 0; i < c.frames.size(); ++i)
            EXPECT_EQ(curve.GetKeyFrame(static_cast<uint32_t>(i)), c.frames[i]);
        EXPECT_EQ(curve.IsConstant(), c.constant);
    }
}

TEST_F(AnimCurveTest, BakedTrackIsReadByFrameAndClampedToItsRange)
{
    AnimChannel channel;
    ASSERT_TRUE(channel.AddTrack(AnimTrack::kTrackTranslation));
    AnimTrack* track = channel.GetTrack(AnimTrack::kTrackTranslation);
    MakeWalk(*track);
    channel.Bake();
    const AnimTrack* baked = channel.GetBakedTrack(AnimTrack::kTrackTranslation);
    ASSERT_NE(baked, nullptr);
    EXPECT_TRUE(baked->IsBaked());
    // Baking writes one key for every frame from 0 to 20, both ends included.
    EXPECT_EQ(baked->GetKeyCount(), 21u);
    struct Case
    {
        // A baked track picks a key by whole frame and does not blend, so 2.9 reads frame 2. A NaN
        // time lands on the first frame here, whereas an unbaked curve answers it with its last
        // key.
        float time;
        Vector3 expected;
    } cases[] = {{2.9f, V(2, 4, 6)}, {-3.0f, V(0, 0, 0)}, {20.0f, V(20, 0, 0)}, {100.0f, V(20, 0, 0)},
                 {NAN, V(0, 0, 0)}};
    for (const Case& c : cases)
    {
        Vector3 out;
        ASSERT_TRUE(baked->Evaluate(c.time, out));
        EXPECT_TRUE(MathOracle::Near(out, c.expected, 1e-5f)) << "time " << c.time;
    }
}

TEST_F(AnimCurveTest, CompressedKeySizes)
{
    struct Case
    {
        // Flag 0x1 gives one-byte frames, 0x2 two-byte frames, and neither four. For rotations 0x4
        // or 0x8 packs the value into six bytes, so 0x9 means 1 + 6 = 7, while 0x1 alone leaves 1
        // + 16 = 17. Kinds without a stride have size 0.
        uint8_t kind, flags;
        uint32_t size;
    } cases[] = {{1, 0x1, 13}, {1, 0x2, 14}, {1, 0x0, 16}, {2, 0x9, 7}, {2, 0x6, 8}, {2, 0x1, 17},
                 {3, 0x1, 5},  {4, 0x2, 10}, {5, 0x0, 20}, {0, 0x1, 0}, {9, 0x1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(AnimCurve::GetCompressedKeySize(c.kind, c.flags), c.size) << int(c.kind) << " " << int(c.flags);
}

TEST_F(AnimCurveTest, FloatCurveWithFourByteFramesIsSavedRaw)
{
    AnimCurve curve;
    curve.SetType(AnimCurve::kValueFloat);
    ASSERT_TRUE(curve.AddKey(0, 1.0f));
    // 70000 does not fit in 16 bits, so frames need four bytes, and a float has no packed form.
    // The format byte is therefore 0 even though compression was asked for, and N is 2 * 8 = 16.
    ASSERT_TRUE(curve.AddKey(70000, 2.0f));
    BinaryWriter expected;
    expected.Section([](BinaryWriter& w) {
        w.U8(3);
        w.U32(16);
        w.U8(0);
        w.U32(0);
        w.F32(1.0f);
        w.U32(70000);
        w.F32(2.0f);
    });
    EXPECT_EQ(SaveSection(curve, true), expected.bytes);
}

TEST_F(AnimCurveTest, RotationCurveIsSavedWithByteFramesAndPackedValues)
{
    Quaternion p = Rotation(0.1f, 0.7f, -0.2f, 0.3f), q = Rotation(-0.5f, 0.1f, 0.3f, 0.6f);
    AnimCurve curve;
    curve.SetType(AnimCurve::kValueRotation);
    ASSERT_TRUE(curve.AddKey(3, p));
    ASSERT_TRUE(curve.AddKey(255, q));
    std::string bytes = SaveSection(curve, true);
    // Four bytes open the section, then come the kind, the four-byte N, the format byte and two
    // keys of seven bytes. This puts N at offset 5, the format at 9 and the key frames at 10 and
    // 17.
    ASSERT_EQ(bytes.size(), 4u + 1 + 4 + 1 + 2 * 7);
    EXPECT_EQ(static_cast<uint8_t>(bytes[5]), 14u); // N
    EXPECT_EQ(static_cast<uint8_t>(bytes[9]), 0x9u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[10]), 3u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[17]), 255u);

    AnimCurve loaded;
    ASSERT_TRUE(LoadSection(bytes, 6, loaded));
    ASSERT_EQ(loaded.GetKeyCount(), 2u);
    EXPECT_EQ(loaded.GetKeyFrame(1), 255u);
    Quaternion out;
    ASSERT_TRUE(loaded.EvaluateRotation(255.0f, out));
    // Packing loses precision, so the loaded rotation is only compared within a tolerance.
    EXPECT_TRUE(MathOracle::SameRotation(out, q, 1e-4f));
}

// Every kind and frame width survives a save and a load.
TEST_F(AnimCurveTest, SavedCurvesLoadBack)
{
    // One last frame for each width: 200 fits one byte, 60000 needs two and 70000 needs four.
    // Rotation curves take no part, as their lossy packing would fail a bytewise comparison.
    for (uint32_t last : {200u, 60000u, 70000u})
    {
        AnimCurve vectors, floats, pairs, quads;
        vectors.SetType(AnimCurve::kValueVector3);
        floats.SetType(AnimCurve::kValueFloat);
        pairs.SetType(AnimCurve::kValueVector2);
        quads.SetType(AnimCurve::kValueVector4);
        for (uint32_t frame : {0u, 7u, last})
        {
            float f = static_cast<float>(frame) * 0.5f;
            ASSERT_TRUE(vectors.AddKey(frame, V(f, -f, 1)));
            ASSERT_TRUE(floats.AddKey(frame, f));
            ASSERT_TRUE(pairs.AddKey(frame, Vector2(f, 2)));
            ASSERT_TRUE(quads.AddKey(frame, Vector4(f, 1, 2, 3)));
        }
        for (const AnimCurve* curve : {&vectors, &floats, &pairs, &quads})
        {
            for (bool compress : {true, false})
            {
                AnimCurve loaded;
                ASSERT_TRUE(LoadSection(SaveSection(*curve, compress), 6, loaded));
                ASSERT_EQ(loaded.GetValueKind(), curve->GetValueKind());
                ASSERT_EQ(loaded.GetKeyDataSize(), curve->GetKeyDataSize());
                // Each value directly follows its four-byte frame, so one float back from the
                // first value is the start of the key data. The comparison then covers the frames
                // and values of every key at once. The size check above has to pass first, or this
                // could read past the shorter block.
                EXPECT_EQ(std::memcmp(loaded.GetKeyValue(0) - 1, curve->GetKeyValue(0) - 1, curve->GetKeyDataSize()), 0)
                    << "last " << last << " kind " << int(curve->GetValueKind());
            }
        }
    }
}

TEST_F(AnimCurveTest, OldSectionsWidenSixteenBitFrames)
{
    BinaryWriter section;
    section.Section([](BinaryWriter& w) {
        w.U8(1);
        // Version 3 keys are 14 bytes: a two-byte frame and three floats. In memory each one grows
        // to 16.
        w.U32(3 * 14);
        for (uint16_t frame : {0, 300, 65535})
        {
            w.bytes.append(reinterpret_cast<const char*>(&frame), 2);
            w.F32(frame);
            w.F32(1);
            w.F32(2);
        }
    });
    AnimCurve curve;
    ASSERT_TRUE(LoadSection(section.bytes, 3, curve));
    ASSERT_EQ(curve.GetKeyCount(), 3u);
    EXPECT_EQ(curve.GetKeyFrame(2), 65535u);
    Vector3 out;
    // 150 is halfway between frames 0 and 300, so x blends to 150. Frames widened wrongly would
    // show up here.
    ASSERT_TRUE(curve.Evaluate(150.0f, out));
    EXPECT_TRUE(MathOracle::Near(out, V(150, 1, 2), 1e-4f));
}

// Old sections were counted as N / (stride - 2): for a kind without a stride
// that divided by -2 and read keys of no size.
TEST_F(AnimCurveTest, OldKeysOfAKindWithoutStrideAreSkipped)
{
    for (uint8_t kind : {0, 9})
    {
        BinaryWriter section;
        section.Section([kind](BinaryWriter& w) {
            w.U8(kind);
            w.U32(28);
            w.bytes.append(28, '\1');
        });
        AnimCurve curve;
        // The load still succeeds; the payload is passed over and the curve stays empty.
        EXPECT_TRUE(LoadSection(section.bytes, 3, curve));
        EXPECT_EQ(curve.GetKeyCount(), 0u);
        EXPECT_EQ(curve.GetKeyDataSize(), 0u);
    }
}

// A key size that did not divide N left a partial key in the curve.
TEST_F(AnimCurveTest, PartialOldKeyIsNotRead)
{
    BinaryWriter section;
    section.Section([](BinaryWriter& w) {
        w.U8(1);
        w.U32(20); // one 14-byte key and six bytes of another
        // The length is given because the two bytes include a zero, which would end a C string.
        w.bytes.append("\x04\x00", 2);
        w.F32(1);
        w.F32(2);
        w.F32(3);
        w.bytes.append(6, '\7');
    });
    AnimCurve curve;
    ASSERT_TRUE(LoadSection(section.bytes, 3, curve));
    ASSERT_EQ(curve.GetKeyCount(), 1u);
    // 20 / 14 rounds down to one key, held at its widened size of 16 bytes; the six bytes left
    // over are ignored.
    EXPECT_EQ(curve.GetKeyDataSize(), 16u);
    EXPECT_EQ(curve.GetKeyFrame(0), 4u);
}

// A key data size from the file was trusted: 0xFFFFFFFF reserved gigabytes.
TEST_F(AnimCurveTest, KeyDataSizeIsBoundedByTheSection)
{
    // The three layouts: two-byte frames, four-byte frames, and four-byte frames behind a format
    // byte of 0. The section holds one whole key in each, and that, not N, sets the key count.
    for (uint8_t version : {3, 5, 6})
    {
        BinaryWriter section;
        section.Section([version](BinaryWriter& w) {
            w.U8(1);
            w.U32(0xFFFFFFFF);
            if (version >= 6)
                w.U8(0);
            if (version < 4)
                w.bytes.append("\x03\x00", 2);
            else
                w.U32(3);
            w.F32(1);
            w.F32(2);
            w.F32(3);
        });
        AnimCurve warmUp; // the first file opened sets up process-wide state
        ASSERT_TRUE(LoadSection(section.bytes, version, warmUp));
        uint32_t allocated = Memory::GetAllocatedBytes();
        AnimCurve curve;
        ASSERT_TRUE(LoadSection(section.bytes, version, curve));
        // warmUp is still alive, so its memory is in both readings and the difference belongs to
        // the second load alone.
        EXPECT_LT(Memory::GetAllocatedBytes() - allocated, 4096u);
        ASSERT_EQ(curve.GetKeyCount(), 1u) << "version " << int(version);
        EXPECT_EQ(curve.GetKeyFrame(0), 3u);
    }
}

TEST_F(AnimCurveTest, CompressedKeysAtOneFrameKeepTheFirst)
{
    BinaryWriter section;
    section.Section([](BinaryWriter& w) {
        w.U8(3);
        // Three keys of five bytes: a one-byte frame and a float.
        w.U32(15);
        w.U8(AnimCurve::kFormatFrame8);
        for (float value : {1.0f, 2.0f})
        {
            w.U8(9);
            w.F32(value);
        }
        w.U8(4);
        w.F32(3.0f);
    });
    AnimCurve curve;
    ASSERT_TRUE(LoadSection(section.bytes, 6, curve));
    // Compressed keys are placed by frame as they are loaded, so 9, 9, 4 becomes 4, 9. The second
    // key at 9 is dropped without failing the load, and the value 1 from the first one stays.
    ASSERT_EQ(curve.GetKeyCount(), 2u);
    EXPECT_EQ(curve.GetKeyFrame(0), 4u);
    EXPECT_EQ(curve.GetKeyValue(1)[0], 1.0f);
}

TEST_F(AnimCurveTest, FailedGrowthLeavesTheCurveUnchanged)
{
    AnimCurve curve;
    curve.SetType(AnimCurve::kValueVector3);
    // The counter is a running total, so it is read before the failure is provoked and compared as
    // a difference.
    uint32_t failedBefore = Memory::GetFailedAllocationCount();
    Memory::FailAllocationsAfter(0, 1);
    EXPECT_FALSE(curve.AddKey(0, V(1, 2, 3)));
    Memory::FailAllocationsAfter(-1);
    EXPECT_EQ(Memory::GetFailedAllocationCount(), failedBefore + 1);
    EXPECT_EQ(curve.GetKeyCount(), 0u);
    // The same key is accepted once allocation works again, so the failed attempt left nothing
    // behind at frame 0.
    EXPECT_TRUE(curve.AddKey(0, V(1, 2, 3)));
}

// The bisection compared float times: a NaN time ran it to the end and handed
// back an after index one past the last key, which evaluation then read.
TEST_F(AnimCurveTest, NaNTimeAnswersWithTheLastKey)
{
    AnimCurve curve;
    MakeWalk(curve);
    int32_t before = 5, after = 5;
    ASSERT_TRUE(curve.FindKeys(NAN, before, after));
    // Both 5s are overwritten: the last key is the one before, and -1 says that no key follows.
    // Evaluate then copies that key instead of blending.
    EXPECT_EQ(before, 2);
    EXPECT_EQ(after, -1);
    Vector3 out;
    ASSERT_TRUE(curve.Evaluate(NAN, out));
    EXPECT_TRUE(Same(out, V(20, 0, 0)));
}

// Frames above 2^24 share one float: a search on float times took the second
// key for a copy of the first, or inserted it out of order.
TEST_F(AnimCurveTest, KeysBeyondFloatPrecisionKeepTheirOrder)
{
    AnimCurve curve;
    curve.SetType(AnimCurve::kValueFloat);
    // A float has 24 bits of precision, so 16777217 rounds to 16777216. Frames have to be compared
    // as integers to keep these two apart.
    const uint32_t big = 1u << 24;
    for (uint32_t frame : {big + 3, big + 1, big, big + 2})
        ASSERT_TRUE(curve.AddKey(frame, static_cast<float>(frame - big))) << frame;
    EXPECT_FALSE(curve.AddKey(big + 1, 9.0f));
    ASSERT_EQ(curve.GetKeyCount(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(curve.GetKeyFrame(i), big + i);
        EXPECT_EQ(curve.GetKeyValue(i)[0], static_cast<float>(i));
    }
}

// Raw keys are loaded as the file orders them; a writer taking its frame
// width from the last key alone cut a larger frame before it to one byte.
TEST_F(AnimCurveTest, CompressedFramesAreWideEnoughForEveryKey)
{
    BinaryWriter section;
    section.Section([](BinaryWriter& w) {
        w.U8(3);
        w.U32(2 * 8);
        for (uint32_t frame : {300u, 5u})
        {
            w.U32(frame);
            w.F32(static_cast<float>(frame));
        }
    });
    AnimCurve raw;
    ASSERT_TRUE(LoadSection(section.bytes, 5, raw));
    ASSERT_EQ(raw.GetKeyCount(), 2u);
    const std::string saved = SaveSection(raw, true);
    ASSERT_GT(saved.size(), 9u);
    EXPECT_EQ(static_cast<uint8_t>(saved[9]), AnimCurve::kFormatFrame16);
    AnimCurve loaded;
    ASSERT_TRUE(LoadSection(saved, 6, loaded));
    ASSERT_EQ(loaded.GetKeyCount(), 2u);
    EXPECT_EQ(loaded.GetKeyFrame(0), 5u);
    EXPECT_EQ(loaded.GetKeyFrame(1), 300u);
    EXPECT_EQ(loaded.GetKeyValue(1)[0], 300.0f);
}
