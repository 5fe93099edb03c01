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

static_assert(AnimationAPI::kTrackTypeTranslation == AnimTrack::kTrackTranslation &&
                  AnimationAPI::kTrackTypeRotation == AnimTrack::kTrackRotation &&
                  AnimationAPI::kTrackTypeScale == AnimTrack::kTrackScale,
              "script track types are the tracks' own");

namespace AnimationAPI {

const float kDefaultSkeletonScale = 1.0f;
// A track mask is 16 bits.
const uint32_t kTrackMaskBits = 16;

AnimController* GetController(const Object* object)
{
    return object && (object->GetFlags() & Object::kFlagHasAnimController) ? object->GetAnimController() : nullptr;
}

// Null outside 0..7: the controller answers null there for any layer.
const AnimController::BlendLayer* GetLayer(const AnimController* controller, int32_t layer)
{
    return controller && layer >= 0 ? controller->GetBlendLayer(static_cast<uint32_t>(layer)) : nullptr;
}

float GetLayerNumber(const AnimController* controller, int32_t layer, LayerNumber which)
{
    const AnimController::BlendLayer* l = GetLayer(controller, layer);
    if (!l)
        return which == kLayerSkeletonScale ? kDefaultSkeletonScale : 0.0f;
    switch (which)
    {
    case kLayerClip: return static_cast<float>(l->clipIndex);
    case kLayerSpeed: return l->speed;
    case kLayerLevel: return l->level;
    case kLayerKeyFrameBegin: return static_cast<float>(l->keyFrameBegin);
    case kLayerKeyFrameEnd: return static_cast<float>(l->keyFrameEnd);
    case kLayerMode: return static_cast<float>(l->playbackMode);
    case kLayerBlendMode: return static_cast<float>(l->blendMode);
    case kLayerCursor: return l->cursor;
    case kLayerSkeletonScale: return l->skeletonScale;
    }
    return 0.0f;
}

bool GetLayerFlag(const AnimController* controller, int32_t layer, uint8_t flag)
{
    const AnimController::BlendLayer* l = GetLayer(controller, layer);
    return l && (l->flags & flag) != 0;
}

void MatchPlaybackCursor(AnimController* controller, int32_t layer, int32_t otherLayer)
{
    const AnimController::BlendLayer* other = GetLayer(controller, otherLayer);
    if (other && GetLayer(controller, layer))
        controller->SetPlaybackCursor(static_cast<uint32_t>(layer), other->cursor);
}

void SetControllerFlag(AnimController* controller, uint32_t flag, bool on)
{
    if (controller)
        controller->SetFlags(on ? controller->GetFlags() | flag : controller->GetFlags() & ~flag);
}

bool GetControllerFlag(const AnimController* controller, uint32_t flag)
{
    return controller && (controller->GetFlags() & flag) != 0;
}

// The controller flag of a switch and track type; 0 for a type it does not have.
uint32_t GetSwitchFlag(TrackSwitch which, uint32_t trackType)
{
    switch (which)
    {
    case kSwitchUseTrack:
        switch (trackType)
        {
        case kTrackTypeTranslation: return AnimController::kFlagObjectChannelNoTranslation;
        case kTrackTypeRotation: return AnimController::kFlagObjectChannelNoRotation;
        case kTrackTypeScale: return AnimController::kFlagObjectChannelNoScale;
        default: return 0;
        }
    case kSwitchIncrementalUpdates:
        return trackType == kTrackTypeTranslation ? uint32_t(AnimController::kFlagObjectChannelIncremental) : 0u;
    case kSwitchFullPlaybackLevels:
        return trackType == kTrackTypeTranslation ? uint32_t(AnimController::kFlagObjectChannelFullLevels) : 0u;
    }
    return 0;
}

// The use switch is a "not used" bit: using a track clears it.
void SetTrackSwitch(AnimController* controller, TrackSwitch which, uint32_t trackType, bool on)
{
    const uint32_t flag = GetSwitchFlag(which, trackType);
    if (flag)
        SetControllerFlag(controller, flag, which == kSwitchUseTrack ? !on : on);
}

bool GetTrackSwitch(const AnimController* controller, TrackSwitch which, uint32_t trackType)
{
    const uint32_t flag = GetSwitchFlag(which, trackType);
    return controller && flag && GetControllerFlag(controller, flag) != (which == kSwitchUseTrack);
}

const AnimClip* GetClip(const AnimController* controller, uint32_t clipIndex)
{
    const AnimBank* bank = controller ? controller->GetAnimBank() : nullptr;
    return bank ? bank->GetClip(clipIndex) : nullptr;
}

uint32_t GetClipKeyFrameRangeMin(const AnimController* controller, uint32_t clipIndex)
{
    const AnimClip* clip = GetClip(controller, clipIndex);
    return clip ? clip->GetFirstKeyFrame() : 0;
}

uint32_t GetClipKeyFrameRangeMax(const AnimController* controller, uint32_t clipIndex)
{
    const AnimClip* clip = GetClip(controller, clipIndex);
    return clip ? clip->GetLastKeyFrame() : 0;
}

uint32_t GetClipChannelCount(const AnimController* controller, uint32_t clipIndex)
{
    const AnimClip* clip = GetClip(controller, clipIndex);
    return clip ? clip->GetChannelCount() : 0;
}

String GetClipName(const AnimController* controller, uint32_t clipIndex)
{
    const AnimClip* clip = GetClip(controller, clipIndex);
    return clip ? clip->GetName() : String();
}

// The clip's channels are not checked on reading: the count is.
const AnimChannel* GetClipChannel(const AnimController* controller, uint32_t clipIndex, uint32_t channelIndex)
{
    const AnimClip* clip = GetClip(controller, clipIndex);
    return clip && channelIndex < clip->GetChannelCount() ? clip->GetChannelAt(channelIndex) : nullptr;
}

String GetClipChannelName(const AnimController* controller, uint32_t clipIndex, uint32_t channelIndex)
{
    const AnimChannel* channel = GetClipChannel(controller, clipIndex, channelIndex);
    return channel ? channel->GetName() : String();
}

bool GetClipChannelHasTrack(const AnimController* controller, uint32_t clipIndex, uint32_t channelIndex,
                            uint32_t trackType)
{
    const AnimChannel* channel = GetClipChannel(controller, clipIndex, channelIndex);
    return channel && trackType < kTrackMaskBits && (channel->GetTrackMask() & (1u << trackType)) != 0;
}

} // namespace AnimationAPI

// Named, not anonymous: unity builds put packages into one file.
namespace AnimationPackage {

using AnimationAPI::LayerNumber;
using AnimationAPI::TrackSwitch;

// The animation controller of the object in slot 1.
AnimController* ResolveController(lua_State* state) { return AnimationAPI::GetController(ResolveObject(state, 1)); }

// The blend layer number in the slot, when it is 0 to 7.
bool ReadLayer(lua_State* state, int slot, uint32_t& layer)
{
    const int32_t number = ReadInteger(state, slot);
    if (number < 0 || number >= static_cast<int32_t>(AnimController::kLayerCount))
        return false;
    layer = static_cast<uint32_t>(number);
    return true;
}

// The layer setters: the value in slot 3 handed to the controller.
template <typename Set>
int SetLayerValue(lua_State* state, Set set)
{
    LuaStackCheck check(state);
    uint32_t layer = 0;
    AnimController* controller = ResolveController(state);
    if (controller && ReadLayer(state, 2, layer))
        set(*controller, layer);
    return check.Return(0);
}

// The layer getters: one number of the layer in slot 2.
template <LayerNumber kWhich>
int PushLayerNumber(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, AnimationAPI::GetLayerNumber(ResolveController(state), ReadInteger(state, 2), kWhich));
    return check.Return(1);
}

// A layer's flag bit as a boolean.
template <uint8_t kFlag>
int PushLayerFlag(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, AnimationAPI::GetLayerFlag(ResolveController(state), ReadInteger(state, 2), kFlag));
    return check.Return(1);
}

// animation.setCurrentClip ( hObject, nBlendLayer, nClipIndex ): the layer's own clip changes nothing.
int SetCurrentClip(lua_State* state)
{
    return SetLayerValue(state, [state](AnimController& c, uint32_t layer) { c.ChangeClip(layer, ReadIndex(state, 3)); });
}

// animation.getCurrentClip ( hObject, nBlendLayer )
int GetCurrentClip(lua_State* state) { return PushLayerNumber<AnimationAPI::kLayerClip>(state); }

// animation.setPlaybackSpeed ( hObject, nBlendLayer, nSpeed ): key frames per second.
int SetPlaybackSpeed(lua_State* state)
{
    return SetLayerValue(state,
                         [state](AnimController& c, uint32_t layer) { c.SetPlaybackSpeed(layer, ReadNumber(state, 3)); });
}

// animation.getPlaybackSpeed ( hObject, nBlendLayer )
int GetPlaybackSpeed(lua_State* state) { return PushLayerNumber<AnimationAPI::kLayerSpeed>(state); }

// animation.setPlaybackLevel ( hObject, nBlendLayer, nLevel, nFadeTime ): 0..1, faded over nFadeTime seconds.
int SetPlaybackLevel(lua_State* state)
{
    return SetLayerValue(state, [state](AnimController& c, uint32_t layer) {
        c.SetPlaybackLevel(layer, ReadNumber(state, 3), ReadOptionalNumber(state, 4, 0.0f));
    });
}

// animation.getPlaybackLevel ( hObject, nBlendLayer ): the level now, not the one faded to.
int GetPlaybackLevel(lua_State* state) { return PushLayerNumber<AnimationAPI::kLayerLevel>(state); }

// animation.setPlaybackKeyFrameBegin ( hObject, nBlendLayer, nKeyFrame )
int SetPlaybackKeyFrameBegin(lua_State* state)
{
    return SetLayerValue(state, [state](AnimController& c, uint32_t layer) {
        c.SetPlaybackKeyFrameBegin(layer, ReadIndex(state, 3));
    });
}

// animation.getPlaybackKeyFrameBegin ( hObject, nBlendLayer )
int GetPlaybackKeyFrameBegin(lua_State* state) { return PushLayerNumber<AnimationAPI::kLayerKeyFrameBegin>(state); }

// animation.setPlaybackKeyFrameEnd ( hObject, nBlendLayer, nKeyFrame )
int SetPlaybackKeyFrameEnd(lua_State* state)
{
    return SetLayerValue(state, [state](AnimController& c, uint32_t layer) {
        c.SetPlaybackKeyFrameEnd(layer, ReadIndex(state, 3));
    });
}

// animation.getPlaybackKeyFrameEnd ( hObject, nBlendLayer )
int GetPlaybackKeyFrameEnd(lua_State* state) { return PushLayerNumber<AnimationAPI::kLayerKeyFrameEnd>(state); }

// animation.setPlaybackMode ( hObject, nBlendLayer, kMode )
int SetPlaybackMode(lua_State* state)
{
    return SetLayerValue(state,
                         [state](AnimController& c, uint32_t layer) { c.SetPlaybackMode(layer, ReadIndex(state, 3)); });
}

// animation.getPlaybackMode ( hObject, nBlendLayer )
int GetPlaybackMode(lua_State* state) { return PushLayerNumber<AnimationAPI::kLayerMode>(state); }

// animation.setPlaybackBlendMode ( hObject, nBlendLayer, kBlendMode )
int SetPlaybackBlendMode(lua_State* state)
{
    return SetLayerValue(state, [state](AnimController& c, uint32_t layer) {
        c.SetPlaybackBlendMode(layer, ReadIndex(state, 3));
    });
}

// animation.getPlaybackBlendMode ( hObject, nBlendLayer )
int GetPlaybackBlendMode(lua_State* state) { return PushLayerNumber<AnimationAPI::kLayerBlendMode>(state); }

// animation.setPlaybackCursor ( hObject, nBlendLayer, nCursor ): a key frame, fractions included.
int SetPlaybackCursor(lua_State* state)
{
    return SetLayerValue(state,
                         [state](AnimController& c, uint32_t layer) { c.SetPlaybackCursor(layer, ReadNumber(state, 3)); });
}

// animation.getPlaybackCursor ( hObject, nBlendLayer )
int GetPlaybackCursor(lua_State* state) { return PushLayerNumber<AnimationAPI::kLayerCursor>(state); }

// animation.matchPlaybackCursor ( hObject, nBlendLayer, nOtherBlendLayer )
int MatchPlaybackCursor(lua_State* state)
{
    LuaStackCheck check(state);
    AnimationAPI::MatchPlaybackCursor(ResolveController(state), ReadInteger(state, 2), ReadInteger(state, 3));
    return check.Return(0);
}

// animation.setSkeletonScale ( hObject, nBlendLayer, nScale )
int SetSkeletonScale(lua_State* state)
{
    return SetLayerValue(state,
                         [state](AnimController& c, uint32_t layer) { c.SetSkeletonScale(layer, ReadNumber(state, 3)); });
}

// animation.getSkeletonScale ( hObject, nBlendLayer ): 1 when the layer cannot be reached.
int GetSkeletonScale(lua_State* state) { return PushLayerNumber<AnimationAPI::kLayerSkeletonScale>(state); }

// animation.setObjectChannel ( hObject, sChannel ): the channel that moves the object.
int SetObjectChannel(lua_State* state)
{
    LuaStackCheck check(state);
    if (AnimController* controller = ResolveController(state))
        controller->SetObjectChannelName(ReadString(state, 2));
    return check.Return(0);
}

// The object channel's switch of the track type in slot 2, set by the
// boolean in slot 3.
template <TrackSwitch kWhich>
int SetTrackSwitch(lua_State* state)
{
    LuaStackCheck check(state);
    AnimationAPI::SetTrackSwitch(ResolveController(state), kWhich, ReadIndex(state, 2), ReadBoolean(state, 3));
    return check.Return(0);
}
template <TrackSwitch kWhich>
int GetTrackSwitch(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, AnimationAPI::GetTrackSwitch(ResolveController(state), kWhich, ReadIndex(state, 2)));
    return check.Return(1);
}

// animation.setObjectChannelUseTrack ( hObject, kTrackType, bUse ): true clears the type's "not used" bit.
int SetObjectChannelUseTrack(lua_State* state) { return SetTrackSwitch<AnimationAPI::kSwitchUseTrack>(state); }
// animation.getObjectChannelUseTrack ( hObject, kTrackType )
int GetObjectChannelUseTrack(lua_State* state) { return GetTrackSwitch<AnimationAPI::kSwitchUseTrack>(state); }
// animation.setObjectChannelUseTrackIncrementalUpdates ( hObject, kTrackType, bUse ): translation only.
int SetObjectChannelUseTrackIncrementalUpdates(lua_State* state)
{
    return SetTrackSwitch<AnimationAPI::kSwitchIncrementalUpdates>(state);
}
// animation.getObjectChannelUseTrackIncrementalUpdates ( hObject, kTrackType )
int GetObjectChannelUseTrackIncrementalUpdates(lua_State* state)
{
    return GetTrackSwitch<AnimationAPI::kSwitchIncrementalUpdates>(state);
}
// animation.setObjectChannelUseTrackFullPlaybackLevels ( hObject, kTrackType, bUse ): translation only.
int SetObjectChannelUseTrackFullPlaybackLevels(lua_State* state)
{
    return SetTrackSwitch<AnimationAPI::kSwitchFullPlaybackLevels>(state);
}
// animation.getObjectChannelUseTrackFullPlaybackLevels ( hObject, kTrackType )
int GetObjectChannelUseTrackFullPlaybackLevels(lua_State* state)
{
    return GetTrackSwitch<AnimationAPI::kSwitchFullPlaybackLevels>(state);
}

// One unsigned number of the clip in slot 2.
template <uint32_t (*Get)(const AnimController*, uint32_t)>
int PushClipNumber(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, Get(ResolveController(state), ReadIndex(state, 2)));
    return check.Return(1);
}

// animation.getClipKeyFrameRangeMin ( hObject, nClipIndex )
int GetClipKeyFrameRangeMin(lua_State* state) { return PushClipNumber<&AnimationAPI::GetClipKeyFrameRangeMin>(state); }

// animation.getClipKeyFrameRangeMax ( hObject, nClipIndex )
int GetClipKeyFrameRangeMax(lua_State* state) { return PushClipNumber<&AnimationAPI::GetClipKeyFrameRangeMax>(state); }

// animation.getClipChannelCount ( hObject, nClipIndex )
int GetClipChannelCount(lua_State* state) { return PushClipNumber<&AnimationAPI::GetClipChannelCount>(state); }

// animation.getClipChannelName ( hObject, nClipIndex, nChannelIndex )
int GetClipChannelName(lua_State* state)
{
    LuaStackCheck check(state);
    PushText(state,
             AnimationAPI::GetClipChannelName(ResolveController(state), ReadIndex(state, 2), ReadIndex(state, 3)));
    return check.Return(1);
}

// animation.getClipChannelHasTrack ( hObject, nClipIndex, nChannelIndex, kTrackType ): the mask bit of the type.
int GetClipChannelHasTrack(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, AnimationAPI::GetClipChannelHasTrack(ResolveController(state), ReadIndex(state, 2),
                                                            ReadIndex(state, 3), ReadIndex(state, 4)));
    return check.Return(1);
}

// animation.getClipName ( hObject, nClipIndex )
int GetClipName(lua_State* state)
{
    LuaStackCheck check(state);
    PushText(state, AnimationAPI::GetClipName(ResolveController(state), ReadIndex(state, 2)));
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
    return PushLayerFlag<AnimController::kLayerFlagIgnoreNotAnimatedChannels>(state);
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
    return PushLayerFlag<AnimController::kLayerFlagIgnoreIfCursorOutOfRange>(state);
}

// A controller-wide flag set by the boolean in slot 2, and read back.
template <uint32_t kFlag>
int SetControllerSwitch(lua_State* state)
{
    LuaStackCheck check(state);
    AnimationAPI::SetControllerFlag(ResolveController(state), kFlag, ReadBoolean(state, 2));
    return check.Return(0);
}
template <uint32_t kFlag>
int GetControllerSwitch(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, AnimationAPI::GetControllerFlag(ResolveController(state), kFlag));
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
