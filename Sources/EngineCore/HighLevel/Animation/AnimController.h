// An object's animation controller: plays clips of its animation bank on
// eight blend layers, moves the object by its object channel (root motion)
// and poses the joints of its skinned mesh. Animation layer; created by its
// object on demand (memory category "Animations"), deleted with it; holds one
// reference on its bank. Main thread only.
#pragma once

#include "EngineCore/Kernel/ResourceRef.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class AnimBank;
class AnimChannel;
class AnimClip;
class Box;
class File;
class Object;

class AnimController
{
public:
    enum Flag : uint32_t
    {
        kFlagAlwaysPoseSkeleton = 0x01,        // pose even when the mesh was not drawn lately
        kFlagIgnoreJointScaleTracks = 0x02,
        kFlagPlaybackEnabled = 0x04,
        kFlagObjectChannelNoTranslation = 0x08,
        kFlagObjectChannelNoRotation = 0x10,
        kFlagObjectChannelNoScale = 0x20,
        kFlagObjectChannelIncremental = 0x40,  // translation applied as motion deltas
        kFlagObjectChannelFullLevels = 0x80,   // translations summed, levels ignored
        kFlagObjectChannelMask = 0xF8
    };
    enum State : uint32_t
    {
        kStateDirty = 0x1 // a clip changed: evaluate at the next update
    };
    enum LayerFlag : uint8_t
    {
        kLayerFlagForward = 0x1, // direction of a mirrored loop
        kLayerFlagOutOfRange = 0x2,
        kLayerFlagIgnoreNotAnimatedChannels = 0x4,
        kLayerFlagIgnoreIfCursorOutOfRange = 0x8,
        kLayerFlagsDefault = 0x0D
    };
    enum PlaybackMode : uint32_t
    {
        kPlaybackModeOnce = 0,
        kPlaybackModeOnceReversed = 1,
        kPlaybackModeLoop = 2,
        kPlaybackModeLoopReversed = 3,
        kPlaybackModeLoopMirrored = 4
    };
    enum PlaybackBlendMode : uint32_t
    {
        kPlaybackBlendModeDefault = 0,
        kPlaybackBlendModeAdditive = 1
    };
    enum : uint32_t { kLayerCount = 8 };

    struct BlendLayer
    {
        uint8_t flags = kLayerFlagsDefault;
        uint32_t playbackMode = kPlaybackModeLoop;
        uint32_t blendMode = kPlaybackBlendModeDefault;
        uint32_t clipIndex = 0;
        float cursor = 1.0f; // key frames
        float speed = 60.0f; // key frames per second, any sign
        float level = 0.0f;  // blend weight, 0..1
        float targetLevel = 0.0f;
        float levelRate = 0.0f; // per second, signed; 0 = no fade
        uint32_t keyFrameBegin = 0;
        uint32_t keyFrameEnd = 1;
        float skeletonScale = 1.0f; // factor on joint translations
        Vector3 objectChannelSample;       // last sampled object channel translation
        Vector3 objectChannelPendingDelta; // gained across loop wraps, not applied yet
    };

    // One rotation to blend: the layer's level, then the rotation.
    struct JointRBlendKey
    {
        float weight;
        float x, y, z, w;
    };

    // The screen size (0..1) of a box seen through a camera object.
    typedef float (*ScreenSizeQuery)(const Object* camera, const Box& box);

    AnimController();
    // Releases the bank.
    ~AnimController();
    AnimController(const AnimController&) = delete;
    AnimController& operator=(const AnimController&) = delete;

    Object* GetOwnerObject() const { return m_ownerObject; }
    void SetOwnerObject(Object* object) { m_ownerObject = object; }

    AnimBank* GetAnimBank() const { return m_bank; }
    // Holds one reference on the new bank; layer 0 takes the range of the
    // bank's first clip (its clip index stays). The current bank again
    // changes nothing.
    void SetAnimBank(AnimBank* bank);

    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    uint32_t GetState() const { return m_state; }

    // The channel that moves the object itself; its id is the CRC-32 of the
    // name, 0 for an empty name.
    void SetObjectChannelName(const String& name);
    const String& GetObjectChannelName() const { return m_objectChannelName; }
    uint32_t GetObjectChannelID() const { return m_objectChannelId; }

    // Level of detail: seconds between evaluations, and the screen sizes at
    // which the minimum and the maximum interval apply.
    float GetMinUpdateInterval() const { return m_minUpdateInterval; }
    float GetMaxUpdateInterval() const { return m_maxUpdateInterval; }
    float GetFullRateScreenSize() const { return m_fullRateScreenSize; }
    float GetLowestRateScreenSize() const { return m_lowestRateScreenSize; }
    void SetUpdateIntervals(float minimum, float maximum);
    void SetUpdateScreenSizes(float fullRate, float lowestRate);
    float GetTimeSinceLastEvaluation() const { return m_timeSinceLastEvaluation; }

    // Null for a layer above 7. Every layer setter ignores such a layer.
    const BlendLayer* GetBlendLayer(uint32_t layer) const { return layer < kLayerCount ? &m_layers[layer] : nullptr; }
    // Marks the controller dirty; a clip the bank has sets the layer's range
    // and puts the cursor at its start.
    void ChangeClip(uint32_t layer, uint32_t clipIndex);
    void SetPlaybackCursor(uint32_t layer, float cursor);
    void SetPlaybackSpeed(uint32_t layer, float speed);
    void SetSkeletonScale(uint32_t layer, float scale);
    void SetPlaybackBlendMode(uint32_t layer, uint32_t mode);
    // Modes above 4 are stored and keep the cursor still.
    void SetPlaybackMode(uint32_t layer, uint32_t mode);
    // level is clamped to [0, 1]; a fade time of at least 1e-6 s fades to it.
    void SetPlaybackLevel(uint32_t layer, float level, float fadeTime);
    // The cursor is kept within the new bound.
    void SetPlaybackKeyFrameBegin(uint32_t layer, uint32_t frame);
    void SetPlaybackKeyFrameEnd(uint32_t layer, uint32_t frame);
    void SetPlaybackIgnoreNotAnimatedChannels(uint32_t layer, bool ignore);
    void SetPlaybackIgnoreIfCursorOutOfRange(uint32_t layer, bool ignore);

    // The frame step: evaluates the pose unless the level of detail skips
    // it (camera may be null; force bypasses it), then advances every
    // cursor by dt seconds. Nothing while playback is disabled, without a
    // bank or without an owner. Always true.
    bool Update(float dt, Object* camera, bool force);
    void AdvanceCursors(float dt);
    // Nothing to reset; true.
    bool Reinit() { return true; }

    // The controller's section of an object record of that version; false
    // (and no bank) when the section cannot be entered.
    bool Load(File& file, uint8_t version);
    bool Save(File& file);
    // Bank, object channel, flags and level of detail; not the layers.
    // False for null.
    bool Copy(const AnimController* other);
    // The bank (type 10) and what it references; false without a bank or
    // when nothing was added.
    bool GetReferencedResources(uint32_t typeFilter, ResourceRefList& list, bool modifiedOnly) const;

    // Pose evaluation, called by Update.
    bool ApplyObjectChannel(float dt);
    bool BlendSkeletonJoints(float dt, bool force);
    // Weighted blend of count keys by successive shortest-path slerps, each
    // key taking its share of the total weight; not renormalised.
    static Quaternion ComputeFinalRotation(uint32_t count, const JointRBlendKey* keys);
    // Root motion bookkeeping (raw translation track of the object channel).
    void AccumulateMotionDelta(uint32_t layer, float from, float to, bool accumulate);
    void SampleObjectChannel(uint32_t layer);

    // Where the screen size of the level-of-detail test comes from; null
    // puts back the default, the camera attributes' own measure.
    static void SetScreenSizeQuery(ScreenSizeQuery query);

private:
    // The layer's clip, null when the bank lacks it.
    AnimClip* GetLayerClip(uint32_t layer) const;
    // Level, range and clip checks of both evaluation passes.
    bool IsLayerActive(uint32_t layer) const;
    // The object channel of the layer's clip with a raw translation track.
    const AnimChannel* GetObjectChannelWithTranslation(uint32_t layer) const;
    bool EvaluateObjectTranslation(const AnimChannel& channel, float time, Vector3& out) const;
    // Seconds before the next evaluation as the level of detail wants it.
    float ComputeUpdateInterval(const Object* camera) const;
    void AdvanceLayer(uint32_t layer, float dt);
    void AdvanceLoop(uint32_t layer, float dt, bool reversed);
    void AdvanceMirroredLoop(uint32_t layer, float dt);
    bool ReadBank(File& file);

    Object* m_ownerObject = nullptr;
    AnimBank* m_bank = nullptr;
    uint32_t m_flags = kFlagPlaybackEnabled;
    uint32_t m_state = 0;
    BlendLayer m_layers[kLayerCount];
    uint32_t m_objectChannelId = 0;
    String m_objectChannelName;
    float m_timeSinceLastEvaluation = 9999.0f; // the first update evaluates
    float m_minUpdateInterval = 0.0f;
    float m_maxUpdateInterval = 0.1f;
    float m_fullRateScreenSize = 0.0f;
    float m_lowestRateScreenSize = 0.0f;
};

} // namespace EngineCore
} // namespace Orrery
