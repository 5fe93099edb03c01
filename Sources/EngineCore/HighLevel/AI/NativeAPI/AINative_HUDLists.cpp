// The natives of the script package "hud": lists, sliders, progress bars and
// media components. Thin readers around the routines the Lua bindings call.
#include "AINativeHUD.h"

#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace HUDListNatives {

typedef LumoX::AIVariable Value;
using HUDNatives::Component;

// Finds the component in argument 0 for the whole package, sliders, progress bars and movies
// included. It tests no component type; Slider and Progress below add that test where it is
// wanted.
HUDElement* List(const AINativeArguments& in) { return Component(in, 0); }

// An unsigned number's low byte (alignments, case, encoding, direction).
uint8_t Byte(const AINativeArguments& in, int32_t index) { return static_cast<uint8_t>(in.Index(index)); }

// Generic shapes: a count, a switch, a percent, a colour, a byte, a name.

template <uint32_t (HUDElement::*Get)() const>
int32_t GetCount(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    // The argument reader is a temporary that is gone after this line. Only the component pointer
    // is used later, so nothing refers back to it.
    const HUDElement* list = List(AINativeArguments(count, arguments));
    // A missing component reads as a count of 0, so a loop over the rows simply does not run.
    out.Unsigned(list ? (list->*Get)() : 0);
    return out.Count();
}

// The member to call is a template argument, so one body serves every on/off entry. Selecting all
// rows goes through it too: the boolean is passed on, and false reaches SelectAllListItems as
// well.
template <void (HUDElement::*Set)(bool)>
int32_t SetSwitch(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (HUDElement* list = List(in))
        (list->*Set)(in.Boolean(1));
    return 0;
}

template <void (HUDElement::*Set)(float)>
int32_t SetPercent(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // The setter is handed over as a member pointer and is not called here. HUDAPI does the
    // percent conversion, so script code and Lua bindings share one rule for it.
    HUDAPI::SetPercent(List(in), Set, in.Number(1));
    return 0;
}

template <float (HUDElement::*Get)() const>
int32_t GetPercent(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    // The counterpart of SetPercent: the getter is passed along and HUDAPI turns its value into a
    // percent. The result is written whether or not a component was found.
    out.Number(HUDAPI::GetPercent(List(AINativeArguments(count, arguments)), Get));
    return out.Count();
}

template <void (HUDElement::*Set)(GFXColor)>
int32_t SetColor(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (HUDElement* list = List(in))
        (list->*Set)(HUDNatives::PackedColor(in, 1));
    return 0;
}

template <GFXColor (HUDElement::*Get)() const>
int32_t GetColor(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    const HUDElement* list = List(AINativeArguments(count, arguments));
    // Without a component a packed colour of 0 is written. The result shape therefore stays the
    // same, and a script that unpacks the values never comes up short.
    HUDNatives::WriteColor(out, list ? (list->*Get)() : 0);
    return out.Count();
}

template <void (HUDElement::*Set)(uint8_t)>
int32_t SetByte(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (HUDElement* list = List(in))
        (list->*Set)(Byte(in, 1));
    return 0;
}

template <uint8_t (HUDElement::*Get)() const>
int32_t GetByte(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    const HUDElement* list = List(AINativeArguments(count, arguments));
    // A missing component answers 0, which a script cannot tell from a stored 0.
    out.Unsigned(list ? (list->*Get)() : 0);
    return out.Count();
}

// The resource's name, "" for none.
template <typename T, T* (HUDElement::*Get)() const>
int32_t GetResourceName(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    const HUDElement* element = List(AINativeArguments(count, arguments));
    // Turning the typed pointer into a Resource needs the full class definition, so the font,
    // texture, render map and pixel map headers at the top have to stay. A component without the
    // resource and a missing component both end as null.
    const Resource* resource = element ? (element->*Get)() : nullptr;
    out.Text(resource ? resource->GetName() : String());
    return out.Count();
}

// ---------------------------------------------------------------------------
// Rows, cells, columns and selection

int32_t AddListItem(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    HUDElement* list = List(in);
    // -1 stands for a missing list and joins the list's own negative answers, so a single test
    // below covers both. The native never supplies the second argument of AddListItem and passes
    // null.
    const int32_t row = list ? list->AddListItem(in.ReadString(1), nullptr) : -1;
    // Row 0 is a valid result, so the first row added answers 0 and only negative numbers become
    // nil.
    if (row >= 0)
        out.Integer(row);
    else
        out.Nil();
    return out.Count();
}

// A row at or past the count is ignored by the list; -1 reads as row 0.
int32_t RemoveListItemAt(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (HUDElement* list = List(in))
        list->RemoveListItemAt(in.Index(1));
    return 0;
}

int32_t RemoveListAllItems(int32_t count, const Value* arguments, Value*)
{
    if (HUDElement* list = List(AINativeArguments(count, arguments)))
        list->RemoveAllListItems();
    return 0;
}

int32_t GetListItemTextAt(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    const HUDElement* list = List(in);
    // Arguments 1 and 2 choose the cell. Without a list the answer is an empty text, not nil, so a
    // script can use it as a string directly.
    out.Text(list ? list->GetListItemTextAt(in.Index(1), in.Index(2)) : String());
    return out.Count();
}

int32_t SetListItemTextAt(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // Arguments 1 and 2 choose the cell and argument 3 is its text. Nothing is reported back,
    // while the icon and child setters below answer with a boolean.
    if (HUDElement* list = List(in))
        list->SetListItemTextAt(in.Index(1), in.Index(2), in.ReadString(3));
    return 0;
}

int32_t SetListItemIconAt(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The icon is given by name, so the lookup can fail; the boolean passes that outcome to the
    // script.
    out.Boolean(HUDAPI::SetListItemIconAt(List(in), in.Index(1), in.Index(2), in.ReadString(3)));
    return out.Count();
}

int32_t SetListItemChildAt(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Two components are read: the list from argument 0 and the child from argument 3. Both are
    // passed on without a test here, and the script gets the routine's boolean.
    out.Boolean(HUDAPI::SetListItemChildAt(List(in), in.Index(1), in.Index(2), Component(in, 3)));
    return out.Count();
}

int32_t SelectListItemAt(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // The row is read as a plain number, where the other row natives use Index. It reaches HUDAPI
    // unconverted, so a negative or fractional value is still visible there; switching to Index
    // would lose that.
    HUDAPI::SelectListItemAt(List(in), in.Number(1), in.Boolean(2));
    return 0;
}

int32_t EnableListItemSelectionAt(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (HUDElement* list = List(in))
        list->SetListItemDisabledAt(in.Index(1), !in.Boolean(2));
    return 0;
}

int32_t GetListSelectedItemAt(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    const HUDElement* list = List(in);
    // Argument 1 is a position within the selection, not a row. Without a list the answer is 0,
    // which is also a valid row number, so scripts should ask for the selected count first.
    out.Integer(list ? list->GetListSelectedItemAt(in.Index(1)) : 0);
    return out.Count();
}

int32_t SetListOnSelectionChangedAction(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (HUDElement* list = List(in))
        list->SetListOnSelectionChangedAction(HUDNatives::Action(in, 1));
    return 0;
}

int32_t AddListColumn(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    // The list goes to HUDAPI without a test, and the routine's answer is written as a number in
    // every case.
    out.Number(HUDAPI::AddListColumn(List(AINativeArguments(count, arguments))));
    return out.Count();
}

int32_t SetListColumnTextAlignmentAt(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // Argument 1 is the column; arguments 2 and 3 are two separate alignment values, each cut to
    // its low byte.
    HUDAPI::SetListColumnTextAlignmentAt(List(in), in.Index(1), Byte(in, 2), Byte(in, 3));
    return 0;
}

int32_t SetListColumnWidthAt(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // The column is read as an index but the width as a plain number, so fractions of a width
    // survive until HUDAPI converts it.
    HUDAPI::SetListColumnWidthAt(List(in), in.Index(1), in.Number(2));
    return 0;
}

int32_t GetListColumnWidthAt(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Reads the column with the same index rule as the setter, so both address the same column for
    // the same script number.
    out.Number(HUDAPI::GetListColumnWidthAt(List(in), in.Index(1)));
    return out.Count();
}

// ---------------------------------------------------------------------------
// List appearance, text and scrolling

// Looked up and set as the other images, but the caller gets no result.
template <void (HUDElement::*Set)(GFXTexture*)>
int32_t SetRowImage(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    HUDAPI::SetListRowImage(List(in), Set, in.ReadString(1));
    return 0;
}

int32_t SetListItemsBackgroundColor(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // Goes through a HUDAPI routine, not a single member setter, so it does not fit the SetColor
    // shape that the odd, even and selected colours use.
    HUDAPI::SetListItemsBackgroundColor(List(in), HUDNatives::PackedColor(in, 1));
    return 0;
}

int32_t SetListTextFont(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The font is looked up by name and the boolean carries the outcome back, unlike the row
    // images above.
    out.Boolean(HUDAPI::SetListTextFont(List(in), in.ReadString(1)));
    return out.Count();
}

int32_t SetListFingerScrollingInertia(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (HUDElement* list = List(in))
        list->SetListFingerScrollingInertia(in.Number(1));
    return 0;
}

int32_t GetListFingerScrollingInertia(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    const HUDElement* list = List(AINativeArguments(count, arguments));
    // The fallback is a float as well, so both outcomes reach the script as the same kind of
    // number.
    out.Number(list ? list->GetListFingerScrollingInertia() : 0.0f);
    return out.Count();
}

int32_t SetListVerticalScrollPos(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // The scroll position has percent routines of its own in HUDAPI and does not use the
    // SetPercent shape, as no plain member setter is involved.
    HUDAPI::SetListVerticalScrollPercent(List(in), in.Number(1));
    return 0;
}

int32_t GetListVerticalScrollPos(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    out.Number(HUDAPI::GetListVerticalScrollPercent(List(AINativeArguments(count, arguments))));
    return out.Count();
}

// One texture name per part from argument 1 on.
template <uint8_t... Parts>
int32_t SetScrollBarImages(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The order of the parts in the table is the order of the script's arguments. Swapping two
    // parts there would swap their images without any compile error.
    const uint8_t parts[] = {Parts...};
    const uint32_t partCount = sizeof...(Parts);
    String names[partCount];
    for (uint32_t i = 0; i < partCount; ++i)
        names[i] = in.ReadString(static_cast<int32_t>(i + 1));
    // The two arrays belong together by index and live on the stack, so the routine has to finish
    // with them before it returns.
    out.Boolean(HUDAPI::SetListScrollBarImages(List(in), parts, names, partCount));
    return out.Count();
}

// ---------------------------------------------------------------------------
// Sliders, progress bars, movies, render maps and pixel maps

HUDElement* Slider(const AINativeArguments& in)
{
    // Narrows argument 0 to a slider, so callers need one null test for a missing component and
    // for one of another type.
    return HUDAPI::OfKind(List(in), HUDElement::kComponentTypeSlider);
}

HUDElement* Progress(const AINativeArguments& in)
{
    // The same narrowing for progress bars. The setters below use it; the readers deliberately do
    // not.
    return HUDAPI::OfKind(List(in), HUDElement::kComponentTypeProgress);
}

int32_t SetSliderType(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (HUDElement* slider = Slider(in))
        slider->SetSliderType(static_cast<uint8_t>(in.Integer(1)));
    return 0;
}

int32_t GetSliderType(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    const HUDElement* slider = Slider(AINativeArguments(count, arguments));
    // This reader does test the type: a component that is not a slider answers 0, while
    // GetProgressType further down reads any component.
    out.Unsigned(slider ? slider->GetSliderType() : 0);
    return out.Count();
}

// Neither ordered nor applied to the value.
int32_t SetSliderRange(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (HUDElement* slider = Slider(in))
        slider->SetSliderRange(static_cast<int16_t>(in.Integer(1)), static_cast<int16_t>(in.Integer(2)));
    return 0;
}

int32_t GetSliderRange(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    if (const HUDElement* slider = Slider(AINativeArguments(count, arguments)))
    {
        // The order of these two lines is the order of the script's results: minimum first, then
        // maximum.
        out.Integer(slider->GetSliderMinimum());
        out.Integer(slider->GetSliderMaximum());
    }
    else
    {
        // Without a slider the results are filled with defaults, so this path writes through the
        // same object before the count is taken.
        out.Defaults("vv");
    }
    return out.Count();
}

int32_t SetSliderValue(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // The component is passed without the Slider test, and the value is not cut to 16 bits here as
    // the range ends are.
    HUDAPI::SetSliderValue(List(in), in.Integer(1));
    return 0;
}

int32_t GetSliderValue(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    const HUDElement* slider = Slider(AINativeArguments(count, arguments));
    // 0 for a missing slider may lie outside the range of a real one, so it does not prove that a
    // slider was read.
    out.Integer(slider ? slider->GetSliderValue() : 0);
    return out.Count();
}

int32_t SetSliderThumbImage(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The image is given by name, and the boolean tells the script how the lookup and the change
    // went.
    out.Boolean(HUDAPI::SetSliderThumbImage(List(in), in.ReadString(1)));
    return out.Count();
}

// Any type; no action clears it.
int32_t SetSliderOnChangedAction(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // The action is read from argument 1 and passed on without a null test, because null is what
    // clears it. Adding a test for the action would leave scripts no way to remove one.
    if (HUDElement* element = List(in))
        element->SetKindAction(2, HUDNatives::Action(in, 1));
    return 0;
}

int32_t SetProgressValue(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (HUDElement* progress = Progress(in))
        progress->SetProgressValue(static_cast<uint8_t>(in.Integer(1)));
    return 0;
}

int32_t SetProgressType(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (HUDElement* progress = Progress(in))
        progress->SetProgressType(static_cast<uint8_t>(in.Integer(1)));
    return 0;
}

// The readers of progress bars test no type; a slider's type is its
// orientation too.
int32_t GetProgressValue(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    const HUDElement* element = List(AINativeArguments(count, arguments));
    // Uses List, so a component of any type is asked for its value; only a missing component gives
    // the fallback 0.
    out.Unsigned(element ? element->GetProgressValue() : 0);
    return out.Count();
}

int32_t GetProgressType(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    const HUDElement* element = List(AINativeArguments(count, arguments));
    // Reads through the slider's getter, because both kinds keep their orientation there.
    // Narrowing this to progress bars would change what scripts get for a slider.
    out.Unsigned(element ? element->GetSliderType() : 0);
    return out.Count();
}

int32_t SetMovieClip(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The clip is named by argument 1, and the boolean is the only sign a script gets of whether
    // it was set.
    out.Boolean(HUDAPI::SetMovieClip(List(in), in.ReadString(1)));
    return out.Count();
}

int32_t SetMovieExternalClip(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Same shape as SetMovieClip but a different routine, so the two natives have to stay apart
    // although their bodies look alike.
    out.Boolean(HUDAPI::SetMovieExternalClip(List(in), in.ReadString(1)));
    return out.Count();
}

// Progress as 0..255, the cursor in milliseconds.
template <float (MOVMovie::*Query)() const, bool Cursor>
int32_t GetMovieValue(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    // The flag is a compile-time constant, so each instance has one fixed scale: buffering and
    // playback progress share one, the cursor uses the other.
    const float scale = Cursor ? HUDAPI::kMovieCursorScale : HUDAPI::kMovieProgressScale;
    out.Number(HUDAPI::GetMovieValue(List(AINativeArguments(count, arguments)), Query, scale));
    return out.Count();
}

int32_t SetMovieTransparentColor(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // The four components are passed one by one as integers. Unlike the list colours, they are not
    // packed here, so no limit is applied to them at this point.
    HUDAPI::SetMovieTransparentColor(List(in), in.Integer(1), in.Integer(2), in.Integer(3), in.Integer(4));
    return 0;
}

// Serves members that take and return nothing, such as Pause and Stop.
template <void (MOVMovie::*Control)()>
int32_t ControlMovie(int32_t count, const Value* arguments, Value*)
{
    // One null test covers a missing component and one from which no movie can be taken; either
    // way the call has no effect.
    if (MOVMovie* movie = HUDAPI::MovieOf(List(AINativeArguments(count, arguments))))
        (movie->*Control)();
    return 0;
}

// Play answers whether it started; the native answers nothing.
int32_t PlayMovie(int32_t count, const Value* arguments, Value*)
{
    // Play returns a value, so its member pointer does not match the template parameter of
    // ControlMovie and it needs a function of its own. The returned value is dropped on purpose.
    if (MOVMovie* movie = HUDAPI::MovieOf(List(AINativeArguments(count, arguments))))
        movie->Play();
    return 0;
}

// No result, found or not.
int32_t SetRenderMap(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // The map is found by name inside the routine, so a script that needs to know the outcome can
    // read the name back with the getter.
    HUDAPI::SetRenderMap(List(in), in.ReadString(1));
    return 0;
}

int32_t SetPixelMap(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // Takes a name as well, not the handle that GetPixelMap returns, so the two are not a matching
    // pair.
    HUDAPI::SetPixelMap(List(in), in.ReadString(1));
    return 0;
}

// A new handle per call; the component keeps the map.
int32_t GetPixelMap(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    const HUDElement* element = List(AINativeArguments(count, arguments));
    // The handle carries the pixel map kind so that the host can tell it from a component. No
    // component and no map both pass null.
    out.Handle(AIScriptHost::kHandlePixelMap, element ? element->GetPixelMap() : nullptr);
    return out.Count();
}

// Links each script slot to a function or to an instance of a shape above; the template arguments
// choose the member behind it. All entries have the same function type, so a getter or setter
// placed under the wrong slot is not caught by the compiler. A setter and its getter should name
// matching members and use the same shape, or a script would read back another unit than it wrote.
const AINativeEntry kEntries[] = {
    {kSlot_hud_getListItemCount, &GetCount<&HUDElement::GetListItemCount>},
    {kSlot_hud_addListItem, &AddListItem},
    {kSlot_hud_removeListItemAt, &RemoveListItemAt},
    {kSlot_hud_selectListItemAt, &SelectListItemAt},
    {kSlot_hud_removeListAllItems, &RemoveListAllItems},
    {kSlot_hud_selectListAllItems, &SetSwitch<&HUDElement::SelectAllListItems>},
    {kSlot_hud_getListItemTextAt, &GetListItemTextAt},
    {kSlot_hud_setListItemTextAt, &SetListItemTextAt},
    {kSlot_hud_setListItemIconAt, &SetListItemIconAt},
    {kSlot_hud_setListItemChildAt, &SetListItemChildAt},
    {kSlot_hud_enableListItemSelectionAt, &EnableListItemSelectionAt},
    {kSlot_hud_enableListSelection, &SetSwitch<&HUDElement::EnableListSelection>},
    {kSlot_hud_enableListSingleSelection, &SetSwitch<&HUDElement::EnableListSingleSelection>},
    {kSlot_hud_enableListSingleSelectionToggling, &SetSwitch<&HUDElement::EnableListSingleSelectionToggling>},
    {kSlot_hud_getListSelectedItemCount, &GetCount<&HUDElement::GetListSelectedItemCount>},
    {kSlot_hud_getListSelectedItemAt, &GetListSelectedItemAt},
    {kSlot_hud_setListOnSelectionChangedAction, &SetListOnSelectionChangedAction},
    {kSlot_hud_getListColumnCount, &GetCount<&HUDElement::GetListColumnCount>},
    {kSlot_hud_addListColumn, &AddListColumn},
    {kSlot_hud_setListColumnTextAlignmentAt, &SetListColumnTextAlignmentAt},
    {kSlot_hud_setListColumnWidthAt, &SetListColumnWidthAt},
    {kSlot_hud_getListColumnWidthAt, &GetListColumnWidthAt},

    {kSlot_hud_setListItemsHeight, &SetPercent<&HUDElement::SetListItemsHeight>},
    {kSlot_hud_getListItemsHeight, &GetPercent<&HUDElement::GetListItemsHeight>},
    {kSlot_hud_setListItemsBackgroundImage, &SetRowImage<&HUDElement::SetListItemsBackgroundImage>},
    {kSlot_hud_getListItemsBackgroundImageName,
     &GetResourceName<GFXTexture, &HUDElement::GetListItemsBackgroundImage>},
    {kSlot_hud_setListItemsBackgroundColor, &SetListItemsBackgroundColor},
    {kSlot_hud_setListItemsBackgroundColorOdd, &SetColor<&HUDElement::SetListItemsBackgroundColorOdd>},
    {kSlot_hud_getListItemsBackgroundColorOdd, &GetColor<&HUDElement::GetListItemsBackgroundColorOdd>},
    {kSlot_hud_setListItemsBackgroundColorEven, &SetColor<&HUDElement::SetListItemsBackgroundColorEven>},
    {kSlot_hud_getListItemsBackgroundColorEven, &GetColor<&HUDElement::GetListItemsBackgroundColorEven>},
    {kSlot_hud_setListItemsBackgroundImageSelected, &SetRowImage<&HUDElement::SetListItemsBackgroundImageSelected>},
    {kSlot_hud_getListItemsBackgroundImageSelectedName,
     &GetResourceName<GFXTexture, &HUDElement::GetListItemsBackgroundImageSelected>},
    {kSlot_hud_setListItemsBackgroundColorSelected, &SetColor<&HUDElement::SetListItemsBackgroundColorSelected>},
    {kSlot_hud_getListItemsBackgroundColorSelected, &GetColor<&HUDElement::GetListItemsBackgroundColorSelected>},
    {kSlot_hud_setListItemsForegroundColorSelected, &SetColor<&HUDElement::SetListItemsForegroundColorSelected>},
    {kSlot_hud_getListItemsForegroundColorSelected, &GetColor<&HUDElement::GetListItemsForegroundColorSelected>},
    {kSlot_hud_setListTextLeftMargin, &SetPercent<&HUDElement::SetTextLeftMargin>},
    {kSlot_hud_getListTextLeftMargin, &GetPercent<&HUDElement::GetTextLeftMargin>},
    {kSlot_hud_setListTextRightMargin, &SetPercent<&HUDElement::SetTextRightMargin>},
    {kSlot_hud_getListTextRightMargin, &GetPercent<&HUDElement::GetTextRightMargin>},
    {kSlot_hud_setListTextHeight, &SetPercent<&HUDElement::SetTextHeight>},
    {kSlot_hud_getListTextHeight, &GetPercent<&HUDElement::GetTextHeight>},
    {kSlot_hud_setListTextLetterSpacing, &SetPercent<&HUDElement::SetTextLetterSpacing>},
    {kSlot_hud_getListTextLetterSpacing, &GetPercent<&HUDElement::GetTextLetterSpacing>},
    {kSlot_hud_setListTextLineSpacing, &SetPercent<&HUDElement::SetTextLineSpacing>},
    {kSlot_hud_getListTextLineSpacing, &GetPercent<&HUDElement::GetTextLineSpacing>},
    {kSlot_hud_setListTextFont, &SetListTextFont},
    {kSlot_hud_getListTextFontName, &GetResourceName<GFXFont, &HUDElement::GetFont>},
    {kSlot_hud_setListTextCase, &SetByte<&HUDElement::SetTextCase>},
    {kSlot_hud_getListTextCase, &GetByte<&HUDElement::GetTextCase>},
    {kSlot_hud_setListTextEncoding, &SetByte<&HUDElement::SetListTextEncoding>},
    {kSlot_hud_getListTextEncoding, &GetByte<&HUDElement::GetTextEncoding>},
    {kSlot_hud_setListTextDirection, &SetByte<&HUDElement::SetTextDirection>},
    {kSlot_hud_getListTextDirection, &GetByte<&HUDElement::GetTextDirection>},
    {kSlot_hud_enableListSmoothScrolling, &SetSwitch<&HUDElement::EnableListSmoothScrolling>},
    {kSlot_hud_enableListFingerScrolling, &SetSwitch<&HUDElement::EnableListFingerScrolling>},
    {kSlot_hud_enableListMouseWheelHandling, &SetSwitch<&HUDElement::EnableListMouseWheelHandling>},
    {kSlot_hud_setListFingerScrollingInertia, &SetListFingerScrollingInertia},
    {kSlot_hud_getListFingerScrollingInertia, &GetListFingerScrollingInertia},
    {kSlot_hud_setListVerticalScrollPos, &SetListVerticalScrollPos},
    {kSlot_hud_getListVerticalScrollPos, &GetListVerticalScrollPos},
    {kSlot_hud_setListVerticalScrollBarWidth, &SetPercent<&HUDElement::SetListVerticalScrollBarWidth>},
    {kSlot_hud_setListVerticalScrollBarArrowHeight, &SetPercent<&HUDElement::SetListVerticalScrollBarArrowHeight>},
    {kSlot_hud_setListScrollBarBackgroundColor, &SetColor<&HUDElement::SetListScrollBarBackgroundColor>},
    {kSlot_hud_setListScrollBarForegroundColor, &SetColor<&HUDElement::SetListScrollBarForegroundColor>},
    {kSlot_hud_setListScrollBarArrowColor, &SetColor<&HUDElement::SetListScrollBarArrowColor>},
    {kSlot_hud_setListScrollBarBackgroundImages,
     &SetScrollBarImages<HUDElement::kScrollBackgroundTop, HUDElement::kScrollBackgroundMiddle,
                         HUDElement::kScrollBackgroundBottom>},
    {kSlot_hud_setListScrollBarForegroundImages,
     &SetScrollBarImages<HUDElement::kScrollThumbTop, HUDElement::kScrollThumbMiddle, HUDElement::kScrollThumbBottom>},
    {kSlot_hud_setListScrollBarArrowImages,
     &SetScrollBarImages<HUDElement::kScrollArrowTop, HUDElement::kScrollArrowBottom>},
    {kSlot_hud_setSliderType, &SetSliderType},
    {kSlot_hud_getSliderType, &GetSliderType},
    {kSlot_hud_setSliderRange, &SetSliderRange},
    {kSlot_hud_getSliderRange, &GetSliderRange},
    {kSlot_hud_setSliderValue, &SetSliderValue},
    {kSlot_hud_getSliderValue, &GetSliderValue},
    {kSlot_hud_setSliderThumbImage, &SetSliderThumbImage},
    {kSlot_hud_setSliderOnChangedAction, &SetSliderOnChangedAction},
    {kSlot_hud_setProgressValue, &SetProgressValue},
    {kSlot_hud_getProgressValue, &GetProgressValue},
    {kSlot_hud_setProgressType, &SetProgressType},
    {kSlot_hud_getProgressType, &GetProgressType},
    {kSlot_hud_setMovieClip, &SetMovieClip},
    {kSlot_hud_setMovieExternalClip, &SetMovieExternalClip},
    {kSlot_hud_getMovieBufferingProgress, &GetMovieValue<&MOVMovie::GetBufferingProgress, false>},
    {kSlot_hud_getMoviePlaybackProgress, &GetMovieValue<&MOVMovie::GetPlaybackProgress, false>},
    {kSlot_hud_getMoviePlaybackCursor, &GetMovieValue<&MOVMovie::GetPlaybackCursor, true>},
    {kSlot_hud_setMovieTransparentColor, &SetMovieTransparentColor},
    {kSlot_hud_playMovie, &PlayMovie},
    {kSlot_hud_pauseMovie, &ControlMovie<&MOVMovie::Pause>},
    {kSlot_hud_stopMovie, &ControlMovie<&MOVMovie::Stop>},
    {kSlot_hud_setRenderMap, &SetRenderMap},
    {kSlot_hud_getRenderMapName, &GetResourceName<GFXRenderMap, &HUDElement::GetRenderMap>},
    {kSlot_hud_setPixelMap, &SetPixelMap},
    {kSlot_hud_getPixelMapName, &GetResourceName<GFXPixelMap, &HUDElement::GetPixelMap>},
    {kSlot_hud_getPixelMap, &GetPixelMap},
};

} // namespace HUDListNatives

// Only this function makes the table reachable from outside. The table is static, so the returned
// list may refer to it for as long as the program runs.
AINativeEntryList GetNativesHUDLists() { return MakeNativeEntryList(HUDListNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
