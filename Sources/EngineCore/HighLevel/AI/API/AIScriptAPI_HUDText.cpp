// The "hud" package's text, edit, check, button, label icon and list
// bindings; the table that lists them is in AIScriptAPI_HUD.cpp.
#include "AIScriptAPI_HUDBindings.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <lua.h>

#include <cmath>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

namespace HUDPackage {

// Text heights and spacings, list rows, icons, margins, columns and scroll
// bars: percent for scripts, fractions for the engine.
using HUDAPI::kFractionToPercent;
using HUDAPI::kPercentToFraction;

// An unsigned number's low byte (alignments, case, encoding, direction).
uint8_t ReadByte(lua_State* state, int slot) { return static_cast<uint8_t>(ReadIndex(state, slot)); }

// Percent in slot 2 as a fraction.
float ReadPercent(lua_State* state) { return ReadNumber(state, 2) * kPercentToFraction; }

// SetNamedResource for a texture.
template <typename Set>
int SetNamedTexture(lua_State* state, int slot, Set set)
{
    return SetNamedResource<GFXTexture>(state, slot, kResourceTypeTexture, set);
}

// The value of a component read by get, byDefault for a bad handle.
template <typename Get>
int ReturnNumberOf(lua_State* state, Get get, float byDefault = 0.0f)
{
    LuaStackCheck check(state);
    const HUDElement* element = ResolveComponent(state, 1);
    PushNumber(state, element ? get(*element) : byDefault);
    return check.Return(1);
}

template <typename Get>
int ReturnBooleanOf(lua_State* state, Get get)
{
    LuaStackCheck check(state);
    const HUDElement* element = ResolveComponent(state, 1);
    PushBoolean(state, element && get(*element));
    return check.Return(1);
}

template <typename Get>
int ReturnTextOf(lua_State* state, Get get)
{
    LuaStackCheck check(state);
    const HUDElement* element = ResolveComponent(state, 1);
    PushText(state, element ? get(*element) : String());
    return check.Return(1);
}

template <typename Get>
int ReturnResourceNameOf(lua_State* state, Get get)
{
    LuaStackCheck check(state);
    const HUDElement* element = ResolveComponent(state, 1);
    PushResourceName(state, element ? get(*element) : nullptr);
    return check.Return(1);
}

// Runs set on the component of a good handle; returns no value.
template <typename Set>
int ApplyToComponent(lua_State* state, Set set)
{
    LuaStackCheck check(state);
    if (HUDElement* element = ResolveComponent(state, 1))
        set(*element);
    return check.Return(0);
}

// A colour setter and getter of the component.
template <void (HUDElement::*Set)(GFXColor)>
int SetComponentColorOf(lua_State* state)
{
    return ApplyToComponent(state, [state](HUDElement& e) { (e.*Set)(ReadPackedColor(state, 2)); });
}

template <GFXColor (HUDElement::*Get)() const>
int GetComponentColorOf(lua_State* state)
{
    LuaStackCheck check(state);
    const HUDElement* element = ResolveComponent(state, 1);
    return check.Return(PushColor(state, element ? (element->*Get)() : 0));
}

template <void (HUDElement::*Set)(bool)>
int SetComponentSwitchOf(lua_State* state)
{
    return ApplyToComponent(state, [state](HUDElement& e) { (e.*Set)(ReadBoolean(state, 2)); });
}

// A percent setter of one float field.
template <void (HUDElement::*Set)(float)>
int SetPercentOf(lua_State* state)
{
    LuaStackCheck check(state);
    HUDAPI::SetPercent(ResolveComponent(state, 1), Set, ReadNumber(state, 2));
    return check.Return(0);
}

template <float (HUDElement::*Get)() const>
int GetPercentOf(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, HUDAPI::GetPercent(ResolveComponent(state, 1), Get));
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// The text family

// Pushes what one call of the family gives; returns the count pushed.
int PushTextResult(lua_State* state, const HUDAPI::TextResult& result)
{
    switch (result.type)
    {
    case HUDAPI::TextResult::kText:
        PushText(state, result.text);
        return 1;
    case HUDAPI::TextResult::kNumbers:
        for (uint32_t i = 0; i < result.numberCount; ++i)
            PushNumber(state, result.numbers[i]);
        return static_cast<int>(result.numberCount);
    case HUDAPI::TextResult::kBoolean:
        PushBoolean(state, result.boolean);
        return 1;
    default:
        return 0;
    }
}

int TextMember(lua_State* state, uint32_t property, uint32_t kind)
{
    LuaStackCheck check(state);
    HUDElement* element = ResolveComponent(state, 1);
    const String text = HUDAPI::TextPropertyTakesText(property) ? ReadString(state, 2) : String();
    const HUDAPI::TextResult result =
        HUDAPI::TextMember(element, property, kind, text, ReadNumber(state, 2), ReadNumber(state, 3));
    return check.Return(PushTextResult(state, result));
}

// hud.enable{Label,Edit,Check,Button,List}TextAntialiasing ( hComponent, bEnable )
int EnableTextAntialiasing(lua_State* state)
{
    return ApplyToComponent(state, [state](HUDElement& e)
                            { e.SetFlag(HUDElement::kFlagTextAntialiasing, ReadBoolean(state, 2)); });
}

// hud.is{Label,Edit,Check,Button,List}TextAntialiasingEnabled ( hComponent )
int IsTextAntialiasingEnabled(lua_State* state)
{
    return ReturnBooleanOf(state, [](const HUDElement& e) { return e.HasFlags(HUDElement::kFlagTextAntialiasing); });
}

// hud.get{Label,Edit,Check,Button}TextTotalLineCount ( hComponent )
int GetTextTotalLineCount(lua_State* state)
{
    return ReturnNumberOf(state, [](const HUDElement& e) { return static_cast<float>(e.GetTextTotalLineCount()); });
}

} // namespace HUDPackage

namespace HUDAPI {

// Alignments, case, encoding and direction: unsigned, the low byte.
uint8_t TextFamilyByte(float value) { return static_cast<uint8_t>(Math::SaturateToInteger<uint32_t>(value)); }

// The display range: signed, the low 16 bits.
uint16_t TextFamilyLow16(float value) { return static_cast<uint16_t>(Math::SaturateToInteger<int32_t>(value)); }

// Setters of the family (none tests the kind; the edit's text and encoding
// have their own engine setters).
void SetTextFamilyMember(HUDElement& element, uint32_t property, bool edit, const String& text, float first,
                         float second)
{
    // Dispatches over the family's setters.
    switch (property)
    {
    case kSetText:
        edit ? element.SetEditText(text) : element.SetText(text);
        break;
    case kSetTextHeight:
        element.ChangeTextHeight(first * kPercentToFraction);
        break;
    case kSetTextLetterSpacing:
        element.ChangeTextLetterSpacing(first * kPercentToFraction);
        break;
    case kSetTextLineSpacing:
        element.ChangeTextLineSpacing(first * kPercentToFraction);
        break;
    case kSetTextAlignment:
        element.ChangeTextAlignment(TextFamilyByte(first), TextFamilyByte(second));
        break;
    case kSetTextCase:
        element.ChangeTextCase(TextFamilyByte(first));
        break;
    case kSetTextEncoding:
        edit ? element.SetEditTextEncoding(TextFamilyByte(first)) : element.SetTextEncoding(TextFamilyByte(first));
        break;
    case kSetTextDirection:
        element.ChangeTextDirection(TextFamilyByte(first));
        break;
    case kSetTextDisplayRange:
        // The start and the count of characters shown.
        element.ChangeTextDisplayRange(TextFamilyLow16(first), TextFamilyLow16(second));
        break;
    default:
        break;
    }
}

// Getters of the family; a bad handle gives the defaults.
TextResult GetTextFamilyMember(const HUDElement* element, uint32_t property)
{
    TextResult result;
    result.type = TextResult::kNumbers;
    result.numberCount = 1;
    float* numbers = result.numbers;
    // Dispatches over the family's getters.
    switch (property)
    {
    case kGetText:
        result.type = TextResult::kText;
        result.text = element ? element->GetText() : String();
        break;
    case kGetTextHeight:
        numbers[0] = element ? element->GetTextHeight() * kFractionToPercent : 0.0f;
        break;
    case kGetTextLetterSpacing:
        numbers[0] = element ? element->GetTextLetterSpacing() * kFractionToPercent : 0.0f;
        break;
    case kGetTextLineSpacing:
        numbers[0] = element ? element->GetTextLineSpacing() * kFractionToPercent : 0.0f;
        break;
    case kGetTextAlignment:
        numbers[0] = element ? element->GetHorizontalAlignment() : 0.0f;
        numbers[1] = element ? element->GetVerticalAlignment() : 0.0f;
        result.numberCount = 2;
        break;
    case kGetTextCase:
        numbers[0] = element ? element->GetTextCase() : 0.0f;
        break;
    case kGetTextEncoding:
        numbers[0] = element ? element->GetTextEncoding() : 0.0f;
        break;
    case kGetTextDirection:
        numbers[0] = element ? element->GetTextDirection() : 0.0f;
        break;
    case kGetTextDisplayRange:
        numbers[0] = element ? element->GetTextDisplayStart() : 0.0f;
        numbers[1] = element ? element->GetTextDisplayCount() : static_cast<float>(HUDElement::kAllCharacters);
        result.numberCount = 2;
        break;
    case kGetFontName:
        result.type = TextResult::kText;
        result.text = element && element->GetFont() ? element->GetFont()->GetName() : String();
        break;
    default:
        result.type = TextResult::kNone;
        result.numberCount = 0;
        break;
    }
    return result;
}

TextResult TextMember(HUDElement* element, uint32_t property, uint32_t kind, const String& text, float first,
                      float second)
{
    if (property == kSetFont)
    {
        TextResult result;
        result.type = TextResult::kBoolean;
        result.boolean = element && SetNamedResource<GFXFont>(text, kResourceTypeFont, [element](GFXFont* f)
                                                              { element->SetFont(f); }) >= 0;
        return result;
    }
    if (property % 2 != 0)
        return GetTextFamilyMember(element, property);
    if (element)
        SetTextFamilyMember(*element, property, kind == kTextKindEdit, text, first, second);
    return TextResult();
}

} // namespace HUDAPI

namespace HUDPackage {

// ---------------------------------------------------------------------------
// Edits, checks, buttons and label icons

// hud.setLabelIcon ( hComponent, sIconName )
int SetLabelIcon(lua_State* state)
{
    LuaStackCheck check(state);
    HUDElement* element = ResolveComponent(state, 1);
    PushBoolean(state,
                element && SetNamedTexture(state, 2, [element](GFXTexture* t) { element->SetLabelIcon(t); }) >= 0);
    return check.Return(1);
}

// hud.setEditTextMaxLength ( hComponent, nLength ): the text is not cut.
int SetEditTextMaxLength(lua_State* state)
{
    LuaStackCheck check(state);
    HUDAPI::SetEditTextMaxLength(ResolveComponent(state, 1), ReadInteger(state, 2));
    return check.Return(0);
}

// hud.getEditTextMaxLength ( hComponent )
int GetEditTextMaxLength(lua_State* state)
{
    return ReturnNumberOf(state, [](const HUDElement& e) { return static_cast<float>(e.GetEditMaxLength()); });
}

// A kind action slot (1 or 2) set from the action in slot 2.
template <uint32_t Which>
int SetKindActionOf(lua_State* state)
{
    LuaStackCheck check(state);
    HUDAPI::SetKindAction(ResolveComponent(state, 1), Which, ResolveAction(state, 2));
    return check.Return(0);
}

template <uint32_t Which>
int GetKindActionOf(lua_State* state)
{
    LuaStackCheck check(state);
    const HUDElement* element = ResolveComponent(state, 1);
    PushHandle(state, AIScriptHost::kHandleHUDAction, element ? element->GetKindAction(Which) : nullptr);
    return check.Return(1);
}

// hud.setEditOnChangedAction ( hComponent, hAction )
int SetEditOnChangedAction(lua_State* state) { return SetKindActionOf<2>(state); }
// hud.setCheckOnCheckedAction ( hComponent, hAction )
int SetCheckOnCheckedAction(lua_State* state) { return SetKindActionOf<1>(state); }
// hud.setCheckOnUncheckedAction ( hComponent, hAction )
int SetCheckOnUncheckedAction(lua_State* state) { return SetKindActionOf<2>(state); }
// hud.setButtonOnClickAction ( hComponent, hAction )
int SetButtonOnClickAction(lua_State* state) { return SetKindActionOf<1>(state); }
// hud.setButtonOnClickedAction ( hComponent, hAction )
int SetButtonOnClickedAction(lua_State* state) { return SetKindActionOf<2>(state); }
// hud.getButtonOnClickAction ( hComponent )
int GetButtonOnClickAction(lua_State* state) { return GetKindActionOf<1>(state); }
// hud.getButtonOnClickedAction ( hComponent )
int GetButtonOnClickedAction(lua_State* state) { return GetKindActionOf<2>(state); }

// hud.setEditSecure ( hComponent, bSecure )
int SetEditSecure(lua_State* state) { return SetComponentSwitchOf<&HUDElement::SetEditSecure>(state); }

// hud.isEditSecure ( hComponent ): the bit a check calls checked.
int IsEditSecure(lua_State* state)
{
    return ReturnBooleanOf(state, [](const HUDElement& e) { return e.IsEditSecure(); });
}

// hud.setCheckState ( hComponent, bChecked ): no action starts.
int SetCheckState(lua_State* state) { return SetComponentSwitchOf<&HUDElement::SetCheckState>(state); }

// hud.getCheckState ( hComponent )
int GetCheckState(lua_State* state)
{
    return ReturnBooleanOf(state, [](const HUDElement& e) { return e.GetCheckState(); });
}

// hud.setEditCursorPosition ( hComponent, nPosition )
int SetEditCursorPosition(lua_State* state)
{
    LuaStackCheck check(state);
    HUDAPI::SetEditCursorPosition(ResolveComponent(state, 1), ReadInteger(state, 2));
    return check.Return(0);
}

// hud.getEditCursorPosition ( hComponent )
int GetEditCursorPosition(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, HUDAPI::GetEditCursorPosition(ResolveComponent(state, 1)));
    return check.Return(1);
}

// hud.getEditTextBeforeCursor ( hComponent )
int GetEditTextBeforeCursor(lua_State* state)
{
    LuaStackCheck check(state);
    PushText(state, HUDAPI::GetEditTextBeforeCursor(ResolveComponent(state, 1)));
    return check.Return(1);
}

// hud.getEditTextAfterCursor ( hComponent )
int GetEditTextAfterCursor(lua_State* state)
{
    LuaStackCheck check(state);
    PushText(state, HUDAPI::GetEditTextAfterCursor(ResolveComponent(state, 1)));
    return check.Return(1);
}

// hud.setCheckIcons ( hComponent, sCheckedIconName, sUncheckedIconName )
int SetCheckIcons(lua_State* state)
{
    LuaStackCheck check(state);
    HUDElement* element = ResolveComponent(state, 1);
    PushBoolean(state, HUDAPI::SetCheckIcons(element, ReadString(state, 2), ReadString(state, 3)));
    return check.Return(1);
}

} // namespace HUDPackage

namespace HUDAPI {

void SetEditTextMaxLength(HUDElement* element, int32_t length)
{
    if (element)
        element->ChangeEditMaxLength(static_cast<uint16_t>(length));
}

void SetEditCursorPosition(HUDElement* element, int32_t position)
{
    // A negative position read unsigned: the end of the text.
    if (HUDElement* edit = EditOf(element))
        edit->SetEditCursorPosition(static_cast<uint32_t>(position), true);
}

uint32_t GetEditCursorPosition(const HUDElement* element)
{
    const HUDElement* edit = EditOf(element);
    return edit ? edit->GetEditCursorPosition(true) : 0;
}

String GetEditTextBeforeCursor(const HUDElement* element)
{
    const HUDElement* edit = EditOf(element);
    return edit ? edit->GetEditTextBeforeCursor() : String();
}

String GetEditTextAfterCursor(const HUDElement* element)
{
    const HUDElement* edit = EditOf(element);
    return edit ? edit->GetEditTextAfterCursor() : String();
}

void SetKindAction(HUDElement* element, uint32_t which, HUDAction* action)
{
    if (element && action)
        element->SetKindAction(which, action);
}

bool SetCheckIcons(HUDElement* element, const String& checked, const String& unchecked)
{
    if (!element)
        return false;
    // Both names are tried; clearing (0) or not finding (-1) does not count.
    const bool on = SetNamedResource<GFXTexture>(checked, kResourceTypeTexture,
                                                 [element](GFXTexture* t) { element->SetCheckCheckedIcon(t); }) > 0;
    const bool off = SetNamedResource<GFXTexture>(unchecked, kResourceTypeTexture,
                                                  [element](GFXTexture* t) { element->SetCheckUncheckedIcon(t); }) > 0;
    return on || off;
}

} // namespace HUDAPI

namespace HUDPackage {

// ---------------------------------------------------------------------------
// List rows, cells, columns and selection

} // namespace HUDPackage

namespace HUDAPI {

// Below this a row number selects nothing: -1 must not read as row 0.
const float kLeastSelectableRow = -0.000001f;

void SetPercent(HUDElement* element, void (HUDElement::*set)(float), float percent)
{
    if (element)
        (element->*set)(percent * kPercentToFraction);
}

float GetPercent(const HUDElement* element, float (HUDElement::*get)() const)
{
    return element ? (element->*get)() * kFractionToPercent : 0.0f;
}

void SelectListItemAt(HUDElement* list, float row, bool select)
{
    if (list && row > kLeastSelectableRow)
        list->SelectListItemAt(Math::SaturateToInteger<uint32_t>(row), select);
}

bool SetListItemIconAt(HUDElement* list, uint32_t row, uint32_t column, const String& icon)
{
    if (!list || row >= list->GetListItemCount() || column >= HUDElement::kListMaxCells)
        return false;
    return SetNamedResource<GFXTexture>(icon, kResourceTypeTexture,
                                        [=](GFXTexture* t) { list->SetListItemIconAt(row, column, t); }) > 0;
}

bool SetListItemChildAt(HUDElement* list, uint32_t row, uint32_t column, HUDElement* child)
{
    if (!list || row >= list->GetListItemCount() || column >= HUDElement::kListMaxCells)
        return false;
    list->SetListItemChildAt(row, column, child);
    return !child || child->GetParent() == list;
}

float AddListColumn(HUDElement* list)
{
    return static_cast<float>(static_cast<uint32_t>(list ? list->AddListColumn() : -1));
}

void SetListColumnTextAlignmentAt(HUDElement* list, uint32_t column, uint8_t horizontal, uint8_t vertical)
{
    if (!list)
        return;
    list->SetListColumnHAlignmentAt(column, horizontal);
    list->SetListColumnVAlignmentAt(column, vertical);
}

void SetListColumnWidthAt(HUDElement* list, uint32_t column, float percent)
{
    if (list)
        list->SetListColumnWidthAt(column, percent * kPercentToFraction);
}

float GetListColumnWidthAt(const HUDElement* list, uint32_t column)
{
    return list ? list->GetListColumnWidthAt(column) * kFractionToPercent : 0.0f;
}

} // namespace HUDAPI

namespace HUDPackage {

// hud.getListItemCount ( hComponent )
int GetListItemCount(lua_State* state)
{
    return ReturnNumberOf(state, [](const HUDElement& e) { return static_cast<float>(e.GetListItemCount()); });
}

// hud.addListItem ( hComponent, sText ): the new row, nil when refused.
int AddListItem(lua_State* state)
{
    LuaStackCheck check(state);
    HUDElement* element = ResolveComponent(state, 1);
    const int32_t row = element ? element->AddListItem(ReadString(state, 2), nullptr) : -1;
    if (row >= 0)
        PushInteger(state, row);
    else
        lua_pushnil(state);
    return check.Return(1);
}

// hud.removeListItemAt ( hComponent, nItem ): -1 reads as row 0.
int RemoveListItemAt(lua_State* state)
{
    return ApplyToComponent(state, [state](HUDElement& e) { e.RemoveListItemAt(ReadIndex(state, 2)); });
}

// hud.selectListItemAt ( hComponent, nItem, bSelect ): a negative row is
// ignored rather than read as row 0.
int SelectListItemAt(lua_State* state)
{
    LuaStackCheck check(state);
    HUDAPI::SelectListItemAt(ResolveComponent(state, 1), ReadNumber(state, 2), ReadBoolean(state, 3));
    return check.Return(0);
}

// hud.enableListItemSelectionAt ( hComponent, nItem, bEnable )
int EnableListItemSelectionAt(lua_State* state)
{
    return ApplyToComponent(state, [state](HUDElement& e)
                            { e.SetListItemDisabledAt(ReadIndex(state, 2), !ReadBoolean(state, 3)); });
}

// hud.removeListAllItems ( hComponent )
int RemoveListAllItems(lua_State* state)
{
    return ApplyToComponent(state, [](HUDElement& e) { e.RemoveAllListItems(); });
}

// hud.selectListAllItems ( hComponent, bSelect )
int SelectListAllItems(lua_State* state) { return SetComponentSwitchOf<&HUDElement::SelectAllListItems>(state); }

// hud.getListItemTextAt ( hComponent, nItem, nColumn )
int GetListItemTextAt(lua_State* state)
{
    return ReturnTextOf(state, [state](const HUDElement& e)
                        { return e.GetListItemTextAt(ReadIndex(state, 2), ReadIndex(state, 3)); });
}

// hud.getListItemIconAt ( hComponent, nItem, nColumn )
int GetListItemIconAt(lua_State* state)
{
    return ReturnResourceNameOf(
        state, [state](const HUDElement& e) { return e.GetListItemIconAt(ReadIndex(state, 2), ReadIndex(state, 3)); });
}

// hud.getListItemChildAt ( hComponent, nItem, nColumn ): answers nothing.
int GetListItemChildAt(lua_State* state)
{
    LuaStackCheck check(state);
    ResolveComponent(state, 1);
    ReadIndex(state, 2);
    ReadIndex(state, 3);
    return check.Return(0);
}

// The list of slot 1 when the row of slot 2 exists; the cell's column
// (slot 3) must lie below the cells a row may have.
HUDElement* ResolveListCell(lua_State* state, uint32_t& row, uint32_t& column)
{
    HUDElement* element = ResolveComponent(state, 1);
    row = ReadIndex(state, 2);
    column = ReadIndex(state, 3);
    return element && row < element->GetListItemCount() ? element : nullptr;
}

// hud.setListItemTextAt ( hComponent, nItem, nColumn, sText )
int SetListItemTextAt(lua_State* state)
{
    LuaStackCheck check(state);
    uint32_t row = 0, column = 0;
    if (HUDElement* list = ResolveListCell(state, row, column))
        list->SetListItemTextAt(row, column, ReadString(state, 4));
    return check.Return(0);
}

// hud.setListItemIconAt ( hComponent, nItem, nColumn, sIcon ): false when the
// name clears the icon, is not found or the column is past the bound.
int SetListItemIconAt(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, HUDAPI::SetListItemIconAt(ResolveComponent(state, 1), ReadIndex(state, 2), ReadIndex(state, 3),
                                                 ReadString(state, 4)));
    return check.Return(1);
}

// hud.setListItemChildAt ( hComponent, nItem, nColumn, hChild ): a child that
// does not resolve empties the cell. False when the list refuses the child
// (itself, a parent, another HUD's) or the column is past the bound.
int SetListItemChildAt(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, HUDAPI::SetListItemChildAt(ResolveComponent(state, 1), ReadIndex(state, 2),
                                                  ReadIndex(state, 3), ResolveComponent(state, 4)));
    return check.Return(1);
}

// hud.getListColumnCount ( hComponent )
int GetListColumnCount(lua_State* state)
{
    return ReturnNumberOf(state, [](const HUDElement& e) { return static_cast<float>(e.GetListColumnCount()); });
}

// hud.addListColumn ( hComponent ): a failure answers -1 read unsigned as a
// float, 4294967296.
int AddListColumn(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, HUDAPI::AddListColumn(ResolveComponent(state, 1)));
    return check.Return(1);
}

// hud.removeListColumnAt ( hComponent, nColumn ): columns are never removed.
int RemoveListColumnAt(lua_State* state)
{
    LuaStackCheck check(state);
    IgnoreArguments(state, 2, "n");
    if (ResolveComponent(state, 1))
        Log::Error(kLogCategoryScripting, "TODO");
    return check.Return(0);
}

// hud.setListColumnTextAlignmentAt ( hComponent, nColumn, kHAlignment, kVAlignment )
int SetListColumnTextAlignmentAt(lua_State* state)
{
    LuaStackCheck check(state);
    HUDAPI::SetListColumnTextAlignmentAt(ResolveComponent(state, 1), ReadIndex(state, 2), ReadByte(state, 3),
                                         ReadByte(state, 4));
    return check.Return(0);
}

// hud.setListColumnWidthAt ( hComponent, nColumn, nWidth ): past the columns
// ignored.
int SetListColumnWidthAt(lua_State* state)
{
    LuaStackCheck check(state);
    HUDAPI::SetListColumnWidthAt(ResolveComponent(state, 1), ReadIndex(state, 2), ReadNumber(state, 3));
    return check.Return(0);
}

// hud.getListColumnWidthAt ( hComponent, nColumn ): 0 past the columns.
int GetListColumnWidthAt(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, HUDAPI::GetListColumnWidthAt(ResolveComponent(state, 1), ReadIndex(state, 2)));
    return check.Return(1);
}

// hud.enableListSelection ( hComponent, bEnable ): disabling deselects all.
int EnableListSelection(lua_State* state) { return SetComponentSwitchOf<&HUDElement::EnableListSelection>(state); }
// hud.enableListSingleSelection ( hComponent, bEnable )
int EnableListSingleSelection(lua_State* state)
{
    return SetComponentSwitchOf<&HUDElement::EnableListSingleSelection>(state);
}
// hud.enableListSingleSelectionToggling ( hComponent, bEnable )
int EnableListSingleSelectionToggling(lua_State* state)
{
    return SetComponentSwitchOf<&HUDElement::EnableListSingleSelectionToggling>(state);
}

// hud.getListSelectedItemCount ( hComponent )
int GetListSelectedItemCount(lua_State* state)
{
    return ReturnNumberOf(state, [](const HUDElement& e) { return static_cast<float>(e.GetListSelectedItemCount()); });
}

// hud.getListSelectedItemAt ( hComponent, nIndex ): -1 past the selection.
int GetListSelectedItemAt(lua_State* state)
{
    return ReturnNumberOf(state, [state](const HUDElement& e)
                          { return static_cast<float>(e.GetListSelectedItemAt(ReadIndex(state, 2))); });
}

// hud.setListOnSelectionChangedAction ( hComponent, hAction ): nil clears.
int SetListOnSelectionChangedAction(lua_State* state)
{
    return ApplyToComponent(state,
                            [state](HUDElement& e) { e.SetListOnSelectionChangedAction(ResolveAction(state, 2)); });
}

// ---------------------------------------------------------------------------
// List appearance, text and scrolling

} // namespace HUDPackage

namespace HUDAPI {

// Below this the scroll maximum counts as 0 (nothing to scroll).
const float kSmallestScrollMax = 0.000001f;

void SetListRowImage(HUDElement* list, void (HUDElement::*set)(GFXTexture*), const String& name)
{
    if (list)
        SetNamedResource<GFXTexture>(name, kResourceTypeTexture, [=](GFXTexture* t) { (list->*set)(t); });
}

void SetListItemsBackgroundColor(HUDElement* list, GFXColor color)
{
    if (!list)
        return;
    list->SetListItemsBackgroundColorOdd(color);
    list->SetListItemsBackgroundColorEven(color);
}

bool SetListTextFont(HUDElement* list, const String& name)
{
    return list &&
           SetNamedResource<GFXFont>(name, kResourceTypeFont, [=](GFXFont* f) { list->SetListTextFont(f); }) >= 0;
}

void SetListVerticalScrollPercent(HUDElement* list, float percent)
{
    if (list)
        list->SetListVerticalScrollPos(percent * list->GetListVerticalScrollMax() * kPercentToFraction);
}

float GetListVerticalScrollPercent(const HUDElement* list)
{
    if (!list)
        return 0.0f;
    const float maximum = list->GetListVerticalScrollMax();
    const float inverse = std::fabs(maximum) < kSmallestScrollMax ? 0.0f : 1.0f / maximum;
    return list->GetListVerticalScrollPos() * inverse * kFractionToPercent;
}

bool SetListScrollBarImages(HUDElement* list, const uint8_t* parts, const String* names, uint32_t count)
{
    bool any = false;
    for (uint32_t i = 0; list && i < count; ++i)
    {
        const uint8_t part = parts[i];
        any = SetNamedResource<GFXTexture>(names[i], kResourceTypeTexture,
                                           [=](GFXTexture* t) { list->SetListScrollBarImage(part, t); }) >= 0 ||
              any;
    }
    return any;
}

} // namespace HUDAPI

namespace HUDPackage {

// hud.setListItemsHeight, getListItemsHeight ( hComponent [, nHeight] )
int SetListItemsHeight(lua_State* state) { return SetPercentOf<&HUDElement::SetListItemsHeight>(state); }
int GetListItemsHeight(lua_State* state) { return GetPercentOf<&HUDElement::GetListItemsHeight>(state); }

// A row background image setter: looked up and set as the others, but the
// script sees no result.
template <void (HUDElement::*Set)(GFXTexture*)>
int SetRowImageOf(lua_State* state)
{
    LuaStackCheck check(state);
    HUDAPI::SetListRowImage(ResolveComponent(state, 1), Set, ReadString(state, 2));
    return check.Return(0);
}

// hud.setListItemsBackgroundImage ( hComponent, sImage )
int SetListItemsBackgroundImage(lua_State* state)
{
    return SetRowImageOf<&HUDElement::SetListItemsBackgroundImage>(state);
}
// hud.getListItemsBackgroundImageName ( hComponent )
int GetListItemsBackgroundImageName(lua_State* state)
{
    return ReturnResourceNameOf(state, [](const HUDElement& e) { return e.GetListItemsBackgroundImage(); });
}
// hud.setListItemsBackgroundImageSelected ( hComponent, sImage )
int SetListItemsBackgroundImageSelected(lua_State* state)
{
    return SetRowImageOf<&HUDElement::SetListItemsBackgroundImageSelected>(state);
}
// hud.getListItemsBackgroundImageSelectedName ( hComponent )
int GetListItemsBackgroundImageSelectedName(lua_State* state)
{
    return ReturnResourceNameOf(state, [](const HUDElement& e) { return e.GetListItemsBackgroundImageSelected(); });
}

// hud.setListItemsBackgroundColor ( hComponent, nRed, nGreen, nBlue, nAlpha ):
// odd and even rows alike.
int SetListItemsBackgroundColor(lua_State* state)
{
    LuaStackCheck check(state);
    HUDAPI::SetListItemsBackgroundColor(ResolveComponent(state, 1), ReadPackedColor(state, 2));
    return check.Return(0);
}

// hud.set/getListItemsBackgroundColorOdd, Even, Selected and
// ListItemsForegroundColorSelected ( hComponent [, nRed, nGreen, nBlue, nAlpha] )
int SetListItemsBackgroundColorOdd(lua_State* state)
{
    return SetComponentColorOf<&HUDElement::SetListItemsBackgroundColorOdd>(state);
}
int GetListItemsBackgroundColorOdd(lua_State* state)
{
    return GetComponentColorOf<&HUDElement::GetListItemsBackgroundColorOdd>(state);
}
int SetListItemsBackgroundColorEven(lua_State* state)
{
    return SetComponentColorOf<&HUDElement::SetListItemsBackgroundColorEven>(state);
}
int GetListItemsBackgroundColorEven(lua_State* state)
{
    return GetComponentColorOf<&HUDElement::GetListItemsBackgroundColorEven>(state);
}
int SetListItemsBackgroundColorSelected(lua_State* state)
{
    return SetComponentColorOf<&HUDElement::SetListItemsBackgroundColorSelected>(state);
}
int GetListItemsBackgroundColorSelected(lua_State* state)
{
    return GetComponentColorOf<&HUDElement::GetListItemsBackgroundColorSelected>(state);
}
int SetListItemsForegroundColorSelected(lua_State* state)
{
    return SetComponentColorOf<&HUDElement::SetListItemsForegroundColorSelected>(state);
}
int GetListItemsForegroundColorSelected(lua_State* state)
{
    return GetComponentColorOf<&HUDElement::GetListItemsForegroundColorSelected>(state);
}

// hud.set/getListTextLeftMargin, RightMargin, Height, LetterSpacing,
// LineSpacing ( hComponent [, nValue] ): plain stores, no layout marked.
int SetListTextLeftMargin(lua_State* state) { return SetPercentOf<&HUDElement::SetTextLeftMargin>(state); }
int GetListTextLeftMargin(lua_State* state) { return GetPercentOf<&HUDElement::GetTextLeftMargin>(state); }
int SetListTextRightMargin(lua_State* state) { return SetPercentOf<&HUDElement::SetTextRightMargin>(state); }
int GetListTextRightMargin(lua_State* state) { return GetPercentOf<&HUDElement::GetTextRightMargin>(state); }
int SetListTextHeight(lua_State* state) { return SetPercentOf<&HUDElement::SetTextHeight>(state); }
int GetListTextHeight(lua_State* state) { return GetPercentOf<&HUDElement::GetTextHeight>(state); }
int SetListTextLetterSpacing(lua_State* state) { return SetPercentOf<&HUDElement::SetTextLetterSpacing>(state); }
int GetListTextLetterSpacing(lua_State* state) { return GetPercentOf<&HUDElement::GetTextLetterSpacing>(state); }
int SetListTextLineSpacing(lua_State* state) { return SetPercentOf<&HUDElement::SetTextLineSpacing>(state); }
int GetListTextLineSpacing(lua_State* state) { return GetPercentOf<&HUDElement::GetTextLineSpacing>(state); }

// hud.setListTextFont ( hComponent, sFont )
int SetListTextFont(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, HUDAPI::SetListTextFont(ResolveComponent(state, 1), ReadString(state, 2)));
    return check.Return(1);
}

// hud.getListTextFontName ( hComponent )
int GetListTextFontName(lua_State* state)
{
    return ReturnResourceNameOf(state, [](const HUDElement& e) { return e.GetFont(); });
}

// A byte setter and getter (unsigned, low 8 bits).
template <void (HUDElement::*Set)(uint8_t)>
int SetByteOf(lua_State* state)
{
    return ApplyToComponent(state, [state](HUDElement& e) { (e.*Set)(ReadByte(state, 2)); });
}

template <uint8_t (HUDElement::*Get)() const>
int GetByteOf(lua_State* state)
{
    return ReturnNumberOf(state, [](const HUDElement& e) { return static_cast<float>((e.*Get)()); });
}

// hud.set/getListTextCase, Encoding, Direction ( hComponent [, kValue] )
int SetListTextCase(lua_State* state) { return SetByteOf<&HUDElement::SetTextCase>(state); }
int GetListTextCase(lua_State* state) { return GetByteOf<&HUDElement::GetTextCase>(state); }
int SetListTextEncoding(lua_State* state) { return SetByteOf<&HUDElement::SetListTextEncoding>(state); }
int GetListTextEncoding(lua_State* state) { return GetByteOf<&HUDElement::GetTextEncoding>(state); }
int SetListTextDirection(lua_State* state) { return SetByteOf<&HUDElement::SetTextDirection>(state); }
int GetListTextDirection(lua_State* state) { return GetByteOf<&HUDElement::GetTextDirection>(state); }

// hud.setListIconsHeight ( hComponent, nHeight )
int SetListIconsHeight(lua_State* state) { return SetPercentOf<&HUDElement::SetListIconsHeight>(state); }

// hud.enableListSmoothScrolling, FingerScrolling, MouseWheelHandling ( hComponent, bEnable )
int EnableListSmoothScrolling(lua_State* state)
{
    return SetComponentSwitchOf<&HUDElement::EnableListSmoothScrolling>(state);
}
int EnableListFingerScrolling(lua_State* state)
{
    return SetComponentSwitchOf<&HUDElement::EnableListFingerScrolling>(state);
}
int EnableListMouseWheelHandling(lua_State* state)
{
    return SetComponentSwitchOf<&HUDElement::EnableListMouseWheelHandling>(state);
}

// hud.setListFingerScrollingInertia ( hComponent, nInertia ): the engine
// clamps it.
int SetListFingerScrollingInertia(lua_State* state)
{
    return ApplyToComponent(state, [state](HUDElement& e) { e.SetListFingerScrollingInertia(ReadNumber(state, 2)); });
}

// hud.getListFingerScrollingInertia ( hComponent )
int GetListFingerScrollingInertia(lua_State* state)
{
    return ReturnNumberOf(state, [](const HUDElement& e) { return e.GetListFingerScrollingInertia(); });
}

// hud.setListVerticalScrollPos ( hComponent, nValue ): percent of the
// scroll maximum.
int SetListVerticalScrollPos(lua_State* state)
{
    LuaStackCheck check(state);
    HUDAPI::SetListVerticalScrollPercent(ResolveComponent(state, 1), ReadNumber(state, 2));
    return check.Return(0);
}

// hud.getListVerticalScrollPos ( hComponent ): 0 when nothing scrolls.
int GetListVerticalScrollPos(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, HUDAPI::GetListVerticalScrollPercent(ResolveComponent(state, 1)));
    return check.Return(1);
}

// hud.setListVerticalScrollBarWidth, ArrowHeight ( hComponent, nValue )
int SetListVerticalScrollBarWidth(lua_State* state)
{
    return SetPercentOf<&HUDElement::SetListVerticalScrollBarWidth>(state);
}
int SetListVerticalScrollBarArrowHeight(lua_State* state)
{
    return SetPercentOf<&HUDElement::SetListVerticalScrollBarArrowHeight>(state);
}

// hud.setListScrollBarBackgroundColor, ForegroundColor, ArrowColor
// ( hComponent, nRed, nGreen, nBlue, nAlpha )
int SetListScrollBarBackgroundColor(lua_State* state)
{
    return SetComponentColorOf<&HUDElement::SetListScrollBarBackgroundColor>(state);
}
int SetListScrollBarForegroundColor(lua_State* state)
{
    return SetComponentColorOf<&HUDElement::SetListScrollBarForegroundColor>(state);
}
int SetListScrollBarArrowColor(lua_State* state)
{
    return SetComponentColorOf<&HUDElement::SetListScrollBarArrowColor>(state);
}

// Scroll bar images from slot 2 on, one per scroll bar part: false for a bad
// handle, or when every name was given and none found.
int SetScrollBarImages(lua_State* state, const uint8_t* parts, int count)
{
    LuaStackCheck check(state);
    String names[3];
    for (int i = 0; i < count; ++i)
        names[i] = ReadString(state, 2 + i);
    PushBoolean(state, HUDAPI::SetListScrollBarImages(ResolveComponent(state, 1), parts, names, count));
    return check.Return(1);
}

// hud.setListScrollBarBackgroundImages ( hComponent, sTop, sMiddle, sBottom )
int SetListScrollBarBackgroundImages(lua_State* state)
{
    const uint8_t parts[] = {HUDElement::kScrollBackgroundTop, HUDElement::kScrollBackgroundMiddle,
                             HUDElement::kScrollBackgroundBottom};
    return SetScrollBarImages(state, parts, 3);
}

// hud.setListScrollBarForegroundImages ( hComponent, sTop, sMiddle, sBottom )
int SetListScrollBarForegroundImages(lua_State* state)
{
    const uint8_t parts[] = {HUDElement::kScrollThumbTop, HUDElement::kScrollThumbMiddle,
                             HUDElement::kScrollThumbBottom};
    return SetScrollBarImages(state, parts, 3);
}

// hud.setListScrollBarArrowImages ( hComponent, sTop, sBottom )
int SetListScrollBarArrowImages(lua_State* state)
{
    const uint8_t parts[] = {HUDElement::kScrollArrowTop, HUDElement::kScrollArrowBottom};
    return SetScrollBarImages(state, parts, 2);
}

} // namespace HUDPackage

} // namespace EngineCore
} // namespace Orrery
