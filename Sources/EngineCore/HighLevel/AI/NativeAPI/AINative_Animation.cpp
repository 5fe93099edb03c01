// The natives of the script package "animation". Layers, clip indices of
// the queries, modes and track types are read as signed integers: a
// negative one is no layer, no clip and no type (the controller's uint32_t
// arguments take them as values past every range).
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Animation.h"
#include "EngineCore/HighLevel/Object/Object.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace AnimationNatives {

// Argument and result arrays of every native here hold this type, so all the functions, template
// instances included, share one signature and fit the entry table below.
typedef LumoX::AIVariable Value;

// Looks the controller up again from the object in position 0 on each call; nothing is cached
// between calls. The result can be null. Natives that call a controller method themselves test it
// first, while those that go through AnimationAPI hand it over untested.
AnimController* Controller(const AINativeArguments& in) { return AnimationAPI::GetController(in.ReadObject(0)); }

// A signed argument as the controller's unsigned one (bit pattern kept).
uint32_t Signed(const AINativeArguments& in, int32_t index) { return static_cast<uint32_t>(in.Integer(index)); }

// The layer in position 1, the value in position 2.
template <typename T>
using LayerSetter = void (AnimController::*)(uint32_t, T);

// The controller method is a template argument, so each setter becomes a plain function of its own
// whose address can stand in the table. The value is read with Index, which suits clip indices and
// key frames; modes use SetLayerSigned instead.
template <LayerSetter<uint32_t> Set>
int32_t SetLayerIndex(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // A call through a member pointer needs a real object, so the test must stay. Without a
    // controller neither the layer nor the value is read, and the script gets no result in either
    // case.
    if (AnimController* controller = Controller(in))
        (controller->*Set)(Signed(in, 1), in.Index(2));
    return 0;
}

// Differs from SetLayerIndex only in reading the value: it goes through Signed, so a mode of -1
// reaches the controller as 4294967295 and not as some small valid number.
template <LayerSetter<uint32_t> Set>
int32_t SetLayerSigned(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (AnimController* controller = Controller(in))
        (controller->*Set)(Signed(in, 1), Signed(in, 2));
    return 0;
}

// The float form, for speed, cursor and skeleton scale. The playback level has its own native
// because its controller method takes a third value.
template <LayerSetter<float> Set>
int32_t SetLayerNumber(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (AnimController* controller = Controller(in))
        (controller->*Set)(Signed(in, 1), in.Number(2));
    return 0;
}

// The boolean form, for the two per-layer switches. Their getters are instances of GetLayerFlag,
// which name the flag and not a method.
template <LayerSetter<bool> Set>
int32_t SetLayerBoolean(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (AnimController* controller = Controller(in))
        (controller->*Set)(Signed(in, 1), in.Boolean(2));
    return 0;
}

// The fade time only when the caller gave a fourth argument.
int32_t SetPlaybackLevel(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // Object, layer, level and fade time make four arguments, so the time sits in position 3 and
    // counts only from a count of 4 on. With three arguments the time is 0.0f.
    if (AnimController* controller = Controller(in))
        controller->SetPlaybackLevel(Signed(in, 1), in.Number(2), count >= 4 ? in.Number(3) : 0.0f);
    return 0;
}

// Positions 1 and 2 are passed on as signed integers, without the cast to unsigned that the direct
// controller calls need. No result is returned, so the script isn't told whether a controller was
// found.
int32_t MatchPlaybackCursor(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    AnimationAPI::MatchPlaybackCursor(Controller(in), in.Integer(1), in.Integer(2));
    return 0;
}

// One body serves all the numeric layer properties; Which selects the property at compile time.
// Clip indices, key frames and modes leave through the same Number call as speeds and levels. The
// layer stays signed here, unlike in the setters.
template <AnimationAPI::LayerNumber Which>
int32_t GetLayerNumber(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Number(AnimationAPI::GetLayerNumber(Controller(in), in.Integer(1), Which));
    return out.Count();
}

// Flag is one of the controller's per-layer flags and is only eight bits wide. The controller-wide
// flags are 32 bits wide and belong to SetControllerFlag and GetControllerFlag; the two sets must
// not be mixed.
template <uint8_t Flag>
int32_t GetLayerFlag(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Boolean(AnimationAPI::GetLayerFlag(Controller(in), in.Integer(1), Flag));
    return out.Count();
}

// No text (nil, boolean, handle) clears the name; a number is its text.
int32_t SetObjectChannel(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (AnimController* controller = Controller(in))
        controller->SetObjectChannelName(in.ReadString(1));
    return 0;
}

// These flags hold for the whole controller, so there is no layer argument and the boolean sits in
// position 1, not in position 2 as in the layer setters.
template <uint32_t Flag>
int32_t SetControllerFlag(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    AnimationAPI::SetControllerFlag(Controller(in), Flag, in.Boolean(1));
    return 0;
}

template <uint32_t Flag>
int32_t GetControllerFlag(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    // The temporary argument reader lives until the end of this full statement, so Controller can
    // read from it without a named local.
    out.Boolean(AnimationAPI::GetControllerFlag(Controller(AINativeArguments(count, arguments)), Flag));
    return out.Count();
}

// Position 1 is a track type here, not a layer. It is passed with its full 32 bits, without the
// modulo 256 that GetClipChannelHasTrack applies.
template <AnimationAPI::TrackSwitch Which>
int32_t SetTrackSwitch(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    AnimationAPI::SetTrackSwitch(Controller(in), Which, Signed(in, 1), in.Boolean(2));
    return 0;
}

template <AnimationAPI::TrackSwitch Which>
int32_t GetTrackSwitch(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Boolean(AnimationAPI::GetTrackSwitch(Controller(in), Which, Signed(in, 1)));
    return out.Count();
}

// Get is a free AnimationAPI function, not a controller method, so a null controller can be passed
// to it and no test is made here.
template <uint32_t (*Get)(const AnimController*, uint32_t)>
int32_t GetClipNumber(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Unsigned(Get(Controller(in), Signed(in, 1)));
    return out.Count();
}

int32_t GetClipName(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Text(AnimationAPI::GetClipName(Controller(in), Signed(in, 1)));
    return out.Count();
}

// The clip in position 1 is read as signed and the channel in position 2 with Index, the same
// split as in GetClipChannelHasTrack.
int32_t GetClipChannelName(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Text(AnimationAPI::GetClipChannelName(Controller(in), Signed(in, 1), in.Index(2)));
    return out.Count();
}

// The type is taken modulo 256.
int32_t GetClipChannelHasTrack(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Only the lowest eight bits are kept: 259 becomes 3, 256 becomes 0 and -1 becomes 255.
    const uint32_t type = Signed(in, 3) & 0xFFu;
    out.Boolean(AnimationAPI::GetClipChannelHasTrack(Controller(in), Signed(in, 1), in.Index(2), type));
    return out.Count();
}

using namespace AnimationAPI;
// The using directive above brings in the property and switch constants and the clip queries.
// Where both namespaces have a name, as with GetClipName, the native declared in this namespace
// hides the AnimationAPI one, so the table takes the address of the native.
typedef AnimController C;

// Pairs each script slot with its function; the templates are instantiated here. A new native is
// not part of the package until it has a row. When adding a setter, choose the template by how the
// value must be read: SetLayerIndex for clips and key frames, SetLayerSigned for modes.
const AINativeEntry kEntries[] = {
    {kSlot_animation_setCurrentClip, &SetLayerIndex<&C::ChangeClip>},
    {kSlot_animation_getCurrentClip, &GetLayerNumber<kLayerClip>},
    {kSlot_animation_setPlaybackSpeed, &SetLayerNumber<&C::SetPlaybackSpeed>},
    {kSlot_animation_getPlaybackSpeed, &GetLayerNumber<kLayerSpeed>},
    {kSlot_animation_setPlaybackLevel, &SetPlaybackLevel},
    {kSlot_animation_getPlaybackLevel, &GetLayerNumber<kLayerLevel>},
    {kSlot_animation_setPlaybackKeyFrameBegin, &SetLayerIndex<&C::SetPlaybackKeyFrameBegin>},
    {kSlot_animation_getPlaybackKeyFrameBegin, &GetLayerNumber<kLayerKeyFrameBegin>},
    {kSlot_animation_setPlaybackKeyFrameEnd, &SetLayerIndex<&C::SetPlaybackKeyFrameEnd>},
    {kSlot_animation_getPlaybackKeyFrameEnd, &GetLayerNumber<kLayerKeyFrameEnd>},
    {kSlot_animation_setPlaybackMode, &SetLayerSigned<&C::SetPlaybackMode>},
    {kSlot_animation_getPlaybackMode, &GetLayerNumber<kLayerMode>},
    {kSlot_animation_setPlaybackCursor, &SetLayerNumber<&C::SetPlaybackCursor>},
    {kSlot_animation_getPlaybackCursor, &GetLayerNumber<kLayerCursor>},
    {kSlot_animation_matchPlaybackCursor, &MatchPlaybackCursor},
    {kSlot_animation_setSkeletonScale, &SetLayerNumber<&C::SetSkeletonScale>},
    {kSlot_animation_getSkeletonScale, &GetLayerNumber<kLayerSkeletonScale>},
    {kSlot_animation_setObjectChannel, &SetObjectChannel},
    {kSlot_animation_getClipKeyFrameRangeMin, &GetClipNumber<&GetClipKeyFrameRangeMin>},
    {kSlot_animation_getClipKeyFrameRangeMax, &GetClipNumber<&GetClipKeyFrameRangeMax>},
    {kSlot_animation_getClipName, &GetClipName},
    {kSlot_animation_setPlaybackIgnoreNotAnimatedChannels,
     &SetLayerBoolean<&C::SetPlaybackIgnoreNotAnimatedChannels>},
    {kSlot_animation_getPlaybackIgnoreNotAnimatedChannels, &GetLayerFlag<C::kLayerFlagIgnoreNotAnimatedChannels>},
    {kSlot_animation_setPlaybackIgnoreIfCursorOutOfRange, &SetLayerBoolean<&C::SetPlaybackIgnoreIfCursorOutOfRange>},
    {kSlot_animation_getPlaybackIgnoreIfCursorOutOfRange, &GetLayerFlag<C::kLayerFlagIgnoreIfCursorOutOfRange>},
    {kSlot_animation_setPlaybackIgnoreJointsScaleTracks, &SetControllerFlag<C::kFlagIgnoreJointScaleTracks>},
    {kSlot_animation_getPlaybackIgnoreJointsScaleTracks, &GetControllerFlag<C::kFlagIgnoreJointScaleTracks>},
    {kSlot_animation_setPlaybackBlendMode, &SetLayerSigned<&C::SetPlaybackBlendMode>},
    {kSlot_animation_getPlaybackBlendMode, &GetLayerNumber<kLayerBlendMode>},
    {kSlot_animation_enablePlayback, &SetControllerFlag<C::kFlagPlaybackEnabled>},
    {kSlot_animation_setObjectChannelUseTrack, &SetTrackSwitch<kSwitchUseTrack>},
    {kSlot_animation_getObjectChannelUseTrack, &GetTrackSwitch<kSwitchUseTrack>},
    {kSlot_animation_setObjectChannelUseTrackIncrementalUpdates, &SetTrackSwitch<kSwitchIncrementalUpdates>},
    {kSlot_animation_getObjectChannelUseTrackIncrementalUpdates, &GetTrackSwitch<kSwitchIncrementalUpdates>},
    {kSlot_animation_setObjectChannelUseTrackFullPlaybackLevels, &SetTrackSwitch<kSwitchFullPlaybackLevels>},
    {kSlot_animation_getObjectChannelUseTrackFullPlaybackLevels, &GetTrackSwitch<kSwitchFullPlaybackLevels>},
    {kSlot_animation_getClipChannelCount, &GetClipNumber<&GetClipChannelCount>},
    {kSlot_animation_getClipChannelName, &GetClipChannelName},
    {kSlot_animation_getClipChannelHasTrack, &GetClipChannelHasTrack},
};

} // namespace AnimationNatives

// The package's way out of the AnimationNatives namespace: callers get the table as a list and
// need none of the functions by name.
AINativeEntryList GetNativesAnimation() { return MakeNativeEntryList(AnimationNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
