// An object's frame work: controller order, distance fade, transform refresh
// and the lazily recomputed bounding volumes.
#include "Object.h"
#include "ObjectFrameSteps.h"

#include "ObjectAttributes.h"
#include "ObjectGroupAttributes.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Navigation/NAVController.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"

#include <algorithm>
#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// The attributes that cover space, in the order their boxes are taken.
const uint32_t kBoxOrder[] = {Object::kTypeShape,  Object::kTypeOccluder,  Object::kTypeGroup,
                              Object::kTypeSensor, Object::kTypeLight,     Object::kTypeReflector,
                              Object::kTypeProjector, Object::kTypeSfx};

// Fade time at or below which distance clipping switches at once.
const float kInstantFadeTime = 1e-6f;

// The next fade timer t for the fade time T, or t itself when nothing changes.
float NextFadeTimer(float t, float T, bool inside, bool beyond, float dt)
{
    // Positive timers belong to fading in and run up to T, negative ones to fading out and run
    // down to -T. With T = 2 and dt = 0.5, a timer of 1 becomes 1.5 inside the near distance.
    if (inside)
        return t >= T ? t : std::min(T, std::max(0.0f, t) + dt);
    if (beyond)
        return t <= -T ? t : std::max(-T, std::min(0.0f, t) - dt);
    // Between the two distances a fade under way runs on to its end, while a timer resting at 0, T
    // or -T stays put.
    if (t > 0.0f && t < T)
        return std::min(T, t + dt);
    if (t < 0.0f && t > -T)
        return std::max(-T, t - dt);
    return t;
}
} // namespace

// The order of the controllers is set in RunOneFrameInline alone, so this call and the in-line one
// cannot drift apart.
void Object::RunOneFrame(float dt, Object* viewer) { RunOneFrameInline(dt, viewer); }

void Object::RunSfxFrame(float dt)
{
    if (!(m_typeMask & kTypeSfx))
        return;
    if (ObjectAttributes* sfx = GetAttributes(kTypeSfx))
    {
        ObjectCallTrace::Report(this, "OnObjectRunOneFrame", kTypeSfx);
        sfx->OnObjectRunOneFrame(dt);
    }
}

void Object::UpdateDistanceFade(float distance, float dt)
{
    if (!(m_flags & kFlagDistanceClipping))
        return;
    const float T = m_fadeTime;
    // A fade time this small is never used as a divisor. Between near and far the opacity keeps
    // its last value, and the timer is left alone.
    if (T <= kInstantFadeTime)
    {
        if (distance <= m_clippingNear)
            m_fadeOpacity = 1.0f;
        else if (distance >= m_clippingFar)
            m_fadeOpacity = 0.0f;
        return;
    }
    const float t = NextFadeTimer(m_fadeTimer, T, distance <= m_clippingNear, distance >= m_clippingFar, dt);
    m_fadeTimer = t;
    // With T = 2, a timer of 0.5 gives 0.25 on the way in, -0.5 gives 0.75 on the way out, and -2
    // gives 0.
    m_fadeOpacity = t >= 0.0f ? t / T : (t + T) / T;
}

// Works from the transform down to the children and back up to the volumes. True means that this
// object or something below it changed, which makes the parent group redo its own volumes in turn.
bool Object::UpdateChanged(bool force)
{
    bool changed = false;
    if (force || (m_transform.GetFlags() & Transform::kFlagDirty))
    {
        m_transform.Update();
        changed = true;
    }
    if (ObjectGroupAttributes* group = GetGroupAttributes())
    {
        bool any = changed;
        // Update stands on the right of |=, so it runs for every child. Children are forced only
        // by this object's own change; a sibling that moved does not force the next one.
        for (uint32_t i = 0; i < group->GetChildCount(); ++i)
            any |= group->GetChildAt(i)->Update(changed);
        changed = any;
    }
    if (changed)
    {
        // The attributes hear of the new transform before they are asked for their boxes. The
        // children are finished by now, which matters because a group's box is joined from theirs.
        RunUpdateNotification();
        ComputeBoundingVolumes();
        return true;
    }
    // Stale volumes alone are put right without reporting a change to the caller.
    if (m_state & kStateBoundingVolumesStale)
        ComputeBoundingVolumes();
    return false;
}

void Object::RunUpdateNotification()
{
    NotifyAttributes(&ObjectAttributes::OnObjectUpdate, "OnObjectUpdate");
    ObjectCallTrace::Call(this, m_soundController, "SoundController::OnObjectUpdate", [&](auto& c) { c.OnObjectUpdate(); });
    ObjectCallTrace::Call(this, m_dynController, "DYNController::NotifyObjectUpdated", [&](auto& c) { c.NotifyObjectUpdated(); });
}

// Children come first, since a group's box is built from theirs. Transforms are not refreshed
// here.
void Object::UpdateBoundingVolumes()
{
    if (ObjectGroupAttributes* group = GetGroupAttributes())
    {
        for (uint32_t i = 0; i < group->GetChildCount(); ++i)
            group->GetChildAt(i)->UpdateBoundingVolumes();
    }
    if (m_state & kStateBoundingVolumesStale)
        ComputeBoundingVolumes();
}

// The upward walk never turns down and the downward walk never turns up, so the recursion ends and
// siblings of this object stay unmarked.
void Object::InvalidateBoundingVolumesInternal(bool upward, bool downward)
{
    m_state |= kStateBoundingVolumesStale;
    if (upward)
    {
        if (Object* parent = GetParent())
            parent->InvalidateBoundingVolumesInternal(true, false);
    }
    ObjectGroupAttributes* group = downward ? GetGroupAttributes() : nullptr;
    for (uint32_t i = 0; group && i < group->GetChildCount(); ++i)
        group->GetChildAt(i)->InvalidateBoundingVolumesInternal(false, true);
}

Vector3 Object::ComputeGlobalPosition() const
{
    if (!(m_flags & kFlagHasParent))
        return m_transform.GetTranslation();
    Vector3 position;
    m_transform.GetGlobalTranslation(position);
    return position;
}

// Joins the boxes of the attributes that cover space, then derives the sphere from the result.
void Object::ComputeBoundingVolumes()
{
    bool hasBox = false;
    for (uint32_t typeBit : kBoxOrder)
    {
        ObjectAttributes* attributes = GetAttributes(typeBit);
        if (!attributes)
            continue;
        ObjectCallTrace::Report(this, "GetBoundingBox", typeBit);
        if (!hasBox)
        {
            // The first kind to deliver a box overwrites the old one; until one does, the next
            // kind gets the same chance.
            hasBox = attributes->GetBoundingBox(m_boundingBox);
            continue;
        }
        // Starts at zero so that a kind that writes nothing is recognised below and does not
        // stretch the result to the origin.
        Box box(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
        attributes->GetBoundingBox(box);
        if (!box.IsAllZero())
            m_boundingBox.Extend(box);
    }
    // With no usable box the object gets a unit cube around its position: at (2, 0, 0) it spans
    // 1.5 to 2.5 in x and -0.5 to 0.5 in y and z.
    if (!hasBox || m_boundingBox.IsAllZero())
    {
        const Vector3 position = ComputeGlobalPosition();
        const Vector3 half(0.5f, 0.5f, 0.5f);
        m_boundingBox = Box(position - half, position + half);
    }
    const Vector3 center = (m_boundingBox.min + m_boundingBox.max) * 0.5f;
    // The radius is half the box diagonal, so the sphere encloses the corners; for the unit cube
    // that is about 0.87.
    m_boundingSphere = Sphere(center, (m_boundingBox.max - m_boundingBox.min).Length() * 0.5f);
    m_sphereCenterDistance = center.Length();
    m_state &= ~static_cast<uint32_t>(kStateBoundingVolumesStale);
    if (SceneSectorManager* sectors = m_scene ? m_scene->GetSectorManager() : nullptr)
        sectors->ComputeObjectSector(this, &m_boundingBox);
}

} // namespace EngineCore
} // namespace Orrery
