// The bindings of the script package "hud" that live apart from its entry
// table (Generated/AIScriptAPI_HUDTable.inc, included by AIScriptAPI_HUD.cpp):
// text, edits, checks, buttons, label icons and lists, defined in
// AIScriptAPI_HUDText.cpp, and the helpers both sources share. Script API
// layer; main thread only.
#pragma once

#include "AIScriptAPIBinding.h"
#include "AIScriptAPI_HUDRoutines.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"

#include <cstdint>

// Declares the functions Lua calls for the hud package and the small helpers they share. A typical
// binding resolves the component in slot 1, reads its other arguments from slot 2 on, hands them
// to a Lua-free HUDAPI routine or to the component itself, pushes what comes back and returns the
// number of values pushed. A component that does not resolve is null, and the media bindings then
// do nothing or push a default instead of raising an error. The text family goes further: its
// templates fix property and kind at compile time and all end in one TextMember.
struct lua_State;

namespace Orrery {
namespace EngineCore {

class HUDAction;
class HUDElement;

namespace HUDPackage {

// Shared helpers (AIScriptAPI_HUD.cpp).
HUDElement* ResolveComponent(lua_State* state, int slot);
// Can give null, which a caller may pass straight on: SetSliderOnChangedAction does so to empty
// the slot.
HUDAction* ResolveAction(lua_State* state, int slot);
// Four numbers from the slot on, packed without clamping.
GFXColor ReadPackedColor(lua_State* state, int slot);
// Pushes the four components; returns 4.
int PushColor(lua_State* state, GFXColor color);
// The resource named in the slot (HUDAPI::FindNamedResource).
bool ReadNamedResource(lua_State* state, int slot, uint32_t type, Resource*& out);
// HUDAPI::SetNamedResource for the name in the slot.
template <typename T, typename Set>
int SetNamedResource(lua_State* state, int slot, uint32_t type, Set set)
{
    // The result is 1, 0 or -1 for set, cleared or not found, not a count of Lua results, so a
    // binding must not return it to Lua as it is. T has to be the class that type stands for,
    // because the found resource is cast to it unchecked.
    return HUDAPI::SetNamedResource<T>(AIScriptAPIBinding::ReadString(state, slot), type, set);
}
// Takes null for a missing component or resource; the name getters still report one result then.
void PushResourceName(lua_State* state, const Resource* resource);

// The text family of labels, edits, checks and buttons: one binding per
// property and kind, all of them one routine (HUDAPI::TextMember).
int TextMember(lua_State* state, uint32_t property, uint32_t kind);
// Each instantiation is a separate function with the plain Lua signature, so property and kind
// need no run-time argument. LabelText<HUDAPI::kSetTextHeight>, for example, calls TextMember with
// property 2 and kind 0.
template <uint32_t Property>
int LabelText(lua_State* state)
{
    return TextMember(state, Property, HUDAPI::kTextKindLabel);
}
template <uint32_t Property>
int EditText(lua_State* state)
{
    return TextMember(state, Property, HUDAPI::kTextKindEdit);
}
template <uint32_t Property>
int CheckText(lua_State* state)
{
    return TextMember(state, Property, HUDAPI::kTextKindCheck);
}
template <uint32_t Property>
int ButtonText(lua_State* state)
{
    return TextMember(state, Property, HUDAPI::kTextKindButton);
}
// One binding under the names of all kinds (lists included).
int EnableTextAntialiasing(lua_State* state);
int IsTextAntialiasingEnabled(lua_State* state);
int GetTextTotalLineCount(lua_State* state);

// Edits, checks, buttons and label icons.
int SetLabelIcon(lua_State* state);
int SetEditTextMaxLength(lua_State* state);
int GetEditTextMaxLength(lua_State* state);
int SetEditOnChangedAction(lua_State* state);
int SetEditSecure(lua_State* state);
int IsEditSecure(lua_State* state);
int SetEditCursorPosition(lua_State* state);
int GetEditCursorPosition(lua_State* state);
int GetEditTextBeforeCursor(lua_State* state);
int GetEditTextAfterCursor(lua_State* state);
int SetCheckIcons(lua_State* state);
int SetCheckOnCheckedAction(lua_State* state);
int SetCheckOnUncheckedAction(lua_State* state);
int GetCheckState(lua_State* state);
int SetCheckState(lua_State* state);
int SetButtonOnClickAction(lua_State* state);
int SetButtonOnClickedAction(lua_State* state);
int GetButtonOnClickAction(lua_State* state);
int GetButtonOnClickedAction(lua_State* state);

// List rows, cells, columns and selection.
int GetListItemCount(lua_State* state);
int AddListItem(lua_State* state);
int RemoveListItemAt(lua_State* state);
int SelectListItemAt(lua_State* state);
int EnableListItemSelectionAt(lua_State* state);
int RemoveListAllItems(lua_State* state);
int SelectListAllItems(lua_State* state);
int GetListItemTextAt(lua_State* state);
int GetListItemIconAt(lua_State* state);
int GetListItemChildAt(lua_State* state);
int SetListItemTextAt(lua_State* state);
int SetListItemIconAt(lua_State* state);
int SetListItemChildAt(lua_State* state);
int GetListColumnCount(lua_State* state);
int AddListColumn(lua_State* state);
int RemoveListColumnAt(lua_State* state);
int SetListColumnTextAlignmentAt(lua_State* state);
int SetListColumnWidthAt(lua_State* state);
int GetListColumnWidthAt(lua_State* state);
int EnableListSelection(lua_State* state);
int EnableListSingleSelection(lua_State* state);
int EnableListSingleSelectionToggling(lua_State* state);
int GetListSelectedItemCount(lua_State* state);
int GetListSelectedItemAt(lua_State* state);
int SetListOnSelectionChangedAction(lua_State* state);

// List appearance, text and scrolling.
int SetListItemsHeight(lua_State* state);
int GetListItemsHeight(lua_State* state);
int SetListItemsBackgroundImage(lua_State* state);
int GetListItemsBackgroundImageName(lua_State* state);
int SetListItemsBackgroundColor(lua_State* state);
int SetListItemsBackgroundColorOdd(lua_State* state);
int GetListItemsBackgroundColorOdd(lua_State* state);
int SetListItemsBackgroundColorEven(lua_State* state);
int GetListItemsBackgroundColorEven(lua_State* state);
int SetListItemsBackgroundImageSelected(lua_State* state);
int GetListItemsBackgroundImageSelectedName(lua_State* state);
int SetListItemsBackgroundColorSelected(lua_State* state);
int GetListItemsBackgroundColorSelected(lua_State* state);
int SetListItemsForegroundColorSelected(lua_State* state);
int GetListItemsForegroundColorSelected(lua_State* state);
int SetListTextLeftMargin(lua_State* state);
int GetListTextLeftMargin(lua_State* state);
int SetListTextRightMargin(lua_State* state);
int GetListTextRightMargin(lua_State* state);
int SetListTextHeight(lua_State* state);
int GetListTextHeight(lua_State* state);
int SetListTextLetterSpacing(lua_State* state);
int GetListTextLetterSpacing(lua_State* state);
int SetListTextLineSpacing(lua_State* state);
int GetListTextLineSpacing(lua_State* state);
int SetListTextFont(lua_State* state);
int GetListTextFontName(lua_State* state);
int SetListTextCase(lua_State* state);
int GetListTextCase(lua_State* state);
int SetListTextEncoding(lua_State* state);
int GetListTextEncoding(lua_State* state);
int SetListTextDirection(lua_State* state);
int GetListTextDirection(lua_State* state);
int SetListIconsHeight(lua_State* state);
int EnableListSmoothScrolling(lua_State* state);
int EnableListFingerScrolling(lua_State* state);
int EnableListMouseWheelHandling(lua_State* state);
int SetListFingerScrollingInertia(lua_State* state);
int GetListFingerScrollingInertia(lua_State* state);
int SetListVerticalScrollPos(lua_State* state);
int GetListVerticalScrollPos(lua_State* state);
int SetListVerticalScrollBarWidth(lua_State* state);
int SetListVerticalScrollBarArrowHeight(lua_State* state);
int SetListScrollBarBackgroundColor(lua_State* state);
int SetListScrollBarForegroundColor(lua_State* state);
int SetListScrollBarArrowColor(lua_State* state);
int SetListScrollBarBackgroundImages(lua_State* state);
int SetListScrollBarForegroundImages(lua_State* state);
int SetListScrollBarArrowImages(lua_State* state);

// Movies, render maps, pixel maps, progress bars and sliders
// (AIScriptAPI_HUDMedia.cpp).
int SetMovieClip(lua_State* state);
// An empty path has no clearing case here: it goes to the player like any other, after the old
// movie is dropped.
int SetMovieExternalClip(lua_State* state);
int SetMovieOnStopAction(lua_State* state);
// The movie's fraction times 255, not rounded: 0.5 reads as 127.5.
int GetMovieBufferingProgress(lua_State* state);
int GetMoviePlaybackProgress(lua_State* state);
// The movie's cursor times 1000: 2.5 reads as 2500.
int GetMoviePlaybackCursor(lua_State* state);
// The sign is tested before the cut to a byte: -1 switches keying off, while 300 keys with 44.
int SetMovieTransparentColor(lua_State* state);
int PlayMovie(lua_State* state);
int PauseMovie(lua_State* state);
int StopMovie(lua_State* state);
// The script gets no result, so only getRenderMapName can tell it whether the name was found.
int SetRenderMap(lua_State* state);
int GetRenderMapName(lua_State* state);
int SetPixelMap(lua_State* state);
int GetPixelMapName(lua_State* state);
int GetPixelMap(lua_State* state);
// The value wraps instead of being clamped: 256 stores 0 and -1 stores 255.
int SetProgressValue(lua_State* state);
int GetProgressValue(lua_State* state);
int SetProgressType(lua_State* state);
// Reads through GetSliderType, since both kinds keep their type in the same byte.
int GetProgressType(lua_State* state);
int SetSliderType(lua_State* state);
int GetSliderType(lua_State* state);
// Both ends are cut to 16 bits separately, so 40000 becomes -25536, and their order is not
// checked.
int SetSliderRange(lua_State* state);
// Pushes two values on both paths, so the result count of 2 holds for a component that is no
// slider.
int GetSliderRange(lua_State* state);
// With a range of 10 to 20, 35 gives 20 and 3 gives 10; with minimum 20 and maximum 10, 15 is
// capped to 10 and then raised to 20. Clamping must precede the 16-bit cut: in a range of 0 to
// 100, -40000 gives 0, but cut first it would turn into 25536 and end at 100.
int SetSliderValue(lua_State* state);
// A result of 0 can also mean that the component is no slider.
int GetSliderValue(lua_State* state);
// True for an image set or cleared; false for an unknown name or a component that is no slider.
int SetSliderThumbImage(lua_State* state);
// Writes kind action 2 without testing the kind, so on another component it replaces whatever
// action that slot holds.
int SetSliderOnChangedAction(lua_State* state);

} // namespace HUDPackage
} // namespace EngineCore
} // namespace Orrery
