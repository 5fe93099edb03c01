// Shadow slices and light matrices: the camera range that receives shadows,
// its split into cascades, and per slice the light view, projection and
// texture matrices fitted around the slice and the casters.
#include "RendererShadowManager.h"

#include "EngineCore/LowLevel/Core/Vector2.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {

// Row n - 1: the share of the range each of n slices ends at.
const float kShadowSplitTable[4][4] = {
    {1.0f, 0.0f, 0.0f, 0.0f},
    {0.25f, 1.0f, 0.0f, 0.0f},
    {0.1f, 0.45f, 1.0f, 0.0f},
    {0.05f, 0.25f, 0.55f, 1.0f},
};
// Multiplies the diagonal of the slice's box: a diagonal of 10 puts the light's eye 160 units back
// from the centre.
const float kShadowEyeDistanceFactor = 16.0f;
const float kShadowDepthMarginFactor = 0.1f;
const float kPointFaceHalfAngle = 0.78539816f; // a 90-degree field of view
const float kPointFaceNear = 0.01f;

// Corner i of the slice: the near or far plane with two side planes.
const uint8_t kSliceCornerPlanes[8][2] = {{2, 1}, {2, 0}, {3, 0}, {3, 1}, {2, 1}, {2, 0}, {3, 0}, {3, 1}};

// Expects the eye already rotated into light space, because the translation is applied after the
// inverse rotation. A world-space eye would put the view in the wrong place.
void BuildViewMatrix(Matrix44& view, const Vector3& lightSpaceEye, const Quaternion& inverseRotation)
{
    Matrix44::CreateTranslationRotation(view, -lightSpaceEye, inverseRotation);
}

// Needs the slice's view and projection in their final form. The texture matrix applies view,
// projection and then bias, and the light frustum computed here is the one DrawCaster culls
// against.
void FinishSlice(RendererShadowManager::ShadowSource& source, uint32_t slice, const Matrix44& bias)
{
    Matrix44 viewProjection;
    Matrix44::Multiply(viewProjection, source.sliceProjections[slice], source.sliceViews[slice]);
    Matrix44::Multiply(source.sliceTextures[slice], bias, viewProjection);
    Frustum::ComputeFromViewProjection(source.sliceLightFrustums[slice], source.sliceViews[slice],
                                       source.sliceProjections[slice]);
}

} // namespace

// Scales the normal to unit length so that evaluating the plane gives a true distance: normal (0,
// 0, 2) through (0, 0, 5) becomes (0, 0, 1, -5). A normal too short to scale gives an all-zero
// plane, which evaluates to 0 everywhere.
Plane RendererShadowManager::MakePlane(const Vector3& normal, const Vector3& point)
{
    Vector3 n = normal;
    const float length2 = n.Dot(n);
    if (length2 < 1e-10f)
        n = Vector3(0.0f, 0.0f, 0.0f);
    else
        n *= 1.0f / std::sqrt(length2);
    return Plane(n.x, n.y, n.z, -n.Dot(point));
}

// Rounds to the nearest multiple of h, with exact halves going down. For h = 0.5, 1.3 is 2.6 cells
// and becomes 1.5, while 1.25 is 2.5 cells and becomes 1.0. Floor keeps this consistent for
// negative values: -1.3 becomes -1.5. A zero, negative or NaN h leaves v alone.
float RendererShadowManager::SnapToTexel(float v, float h)
{
    if (!(h > 0.0f))
        return v;
    const float cells = std::floor(v / h);
    return v / h - cells > 0.5f ? h * (cells + 1.0f) : h * cells;
}

// The range, split and slice steps all read this state, so it has to be set for the frame before
// any directional source is set up.
void RendererShadowManager::SetCameraState(const Vector3& position, const Vector3& viewDirection,
                                           const Frustum& frustum, float nearClip, float farClip)
{
    m_cameraPosition = position;
    m_viewDirection = viewDirection;
    m_cameraFrustum = frustum;
    m_cameraNear = nearClip;
    m_cameraFar = farClip;
}

// The order matters: slices are fitted around the casters' box, and splits are cut from the depth
// range. False means there are no casters or no box to work with.
bool RendererShadowManager::SetUpDirectionalSource(ShadowSource& source)
{
    if (!SelectCasters(source) || !ComputeCastersBox(source))
        return false;
    ComputeDepthRange(source);
    ComputeSplits(source);
    source.sliceCount = 0;
    const uint32_t cascades = m_appliedCascades < kMaxSlices ? m_appliedCascades : kMaxSlices;
    for (uint32_t i = 0; i < cascades; ++i)
    {
        // Stops at the first failure, so sliceCount covers an unbroken run from slice 0 and later
        // loops can rely on it.
        if (!SetUpSlice(source, i))
            break;
        ++source.sliceCount;
    }
    return true;
}

bool RendererShadowManager::SetUpPointFace(ShadowSource& source)
{
    return SelectCasters(source) && ComputeCastersBox(source) && SetUpPerspectiveSlice(source);
}

void RendererShadowManager::ComputeDepthRange(ShadowSource& source)
{
    if (m_constantSampling)
    {
        // With constant sampling the range ignores the receivers, so it does not change size as
        // objects come and go.
        source.rangeNear = m_cameraNear;
        source.rangeFar = m_cameraNear + m_maxDistance;
    }
    else
    {
        Plane nearPlane = m_cameraFrustum.planes[Frustum::kPlaneNear];
        nearPlane.Normalize();
        float smallest = 0.0f, largest = 0.0f;
        for (int corner = 0; corner < 8; ++corner)
        {
            // Measured from the near plane, not the camera, which is why m_cameraNear is added
            // back below. With near 1 and corners 4 to 30 units past it, the range is 5 to 31 if
            // neither limit is reached.
            const float d = nearPlane.Evaluate(m_receiversBox.GetCorner(corner));
            smallest = corner == 0 || d < smallest ? d : smallest;
            largest = corner == 0 || d > largest ? d : largest;
        }
        float reach = largest > 0.0f ? largest : 0.0f;
        reach = reach < m_maxDistance ? reach : m_maxDistance;
        reach = reach < m_cameraFar ? reach : m_cameraFar;
        source.rangeNear = m_cameraNear + (smallest > 0.0f ? smallest : 0.0f);
        source.rangeFar = m_cameraNear + reach;
    }
    source.rangeFrustum = m_cameraFrustum;
    // Both replaced planes face into the range: the near one along the view direction, the far one
    // against it.
    source.rangeFrustum.planes[Frustum::kPlaneNear] =
        MakePlane(m_viewDirection, m_cameraPosition + m_viewDirection * source.rangeNear);
    source.rangeFrustum.planes[Frustum::kPlaneFar] =
        MakePlane(-m_viewDirection, m_cameraPosition + m_viewDirection * source.rangeFar);
}

// The mean of a uniform split and the table's, at least i + 1 units past near.
void RendererShadowManager::ComputeSplits(ShadowSource& source)
{
    const uint32_t n = m_appliedCascades < kMaxSlices ? m_appliedCascades : kMaxSlices;
    const float depth = source.rangeFar - source.rangeNear;
    for (uint32_t i = 0; i < n; ++i)
    {
        // For two cascades over a depth of 100 from near 1, the first split is 25 + 12.5 past
        // near, at 38.5, and the second 50 + 50, at 101.
        const float at = 0.5f * depth * static_cast<float>(i + 1) / static_cast<float>(n) +
                         0.5f * depth * kShadowSplitTable[n - 1][i];
        const float least = static_cast<float>(i + 1);
        // The minimum grows with i, so splits keep increasing and no slice is empty even when the
        // depth is 0. In a very shallow range the last split can lie beyond rangeFar.
        source.splitDistances[i] = source.rangeNear + (at > least ? at : least);
    }
}

void RendererShadowManager::ComputeSliceFrustum(ShadowSource& source, uint32_t slice)
{
    // Each slice starts where the previous one ends, so the cascades leave no gap; ComputeSplits
    // must have run.
    const float start = slice == 0 ? source.rangeNear : source.splitDistances[slice - 1];
    Frustum& frustum = source.sliceCameraFrustums[slice];
    frustum = m_cameraFrustum;
    frustum.planes[Frustum::kPlaneNear] = MakePlane(m_viewDirection, m_cameraPosition + m_viewDirection * start);
    frustum.planes[Frustum::kPlaneFar] =
        MakePlane(-m_viewDirection, m_cameraPosition + m_viewDirection * source.splitDistances[slice]);
}

// A corner whose planes meet in no point keeps its previous value.
void RendererShadowManager::ComputeSliceCorners(ShadowSource& source, uint32_t slice)
{
    const Frustum& frustum = source.sliceCameraFrustums[slice];
    for (uint32_t i = 0; i < 8; ++i)
    {
        // Corners 0 to 3 lie on the near plane and 4 to 7 on the far one with the same side
        // planes, so corner i + 4 is behind corner i and corners 0 and 6 are opposite ends of the
        // slice.
        const Plane& end = frustum.planes[i < 4 ? Frustum::kPlaneNear : Frustum::kPlaneFar];
        end.ComputeIntersectionPoint(frustum.planes[kSliceCornerPlanes[i][0]], frustum.planes[kSliceCornerPlanes[i][1]],
                                     source.sliceCorners[slice][i]);
    }
}

void RendererShadowManager::ComputeSliceBox(ShadowSource& source, uint32_t slice)
{
    Box& box = source.sliceBoxes[slice];
    // Starts inside out, so the first corner replaces both ends.
    box = Box(Vector3(kEmptyBoxExtent, kEmptyBoxExtent, kEmptyBoxExtent),
              Vector3(-kEmptyBoxExtent, -kEmptyBoxExtent, -kEmptyBoxExtent));
    for (const Vector3& corner : source.sliceCorners[slice])
        box.Extend(Box(corner, corner));
}

bool RendererShadowManager::SetUpSlice(ShadowSource& source, uint32_t s)
{
    if (source.kind != kTypeDirectional || s >= kMaxSlices)
        return false;
    ComputeSliceFrustum(source, s);
    ComputeSliceCorners(source, s);
    ComputeSliceBox(source, s);
    const Vector3* corners = source.sliceCorners[s];
    const Box& box = source.sliceBoxes[s];
    const Vector3 centre = (box.min + box.max) * 0.5f;
    const Vector3 diagonal = box.max - box.min;
    const Vector3 eye = centre - source.direction * (kShadowEyeDistanceFactor * std::sqrt(diagonal.Dot(diagonal)));
    const Vector3 d06 = corners[0] - corners[6], d46 = corners[4] - corners[6];
    const float g06 = std::sqrt(d06.Dot(d06)), g46 = std::sqrt(d46.Dot(d46));
    // The longer of the diagonal through the slice and the one across its far face. Both depend on
    // the frustum's shape and not on where the camera turns, so the size stays steady under
    // rotation.
    const float size = g06 > g46 ? g06 : g46;

    const Quaternion inverse = source.rotation.Conjugate();
    Matrix44 inverseRotation;
    Matrix44::CreateRotation(inverseRotation, inverse);
    Vector3 lightEye;
    Matrix44::TransformDirection(lightEye, inverseRotation, eye);
    if (m_constantSampling)
    {
        // A size of 64 over a 1024 buffer gives texels of 0.0625. Moving the eye only in such
        // steps keeps shadow edges from crawling as the camera moves.
        const float texel = m_appliedBufferSize ? size / static_cast<float>(m_appliedBufferSize) : 0.0f;
        lightEye = Vector3(SnapToTexel(lightEye.x, texel), SnapToTexel(lightEye.y, texel),
                           SnapToTexel(lightEye.z, texel));
    }
    Matrix44& view = source.sliceViews[s];
    BuildViewMatrix(view, lightEye, inverse);

    Vector3 casterMin(kEmptyBoxExtent, kEmptyBoxExtent, kEmptyBoxExtent), casterMax = casterMin * -1.0f;
    Vector3 sliceMin = casterMin, sliceMax = casterMax;
    float zmin = kEmptyBoxExtent, zmax = -kEmptyBoxExtent;
    for (int i = 0; i < 8; ++i)
    {
        Vector3 c, k;
        Matrix44::TransformPoint(c, view, m_castersBox.GetCorner(i));
        Matrix44::TransformPoint(k, view, corners[i]);
        casterMin = Vector3(std::fmin(casterMin.x, c.x), std::fmin(casterMin.y, c.y), 0.0f);
        casterMax = Vector3(std::fmax(casterMax.x, c.x), std::fmax(casterMax.y, c.y), 0.0f);
        sliceMin = Vector3(std::fmin(sliceMin.x, k.x), std::fmin(sliceMin.y, k.y), 0.0f);
        sliceMax = Vector3(std::fmax(sliceMax.x, k.x), std::fmax(sliceMax.y, k.y), 0.0f);
        // The view looks along -z, so -z is the distance ahead of the eye. Casters in front of the
        // slice pull the near end towards the light; the far end comes from the slice alone, since
        // a caster behind it cannot shade it.
        zmin = std::fmin(zmin, std::fmin(-c.z, -k.z));
        zmax = std::fmax(zmax, -k.z);
    }
    Vector2 low, high;
    if (m_constantSampling)
    {
        low = Vector2(-0.5f * size, -0.5f * size);
        high = Vector2(0.5f * size, 0.5f * size);
    }
    else
    {
        // Covers only the overlap of casters and slice, which spends the buffer's texels where a
        // shadow can fall. Casters over -10 to 4 and a slice over -3 to 20 give -3 to 4.
        low = Vector2(std::fmax(casterMin.x, sliceMin.x), std::fmax(casterMin.y, sliceMin.y));
        high = Vector2(std::fmin(casterMax.x, sliceMax.x), std::fmin(casterMax.y, sliceMax.y));
        if (m_zeroToOneDepth)
        {
            const Vector2 mid((low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f);
            // Moves the centre offset from the projection into the view, leaving symmetric
            // extents: -3 to 4 becomes -3.5 to 3.5 with the view shifted by 0.5. This must precede
            // FinishSlice, which combines both matrices.
            view.m[12] -= mid.x;
            view.m[13] -= mid.y;
            low = Vector2(low.x - mid.x, low.y - mid.y);
            high = Vector2(high.x - mid.x, high.y - mid.y);
        }
    }
    // Depths from 100 to 300 get a margin of 20, giving planes at 80 and 320; shallow slices still
    // get 0.1 at each end.
    const float margin = kShadowDepthMarginFactor * std::fmax(1.0f, zmax - zmin);
    Matrix44::CreateOrthographicProjection(source.sliceProjections[s], low, high, zmin - margin, zmax + margin,
                                           m_zeroToOneDepth);
    FinishSlice(source, s, m_textureBias);
    return true;
}

// A point source's face uses slice 0 alone, seen from the light's position, with the light's range
// as the far plane. Nothing is fitted to the casters here.
bool RendererShadowManager::SetUpPerspectiveSlice(ShadowSource& source)
{
    const Quaternion inverse = source.rotation.Conjugate();
    Matrix44 inverseRotation;
    Matrix44::CreateRotation(inverseRotation, inverse);
    Vector3 lightEye;
    Matrix44::TransformDirection(lightEye, inverseRotation, source.position);
    BuildViewMatrix(source.sliceViews[0], lightEye, inverse);
    Matrix44::CreatePerspectiveProjection(source.sliceProjections[0], kPointFaceHalfAngle, kPointFaceHalfAngle,
                                          kPointFaceNear, source.range, false);
    FinishSlice(source, 0, m_textureBias);
    return true;
}

} // namespace EngineCore
} // namespace Orrery
