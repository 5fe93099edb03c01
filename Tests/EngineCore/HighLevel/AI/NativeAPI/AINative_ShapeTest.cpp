/*
 * Calls the "shape.*" script natives by name and checks both the text they return and the state
 * they leave in the engine objects. The base fixture builds a mesh and three objects before each
 * test; the joint fixture runs that set-up first, then adds a skeleton, skinned shapes and an
 * unskinned one. A typical test passes an object handle to a native, then looks past the script
 * layer at the mesh instance, curve or skinning data to see what was stored. State carries over
 * from call to call within a test, so many steps depend on the ones before them.
 */
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "LogCapture.h"
#include "NativeFixture.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace NativeFixture;

namespace ShapeNativesTest {

// Objects: a shape showing the mesh "Body" (subset 0 of 4 vertices indexed
// by 7 indices, subsets 1 and 2 of 3 and 5 unindexed vertices, subset 3
// without buffers); a shape without an instance; an object without a shape.
class AINative_ShapeTest : public NativeFixture::Test
{
protected:
    // The order in which subsets are added fixes their indexes, and the tests name subsets by
    // those indexes. The mesh has to be complete before the shape shows it.
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        // An ASSERT leaves just the function it stands in, so a failure in the base set-up would
        // otherwise let this one go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        m_mesh = Named<GFXMesh>(kResourceTypeMesh, "Body");
        // Vertex counts of subsets 0, 1 and 2. Their sum, 12, is what the vertex count tests
        // expect, so changing one number here changes those results.
        const uint32_t vertices[] = {4, 3, 5};
        for (uint32_t count : vertices)
            ASSERT_TRUE(m_mesh->AddSubset()->CreateVertexBuffer(1, count));
        // 7 is deliberately no multiple of 3: dividing per subset gives 2 + 1 + 1 = 4 triangles,
        // while dividing the pooled 7 + 3 + 5 = 15 would give 5.
        ASSERT_TRUE(m_mesh->GetSubsetAt(0)->CreateIndexBufferOfLevel(0, 2, 7, 0.0f));
        // Subset 3 gets no buffers, so counting, copying and culling each have to cope with a
        // subset that has no vertices.
        ASSERT_NE(m_mesh->AddSubset(), nullptr);
        // The object numbers 100 to 102 stay clear of 110 to 112 and 120, which the joint fixture
        // and its tests use.
        m_shape = NewPlainObject(100, Object::kTypeShape);
        ASSERT_TRUE(Shape(m_shape)->SetMesh(m_mesh));
        m_bare = NewPlainObject(101, Object::kTypeShape);
        m_plain = NewPlainObject(102);
        Begin();
    }
    // The cast is valid because the type asked for is the type cast to. Instance relies on a null
    // result for an object that has no shape attributes.
    static ObjectShapeAttributes* Shape(Object* object)
    {
        return static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
    }
    // Null stands for two cases, no shape attributes and shape attributes without a mesh instance.
    // Tests on m_shape use the result unchecked because SetUp gave that object a mesh.
    static GFXMeshInstance* Instance(Object* object)
    {
        return Shape(object) ? Shape(object)->GetMeshInstance() : nullptr;
    }
    // Turns each result text of a native into a float. strtof gives 0 for text such as "nil", so a
    // missing value looks like 0 here; tests that expect nil compare the text from Call instead.
    std::vector<float> Numbers(const char* name, std::initializer_list<Value> arguments)
    {
        std::vector<float> numbers;
        for (const std::string& text : CallNative(name, arguments))
            numbers.push_back(std::strtof(text.c_str(), nullptr));
        return numbers;
    }
    // Compares every result of one native with the wanted numbers, within a tolerance.
    void ExpectNumbers(const char* name, std::initializer_list<Value> arguments, const std::vector<float>& want,
                       float tolerance = 1e-4f)
    {
        const std::vector<float> got = Numbers(name, arguments);
        // The size check is fatal so that the loop can't index past a short result. It ends this
        // helper alone; the calling test carries on.
        ASSERT_EQ(got.size(), want.size()) << name;
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR(got[i], want[i], tolerance) << name << " result " << i;
    }
    // Wraps a mesh as a script argument of the mesh handle kind. A null mesh is accepted too,
    // which is how a null handle of the right kind is made.
    Value Mesh(GFXMesh* mesh) { return Handle(AIScriptHost::kHandleMesh, mesh); }
    // The thing behind a handle result ("h<number>").
    void* Thing(const std::string& result)
    {
        // The number after the "h" is the key for the host's lookup: "h12" looks up handle 12. A
        // result without the "h", or with nothing after it, gives null and is not parsed, since
        // std::stoull throws on text without digits.
        const AIScriptHost::Handle* handle =
            result.size() > 1 && result[0] == 'h' ? m_host->GetHandle(std::stoull(result.substr(1))) : nullptr;
        // Null also covers a handle the host no longer resolves and a handle of another kind, so a
        // null result means "no mesh here" whatever the cause.
        return handle && handle->kind == AIScriptHost::kHandleMesh ? handle->pointer : nullptr;
    }

    // These pointers come from the base fixture's helpers, and this class does not delete what
    // they point to.
    GFXMesh* m_mesh = nullptr;
    Object* m_shape = nullptr;
    Object* m_bare = nullptr;
    Object* m_plain = nullptr;
};

// ---------------------------------------------------------------------------
// Mesh and skeleton

TEST_F(AINative_ShapeTest, OpacityIsTheClampedValueAsATruncatedByte)
{
    // Each row gives the value set, the byte stored and the text read back. 0.5 * 255 = 127.5 is
    // cut to 127, and 127 / 255 reads as 0.498039; 0.999 * 255 = 254.7 is cut to 254. Rounding
    // would give 128 and 255. NaN has to end as 0, not as an undefined conversion.
    const struct
    {
        float given;
        uint8_t stored;
        const char* read;
    } cases[] = {
        {1.5f, 255, "1"}, {-2.0f, 0, "0"}, {0.5f, 127, "0.498039"}, {0.999f, 254, "0.996078"}, {NAN, 0, "0"},
    };
    for (const auto& c : cases)
    {
        // A setter has no results, which Call shows as an empty string.
        EXPECT_EQ(Call("shape.setMeshOpacity", {ObjectHandle(m_shape), Number(c.given)}), "");
        EXPECT_EQ(Instance(m_shape)->GetOpacity(), c.stored) << c.given;
        EXPECT_EQ(Call("shape.getMeshOpacity", {ObjectHandle(m_shape)}), c.read) << c.given;
    }
    // Text that is no number reads as 0.
    Call("shape.setMeshOpacity", {ObjectHandle(m_shape), Text("x")});
    EXPECT_EQ(Instance(m_shape)->GetOpacity(), 0);
}

TEST_F(AINative_ShapeTest, CountsDivideEachSubsetSeparately)
{
    // 7 indices give 2; 3 and 5 unindexed vertices give 1 each; the subset
    // without buffers counts nothing.
    EXPECT_EQ(Call("shape.getMeshTriangleCount", {ObjectHandle(m_shape)}), "4");
    // The vertex buffers alone count here, 4 + 3 + 5; the 7 indices of subset 0 play no part.
    EXPECT_EQ(Call("shape.getMeshVertexCount", {ObjectHandle(m_shape)}), "12");
    // Text results arrive in single quotes, which tells the name 'Body' apart from a bare word
    // such as nil or true.
    EXPECT_EQ(Call("shape.getMeshName", {ObjectHandle(m_shape)}), "'Body'");

    GFXMesh* two = Named<GFXMesh>(kResourceTypeMesh, "Two");
    ASSERT_TRUE(two->AddSubset()->CreateVertexBuffer(1, 3));
    ASSERT_TRUE(two->AddSubset()->CreateVertexBuffer(1, 5));
    // The counts below must follow the new mesh at once; totals remembered from "Body" would still
    // read 4 and 12.
    EXPECT_EQ(Call("shape.setMesh", {ObjectHandle(m_shape), Mesh(two)}), "true");
    EXPECT_EQ(Call("shape.getMeshTriangleCount", {ObjectHandle(m_shape)}), "2");
    EXPECT_EQ(Call("shape.getMeshVertexCount", {ObjectHandle(m_shape)}), "8");

    // An instance without a mesh answers every mesh reader with its default.
    ASSERT_TRUE(Shape(m_bare)->CreateMeshInstance());
    // The expected default is taken from m_plain, which has no shape attributes at all, so the two
    // ways of having no mesh must give the same answer. at(0) throws if a reader returns no
    // result, where an index would read out of bounds.
    for (const char* reader : {"shape.getMeshTriangleCount", "shape.getMeshVertexCount", "shape.getMeshName",
                               "shape.getMesh", "shape.getSkeletonName"})
        EXPECT_EQ(Call(reader, {ObjectHandle(m_bare)}), CallNative(reader, {ObjectHandle(m_plain)}).at(0)) << reader;
}

// Handle texts can't be compared to find out whether two meshes are the same; what they resolve to
// has to be compared.
TEST_F(AINative_ShapeTest, GetMeshGivesANewHandleOnTheSameMeshEachCall)
{
    const std::string first = Call("shape.getMesh", {ObjectHandle(m_shape)});
    const std::string second = Call("shape.getMesh", {ObjectHandle(m_shape)});
    EXPECT_NE(first, second);
    // Checked before Thing parses the text, so that a nil result fails here with a clear message.
    ASSERT_EQ(first[0], 'h');
    EXPECT_EQ(Thing(first), m_mesh);
    EXPECT_EQ(Thing(second), m_mesh);
}

// A mesh handle is a resource handle: when the mesh goes while a call still
// holds it (a second runtime mesh replacing the first), the handle resolves
// to nothing rather than to the freed mesh.
TEST_F(AINative_ShapeTest, AHandleToAReplacedRuntimeMeshResolvesToNothing)
{
    const std::string first = Call("shape.createRuntimeMesh", {ObjectHandle(m_plain)});
    ASSERT_EQ(first[0], 'h');
    // The handle has to resolve before the replacement, otherwise the null further down would
    // prove nothing about the mesh having gone.
    ASSERT_NE(Thing(first), nullptr);
    Call("shape.createRuntimeMesh", {ObjectHandle(m_plain)});
    EXPECT_EQ(Thing(first), nullptr);
    // The handle number is cut out of the text ("h12" gives 12) and passed back as a script would
    // pass it, so the native meets the dead handle through its own argument reading.
    EXPECT_EQ(Call("mesh.getSubsetCount", {HandleNumber(std::stoul(first.substr(1)))}), "0");
}

TEST_F(AINative_ShapeTest, RuntimeMeshesAreEmptyUnlessAskedToCopy)
{
    // A plain object gets shape attributes, an instance and an empty
    // temporary mesh.
    const std::string made = Call("shape.createRuntimeMesh", {ObjectHandle(m_plain)});
    ASSERT_EQ(made[0], 'h');
    ASSERT_NE(Instance(m_plain), nullptr);
    const GFXMesh* empty = Instance(m_plain)->GetMesh();
    ASSERT_NE(empty, nullptr);
    // The returned handle and the instance must lead to the same mesh, so that a script fills the
    // mesh that is actually shown.
    EXPECT_EQ(Thing(made), empty);
    EXPECT_EQ(empty->GetSubsetCount(), 0u);
    // rfind with start position 0 can match at the very beginning alone, so this is a "starts
    // with" test. Whatever follows the prefix in the name is left open.
    EXPECT_EQ(std::string(empty->GetName().GetBuffer()).rfind("Temporary resource ", 0), 0u);

    // Only a second argument that is there and true copies: a true beyond
    // the argument count is not read.
    const Value withTrue[] = {ObjectHandle(m_shape), Boolean(true)};
    // Two values are passed but the count says one. A native that read the second without looking
    // at the count would copy the four subsets; an empty mesh shows that it did not.
    CallNativeWithCount("shape.createRuntimeMesh", {withTrue[0], withTrue[1]}, 1);
    EXPECT_EQ(Instance(m_shape)->GetMesh()->GetSubsetCount(), 0u);

    // Copies of the subsets and the same skeleton.
    GFXSkeleton* skeleton = Named<GFXSkeleton>(kResourceTypeSkeleton, "Bones");
    // The skeleton has to be on the source before the copy is made, because the copy is expected
    // to carry the same one.
    m_mesh->SetSkeleton(skeleton);
    // The call before left an empty runtime mesh on the shape. Without putting m_mesh back, the
    // copy would be made from that and have no subsets.
    Call("shape.setMesh", {ObjectHandle(m_shape), Mesh(m_mesh)});
    Call("shape.createRuntimeMesh", {ObjectHandle(m_shape), Boolean(true)});
    const GFXMesh* copy = Instance(m_shape)->GetMesh();
    EXPECT_NE(copy, m_mesh);
    EXPECT_EQ(copy->GetSubsetCount(), 4u);
    // The vertex buffer is a new one, so changing the runtime mesh does not reach the source,
    // while the skeleton is shared and not duplicated.
    EXPECT_NE(copy->GetSubsetAt(0)->GetVertexBuffer(), m_mesh->GetSubsetAt(0)->GetVertexBuffer());
    EXPECT_EQ(copy->GetSkeleton(), skeleton);
    EXPECT_EQ(Call("shape.getMeshVertexCount", {ObjectHandle(m_shape)}), "12");
    // Undoes the set-up in reverse: the shape shows m_mesh again, then m_mesh lets go of the
    // skeleton before the fixture is torn down.
    Call("shape.setMesh", {ObjectHandle(m_shape), Mesh(m_mesh)});
    m_mesh->SetSkeleton(nullptr);
}

TEST_F(AINative_ShapeTest, SetMeshNeedsAMeshAndGivesAShapeWhereNoneIs)
{
    // m_plain starts without shape attributes, so success here means that the native added both
    // the attributes and an instance on the way.
    EXPECT_EQ(Call("shape.setMesh", {ObjectHandle(m_plain), Mesh(m_mesh)}), "true");
    EXPECT_EQ(Instance(m_plain)->GetMesh(), m_mesh);
    // A null mesh, an object handle in the mesh position and nil all fail:
    // a shape's mesh is not removed this way.
    EXPECT_EQ(Call("shape.setMesh", {ObjectHandle(m_shape), Mesh(nullptr)}), "false");
    // This handle is a live one but of the wrong kind, so the kind must be checked and not just
    // whether the handle resolves.
    EXPECT_EQ(Call("shape.setMesh", {ObjectHandle(m_shape), ObjectHandle(m_plain)}), "false");
    EXPECT_EQ(Call("shape.setMesh", {ObjectHandle(m_shape), Nil()}), "false");
    // Read after all three failures: a rejected call must leave the earlier mesh in place.
    EXPECT_EQ(Instance(m_shape)->GetMesh(), m_mesh);
}

// ---------------------------------------------------------------------------
// Masks, options, culling and material comparison

TEST_F(AINative_ShapeTest, MaskBitsHaveSixteenBitsAndNumbersCountAsTrue)
{
    // Both masks go through the same steps, with the native names put together from the mask's
    // name, as in "shape.setMeshLightMaskBit".
    for (const char* mask : {"Light", "Projector"})
    {
        const std::string set = std::string("shape.setMesh") + mask + "MaskBit";
        const std::string get = std::string("shape.getMesh") + mask + "MaskBit";
        const Value o = ObjectHandle(m_shape);
        // A new instance has bit 0 only.
        EXPECT_EQ(Call(get.c_str(), {o, Number(0)}), "true") << mask;
        for (int bit = 1; bit < 16; ++bit)
            EXPECT_EQ(Call(get.c_str(), {o, Number(static_cast<float>(bit))}), "false") << mask << bit;
        // The steps build on each other, so their order matters. The mask starts at 1 and goes 5
        // (bit 2 set), 4 (bit 0 cleared), 5, 5 and back to 1. Each row holds the state expected of
        // both bits after its call.
        const struct
        {
            float bit;
            Value value;
            const char* bit2;
            const char* bit0;
        } steps[] = {
            {2.9f, Boolean(true), "true", "true"}, // 2.9 is bit 2
            {0.0f, Nil(), "true", "false"},        // nil is false
            {0.0f, Number(0), "true", "true"},     // any number is true, 0 too
            {2.0f, Text("no"), "true", "true"},    // and any text
            {2.0f, Boolean(false), "false", "true"},
        };
        for (const auto& s : steps)
        {
            Call(set.c_str(), {o, Number(s.bit), s.value});
            // Reading with 2.9 shows that the getter cuts the bit number to 2 just as the setter
            // does; rounding would look at bit 3.
            EXPECT_EQ(Call(get.c_str(), {o, Number(2.9f)}), s.bit2) << mask << " after bit " << s.bit;
            EXPECT_EQ(Call(get.c_str(), {o, Number(0)}), s.bit0) << mask << " after bit " << s.bit;
        }
        // Bits 16 and above set nothing and read false.
        Call(set.c_str(), {o, Number(20), Boolean(true)});
        Call(set.c_str(), {o, Number(16), Boolean(true)});
        EXPECT_EQ(Call(get.c_str(), {o, Number(20)}), "false");
        // Bit 0 is set at this point, so an index that wrapped round at 16 would read true here.
        EXPECT_EQ(Call(get.c_str(), {o, Number(16)}), "false");
    }
    // Both masks are back at their starting value. This also shows that bits 16 and 20 left no
    // trace and that the steps on one mask did not touch the other.
    EXPECT_EQ(Instance(m_shape)->GetLightMask(), 1u);
    EXPECT_EQ(Instance(m_shape)->GetProjectorMask(), 1u);
}

TEST_F(AINative_ShapeTest, OptionsAreBitSets)
{
    const Value o = ObjectHandle(m_shape);
    // 36 is 32 + 4, so one call sets two bits: the option argument is a set of bits and not a bit
    // number.
    Call("shape.setMeshOption", {o, Number(36), Boolean(true)});
    EXPECT_EQ(Instance(m_shape)->GetMeshOptions(), 36u);
    // One shared bit is enough to read true: 5 is 4 + 1 and shares the 4 with 36. 1 and 64 share
    // nothing with it, and 0 has no bits to share.
    const struct
    {
        float option;
        const char* enabled;
    } reads[] = {{5, "true"}, {4, "true"}, {32, "true"}, {1, "false"}, {64, "false"}, {0, "false"}};
    for (const auto& r : reads)
        EXPECT_EQ(Call("shape.getMeshOption", {o, Number(r.option)}), r.enabled) << r.option;
    Call("shape.setMeshOption", {o, Number(0), Boolean(true)});
    Call("shape.setMeshOption", {o, Number(0), Boolean(false)});
    EXPECT_EQ(Instance(m_shape)->GetMeshOptions(), 36u) << "option 0 changes nothing";
    // Clears the bits 4 and 1 together. Bit 1 was not set, so 36 loses 4 and 32 stays.
    Call("shape.setMeshOption", {o, Number(5), Boolean(false)});
    EXPECT_EQ(Instance(m_shape)->GetMeshOptions(), 32u);
}

TEST_F(AINative_ShapeTest, CullingTreesAreMadeSubsetBySubset)
{
    // Subset 1 gets too many vertices for a tree: it is skipped with the
    // instance's warning and the subsets after it still get theirs.
    ASSERT_TRUE(m_mesh->GetSubsetAt(1)->CreateVertexBuffer(1, 65535));
    // Trees need triangles with extent: the unindexed subsets get spread
    // positions.
    for (uint32_t subset : {1u, 2u})
    {
        GFXVertexBuffer* vertices = m_mesh->GetSubsetAt(subset)->GetVertexBuffer();
        // The positions are written straight into the buffer's memory, which may be touched just
        // between Lock and Unlock.
        ASSERT_TRUE(vertices->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0));
        for (uint32_t v = 0; v < vertices->vertexCount; ++v)
        {
            // Vertex v starts v * stride into the locked memory, and its position lies
            // positionOffset further on. Going by stride keeps this right whatever else a vertex
            // holds.
            float* position =
                reinterpret_cast<float*>(vertices->locked + v * vertices->stride + vertices->positionOffset);
            // Spreads the vertices over a small grid: x runs 0 to 9, y goes up by one every ten
            // vertices and z cycles through 0 to 2. Vertex 13, for example, lands at (3, 1, 1).
            position[0] = static_cast<float>(v % 10);
            position[1] = static_cast<float>(v / 10);
            position[2] = static_cast<float>(v % 3);
        }
        vertices->Unlock();
    }
    // Emptied right before the call, so that the warning looked for below must come from this
    // call.
    LogCapture::Clear();
    Call("shape.enableMeshFrustumCulling", {ObjectHandle(m_shape), Boolean(true)});
    GFXMeshInstance* instance = Instance(m_shape);
    EXPECT_EQ(instance->GetCullingIndexBuffer(1), nullptr);
    // Subset 2 comes after the one that failed, so a tree here shows that the loop went on past
    // the failure.
    EXPECT_NE(instance->GetCullingIndexBuffer(2), nullptr);
    EXPECT_EQ(instance->GetCullingIndexBuffer(3), nullptr) << "no vertices";
    EXPECT_TRUE(LogCapture::Logged('W', "Could not create culling tree (too much vertices)"));
    // Passing false drops the trees that were made, so the index buffer of subset 2 goes back to
    // null.
    Call("shape.enableMeshFrustumCulling", {ObjectHandle(m_shape), Boolean(false)});
    EXPECT_EQ(instance->GetCullingIndexBuffer(2), nullptr);
    // Dropping trees that are not there, or asking on an instance without a
    // mesh, does no harm.
    Call("shape.enableMeshFrustumCulling", {ObjectHandle(m_shape), Boolean(false)});
    // An instance is needed here, or the native would stop at its absence and the case of an
    // instance without a mesh would not be reached. There is nothing to check afterwards: the call
    // has to return.
    ASSERT_TRUE(Shape(m_bare)->CreateMeshInstance());
    Call("shape.enableMeshFrustumCulling", {ObjectHandle(m_bare), Boolean(true)});
}

TEST_F(AINative_ShapeTest, MaterialComparisonIsExactAndCaseSensitive)
{
    GFXMaterial* stone = Named<GFXMaterial>(kResourceTypeMaterial, "Stone");
    GFXMaterial* numbered = Named<GFXMaterial>(kResourceTypeMaterial, "12.5");
    // Materials are set per subset on the instance and not on the mesh, so the comparison must
    // look there.
    ASSERT_TRUE(Instance(m_shape)->SetSubsetMaterial(0, stone));
    ASSERT_TRUE(Instance(m_shape)->SetSubsetMaterial(2, numbered));
    const Value o = ObjectHandle(m_shape);
    // "Ston" and "Stone " rule out prefix matching and trimming. The number 12.5 is compared as
    // its text "12.5" and so finds the material of that name. Index 4 is one past the last of the
    // four subsets and matches nothing.
    const struct
    {
        float subset;
        Value name;
        const char* equal;
    } cases[] = {
        {0, Text("Stone"), "true"},   {0, Text("stone"), "false"}, {0, Text("Ston"), "false"},
        {0, Text("Stone "), "false"}, {0, Nil(), "false"},         {1, Text(""), "false"},
        {2, Number(12.5f), "true"},   {-1, Text("Stone"), "true"}, // a negative index is subset 0
        {4, Text("Stone"), "false"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Call("shape.compareMeshSubsetMaterial", {o, Number(c.subset), c.name}), c.equal)
            << c.subset << " " << Describe(c.name);
}

// ---------------------------------------------------------------------------
// Curves

TEST_F(AINative_ShapeTest, CurvesNeedNoMeshAndKeepTheirOrder)
{
    // An object without shape attributes gets them, without a mesh.
    EXPECT_EQ(Call("shape.addCurve", {ObjectHandle(m_plain), Number(1)}), "true");
    // Adding a curve adds the shape attributes as a side effect, but no mesh instance comes with
    // them, so code that finds shape attributes can't assume an instance.
    EXPECT_NE(m_plain->GetTypeMask() & Object::kTypeShape, 0u);
    EXPECT_EQ(Instance(m_plain), nullptr);
    EXPECT_EQ(Call("shape.getCurveCount", {ObjectHandle(m_plain)}), "1");
    // The kind is kept as a byte, unchecked.
    EXPECT_EQ(Call("shape.addCurve", {ObjectHandle(m_plain), Number(259)}), "true");
    EXPECT_EQ(Shape(m_plain)->GetCurveAt(0).GetType(), 1);
    // 259 is 256 + 3, so the byte keeps 3.
    EXPECT_EQ(Shape(m_plain)->GetCurveAt(1).GetType(), 3);

    // The point marks the second curve, so it can be recognised after the first one is removed.
    Call("shape.addCurvePoint", {ObjectHandle(m_plain), Number(1), Number(7), Number(8), Number(9)});
    // With two curves, index 5 is out of range and the call must remove nothing, not the last
    // curve.
    Call("shape.removeCurve", {ObjectHandle(m_plain), Number(5)});
    EXPECT_EQ(Call("shape.getCurveCount", {ObjectHandle(m_plain)}), "2");
    Call("shape.removeCurve", {ObjectHandle(m_plain), Number(0)});
    EXPECT_EQ(Call("shape.getCurveCount", {ObjectHandle(m_plain)}), "1");
    // The second curve has moved down to index 0 and brought its point along. Curve indexes held
    // by a script therefore shift when an earlier curve is removed.
    EXPECT_EQ(Call("shape.getCurvePoint", {ObjectHandle(m_plain), Number(0), Number(0)}), "7,8,9");
}

TEST_F(AINative_ShapeTest, PointsAreReadAndChangedOnlyWhereTheyAre)
{
    const Value o = ObjectHandle(m_plain);
    Call("shape.addCurve", {o, Number(0)});
    // Cleared first, because the flag may already be set from creating the object or adding the
    // curve, and the check below would then pass without the point having done anything.
    m_plain->ClearStateFlag(Object::kStateBoundingVolumesStale);
    Call("shape.addCurvePoint", {o, Number(0), Number(0), Number(0), Number(0)});
    EXPECT_NE(m_plain->GetState() & Object::kStateBoundingVolumesStale, 0u) << "points mark the bounds";
    Call("shape.addCurvePoint", {o, Number(0), Number(3), Number(4), Number(0)});
    // From (0, 0, 0) to (3, 4, 0) the length is sqrt(9 + 16) = 5.
    EXPECT_EQ(Call("shape.getCurveLength", {o, Number(0)}), "5");
    EXPECT_EQ(Call("shape.getCurvePointCount", {o, Number(0)}), "2");

    // setCurvePoint at the count never appends.
    m_plain->ClearStateFlag(Object::kStateBoundingVolumesStale);
    // Index 2 equals the point count, the first index that is out of range. Such a call changes no
    // point and so must not mark the bounds either.
    Call("shape.setCurvePoint", {o, Number(0), Number(2), Number(9), Number(9), Number(9)});
    EXPECT_EQ(Call("shape.getCurvePointCount", {o, Number(0)}), "2");
    EXPECT_EQ(m_plain->GetState() & Object::kStateBoundingVolumesStale, 0u);
    Call("shape.setCurvePoint", {o, Number(0), Number(1), Number(6), Number(8), Number(0)});
    // The second point moved to (6, 8, 0), so the length is sqrt(36 + 64) = 10; this shows that
    // the length follows a changed point.
    EXPECT_EQ(Call("shape.getCurveLength", {o, Number(0)}), "10");

    // Indexes past the curves or points read zeros, never memory beyond.
    const struct
    {
        // There is one curve with two points, so each of the first three rows goes past one limit
        // or both. The last row names a point that exists, to show that the zeros above come from
        // the range check and not from a reader that gives zeros for everything.
        float curve;
        float point;
        const char* count;
        const char* read;
    } outside[] = {{1, 0, "0", "0,0,0"}, {0, 2, "2", "0,0,0"}, {1e9f, 1e9f, "0", "0,0,0"}, {0, 1, "2", "6,8,0"}};
    for (const auto& c : outside)
    {
        EXPECT_EQ(Call("shape.getCurvePointCount", {o, Number(c.curve)}), c.count) << c.curve;
        EXPECT_EQ(Call("shape.getCurvePoint", {o, Number(c.curve), Number(c.point)}), c.read)
            << c.curve << "," << c.point;
    }
    Call("shape.removeCurvePoint", {o, Number(0), Number(0)});
    // The second point has moved down to index 0, as curves do when an earlier one is removed.
    EXPECT_EQ(Call("shape.getCurvePoint", {o, Number(0), Number(0)}), "6,8,0");
    EXPECT_EQ(Call("shape.getCurveLength", {o, Number(0)}), "0") << "one point has no length";
}

TEST_F(AINative_ShapeTest, CurveColoursAreBytesAndBlendAlongTheCurve)
{
    const Value o = ObjectHandle(m_plain);
    Call("shape.addCurve", {o, Number(0)});
    // A new curve is white and opaque.
    EXPECT_EQ(Call("shape.getCurveStartColor", {o, Number(0)}), "1,1,1");
    // evaluateCurve gives seven numbers: the point's x, y and z, then red, green, blue and
    // opacity.
    ExpectNumbers("shape.evaluateCurve", {o, Number(0), Number(0.5f)}, {0, 0, 0, 1, 1, 1, 1});

    Call("shape.setCurveStartColor", {o, Number(0), Number(1), Number(0), Number(0)});
    Call("shape.setCurveStartOpacity", {o, Number(0), Number(0.5f)});
    // Refers to the shape's own curve, so what later calls set shows through it. No curve is added
    // or removed while it is in use.
    const GFXCurve& curve = Shape(m_plain)->GetCurveAt(0);
    // Red is the highest byte and opacity the lowest. The opacity 0.5 becomes 127.5, cut to 127 or
    // 0x7F, and the colour setter before it left the opacity to be set on its own.
    EXPECT_EQ(curve.GetStartColor(), 0xFF00007Fu);
    EXPECT_EQ(Call("shape.getCurveStartColor", {o, Number(0)}), "1,0,0");
    // Channels are not clamped to 0..1 first, only held to a byte.
    Call("shape.setCurveEndColor", {o, Number(0), Number(0.2f), Number(-1), Number(7)});
    // 0.2 * 255 = 51 is 0x33, while -1 and 7 both end as 0xFF, so a negative channel comes out
    // full and not as 0. The last byte is the opacity, still at its starting 0xFF.
    EXPECT_EQ(curve.GetEndColor(), 0x3300FFFFu);

    // Red opaque to blue transparent; no points give the origin.
    Call("shape.setCurveStartOpacity", {o, Number(0), Number(1)});
    Call("shape.setCurveEndColor", {o, Number(0), Number(0), Number(0), Number(1)});
    Call("shape.setCurveEndOpacity", {o, Number(0), Number(0)});
    EXPECT_EQ(curve.GetEndColor(), 0x0000FF00u);
    // Halfway, red falls from 1 to 0.5, blue rises from 0 to 0.5 and the opacity falls to 0.5. The
    // colour is blended even though there are no points.
    ExpectNumbers("shape.evaluateCurve", {o, Number(0), Number(0.5f)}, {0, 0, 0, 0.5f, 0, 0.5f, 0.5f});
    // The factor is clamped to 0..1 for the point and the colour.
    Call("shape.addCurvePoint", {o, Number(0), Number(0), Number(0), Number(0)});
    Call("shape.addCurvePoint", {o, Number(0), Number(10), Number(0), Number(0)});
    // Factor -1 must give exactly the start and 2 exactly the end; running on past the ends would
    // put the point at -10 and 20.
    ExpectNumbers("shape.evaluateCurve", {o, Number(0), Number(-1)}, {0, 0, 0, 1, 0, 0, 1});
    ExpectNumbers("shape.evaluateCurve", {o, Number(0), Number(2)}, {10, 0, 0, 0, 0, 1, 0});
    // A quarter of the way along 10 units is 2.5. The same quarter takes red and opacity down to
    // 0.75 and blue up to 0.25.
    ExpectNumbers("shape.evaluateCurve", {o, Number(0), Number(0.25f)}, {2.5f, 0, 0, 0.75f, 0, 0.25f, 0.75f});
    // Curve 1 does not exist, so the colour is zero as well; a curve that exists but has no points
    // still gives its own colour.
    EXPECT_EQ(Call("shape.evaluateCurve", {o, Number(1), Number(0.5f)}), "0,0,0,0,0,0,0");
}

// ---------------------------------------------------------------------------
// Skeleton and joints

// A skinned shape whose skeleton "Bones" holds the joints named in
// kJointNames ("arm" a child of "root", "3" a child of a joint that is not
// there); a second skinned shape of the same mesh; a shape of the same
// skeleton whose mesh is not skinned.
class AINative_ShapeJointTest : public AINative_ShapeTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the helpers and objects used below depend on it; its
        // fatal failures are checked separately for the reason given there.
        AINative_ShapeTest::SetUp();
        if (HasFatalFailure())
            return;
        m_skeleton = Named<GFXSkeleton>(kResourceTypeSkeleton, "Bones");
        for (const char* name : {"root", "arm", "3", "leg", "head"})
        {
            // A joint that gets no parentKey below keeps the default one and counts as having no
            // parent, as the parent name test shows for "root".
            GFXSkeleton::Joint joint;
            if (std::string(name) == "arm")
                joint.parentKey = ComputeCRC32OfString("root");
            // No joint is called "nobody", so this parent key can't be resolved. It lets the tests
            // tell a joint without a parent from one whose parent is missing and see that both
            // give an empty name.
            if (std::string(name) == "3")
                joint.parentKey = ComputeCRC32OfString("nobody");
            ASSERT_TRUE(m_skeleton->AddJoint(name, joint));
        }
        // Comes after the last AddJoint, since joints refer to their parents by key and the global
        // pose needs the whole set.
        m_skeleton->ComputeGlobalBindPose();
        m_body = NewMesh("Skinned", m_skeleton, true);
        m_skinned = NewPlainObject(110, Object::kTypeShape);
        m_clone = NewPlainObject(111, Object::kTypeShape);
        m_statue = NewPlainObject(112, Object::kTypeShape);
        // m_skinned and m_clone show the same mesh, so they match joint for joint, which suits a
        // test that links one to the other.
        ASSERT_TRUE(Shape(m_skinned)->SetMesh(m_body));
        ASSERT_TRUE(Shape(m_clone)->SetMesh(m_body));
        // The same skeleton on a mesh that is not marked as skinned: the skeleton's name can be
        // read, but there is no skinning data behind it.
        ASSERT_TRUE(Shape(m_statue)->SetMesh(NewMesh("Statue", m_skeleton, false)));
        m_pose = Instance(m_skinned)->GetSkinningData();
        ASSERT_NE(m_pose, nullptr);
    }
    // Takes the links apart from the outside in: instances go first, then the meshes let go of
    // their skeletons, and the base fixture cleans up last.
    void TearDown() override
    {
        for (Object* object : {m_skinned, m_clone, m_statue})
        {
            // GoogleTest runs TearDown even after SetUp failed, so some of these objects may still
            // be null.
            if (object && Shape(object))
                Shape(object)->DestroyMeshInstance();
        }
        for (GFXMesh* mesh : m_meshes)
            mesh->SetSkeleton(nullptr);
        AINative_ShapeTest::TearDown();
    }
    // The skeleton and the skinned flag are set before the mesh is given to a shape, so that they
    // are in place when the instance is made. Every mesh made here is remembered, so TearDown can
    // detach its skeleton.
    GFXMesh* NewMesh(const char* name, GFXSkeleton* skeleton, bool skinned)
    {
        GFXMesh* mesh = Named<GFXMesh>(kResourceTypeMesh, name);
        mesh->AddSubset();
        mesh->SetSkeleton(skeleton);
        mesh->SetSkinned(skinned);
        m_meshes.push_back(mesh);
        return mesh;
    }
    // Finds the joint's index in the skeleton and uses it on the skinning data, which numbers its
    // joints the same way. The result is a reference, so a test can hold it and see later writes.
    // An unknown name fails the test and falls back to joint 0, because the check is not fatal.
    GFXSkinningData::Joint& Pose(const char* name)
    {
        uint32_t index = 0;
        EXPECT_TRUE(m_skeleton->FindJoint(ComputeCRC32OfString(name), index)) << name;
        return m_pose->GetJointAt(index);
    }
    // Tells whether the object's bounding volumes are marked as out of date. Tests clear the flag
    // first, then use this to see whether a native marked the object.
    bool Stale(Object* object) const { return (object->GetState() & Object::kStateBoundingVolumesStale) != 0; }

    // Must hold the same names as the list in SetUp; the numbering test works out its expected
    // order from this one.
    static const char* const kJointNames[5];
    GFXSkeleton* m_skeleton = nullptr;
    GFXMesh* m_body = nullptr;
    // Also takes meshes that a test makes itself through NewMesh, so those are detached from their
    // skeletons too.
    std::vector<GFXMesh*> m_meshes;
    Object* m_skinned = nullptr;
    Object* m_clone = nullptr;
    Object* m_statue = nullptr;
    // The skinning data of m_skinned alone; changes made through m_clone or m_statue do not belong
    // here.
    GFXSkinningData* m_pose = nullptr;
};

const char* const AINative_ShapeJointTest::kJointNames[5] = {"root", "arm", "3", "leg", "head"};

TEST_F(AINative_ShapeJointTest, JointsAreNumberedByTheCRC32OfTheirNames)
{
    // The expected order is worked out with zlib's crc32, independently of the engine's own
    // function. Pairs sort by their first member, so sorting gives ascending keys, and position i
    // in the list is joint index i.
    std::vector<std::pair<uint32_t, std::string>> byKey;
    for (const char* name : kJointNames)
        byKey.emplace_back(
            static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(name), static_cast<uInt>(std::strlen(name)))),
            name);
    std::sort(byKey.begin(), byKey.end());
    const Value k = ObjectHandle(m_skinned);
    EXPECT_EQ(Call("shape.getSkeletonJointCount", {k}), "5");
    for (size_t i = 0; i < byKey.size(); ++i)
        EXPECT_EQ(Call("shape.getSkeletonJointNameAt", {k, Number(static_cast<float>(i))}),
                  "'" + byKey[i].second + "'");
    // -1 lies below the range, 5 equals the joint count, and 4e9 is too large for a signed 32-bit
    // integer, so a cast to int could not hold it.
    for (float index : {-1.0f, 5.0f, 4e9f})
        EXPECT_EQ(Call("shape.getSkeletonJointNameAt", {k, Number(index)}), "''") << index;
    EXPECT_EQ(Call("shape.getSkeletonName", {k}), "'Bones'");

    // The skeleton name is the mesh's; the joints need skinning data.
    const Value u = ObjectHandle(m_statue);
    EXPECT_EQ(Call("shape.getSkeletonName", {u}), "'Bones'");
    // The mesh of m_statue has a skeleton with five joints, yet the count is 0 because the count
    // comes from the skinning data.
    EXPECT_EQ(Call("shape.getSkeletonJointCount", {u}), "0");
    EXPECT_EQ(Call("shape.getSkeletonJointNameAt", {u, Number(0)}), "''");
}

TEST_F(AINative_ShapeJointTest, ParentsAndNamesGivenAsNumbers)
{
    const Value k = ObjectHandle(m_skinned);
    // The empty results have different causes: "root" has no parent, the parent of "3" is not in
    // the skeleton, and "nobody" and nil name no joint at all.
    const struct
    {
        Value joint;
        const char* parent;
    } cases[] = {
        {Text("arm"), "'root'"}, {Text("root"), "''"}, {Number(3), "''"}, // "3" names a parent that is not there
        {Text("nobody"), "''"},  {Nil(), "''"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Call("shape.getSkeletonJointParentJointName", {k, c.joint}), c.parent) << Describe(c.joint);
    // The number 3 names the joint "3".
    Call("shape.setSkeletonJointCustomScale", {k, Number(3), Number(2), Number(3), Number(4)});
    // Three different factors, so that swapped axes would show.
    const Vector3 scale = Pose("3").customScale;
    EXPECT_EQ(std::vector<float>({scale.x, scale.y, scale.z}), std::vector<float>({2, 3, 4}));
}

TEST_F(AINative_ShapeJointTest, TranslationOverridesCompareClampAndAlwaysMarkTheBounds)
{
    const Value k = ObjectHandle(m_skinned);
    Call("shape.overrideSkeletonJointTranslation",
         {k, Text("arm"), Number(1), Number(2), Number(3), Number(2), Number(0.5f)});
    // A reference into the skinning data, so the checks below see each later write without looking
    // the joint up again.
    GFXSkinningData::Joint& arm = Pose("arm");
    EXPECT_FLOAT_EQ(arm.translationOverrideFactor, 0.5f);
    // Within 1e-6 of what is stored: nothing is stored, yet the lock is
    // taken and given back and the bounds are marked.
    m_skinned->ClearStateFlag(Object::kStateBoundingVolumesStale);
    Call("shape.overrideSkeletonJointTranslation",
         {k, Text("arm"), Number(1.0000005f), Number(2), Number(3), Number(2), Number(0.5f)});
    // 1.0000005 is a different float from 1, so the exact comparison would notice if the new value
    // had been stored.
    EXPECT_EQ(arm.translationOverride.x, 1.0f);
    EXPECT_TRUE(Stale(m_skinned));
    EXPECT_EQ(m_pose->GetLockMode(), GFXSkinningData::kLockModeNone);

    // Factors are held to 0..1, and NaN becomes 0, which switches the override off.
    const struct
    {
        float given;
        float stored;
    } factors[] = {{2, 1}, {-1, 0}, {NAN, 0}, {0.25f, 0.25f}};
    for (const auto& f : factors)
    {
        Call("shape.overrideSkeletonJointTranslation",
             {k, Text("arm"), Number(1), Number(2), Number(3), Number(2), Number(f.given)});
        EXPECT_EQ(arm.translationOverrideFactor, f.stored) << f.given;
    }
    // A lock held elsewhere ends the writer: nothing stored, nothing marked.
    ASSERT_TRUE(m_pose->Lock(GFXSkinningData::kLockModeRead));
    // Cleared after the lock is taken and before the call, so the flag can tell whether the
    // refused writer still marked the object.
    m_skinned->ClearStateFlag(Object::kStateBoundingVolumesStale);
    Call("shape.overrideSkeletonJointTranslation",
         {k, Text("arm"), Number(9), Number(9), Number(9), Number(2), Number(1)});
    // Given back before the checks, so that later calls and the teardown find the data unlocked.
    m_pose->Unlock();
    EXPECT_EQ(arm.translationOverride.x, 1.0f);
    EXPECT_FALSE(Stale(m_skinned));
    // An unknown joint gives three nils and not zeros, so a script can tell it from a joint
    // standing at the origin.
    EXPECT_EQ(Call("shape.getSkeletonJointTranslation", {k, Text("nobody"), Number(2)}), "nil,nil,nil");
}

TEST_F(AINative_ShapeJointTest, SpacesMoveTranslationsThroughTheObjectsTransform)
{
    // The object stands at (10, 0, 0): kSpace 0 and -3 are global, 7 local.
    m_skinned->GetTransform().SetTranslation(Vector3(10, 0, 0), kSpaceGlobal);
    const Value k = ObjectHandle(m_skinned);
    // Overrides are stored in the object's local space. For 0, -3 and 1 the given x of 1 is taken
    // as global, so 1 - 10 = -9 is stored; for 2 and 7 it is stored as given.
    const struct
    {
        float space;
        float storedX;
    } cases[] = {{0, -9}, {-3, -9}, {1, -9}, {2, 1}, {7, 1}};
    for (const auto& c : cases)
    {
        Call("shape.overrideSkeletonJointTranslation",
             {k, Text("root"), Number(1), Number(0), Number(0), Number(c.space), Number(1)});
        EXPECT_NEAR(Pose("root").translationOverride.x, c.storedX, 1e-5f) << c.space;
    }
    // The last row above left a local x of 1 with factor 1, so the joint reads as 1 locally and 1
    // + 10 = 11 globally. Another factor would blend in the joint's own position.
    ExpectNumbers("shape.getSkeletonJointTranslation", {k, Text("root"), Number(7)}, {1, 0, 0});
    ExpectNumbers("shape.getSkeletonJointTranslation", {k, Text("root"), Number(-3)}, {11, 0, 0});
}

TEST_F(AINative_ShapeJointTest, QuaternionOverridesAreNegatedAndNormalisedAboveTheThreshold)
{
    const Value k = ObjectHandle(m_skinned);
    // (0, 0, 0, 2) is divided by its length 2 and its w negated, giving -1. (0, 3, 0, 4) has
    // length 5 and becomes 0.6 and -0.8. The zero quaternion must stay zero, as dividing by its
    // length would give NaN.
    const struct
    {
        float q[4];
        float stored[4];
    } cases[] = {
        {{0, 0, 0, 2}, {0, 0, 0, -1}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{0, 3, 0, 4}, {0, 0.6f, 0, -0.8f}},
        {{0.0001f, 0, 0, 0}, {0.0001f, 0, 0, 0}}, // length squared 1e-8: kept as given
    };
    for (const auto& c : cases)
    {
        Call("shape.overrideSkeletonJointRotationQuaternion",
             {k, Text("leg"), Number(c.q[0]), Number(c.q[1]), Number(c.q[2]), Number(c.q[3]), Number(2), Number(1)});
        const Quaternion& r = Pose("leg").rotationOverride;
        // The comparison is exact, yet a stored w of -0 still matches the 0 in the table, because
        // the two compare equal as floats.
        EXPECT_EQ(std::vector<float>({r.x, r.y, r.z, r.w}),
                  std::vector<float>(std::begin(c.stored), std::end(c.stored)))
            << c.q[0] << "," << c.q[1] << "," << c.q[2] << "," << c.q[3];
    }
}

TEST_F(AINative_ShapeJointTest, AxesAreTheRowsOfTheJointsRotation)
{
    const Value k = ObjectHandle(m_skinned);
    // Without any override the joint has no rotation, so its axes are those of the object's local
    // space.
    ExpectNumbers("shape.getSkeletonJointXAxis", {k, Text("head"), Number(2)}, {1, 0, 0});
    ExpectNumbers("shape.getSkeletonJointYAxis", {k, Text("head"), Number(2)}, {0, 1, 0});
    ExpectNumbers("shape.getSkeletonJointZAxis", {k, Text("head"), Number(2)}, {0, 0, 1});

    // Random unit rotations read back through their axes match those GLM
    // gives for the stored quaternion (the engine keeps w negated).
    std::mt19937 random(140);
    std::uniform_real_distribution<float> component(-1.0f, 1.0f);
    for (int i = 0; i < 8; ++i)
    {
        // The four random numbers are scaled to length 1, since just a unit quaternion stands for
        // a pure rotation.
        glm::quat given(component(random), component(random), component(random), component(random));
        given = glm::normalize(given);
        Call("shape.overrideSkeletonJointRotationQuaternion", {k, Text("head"), Number(given.x), Number(given.y),
                                                               Number(given.z), Number(given.w), Number(2), Number(1)});
        // The expected axes are worked out from the pose read back, not from the given quaternion,
        // because the w was negated when it was stored.
        Vector3 position;
        Quaternion pose;
        uint32_t head = 0;
        ASSERT_TRUE(m_skeleton->FindJoint(ComputeCRC32OfString("head"), head));
        ASSERT_TRUE(m_pose->ReadJointPose(head, position, pose));
        // GLM's constructor takes w first, unlike the natives, which take x, y, z, w.
        const glm::mat3 m = glm::mat3_cast(glm::quat(pose.w, pose.x, pose.y, pose.z));
        // GLM's columns are the rows of the engine's row-vector matrix.
        const char* readers[] = {"shape.getSkeletonJointXAxis", "shape.getSkeletonJointYAxis",
                                 "shape.getSkeletonJointZAxis"};
        for (int axis = 0; axis < 3; ++axis)
        {
            // GLM matrices are indexed by column first, so this takes the element numbered axis
            // from each of the three columns.
            const glm::vec3 row(m[0][axis], m[1][axis], m[2][axis]);
            ExpectNumbers(readers[axis], {k, Text("head"), Number(2)}, {row.x, row.y, row.z}, 1e-4f);
        }
    }
}

TEST_F(AINative_ShapeJointTest, InheritFlagUnchangedTakesNoLockAndMarksNothing)
{
    const Value k = ObjectHandle(m_skinned);
    GFXSkinningData::Joint& leg = Pose("leg");
    // The starting value is read and not assumed, so the first call is sure to change nothing and
    // the second sure to change the flag.
    const bool before = (leg.jointFlags & GFXSkinningData::kJointFlagInheritUniformScale) != 0;
    // A write lock held elsewhere would refuse any lock: the unchanged flag
    // never asks for one.
    m_skinned->ClearStateFlag(Object::kStateBoundingVolumesStale);
    Call("shape.setSkeletonJointInheritsParentUniformScale", {k, Text("leg"), Boolean(before)});
    EXPECT_FALSE(Stale(m_skinned));
    Call("shape.setSkeletonJointInheritsParentUniformScale", {k, Text("leg"), Boolean(!before)});
    EXPECT_TRUE(Stale(m_skinned));
    EXPECT_EQ((leg.jointFlags & GFXSkinningData::kJointFlagInheritUniformScale) != 0, !before);
    EXPECT_EQ(m_pose->GetLockMode(), GFXSkinningData::kLockModeNone);
}

TEST_F(AINative_ShapeJointTest, RotationsReadBackInDegrees)
{
    const Value k = ObjectHandle(m_skinned);
    Call("shape.overrideSkeletonJointRotation",
         {k, Text("root"), Number(10), Number(20), Number(30), Number(2), Number(1)});
    // The tolerance is wider than the default because the angles are converted when they are
    // stored and again when they are read.
    ExpectNumbers("shape.getSkeletonJointRotation", {k, Text("root"), Number(2)}, {10, 20, 30}, 1e-2f);
    EXPECT_EQ(Call("shape.getSkeletonJointRotation", {ObjectHandle(m_statue), Text("root"), Number(2)}), "nil,nil,nil");
}

TEST_F(AINative_ShapeJointTest, CloneModifiersLinkSkinnedShapesOnly)
{
    // The first argument is the clone and the second the master; the modifier is listed in the
    // master's skinning data, which is why m_pose is the one to count.
    Call("shape.addSkeletonCloneModifier", {ObjectHandle(m_clone), ObjectHandle(m_skinned)});
    EXPECT_EQ(m_pose->GetCloneModifierCount(), 1u);
    Call("shape.addSkeletonCloneModifier", {ObjectHandle(m_clone), ObjectHandle(m_skinned)});
    EXPECT_EQ(m_pose->GetCloneModifierCount(), 1u) << "listed once";
    // The unskinned statue is tried once as the clone and once as the master, and neither call may
    // add to the master's list.
    Call("shape.addSkeletonCloneModifier", {ObjectHandle(m_statue), ObjectHandle(m_skinned)});
    Call("shape.addSkeletonCloneModifier", {ObjectHandle(m_clone), ObjectHandle(m_statue)});
    EXPECT_EQ(m_pose->GetCloneModifierCount(), 1u);
    // The link is removed before TearDown destroys the two instances one after the other.
    m_pose->RemoveAllCloneModifiers();
}

TEST_F(AINative_ShapeJointTest, JointsPast255AreReachedByName)
{
    GFXSkeleton* big = Named<GFXSkeleton>(kResourceTypeSkeleton, "Many");
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(big->AddJoint(("j" + std::to_string(i)).c_str(), GFXSkeleton::Joint()));
    big->ComputeGlobalBindPose();
    Object* many = NewPlainObject(120, Object::kTypeShape);
    // NewMesh records this mesh, so TearDown detaches it from the big skeleton as well.
    ASSERT_TRUE(Shape(many)->SetMesh(NewMesh("Crowd", big, true)));
    GFXSkinningData* pose = Instance(many)->GetSkinningData();
    ASSERT_NE(pose, nullptr);
    ASSERT_EQ(pose->GetJointCount(), 300u);
    // Joints are numbered by the CRC-32 of their names, so the joints past
    // 255 are found by position, not by the number in their names.
    for (uint32_t index : {256u, 280u, 299u})
    {
        const std::string name = big->GetJointAt(index).name.GetBuffer();
        // The index doubles as the scale. It differs from the default of 1, so a write can be told
        // from an untouched joint.
        const float scale = static_cast<float>(index);
        Call("shape.setSkeletonJointCustomScale",
             {ObjectHandle(many), Text(name.c_str()), Number(scale), Number(scale), Number(scale)});
        EXPECT_EQ(pose->GetJointAt(index).customScale.x, scale) << name;
        // No other joint took the write (a byte-wide index would reach
        // joint index - 256).
        uint32_t scaled = 0;
        // Counts every joint whose scale is no longer 1. Cut to a byte, 256, 280 and 299 would
        // become 0, 24 and 43, and the write would land on one of those joints.
        for (uint32_t i = 0; i < pose->GetJointCount(); ++i)
            scaled += pose->GetJointAt(i).customScale.x != 1.0f;
        EXPECT_EQ(scaled, 1u) << name;
        // Put back to the default so that the next round again counts a single changed joint.
        pose->GetJointAt(index).customScale = Vector3(1, 1, 1);
    }
    // TearDown handles just the fixture's own three shapes, so this one has to drop its instance
    // here, before its mesh loses the skeleton.
    Shape(many)->DestroyMeshInstance();
}

// ---------------------------------------------------------------------------
// Bad handles

TEST_F(AINative_ShapeJointTest, BadObjectHandlesGiveDefaultsAndChangeNothing)
{
    // Holds setters as well as getters; a setter's default is the empty text. The nil in first
    // position is a placeholder for the bad handles tried there, and the other arguments are
    // valid, so the handle is the one thing wrong.
    const struct
    {
        const char* name;
        // The values live as long as the table because braces initialise it directly. Moving the
        // rows into a std::vector would copy these lists without their values and leave them
        // dangling.
        std::initializer_list<Value> arguments;
        const char* defaults;
    } getters[] = {
        {"shape.getMeshOpacity", {Nil()}, "0"},
        {"shape.getMesh", {Nil()}, "nil"},
        {"shape.getMeshName", {Nil()}, "''"},
        {"shape.getMeshTriangleCount", {Nil()}, "0"},
        {"shape.getMeshVertexCount", {Nil()}, "0"},
        {"shape.getSkeletonName", {Nil()}, "''"},
        {"shape.getSkeletonJointCount", {Nil()}, "0"},
        {"shape.getSkeletonJointNameAt", {Nil(), Number(0)}, "''"},
        {"shape.createRuntimeMesh", {Nil(), Boolean(true)}, "nil"},
        {"shape.setMesh", {Nil(), Nil()}, "false"},
        {"shape.getSkeletonJointTranslation", {Nil(), Text("root"), Number(2)}, "nil,nil,nil"},
        {"shape.getSkeletonJointRotation", {Nil(), Text("root"), Number(2)}, "nil,nil,nil"},
        {"shape.getSkeletonJointXAxis", {Nil(), Text("root"), Number(2)}, "nil,nil,nil"},
        {"shape.getSkeletonJointYAxis", {Nil(), Text("root"), Number(2)}, "nil,nil,nil"},
        {"shape.getSkeletonJointZAxis", {Nil(), Text("root"), Number(2)}, "nil,nil,nil"},
        {"shape.getSkeletonJointParentJointName", {Nil(), Text("arm")}, "''"},
        {"shape.compareMeshSubsetMaterial", {Nil(), Number(0), Text("")}, "false"},
        {"shape.getMeshOption", {Nil(), Number(0)}, "false"},
        {"shape.getMeshLightMaskBit", {Nil(), Number(0)}, "false"},
        {"shape.getMeshProjectorMaskBit", {Nil(), Number(0)}, "false"},
        {"shape.addCurve", {Nil(), Number(0)}, "false"},
        {"shape.getCurveCount", {Nil()}, "0"},
        {"shape.getCurvePointCount", {Nil(), Number(0)}, "0"},
        {"shape.getCurvePoint", {Nil(), Number(0), Number(0)}, "0,0,0"},
        {"shape.getCurveStartColor", {Nil(), Number(0)}, "0,0,0"},
        {"shape.getCurveEndColor", {Nil(), Number(0)}, "0,0,0"},
        {"shape.evaluateCurve", {Nil(), Number(0), Number(0)}, "0,0,0,0,0,0,0"},
        {"shape.getCurveLength", {Nil(), Number(0)}, "0"},
        // Setters write nothing.
        {"shape.setMeshOpacity", {Nil(), Number(0)}, ""},
        {"shape.addSkeletonCloneModifier", {Nil(), Nil()}, ""},
        {"shape.overrideSkeletonJointTranslation",
         {Nil(), Text("root"), Number(1), Number(1), Number(1), Number(2), Number(1)},
         ""},
        {"shape.overrideSkeletonJointRotation",
         {Nil(), Text("root"), Number(1), Number(1), Number(1), Number(2), Number(1)},
         ""},
        {"shape.overrideSkeletonJointRotationQuaternion",
         {Nil(), Text("root"), Number(1), Number(0), Number(0), Number(0), Number(2), Number(1)},
         ""},
        {"shape.setSkeletonJointCustomScale", {Nil(), Text("root"), Number(2), Number(2), Number(2)}, ""},
        {"shape.setSkeletonJointInheritsParentUniformScale", {Nil(), Text("root"), Boolean(true)}, ""},
        {"shape.enableMeshFrustumCulling", {Nil(), Boolean(true)}, ""},
        {"shape.setMeshOption", {Nil(), Number(4), Boolean(true)}, ""},
        {"shape.setMeshLightMaskBit", {Nil(), Number(3), Boolean(true)}, ""},
        {"shape.setMeshProjectorMaskBit", {Nil(), Number(3), Boolean(true)}, ""},
        {"shape.removeCurve", {Nil(), Number(0)}, ""},
        {"shape.addCurvePoint", {Nil(), Number(0), Number(1), Number(1), Number(1)}, ""},
        {"shape.removeCurvePoint", {Nil(), Number(0), Number(0)}, ""},
        {"shape.setCurvePoint", {Nil(), Number(0), Number(0), Number(1), Number(1), Number(1)}, ""},
        {"shape.setCurveStartColor", {Nil(), Number(0), Number(0), Number(0), Number(0)}, ""},
        {"shape.setCurveEndColor", {Nil(), Number(0), Number(0), Number(0), Number(0)}, ""},
        {"shape.setCurveStartOpacity", {Nil(), Number(0), Number(0)}, ""},
        {"shape.setCurveEndOpacity", {Nil(), Number(0), Number(0)}, ""},
    };
    // Gives m_skinned a curve with a point, so that a curve native that wrongly reached this
    // object would have something to change.
    Call("shape.addCurve", {ObjectHandle(m_skinned), Number(0)});
    Call("shape.addCurvePoint", {ObjectHandle(m_skinned), Number(0), Number(1), Number(2), Number(3)});
    // Remembered and not assumed, so the comparison below holds whatever opacity a new instance
    // starts with.
    const uint8_t opacity = Instance(m_skinned)->GetOpacity();
    for (const auto& g : getters)
        ExpectBadHandlesGive(g.name, g.arguments, 0, g.defaults);
    // The master's position too.
    ExpectBadHandlesGive("shape.addSkeletonCloneModifier", {ObjectHandle(m_clone), Nil()}, 1, "");
    // Here the object is good and the mesh argument is the bad one, so m_skinned must keep the
    // mesh it has.
    ExpectBadHandlesGive("shape.setMesh", {ObjectHandle(m_skinned), Nil()}, 1, "false");

    // Nothing changed on the objects the handles could have named.
    GFXMeshInstance* instance = Instance(m_skinned);
    EXPECT_EQ(instance->GetMesh(), m_body);
    EXPECT_EQ(instance->GetOpacity(), opacity);
    EXPECT_EQ(instance->GetLightMask(), 1u);
    EXPECT_EQ(instance->GetProjectorMask(), 1u);
    EXPECT_EQ(instance->GetMeshOptions(), 0u);
    EXPECT_EQ(m_pose->GetCloneModifierCount(), 0u);
    // One curve with one white, opaque start colour and one point, exactly as made above: no call
    // added, removed or recoloured anything.
    EXPECT_EQ(Shape(m_skinned)->GetCurveCount(), 1u);
    EXPECT_EQ(Shape(m_skinned)->GetCurveAt(0).GetPointCount(), 1u);
    EXPECT_EQ(Shape(m_skinned)->GetCurveAt(0).GetStartColor(), 0xFFFFFFFFu);
    EXPECT_EQ(Pose("root").customScale.x, 1.0f);
    EXPECT_EQ(Pose("root").translationOverrideFactor, 0.0f);
    // Natives such as shape.addCurve and shape.createRuntimeMesh give shape attributes to an
    // object without them, so m_plain would show it if a bad handle had led there.
    EXPECT_EQ(m_plain->GetTypeMask() & Object::kTypeShape, 0u);
}

} // namespace ShapeNativesTest
