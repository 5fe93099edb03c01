/*
 * Turns a camera's lens settings and its owner's placement into projection, view and combined
 * matrices, frustum planes and a screen size factor, and carries the settings through records and
 * copies. Work is deferred: projection setters raise dirty flags, UpdateProjectionMatrix rebuilds
 * the projections when theirs is up and then calls OnObjectUpdate, which renews the view if the
 * owner moved and runs RebuildDerived while the view flag is up. Planes and screen sizes therefore
 * reflect the last update, not the last setter call. The render map, distortion map and distortion
 * mesh are held by reference until replaced or the camera is destroyed.
 */
#include "ObjectCameraAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// Shared absolute tolerance: for values that count as changed, for lengths too small to divide by
// and for margins too small to apply.
const float kCameraEpsilon = 1e-6f;
const float kHalfPi = 1.5707964f;
const float kPi = 3.1415927f;

bool AllFinite(const Matrix44& m)
{
    for (float value : m.m)
    {
        if (!std::isfinite(value))
            return false;
    }
    return true;
}

// Written as a negated less-than so that NaN counts as a difference; a plain greater-than would
// call it unchanged.
bool Differs(float a, float b) { return !(std::fabs(a - b) < kCameraEpsilon); }

// Row-vector order: m first, then the translation of (x, y) in device
// coordinates.
void FollowByTranslation(Matrix44& m, float x, float y)
{
    // The default Matrix44 has to be the identity here, since only two elements are set. The shift
    // is multiplied by w in clip space, so after the divide it is exactly (x, y).
    Matrix44 translation;
    translation.m[12] = x;
    translation.m[13] = y;
    Matrix44::Multiply(m, translation, m);
}

// Only -90, 90 and 180 turn the picture; any other value leaves m as it is.
void FollowByViewRotation(Matrix44& m, int16_t rotation)
{
    float angle = rotation == -90 ? -kHalfPi : (rotation == 180 ? kPi : (rotation == 90 ? kHalfPi : 0.0f));
    if (angle == 0.0f)
        return;
    Quaternion q;
    Quaternion::SetEulerAngles(q, 0.0f, 0.0f, angle);
    Matrix44 r;
    Matrix44::CreateRotation(r, q);
    Matrix44::Multiply(m, r, m);
}
} // namespace

// Gives the planes a defined value to stand until the first RebuildDerived extracts the real ones.
ObjectCameraAttributes::ObjectCameraAttributes()
{
    for (Plane& plane : m_frustum.planes)
        plane = Plane(0.0f, 1.0f, 0.0f, 0.0f);
}

ObjectCameraAttributes::~ObjectCameraAttributes()
{
    // Setting null through the setters drops the references this camera holds.
    SetRenderMap(nullptr);
    SetDistortionMap(nullptr, kDistortionMapNone);
    SetDistortionMesh(nullptr);
    ClearOcclusionData();
}

// The comparison is exact: writing the value already there costs no rebuild. A change raises the
// view flag too, because the view-projection matrix and the planes derive from the projection.
void ObjectCameraAttributes::SetProjectionValue(float& field, float value)
{
    if (field == value)
        return;
    field = value;
    m_flags |= kFlagProjectionDirty | kFlagViewDirty;
}

// The edges are fractions of the full picture: 0, 0, 1, 1 is all of it and 0.5, 0, 1, 1 its right
// half.
void ObjectCameraAttributes::SetProjectionWindow(float left, float bottom, float right, float top)
{
    SetProjectionValue(m_projectionWindow[0], left);
    SetProjectionValue(m_projectionWindow[1], bottom);
    SetProjectionValue(m_projectionWindow[2], right);
    SetProjectionValue(m_projectionWindow[3], top);
}

void ObjectCameraAttributes::SetStereo(float eyeOffset, float convergenceDistance)
{
    SetProjectionValue(m_stereoEyeOffset, eyeOffset);
    SetProjectionValue(m_stereoConvergenceDistance, convergenceDistance);
}

void ObjectCameraAttributes::SetProjectionCenterOffset(float x, float y)
{
    SetProjectionValue(m_projectionCenterOffset[0], x);
    SetProjectionValue(m_projectionCenterOffset[1], y);
}

// Raises no dirty flag: new margins reach the planes at the next RebuildDerived, whose table of
// sides follows this same order of left, right, top, bottom.
void ObjectCameraAttributes::SetFrustumMargins(float left, float right, float top, float bottom)
{
    m_frustumMargins[0] = left;
    m_frustumMargins[1] = right;
    m_frustumMargins[2] = top;
    m_frustumMargins[3] = bottom;
}

void ObjectCameraAttributes::SetRenderMap(GFXRenderMap* renderMap) { ReplaceReference(m_renderMap, renderMap); }

// One slot serves textures and pixel maps, and the kind tells which class the pointer has. A null
// map records no kind whatever the caller passes, so the two agree.
void ObjectCameraAttributes::SetDistortionMap(Resource* map, uint8_t kind)
{
    if (map == m_distortionMap)
        return;
    ReplaceReference(m_distortionMap, map);
    m_distortionMapKind = map ? kind : static_cast<uint8_t>(kDistortionMapNone);
}

// A null texture empties the slot even when it holds a pixel map.
void ObjectCameraAttributes::SetDistortionMapTexture(GFXTexture* texture)
{
    if (m_distortionMapKind == kDistortionMapPixelMap)
        SetDistortionMap(nullptr, kDistortionMapNone);
    SetDistortionMap(texture, kDistortionMapTexture);
}

void ObjectCameraAttributes::SetDistortionMapPixelMap(GFXPixelMap* pixelMap)
{
    if (m_distortionMapKind == kDistortionMapTexture)
        SetDistortionMap(nullptr, kDistortionMapNone);
    SetDistortionMap(pixelMap, kDistortionMapPixelMap);
}

void ObjectCameraAttributes::SetDistortionMesh(GFXMesh* mesh) { ReplaceReference(m_distortionMesh, mesh); }

void ObjectCameraAttributes::ClearOcclusionData()
{
    // Giving the query ids back to the device is a no-op on both back-ends:
    // neither keeps anything per id.
    m_occlusion.queryIds.RemoveAll(true);
    m_occlusion.objects.RemoveAll(true);
    m_occlusion.objectResults.RemoveAll(true);
    m_occlusion.objectData.RemoveAll(true);
    m_occlusion.flags[0] = 0;
    m_occlusion.flags[1] = 0;
    m_occlusion.count = 0;
}

// Occlusion results gathered in one scene are not carried into the next.
void ObjectCameraAttributes::OnObjectSceneChanged() { ClearOcclusionData(); }

bool ObjectCameraAttributes::GetBoundingBox(Box& box)
{
    box = Box(Vector3(), Vector3());
    return true;
}

// Leaves out untouched when it returns false. The projection divides by the width and the height,
// so non-finite edges and spans below the tolerance are refused first.
bool ObjectCameraAttributes::BuildFrustumProjection(float left, float right, float bottom, float top,
                                                    float farDistance, Matrix44& out) const
{
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(bottom) || !std::isfinite(top))
        return false;
    if (!(std::fabs(right - left) >= kCameraEpsilon) || !(std::fabs(top - bottom) >= kCameraEpsilon))
        return false;
    Matrix44::CreateFrustumProjection(out, left, right, bottom, top, m_nearDistance, farDistance);
    return true;
}

// Picks one of three forms: a partial window, a stereo eye, or the plain symmetric frustum. It can
// return false after writing to out, so callers pass a scratch matrix.
bool ObjectCameraAttributes::BuildProjection(float farDistance, Matrix44& out) const
{
    const float n = m_nearDistance;
    // The field of view acts as half the vertical angle, in radians: the near distance times its
    // tangent is half the near plane's height. At 0.7854 the tangent is 1, so a near distance of
    // 0.1 gives h = 0.1.
    const float t = std::tan(m_fieldOfView);
    if (!std::isfinite(t) || !(std::fabs(t) >= kCameraEpsilon) || !(std::fabs(farDistance - n) >= kCameraEpsilon))
        return false;
    float a = m_aspectRatioInUse;
    // A quarter turn swaps the picture's width and height, so the ratio is inverted: 0.5625
    // becomes 1.778.
    if (std::abs(m_viewRotationInUse) == 90)
        a = std::fabs(a) < kCameraEpsilon ? 0.0f : 1.0f / a;
    const float h = n * t;
    // The ratio is height over width: h = 0.1 with a ratio of 0.5625 and a scale of 1 gives w =
    // 0.178.
    const float w = h / (a * m_aspectRatioScale);
    const float* window = m_projectionWindow;
    // The window is tested first, so a partial one leaves the stereo offset and the centre offset
    // unused.
    const bool offCentre = std::fabs(window[0]) > kCameraEpsilon || std::fabs(window[1]) > kCameraEpsilon ||
                           Differs(window[2], 1.0f) || Differs(window[3], 1.0f);
    if (offCentre)
    {
        // Maps fractions 0..1 onto -w..w and -h..h: with w = 2, a window from 0.25 to 0.75 spans
        // -1 to 1.
        if (!BuildFrustumProjection(-w + 2.0f * w * window[0], -w + 2.0f * w * window[2], -h + 2.0f * h * window[1],
                                    -h + 2.0f * h * window[3], farDistance, out))
            return false;
    }
    else if (std::fabs(m_stereoEyeOffset) >= kCameraEpsilon)
    {
        // A convergence distance of 0 or less cannot scale the offset.
        const float convergence = m_stereoConvergenceDistance;
        // Scales the offset from the convergence distance down to the near plane: 0.03 with a near
        // distance of 0.1 and convergence at 10 gives 0.0003. Convergence closer than the near
        // plane leaves the offset unscaled.
        const float shift = m_stereoEyeOffset * ((convergence > 0.0f && n <= convergence) ? n / convergence : 1.0f);
        // Both side edges move by the same amount, so the width stays 2w: the frustum is skewed,
        // not widened.
        if (!BuildFrustumProjection(-w - shift, w - shift, -h, h, farDistance, out))
            return false;
        if (m_projectionCenterOffset[0] != 0.0f || m_projectionCenterOffset[1] != 0.0f)
            FollowByTranslation(out, m_projectionCenterOffset[0], m_projectionCenterOffset[1]);
    }
    else
    {
        // Element 11 puts -z into w, and elements 10 and 14 map depth to -1..1. With near 1 and
        // far 3 they are -2 and -3, so z = -1 gives -1 / 1 = -1 and z = -3 gives 3 / 3 = 1.
        std::memset(out.m, 0, sizeof(out.m));
        out.m[0] = a * m_aspectRatioScale / t;
        out.m[5] = 1.0f / t;
        out.m[10] = -(n + farDistance) / (farDistance - n);
        out.m[11] = -1.0f;
        out.m[14] = -2.0f * n * farDistance / (farDistance - n);
    }
    // Comes last for all three forms, so that the finished picture is turned, any centre offset
    // included.
    FollowByViewRotation(out, m_viewRotationInUse);
    return AllFinite(out);
}

void ObjectCameraAttributes::UpdateProjectionMatrix(float aspect, int16_t rotation)
{
    if (rotation != m_viewRotationInUse)
    {
        m_viewRotationInUse = rotation;
        m_flags |= kFlagProjectionDirty | kFlagViewDirty;
    }
    if (!(std::fabs(m_aspectRatioInUse - aspect) < kCameraEpsilon))
    {
        m_aspectRatioInUse = aspect;
        m_flags |= kFlagProjectionDirty | kFlagViewDirty;
    }
    if (m_flags & kFlagProjectionDirty)
    {
        // Cleared before the attempt, so that settings that fail are not tried again on every
        // call; the next change raises it again.
        m_flags &= ~static_cast<uint32_t>(kFlagProjectionDirty);
        Matrix44 projection, farProjection;
        // Both matrices are built aside and stored as a pair or not at all. The second reaches
        // twice as far as the first.
        if (BuildProjection(m_farDistance, projection) && BuildProjection(2.0f * m_farDistance, farProjection))
        {
            m_projection = projection;
            m_farProjection = farProjection;
            m_flags |= kFlagViewDirty;
            // A success re-arms the warning, so an unbroken run of failures logs once.
            m_degenerateWarned = false;
        }
        else if (!m_degenerateWarned)
        {
            // Infinite or singular matrices would fail every frustum test:
            // the camera keeps drawing with its previous projection.
            m_degenerateWarned = true;
            const Object* owner = GetOwner();
            Log::WarningF(kLogCategoryRendering, "Degenerate projection of camera object %u: previous one kept",
                          owner ? owner->GetID() : 0u);
        }
    }
    // Runs on every call, not just after a new projection, since the owner may have moved as well.
    OnObjectUpdate();
}

void ObjectCameraAttributes::OnObjectUpdate()
{
    if (const Object* owner = GetOwner())
    {
        const Transform& transform = owner->GetTransform();
        Vector3 t;
        Quaternion q;
        transform.GetGlobalTranslation(t);
        transform.GetGlobalRotation(q);
        const Vector3& s = transform.GetScale();
        // The comparison is with the placement the view was last built from, stored only on a
        // rebuild. Slow drift therefore adds up until it passes the tolerance instead of being
        // lost step by step.
        const bool moved = Differs(t.x, m_cachedTranslation.x) || Differs(t.y, m_cachedTranslation.y) ||
                           Differs(t.z, m_cachedTranslation.z) || Differs(q.x, m_cachedRotation.x) ||
                           Differs(q.y, m_cachedRotation.y) || Differs(q.z, m_cachedRotation.z) ||
                           Differs(q.w, m_cachedRotation.w) || Differs(s.x, m_cachedScale.x) ||
                           Differs(s.y, m_cachedScale.y) || Differs(s.z, m_cachedScale.z);
        if (moved)
        {
            // The inverse of the owner's rigid placement: t rotated by q,
            // negated, with the conjugate rotation.
            const Vector3 u(q.x, q.y, q.z);
            const Vector3 ut = u.Cross(t);
            const Vector3 rotated = t + ut * (2.0f * q.w) + u.Cross(ut) * 2.0f;
            // (x, y, z, -w) is the conjugate with every sign flipped; a quaternion and its
            // negative stand for the same rotation.
            Matrix44::CreateTranslationRotation(m_view, -rotated, Quaternion(q.x, q.y, q.z, -q.w));
            const float scale[3] = {s.x, s.y, s.z};
            // Scales the three axis rows; the translation in row 3 stays as it is.
            for (int row = 0; row < 3; ++row)
            {
                for (int column = 0; column < 4; ++column)
                    m_view.m[row * 4 + column] *= scale[row];
            }
            // Follows the scaling, so that it inverts the view matrix actually used.
            Matrix44::InvertFrom(m_inverseView, m_view);
            m_cachedTranslation = t;
            m_cachedRotation = q;
            m_cachedScale = s;
            m_flags |= kFlagViewDirty;
        }
    }
    // Stands outside the owner test and the movement test: a changed projection needs the rebuild
    // even when nothing moved.
    if (m_flags & kFlagViewDirty)
        RebuildDerived();
}

void ObjectCameraAttributes::RebuildDerived()
{
    // The view applies first, then the projection. The inverse and the planes below are taken from
    // this product, so it has to be formed before them.
    Matrix44::Multiply(m_viewProjection, m_projection, m_view);
    Matrix44::InvertFrom(m_inverseViewProjection, m_viewProjection);
    m_viewHeightAtUnitDistance = 2.0f * std::tan(m_fieldOfView);
    // A field of view of 0.7854 gives a height of 2 and a factor of 0.5. A zero or negative height
    // gives a factor of 0, which makes sphere sizes 0.
    m_screenSizeFactor = m_viewHeightAtUnitDistance < kCameraEpsilon ? 0.0f : 1.0f / m_viewHeightAtUnitDistance;
    Frustum::ExtractPlanes(m_frustum, m_viewProjection);
    const int sides[4] = {Frustum::kPlaneLeft, Frustum::kPlaneRight, Frustum::kPlaneTop, Frustum::kPlaneBottom};
    for (int i = 0; i < 4; ++i)
    {
        // ExtractPlanes has just rewritten the planes, so margins do not pile up from one rebuild
        // to the next. Zero and negative margins are ignored, and the near and far planes have
        // none.
        if (m_frustumMargins[i] > kCameraEpsilon)
            m_frustum.planes[sides[i]].d += m_frustumMargins[i];
    }
    m_flags &= ~static_cast<uint32_t>(kFlagViewDirty);
}

float ObjectCameraAttributes::ComputeScreenSize(const Box& box) const
{
    Vector3 position;
    if (const Object* owner = GetOwner())
        owner->GetTransform().GetGlobalTranslation(position);
    return ComputeScreenSize(box, position);
}

// Works from the box's diagonal and the distance to its centre, so the direction the camera faces
// does not matter. The eye need not be the owner's position.
float ObjectCameraAttributes::ComputeScreenSize(const Box& box, const Vector3& eye) const
{
    const Vector3 center = (box.min + box.max) * 0.5f;
    return ComputeScreenSizeOfDiagonal((box.max - box.min).Length(), (center - eye).Length());
}

// Diameter over distance, as a fraction of the view height and held within 0..1: radius 1 at
// distance 10 with a factor of 0.5 gives 2 / 10 * 0.5 = 0.1.
float ObjectCameraAttributes::ComputeScreenSize(const Sphere& sphere) const
{
    Vector3 position;
    if (const Object* owner = GetOwner())
        owner->GetTransform().GetGlobalTranslation(position);
    const float distance = (sphere.center - position).Length();
    // Guards the division; an eye at the sphere's very centre gets 0, not 1.
    if (distance < kCameraEpsilon)
        return 0.0f;
    const float size = sphere.radius * 2.0f / distance * m_screenSizeFactor;
    return size > 0.0f ? (size > 1.0f ? 1.0f : size) : 0.0f;
}

// Takes over the lens values, the render map and effect settings; window, stereo, centre offset,
// margins and distortion resources stay this camera's own. A source without camera attributes
// changes nothing and still counts as success.
bool ObjectCameraAttributes::Copy(const Object& source)
{
    const auto* other = static_cast<const ObjectCameraAttributes*>(source.GetAttributes(Object::kTypeCamera));
    if (!other || other == this)
        return true;
    SetFieldOfView(other->m_fieldOfView);
    SetNearDistance(other->m_nearDistance);
    SetFarDistance(other->m_farDistance);
    SetRenderMap(other->m_renderMap);
    // Everything of the effect settings but the distortion mesh's own.
    const EffectSettings& from = other->m_effects;
    EffectSettings& to = m_effects;
    to.velocityBlurFactor = from.velocityBlurFactor;
    to.motionBlurFactor = from.motionBlurFactor;
    to.depthBlurFactor = from.depthBlurFactor;
    to.depthBlurFocusRangeMin = from.depthBlurFocusRangeMin;
    to.depthBlurFocusRangeMax = from.depthBlurFocusRangeMax;
    to.distortionFactor = from.distortionFactor;
    to.distortionAmplitude = from.distortionAmplitude;
    to.distortionFrequency = from.distortionFrequency;
    to.distortionTiling = from.distortionTiling;
    to.distortionMapFactor = from.distortionMapFactor;
    to.distortionMapAmplitude = from.distortionMapAmplitude;
    std::memcpy(to.distortionMapUVOffset, from.distortionMapUVOffset, sizeof(to.distortionMapUVOffset));
    std::memcpy(to.distortionMapUVScale, from.distortionMapUVScale, sizeof(to.distortionMapUVScale));
    to.distortionMapAddressingU = from.distortionMapAddressingU;
    to.distortionMapAddressingV = from.distortionMapAddressingV;
    return true;
}

// Reports the render map alone, so other resource types end at the first test. With modifiedOnly
// set, an unmodified map is left out.
bool ObjectCameraAttributes::SearchReferencedResources(uint32_t type, ResourceRefList& out, bool modifiedOnly, bool)
{
    if (!m_renderMap || (type != kResourceTypeRenderMap && type != kResourceTypeAll))
        return false;
    if (modifiedOnly && !m_renderMap->IsModified())
        return false;
    return AddUniqueResourceRef(out, kResourceTypeRenderMap, m_renderMap->GetName());
}

void ObjectCameraAttributes::LoadRenderMap(const String& name)
{
    // The old map goes first, so a name that is empty or cannot be loaded leaves the camera
    // without one.
    SetRenderMap(nullptr);
    GFXRenderMap* map = ObjectAttributes::LoadRenderMap(name);
    if (!map)
        return;
    SetRenderMap(map);
    // SetRenderMap took a reference of its own, so the one that came with the loaded map is given
    // back.
    map->Release();
}

// Blocks are read in the order Save writes them, each only from a minimum record version on. A new
// field must keep both orders equal and needs a version test, or older records would be read out
// of step.
bool ObjectCameraAttributes::Load(File& file, uint8_t recordVersion)
{
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    if (recordVersion >= kRecordVersionWithProjection)
    {
        float fieldOfView = m_fieldOfView, nearDistance = m_nearDistance, farDistance = m_farDistance;
        file.ReadFloat(fieldOfView).ReadFloat(nearDistance).ReadFloat(farDistance);
        SetFieldOfView(fieldOfView);
        SetNearDistance(nearDistance);
        SetFarDistance(farDistance);
    }
    if (recordVersion >= kRecordVersionWithRenderMap)
    {
        String name;
        file.ReadString(name);
        // After an overrun the name cannot be relied on, so the current render map stays.
        if (!file.HasOverrun())
            LoadRenderMap(name);
    }
    EffectSettings& e = m_effects;
    if (recordVersion >= kRecordVersionWithEffects)
    {
        file.ReadFloat(e.motionBlurFactor).ReadFloat(e.depthBlurFactor);
        file.ReadFloat(e.depthBlurFocusRangeMin).ReadFloat(e.depthBlurFocusRangeMax);
        file.ReadFloat(e.distortionFactor).ReadFloat(e.distortionAmplitude);
        file.ReadFloat(e.distortionFrequency).ReadFloat(e.distortionTiling);
        if (e.depthBlurFocusRangeMax > kMaxFocusRange)
            e.depthBlurFocusRangeMax = kMaxFocusRange;
    }
    // Has a version limit of its own, and so comes after the other effect values here and in Save.
    if (recordVersion >= kRecordVersionWithVelocityBlur)
        file.ReadFloat(e.velocityBlurFactor);
    file.EndReadSection();
    return true;
}

bool ObjectCameraAttributes::Save(File& file)
{
    if (!file.BeginWriteSection())
    {
        file.EndWriteSection();
        return false;
    }
    const EffectSettings& e = m_effects;
    file.WriteFloat(m_fieldOfView).WriteFloat(m_nearDistance).WriteFloat(m_farDistance);
    // Without a render map a default String is still written, so that the fields after it keep
    // their places.
    file.WriteString(m_renderMap ? m_renderMap->GetName() : String());
    file.WriteFloat(e.motionBlurFactor).WriteFloat(e.depthBlurFactor);
    file.WriteFloat(e.depthBlurFocusRangeMin).WriteFloat(e.depthBlurFocusRangeMax);
    file.WriteFloat(e.distortionFactor).WriteFloat(e.distortionAmplitude);
    file.WriteFloat(e.distortionFrequency).WriteFloat(e.distortionTiling);
    file.WriteFloat(e.velocityBlurFactor);
    file.EndWriteSection();
    return true;
}

} // namespace EngineCore
} // namespace Orrery
