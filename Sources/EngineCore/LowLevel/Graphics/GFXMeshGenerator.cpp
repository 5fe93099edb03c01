/*
 * Builds boxes from constant tables of corner signs, either as six subsets of one face each or as
 * a single subset of 36 vertices around a given centre. Signs are scaled by half the size and
 * written, with texture coordinates, into a locked vertex buffer as separate triangle corners.
 * Both forms then pass through the same finishing step, which hands the buffer to the subset,
 * computes normals, adds indices and welds duplicates, in that order.
 */
#include "GFXMeshGenerator.h"

#include "GFXMesh.h"
#include "GFXMeshSubset.h"
#include "GFXVertexBuffer.h"

#include "EngineCore/LowLevel/Core/Vector2.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// The layout must hold a position and a first texture coordinate, since GeneratorWriteVertex
// writes through both offsets.
const uint8_t kGeneratorVertexFormat = 1;

// A corner of a face: the signs of the two axes that vary on it and its
// texture coordinates.
struct GeneratorFaceCorner
{
    int8_t a, b;
    float u, v;
};
// A face of the six-subset box: the fixed axis and its sign, the two axes
// that vary, and six corners (two triangles).
struct GeneratorFace
{
    // Axes are 0 for x, 1 for y and 2 for z. The three of a face must differ, or one component of
    // its points would never be set.
    uint8_t fixedAxis;
    int8_t fixedSign;
    uint8_t axisA, axisB;
    GeneratorFaceCorner corners[6];
};
// Corners 0 to 2 and 3 to 5 are the two triangles, and their order sets the winding. Each face
// lists four distinct corners, two of them twice.
const GeneratorFace kGeneratorBoxFaces[6] = {
    {2, -1, 0, 1, {{1, 1, 1, 1}, {-1, 1, 0, 1}, {-1, -1, 0, 0}, {-1, -1, 0, 0}, {1, -1, 1, 0}, {1, 1, 1, 1}}},
    {0, 1, 1, 2, {{1, 1, 1, 1}, {1, -1, 0, 1}, {-1, -1, 0, 0}, {-1, -1, 0, 0}, {-1, 1, 1, 0}, {1, 1, 1, 1}}},
    {2, 1, 0, 1, {{1, 1, 0, 1}, {1, -1, 0, 0}, {-1, -1, 1, 0}, {-1, -1, 1, 0}, {-1, 1, 1, 1}, {1, 1, 0, 1}}},
    {0, -1, 1, 2, {{1, 1, 0, 1}, {-1, 1, 0, 0}, {-1, -1, 1, 0}, {-1, -1, 1, 0}, {1, -1, 1, 1}, {1, 1, 0, 1}}},
    {1, 1, 0, 2, {{1, 1, 1, 1}, {-1, 1, 0, 1}, {-1, -1, 0, 0}, {-1, -1, 0, 0}, {1, -1, 1, 0}, {1, 1, 1, 1}}},
    {1, -1, 0, 2, {{1, 1, 1, 0}, {1, -1, 1, 1}, {-1, -1, 0, 1}, {-1, -1, 0, 1}, {-1, 1, 0, 0}, {1, 1, 1, 0}}},
};

// A corner of the single-subset box: signs on x, y, z and texture coordinates.
struct GeneratorBoxCorner
{
    int8_t sx, sy, sz;
    float u, v;
};
// Six corners per side, two triangles each, with all three signs spelled out because one loop
// covers the whole box.
const GeneratorBoxCorner kGeneratorBoxCorners[36] = {
    // y = +hy
    {1, 1, 1, 1, 0}, {1, 1, -1, 1, 1}, {-1, 1, -1, 0, 1}, {-1, 1, -1, 0, 1}, {-1, 1, 1, 0, 0}, {1, 1, 1, 1, 0},
    // y = -hy
    {1, -1, 1, 1, 1}, {-1, -1, -1, 0, 0}, {1, -1, -1, 1, 0}, {-1, -1, -1, 0, 0}, {1, -1, 1, 1, 1}, {-1, -1, 1, 0, 1},
    // x = -hx
    {-1, 1, 1, 1, 1}, {-1, 1, -1, 0, 1}, {-1, -1, -1, 0, 0}, {-1, -1, -1, 0, 0}, {-1, -1, 1, 1, 0}, {-1, 1, 1, 1, 1},
    // x = +hx
    {1, 1, 1, 0, 1}, {1, -1, -1, 1, 0}, {1, 1, -1, 1, 1}, {1, -1, -1, 1, 0}, {1, 1, 1, 0, 1}, {1, -1, 1, 0, 0},
    // z = +hz
    {1, 1, 1, 1, 1}, {-1, -1, 1, 0, 0}, {1, -1, 1, 1, 0}, {-1, -1, 1, 0, 0}, {1, 1, 1, 1, 1}, {-1, 1, 1, 0, 1},
    // z = -hz
    {1, 1, -1, 0, 1}, {1, -1, -1, 0, 0}, {-1, -1, -1, 1, 0}, {-1, -1, -1, 1, 0}, {-1, 1, -1, 1, 1}, {1, 1, -1, 0, 1},
};

// Returns a reference into the vector, so it serves for reading the half size and for setting the
// point. An index above 1 means z.
float& GeneratorAxis(Vector3& v, uint8_t axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

void GeneratorWriteVertex(GFXVertexBuffer* buffer, uint32_t i, const Vector3& position, float u, float v)
{
    // The buffer must be locked and i below its vertex count.
    uint8_t* vertex = buffer->locked + i * buffer->stride;
    const Vector2 uv(u, v);
    std::memcpy(vertex + buffer->positionOffset, &position, sizeof(position));
    std::memcpy(vertex + buffer->uv0Offset, &uv, sizeof(uv));
}

// Flat normals, then the identity index list and welding.
bool GeneratorFinish(GFXMeshSubset* subset, GFXVertexBuffer* buffer)
{
    // The subset is given the buffer before the creating reference is released; callers must not
    // use their pointer after this function.
    subset->SetVertexBuffer(buffer);
    subset->SetPrimitiveType(GFXMeshSubset::kPrimitiveTriangleList);
    buffer->Release();
    // Normals come first, while every triangle still has three vertices of its own; after welding,
    // triangles share corners and the normals would no longer be per face. Welding comes last
    // because it needs an index list to redirect.
    subset->ComputeVertexNormals();
    subset->CreateIdentityIndexBuffer();
    subset->RemoveDuplicateVertices();
    return true;
}
} // namespace

GFXMeshGenerator& GFXMeshGenerator::GetInstance()
{
    // Made on the first call; the language guarantees a single construction even with concurrent
    // callers.
    static GFXMeshGenerator instance;
    return instance;
}

// Adds to the subsets the mesh already has and leaves its bounds alone, so the caller updates
// those afterwards.
bool GFXMeshGenerator::GenerateBox(GFXMesh* mesh, const Vector3& size)
{
    if (!mesh)
        return false;
    Vector3 half = size * 0.5f;
    bool made = true;
    for (const GeneratorFace& face : kGeneratorBoxFaces)
    {
        GFXMeshSubset* subset = mesh->AddSubset();
        GFXVertexBuffer* buffer = nullptr;
        if (!subset || !GFXVertexBuffer::Create(kGeneratorVertexFormat, GFXVertexBuffer::kUsageStatic, 0, 6, buffer))
        {
            // One failed face does not stop the others. If only the buffer failed, the new subset
            // stays in the mesh without vertices.
            made = false;
            continue;
        }
        // A buffer whose lock fails stays zero.
        if (buffer->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0))
        {
            for (uint32_t k = 0; k < 6; ++k)
            {
                const GeneratorFaceCorner& corner = face.corners[k];
                Vector3 p;
                // For size (2, 4, 6) the half size is (1, 2, 3); the first face fixes z at -3 and
                // its first corner, signs 1 and 1, lands on (1, 2, -3).
                GeneratorAxis(p, face.fixedAxis) = face.fixedSign * GeneratorAxis(half, face.fixedAxis);
                GeneratorAxis(p, face.axisA) = corner.a * GeneratorAxis(half, face.axisA);
                GeneratorAxis(p, face.axisB) = corner.b * GeneratorAxis(half, face.axisB);
                GeneratorWriteVertex(buffer, k, p, corner.u, corner.v);
            }
            buffer->Unlock();
        }
        GeneratorFinish(subset, buffer);
    }
    return made;
}

bool GFXMeshGenerator::GenerateBoxSubset(GFXMeshSubset* subset, const Vector3& size, const Vector3& centre)
{
    GFXVertexBuffer* buffer = nullptr;
    // On failure the subset is left as it was.
    if (!subset || !GFXVertexBuffer::Create(kGeneratorVertexFormat, GFXVertexBuffer::kUsageStatic, 0, 36, buffer))
        return false;
    const Vector3 half = size * 0.5f;
    if (buffer->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0))
    {
        for (uint32_t k = 0; k < 36; ++k)
        {
            const GeneratorBoxCorner& c = kGeneratorBoxCorners[k];
            // With size (2, 4, 6) and centre (10, 0, 0), the first corner, all signs 1, becomes
            // (11, 2, 3).
            const Vector3 p = centre + Vector3(c.sx * half.x, c.sy * half.y, c.sz * half.z);
            GeneratorWriteVertex(buffer, k, p, c.u, c.v);
        }
        buffer->Unlock();
    }
    return GeneratorFinish(subset, buffer);
}

} // namespace EngineCore
} // namespace Orrery
