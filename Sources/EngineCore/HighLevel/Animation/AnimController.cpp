/*
 * Plays the clips of a bank on an object through several blend layers, each with its own clip
 * index, cursor, range, speed and level. Setters change the layers between updates. Update either
 * evaluates the pose at the present cursors and then advances them, or, when the object is small
 * on screen, only advances them until enough time has gathered. With the incremental object
 * channel flag set, cursor jumps and loop wraps also renew the layer's object channel sample.
 * Load, Save and Copy handle the bank and the controller's settings, not the playback state of the
 * layers.
 */
#include "AnimController.h"

#include "AnimBank.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/File.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// Object record versions that changed the controller's section.
const uint8_t kRecordVersionObjectChannel = 30;
const uint8_t kRecordVersionLevelOfDetail = 37;
const uint8_t kRecordVersionLastWithoutScaleTracks = 40;
const uint8_t kRecordVersionPlaybackFlag = 49;
const uint8_t kRecordVersionObjectChannelFlags = 51;

// Differences below this, between the two update intervals or the two screen sizes, count as none.
const float kLevelOfDetailEpsilon = 1e-6f;
const float kMinFadeTime = 1e-6f;

// The camera's own measure; full size for a camera object without camera
// attributes.
float CameraScreenSize(const Object* camera, const Box& box)
{
    const ObjectAttributes* attributes = camera ? camera->GetAttributes(Object::kTypeCamera) : nullptr;
    if (!attributes)
        return 1.0f;
    return static_cast<const ObjectCameraAttributes*>(attributes)->ComputeScreenSize(box);
}

// One query shared by all controllers. SetScreenSizeQuery replaces null by the camera's measure,
// so it can be called without a test.
AnimController::ScreenSizeQuery s_screenSizeQuery = CameraScreenSize;

// The owner's scene sets how fast its animations run.
float GetSceneAnimationTimeFactor(const Object& owner)
{
    const Scene* scene = owner.GetScene();
    return scene ? scene->GetRenderSettings().animationsFrameTimeFactor : 1.0f;
}

// NaN compares false both ways, so it is tested by the first comparison and
// gives 0: a level it passed would spread into every blend of its layer.
float Clamp01(float value) { return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; }
} // namespace

AnimController::AnimController()
{
    // Layer 0 is at full level from the start, with level and target equal so that no fade is left
    // to run.
    m_layers[0].level = 1.0f;
    m_layers[0].targetLevel = 1.0f;
}

AnimController::~AnimController() { SetAnimBank(nullptr); }

void AnimController::SetScreenSizeQuery(ScreenSizeQuery query) { s_screenSizeQuery = query ? query : CameraScreenSize; }

// Setting the bank already held changes nothing, so playback goes on. A new bank gives layer 0 the
// range of its lowest-indexed clip and puts the cursor at its start; the layer's clipIndex and the
// other layers are left alone. With null or an empty bank the old range and cursor stay.
void AnimController::SetAnimBank(AnimBank* bank)
{
    if (bank == m_bank)
        return;
    ReplaceReference(m_bank, bank);
    const AnimClip* first = bank ? bank->GetFirstClip() : nullptr;
    if (!first)
        return;
    BlendLayer& layer = m_layers[0];
    layer.keyFrameBegin = first->GetFirstKeyFrame();
    layer.keyFrameEnd = first->GetLastKeyFrame();
    layer.cursor = static_cast<float>(layer.keyFrameBegin);
}

void AnimController::SetObjectChannelName(const String& name)
{
    m_objectChannelName = name;
    // Clip channels are keyed by the CRC-32 of their names, so this id can be looked up in a clip
    // directly. An empty name gives 0.
    m_objectChannelId = name.IsEmpty() ? 0 : ComputeCRC32OfString(name.GetBuffer());
}

void AnimController::SetUpdateIntervals(float minimum, float maximum)
{
    m_minUpdateInterval = minimum;
    m_maxUpdateInterval = maximum;
}

void AnimController::SetUpdateScreenSizes(float fullRate, float lowestRate)
{
    m_fullRateScreenSize = fullRate;
    m_lowestRateScreenSize = lowestRate;
}

AnimClip* AnimController::GetLayerClip(uint32_t layer) const
{
    return m_bank && layer < kLayerCount ? m_bank->GetClip(m_layers[layer].clipIndex) : nullptr;
}

// Asking for the clip index already set does not restart it; SetPlaybackCursor does that. An index
// without a clip is still stored, but range and cursor then keep their old values.
void AnimController::ChangeClip(uint32_t layer, uint32_t clipIndex)
{
    if (layer >= kLayerCount || m_layers[layer].clipIndex == clipIndex)
        return;
    BlendLayer& l = m_layers[layer];
    l.clipIndex = clipIndex;
    // The layer starts forward and in range again, while the two ignore options in the same byte
    // are kept.
    l.flags = static_cast<uint8_t>((l.flags & ~(kLayerFlagForward | kLayerFlagOutOfRange)) | kLayerFlagForward);
    if (const AnimClip* clip = GetLayerClip(layer))
    {
        l.keyFrameBegin = clip->GetFirstKeyFrame();
        l.keyFrameEnd = clip->GetLastKeyFrame();
        l.cursor = static_cast<float>(l.keyFrameBegin);
        if (m_flags & kFlagObjectChannelIncremental)
        {
            // The sample is renewed at the new clip's first frame and the pending delta dropped,
            // so that motion gathered under the old clip is not applied under the new one.
            SampleObjectChannel(layer);
            l.objectChannelPendingDelta = Vector3();
        }
    }
    // Makes the next Update evaluate at once instead of waiting for the level-of-detail interval.
    m_state |= kStateDirty;
}

// The cursor is not limited to the layer's range here. In once mode with a positive speed, a
// cursor of 200 on a range ending at 100 is brought to 100 by the next advance.
void AnimController::SetPlaybackCursor(uint32_t layer, float cursor)
{
    if (layer >= kLayerCount)
        return;
    m_layers[layer].cursor = cursor;
    m_layers[layer].flags &= static_cast<uint8_t>(~kLayerFlagOutOfRange);
    if (m_flags & kFlagObjectChannelIncremental)
        SampleObjectChannel(layer);
}

void AnimController::SetPlaybackSpeed(uint32_t layer, float speed)
{
    if (layer < kLayerCount)
        m_layers[layer].speed = speed;
}

void AnimController::SetSkeletonScale(uint32_t layer, float scale)
{
    if (layer < kLayerCount)
        m_layers[layer].skeletonScale = scale;
}

void AnimController::SetPlaybackBlendMode(uint32_t layer, uint32_t mode)
{
    if (layer < kLayerCount)
        m_layers[layer].blendMode = mode;
}

void AnimController::SetPlaybackMode(uint32_t layer, uint32_t mode)
{
    if (layer >= kLayerCount)
        return;
    m_layers[layer].playbackMode = mode;
    // A layer that had finished under the old mode counts as in range again until an advance finds
    // it at the end.
    m_layers[layer].flags &= static_cast<uint8_t>(~kLayerFlagOutOfRange);
}

// Either starts a fade that AdvanceLayer carries out or sets the level at once. Going from 0.25 to
// 1 with a fade time of 3 gives a rate of 0.25. Times under kMinFadeTime, negative ones and NaN
// take the immediate branch, which also keeps the division away from zero.
void AnimController::SetPlaybackLevel(uint32_t layer, float level, float fadeTime)
{
    if (layer >= kLayerCount)
        return;
    BlendLayer& l = m_layers[layer];
    level = Clamp01(level);
    if (fadeTime >= kMinFadeTime)
    {
        l.targetLevel = level;
        l.levelRate = (level - l.level) / fadeTime;
    }
    else
    {
        l.level = l.targetLevel = level;
        l.levelRate = 0.0f;
    }
}

void AnimController::SetPlaybackKeyFrameBegin(uint32_t layer, uint32_t frame)
{
    if (layer >= kLayerCount)
        return;
    m_layers[layer].keyFrameBegin = frame;
    // Pulls a cursor that lies before the new start up to it: with a cursor of 20, a start of 50
    // moves it to 50.
    m_layers[layer].cursor = std::fmax(m_layers[layer].cursor, static_cast<float>(frame));
}

void AnimController::SetPlaybackKeyFrameEnd(uint32_t layer, uint32_t frame)
{
    if (layer >= kLayerCount)
        return;
    m_layers[layer].keyFrameEnd = frame;
    m_layers[layer].cursor = std::fmin(m_layers[layer].cursor, static_cast<float>(frame));
}

void AnimController::SetPlaybackIgnoreNotAnimatedChannels(uint32_t layer, bool ignore)
{
    if (layer >= kLayerCount)
        return;
    if (ignore)
        m_layers[layer].flags |= kLayerFlagIgnoreNotAnimatedChannels;
    else
        m_layers[layer].flags &= static_cast<uint8_t>(~kLayerFlagIgnoreNotAnimatedChannels);
}

void AnimController::SetPlaybackIgnoreIfCursorOutOfRange(uint32_t layer, bool ignore)
{
    if (layer >= kLayerCount)
        return;
    if (ignore)
        m_layers[layer].flags |= kLayerFlagIgnoreIfCursorOutOfRange;
    else
        m_layers[layer].flags &= static_cast<uint8_t>(~kLayerFlagIgnoreIfCursorOutOfRange);
}

// Gives the time between two evaluations, growing linearly as the object gets smaller on screen.
// With sizes 0.5 and 0.1 and intervals 0 and 0.2, a size of 0.3 gives t = 0.5 and an interval of
// 0.1. The owner must be set, which Update checks before calling.
float AnimController::ComputeUpdateInterval(const Object* camera) const
{
    const float size = s_screenSizeQuery(camera, m_ownerObject->GetBoundingBox());
    if (size >= m_fullRateScreenSize)
        return m_minUpdateInterval;
    if (size <= m_lowestRateScreenSize)
        return m_maxUpdateInterval;
    const float range = m_fullRateScreenSize - m_lowestRateScreenSize;
    // Nearly equal sizes would make the quotient explode; a factor of 0 gives the longest interval
    // instead.
    const float r = std::fabs(range) < kLevelOfDetailEpsilon ? 0.0f : 1.0f / range;
    const float t = (size - m_lowestRateScreenSize) * r;
    return m_minUpdateInterval + (1.0f - t) * (m_maxUpdateInterval - m_minUpdateInterval);
}

// Returns true on every path, also when playback is off or there is no bank or owner; in those
// cases the cursors stand still.
bool AnimController::Update(float dt, Object* camera, bool force)
{
    if (!(m_flags & kFlagPlaybackEnabled) || !m_bank || !m_ownerObject)
        return true;
    if (m_ownerObject->GetScene())
        dt *= GetSceneAnimationTimeFactor(*m_ownerObject);
    force = force || (m_state & kStateDirty);
    // Updates are thinned out only with a camera and two intervals that really differ. A forced or
    // dirty update is evaluated regardless of the time gathered.
    if (!force && camera && m_maxUpdateInterval - m_minUpdateInterval > kLevelOfDetailEpsilon)
    {
        m_timeSinceLastEvaluation += dt;
        if (m_timeSinceLastEvaluation < ComputeUpdateInterval(camera))
        {
            // Cursors and fades move on even though no pose is computed, so a distant object keeps
            // time and shows the right frame at its next evaluation.
            AdvanceCursors(dt);
            return true;
        }
    }
    // Evaluation comes before the advance, so a clip just started is shown at its first frame and
    // not one step into it.
    ApplyObjectChannel(dt);
    BlendSkeletonJoints(dt, force);
    m_timeSinceLastEvaluation = 0.0f;
    m_state &= ~static_cast<uint32_t>(kStateDirty);
    AdvanceCursors(dt);
    return true;
}

void AnimController::AdvanceCursors(float dt)
{
    for (uint32_t i = 0; i < kLayerCount; ++i)
        AdvanceLayer(i, dt);
}

// Moves the level's fade first and then the cursor, whatever the level is, so a layer at 0 keeps
// running and can be faded in at its current place. An unknown playback mode holds the cursor but
// still fades.
void AnimController::AdvanceLayer(uint32_t layer, float dt)
{
    BlendLayer& l = m_layers[layer];
    if (l.levelRate != 0.0f)
    {
        const float step = l.levelRate * dt;
        // A step that would reach or pass the target lands on it exactly: from 0.9 towards 1, a
        // rate of 0.5 and dt of 0.3 give a step of 0.15, so the level becomes 1 and the fade ends.
        if (std::fabs(step) >= std::fabs(l.targetLevel - l.level))
        {
            l.level = l.targetLevel;
            l.levelRate = 0.0f;
        }
        else
        {
            l.level += step;
        }
    }
    const float begin = static_cast<float>(l.keyFrameBegin);
    const float end = static_cast<float>(l.keyFrameEnd);
    const uint8_t outOfRange = (l.flags & kLayerFlagIgnoreIfCursorOutOfRange) ? kLayerFlagOutOfRange : 0;
    switch (l.playbackMode)
    {
    case kPlaybackModeOnce:
        // The exact comparison works because fmin returns end itself once the cursor gets there.
        // The out-of-range flag is raised by the advance after that one, and only if the layer has
        // the ignore option.
        if (l.cursor == end)
            l.flags = static_cast<uint8_t>((l.flags & ~kLayerFlagOutOfRange) | outOfRange);
        else
            l.cursor = std::fmin(l.cursor + l.speed * dt, end);
        break;
    case kPlaybackModeOnceReversed:
        // Here begin is the finish. ChangeClip leaves the cursor at begin, so it has to be moved
        // to the end of the range for this mode to play anything.
        if (l.cursor == begin)
            l.flags = static_cast<uint8_t>((l.flags & ~kLayerFlagOutOfRange) | outOfRange);
        else
            l.cursor = std::fmax(l.cursor - l.speed * dt, begin);
        break;
    case kPlaybackModeLoop:
        AdvanceLoop(layer, dt, false);
        break;
    case kPlaybackModeLoopReversed:
        AdvanceLoop(layer, dt, true);
        break;
    case kPlaybackModeLoopMirrored:
        AdvanceMirroredLoop(layer, dt);
        break;
    default:
        break;
    }
}

// Carries the overshoot across the seam: on a range of 0 to 30, 28 plus a step of 5 gives 33 and
// becomes 3; reversed, 2 minus 5 gives -3 and becomes 27. Landing exactly on the far end counts as
// a wrap, so 30 becomes 0.
void AnimController::AdvanceLoop(uint32_t layer, float dt, bool reversed)
{
    BlendLayer& l = m_layers[layer];
    const float begin = static_cast<float>(l.keyFrameBegin);
    const float end = static_cast<float>(l.keyFrameEnd);
    const float old = l.cursor;
    float next = reversed ? old - l.speed * dt : old + l.speed * dt;
    const bool wrapped = reversed ? next <= begin : next >= end;
    if (wrapped)
    {
        // One wrap per update: a faster layer lands past the range's start.
        next = reversed ? next - begin + end : next - end + begin;
        if (m_flags & kFlagObjectChannelIncremental)
        {
            // The motion from the old cursor to the range's end and from its
            // start to the new cursor, applied by the next evaluation.
            AccumulateMotionDelta(layer, old, reversed ? begin : end, false);
            AccumulateMotionDelta(layer, reversed ? end : begin, next, true);
        }
    }
    l.cursor = next;
    // Has to follow the store of the cursor, so that the sample belongs to the wrapped position;
    // the motion up to there has already been accumulated above.
    if (wrapped && (m_flags & kFlagObjectChannelIncremental))
        SampleObjectChannel(layer);
}

// Runs back and forth, with the direction kept in kLayerFlagForward. Overshoot is reflected at the
// bound: on a range of 0 to 30, 28 plus 5 gives 33, which becomes 27, and the next update goes
// backwards. It turns at most once per update.
void AnimController::AdvanceMirroredLoop(uint32_t layer, float dt)
{
    BlendLayer& l = m_layers[layer];
    const float begin = static_cast<float>(l.keyFrameBegin);
    const float end = static_cast<float>(l.keyFrameEnd);
    bool bounced = false;
    if (l.flags & kLayerFlagForward)
    {
        l.cursor += l.speed * dt;
        if (l.cursor >= end)
        {
            l.cursor = end + (end - l.cursor);
            l.flags &= static_cast<uint8_t>(~kLayerFlagForward);
            bounced = true;
        }
    }
    else
    {
        l.cursor -= l.speed * dt;
        if (l.cursor <= begin)
        {
            l.cursor = begin + (begin - l.cursor);
            l.flags |= kLayerFlagForward;
            bounced = true;
        }
    }
    if (bounced && (m_flags & kFlagObjectChannelIncremental))
        SampleObjectChannel(layer);
}

// An empty name means no bank and counts as success. A stored name is relative, so the kernel's
// loading path is put before it.
bool AnimController::ReadBank(File& file)
{
    String name;
    file.ReadString(name);
    if (name.IsEmpty() || file.HasOverrun())
        return true;
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel->GetResourceFactory();
    if (!factory)
        return false;
    String path(kernel->GetResourceLoadingPath());
    path += name;
    Resource* bank = factory->GetResource(kResourceTypeAnimBank, path, String(), false);
    if (!bank)
        return false;
    SetAnimBank(static_cast<AnimBank*>(bank));
    // SetAnimBank has taken the controller's own reference, so the one from GetResource is given
    // back. Releasing it earlier could destroy the bank before it is held.
    bank->Release();
    return true;
}

bool AnimController::Load(File& file, uint8_t version)
{
    SetAnimBank(nullptr);
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    // The result is not used: without its bank the controller stays empty, and the settings that
    // follow in the section are still read.
    ReadBank(file);
    if (version < kRecordVersionObjectChannel)
    {
        m_flags |= kFlagIgnoreJointScaleTracks;
    }
    else
    {
        String name;
        file.ReadString(name);
        SetObjectChannelName(name);
    }
    if (version >= kRecordVersionLevelOfDetail)
    {
        // Replaces all flags, so the corrections for old versions below must come after it. A
        // version 45 record keeps its stored scale option, but gets playback switched on and its
        // object channel flags cleared.
        file.ReadUInt32(m_flags);
        file.ReadFloat(m_minUpdateInterval).ReadFloat(m_maxUpdateInterval);
        file.ReadFloat(m_fullRateScreenSize).ReadFloat(m_lowestRateScreenSize);
    }
    if (version <= kRecordVersionLastWithoutScaleTracks)
        m_flags |= kFlagIgnoreJointScaleTracks;
    if (version < kRecordVersionPlaybackFlag)
        m_flags |= kFlagPlaybackEnabled;
    if (version < kRecordVersionObjectChannelFlags)
        m_flags &= ~static_cast<uint32_t>(kFlagObjectChannelMask);
    file.EndReadSection();
    return true;
}

bool AnimController::Save(File& file)
{
    if (!file.BeginWriteSection())
    {
        file.EndWriteSection();
        return false;
    }
    // The order must stay the one Load reads for the newest records. The bank is stored by name
    // only, and an empty name stands for none.
    file.WriteString(m_bank ? m_bank->GetName() : String());
    file.WriteString(m_objectChannelName);
    file.WriteUInt32(m_flags);
    file.WriteFloat(m_minUpdateInterval).WriteFloat(m_maxUpdateInterval);
    file.WriteFloat(m_fullRateScreenSize).WriteFloat(m_lowestRateScreenSize);
    return file.EndWriteSection();
}

bool AnimController::Copy(const AnimController* other)
{
    if (!other)
        return false;
    // Takes a reference of its own to the other's bank. Layers are not copied: they keep their
    // clips, speeds and levels, apart from the range and cursor SetAnimBank gives layer 0 when the
    // bank changes.
    SetAnimBank(other->m_bank);
    m_objectChannelId = other->m_objectChannelId;
    m_objectChannelName = other->m_objectChannelName;
    m_flags = other->m_flags;
    m_minUpdateInterval = other->m_minUpdateInterval;
    m_maxUpdateInterval = other->m_maxUpdateInterval;
    m_fullRateScreenSize = other->m_fullRateScreenSize;
    m_lowestRateScreenSize = other->m_lowestRateScreenSize;
    return true;
}

bool AnimController::GetReferencedResources(uint32_t typeFilter, ResourceRefList& list, bool modifiedOnly) const
{
    if (!m_bank)
        return false;
    bool added = false;
    if ((typeFilter == kResourceTypeAnimBank || typeFilter == kResourceTypeAll) && (!modifiedOnly || m_bank->IsModified()))
        added = AddUniqueResourceRef(list, kResourceTypeAnimBank, m_bank->GetName());
    // Asked even when the bank itself was not added, since an unmodified bank can hold modified
    // clips. The separate variable keeps || from skipping the call.
    const bool bankAdded = m_bank->GetReferencedResources(typeFilter, list, modifiedOnly);
    return added || bankAdded;
}

} // namespace EngineCore
} // namespace Orrery
