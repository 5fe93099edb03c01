/*
 * Keeps the inputs that the device holds between calls: their starting values, the setters that
 * fill them and the ways to let them go. The setters write into the shared m_inputs record, with
 * buffers and materials going through ReplaceReference and matrices copied by value. Release comes
 * in widening layers: ReleaseDrawReferences drops the geometry, lightmap and material, DropInputs
 * adds shadow maps, lights and projectors, and ReleaseHeldInputs adds the map overrides and the
 * render target. ReleaseInputDatas is the guarded way into DropInputs and does nothing unless the
 * device is initialised.
 */
#include "GFXDevice.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
const uint32_t kJointMatrixRoom = 64;
const GFXColor kShadowGrey = 0x888888FF;

// The bits put offsets first while the records put scales first, so a bit's position is not a
// record index: the u offset is bit 0 but record 2.
enum TextureTransformBits : uint8_t
{
    kTransformOffsetU = 0x1,
    kTransformOffsetV = 0x2,
    kTransformScaleU = 0x4,
    kTransformScaleV = 0x8
};
// Records in the order u scale, v scale, u offset, v offset.
enum TextureTransformRecord : uint8_t
{
    kRecordScaleU,
    kRecordScaleV,
    kRecordOffsetU,
    kRecordOffsetV
};

// q v q^-1; Quaternion::Rotate turns the other way, as the row-vector
// matrices do.
Vector3 RotateByQuaternion(const Quaternion& q, const Vector3& v) { return q.Conjugate().Rotate(v); }

// A NaN or infinity anywhere would decompose into a non-finite camera.
bool IsFinite(const Matrix44& m)
{
    for (float value : m.m)
    {
        if (!std::isfinite(value))
            return false;
    }
    return true;
}

// Copies the bit pattern, not the number, and memcpy does so without breaking the aliasing rules:
// 1.0f gives 0x3F800000.
uint32_t FloatWord(float value)
{
    uint32_t word;
    std::memcpy(&word, &value, sizeof(word));
    return word;
}
} // namespace

// The zeroing in the body runs after the members' own constructors, so a non-zero default set by
// one of those is wiped and has to be set again here.
GFXDevice::InputDatas::InputDatas()
{
    // Every member is a plain value, a matrix or an empty Array, whose empty
    // state is all zero bytes: zero the record, then set the defaults.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    // Offsets stay 0 and scales become 1, which leaves texture coordinates unchanged.
    texCoordOffsetScale[2] = texCoordOffsetScale[3] = 1.0f;
    projection.SetIdentity();
    view.SetIdentity();
    model.SetIdentity();
    for (Matrix44& shadow : shadowMatrices)
        shadow.SetIdentity();
    jointMatrices.Grow(kJointMatrixRoom); // room only: a failure just allocates later
    cameraRotation = Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    cameraScale = Vector3(1.0f, 1.0f, 1.0f);
    cameraAxes[0] = Vector3(1.0f, 0.0f, 0.0f);
    cameraAxes[1] = Vector3(0.0f, 1.0f, 0.0f);
    cameraAxes[2] = Vector3(0.0f, 0.0f, 1.0f);
    for (TexCoordAnimation& animation : texCoordAnimation)
        animation.scale[0] = animation.scale[1] = 1.0f;
    sceneAmbient = kOpaqueBlack;
    shadowColor = kShadowGrey;
    clearColor = kOpaqueBlack;
    fogEnd = 1.0f;
    heightFogDensityFactor = 1.0f;
    opacityMultiplier = 1.0f;
    lineWidth = 1.0f;
    anisotropyLevel = 1;
    slopeScale = 1;
    viewportAspect = 1.0f;
    swapInterval = 1;
    // FLT_MAX is the largest finite float, so no finite distance lies beyond these until real ones
    // are set.
    for (float& distance : shadowDistances)
        distance = FLT_MAX;
    shadowFurtherDistances[0] = shadowFurtherDistances[1] = FLT_MAX;
    shadowFactor = 0.5f;
    shadowByte = 8;
}

// Stores the view as given and derives the camera's rotation, axes and position from it. If the
// view is not finite or does not decompose, the axes are the unit axes, while rotation and
// position keep their earlier values; the result is 1 either way.
int GFXDevice::SetCamera(const Matrix44& view, const Matrix44* second)
{
    m_inputs.view = view;
    Vector3* axes = m_inputs.cameraAxes;
    // Reset on each call, because the loop below turns these vectors in place and would otherwise
    // add this rotation to the last one.
    axes[0] = Vector3(1.0f, 0.0f, 0.0f);
    axes[1] = Vector3(0.0f, 1.0f, 0.0f);
    axes[2] = Vector3(0.0f, 0.0f, 1.0f);
    Vector3 translation;
    Quaternion rotation;
    if (IsFinite(view) &&
        Matrix44::Decompose(view, translation, rotation, m_inputs.cameraScale, m_inputs.cameraShear))
    {
        m_inputs.cameraRotation = rotation;
        for (int i = 0; i < 3; ++i)
            axes[i] = RotateByQuaternion(rotation, axes[i]);
        // The view rotates and then translates, so the camera sits at the negated translation
        // turned back into world space. With no rotation, a translation of (0, 0, -5) gives the
        // position (0, 0, 5).
        m_inputs.cameraPosition = RotateByQuaternion(rotation, Vector3(-translation.x, -translation.y, -translation.z));
    }
    // Without a second matrix the view is used, so the last call's second camera does not linger.
    m_inputs.secondCamera = second ? *second : view;
    return 1;
}

// Entries pile up until DropInputs empties the list. Duplicates are not looked for, so adding one
// projector twice gives two entries.
void GFXDevice::AddProjector(const Vector3& boundsMin, const Vector3& boundsMax, const Matrix44& matrix,
                             const Matrix44& secondMatrix, float nearDistance, float farDistance, uint8_t mapKind,
                             RefCounter* map, GFXColor color, uint8_t blendMode)
{
    GFXProjector projector;
    projector.boundsMin = boundsMin;
    projector.boundsMax = boundsMax;
    projector.matrix = matrix;
    projector.secondMatrix = secondMatrix;
    projector.nearDistance = nearDistance;
    projector.farDistance = farDistance;
    projector.color = color;
    projector.mapKind = mapKind;
    projector.blendMode = blendMode;
    projector.map = map;
    m_inputs.projectors.Add(projector);
}

// Records just the parts that differ from the identity and marks them in the mask. Offsets 0.5 and
// 0 with scales 1 and 2 give the mask 0x9, with 0.5 in record 2 and 2 in record 1.
int GFXDevice::SetTextureTransform(float offsetU, float offsetV, float scaleU, float scaleV)
{
    struct Part
    {
        bool differs;
        uint8_t bit;
        uint8_t record;
        float value;
    };
    // -0.0 == 0.0, so the sign of a zero offset does not count.
    const Part parts[] = {{offsetU != 0.0f, kTransformOffsetU, kRecordOffsetU, offsetU},
                          {offsetV != 0.0f, kTransformOffsetV, kRecordOffsetV, offsetV},
                          {scaleU != 1.0f, kTransformScaleU, kRecordScaleU, scaleU},
                          {scaleV != 1.0f, kTransformScaleV, kRecordScaleV, scaleV}};
    // Cleared first, so an identity transform ends with a mask of 0. Records whose bit is clear
    // may still hold old words, so the mask has to be read first.
    m_inputs.textureTransformMask = 0;
    for (const Part& part : parts)
    {
        if (!part.differs)
            continue;
        m_inputs.textureTransformMask |= part.bit;
        m_inputs.textureTransform[part.record].kind = 0;
        m_inputs.textureTransform[part.record].words[0] = FloatWord(part.value);
    }
    return 1;
}

void GFXDevice::ReplaceVertexBuffer(GFXVertexBuffer* buffer) { ReplaceReference(m_inputs.vertexBuffer, buffer); }

void GFXDevice::ReplaceIndexBuffer(GFXIndexBuffer* buffer) { ReplaceReference(m_inputs.indexBuffer, buffer); }

void GFXDevice::ReplaceMaterial(GFXMaterial* material) { ReplaceReference(m_inputs.material, material); }

int GFXDevice::ReleaseInputDatas()
{
    if (IsInitialized())
        DropInputs();
    return 1;
}

// Drops what a single draw refers to; lights, projectors and shadow maps stay for the draws that
// follow.
void GFXDevice::ReleaseDrawReferences()
{
    InputDatas& in = m_inputs;
    ReplaceReference(in.vertexBuffer, nullptr);
    ReplaceReference(in.colorVertexBuffer, nullptr);
    ReplaceReference(in.tangentVertexBuffer, nullptr);
    ReplaceReference(in.indexBuffer, nullptr);
    ReplaceReference(in.lightmapVertexBuffer, nullptr);
    ReplaceReference(in.lightmapTexture, nullptr);
    ReplaceReference(in.material, nullptr);
}

// Makes no check of the device's state, which is left to the callers.
void GFXDevice::DropInputs()
{
    InputDatas& in = m_inputs;
    ReleaseDrawReferences();
    for (int i = 0; i < 4; ++i)
    {
        ReplaceReference(in.shadowTextures[i], nullptr);
        ReplaceReference(in.shadowColorMaps[i], nullptr);
    }
    // Counts only: the arrays keep their blocks for the next scene.
    EmptyLightLists(true);
    in.projectors.RemoveAll(false);
    // The joint matrices have just been emptied, so skinning must not stay on without them.
    in.skinningActive = 0;
}

// Unlike ReleaseInputDatas it does not ask IsInitialized, so the references are dropped even when
// the device is not running.
void GFXDevice::ReleaseHeldInputs()
{
    DropInputs();
    for (RefCounter*& map : m_inputs.mapOverrides)
        ReplaceReference(map, nullptr);
    ReplaceReference(m_inputs.renderTarget, nullptr);
}

} // namespace EngineCore
} // namespace Orrery
