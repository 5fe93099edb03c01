// Skinned meshes: the choice between hardware skinning (bone matrices in
// vertex-program registers) and software skinning (deformed copies in the
// device's skinning pool), and both ways of doing it. Both back-ends share
// it; the software path runs on every driver type.
#include "GFXDevice.h"

#include "GFXDeviceContext.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: the library is built in unity batches.
namespace SkinningSetup {
const uint32_t kRegistersPerBone = 3;
// The programs' palette ends at register 72 + 54; 32 more vectors are the
// program's own uniforms.
const uint32_t kHardwarePaletteRows = 54;
const uint32_t kProgramOwnVectors = 32;
const uint32_t kMaxInfluences = 4;
// The register that names the palette's uniform; the others continue it and
// name no uniform of their own, so the palette is sent once from its start.
const uint8_t kPaletteUniform = GFXDevice::kBoneRegisterBase;
const uint8_t kPaletteContinuation = 0xFF;
// Lock hints of the pool: write behind the previous copy, or start over.
const uint8_t kLockAppend = 2;
const uint8_t kLockRestart = GFXVertexBuffer::kLockDiscard;
const float kWeightScale = 1.0f / 255.0f;
const float kMinSquaredLength = 1e-10f;
// Warnings already given for a vertex buffer (GFXVertexBuffer::reportedFaults).
enum SkinningFault : uint8_t
{
    kFaultBoneIndex = 0x1,
    kFaultNoBones = 0x2,
    kFaultUnreadable = 0x4,
    kFaultPool = 0x8
};

Vector3 ReadVector(const uint8_t* vertex, uint8_t offset)
{
    float values[3];
    std::memcpy(values, vertex + offset, sizeof(values));
    return Vector3(values[0], values[1], values[2]);
}

void WriteVector(uint8_t* vertex, uint8_t offset, const Vector3& v)
{
    const float values[3] = {v.x, v.y, v.z};
    std::memcpy(vertex + offset, values, sizeof(values));
}

// Accumulates w (p x M) and, with a normal, w (n x R) for row vectors.
inline void AddInfluence(const float* m, float w, const Vector3& p, const Vector3* n, Vector3& position,
                         Vector3& normal)
{
    position.x += w * (p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12]);
    position.y += w * (p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13]);
    position.z += w * (p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]);
    if (!n)
        return;
    normal.x += w * (n->x * m[0] + n->y * m[4] + n->z * m[8]);
    normal.y += w * (n->x * m[1] + n->y * m[5] + n->z * m[9]);
    normal.z += w * (n->x * m[2] + n->y * m[6] + n->z * m[10]);
}

inline Vector3 Normalised(const Vector3& v)
{
    const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
    if (!(squared > kMinSquaredLength))
        return Vector3(0.0f, 0.0f, 0.0f);
    const float scale = 1.0f / std::sqrt(squared);
    return Vector3(v.x * scale, v.y * scale, v.z * scale);
}

// A buffer can be skinned when it says where each vertex's weights, bones
// and position are, and some vertex has a weight.
bool FitsVertex(const GFXVertexBuffer& buffer, uint8_t offset, uint32_t size)
{
    return GFXVertexBuffer::HasAttribute(offset) && offset + size <= buffer.stride;
}

bool IsSkinnable(const GFXVertexBuffer* buffer)
{
    return buffer && FitsVertex(*buffer, buffer->skinWeightsOffset, kMaxInfluences) &&
           FitsVertex(*buffer, buffer->skinIndicesOffset, kMaxInfluences) &&
           FitsVertex(*buffer, buffer->positionOffset, 3 * sizeof(float)) && buffer->influences > 0;
}
} // namespace SkinningSetup

using namespace SkinningSetup;

void GFXDevice::FillSkinningByte()
{
    InputDatas& in = m_inputs;
    const GFXVertexBuffer* bound = in.vertexBuffer;
    in.skinningActive = 0;
    in.hardwareSkinning = 0;
    in.vertexState[kVertexStateSkinInfluences] = 0;
    if (!IsSkinnable(bound))
        return;
    const uint32_t bones = in.jointMatrices.GetCount();
    in.skinningActive = 1;
    // No bones at all goes the software way, which draws the mesh undeformed.
    const bool hardware = in.vertexProgramPath && !m_caps.noHardwareSkinning && bones > 0 &&
                          kRegistersPerBone * bones <= kHardwarePaletteRows &&
                          m_caps.vertexUniformVectors > kRegistersPerBone * bones + kProgramOwnVectors;
    if (hardware)
    {
        in.hardwareSkinning = 1;
        in.vertexState[kVertexStateSkinInfluences] =
            static_cast<uint8_t>(bound->influences < kMaxInfluences ? bound->influences : kMaxInfluences);
    }
}

int GFXDevice::UploadBoneMatrices()
{
    InputDatas& in = m_inputs;
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    const uint32_t count = in.jointMatrices.GetCount();
    const uint32_t bones = count < kMaxHardwareBones ? count : kMaxHardwareBones;
    const Matrix44 identity;
    for (uint32_t i = 0; context && i < bones; ++i)
    {
        const Matrix44* bone = in.jointMatrices[i];
        const float* m = bone ? bone->m : identity.m;
        for (uint32_t j = 0; j < kRegistersPerBone; ++j)
        {
            const float column[4] = {m[j], m[4 + j], m[8 + j], m[12 + j]};
            const uint32_t slot = kBoneRegisterBase + kRegistersPerBone * i + j;
            context->WriteVertexConstant(slot, slot == kBoneRegisterBase ? kPaletteUniform : kPaletteContinuation,
                                         column);
        }
    }
    in.hardwareSkinning = 1;
    return 1;
}

void GFXDevice::DrawUndeformed(GFXVertexBuffer& buffer, uint8_t fault, const char* reason)
{
    m_inputs.skinningActive = 0;
    m_inputs.hardwareSkinning = 0;
    if (buffer.reportedFaults & fault)
        return;
    buffer.reportedFaults |= fault;
    Log::WarningF(kLogCategoryRendering, "Skinned vertex buffer (%u vertices) drawn undeformed: %s",
                  buffer.vertexCount, reason);
}

int GFXDevice::SkinVerticesInSoftware()
{
    InputDatas& in = m_inputs;
    GFXVertexBuffer* bound = in.vertexBuffer;
    if (!bound)
        return 1;
    const uint32_t n = bound->vertexCount;
    DynamicPool& pool = m_internal.pools[kPoolSkinning];
    if (!EnsureSkinningPool(n > kMinSkinningPoolVertices ? n : kMinSkinningPoolVertices))
    {
        // Streams over a pool too small would read past its end.
        DrawUndeformed(*bound, kFaultPool, "the skinning pool cannot hold it");
        return 0;
    }
    if (in.jointMatrices.GetCount() == 0)
    {
        DrawUndeformed(*bound, kFaultNoBones, "no bone matrices");
        return 1;
    }
    if (!bound->Lock(GFXVertexBuffer::kLockRead, 0, 0, 0))
    {
        DrawUndeformed(*bound, kFaultUnreadable, "its vertices cannot be read");
        return 1;
    }
    GFXVertexBuffer& target = *pool.buffer;
    const bool append = m_caps.skinningRing && static_cast<uint64_t>(pool.end) + n <= target.vertexCount;
    const uint32_t first = append ? pool.end : 0;
    if (!target.Lock(GFXVertexBuffer::kLockWrite, first, n, append ? kLockAppend : kLockRestart))
    {
        bound->Unlock();
        DrawUndeformed(*bound, kFaultPool, "the skinning pool cannot be written");
        return 0;
    }
    pool.first = first;
    const bool normals = CountPassLights() > 0 || in.vertexState[kVertexStateNormalOutput];
    SkinVertexRange(*bound, target, normals);
    pool.end = first + n;
    target.Unlock();
    bound->Unlock();
    in.hardwareSkinning = 0;
    return 1;
}

// Both buffers are locked: source for reading from vertex 0, pool for
// writing its n vertices.
void GFXDevice::SkinVertexRange(const GFXVertexBuffer& source, GFXVertexBuffer& pool, bool normals)
{
    const Array<const Matrix44*, 0>& joints = m_inputs.jointMatrices;
    const uint32_t bones = joints.GetCount();
    const uint32_t influences = source.influences < kMaxInfluences ? source.influences : kMaxInfluences;
    const bool readNormals = normals && FitsVertex(source, source.normalOffset, 3 * sizeof(float)) &&
                             GFXVertexBuffer::HasAttribute(pool.normalOffset);
    const bool copyUV =
        FitsVertex(source, source.uv0Offset, 2 * sizeof(float)) && GFXVertexBuffer::HasAttribute(pool.uv0Offset);
    const bool copyColor =
        FitsVertex(source, source.colorOffset, 4) && GFXVertexBuffer::HasAttribute(pool.colorOffset);
    const bool swap = m_caps.colorByteSwap;
    bool badIndex = false;
    // Everything the loop reads from the buffers and the joint list, held
    // locally: the vertex writes may alias any of it, so read through the
    // objects it would be reloaded for every vertex.
    const Matrix44* const* jointList = joints.GetItems();
    const uint8_t* const sourceBytes = source.locked;
    const size_t sourceStride = source.stride;
    const uint8_t inPosition = source.positionOffset, inNormal = source.normalOffset, inUV = source.uv0Offset,
                  inColor = source.colorOffset, inWeights = source.skinWeightsOffset,
                  inIndices = source.skinIndicesOffset;
    uint8_t* const poolBytes = pool.locked;
    const size_t poolStride = pool.stride;
    const uint8_t outPosition = pool.positionOffset, outNormal = pool.normalOffset, outUV = pool.uv0Offset,
                  outColor = pool.colorOffset;
    const uint32_t vertexCount = source.vertexCount;
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        const uint8_t* in = sourceBytes + static_cast<size_t>(v) * sourceStride;
        uint8_t* out = poolBytes + static_cast<size_t>(v) * poolStride;
        const Vector3 p = ReadVector(in, inPosition);
        Vector3 n;
        if (readNormals)
            n = ReadVector(in, inNormal);
        Vector3 position(0.0f, 0.0f, 0.0f), normal(0.0f, 0.0f, 0.0f);
        const uint8_t* weights = in + inWeights;
        const uint8_t* indices = in + inIndices;
        for (uint32_t k = 0; k < influences && weights[k]; ++k)
        {
            const Matrix44* bone = indices[k] < bones ? jointList[indices[k]] : nullptr;
            // A bone past the list (or a missing one) has no matrix: weight 0.
            if (!bone)
            {
                badIndex = true;
                continue;
            }
            AddInfluence(bone->m, weights[k], p, readNormals ? &n : nullptr, position, normal);
        }
        WriteVector(out, outPosition,
                    Vector3(position.x * kWeightScale, position.y * kWeightScale, position.z * kWeightScale));
        // Scaled before normalising: the zero-length limit applies to the weighted mean.
        if (readNormals)
            WriteVector(out, outNormal,
                        Normalised(Vector3(normal.x * kWeightScale, normal.y * kWeightScale, normal.z * kWeightScale)));
        if (copyUV)
            std::memcpy(out + outUV, in + inUV, 2 * sizeof(float));
        if (copyColor)
        {
            uint8_t color[4];
            std::memcpy(color, in + inColor, sizeof(color));
            if (swap)
                std::swap(color[0], color[2]);
            std::memcpy(out + outColor, color, sizeof(color));
        }
    }
    GFXVertexBuffer& owner = *m_inputs.vertexBuffer;
    if (badIndex && !(owner.reportedFaults & kFaultBoneIndex))
    {
        owner.reportedFaults |= kFaultBoneIndex;
        Log::WarningF(kLogCategoryRendering,
                      "Skinned vertex buffer (%u vertices) names bones without a matrix (%u bone matrices); "
                      "those weights count as 0",
                      source.vertexCount, bones);
    }
}

int GFXDevice::SetupSkinningAndStreams()
{
    if (m_inputs.skinningActive)
    {
        if (m_inputs.hardwareSkinning)
            UploadBoneMatrices();
        else
            SkinVerticesInSoftware();
    }
    return SetupVertexStreams();
}

} // namespace EngineCore
} // namespace Orrery
