// The natives of the script package "hud": component appearance, labels, edit boxes, check boxes and buttons.
// Thin readers around the routines and HUDElement members the Lua bindings use.
#include "AINativeHUD.h"

#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace HUDTextNatives {

using HUDNatives::Action;
using HUDNatives::Component;

// ---------------------------------------------------------------------------
// The text family

void WriteTextResult(AINativeResults& out, const HUDAPI::TextResult& result)
{
    // The result's type selects which one of its members is read, so text, numbers and boolean are
    // never mixed in one answer.
    switch (result.type)
    {
    case HUDAPI::TextResult::kText:
        out.Text(result.text);
        break;
    // Numbers are the one kind that can give the script several values from a single call.
    case HUDAPI::TextResult::kNumbers:
        // Values go out in array order, so with numberCount 2 the script receives numbers[0] and
        // then numbers[1], and with numberCount 0 it receives nothing. The count is taken as
        // given, so whoever fills the result must keep it within the array.
        for (uint32_t i = 0; i < result.numberCount; ++i)
            out.Number(result.numbers[i]);
        break;
    case HUDAPI::TextResult::kBoolean:
        out.Boolean(result.boolean);
        break;
    // Any other type writes no value, so TextMember then returns the count of a writer that
    // nothing was added to.
    default:
        break;
    }
}

// One property of one kind: the text (or font name) or two numbers after
// the component.
template <uint32_t Property, uint32_t Kind>
int32_t TextMember(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    // Argument 0 is the component and the property's own values start at 1. The same body serves
    // setters and getters: HUDAPI::TextMember receives the property number and does the work, and
    // this function only translates between script values and C++ ones.
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Only a property that takes text reads argument 1 as a string. For the others that argument
    // is a number or is not there, and an empty String fills the parameter.
    const String text = HUDAPI::TextPropertyTakesText(Property) ? in.ReadString(1) : String();
    // Both numbers are read for every property, getters and text setters included, so the reader
    // must cope with an index at or past count and with an argument of another type. The component
    // goes through without a null test here, along with the kind this native was registered for.
    WriteTextResult(out, HUDAPI::TextMember(Component(in, 0), Property, Kind, text, in.Number(1), in.Number(2)));
    // The return value tells the script host how many results were written, so it has to be read
    // after WriteTextResult has run.
    return out.Count();
}

// Fixes the kind so that a table entry names only the property: Label<kSetText> is
// TextMember<kSetText, kTextKindLabel>. Each instantiation is a separate plain function with the
// signature the table stores.
template <uint32_t Property>
int32_t Label(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    return TextMember<Property, HUDAPI::kTextKindLabel>(count, arguments, results);
}
// Differs from Label only in the kind constant. Settings that exist for edit boxes alone, such as
// the cursor and the maximum length, do not come this way and have natives of their own further
// down.
template <uint32_t Property>
int32_t Edit(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    return TextMember<Property, HUDAPI::kTextKindEdit>(count, arguments, results);
}

// Covers the properties that check boxes share with the other kinds. The table registers no
// display range for them, while icons, state and actions have separate natives.
template <uint32_t Property>
int32_t Check(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    return TextMember<Property, HUDAPI::kTextKindCheck>(count, arguments, results);
}
// The button form of the same forwarding. As with check boxes, the table has no display range
// entry for it.
template <uint32_t Property>
int32_t Button(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    return TextMember<Property, HUDAPI::kTextKindButton>(count, arguments, results);
}

// ---------------------------------------------------------------------------
// Component members read and written as they are

template <void (HUDElement::*Set)(bool)>
int32_t SetSwitch(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    // The setter is a template argument, a pointer to a HUDElement member, so one body serves each
    // switch in the table and the choice is made at compile time.
    const AINativeArguments in(count, arguments);
    // A component that does not resolve turns the call into a no-op. The script gets no error and
    // no result, so it cannot tell this case from a successful set.
    if (HUDElement* element = Component(in, 0))
        (element->*Set)(in.Boolean(1));
    // Zero is the number of results. Setters of this form write nothing, which is why their
    // results parameter has no name.
    return 0;
}

// The reading counterpart of SetSwitch. Get must be a const member returning bool, because the
// element is held through a const pointer.
template <bool (HUDElement::*Get)() const>
int32_t GetSwitch(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // The argument reader is a temporary that ends with this statement. That is enough, since only
    // the element pointer is used afterwards.
    const HUDElement* element = Component(AINativeArguments(count, arguments), 0);
    // The null test comes first and stops the evaluation, so the member is not called on a missing
    // element. One boolean is written either way, and false can therefore mean either that the
    // switch is off or that there is no component.
    out.Boolean(element && (element->*Get)());
    return out.Count();
}

// A kind action (1 or 2): an action that does not resolve keeps the old one.
template <uint32_t Which>
int32_t SetKindAction(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    // Which is fixed by the table, and its meaning depends on the kind: for a check box 1 is
    // checked and 2 is unchecked, for a button 1 is click and 2 is clicked, and an edit box uses
    // only 2, for its change action.
    const AINativeArguments in(count, arguments);
    // Both lookups are passed on as they come, null included, so the decision about what to do
    // with a missing component or action belongs to HUDAPI::SetKindAction.
    HUDAPI::SetKindAction(Component(in, 0), Which, Action(in, 1));
    return 0;
}

// A new action handle for kind action 1 or 2; nil without one.
template <uint32_t Which>
int32_t GetKindAction(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    const HUDElement* element = Component(AINativeArguments(count, arguments), 0);
    // Handle is called even without a component, with a null pointer, so both cases take the same
    // path and the script still gets an answer. The tag names the type behind the pointer and has
    // to match what GetKindAction returns.
    out.Handle(AIScriptHost::kHandleHUDAction, element ? element->GetKindAction(Which) : nullptr);
    return out.Count();
}

// The text antialiasing switch and query, and the line count: one native
// each under the names of every text kind.
int32_t EnableTextAntialiasing(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The setting is one flag bit on the element, and no text kind is passed or compared here.
    // That lets one function stand under five script names, and it also means that the label name
    // used with a button's handle changes the button.
    if (HUDElement* element = Component(in, 0))
        element->SetFlag(HUDElement::kFlagTextAntialiasing, in.Boolean(1));
    return 0;
}

// Registered five times like the switch above. A script may use the name of any of these kinds and
// reads the same flag.
int32_t IsTextAntialiasingEnabled(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    const HUDElement* element = Component(AINativeArguments(count, arguments), 0);
    // Gives false for a component that does not resolve as well as for a cleared flag.
    out.Boolean(element && element->HasFlags(HUDElement::kFlagTextAntialiasing));
    return out.Count();
}

// Shared by labels, edit boxes, check boxes and buttons. Unlike the antialiasing pair, it has no
// entry under the list's name.
int32_t GetTextTotalLineCount(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    const HUDElement* element = Component(AINativeArguments(count, arguments), 0);
    // A missing component reports 0 lines instead of leaving the result out, so script arithmetic
    // on the value keeps working.
    out.Unsigned(element ? element->GetTextTotalLineCount() : 0);
    return out.Count();
}

// ---------------------------------------------------------------------------
// Check boxes

int32_t SetCheckIcons(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    // This setter does answer the script, so unlike SetSwitch it needs the results writer and
    // returns its count.
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The two strings are passed in script order, arguments 1 and 2. The boolean comes straight
    // from HUDAPI::SetCheckIcons, which also receives the component untested.
    out.Boolean(HUDAPI::SetCheckIcons(Component(in, 0), in.ReadString(1), in.ReadString(2)));
    return out.Count();
}

// ---------------------------------------------------------------------------
// Edit boxes

int32_t SetEditTextMaxLength(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The length goes on as the signed integer the script gave, with no clamping at this level, so
    // a negative or very large value reaches HUDAPI::SetEditTextMaxLength unchanged.
    HUDAPI::SetEditTextMaxLength(Component(in, 0), in.Integer(1));
    return 0;
}

// Reads the element directly, while the setter goes through HUDAPI. That is why the null test is
// written out here and not in the setter.
int32_t GetEditTextMaxLength(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    const HUDElement* element = Component(AINativeArguments(count, arguments), 0);
    out.Unsigned(element ? element->GetEditMaxLength() : 0);
    return out.Count();
}

int32_t SetEditCursorPosition(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The position is not compared with the text length here. Any limit has to be applied behind
    // this call, where the element's text is at hand.
    HUDAPI::SetEditCursorPosition(Component(in, 0), in.Integer(1));
    return 0;
}

int32_t GetEditCursorPosition(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // The component is passed without a test, so the value for a missing one is chosen by the
    // HUDAPI routine and not by this function.
    out.Unsigned(HUDAPI::GetEditCursorPosition(Component(AINativeArguments(count, arguments), 0)));
    return out.Count();
}

int32_t GetEditTextBeforeCursor(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // The split at the cursor is made by the HUDAPI routine. This native and the next one are a
    // pair that must agree on the same cursor position.
    out.Text(HUDAPI::GetEditTextBeforeCursor(Component(AINativeArguments(count, arguments), 0)));
    return out.Count();
}

int32_t GetEditTextAfterCursor(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // As with the text before the cursor, one text result is written whatever the component lookup
    // gave.
    out.Text(HUDAPI::GetEditTextAfterCursor(Component(AINativeArguments(count, arguments), 0)));
    return out.Count();
}

// ---------------------------------------------------------------------------
// Appearance

int32_t SetComponentOpacity(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The full signed integer is handed over, not its low byte as in SetMode, so an out-of-range
    // opacity is still recognisable to the routine. With a cast here, 256 would already have
    // become 0. The getter is GetByte, so what a script reads back lies between 0 and 255.
    HUDAPI::SetComponentOpacity(Component(in, 0), in.Integer(1));
    return 0;
}

int32_t SetComponentOpacityWaveModifier(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    // The wave kind is an 8-bit field for natives.
    const AINativeArguments in(count, arguments);
    // The cast keeps the low byte of the wave kind: 257 arrives as 1 and -1 as 255. Arguments 2 to
    // 5 are passed as numbers in script order, and none of them is read when the component is
    // missing.
    if (HUDElement* element = Component(in, 0))
        element->SetOpacityWaveModifier(static_cast<uint8_t>(in.Integer(1)), in.Number(2), in.Number(3), in.Number(4),
                                        in.Number(5));
    return 0;
}

// One body for the background, foreground and border colours. The table picks the member.
template <void (HUDElement::*Set)(GFXColor)>
int32_t SetColor(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The colour begins at argument 1, right after the component, and PackedColor joins it into
    // the single GFXColor that the setters take.
    if (HUDElement* element = Component(in, 0))
        (element->*Set)(HUDNatives::PackedColor(in, 1));
    return 0;
}

// Reverses SetColor: the packed value is read from the element and WriteColor turns it back into
// script results.
template <GFXColor (HUDElement::*Get)() const>
int32_t GetColor(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    const HUDElement* element = Component(AINativeArguments(count, arguments), 0);
    // A missing component is written as the packed colour 0 through the same WriteColor call, so
    // the script gets an answer of the same form as for a real colour.
    HUDNatives::WriteColor(out, element ? (element->*Get)() : 0);
    return out.Count();
}

// Modes: the signed value's low byte.
template <void (HUDElement::*Set)(uint8_t)>
int32_t SetMode(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The conversion to uint8_t works modulo 256, so 258 becomes 2 and -1 becomes 255. No range is
    // tested here, and the setter receives whatever byte remains.
    if (HUDElement* element = Component(in, 0))
        (element->*Set)(static_cast<uint8_t>(in.Integer(1)));
    return 0;
}

// Used for opacity, fill mode, blend mode and shape type, whose getters all return a byte.
template <uint8_t (HUDElement::*Get)() const>
int32_t GetByte(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    const HUDElement* element = Component(AINativeArguments(count, arguments), 0);
    // Zero stands in for a missing component, so a script cannot tell it from a stored value of 0.
    out.Unsigned(element ? (element->*Get)() : 0);
    return out.Count();
}

// The filtering mode is set through SetMode like the other modes but read through a HUDAPI
// routine, so the reading rule is kept there. Using GetByte for it would bypass that routine.
int32_t GetFilteringMode(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Unsigned(HUDAPI::GetFilteringMode(Component(AINativeArguments(count, arguments), 0)));
    return out.Count();
}

int32_t SetCornerRadius(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    // A negative whole percent stays negative here: the radius becomes 0.
    const AINativeArguments in(count, arguments);
    // The argument is read as an integer before it becomes a float, so the routine only sees whole
    // values, for example 25 as 25.0f. The getter writes a plain number and is not limited in that
    // way.
    HUDAPI::SetCornerRadius(Component(in, 0), static_cast<float>(in.Integer(1)));
    return 0;
}

int32_t GetCornerRadius(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Number(HUDAPI::GetCornerRadius(Component(AINativeArguments(count, arguments), 0)));
    return out.Count();
}

// Set is handed to HUDAPI::SetEllipseAngle as an ordinary argument instead of being called here.
// The minimum and maximum angle thus share one routine, which also receives the untested
// component.
template <void (HUDElement::*Set)(float)>
int32_t SetAngle(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    HUDAPI::SetEllipseAngle(Component(in, 0), Set, in.Number(1));
    return 0;
}

int32_t GetEllipseMinAngle(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // Reading has no shared routine that takes a member pointer, so each angle has its own HUDAPI
    // getter and its own native.
    out.Number(HUDAPI::GetEllipseMinAngle(Component(AINativeArguments(count, arguments), 0)));
    return out.Count();
}

int32_t GetEllipseMaxAngle(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Number(HUDAPI::GetEllipseMaxAngle(Component(AINativeArguments(count, arguments), 0)));
    return out.Count();
}

int32_t SetBackgroundImage(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The boolean is the routine's own answer to the image name. It is the script's only direct
    // sign of how the call went.
    out.Boolean(HUDAPI::SetComponentBackgroundImage(Component(in, 0), in.ReadString(1)));
    return out.Count();
}

int32_t GetBackgroundImageName(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    const HUDElement* element = Component(AINativeArguments(count, arguments), 0);
    // Two things can be absent, the component and its image, and both end as a null image so that
    // the next line needs a single test.
    const GFXTexture* image = element ? element->GetBackgroundImage() : nullptr;
    // Writes an empty text when there is no image, so the script always receives one string and
    // not nil.
    out.Text(image ? image->GetName() : String());
    return out.Count();
}

// Serves the offset and the scale alike, since both setters take a Vector2.
template <void (HUDElement::*Set)(const Vector2&)>
int32_t SetUV(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // Arguments 1 and 2 become the two parts of the vector in that order: 0.5 and 2 give
    // Vector2(0.5, 2). They are read only once the component has resolved.
    if (HUDElement* element = Component(in, 0))
        (element->*Set)(Vector2(in.Number(1), in.Number(2)));
    return 0;
}

// Scale selects what is read: the table registers false for the offset and true for the scale.
// Swapping the two would still compile, because the natives have the same signature.
template <bool Scale>
int32_t GetUV(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // GetBackgroundUV returns its values through these references. Starting from 0 keeps the
    // results defined even if it leaves them untouched.
    float u = 0.0f, v = 0.0f;
    HUDAPI::GetBackgroundUV(Component(AINativeArguments(count, arguments), 0), Scale, u, v);
    // Two separate results are written, in the order in which SetUV takes them, so a script can
    // feed them back unchanged.
    out.Number(u);
    out.Number(v);
    return out.Count();
}

int32_t SetAddressingModes(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // Each of the two modes is cut to its low byte on its own, as in SetMode, and both are set in
    // a single call.
    if (HUDElement* element = Component(in, 0))
        element->SetAddressingModes(static_cast<uint8_t>(in.Integer(1)), static_cast<uint8_t>(in.Integer(2)));
    return 0;
}

int32_t GetAddressingModes(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // Defined starting values for the reference parameters, so a script gets 0 and 0 if the
    // routine stores nothing.
    uint8_t u = 0, v = 0;
    HUDAPI::GetAddressingModes(Component(AINativeArguments(count, arguments), 0), u, v);
    out.Unsigned(u);
    out.Unsigned(v);
    return out.Count();
}

int32_t AddEventHandler(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // Argument 1 selects the event and argument 2 the action. The call replaces what the routine
    // holds for that event, and if the action lookup gives null it is the same call that
    // RemoveEventHandler makes.
    HUDAPI::SetComponentEventHandler(Component(in, 0), in.Index(1), Action(in, 2));
    return 0;
}

int32_t RemoveEventHandler(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // Removal is the set routine with a null action, so both natives have to read the event index
    // in the same way to reach the same handler.
    HUDAPI::SetComponentEventHandler(Component(in, 0), in.Index(1), nullptr);
    return 0;
}

using namespace HUDAPI;

// Pairs each script slot with its native, and this is where the templates above are instantiated.
// The using directive supplies the property constants. Where HUDAPI has a routine of the same
// name, such as SetCornerRadius, the function of this namespace hides it, so the entry takes the
// wrapper. The pairing is not checked by the compiler, as all natives share one signature: a
// getter placed on a setter's slot would build without complaint.
const AINativeEntry kEntries[] = {
    // Opacity, colours and modes.
    {kSlot_hud_setComponentOpacity, &SetComponentOpacity},
    {kSlot_hud_getComponentOpacity, &GetByte<&HUDElement::GetOpacity>},
    {kSlot_hud_setComponentOpacityWaveModifier, &SetComponentOpacityWaveModifier},
    {kSlot_hud_setComponentBackgroundColor, &SetColor<&HUDElement::SetBackgroundColor>},
    {kSlot_hud_getComponentBackgroundColor, &GetColor<&HUDElement::GetBackgroundColor>},
    {kSlot_hud_setComponentForegroundColor, &SetColor<&HUDElement::SetForegroundColor>},
    {kSlot_hud_getComponentForegroundColor, &GetColor<&HUDElement::GetForegroundColor>},
    {kSlot_hud_setComponentBorderColor, &SetColor<&HUDElement::SetBorderColor>},
    {kSlot_hud_getComponentBorderColor, &GetColor<&HUDElement::GetBorderColor>},
    {kSlot_hud_setComponentFillMode, &SetMode<&HUDElement::SetFillMode>},
    {kSlot_hud_getComponentFillMode, &GetByte<&HUDElement::GetFillMode>},
    {kSlot_hud_setComponentBlendMode, &SetMode<&HUDElement::SetBlendMode>},
    {kSlot_hud_getComponentBlendMode, &GetByte<&HUDElement::GetBlendMode>},
    // Shape.
    {kSlot_hud_setComponentShapeType, &SetMode<&HUDElement::SetShapeType>},
    {kSlot_hud_getComponentShapeType, &GetByte<&HUDElement::GetShapeType>},
    {kSlot_hud_setComponentShapeRoundRectangleCornerRadius, &SetCornerRadius},
    {kSlot_hud_getComponentShapeRoundRectangleCornerRadius, &GetCornerRadius},
    {kSlot_hud_setComponentShapeEllipseMinAngle, &SetAngle<&HUDElement::SetEllipseMinAngle>},
    {kSlot_hud_getComponentShapeEllipseMinAngle, &GetEllipseMinAngle},
    {kSlot_hud_setComponentShapeEllipseMaxAngle, &SetAngle<&HUDElement::SetEllipseMaxAngle>},
    {kSlot_hud_getComponentShapeEllipseMaxAngle, &GetEllipseMaxAngle},
    // Background image.
    {kSlot_hud_setComponentBackgroundImage, &SetBackgroundImage},
    {kSlot_hud_getComponentBackgroundImageName, &GetBackgroundImageName},
    {kSlot_hud_setComponentBackgroundImageUVOffset, &SetUV<&HUDElement::SetBackgroundUVOffset>},
    {kSlot_hud_getComponentBackgroundImageUVOffset, &GetUV<false>},
    {kSlot_hud_setComponentBackgroundImageUVScale, &SetUV<&HUDElement::SetBackgroundUVScale>},
    {kSlot_hud_getComponentBackgroundImageUVScale, &GetUV<true>},
    {kSlot_hud_setComponentBackgroundImageAddressingMode, &SetAddressingModes},
    {kSlot_hud_getComponentBackgroundImageAddressingMode, &GetAddressingModes},
    {kSlot_hud_setComponentBackgroundImageFilteringMode, &SetMode<&HUDElement::SetFilteringMode>},
    {kSlot_hud_getComponentBackgroundImageFilteringMode, &GetFilteringMode},
    // Event handlers.
    {kSlot_hud_addComponentEventHandler, &AddEventHandler},
    {kSlot_hud_removeComponentEventHandler, &RemoveEventHandler},
    // Labels.
    {kSlot_hud_setLabelText, &Label<kSetText>},
    {kSlot_hud_getLabelText, &Label<kGetText>},
    {kSlot_hud_setLabelTextHeight, &Label<kSetTextHeight>},
    {kSlot_hud_getLabelTextHeight, &Label<kGetTextHeight>},
    {kSlot_hud_setLabelTextLetterSpacing, &Label<kSetTextLetterSpacing>},
    {kSlot_hud_getLabelTextLetterSpacing, &Label<kGetTextLetterSpacing>},
    {kSlot_hud_setLabelTextLineSpacing, &Label<kSetTextLineSpacing>},
    {kSlot_hud_getLabelTextLineSpacing, &Label<kGetTextLineSpacing>},
    {kSlot_hud_setLabelTextAlignment, &Label<kSetTextAlignment>},
    {kSlot_hud_getLabelTextAlignment, &Label<kGetTextAlignment>},
    {kSlot_hud_setLabelTextCase, &Label<kSetTextCase>},
    {kSlot_hud_getLabelTextCase, &Label<kGetTextCase>},
    {kSlot_hud_setLabelTextEncoding, &Label<kSetTextEncoding>},
    {kSlot_hud_getLabelTextEncoding, &Label<kGetTextEncoding>},
    {kSlot_hud_setLabelTextDirection, &Label<kSetTextDirection>},
    {kSlot_hud_getLabelTextDirection, &Label<kGetTextDirection>},
    {kSlot_hud_setLabelTextDisplayRange, &Label<kSetTextDisplayRange>},
    {kSlot_hud_getLabelTextDisplayRange, &Label<kGetTextDisplayRange>},
    {kSlot_hud_setLabelFont, &Label<kSetFont>},
    {kSlot_hud_getLabelFontName, &Label<kGetFontName>},
    // Edit boxes.
    {kSlot_hud_setEditText, &Edit<kSetText>},
    {kSlot_hud_getEditText, &Edit<kGetText>},
    {kSlot_hud_setEditTextHeight, &Edit<kSetTextHeight>},
    {kSlot_hud_getEditTextHeight, &Edit<kGetTextHeight>},
    {kSlot_hud_setEditTextLetterSpacing, &Edit<kSetTextLetterSpacing>},
    {kSlot_hud_getEditTextLetterSpacing, &Edit<kGetTextLetterSpacing>},
    {kSlot_hud_setEditTextLineSpacing, &Edit<kSetTextLineSpacing>},
    {kSlot_hud_getEditTextLineSpacing, &Edit<kGetTextLineSpacing>},
    {kSlot_hud_setEditTextAlignment, &Edit<kSetTextAlignment>},
    {kSlot_hud_getEditTextAlignment, &Edit<kGetTextAlignment>},
    {kSlot_hud_setEditTextCase, &Edit<kSetTextCase>},
    {kSlot_hud_getEditTextCase, &Edit<kGetTextCase>},
    {kSlot_hud_setEditTextEncoding, &Edit<kSetTextEncoding>},
    {kSlot_hud_getEditTextEncoding, &Edit<kGetTextEncoding>},
    {kSlot_hud_setEditTextDirection, &Edit<kSetTextDirection>},
    {kSlot_hud_getEditTextDirection, &Edit<kGetTextDirection>},
    {kSlot_hud_setEditTextDisplayRange, &Edit<kSetTextDisplayRange>},
    {kSlot_hud_getEditTextDisplayRange, &Edit<kGetTextDisplayRange>},
    {kSlot_hud_setEditFont, &Edit<kSetFont>},
    {kSlot_hud_getEditFontName, &Edit<kGetFontName>},
    {kSlot_hud_setEditTextMaxLength, &SetEditTextMaxLength},
    {kSlot_hud_getEditTextMaxLength, &GetEditTextMaxLength},
    {kSlot_hud_setEditOnChangedAction, &SetKindAction<2>},
    {kSlot_hud_setEditSecure, &SetSwitch<&HUDElement::SetEditSecure>},
    {kSlot_hud_isEditSecure, &GetSwitch<&HUDElement::IsEditSecure>},
    {kSlot_hud_setEditCursorPosition, &SetEditCursorPosition},
    {kSlot_hud_getEditCursorPosition, &GetEditCursorPosition},
    {kSlot_hud_getEditTextBeforeCursor, &GetEditTextBeforeCursor},
    {kSlot_hud_getEditTextAfterCursor, &GetEditTextAfterCursor},
    // Check boxes (their text is the label's).
    {kSlot_hud_setCheckText, &Check<kSetText>},
    {kSlot_hud_getCheckText, &Check<kGetText>},
    {kSlot_hud_setCheckTextHeight, &Check<kSetTextHeight>},
    {kSlot_hud_getCheckTextHeight, &Check<kGetTextHeight>},
    {kSlot_hud_setCheckTextLetterSpacing, &Check<kSetTextLetterSpacing>},
    {kSlot_hud_getCheckTextLetterSpacing, &Check<kGetTextLetterSpacing>},
    {kSlot_hud_setCheckTextLineSpacing, &Check<kSetTextLineSpacing>},
    {kSlot_hud_getCheckTextLineSpacing, &Check<kGetTextLineSpacing>},
    {kSlot_hud_setCheckTextAlignment, &Check<kSetTextAlignment>},
    {kSlot_hud_getCheckTextAlignment, &Check<kGetTextAlignment>},
    {kSlot_hud_setCheckTextCase, &Check<kSetTextCase>},
    {kSlot_hud_getCheckTextCase, &Check<kGetTextCase>},
    {kSlot_hud_setCheckTextEncoding, &Check<kSetTextEncoding>},
    {kSlot_hud_getCheckTextEncoding, &Check<kGetTextEncoding>},
    {kSlot_hud_setCheckTextDirection, &Check<kSetTextDirection>},
    {kSlot_hud_getCheckTextDirection, &Check<kGetTextDirection>},
    {kSlot_hud_setCheckFont, &Check<kSetFont>},
    {kSlot_hud_getCheckFontName, &Check<kGetFontName>},
    {kSlot_hud_setCheckIcons, &SetCheckIcons},
    {kSlot_hud_setCheckOnCheckedAction, &SetKindAction<1>},
    {kSlot_hud_setCheckOnUncheckedAction, &SetKindAction<2>},
    {kSlot_hud_getCheckState, &GetSwitch<&HUDElement::GetCheckState>},
    {kSlot_hud_setCheckState, &SetSwitch<&HUDElement::SetCheckState>},
    // Buttons.
    {kSlot_hud_setButtonText, &Button<kSetText>},
    {kSlot_hud_getButtonText, &Button<kGetText>},
    {kSlot_hud_setButtonTextHeight, &Button<kSetTextHeight>},
    {kSlot_hud_getButtonTextHeight, &Button<kGetTextHeight>},
    {kSlot_hud_setButtonTextLetterSpacing, &Button<kSetTextLetterSpacing>},
    {kSlot_hud_getButtonTextLetterSpacing, &Button<kGetTextLetterSpacing>},
    {kSlot_hud_setButtonTextLineSpacing, &Button<kSetTextLineSpacing>},
    {kSlot_hud_getButtonTextLineSpacing, &Button<kGetTextLineSpacing>},
    {kSlot_hud_setButtonTextAlignment, &Button<kSetTextAlignment>},
    {kSlot_hud_getButtonTextAlignment, &Button<kGetTextAlignment>},
    {kSlot_hud_setButtonTextCase, &Button<kSetTextCase>},
    {kSlot_hud_getButtonTextCase, &Button<kGetTextCase>},
    {kSlot_hud_setButtonTextEncoding, &Button<kSetTextEncoding>},
    {kSlot_hud_getButtonTextEncoding, &Button<kGetTextEncoding>},
    {kSlot_hud_setButtonTextDirection, &Button<kSetTextDirection>},
    {kSlot_hud_getButtonTextDirection, &Button<kGetTextDirection>},
    {kSlot_hud_setButtonFont, &Button<kSetFont>},
    {kSlot_hud_getButtonFontName, &Button<kGetFontName>},
    {kSlot_hud_setButtonOnClickAction, &SetKindAction<1>},
    {kSlot_hud_setButtonOnClickedAction, &SetKindAction<2>},
    {kSlot_hud_getButtonOnClickAction, &GetKindAction<1>},
    {kSlot_hud_getButtonOnClickedAction, &GetKindAction<2>},
    // One native under each text kind's name (the list's included).
    {kSlot_hud_enableLabelTextAntialiasing, &EnableTextAntialiasing},
    {kSlot_hud_enableEditTextAntialiasing, &EnableTextAntialiasing},
    {kSlot_hud_enableCheckTextAntialiasing, &EnableTextAntialiasing},
    {kSlot_hud_enableButtonTextAntialiasing, &EnableTextAntialiasing},
    {kSlot_hud_enableListTextAntialiasing, &EnableTextAntialiasing},
    {kSlot_hud_isLabelTextAntialiasingEnabled, &IsTextAntialiasingEnabled},
    {kSlot_hud_isEditTextAntialiasingEnabled, &IsTextAntialiasingEnabled},
    {kSlot_hud_isCheckTextAntialiasingEnabled, &IsTextAntialiasingEnabled},
    {kSlot_hud_isButtonTextAntialiasingEnabled, &IsTextAntialiasingEnabled},
    {kSlot_hud_isListTextAntialiasingEnabled, &IsTextAntialiasingEnabled},
    {kSlot_hud_getLabelTextTotalLineCount, &GetTextTotalLineCount},
    {kSlot_hud_getEditTextTotalLineCount, &GetTextTotalLineCount},
    {kSlot_hud_getCheckTextTotalLineCount, &GetTextTotalLineCount},
    {kSlot_hud_getButtonTextTotalLineCount, &GetTextTotalLineCount},
};

} // namespace HUDTextNatives

// A const array at namespace scope has internal linkage, so other source files reach the table
// through this function. The array has static storage and stays valid for the whole run of the
// program.
AINativeEntryList GetNativesHUDText() { return MakeNativeEntryList(HUDTextNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
