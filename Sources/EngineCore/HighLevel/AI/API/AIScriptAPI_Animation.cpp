#include "AIScriptAPI_Animation.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimChannel.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Animation/AnimTrack.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"

#include <lua.h>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

// Named, not anonymous: unity builds put packages into one file.
namespace AnimationPackage {

// Track types as scripts name them.
const uint32_t kTrackTypeTranslation = AnimTrack::kTrackTranslation;
const uint32_t kTrackTypeRotation = AnimTrack::kTrackRotation;
const uint32_t kTrackTypeScale = AnimTrack::kTrackScale;
// A track mask is tested only below this bit.
const uint32_t kTrackMaskBits = 32;
const float kDefaultSkeletonScale = 1.0f;

// The animation controller of the object in slot 1: only an object whose
// flags say it has one.
AnimController* ResolveController(lua_State* state)
{
    const Object* object = ResolveObject(state, 1);
    return object && (object->GetFlags() & Object::kFlagHasAnimController) ? object->GetAnimController() : nullptr;
}

// The blend layer number in the slot, when it is 0 to 7.
bool ReadLayer(lua_State* state, int slot, uint32_t& layer)
{
    const int32_t number = ReadInteger(state, slot);
    if (number < 0 || number >= static_cast<int32_t>(AnimController::kLayerCount))
        return false;
    layer = static_cast<uint32_t>(number);
    return true;
}

// The controller and layer of a layer binding (object in 1, layer in 2); null when either fails.
AnimController* ResolveLayer(lua_State* state, uint32_t& layer)
{
    AnimController* controller = ResolveController(state);
    return controller && ReadLayer(state, 2, layer) ? controller : nullptr;
}

// The layer setters: the value in slot 3 handed to the controller.
template <typename Set>
int SetLayerValue(lua_State* state, Set set)
{
    LuaStackCheck check(state);
    uint32_t layer = 0;
    if (AnimController* controller = ResolveLayer(state, layer))
        set(*controller, layer);
    return check.Return(0);
}

// The layer getters: one number of the layer, byDefault when it cannot be reached.
template <typename Get>
int PushLayerNumber(lua_State* state, Get get, float byDefault = 0.0f)
{
    LuaStackCheck check(state);
    uint32_t layer = 0;
    const AnimController* controller = ResolveLayer(state, layer);
    PushNumber(state, controller ? get(*controller->GetBlendLayer(layer)) : byDefault);
    return check.Return(1);
}

// A layer's flag bit as a boolean; false when the layer cannot be reached.
int PushLayerFlag(lua_State* state, uint8_t flag)
{
    LuaStackCheck check(state);
    uint32_t layer = 0;
    const AnimController* controller = ResolveLayer(state, layer);
    PushBoolean(state, controller && (controller->GetBlendLayer(layer)->flags & flag) != 0);
    return check.Return(1);
}

// animation.setCurrentClip ( hObject, nBlendLayer, nClipIndex ): the layer's own clip changes nothing.
int SetCurrentClip(lua_State* state)
{
    return SetLayerValue(state, [state](AnimController& c, uint32_t layer) { c.ChangeClip(layer, ReadIndex(state, 3)); });
}

// animation.getCurrentClip ( hObject, nBlendLayer )
int GetCurrentClip(lua_State* state)
{
    return PushLayerNumber(state, [](const AnimController::BlendLayer& l) { return static_cast<float>(l.clipIndex); });
}

// animation.setPlaybackSpeed ( hObject, nBlendLayer, nSpeed ): key frames per second.
int SetPlaybackSpeed(lua_State* state)
{
    return SetLayerValue(state,
                         [state](AnimController& c, uint32_t layer) { c.SetPlaybackSpeed(layer, ReadNumber(state, 3)); });
}

// animation.getPlaybackSpeed ( hObject, nBlendLayer )
int GetPlaybackSpeed(lua_State* state)
{
    return PushLayerNumber(state, [](const AnimController::BlendLayer& l) { return l.speed; });
}

// animation.setPlaybackLevel ( hObject, nBlendLayer, nLevel, nFadeTime ): 0..1, faded over nFadeTime seconds.
int SetPlaybackLevel(lua_State* state)
{
    return SetLayerValue(state, [state](AnimController& c, uint32_t layer) {
        c.SetPlaybackLevel(layer, ReadNumber(state, 3), ReadOptionalNumber(state, 4, 0.0f));
    });
}

// animation.getPlaybackLevel ( hObject, nBlendLayer ): the level now, not the one faded to.
int GetPlaybackLevel(lua_State* state)
{
    return PushLayerNumber(state, [](const AnimController::BlendLayer& l) { return l.level; });
}

// animation.setPlaybackKeyFrameBegin ( hObject, nBlendLayer, nKeyFrame )
int SetPlaybackKeyFrameBegin(lua_State* state)
{
    return SetLayerValue(state, [state](AnimController& c, uint32_t layer) {
        c.SetPlaybackKeyFrameBegin(layer, ReadIndex(state, 3));
    });
}

// animation.getPlaybackKeyFrameBegin ( hObject, nBlendLayer )
int GetPlaybackKeyFrameBegin(lua_State* state)
{
    return PushLayerNumber(state,
                           [](const AnimController::BlendLayer& l) { return static_cast<float>(l.keyFrameBegin); });
}

// animation.setPlaybackKeyFrameEnd ( hObject, nBlendLayer, nKeyFrame )
int SetPlaybackKeyFrameEnd(lua_State* state)
{
    return SetLayerValue(state, [state](AnimController& c, uint32_t layer) {
        c.SetPlaybackKeyFrameEnd(layer, ReadIndex(state, 3));
    });
}

// animation.getPlaybackKeyFrameEnd ( hObject, nBlendLayer )
int GetPlaybackKeyFrameEnd(lua_State* state)
{
    return PushLayerNumber(state, [](const AnimController::BlendLayer& l) { return static_cast<float>(l.keyFrameEnd); });
}

// animation.setPlaybackMode ( hObject, nBlendLayer, kMode )
int SetPlaybackMode(lua_State* state)
{
    return SetLayerValue(state,
                         [state](AnimController& c, uint32_t layer) { c.SetPlaybackMode(layer, ReadIndex(state, 3)); });
}

// animation.getPlaybackMode ( hObject, nBlendLayer )
int GetPlaybackMode(lua_State* state)
{
    return PushLayerNumber(state,
                           [](const AnimController::BlendLayer& l) { return static_cast<float>(l.playbackMode); });
}

// animation.setPlaybackBlendMode ( hObject, nBlendLayer, kBlendMode )
int SetPlaybackBlendMode(lua_State* state)
{
    return SetLayerValue(state, [state](AnimController& c, uint32_t layer) {
        c.SetPlaybackBlendMode(layer, ReadIndex(state, 3));
    });
}

// animation.getPlaybackBlendMode ( hObject, nBlendLayer )
int GetPlaybackBlendMode(lua_State* state)
{
    return PushLayerNumber(state, [](const AnimController::BlendLayer& l) { return static_cast<float>(l.blendMode); });
}

// animation.setPlaybackCursor ( hObject, nBlendLayer, nCursor ): a key frame, fractions included.
int SetPlaybackCursor(lua_State* state)
{
    return SetLayerValue(state,
                         [state](AnimController& c, uint32_t layer) { c.SetPlaybackCursor(layer, ReadNumber(state, 3)); });
}

// animation.getPlaybackCursor ( hObject, nBlendLayer )
int GetPlaybackCursor(lua_State* state)
{
    return PushLayerNumber(state, [](const AnimController::BlendLayer& l) { return l.cursor; });
}

// animation.matchPlaybackCursor ( hObject, nBlendLayer, nOtherBlendLayer )
int MatchPlaybackCursor(lua_State* state)
{
    LuaStackCheck check(state);
    uint32_t layer = 0, other = 0;
    AnimController* controller = ResolveLayer(state, layer);
    if (controller && ReadLayer(state, 3, other))
        controller->SetPlaybackCursor(layer, controller->GetBlendLayer(other)->cursor);
    return check.Return(0);
}

// animation.setSkeletonScale ( hObject, nBlendLayer, nScale )
int SetSkeletonScale(lua_State* state)
{
    return SetLayerValue(state,
                         [state](AnimController& c, uint32_t layer) { c.SetSkeletonScale(layer, ReadNumber(state, 3)); });
}

// animation.getSkeletonScale ( hObject, nBlendLayer ): 1 when the layer cannot be reached.
int GetSkeletonScale(lua_State* state)
{
    return PushLayerNumber(
        state, [](const AnimController::BlendLayer& l) { return l.skeletonScale; }, kDefaultSkeletonScale);
}

// animation.setObjectChannel ( hObject, sChannel ): the channel that moves the object.
int SetObjectChannel(lua_State* state)
{
    LuaStackCheck check(state);
    if (AnimController* controller = ResolveController(state))
        controller->SetObjectChannelName(ReadString(state, 2));
    return check.Return(0);
}

// The controller's "not used" bit of a track type; 0 for other types.
uint32_t GetNotUsedFlag(uint32_t trackType)
{
    switch (trackType)
    {
    case kTrackTypeTranslation: return AnimController::kFlagObjectChannelNoTranslation;
    case kTrackTypeRotation: return AnimController::kFlagObjectChannelNoRotation;
    case kTrackTypeScale: return AnimController::kFlagObjectChannelNoScale;
    default: return 0;
    }
}

// Sets or clears a controller flag.
void SetControllerFlag(AnimController& controller, uint32_t flag, bool on)
{
    controller.SetFlags(on ? controller.GetFlags() | flag : controller.GetFlags() & ~flag);
}

// The object channel's switch of the track type in slot 2, set by the
// boolean in slot 3. The flag of a type: 0 for a type it does not have.
template <uint32_t (*FlagOf)(uint32_t), bool kUseClears>
int SetTrackSwitch(lua_State* state)
{
    LuaStackCheck check(state);
    AnimController* controller = ResolveController(state);
    const uint32_t flag = FlagOf(ReadIndex(state, 2));
    if (controller && flag)
        SetControllerFlag(*controller, flag, ReadBoolean(state, 3) != kUseClears);
    return check.Return(0);
}
template <uint32_t (*FlagOf)(uint32_t), bool kUseClears>
int GetTrackSwitch(lua_State* state)
{
    LuaStackCheck check(state);
    const AnimController* controller = ResolveController(state);
    const uint32_t flag = FlagOf(ReadIndex(state, 2));
    PushBoolean(state, controller && flag && ((controller->GetFlags() & flag) != 0) != kUseClears);
    return check.Return(1);
}

// The translation-only switches.
uint32_t GetIncrementalFlag(uint32_t trackType)
{
    return trackType == kTrackTypeTranslation ? uint32_t(AnimController::kFlagObjectChannelIncremental) : 0u;
}
uint32_t GetFullLevelsFlag(uint32_t trackType)
{
    return trackType == kTrackTypeTranslation ? uint32_t(AnimController::kFlagObjectChannelFullLevels) : 0u;
}

// animation.setObjectChannelUseTrack ( hObject, kTrackType, bUse ): true clears the type's "not used" bit.
int SetObjectChannelUseTrack(lua_State* state) { return SetTrackSwitch<&GetNotUsedFlag, true>(state); }
// animation.getObjectChannelUseTrack ( hObject, kTrackType )
int GetObjectChannelUseTrack(lua_State* state) { return GetTrackSwitch<&GetNotUsedFlag, true>(state); }
// animation.setObjectChannelUseTrackIncrementalUpdates ( hObject, kTrackType, bUse ): translation only.
int SetObjectChannelUseTrackIncrementalUpdates(lua_State* state)
{
    return SetTrackSwitch<&GetIncrementalFlag, false>(state);
}
// animation.getObjectChannelUseTrackIncrementalUpdates ( hObject, kTrackType )
int GetObjectChannelUseTrackIncrementalUpdates(lua_State* state)
{
    return GetTrackSwitch<&GetIncrementalFlag, false>(state);
}
// animation.setObjectChannelUseTrackFullPlaybackLevels ( hObject, kTrackType, bUse ): translation only.
int SetObjectChannelUseTrackFullPlaybackLevels(lua_State* state)
{
    return SetTrackSwitch<&GetFullLevelsFlag, false>(state);
}
// animation.getObjectChannelUseTrackFullPlaybackLevels ( hObject, kTrackType )
int GetObjectChannelUseTrackFullPlaybackLevels(lua_State* state)
{
    return GetTrackSwitch<&GetFullLevelsFlag, false>(state);
}

// The bank's clip of the index in slot 2; null without a bank or clip.
const AnimClip* ResolveClip(lua_State* state)
{
    const AnimController* controller = ResolveController(state);
    const AnimBank* bank = controller ? controller->GetAnimBank() : nullptr;
    return bank ? bank->GetClip(ReadIndex(state, 2)) : nullptr;
}

// That clip's channel of the index in slot 3; null when either is missing.
const AnimChannel* ResolveChannel(lua_State* state)
{
    const AnimClip* clip = ResolveClip(state);
    const uint32_t index = ReadIndex(state, 3);
    return clip && index < clip->GetChannelCount() ? clip->GetChannelAt(index) : nullptr;
}

// One unsigned number of the clip; 0 without it.
template <typename Get>
int PushClipNumber(lua_State* state, Get get)
{
    LuaStackCheck check(state);
    const AnimClip* clip = ResolveClip(state);
    PushUnsigned(state, clip ? get(*clip) : 0);
    return check.Return(1);
}

// animation.getClipKeyFrameRangeMin ( hObject, nClipIndex )
int GetClipKeyFrameRangeMin(lua_State* state)
{
    return PushClipNumber(state, [](const AnimClip& clip) { return clip.GetFirstKeyFrame(); });
}

// animation.getClipKeyFrameRangeMax ( hObject, nClipIndex )
int GetClipKeyFrameRangeMax(lua_State* state)
{
    return PushClipNumber(state, [](const AnimClip& clip) { return clip.GetLastKeyFrame(); });
}

// animation.getClipChannelCount ( hObject, nClipIndex )
int GetClipChannelCount(lua_State* state)
{
    return PushClipNumber(state, [](const AnimClip& clip) { return clip.GetChannelCount(); });
}

// animation.getClipChannelName ( hObject, nClipIndex, nChannelIndex )
int GetClipChannelName(lua_State* state)
{
    LuaStackCheck check(state);
    const AnimChannel* channel = ResolveChannel(state);
    PushText(state, channel ? channel->GetName() : String());
    return check.Return(1);
}

// animation.getClipChannelHasTrack ( hObject, nClipIndex, nChannelIndex, kTrackType ): the mask bit of the type.
int GetClipChannelHasTrack(lua_State* state)
{
    LuaStackCheck check(state);
    const AnimChannel* channel = ResolveChannel(state);
    const uint32_t type = ReadIndex(state, 4);
    PushBoolean(state, channel && type < kTrackMaskBits && (channel->GetTrackMask() & (1u << type)) != 0);
    return check.Return(1);
}

// animation.getClipName ( hObject, nClipIndex )
int GetClipName(lua_State* state)
{
    LuaStackCheck check(state);
    const AnimClip* clip = ResolveClip(state);
    PushText(state, clip ? clip->GetName() : String());
    return check.Return(1);
}

// animation.setPlaybackIgnoreNotAnimatedChannels ( hObject, nBlendLayer, bIgnore )
int SetPlaybackIgnoreNotAnimatedChannels(lua_State* state)
{
    return SetLayerValue(state, [state](AnimController& c, uint32_t layer) {
        c.SetPlaybackIgnoreNotAnimatedChannels(layer, ReadBoolean(state, 3));
    });
}

// animation.getPlaybackIgnoreNotAnimatedChannels ( hObject, nBlendLayer )
int GetPlaybackIgnoreNotAnimatedChannels(lua_State* state)
{
    return PushLayerFlag(state, AnimController::kLayerFlagIgnoreNotAnimatedChannels);
}

// animation.setPlaybackIgnoreIfCursorOutOfRange ( hObject, nBlendLayer, bIgnore )
int SetPlaybackIgnoreIfCursorOutOfRange(lua_State* state)
{
    return SetLayerValue(state, [state](AnimController& c, uint32_t layer) {
        c.SetPlaybackIgnoreIfCursorOutOfRange(layer, ReadBoolean(state, 3));
    });
}

// animation.getPlaybackIgnoreIfCursorOutOfRange ( hObject, nBlendLayer )
int GetPlaybackIgnoreIfCursorOutOfRange(lua_State* state)
{
    return PushLayerFlag(state, AnimController::kLayerFlagIgnoreIfCursorOutOfRange);
}

// A controller-wide flag set by the boolean in slot 2, and read back.
template <uint32_t kFlag>
int SetControllerSwitch(lua_State* state)
{
    LuaStackCheck check(state);
    if (AnimController* controller = ResolveController(state))
        SetControllerFlag(*controller, kFlag, ReadBoolean(state, 2));
    return check.Return(0);
}
template <uint32_t kFlag>
int GetControllerSwitch(lua_State* state)
{
    LuaStackCheck check(state);
    const AnimController* controller = ResolveController(state);
    PushBoolean(state, controller && (controller->GetFlags() & kFlag) != 0);
    return check.Return(1);
}

// animation.setPlaybackIgnoreJointsScaleTracks ( hObject, bIgnore )
int SetPlaybackIgnoreJointsScaleTracks(lua_State* state)
{
    return SetControllerSwitch<AnimController::kFlagIgnoreJointScaleTracks>(state);
}

// animation.getPlaybackIgnoreJointsScaleTracks ( hObject )
int GetPlaybackIgnoreJointsScaleTracks(lua_State* state)
{
    return GetControllerSwitch<AnimController::kFlagIgnoreJointScaleTracks>(state);
}

// animation.enablePlayback ( hObject, bEnable )
int EnablePlayback(lua_State* state) { return SetControllerSwitch<AnimController::kFlagPlaybackEnabled>(state); }

} // namespace AnimationPackage

#include "Generated/AIScriptAPI_AnimationTable.inc"

} // namespace EngineCore
} // namespace Orrery
