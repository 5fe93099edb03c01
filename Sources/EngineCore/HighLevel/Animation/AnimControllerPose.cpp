// Pose evaluation of the animation controller: the object channel moves the
// owner, the other channels pose the joints of its skinned mesh.
#include "AnimController.h"

#include "AnimBank.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include <algorithm>
#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// Layers with a lower level are skipped by IsLayerActive. This also keeps the weight totals that
// Average and ComputeFinalRotation divide by above zero.
const float kMinActiveLevel = 1e-6f;
// When one minus the cosine between two rotations is no larger than this, the slerp uses plain
// linear weights.
const float kSlerpEpsilon = 1e-6f;
// A layer moving more than about one key frame per evaluation reads baked tracks.
const float kFastLayerFrames = 0.99f;
// Floor for the step in IsFastLayer, so a tiny or zero dt cannot change the choice of track. At
// speed 60 the floor gives 60 / 60 = 1 key frame, which already counts as fast.
const float kMinEvaluationStep = 1.0f / 60.0f;
// A mesh not drawn for longer keeps its pose.
const double kPoseDrawnWithin = 1.0;

struct VectorEntry
{
    float weight;
    Vector3 value;
};

// At most one entry per layer.
struct VectorList
{
    VectorEntry entries[AnimController::kLayerCount];
    uint32_t count = 0;
    // There is no bounds check: a caller may add to a given list only once per layer, which caps
    // it at eight entries.
    void Add(float weight, const Vector3& value) { entries[count++] = {weight, value}; }
    // The single entry as it is, several by their weights; fallback for none.
    Vector3 Average(const Vector3& fallback) const
    {
        if (count == 0)
            return fallback;
        // The weight of a lone entry has no effect: one layer at level 0.25 still gives its full
        // value. Levels matter only relative to each other.
        if (count == 1)
            return entries[0].value;
        Vector3 sum;
        float total = 0.0f;
        for (uint32_t i = 0; i < count; ++i)
        {
            sum += entries[i].value * entries[i].weight;
            total += entries[i].weight;
        }
        return sum * (1.0f / total);
    }
    // Unlike Average, the result is not divided by the total weight, so a weighted entry at level
    // 0.5 contributes half its value even when it is alone.
    Vector3 Sum(bool weighted) const
    {
        Vector3 sum;
        for (uint32_t i = 0; i < count; ++i)
            sum += weighted ? entries[i].value * entries[i].weight : entries[i].value;
        return sum;
    }
};

struct RotationList
{
    AnimController::JointRBlendKey keys[AnimController::kLayerCount];
    uint32_t count = 0;
    void Add(float weight, const Quaternion& q) { keys[count++] = {weight, q.x, q.y, q.z, q.w}; }
    Quaternion Blend(const Quaternion& fallback) const
    {
        // ComputeFinalRotation reads the first key unconditionally, so the empty list has to be
        // caught here.
        return count == 0 ? fallback : AnimController::ComputeFinalRotation(count, keys);
    }
};

// Baked track for a fast layer when there is one, else the raw track.
const AnimTrack* ChooseTrack(const AnimChannel& channel, uint32_t id, bool fast)
{
    const uint32_t bit = 1u << id;
    if (fast && (channel.GetBakedTrackMask() & bit))
        return channel.GetBakedTrack(id);
    if (channel.GetTrackMask() & bit)
        return channel.GetTrack(id);
    return nullptr;
}

// A constant track answers its first key; a track of another kind (a
// forged file) answers nothing.
bool ReadVector(const AnimTrack* track, float time, Vector3& out)
{
    // On this path and on the empty constant track, out keeps what the caller put there.
    // BlendSkeletonJoints relies on that by loading the bind pose first.
    if (!track || track->GetValueKind() != AnimCurve::kValueVector3)
        return false;
    if (!track->IsConstant())
        return track->Evaluate(time, out);
    if (track->GetKeyCount() == 0)
        return false;
    const float* v = track->GetKeyValue(0);
    out = Vector3(v[0], v[1], v[2]);
    return true;
}

// Same contract as ReadVector. The four floats of a constant key are in x, y, z, w order.
bool ReadRotation(const AnimTrack* track, float time, Quaternion& out)
{
    if (!track || track->GetValueKind() != AnimCurve::kValueRotation)
        return false;
    if (!track->IsConstant())
        return track->EvaluateRotation(time, out);
    if (track->GetKeyCount() == 0)
        return false;
    const float* v = track->GetKeyValue(0);
    out = Quaternion(v[0], v[1], v[2], v[3]);
    return true;
}

bool IsFastLayer(const AnimController::BlendLayer& layer, float dt)
{
    // The choice depends on the step as well as the speed. Speed 30 covers 0.5 key frames in 1/60
    // s and reads the raw track, but 1.5 in 0.05 s and takes the baked one.
    return layer.speed * std::fmax(dt, kMinEvaluationStep) > kFastLayerFrames;
}

// The skinning data the controller may pose, or null.
GFXSkinningData* FindPosableSkinning(Object& owner, bool force)
{
    if (!(owner.GetTypeMask() & Object::kTypeShape))
        return nullptr;
    const auto* shape = static_cast<const ObjectShapeAttributes*>(owner.GetAttributes(Object::kTypeShape));
    GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    if (!instance)
        return nullptr;
    // force lifts only this visibility test; a missing mesh, skinning data or skeleton still gives
    // null below.
    if (!force && instance->GetTimeSinceRendered() > kPoseDrawnWithin)
        return nullptr;
    if (!instance->GetMesh() || !instance->GetSkinningData() || !instance->GetSkinningData()->GetSkeleton())
        return nullptr;
    return instance->GetSkinningData();
}

// What one active layer brings to the joint pass.
struct ActiveLayer
{
    // Both pointers are borrowed from the controller and its bank for the length of one
    // BlendSkeletonJoints call. Gathering them once spares the clip lookup and the layer checks
    // for each joint.
    const AnimController::BlendLayer* layer;
    const AnimClip* clip;
    bool fast;
};
} // namespace

// The index is not range checked here. Both evaluation passes use GetLayerClip without a null test
// once this has returned true, so the clip check must stay.
bool AnimController::IsLayerActive(uint32_t layer) const
{
    const BlendLayer& l = m_layers[layer];
    if ((l.flags & kLayerFlagOutOfRange) || l.level < kMinActiveLevel)
        return false;
    const AnimClip* clip = GetLayerClip(layer);
    return clip && clip->GetChannelCount() != 0;
}

// Gathers translation, rotation and scale from the active layers at their cursors, blends each
// kind separately and writes the results to the owner in parent space. True means an active layer
// had the channel with at least one track, even if the flags kept everything from being applied.
bool AnimController::ApplyObjectChannel(float dt)
{
    if (m_objectChannelName.IsEmpty() || !m_ownerObject)
        return false;
    VectorList translations, scales;
    RotationList rotations;
    bool found = false;
    for (uint32_t i = 0; i < kLayerCount; ++i)
    {
        if (!IsLayerActive(i))
            continue;
        BlendLayer& l = m_layers[i];
        const AnimChannel* channel = GetLayerClip(i)->GetChannel(m_objectChannelId);
        if (!channel || channel->GetTracks().GetCount() == 0)
            continue;
        found = true;
        const bool fast = IsFastLayer(l, dt);
        Vector3 v;
        if (!(m_flags & kFlagObjectChannelNoTranslation) &&
            ReadVector(ChooseTrack(*channel, AnimTrack::kTrackTranslation, fast), l.cursor, v))
        {
            if (m_flags & kFlagObjectChannelIncremental)
            {
                // The motion is the distance from the last sample plus what AccumulateMotionDelta
                // stored. With a value of 5, a sample of 3 and 4 pending, the layer moves 5 - 3 +
                // 4 = 6.
                translations.Add(l.level, v - l.objectChannelSample + l.objectChannelPendingDelta);
                // The sample moves on and the pending delta is cleared as soon as they are used;
                // otherwise the next evaluation would apply the same motion again.
                l.objectChannelSample = v;
                l.objectChannelPendingDelta = Vector3();
            }
            else
            {
                translations.Add(l.level, v);
            }
        }
        Quaternion q;
        if (!(m_flags & kFlagObjectChannelNoRotation) &&
            ReadRotation(ChooseTrack(*channel, AnimTrack::kTrackRotation, fast), l.cursor, q))
            rotations.Add(l.level, q);
        if (!(m_flags & kFlagObjectChannelNoScale) &&
            ReadVector(ChooseTrack(*channel, AnimTrack::kTrackScale, fast), l.cursor, v))
            scales.Add(l.level, v);
    }
    if (!found)
        return false;

    Transform& transform = m_ownerObject->GetTransform();
    if (translations.count)
    {
        // With x values 2 and 3 at levels 0.5 and 1, the plain sum gives 5, while the average
        // gives (1 + 3) / 1.5, about 2.67.
        const Vector3 v = (m_flags & kFlagObjectChannelFullLevels) ? translations.Sum(false) : translations.Average(Vector3());
        if (m_flags & kFlagObjectChannelIncremental)
            // Turned as the owner's matrix turns its own axes, so that the
            // motion follows the way the mesh faces.
            transform.Translate(transform.GetRotation().Rotate(v), kSpaceParent);
        else
            transform.SetTranslation(v, kSpaceParent);
    }
    if (rotations.count)
        transform.SetRotation(rotations.Blend(Quaternion()), kSpaceParent);
    if (scales.count)
        transform.SetScale(scales.Average(Vector3(1.0f, 1.0f, 1.0f)));
    return true;
}

// For each joint, the default layers are averaged into a base pose and the additive layers then
// add their weighted offsets from the bind pose. Returns true only if at least one pose record was
// written.
bool AnimController::BlendSkeletonJoints(float dt, bool force)
{
    if (!m_ownerObject)
        return false;
    GFXSkinningData* skinning = FindPosableSkinning(*m_ownerObject, force || (m_flags & kFlagAlwaysPoseSkeleton));
    // From here on every path must reach the Unlock at the end, so no early return may be added in
    // between. Having no active layers merely skips the loops.
    if (!skinning || !skinning->Lock(GFXSkinningData::kLockModeWrite))
        return false;
    const GFXSkeleton* skeleton = skinning->GetSkeleton();
    // Pose records follow the skeleton's joints; never index past either.
    const uint32_t jointCount = std::min(skeleton->GetJointCount(), skinning->GetJointCount());
    ActiveLayer active[kLayerCount];
    uint32_t activeCount = 0;
    for (uint32_t i = 0; i < kLayerCount && jointCount; ++i)
    {
        if (IsLayerActive(i))
            active[activeCount++] = {&m_layers[i], GetLayerClip(i), IsFastLayer(m_layers[i], dt)};
    }
    const bool scaleTracks = !(m_flags & kFlagIgnoreJointScaleTracks);
    bool written = false;
    for (uint32_t j = 0; j < jointCount && activeCount; ++j)
    {
        const GFXSkeleton::Joint& bind = skeleton->GetJointAt(j);
        const uint32_t jointId = skeleton->GetJointIDAt(j);
        VectorList translations, scales, additiveTranslations, additiveScales;
        RotationList rotations;
        bool animated = false;
        for (uint32_t a = 0; a < activeCount; ++a)
        {
            const BlendLayer& l = *active[a].layer;
            const AnimChannel* channel = active[a].clip->GetChannel(jointId);
            // Without this flag, a layer whose clip lacks the joint still takes part with the bind
            // pose and pulls the joint towards it by its level.
            if (!channel && (l.flags & kLayerFlagIgnoreNotAnimatedChannels))
                continue;
            const bool additive = l.blendMode == kPlaybackBlendModeAdditive;
            // The bind position stands in when no track can be read. The skeleton scale applies
            // only to a translation read from a track, never to this fallback.
            Vector3 t = bind.bindPosition;
            if (channel && ReadVector(ChooseTrack(*channel, AnimTrack::kTrackTranslation, active[a].fast), l.cursor, t) &&
                l.skeletonScale != 1.0f)
                t *= l.skeletonScale;
            // An additive layer brings only its offset from the bind pose: with bind x 10, track x
            // 12 and level 0.5, it adds 1 to the base.
            if (additive)
                additiveTranslations.Add(l.level, t - bind.bindPosition);
            else
                translations.Add(l.level, t);
            Quaternion q = bind.bindRotation;
            // Additive layers add nothing to the rotation list, so a joint reached by them alone
            // gets its bind rotation from the fallback in Blend.
            if (!additive)
            {
                if (channel)
                    ReadRotation(ChooseTrack(*channel, AnimTrack::kTrackRotation, active[a].fast), l.cursor, q);
                rotations.Add(l.level, q);
            }
            // With scale tracks ignored both scale lists stay empty, and the record below receives
            // the bind scale.
            if (scaleTracks)
            {
                Vector3 s = bind.bindScale;
                if (channel)
                    ReadVector(ChooseTrack(*channel, AnimTrack::kTrackScale, active[a].fast), l.cursor, s);
                if (additive)
                    additiveScales.Add(l.level, s - bind.bindScale);
                else
                    scales.Add(l.level, s);
            }
            animated = true;
        }
        // A joint no layer contributed to keeps the pose record it already had; it is not put back
        // to the bind pose.
        if (!animated)
            continue;
        GFXSkinningData::Joint& pose = skinning->GetPoseRecord(j);
        // The bind position is the base when only additive layers reached the joint, since the
        // first list is then empty.
        pose.animPosition = translations.Average(bind.bindPosition) + additiveTranslations.Sum(true);
        pose.animRotation = rotations.Blend(bind.bindRotation);
        pose.animScale = scales.Average(bind.bindScale) + additiveScales.Sum(true);
        skinning->MarkPoseChanged();
        written = true;
    }
    skinning->Unlock();
    if (written)
        m_ownerObject->InvalidateBoundingVolumesInternal(true, false);
    return written;
}

// Needs at least one key. The first is the starting rotation, and its weight counts only through
// the total.
Quaternion AnimController::ComputeFinalRotation(uint32_t count, const JointRBlendKey* keys)
{
    Quaternion q(keys[0].x, keys[0].y, keys[0].z, keys[0].w);
    if (count < 2)
        return q;
    float total = 0.0f;
    for (uint32_t k = 0; k < count; ++k)
        total += keys[k].weight;
    // The order of the keys matters. Three nearly equal rotations of the same weight each use t =
    // 1/3, and end up with shares of about 4/9, 2/9 and 3/9.
    for (uint32_t k = 1; k < count; ++k)
    {
        // Each key's share of the whole, not of what was blended so far.
        const float t = keys[k].weight / total;
        Quaternion r(keys[k].x, keys[k].y, keys[k].z, keys[k].w);
        float c = q.Dot(r);
        // A quaternion and its negation are the same rotation, so flipping the sign makes the
        // blend take the shorter arc.
        if (c < 0.0f)
        {
            r = -r;
            c = -c;
        }
        float a = 1.0f - t;
        float b = t;
        // Nearly equal rotations would make the sine below almost zero and the division unusable.
        // The test also keeps a cosine rounded above 1 away from acos.
        if (1.0f - c > kSlerpEpsilon)
        {
            const float theta = std::acos(c);
            const float s = std::sin(theta);
            a = std::sin((1.0f - t) * theta) / s;
            b = std::sin(t * theta) / s;
        }
        q = Quaternion(a * q.x + b * r.x, a * q.y + b * r.y, a * q.z + b * r.z, a * q.w + b * r.w);
    }
    return q;
}

// Only the raw track mask is tested; a channel with nothing but a baked translation gives null.
// The range check also protects the two callers below, which index the layer only after getting a
// channel.
const AnimChannel* AnimController::GetObjectChannelWithTranslation(uint32_t layer) const
{
    if (!m_objectChannelId || layer >= kLayerCount)
        return nullptr;
    const AnimClip* clip = GetLayerClip(layer);
    const AnimChannel* channel = clip ? clip->GetChannel(m_objectChannelId) : nullptr;
    if (!channel || !(channel->GetTrackMask() & (1u << AnimTrack::kTrackTranslation)))
        return nullptr;
    return channel;
}

bool AnimController::EvaluateObjectTranslation(const AnimChannel& channel, float time, Vector3& out) const
{
    return ReadVector(channel.GetTrack(AnimTrack::kTrackTranslation), time, out);
}

// Stores the motion between two cursor positions: values 4 at from and 5 at to give 1, which is
// added to the pending delta or replaces it. If either position cannot be evaluated, the pending
// delta stays as it was.
void AnimController::AccumulateMotionDelta(uint32_t layer, float from, float to, bool accumulate)
{
    const AnimChannel* channel = GetObjectChannelWithTranslation(layer);
    Vector3 a, b;
    if (!channel || !EvaluateObjectTranslation(*channel, from, a) || !EvaluateObjectTranslation(*channel, to, b))
        return;
    Vector3& pending = m_layers[layer].objectChannelPendingDelta;
    pending = accumulate ? pending + (b - a) : b - a;
}

// Resets the baseline for incremental motion, so the next ApplyObjectChannel measures from the
// present cursor. The pending delta is left alone.
void AnimController::SampleObjectChannel(uint32_t layer)
{
    const AnimChannel* channel = GetObjectChannelWithTranslation(layer);
    if (channel)
        EvaluateObjectTranslation(*channel, m_layers[layer].cursor, m_layers[layer].objectChannelSample);
}

} // namespace EngineCore
} // namespace Orrery
