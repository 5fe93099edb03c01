// The natives of the script package "hud": the tree as a whole (templates,
// creation, lookup, defaults, focus, sounds and cursor) and the placement
// and hierarchy of its components. Thin readers around the routines the Lua
// bindings call.
#include "AINativeHUD.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPIBinding.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace HUDTreeNatives {

using namespace HUDNatives;

// ---------------------------------------------------------------------------
// Trees, templates, creation and destruction

int32_t CheckValidity(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    // Values go back to the script through this writer, and the native returns its Count().
    // Natives that yield nothing leave the results pointer unnamed and return 0.
    AINativeResults out(results);
    const HUDTree* tree = TreeOf(AINativeArguments(count, arguments), 0);
    // The null test comes first, so a handle that gives no tree answers false and CheckValidity is
    // not called on it.
    out.Boolean(tree && tree->CheckValidity());
    return out.Count();
}

// A missing prefix stays missing: the tree refuses it.
int32_t NewTemplateInstance(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The tree is passed on without a null test, so HUDAPI::NewTemplateInstance is where a missing
    // one has to be handled. TextOrNull keeps an absent prefix apart from an empty one.
    out.Boolean(HUDAPI::NewTemplateInstance(TreeOf(in, 0), in.ReadString(1), in.TextOrNull(2)));
    return out.Count();
}

// A command without a result: if no tree is found the call does nothing, and the script gets no
// sign of it.
int32_t DestroyTemplateInstance(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (HUDTree* tree = TreeOf(in, 0))
        tree->DestroyTemplateInstance(in.TextOrNull(1));
    return 0;
}

// The tag is read from three arguments on; no text (nil) is no tag.
int32_t NewComponent(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The result can still be null, so it is tested below before an element is created.
    HUDTree* tree = TreeOrCurrentOf(in, 0);
    // The arguments are tree, kind and tag at indices 0, 1 and 2, so index 2 exists from a count
    // of 3 on. With a count of 2 the tag passed is null.
    const char* tag = count >= 3 ? in.TextOrNull(2) : nullptr;
    // The kind is cut to its low byte, so an index of 257 would create kind 1. Handle is called
    // with a null pointer too, when there is no tree or nothing was created.
    out.Handle(AIScriptHost::kHandleHUDComponent,
               tree ? tree->CreateElement(static_cast<uint8_t>(in.Index(1)), tag) : nullptr);
    return out.Count();
}

// newAction and newTimer: the tag is read with exactly two arguments.
template <typename T, T* (HUDTree::*Create)(const char*), uint32_t Kind>
int32_t NewTagged(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    // T, Create and Kind have to describe the same class. The handle is issued under Kind here,
    // and DestroyOwned and GetTagOf later turn a handle of that Kind back into a T.
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    HUDTree* tree = TreeOrCurrentOf(in, 0);
    // The tag is argument 1, as there is no kind argument before it. Unlike in NewComponent the
    // count must match exactly: a call with three arguments passes a null tag even if argument 1
    // holds text.
    out.Handle(Kind, tree ? (tree->*Create)(count == 2 ? in.TextOrNull(1) : nullptr) : nullptr);
    return out.Count();
}

// destroyComponent, destroyAction and destroyTimer: the tree's destroy
// operations clear every script handle to what they destroy, children
// included.
template <typename T, void (HUDTree::*Destroy)(T*), uint32_t Kind>
int32_t DestroyOwned(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    // The script passes just the object. The tree that must destroy it is taken from the object
    // itself, so the two cannot disagree.
    T* thing = AINativeArguments(count, arguments).HandleAs<T>(0, Kind);
    // An object without a tree is left alone. The tree is fetched before Destroy runs, and the
    // object must not be touched after that call. The parentheses are needed because a call binds
    // tighter than the ->* operator.
    if (thing && thing->GetTree())
        (thing->GetTree()->*Destroy)(thing);
    return 0;
}

// ---------------------------------------------------------------------------
// Counting and lookup

template <uint32_t (HUDTree::*Count)() const>
int32_t GetRegisteredCount(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    // The template parameter Count is the tree's member function, while the lower-case count is
    // the number of script arguments. Mixing them up changes what is called.
    AINativeResults out(results);
    const HUDTree* tree = TreeOf(AINativeArguments(count, arguments), 0);
    // Without a tree the answer is 0, so a script loop that runs up to the count has no rounds.
    out.Unsigned(tree ? (tree->*Count)() : 0);
    return out.Count();
}

// One body serves components, actions and timers. At is a template argument because the entry
// table holds plain function pointers, which cannot carry a member pointer of their own.
template <typename T, T* (HUDTree::*At)(uint32_t) const, uint32_t Kind>
int32_t GetRegisteredAt(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    const HUDTree* tree = TreeOf(in, 0);
    // The script's index is handed over with no range test here, so the limits are up to the
    // tree's At function.
    out.Handle(Kind, tree ? (tree->*At)(in.Index(1)) : nullptr);
    return out.Count();
}

// The lookup counterpart of NewTagged: it takes the tree from the same helper, so a component,
// action or timer is looked for where the creating natives would put it when given the same first
// argument.
template <typename T, T* (HUDTree::*Find)(const char*) const, uint32_t Kind>
int32_t GetTagged(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    const HUDTree* tree = TreeOrCurrentOf(in, 0);
    // A missing tag arrives as null, not as an empty string, so each Find function used with this
    // template has to accept null.
    out.Handle(Kind, tree ? (tree->*Find)(in.TextOrNull(1)) : nullptr);
    return out.Count();
}

// Nil when untagged.
template <typename T, const char* (HUDTree::*Tag)(const T*) const, uint32_t Kind>
int32_t GetTagOf(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    const T* thing = AINativeArguments(count, arguments).HandleAs<T>(0, Kind);
    // The tree is asked for the tag, so an object that belongs to no tree counts as untagged. The
    // && binds tighter than the conditional, so both tests guard the call. A tag that is not null
    // but empty is still written as text, not as nil.
    const char* tag = thing && thing->GetTree() ? (thing->GetTree()->*Tag)(thing) : nullptr;
    if (tag)
        out.Text(tag);
    else
        out.Nil();
    return out.Count();
}

// ---------------------------------------------------------------------------
// Defaults of the tree, focus and offscreen outputs

int32_t SetInitialAction(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    // Argument 0 is the tree and argument 1 the action. The action's own tree is not compared with
    // the tree found here.
    const AINativeArguments in(count, arguments);
    HUDTree* tree = TreeOrCurrentOf(in, 0);
    HUDAction* action = Action(in, 1);
    // Both are required, so a bad action handle leaves the present initial action in place. The
    // setting cannot be cleared through this native.
    if (tree && action)
        tree->SetInitialAction(action);
    return 0;
}

// Serves a remote user too.
int32_t SetDefaultFont(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The third argument, true, is what admits a remote user. The other natives here leave it at
    // its default, so take care not to drop it when changing this line to match them.
    out.Boolean(HUDAPI::SetDefaultFont(TreeOrCurrentOf(in, 0, true), in.ReadString(1)));
    return out.Count();
}

// "" for no resource.
void WriteResourceName(AINativeResults& out, const Resource* resource)
{
    // String() gives both branches a string type. Whatever pointer a caller passes has to convert
    // to Resource, which for a derived class needs its full definition in scope and not just a
    // forward declaration.
    out.Text(resource ? resource->GetName() : String());
}

// No tree and a tree without a default font both end as a null resource, so the script gets an
// empty name for either and cannot tell them apart.
int32_t GetDefaultFontName(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    const HUDTree* tree = TreeOrCurrentOf(AINativeArguments(count, arguments), 0);
    WriteResourceName(out, tree ? tree->GetDefaultFont() : nullptr);
    return out.Count();
}

// The colour is read from argument 1 on and packed into one value before the tree sees it.
// GetDefaultTextShadowColor goes the opposite way with WriteColor.
int32_t SetDefaultTextShadowColor(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The colour arguments are read inside the guard, so without a tree they are not looked at.
    if (HUDTree* tree = TreeOrCurrentOf(in, 0))
        tree->SetDefaultTextShadowColor(PackedColor(in, 1));
    return 0;
}

// The tree's packed colour is split up again by WriteColor.
int32_t GetDefaultTextShadowColor(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    const HUDTree* tree = TreeOrCurrentOf(AINativeArguments(count, arguments), 0);
    // A packed 0 stands in when there is no tree. WriteColor runs in both cases, so a bad handle
    // does not shorten the list of results.
    WriteColor(out, tree ? tree->GetDefaultTextShadowColor() : 0);
    return out.Count();
}

// Takes a component and no tree: focus is given within the tree that the component belongs to.
int32_t SetFocus(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    HUDElement* element = Component(AINativeArguments(count, arguments), 0);
    // The tests run from left to right, so a bad handle or a component outside a tree gives false
    // before SetFocus is reached. Otherwise the script gets the tree's own answer.
    out.Boolean(element && element->GetTree() && element->GetTree()->SetFocus(element));
    return out.Count();
}

// The counterpart of SetFocus. It needs the tree as argument, since there is no component to take
// it from.
int32_t KillFocus(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    HUDTree* tree = TreeOf(AINativeArguments(count, arguments), 0);
    // Focus is removed by the same tree operation that sets it, called with null. False can mean
    // that there was no tree or that the tree answered false.
    out.Boolean(tree && tree->SetFocus(nullptr));
    return out.Count();
}

// The render map's name exactly as given.
int32_t EnableOffscreenOutput(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    HUDTree* tree = TreeOf(in, 0);
    // Argument 1 is the name and argument 2 the on or off switch. Text is used here where other
    // natives use ReadString, and replacing it could change the name that reaches the tree.
    out.Boolean(tree && tree->EnableOutput(in.Text(1), in.Boolean(2)));
    return out.Count();
}

// ---------------------------------------------------------------------------
// Sound bank and sounds

int32_t SetSoundBank(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // A tree that was not found is passed on as null, together with the name, so the routine
    // decides the answer in that case as well.
    out.Boolean(HUDAPI::SetSoundBank(TreeOrCurrentOf(in, 0), in.ReadString(1)));
    return out.Count();
}

// Writes an empty name both without a tree and for a tree that has no sound bank.
int32_t GetSoundBankName(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    const HUDTree* tree = TreeOrCurrentOf(AINativeArguments(count, arguments), 0);
    WriteResourceName(out, tree ? tree->GetSoundBank() : nullptr);
    return out.Count();
}

// A fade past the arguments given reads as nil: none.
float Fade(const AINativeArguments& in, int32_t index) { return in.Number(index) * HUDAPI::kSoundFadeToSeconds; }

// The arguments are tree, sound index, volume, a switch and fade. With four of them the last index
// is 3, so Fade reads index 4 as nil and the sound starts without a fade.
int32_t PlaySound(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The volume passes through SoundVolumeToUnit, as in SetSoundVolume, so both natives take the
    // script's volume on the same scale.
    if (HUDTree* tree = TreeOf(in, 0))
        tree->PlaySound(in.Index(1), HUDAPI::SoundVolumeToUnit(in.Number(2)), in.Boolean(3), Fade(in, 4));
    return 0;
}

// One body for pausing, resuming and stopping. The three tree operations share the signature of
// sound index and fade seconds, and an operation with another signature will not fit.
template <void (HUDTree::*Control)(uint32_t, float)>
int32_t ControlSound(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The fade is argument 2 here, as there is no volume or switch before it. In PlaySound it is
    // argument 4.
    if (HUDTree* tree = TreeOf(in, 0))
        (tree->*Control)(in.Index(1), Fade(in, 2));
    return 0;
}

// No sound index is taken, so the fade moves up to argument 1.
int32_t StopAllSounds(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (HUDTree* tree = TreeOf(in, 0))
        tree->StopAllSounds(Fade(in, 1));
    return 0;
}

// The fade argument has no effect: the volume changes at once.
int32_t SetSoundVolume(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The script's volume is converted before the tree gets it. The tree expects the unit scale,
    // so a raw script number must not be passed on.
    if (HUDTree* tree = TreeOf(in, 0))
        tree->SetSoundVolume(in.Index(1), HUDAPI::SoundVolumeToUnit(in.Number(2)));
    return 0;
}

// The engine's progress is scaled to the script's range by a factor that the Lua bindings can
// share through HUDAPI.
int32_t GetSoundPlaybackProgress(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    const HUDTree* tree = TreeOf(in, 0);
    // Without a tree the result is 0, the same number as for a sound that has made no progress. A
    // script that needs the difference has to check the tree first.
    out.Number(tree ? tree->GetSoundPlaybackProgress(in.Index(1)) * HUDAPI::kSoundProgressToScript : 0.0f);
    return out.Count();
}

// Test must be a const member function that takes the sound index. A missing tree reads as false,
// so false for "paused" does not mean that the sound is playing.
template <bool (HUDTree::*Test)(uint32_t) const>
int32_t TestSound(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    const HUDTree* tree = TreeOf(in, 0);
    out.Boolean(tree && (tree->*Test)(in.Index(1)));
    return out.Count();
}

// GetSoundAt receives the tree unchecked and the index as given. If it returns null,
// WriteResourceName turns that into an empty name.
int32_t GetSoundName(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    WriteResourceName(out, HUDAPI::GetSoundAt(TreeOf(in, 0), in.Index(1)));
    return out.Count();
}

// ---------------------------------------------------------------------------
// Cursor

int32_t SetCursorVisible(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The switch is read just when there is a tree, and the script is not told whether the call
    // had an effect.
    if (HUDTree* tree = TreeOf(in, 0))
        tree->SetCursorVisible(in.Boolean(1));
    return 0;
}

// Two numbers from first on, percent of the parent (or viewport), in the
// engine's -1..1 frame.
Vector2 ReadPosition(const AINativeArguments& in, int32_t first)
{
    // The script's 50 becomes 0, the middle of the frame, while 0 becomes -1 and 100 becomes 1.
    // With first = 1 the numbers come from arguments 1 and 2. No clamping is done here, so the
    // limits are left to the conversion and to the receiver.
    return Vector2(HUDAPI::PercentToPosition(in.Number(first)), HUDAPI::PercentToPosition(in.Number(first + 1)));
}

// The inverse of ReadPosition, shared by the cursor and the components. It writes two results, x
// before y, and scripts depend on that order.
void WritePosition(AINativeResults& out, const Vector2& position)
{
    out.Number(HUDAPI::PositionToPercent(position.x));
    out.Number(HUDAPI::PositionToPercent(position.y));
}

// The two numbers follow the tree handle, which is why reading starts at index 1.
int32_t SetCursorPosition(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (HUDTree* tree = TreeOf(in, 0))
        tree->SetCursorPosition(ReadPosition(in, 1));
    return 0;
}

// The centre without a user.
int32_t GetCursorPosition(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    const HUDTree* tree = TreeOf(AINativeArguments(count, arguments), 0);
    // A default Vector2 lies at 0, 0, which WritePosition turns into 50, 50. A missing tree thus
    // reads as a centred cursor.
    WritePosition(out, tree ? tree->GetCursorPosition() : Vector2());
    return out.Count();
}

int32_t ForceCursorShape(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The signed number is cut to a byte, so -1 arrives as 255. No check against the known shapes
    // is made here.
    if (HUDTree* tree = TreeOf(in, 0))
        tree->SetForcedCursorShape(static_cast<uint8_t>(in.Integer(1)));
    return 0;
}

// ---------------------------------------------------------------------------
// Kind, z-order, hierarchy and output

// A byte of the component; nil for a bad handle.
template <uint8_t (HUDElement::*Get)() const>
int32_t GetByteOrNil(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    // Nil keeps a bad handle apart from a real 0. The byte is written unsigned, so a z-order byte
    // of 255 reads as 255, even if a script set it as -1.
    AINativeResults out(results);
    if (const HUDElement* element = Component(AINativeArguments(count, arguments), 0))
        out.Unsigned((element->*Get)());
    else
        out.Nil();
    return out.Count();
}

// The low byte of the signed number.
int32_t SetComponentZOrder(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // A value outside 0 to 255 wraps and is not clamped: -1 becomes 255 and 300 becomes 44.
    if (HUDElement* element = Component(in, 0))
        element->SetZOrder(static_cast<uint8_t>(in.Integer(1)));
    return 0;
}

// Argument 0 is the component to move and argument 1 the container to put it in. Swapping them
// would reverse the hierarchy.
int32_t SetComponentContainer(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Either pointer may be null. Both go on unchecked, so what a missing container means is
    // settled in the shared routine and not here.
    out.Boolean(HUDAPI::SetComponentContainer(Component(in, 0), Component(in, 1)));
    return out.Count();
}

// A bad handle and a component without a parent both lead to a null pointer, so the script sees
// the same result for them.
int32_t GetComponentContainer(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    const HUDElement* element = Component(AINativeArguments(count, arguments), 0);
    out.Handle(AIScriptHost::kHandleHUDComponent, element ? element->GetParent() : nullptr);
    return out.Count();
}

// The origin is read as an index and stored as a byte, so anything above the low eight bits is
// lost.
int32_t SetComponentOrigin(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (HUDElement* element = Component(in, 0))
        element->SetOrigin(static_cast<uint8_t>(in.Index(1)));
    return 0;
}

int32_t GetComponentOrigin(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    const HUDElement* element = Component(AINativeArguments(count, arguments), 0);
    // A bad handle gives 0, the same as an origin of 0. GetByteOrNil would change that to nil,
    // which existing scripts could notice.
    out.Unsigned(element ? element->GetOrigin() : 0);
    return out.Count();
}

int32_t SetComponentOffscreenOutput(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The name goes through ReadString, as for fonts and sound banks, while EnableOffscreenOutput
    // reads its name with Text.
    out.Boolean(HUDAPI::SetComponentOffscreenOutput(Component(in, 0), in.ReadString(1)));
    return out.Count();
}

// ---------------------------------------------------------------------------
// Position, size, rotation and switches

int32_t SetComponentPosition(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // Uses the same percent frame as the cursor, but relative to the parent.
    if (HUDElement* element = Component(in, 0))
        element->SetPosition(ReadPosition(in, 1));
    return 0;
}

// 50, 50 for a bad handle.
int32_t GetComponentPosition(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    const HUDElement* element = Component(AINativeArguments(count, arguments), 0);
    // The default Vector2 is the engine's centre, so the 50, 50 comes out of the conversion and is
    // not written anywhere as a constant.
    WritePosition(out, element ? element->GetPosition() : Vector2());
    return out.Count();
}

int32_t SetComponentSize(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // Sizes have a conversion of their own. ReadPosition cannot be used here: it maps 50 percent
    // to 0, so a component of half the size would end up with no extent.
    if (HUDElement* element = Component(in, 0))
        element->SetSize(Vector2(HUDAPI::PercentToSize(in.Number(1)), HUDAPI::PercentToSize(in.Number(2))));
    return 0;
}

int32_t GetComponentSize(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    const HUDElement* element = Component(AINativeArguments(count, arguments), 0);
    // The size is fetched once, so both numbers come from the same value. A bad handle gives a
    // zero vector, which still passes through the conversion below.
    const Vector2 size = element ? element->GetSize() : Vector2();
    out.Number(HUDAPI::SizeToPercent(size.x));
    out.Number(HUDAPI::SizeToPercent(size.y));
    return out.Count();
}

// The element keeps it below a turn, sign kept.
int32_t SetComponentRotation(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // Scripts work in degrees and the element in radians: 180 becomes about 3.14. As the element
    // drops whole turns, 450 is kept as 90 degrees and -450 as -90.
    if (HUDElement* element = Component(in, 0))
        element->SetRotation(in.Number(1) * AIScriptAPIBinding::kDegreesToRadians);
    return 0;
}

int32_t GetComponentRotation(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    const HUDElement* element = Component(AINativeArguments(count, arguments), 0);
    // Converts back to degrees. The number can differ slightly from the one that was set, since
    // both conversions round, and whole turns are gone.
    out.Number(element ? element->GetRotation() * AIScriptAPIBinding::kRadiansToDegrees : 0.0f);
    return out.Count();
}

// Switches with an operation of their own (focus, layout, clipping).
template <void (HUDElement::*Set)(bool)>
int32_t SetSwitch(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // Use this template for a switch whose HUDElement setter does more than store a bit. Going
    // through SetFlag instead would skip that extra work.
    if (HUDElement* element = Component(in, 0))
        (element->*Set)(in.Boolean(1));
    return 0;
}

// For switches that are nothing but a bit. The flag is a template argument, so each flag gets a
// function of its own with the plain native signature that the table needs.
template <uint32_t Flag>
int32_t SetFlag(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (HUDElement* element = Component(in, 0))
        element->SetFlag(Flag, in.Boolean(1));
    return 0;
}

// Reads the bit directly, also for visible, active and aspect invariant, which are written through
// SetSwitch. Those setters must therefore keep their flag up to date.
template <uint32_t Flag>
int32_t IsFlagSet(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    const HUDElement* element = Component(AINativeArguments(count, arguments), 0);
    out.Boolean(element && element->HasFlags(Flag));
    return out.Count();
}

// ---------------------------------------------------------------------------
// Screen space and container children

// Nil, nil for a bad handle.
template <int X, int Y>
int32_t GetScreenSpacePoint(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    // X and Y name a point in the component's own -1..1 frame with y pointing up: 0, 0 is the
    // centre, -1, -1 the bottom left corner and 1, 1 the top right. They are integers because
    // floating-point template arguments are not allowed before C++20.
    AINativeResults out(results);
    float x = 0.0f, y = 0.0f;
    if (HUDAPI::GetScreenSpacePoint(Component(AINativeArguments(count, arguments), 0), static_cast<float>(X),
                                    static_cast<float>(Y), x, y))
    {
        out.Number(x);
        out.Number(y);
    }
    else
        out.Defaults("vv");
    // Two results are written on both paths, so a script can always assign the call to two
    // variables.
    return out.Count();
}

// The first component is adjusted and the second is just read, as the const in the signature
// shows. The order of the arguments therefore matters.
template <void (HUDElement::*Match)(const HUDElement*)>
int32_t MatchScreenSpace(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    HUDElement* element = Component(in, 0);
    const HUDElement* other = Component(in, 1);
    // Both handles have to be good. If either one is bad, the first component stays as it is.
    if (element && other)
        (element->*Match)(other);
    return 0;
}

// A bad handle counts as having no children, so a loop over the children ends at once.
int32_t GetContainerChildCount(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    const HUDElement* element = Component(AINativeArguments(count, arguments), 0);
    out.Unsigned(element ? element->GetChildCount() : 0);
    return out.Count();
}

int32_t GetContainerChildAt(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Neither the handle nor the index is checked here. Both go to the shared routine, and a null
    // from it is passed to Handle like any other pointer.
    out.Handle(AIScriptHost::kHandleHUDComponent, HUDAPI::GetContainerChildAt(Component(in, 0), in.Index(1)));
    return out.Count();
}

int32_t GetContainerClipChildren(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    const HUDElement* element = Component(AINativeArguments(count, arguments), 0);
    // The clipping bit is kept in the kind flags, so IsFlagSet, which tests the common flags,
    // cannot read it. The parentheses around the & are needed, because != binds tighter and would
    // be evaluated first.
    out.Boolean(element && (element->GetKindFlags() & HUDElement::kContainerClipChildren) != 0);
    return out.Count();
}

// Short names for the table below. They serve as template arguments, so they must remain
// compile-time constants.
const uint32_t kComponent = AIScriptHost::kHandleHUDComponent;
const uint32_t kAction = AIScriptHost::kHandleHUDAction;
const uint32_t kTimer = AIScriptHost::kHandleHUDTimer;

// The template arguments chosen here decide what each slot does. The compiler checks that a member
// function fits its T, but not that the handle kind belongs to that T. Pairing HUDTimer with
// kAction would compile and then treat an action as a timer, so check class, member and kind
// together when adding an entry.
const AINativeEntry kEntries[] = {
    {kSlot_hud_checkValidity, &CheckValidity},
    {kSlot_hud_newTemplateInstance, &NewTemplateInstance},
    {kSlot_hud_destroyTemplateInstance, &DestroyTemplateInstance},
    {kSlot_hud_newComponent, &NewComponent},
    {kSlot_hud_newAction, &NewTagged<HUDAction, &HUDTree::CreateAction, kAction>},
    {kSlot_hud_newTimer, &NewTagged<HUDTimer, &HUDTree::CreateTimer, kTimer>},
    {kSlot_hud_destroyComponent, &DestroyOwned<HUDElement, &HUDTree::DestroyElement, kComponent>},
    {kSlot_hud_destroyAction, &DestroyOwned<HUDAction, &HUDTree::DestroyAction, kAction>},
    {kSlot_hud_destroyTimer, &DestroyOwned<HUDTimer, &HUDTree::DestroyTimer, kTimer>},
    {kSlot_hud_getComponentCount, &GetRegisteredCount<&HUDTree::GetElementCount>},
    {kSlot_hud_getActionCount, &GetRegisteredCount<&HUDTree::GetActionCount>},
    {kSlot_hud_getTimerCount, &GetRegisteredCount<&HUDTree::GetTimerCount>},
    {kSlot_hud_getComponentAt, &GetRegisteredAt<HUDElement, &HUDTree::GetElementAt, kComponent>},
    {kSlot_hud_getActionAt, &GetRegisteredAt<HUDAction, &HUDTree::GetActionAt, kAction>},
    {kSlot_hud_getTimerAt, &GetRegisteredAt<HUDTimer, &HUDTree::GetTimerAt, kTimer>},
    {kSlot_hud_setInitialAction, &SetInitialAction},
    {kSlot_hud_setDefaultFont, &SetDefaultFont},
    {kSlot_hud_getDefaultFontName, &GetDefaultFontName},
    {kSlot_hud_setDefaultTextShadowColor, &SetDefaultTextShadowColor},
    {kSlot_hud_getDefaultTextShadowColor, &GetDefaultTextShadowColor},
    {kSlot_hud_getComponent, &GetTagged<HUDElement, &HUDTree::GetElement, kComponent>},
    {kSlot_hud_getAction, &GetTagged<HUDAction, &HUDTree::GetAction, kAction>},
    {kSlot_hud_setFocus, &SetFocus},
    {kSlot_hud_setSoundBank, &SetSoundBank},
    {kSlot_hud_getSoundBankName, &GetSoundBankName},
    {kSlot_hud_playSound, &PlaySound},
    {kSlot_hud_pauseSound, &ControlSound<&HUDTree::PauseSound>},
    {kSlot_hud_resumeSound, &ControlSound<&HUDTree::ResumeSound>},
    {kSlot_hud_stopSound, &ControlSound<&HUDTree::StopSound>},
    {kSlot_hud_stopAllSounds, &StopAllSounds},
    {kSlot_hud_setSoundVolume, &SetSoundVolume},
    {kSlot_hud_getSoundPlaybackProgress, &GetSoundPlaybackProgress},
    {kSlot_hud_isSoundPlaying, &TestSound<&HUDTree::IsSoundPlaying>},
    {kSlot_hud_isSoundPaused, &TestSound<&HUDTree::IsSoundPaused>},
    {kSlot_hud_setCursorVisible, &SetCursorVisible},
    {kSlot_hud_setCursorPosition, &SetCursorPosition},
    {kSlot_hud_getCursorPosition, &GetCursorPosition},
    {kSlot_hud_forceCursorShape, &ForceCursorShape},
    {kSlot_hud_getComponentType, &GetByteOrNil<&HUDElement::GetKind>},
    {kSlot_hud_setComponentZOrder, &SetComponentZOrder},
    {kSlot_hud_getComponentZOrder, &GetByteOrNil<&HUDElement::GetZOrder>},
    {kSlot_hud_setComponentContainer, &SetComponentContainer},
    {kSlot_hud_getComponentContainer, &GetComponentContainer},
    {kSlot_hud_setComponentOrigin, &SetComponentOrigin},
    {kSlot_hud_getComponentOrigin, &GetComponentOrigin},
    {kSlot_hud_setComponentOffscreenOutput, &SetComponentOffscreenOutput},
    {kSlot_hud_setComponentPosition, &SetComponentPosition},
    {kSlot_hud_getComponentPosition, &GetComponentPosition},
    {kSlot_hud_setComponentSize, &SetComponentSize},
    {kSlot_hud_getComponentSize, &GetComponentSize},
    {kSlot_hud_setComponentRotation, &SetComponentRotation},
    {kSlot_hud_getComponentRotation, &GetComponentRotation},
    {kSlot_hud_setComponentVisible, &SetSwitch<&HUDElement::SetVisible>},
    {kSlot_hud_setComponentActive, &SetSwitch<&HUDElement::SetActive>},
    {kSlot_hud_setComponentAspectInvariant, &SetSwitch<&HUDElement::SetAspectInvariant>},
    {kSlot_hud_setComponentIgnoredByMouse, &SetFlag<HUDElement::kFlagIgnoredByMouse>},
    {kSlot_hud_setComponentAdjustedToNearestPixels, &SetFlag<HUDElement::kFlagPixelAdjusted>},
    {kSlot_hud_getComponentScreenSpaceCenter, &GetScreenSpacePoint<0, 0>},
    {kSlot_hud_getComponentScreenSpaceBottomLeftCorner, &GetScreenSpacePoint<-1, -1>},
    {kSlot_hud_getComponentScreenSpaceTopLeftCorner, &GetScreenSpacePoint<-1, 1>},
    {kSlot_hud_getComponentScreenSpaceBottomRightCorner, &GetScreenSpacePoint<1, -1>},
    {kSlot_hud_getComponentScreenSpaceTopRightCorner, &GetScreenSpacePoint<1, 1>},
    {kSlot_hud_matchComponentScreenSpaceCenter, &MatchScreenSpace<&HUDElement::MatchScreenSpaceCenter>},
    {kSlot_hud_matchComponentScreenSpaceBottomLeftCorner,
     &MatchScreenSpace<&HUDElement::MatchScreenSpaceBottomLeftCorner>},
    {kSlot_hud_matchComponentScreenSpaceTopLeftCorner, &MatchScreenSpace<&HUDElement::MatchScreenSpaceTopLeftCorner>},
    {kSlot_hud_matchComponentScreenSpaceBottomRightCorner,
     &MatchScreenSpace<&HUDElement::MatchScreenSpaceBottomRightCorner>},
    {kSlot_hud_matchComponentScreenSpaceTopRightCorner,
     &MatchScreenSpace<&HUDElement::MatchScreenSpaceTopRightCorner>},
    {kSlot_hud_isComponentVisible, &IsFlagSet<HUDElement::kFlagVisible>},
    {kSlot_hud_isComponentActive, &IsFlagSet<HUDElement::kFlagActive>},
    {kSlot_hud_getComponentTag, &GetTagOf<HUDElement, &HUDTree::GetElementTag, kComponent>},
    {kSlot_hud_getContainerChildCount, &GetContainerChildCount},
    {kSlot_hud_getContainerChildAt, &GetContainerChildAt},
    {kSlot_hud_killFocus, &KillFocus},
    {kSlot_hud_getSoundName, &GetSoundName},
    {kSlot_hud_getActionTag, &GetTagOf<HUDAction, &HUDTree::GetActionTag, kAction>},
    {kSlot_hud_setContainerClipChildren, &SetSwitch<&HUDElement::SetContainerClipChildren>},
    {kSlot_hud_getContainerClipChildren, &GetContainerClipChildren},
    {kSlot_hud_isComponentAspectInvariant, &IsFlagSet<HUDElement::kFlagAspectInvariant>},
    {kSlot_hud_isComponentIgnoredByMouse, &IsFlagSet<HUDElement::kFlagIgnoredByMouse>},
    {kSlot_hud_enableOffscreenOutput, &EnableOffscreenOutput},
    {kSlot_hud_getTimer, &GetTagged<HUDTimer, &HUDTree::GetTimer, kTimer>},
    {kSlot_hud_getTimerTag, &GetTagOf<HUDTimer, &HUDTree::GetTimerTag, kTimer>},
};

} // namespace HUDTreeNatives

// The table is passed as an array, so its length is known without a separate count. It has static
// lifetime, so a list that refers to it remains valid after this function returns.
AINativeEntryList GetNativesHUD() { return MakeNativeEntryList(HUDTreeNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
