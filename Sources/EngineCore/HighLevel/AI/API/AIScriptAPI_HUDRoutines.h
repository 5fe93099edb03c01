// The rules every binding of the package "hud" shares, Lua and native alike:
// which user's tree a call reaches, the percent frame of positions and sizes,
// colour packing and resources given by name. Lua-free; script API layer;
// main thread only.
#pragma once

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXTexture;
class GamePlayer;
class HUDAction;
class HUDElement;
class HUDTree;
class MOVMovie;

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

// An instance of the template named as the script gave it, its parts tagged
// under prefix; false without a tree or a name, for an unknown template, or
// when the tree refuses the prefix.
bool NewTemplateInstance(HUDTree* tree, const String& name, const char* prefix);
// The named resource becomes the tree's: an empty name clears (true), an
// unknown one keeps the old (false).
bool SetDefaultFont(HUDTree* tree, const String& name);
bool SetSoundBank(HUDTree* tree, const String& name);
// Scripts give HUD sound volumes as 0..255 and fades in milliseconds, and
// read the playback progress as 0..255.
float SoundVolumeToUnit(float volume);
const float kSoundFadeToSeconds = 0.001f;
const float kSoundProgressToScript = 255.0f;
// The bank's sound at the index; null without a tree, a bank or that sound.
const Resource* GetSoundAt(const HUDTree* tree, uint32_t index);

// Into a container (kind 1) of the component's own tree, or, without one,
// out of its parent back among the roots; false when nothing could move.
bool SetComponentContainer(HUDElement* element, HUDElement* container);
// A root component into the offscreen output of the named render map (the
// name completed against the running model), or back to the screen for an
// empty name.
bool SetComponentOffscreenOutput(HUDElement* element, const String& name);
// The component's local point (each axis -1..1) on its HUD, in percent;
// false for no component.
bool GetScreenSpacePoint(const HUDElement* element, float x, float y, float& percentX, float& percentY);
// Null at or past the count.
HUDElement* GetContainerChildAt(const HUDElement* element, uint32_t index);


// ---------------------------------------------------------------------------
// Appearance, the text family, labels, edits, checks and buttons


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
// The low 16 bits of the signed length; the text is not cut.
void SetEditTextMaxLength(HUDElement* element, int32_t length);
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
// The corner radius in percent, whole when the setter stored it; 0 for no
// component.
float GetCornerRadius(const HUDElement* element);
// Ellipse angles: degrees in, radians kept, never reduced.
void SetEllipseAngle(HUDElement* element, void (HUDElement::*set)(float), float degrees);
// Degrees, unreduced; 0 (minimum) and 360 (maximum) for no component.
float GetEllipseMinAngle(const HUDElement* element);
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


// A percent argument stored as a fraction by set, and read back as percent
// (0 for no component).
void SetPercent(HUDElement* element, void (HUDElement::*set)(float), float percent);
float GetPercent(const HUDElement* element, float (HUDElement::*get)() const);

// Rows, cells, columns and selection. A row number below zero selects
// nothing (elsewhere it reads as row 0).
void SelectListItemAt(HUDElement* list, float row, bool select);
// True only when a texture was found and set; an empty name clears the icon.
bool SetListItemIconAt(HUDElement* list, uint32_t row, uint32_t column, const String& icon);
// True when the cell holds the child afterwards (no child: emptied).
bool SetListItemChildAt(HUDElement* list, uint32_t row, uint32_t column, HUDElement* child);
// The new column's index; 4294967296 (no index read unsigned) on failure.
float AddListColumn(HUDElement* list);
void SetListColumnTextAlignmentAt(HUDElement* list, uint32_t column, uint8_t horizontal, uint8_t vertical);
void SetListColumnWidthAt(HUDElement* list, uint32_t column, float percent);
float GetListColumnWidthAt(const HUDElement* list, uint32_t column);

// Appearance and scrolling. Row images: a name that finds nothing keeps the
// old texture.
void SetListRowImage(HUDElement* list, void (HUDElement::*set)(GFXTexture*), const String& name);
void SetListItemsBackgroundColor(HUDElement* list, GFXColor color);
// False when the name finds no font (the old one stays).
bool SetListTextFont(HUDElement* list, const String& name);
// Percent of the scroll range; 0 read back when nothing scrolls.
void SetListVerticalScrollPercent(HUDElement* list, float percent);
float GetListVerticalScrollPercent(const HUDElement* list);
// Scroll bar textures by part: true when a name was empty or found.
bool SetListScrollBarImages(HUDElement* list, const uint8_t* parts, const String* names, uint32_t count);

// Sliders, progress bars and media. The component when it is of the kind.
HUDElement* OfKind(HUDElement* element, uint8_t kind);
// A movie component's movie.
MOVMovie* MovieOf(HUDElement* element);
// A slider's value clamped to its range (a minimum above the maximum wins).
void SetSliderValue(HUDElement* slider, int32_t value);
// An empty name clears the thumb (true); false when the name finds nothing.
bool SetSliderThumbImage(HUDElement* slider, const String& name);
// The old movie goes first: a name that finds nothing leaves none.
bool SetMovieClip(HUDElement* element, const String& name);
bool SetMovieExternalClip(HUDElement* element, const String& path);
// A movie component's reading times scale, 0 without a movie.
const float kMovieProgressScale = 255.0f;
const float kMovieCursorScale = 1000.0f;
float GetMovieValue(HUDElement* element, float (MOVMovie::*query)() const, float scale);
// A negative tolerance turns keying off; else its low byte keys.
void SetMovieTransparentColor(HUDElement* element, int32_t red, int32_t green, int32_t blue, int32_t tolerance);
// An empty name removes the map; one that finds nothing keeps the old.
void SetRenderMap(HUDElement* element, const String& name);
void SetPixelMap(HUDElement* element, const String& name);


// ---------------------------------------------------------------------------
// Action programs, timers, running actions, picking and modal mode

// What a handle of any kind stands for in a command argument: an object its
// serial number, a user its id (each as a stored reference, HUDAction), a
// HUD part its address; null for none.
const void* CommandReference(uint32_t handleKind, const void* thing);

// The action of the tree with the tag; logs "hud.<function> : action
// '<tag>' not found" without one.
HUDAction* FindTaggedAction(HUDTree& tree, const char* tag, const char* function);

// The values a script hands to callAction after the tag, read one by one;
// an argument of a type actions cannot hold reads as type empty.
class CallArguments
{
public:
    virtual uint32_t GetCount() const = 0;
    virtual HUDAction::Argument GetAt(uint32_t index) const = 0;

protected:
    ~CallArguments() = default;
};

// hud.callAction: unless the tagged action runs, its call arguments become
// the supported values given (an unsupported one is skipped with a warning;
// past slotLimit the rest are dropped, said once) and the action starts.
// The start's result; false without a tree, for an unknown tag or a
// running action.
bool CallAction(HUDTree* tree, const char* tag, const CallArguments& arguments, uint32_t slotLimit);

// What stopAction, pauseAction, resumeAction and finishAction do to the
// tagged action, when it runs.
enum ActionControl : uint32_t
{
    kActionStop,
    kActionPause,
    kActionResume,
    kActionFinish
};
void ControlAction(HUDTree* tree, const char* tag, ActionControl control);
// isActionRunning and isActionPaused (paused counts only while running).
bool IsActionRunning(HUDTree& tree, const char* tag);
bool IsActionPaused(HUDTree& tree, const char* tag);


} // namespace HUDAPI
} // namespace EngineCore
} // namespace Orrery
