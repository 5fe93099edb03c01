// The rules every binding of the package "hud" shares, Lua and native alike:
// which user's tree a call reaches, the percent frame of positions and sizes,
// colour packing and resources given by name. Lua-free; script API layer;
// main thread only.
#pragma once

#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GamePlayer;
class HUDTree;

namespace HUDAPI {

// Scripts place and size in percent of the parent; the engine in its -1..1
// frame.
inline float PercentToPosition(float p) { return p * 0.02f - 1.0f; }
inline float PositionToPercent(float v) { return v * 50.0f + 50.0f; }
inline float PercentToSize(float p) { return p * 0.02f; }
inline float SizeToPercent(float v) { return v * 50.0f; }
// Text heights, spacings and corner radii: percent at the interface.
const float kPercentToFraction = 0.01f;
const float kFractionToPercent = 100.0f;

// Four components, each a truncated signed integer, packed without
// clamping: a component past 255 spills into the one above.
inline GFXColor PackColor(int32_t red, int32_t green, int32_t blue, int32_t alpha)
{
    return (static_cast<uint32_t>(red) << 24) | (static_cast<uint32_t>(green) << 16) |
           (static_cast<uint32_t>(blue) << 8) | static_cast<uint32_t>(alpha);
}

// The user's tree; a remote user has none unless remoteToo.
HUDTree* TreeOf(GamePlayer* user, bool remoteToo = false);
// The user given, else the game's current user (null without a game or one).
GamePlayer* UserOrCurrent(GamePlayer* given);

// A resource given by name as the script wrote it (completed against the
// running model here): out is null for an empty name, which clears. False
// when a name finds nothing of the type; the reference taken is the caller's.
bool FindNamedResource(const String& name, uint32_t type, Resource*& out);
// The named resource handed to set (null for an empty name): 1 when found
// and set, 0 when cleared, -1 when the name finds nothing (set is not
// called). The lookup's reference is released once set has taken its own.
template <typename T, typename Set>
int SetNamedResource(const String& name, uint32_t type, Set set)
{
    Resource* found = nullptr;
    if (!FindNamedResource(name, type, found))
        return -1;
    set(static_cast<T*>(found));
    if (!found)
        return 0;
    found->Release();
    return 1;
}

// ---------------------------------------------------------------------------
// Trees, templates, lookup, focus, sounds and cursor; placement and hierarchy


// ---------------------------------------------------------------------------
// Appearance, the text family, labels, edits, checks and buttons

} // namespace HUDAPI

class HUDAction;
class HUDElement;

namespace HUDAPI {

// The text family of labels, edits, checks and buttons: one routine over
// the property and the kind. Setters have even numbers, each getter follows
// its setter.
enum TextKind : uint32_t
{
    kTextKindLabel,
    kTextKindEdit,
    kTextKindCheck,
    kTextKindButton
};
enum TextProperty : uint32_t
{
    kSetText,
    kGetText,
    kSetTextHeight,
    kGetTextHeight,
    kSetTextLetterSpacing,
    kGetTextLetterSpacing,
    kSetTextLineSpacing,
    kGetTextLineSpacing,
    kSetTextAlignment,
    kGetTextAlignment,
    kSetTextCase,
    kGetTextCase,
    kSetTextEncoding,
    kGetTextEncoding,
    kSetTextDirection,
    kGetTextDirection,
    kSetTextDisplayRange,
    kGetTextDisplayRange,
    kSetFont,
    kGetFontName
};
// What one call of the family gives back: nothing (setters), a text (the
// text, the font's name), one or two numbers, or a boolean (the font setter).
struct TextResult
{
    enum Type : uint8_t
    {
        kNone,
        kText,
        kNumbers,
        kBoolean
    };
    Type type = kNone;
    String text;
    float numbers[2] = {0.0f, 0.0f};
    uint32_t numberCount = 0;
    bool boolean = false;
};
// Whether the property takes a text (the text, a font name) after the
// component; the others take up to two numbers.
inline bool TextPropertyTakesText(uint32_t property) { return property == kSetText || property == kSetFont; }
// The family's one routine: text or the numbers as the caller read them
// (percent, unsigned bytes, signed low 16 bits are converted here). A null
// element is a bad handle: setters do nothing, getters give the defaults.
TextResult TextMember(HUDElement* element, uint32_t property, uint32_t kind, const String& text, float first,
                      float second);

// The edit-cursor calls work on edit boxes only (another kind does nothing
// or reads 0 and ""); positions in characters with UTF-8, bytes otherwise.
template <typename Element>
Element* EditOf(Element* element)
{
    return element && element->IsEdit() ? element : nullptr;
}
void SetEditCursorPosition(HUDElement* element, int32_t position);
uint32_t GetEditCursorPosition(const HUDElement* element);
String GetEditTextBeforeCursor(const HUDElement* element);
String GetEditTextAfterCursor(const HUDElement* element);
// Kind action 1 or 2 (edit on-changed, check on/off, button clicks): an
// action that did not resolve keeps the stored one.
void SetKindAction(HUDElement* element, uint32_t which, HUDAction* action);
// The checked, then the unchecked icon by name: true only when a name found
// a texture (an empty name clears, which does not count).
bool SetCheckIcons(HUDElement* element, const String& checked, const String& unchecked);

// Appearance. Opacity keeps the low byte; only a given 0 drops the focus.
void SetComponentOpacity(HUDElement* element, int32_t opacity);
// The corner radius from a whole percent, as a fraction in 0..0.5.
void SetCornerRadius(HUDElement* element, float wholePercent);
// Degrees, unreduced; 360 for no component.
float GetEllipseMaxAngle(const HUDElement* element);
// An empty name clears (true); a name that finds nothing keeps the image.
bool SetComponentBackgroundImage(HUDElement* element, const String& name);
// UV offset or scale; 1, 1 for no component (the offset too).
void GetBackgroundUV(const HUDElement* element, bool scale, float& u, float& v);
// Clamp, clamp for no component.
void GetAddressingModes(const HUDElement* element, uint8_t& u, uint8_t& v);
// Bilinear without mipmaps for no component.
uint8_t GetFilteringMode(const HUDElement* element);
// Event types 1 to 8 select an action slot; others do nothing. A null
// action empties the slot.
void SetComponentEventHandler(HUDElement* element, uint32_t type, HUDAction* action);

// ---------------------------------------------------------------------------
// Lists, sliders, progress bars and media


// ---------------------------------------------------------------------------
// Action programs, timers, running actions, picking and modal mode


} // namespace HUDAPI
} // namespace EngineCore
} // namespace Orrery
