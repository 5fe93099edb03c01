/*
 * Tests how a projector keeps its settings, derives its matrix and bounding box from them, and
 * moves through sections, copies and resource lists. The fixture owns one projector object, and
 * helpers build raw section bytes and place them in an in-memory file that Load reads from.
 * Geometry is compared with results computed independently through glm, with fixed random seeds so
 * that a failure repeats. Map ownership is checked by counting references: a test keeps the
 * reference it got on creation, and whatever lies above that belongs to projectors.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "BinaryWriter.h"
#include "MathOracle.h"
#include "ObjectFixture.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Orrery::EngineCore;

namespace {

class ObjectProjectorAttributesTest : public ObjectFixture::Test
{
protected:
    // The base SetUp has to run first because New relies on what it prepares. The translation (1,
    // 2, 3) is no filler: the degenerate frustum test expects its box at exactly that point.
    void SetUp() override
    {
        ObjectFixture::Test::SetUp();
        m_object = New(Object::kTypeProjector, 1);
        m_object->GetTransform().SetTranslation(Vector3(1.0f, 2.0f, 3.0f), kSpaceGlobal);
    }
    void TearDown() override
    {
        m_object->Release();
        ObjectFixture::Test::TearDown();
    }

    // Without an argument this gives the attributes of the fixture's own object. The cast is
    // unchecked, so the object passed in must have been created with kTypeProjector.
    ObjectProjectorAttributes& Projector(Object* object = nullptr) const
    {
        return *static_cast<ObjectProjectorAttributes*>(
            (object ? object : m_object)->GetAttributes(Object::kTypeProjector));
    }
    // Makes a file whose content is exactly the given bytes, by opening it for saving and then
    // replacing its buffer. A failed ASSERT leaves only this helper, so the calling test would
    // still go on to its own Load.
    static void OpenBytes(File& file, const std::string& bytes)
    {
        ASSERT_TRUE(file.OpenForSave("/dev/null", true, 64));
        // The buffer is emptied before the bytes are added so that the section begins at offset 0.
        // The cursor check in the version test compares with bytes.size() and depends on that.
        file.GetBuffer().SetSize(0);
        file.GetBuffer().AddData(static_cast<uint32_t>(bytes.size()), bytes.data());
    }
    // A projector section as written by the newest version.
    static std::string Section(uint32_t flags, float orthographicSize, uint8_t mapType, const std::string& name,
                               uint16_t clipMask)
    {
        BinaryWriter record;
        record.Section([&](BinaryWriter& w) {
            w.U32(flags);
            // The order is fixed by the format: near 0.5, far 20, aspect 1.5, one more value, then
            // the orthographic height. The expected values in the load tests are these same
            // numbers, so a change here must be carried over to them.
            for (float value : {0.5f, 20.0f, 1.5f, 0.6f, orthographicSize})
                w.F32(value);
            w.U32(0x11223344);
            w.U8(9);
            w.U8(mapType);
            w.Str(name);
            // The mask is copied from memory as two bytes, so it is stored in the byte order of
            // the host. It comes last, and only records from version 47 on take it into account.
            w.bytes.append(reinterpret_cast<const char*>(&clipMask), 2);
        });
        return record.bytes;
    }

    Object* m_object = nullptr;
};

TEST_F(ObjectProjectorAttributesTest, SettersClampRebuildAndMarkVolumesStale)
{
    // Each row pairs a setter with its getter through member pointers. A field of view of 0 is
    // raised to 0.001 and 7 is lowered to 6.2831855, a full turn; a near distance of 0 also
    // becomes 0.001. The far distance is not clamped, so -5 is kept as it is.
    struct Case
    {
        const char* what;
        void (ObjectProjectorAttributes::*set)(float);
        float (ObjectProjectorAttributes::*get)() const;
        float value, expected;
    } cases[] = {
        {"fov 0", &ObjectProjectorAttributes::SetFieldOfView, &ObjectProjectorAttributes::GetFieldOfView, 0.0f, 0.001f},
        {"fov 7", &ObjectProjectorAttributes::SetFieldOfView, &ObjectProjectorAttributes::GetFieldOfView, 7.0f, 6.2831855f},
        {"fov 1", &ObjectProjectorAttributes::SetFieldOfView, &ObjectProjectorAttributes::GetFieldOfView, 1.0f, 1.0f},
        {"near 0", &ObjectProjectorAttributes::SetMinClipDistance, &ObjectProjectorAttributes::GetMinClipDistance, 0.0f, 0.001f},
        {"near 2", &ObjectProjectorAttributes::SetMinClipDistance, &ObjectProjectorAttributes::GetMinClipDistance, 2.0f, 2.0f},
        {"far -5", &ObjectProjectorAttributes::SetMaxClipDistance, &ObjectProjectorAttributes::GetMaxClipDistance, -5.0f, -5.0f},
    };
    for (const Case& c : cases)
    {
        Object* object = New(Object::kTypeProjector, 2);
        // The flag is cleared by hand because otherwise the check after the setter could pass on a
        // flag left over from creating the object.
        object->ClearStateFlag(Object::kStateBoundingVolumesStale);
        ObjectProjectorAttributes& projector = Projector(object);
        // This must be a copy and not a reference, or the later comparison would set the rebuilt
        // matrix against itself. Every value in the table therefore has to differ from the default
        // far enough to change the matrix.
        const Matrix44 before = projector.GetProjectionMatrix();
        (projector.*c.set)(c.value);
        EXPECT_FLOAT_EQ((projector.*c.get)(), c.expected) << c.what;
        EXPECT_NE(projector.GetProjectionMatrix(), before) << c.what;
        EXPECT_TRUE(object->GetState() & Object::kStateBoundingVolumesStale) << c.what;
        object->Release();
    }
}

TEST_F(ObjectProjectorAttributesTest, ProjectionsMatchTheOracle)
{
    MathOracle::Random random(17);
    for (int i = 0; i < 30; ++i)
    {
        const float fov = random.Uniform(0.1f, 1.2f), nearZ = random.Uniform(0.01f, 1.0f);
        // The far plane is placed at least 1 beyond the near one, which keeps the depth range from
        // collapsing and the expected matrix finite.
        const float farZ = nearZ + random.Uniform(1.0f, 100.0f);
        // The stored angle is half of the one glm expects, hence the factor 2 below. With fov at
        // most 1.2 the full angle stays at 2.4 radians, under the half turn where a perspective
        // matrix breaks down.
        Projector().SetFieldOfView(fov);
        Projector().SetMinClipDistance(nearZ);
        Projector().SetMaxClipDistance(farZ);
        // Aspect 1: the horizontal angle equals the vertical one.
        EXPECT_TRUE(MathOracle::Near(Projector().GetProjectionMatrix(),
                                     MathOracle::FromGlm(glm::perspective(2.0f * fov, 1.0f, nearZ, farZ)), 1e-4f));
    }
    // The orthographic case is set up through a loaded section, which replaces the random values
    // left by the loop. Half of height 4 gives 2 vertically, and 2 times aspect 1.5 gives 3
    // horizontally.
    File file;
    OpenBytes(file, Section(ObjectProjectorAttributes::kFlagOrthographic, 4.0f, 0, "", 1));
    ASSERT_TRUE(Projector().Load(file, 52));
    // Height 4, aspect 1.5, near 0.5, far 20 as the section says.
    EXPECT_TRUE(MathOracle::Near(Projector().GetProjectionMatrix(),
                                 MathOracle::FromGlm(glm::ortho(-3.0f, 3.0f, -2.0f, 2.0f, 0.5f, 20.0f)), 1e-5f));
}

TEST_F(ObjectProjectorAttributesTest, MapSettersKeepOneReferenceOfTheirKind)
{
    struct Case
    {
        void (ObjectProjectorAttributes::*set)(Resource*);
        uint32_t resourceType;
        uint8_t mapType;
    } cases[] = {
        {&ObjectProjectorAttributes::SetTextureMap, kResourceTypeTexture, ObjectProjectorAttributes::kMapTypeTexture},
        {&ObjectProjectorAttributes::SetTextureClipMap, kResourceTypeTextureClip, ObjectProjectorAttributes::kMapTypeTextureClip},
        {&ObjectProjectorAttributes::SetRenderMap, kResourceTypeRenderMap, ObjectProjectorAttributes::kMapTypeRenderMap},
        {&ObjectProjectorAttributes::SetMovieMap, kResourceTypeMovie, ObjectProjectorAttributes::kMapTypeMovie},
        {&ObjectProjectorAttributes::SetPixelMap, kResourceTypePixelMap, ObjectProjectorAttributes::kMapTypePixelMap},
    };
    Resource* previous = nullptr;
    for (const Case& c : cases)
    {
        // The factory hands back a reference that belongs to the test. Setting the same map twice
        // must still end at 2, one for the test and one for the projector; a setter that added a
        // reference on each call would show 3.
        Resource* map = m_factory->CreateResource(c.resourceType, String("Map"), true);
        (Projector().*c.set)(map);
        (Projector().*c.set)(map);
        EXPECT_EQ(map->GetReferenceCount(), 2u);
        EXPECT_EQ(Projector().GetMapType(), c.mapType);
        EXPECT_EQ(ObjectProjectorAttributes::GetMapResourceType(c.mapType), c.resourceType);
        // Setting the next map must have dropped the projector's reference to the one before,
        // which leaves only the test's. That one is released here, a round late, so that the count
        // can still be read.
        if (previous)
        {
            EXPECT_EQ(previous->GetReferenceCount(), 1u);
            previous->Release();
        }
        previous = map;
    }
    // A null map resets the kind as well: the result is kMapTypeNone and not the texture kind that
    // the called setter stands for.
    Projector().SetTextureMap(nullptr);
    EXPECT_EQ(Projector().GetMap(), nullptr);
    EXPECT_EQ(Projector().GetMapType(), ObjectProjectorAttributes::kMapTypeNone);
    EXPECT_EQ(previous->GetReferenceCount(), 1u);
    previous->Release();
}

TEST_F(ObjectProjectorAttributesTest, SectionFieldsFollowTheRecordVersion)
{
    Resource* texture = m_factory->CreateResource(kResourceTypeTexture, String("Spot"), true);
    const std::string bytes = Section(0x4, 2.0f, ObjectProjectorAttributes::kMapTypeTexture, "Spot", 0x30);
    // The same bytes are read under four versions to pin both gates. Version 37 takes none of the
    // checked fields and keeps the defaults, 38 is the first to read them, and 46 and 47 lie on
    // either side of the clip mask, which stays 1 until 47 reads 0x30.
    struct Case
    {
        uint8_t version;
        float nearZ;
        bool map;
        uint16_t clipMask;
    } cases[] = {{37, 0.1f, false, 1}, {38, 0.5f, true, 1}, {46, 0.5f, true, 1}, {47, 0.5f, true, 0x30}};
    for (const Case& c : cases)
    {
        Object* object = New(Object::kTypeProjector, 2);
        File file;
        OpenBytes(file, bytes);
        ASSERT_TRUE(Projector(object).Load(file, c.version));
        EXPECT_FLOAT_EQ(Projector(object).GetMinClipDistance(), c.nearZ) << int(c.version);
        EXPECT_EQ(Projector(object).GetMap() == texture, c.map) << int(c.version);
        EXPECT_EQ(Projector(object).GetClipMask(), c.clipMask) << int(c.version);
        EXPECT_EQ(Projector(object).GetColor(), c.version > 37 ? 0x11223344u : 0x7F7F7FFFu);
        if (c.version > 37)
        {
            // Versions 38 and 46 do not use the two mask bytes at the end, yet the cursor must
            // still stand behind them. Otherwise whatever follows the section would be read two
            // bytes too early.
            EXPECT_EQ(file.GetCursor(), bytes.size()) << int(c.version);
        }
        object->Release();
    }
    // Every projector that loaded the map has been released by now, so a count above 1 would mean
    // that one of them kept its reference.
    EXPECT_EQ(texture->GetReferenceCount(), 1u);

    // Saved and loaded back, byte for byte; an unknown map type loads no map.
    File file;
    OpenBytes(file, bytes);
    ASSERT_TRUE(Projector().Load(file, 52));
    File saved;
    ASSERT_TRUE(saved.OpenForSave("/dev/null", true, 64));
    ASSERT_TRUE(Projector().Save(saved));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(saved.GetData()), saved.GetSize()), bytes);
    File unknown;
    // The name is that of an existing texture, so only the map type 9 can be the reason for
    // loading nothing. This load must also let go of the map taken by the previous one, which the
    // reference count confirms.
    OpenBytes(unknown, Section(0, 2.0f, 9, "Spot", 1));
    ASSERT_TRUE(Projector().Load(unknown, 52));
    EXPECT_EQ(Projector().GetMap(), nullptr);
    EXPECT_EQ(texture->GetReferenceCount(), 1u);
    texture->Release();
}

// The box around the frustum's corners, against the corners the oracle
// unprojects from the clip cube.
TEST_F(ObjectProjectorAttributesTest, BoxSurroundsTheFrustumWhateverTheMap)
{
    MathOracle::Random random(23);
    Transform& transform = m_object->GetTransform();
    for (int i = 0; i < 10; ++i)
    {
        transform.SetRotation(random.UnitQuaternion(), kSpaceGlobal);
        // The low byte of the colour alternates between 0x00 and 0xFF while the expected box is
        // computed the same way, so the box must not depend on it.
        Projector().SetColor(i % 2 ? 0x7F7F7F00u : 0x7F7F7FFFu);
        Projector().SetFieldOfView(random.Uniform(0.2f, 1.0f));
        Projector().SetMaxClipDistance(random.Uniform(5.0f, 30.0f));
        // The update has to come before the inverse global matrix is read, so that the expected
        // corners are computed from the rotation just set.
        transform.Update();
        // The product takes a world point into clip space, so its inverse takes the corners of the
        // clip cube back into the world.
        glm::mat4 clipToWorld = glm::inverse(MathOracle::ToGlm(Projector().GetProjectionMatrix()) *
                                             MathOracle::ToGlm(transform.GetInverseGlobalMatrix()));
        // The bounds start inside out, so the first corner replaces both of them whatever its
        // coordinates are.
        glm::vec3 low(std::numeric_limits<float>::max()), high(-std::numeric_limits<float>::max());
        for (int corner = 0; corner < 8; ++corner)
        {
            // The three bits of the index choose the sides: corner 5 is binary 101 and gives (1,
            // -1, 1). The division by w afterwards is needed because the inverse of a perspective
            // matrix does not leave w at 1.
            glm::vec4 p = clipToWorld * glm::vec4(corner & 1 ? 1 : -1, corner & 2 ? 1 : -1, corner & 4 ? 1 : -1, 1);
            glm::vec3 world = glm::vec3(p) / p.w;
            low = glm::min(low, world);
            high = glm::max(high, world);
        }
        Box box;
        EXPECT_TRUE(Projector().GetBoundingBox(box));
        // The tolerance grows with the box, since float error grows with the coordinates: a
        // diagonal of 20 allows 0.002 * 21 = 0.042.
        EXPECT_TRUE(MathOracle::Near(box.min, Vector3(low.x, low.y, low.z), 2e-3f * (1 + glm::length(high - low))));
        EXPECT_TRUE(MathOracle::Near(box.max, Vector3(high.x, high.y, high.z), 2e-3f * (1 + glm::length(high - low))));
    }
}

// Corners whose planes met in no point were left uninitialised, so a
// degenerate frustum gave a box of whatever the stack held.
TEST_F(ObjectProjectorAttributesTest, DegenerateFrustumGivesABoxAtTheOwner)
{
    File file;
    // A height of 0 makes the width 0 too, so opposite side planes coincide and the frustum has no
    // volume.
    OpenBytes(file, Section(ObjectProjectorAttributes::kFlagOrthographic, 0.0f, 0, "", 1));
    ASSERT_TRUE(Projector().Load(file, 52));
    Box box;
    EXPECT_TRUE(Projector().GetBoundingBox(box));
    EXPECT_EQ(box.min, Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(box.max, Vector3(1.0f, 2.0f, 3.0f));
}

TEST_F(ObjectProjectorAttributesTest, PlanesMeetWhereTheOracleSolvesThem)
{
    MathOracle::Random random(29);
    for (int i = 0; i < 50; ++i)
    {
        Plane planes[3];
        glm::mat3 normals;
        glm::vec3 offsets;
        for (int k = 0; k < 3; ++k)
        {
            planes[k] = Plane(random.Uniform(-1, 1), random.Uniform(-1, 1), random.Uniform(-1, 1), random.Uniform(-5, 5));
            // glm indexes the column first, so normals[0][k] is the x entry of row k, and each row
            // holds the normal of one plane. A plane is a*x + b*y + c*z + d = 0, so the right-hand
            // side of the system is -d.
            normals[0][k] = planes[k].a, normals[1][k] = planes[k].b, normals[2][k] = planes[k].c;
            offsets[k] = -planes[k].d;
        }
        // Planes that are close to parallel magnify rounding errors beyond the tolerance used
        // below, so such a triple is skipped.
        if (std::fabs(glm::determinant(normals)) < 0.05f)
            continue;
        glm::vec3 expected = glm::inverse(normals) * offsets;
        Vector3 point;
        ASSERT_TRUE(planes[0].ComputeIntersectionPoint(planes[1], planes[2], point));
        EXPECT_TRUE(MathOracle::Near(point, Vector3(expected.x, expected.y, expected.z), 1e-3f));
    }
    // The first two planes are y = -1 and y = 1, which never meet. The call must report that and
    // leave the caller's point as it was, which the odd start values make visible.
    Vector3 untouched(7.0f, 8.0f, 9.0f);
    EXPECT_FALSE(Plane(0, 1, 0, 1).ComputeIntersectionPoint(Plane(0, 1, 0, -1), Plane(1, 0, 0, 0), untouched));
    EXPECT_EQ(untouched, Vector3(7.0f, 8.0f, 9.0f));
}

TEST_F(ObjectProjectorAttributesTest, CopyTakesValuesAndMapFromProjectorsOnly)
{
    Resource* clip = m_factory->CreateResource(kResourceTypeTextureClip, String("Clip"), true);
    Object* source = New(Object::kTypeProjector, 2);
    Projector(source).SetTextureClipMap(clip);
    Projector(source).SetFieldOfView(1.1f);
    Projector(source).SetClipMask(0x8);
    Projector(source).SetFlags(ObjectProjectorAttributes::kFlagSwitchedOff);
    EXPECT_TRUE(Projector().Copy(*source));
    EXPECT_EQ(Projector().GetMap(), clip);
    EXPECT_EQ(Projector().GetMapType(), ObjectProjectorAttributes::kMapTypeTextureClip);
    EXPECT_FLOAT_EQ(Projector().GetFieldOfView(), 1.1f);
    EXPECT_EQ(Projector().GetClipMask(), 0x8);
    EXPECT_EQ(Projector().GetFlags(), ObjectProjectorAttributes::kFlagSwitchedOff);
    EXPECT_EQ(Projector().GetProjectionMatrix(), Projector(source).GetProjectionMatrix());
    // The three references are those of the test, the source and the copy.
    EXPECT_EQ(clip->GetReferenceCount(), 3u);

    // An object without projector attributes is no error: Copy returns true and leaves the earlier
    // values and map in place. A projector without a map is different, because its empty map is
    // copied and the target's reference is dropped.
    Object* plain = New(0, 3);
    EXPECT_TRUE(Projector().Copy(*plain));
    EXPECT_EQ(Projector().GetMap(), clip);
    Projector(source).ClearMap();
    EXPECT_TRUE(Projector().Copy(*source));
    EXPECT_EQ(Projector().GetMap(), nullptr);
    EXPECT_EQ(clip->GetReferenceCount(), 1u);
    plain->Release();
    source->Release();
    clip->Release();
}

TEST_F(ObjectProjectorAttributesTest, MapIsListedUnderItsOwnType)
{
    Resource* movie = m_factory->CreateResource(kResourceTypeMovie, String("Film"), true);
    ResourceRefList list;
    EXPECT_FALSE(Projector().SearchReferencedResources(kResourceTypeAll, list, false, false));
    Projector().SetMovieMap(movie);
    EXPECT_FALSE(Projector().SearchReferencedResources(kResourceTypeTexture, list, false, false));
    EXPECT_FALSE(Projector().SearchReferencedResources(kResourceTypeMovie, list, true, false));
    EXPECT_TRUE(Projector().SearchReferencedResources(kResourceTypeMovie, list, false, false));
    // The movie is already listed, so the search adds nothing and returns false. The return value
    // tells whether the list grew, not whether the projector has a matching map.
    EXPECT_FALSE(Projector().SearchReferencedResources(kResourceTypeAll, list, false, false));
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list[0].type, kResourceTypeMovie);
    EXPECT_STREQ(list[0].name.GetBuffer(), "Film");
    Projector().ClearMap();
    movie->Release();
}

} // namespace
