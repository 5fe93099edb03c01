// The script package "animation". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/animation.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Orrery {
namespace EngineCore {

class AnimChannel;
class AnimClip;
class Object;

// The package's engine work, shared by its Lua and native bindings. A null
// controller is a failed handle or an object without one: setters do
// nothing, getters give their defaults. Layers are signed: only 0..7 are
// layers; anything else reads as the default and changes nothing.
namespace AnimationAPI {
// Track types as scripts name them.
const uint32_t kTrackTypeTranslation = 1;
const uint32_t kTrackTypeRotation = 2;
const uint32_t kTrackTypeScale = 3;

// The object's controller, when its flags say it has one.
AnimController* GetController(const Object* object);

enum LayerNumber
{
    kLayerClip,
    kLayerSpeed,
    kLayerLevel, // the level now, not the one faded to
    kLayerKeyFrameBegin,
    kLayerKeyFrameEnd,
    kLayerMode,
    kLayerBlendMode,
    kLayerCursor,
    kLayerSkeletonScale // 1 by default, the others 0
};
// One number of a layer; integer fields as unsigned values.
float GetLayerNumber(const AnimController* controller, int32_t layer, LayerNumber which);
// A layer flag (AnimController::LayerFlag); false by default.
bool GetLayerFlag(const AnimController* controller, int32_t layer, uint8_t flag);
// The layer's cursor set to the other layer's; nothing unless both are layers.
void MatchPlaybackCursor(AnimController* controller, int32_t layer, int32_t otherLayer);

// Object-wide flags (AnimController::Flag).
void SetControllerFlag(AnimController* controller, uint32_t flag, bool on);
bool GetControllerFlag(const AnimController* controller, uint32_t flag);

// The object channel's switches by track type: whether it uses the type's
// track at all (any of the three types), incremental updates and full
// playback levels (translation only). Other types: nothing, false.
enum TrackSwitch
{
    kSwitchUseTrack,
    kSwitchIncrementalUpdates,
    kSwitchFullPlaybackLevels
};
void SetTrackSwitch(AnimController* controller, TrackSwitch which, uint32_t trackType, bool on);
bool GetTrackSwitch(const AnimController* controller, TrackSwitch which, uint32_t trackType);

// Clip queries through the controller's bank; 0, "" or null for a missing
// bank, clip or channel (a channel index is checked against the clip's
// count).
const AnimClip* GetClip(const AnimController* controller, uint32_t clipIndex);
uint32_t GetClipKeyFrameRangeMin(const AnimController* controller, uint32_t clipIndex);
uint32_t GetClipKeyFrameRangeMax(const AnimController* controller, uint32_t clipIndex);
uint32_t GetClipChannelCount(const AnimController* controller, uint32_t clipIndex);
String GetClipName(const AnimController* controller, uint32_t clipIndex);
const AnimChannel* GetClipChannel(const AnimController* controller, uint32_t clipIndex, uint32_t channelIndex);
String GetClipChannelName(const AnimController* controller, uint32_t clipIndex, uint32_t channelIndex);
// The channel's track mask bit of the type; a type past the 16-bit mask has none.
bool GetClipChannelHasTrack(const AnimController* controller, uint32_t clipIndex, uint32_t channelIndex,
                            uint32_t trackType);
} // namespace AnimationAPI

class AIScriptAPI_Animation : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Animation& GetInstance();

    const char* GetName() const override { return "animation"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Animation() = default;
};

} // namespace EngineCore
} // namespace Orrery
