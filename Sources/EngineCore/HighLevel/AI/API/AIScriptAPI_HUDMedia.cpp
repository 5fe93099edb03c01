// The hud bindings of movies, render maps, pixel maps, progress bars and
// sliders. Many of them test the component's kind: movie controls and
// readers need a movie component, progress setters a progress bar, and
// every slider function a slider.
#include "AIScriptAPIBinding.h"
#include "AIScriptAPI_HUDBindings.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"

#include <lua.h>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

namespace HUDAPI {

HUDElement* OfKind(HUDElement* element, uint8_t kind)
{
    return element && element->GetKind() == kind ? element : nullptr;
}

MOVMovie* MovieOf(HUDElement* element)
{
    HUDElement* movie = OfKind(element, HUDElement::kComponentTypeMovie);
    return movie ? movie->GetMovie() : nullptr;
}

// Named, not anonymous: unity builds join the package's sources.
namespace MediaRoutines {
MOVPlayer* Player()
{
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetMOVPlayer() : nullptr;
}

// The player's movie (a reference) becomes the component's; the old one is
// released before the player is asked.
template <typename Open>
bool ReplaceMovie(HUDElement* element, Open open)
{
    if (!element)
        return false;
    element->SetMovie(nullptr);
    MOVPlayer* player = Player();
    MOVMovie* movie = player ? open(*player) : nullptr;
    if (!movie)
        return false;
    element->SetMovie(movie);
    movie->Release();
    return true;
}
} // namespace MediaRoutines

bool SetMovieClip(HUDElement* element, const String& name)
{
    if (element && name.IsEmpty())
    {
        element->SetMovie(nullptr);
        return true;
    }
    return MediaRoutines::ReplaceMovie(element, [&name](MOVPlayer& player) {
        return IsMisspeltResourceName(name, kResourceTypeMovie) ? nullptr : player.GetMovieClip(name);
    });
}

bool SetMovieExternalClip(HUDElement* element, const String& path)
{
    return MediaRoutines::ReplaceMovie(element, [&path](MOVPlayer& player) { return player.OpenExternalMovie(path); });
}

float GetMovieValue(HUDElement* element, float (MOVMovie::*query)() const, float scale)
{
    const MOVMovie* movie = MovieOf(element);
    return movie ? (movie->*query)() * scale : 0.0f;
}

void SetMovieTransparentColor(HUDElement* element, int32_t red, int32_t green, int32_t blue, int32_t tolerance)
{
    MOVMovie* movie = MovieOf(element);
    if (!movie)
        return;
    if (tolerance < 0)
        movie->DisableTransparentColor();
    else
        movie->SetTransparentColor(PackGFXColorUnclamped(red, green, blue, tolerance & 0xFF));
}

void SetRenderMap(HUDElement* element, const String& name)
{
    if (element)
        SetNamedResource<GFXRenderMap>(name, kResourceTypeRenderMap,
                                       [=](GFXRenderMap* map) { element->SetRenderMap(map); });
}

void SetPixelMap(HUDElement* element, const String& name)
{
    if (element)
        SetNamedResource<GFXPixelMap>(name, kResourceTypePixelMap,
                                      [=](GFXPixelMap* map) { element->SetPixelMap(map); });
}

void SetSliderValue(HUDElement* slider, int32_t value)
{
    slider = OfKind(slider, HUDElement::kComponentTypeSlider);
    if (!slider)
        return;
    // Capped at the maximum, then raised to the minimum, before the cut to
    // 16 bits: a value far below the range must not wrap above it.
    const int32_t minimum = slider->GetSliderMinimum();
    const int32_t capped = value < slider->GetSliderMaximum() ? value : slider->GetSliderMaximum();
    slider->SetSliderValue(static_cast<int16_t>(minimum < capped ? capped : minimum));
}

bool SetSliderThumbImage(HUDElement* slider, const String& name)
{
    slider = OfKind(slider, HUDElement::kComponentTypeSlider);
    return slider && SetNamedResource<GFXTexture>(name, kResourceTypeTexture,
                                                  [=](GFXTexture* t) { slider->SetSliderThumbImage(t); }) >= 0;
}

} // namespace HUDAPI

namespace HUDPackage {

// The component in slot 1 when it is of the kind; null otherwise.
HUDElement* ResolveComponentOfKind(lua_State* state, uint8_t kind)
{
    return HUDAPI::OfKind(ResolveComponent(state, 1), kind);
}

// The movie of the movie component in slot 1; null for another kind or
// none.
MOVMovie* ResolveMovie(lua_State* state) { return HUDAPI::MovieOf(ResolveComponent(state, 1)); }

// ---------------------------------------------------------------------------
// Movies

// hud.setMovieClip ( hComponent, sMovieName ): the name is the movie's own,
// not resolved against the calling model.
int SetMovieClip(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, HUDAPI::SetMovieClip(ResolveComponent(state, 1), ReadString(state, 2)));
    return check.Return(1);
}

// hud.setMovieExternalClip ( hComponent, sMoviePath )
int SetMovieExternalClip(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, HUDAPI::SetMovieExternalClip(ResolveComponent(state, 1), ReadString(state, 2)));
    return check.Return(1);
}

// hud.setMovieOnStopAction ( hComponent, hAction ): reads its arguments only.
int SetMovieOnStopAction(lua_State* state)
{
    LuaStackCheck check(state);
    ResolveComponent(state, 1);
    ResolveAction(state, 2);
    return check.Return(0);
}

// A movie reader: the query scaled, 0 without a movie component or movie.
int ReturnMovieValue(lua_State* state, float (MOVMovie::*query)() const, float scale)
{
    LuaStackCheck check(state);
    PushNumber(state, HUDAPI::GetMovieValue(ResolveComponent(state, 1), query, scale));
    return check.Return(1);
}

// hud.getMovieBufferingProgress ( hComponent ): 0..255.
int GetMovieBufferingProgress(lua_State* state)
{
    return ReturnMovieValue(state, &MOVMovie::GetBufferingProgress, HUDAPI::kMovieProgressScale);
}

// hud.getMoviePlaybackProgress ( hComponent ): 0..255.
int GetMoviePlaybackProgress(lua_State* state)
{
    return ReturnMovieValue(state, &MOVMovie::GetPlaybackProgress, HUDAPI::kMovieProgressScale);
}

// hud.getMoviePlaybackCursor ( hComponent ): milliseconds.
int GetMoviePlaybackCursor(lua_State* state)
{
    return ReturnMovieValue(state, &MOVMovie::GetPlaybackCursor, HUDAPI::kMovieCursorScale);
}

// hud.setMovieTransparentColor ( hComponent, nRed, nGreen, nBlue, nTolerance ):
// a negative tolerance switches keying off; otherwise its low byte takes
// the place of alpha.
int SetMovieTransparentColor(lua_State* state)
{
    LuaStackCheck check(state);
    HUDAPI::SetMovieTransparentColor(ResolveComponent(state, 1), ReadInteger(state, 2), ReadInteger(state, 3),
                                     ReadInteger(state, 4), ReadInteger(state, 5));
    return check.Return(0);
}

template <void (MOVMovie::*Control)()>
int ControlMovie(lua_State* state)
{
    LuaStackCheck check(state);
    if (MOVMovie* movie = ResolveMovie(state))
        (movie->*Control)();
    return check.Return(0);
}

// hud.playMovie ( hComponent )
int PlayMovie(lua_State* state)
{
    LuaStackCheck check(state);
    if (MOVMovie* movie = ResolveMovie(state))
        movie->Play();
    return check.Return(0);
}

// hud.pauseMovie ( hComponent )
int PauseMovie(lua_State* state) { return ControlMovie<&MOVMovie::Pause>(state); }

// hud.stopMovie ( hComponent )
int StopMovie(lua_State* state) { return ControlMovie<&MOVMovie::Stop>(state); }

// ---------------------------------------------------------------------------
// Render maps and pixel maps

// hud.setRenderMap ( hComponent, sRenderMap ): returns no value, whatever
// happened; a name that finds nothing keeps the old map.
int SetRenderMap(lua_State* state)
{
    LuaStackCheck check(state);
    HUDAPI::SetRenderMap(ResolveComponent(state, 1), ReadString(state, 2));
    return check.Return(0);
}

// hud.getRenderMapName ( hComponent )
int GetRenderMapName(lua_State* state)
{
    LuaStackCheck check(state);
    const HUDElement* element = ResolveComponent(state, 1);
    PushResourceName(state, element ? element->GetRenderMap() : nullptr);
    return check.Return(1);
}

// hud.setPixelMap ( hComponent, sPixelMap ): as setRenderMap.
int SetPixelMap(lua_State* state)
{
    LuaStackCheck check(state);
    HUDAPI::SetPixelMap(ResolveComponent(state, 1), ReadString(state, 2));
    return check.Return(0);
}

// hud.getPixelMapName ( hComponent )
int GetPixelMapName(lua_State* state)
{
    LuaStackCheck check(state);
    const HUDElement* element = ResolveComponent(state, 1);
    PushResourceName(state, element ? element->GetPixelMap() : nullptr);
    return check.Return(1);
}

// hud.getPixelMap ( hComponent ): a handle for the pixelmap package.
int GetPixelMap(lua_State* state)
{
    LuaStackCheck check(state);
    const HUDElement* element = ResolveComponent(state, 1);
    PushHandle(state, AIScriptHost::kHandlePixelMap, element ? element->GetPixelMap() : nullptr);
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Progress bars

// hud.setProgressValue ( hComponent, nValue ): the low byte.
int SetProgressValue(lua_State* state)
{
    LuaStackCheck check(state);
    if (HUDElement* element = ResolveComponentOfKind(state, HUDElement::kComponentTypeProgress))
        element->SetProgressValue(static_cast<uint8_t>(ReadInteger(state, 2)));
    return check.Return(0);
}

// hud.getProgressValue ( hComponent ): any kind.
int GetProgressValue(lua_State* state)
{
    LuaStackCheck check(state);
    const HUDElement* element = ResolveComponent(state, 1);
    PushNumber(state, element ? element->GetProgressValue() : 0.0f);
    return check.Return(1);
}

// hud.setProgressType ( hComponent, kType ): the type byte sliders share.
int SetProgressType(lua_State* state)
{
    LuaStackCheck check(state);
    if (HUDElement* element = ResolveComponentOfKind(state, HUDElement::kComponentTypeProgress))
        element->SetProgressType(static_cast<uint8_t>(ReadInteger(state, 2)));
    return check.Return(0);
}

// hud.getProgressType ( hComponent ): any kind.
int GetProgressType(lua_State* state)
{
    LuaStackCheck check(state);
    const HUDElement* element = ResolveComponent(state, 1);
    PushNumber(state, element ? element->GetSliderType() : 0.0f);
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Sliders

HUDElement* ResolveSlider(lua_State* state)
{
    return ResolveComponentOfKind(state, HUDElement::kComponentTypeSlider);
}

// hud.setSliderType ( hComponent, kType )
int SetSliderType(lua_State* state)
{
    LuaStackCheck check(state);
    if (HUDElement* slider = ResolveSlider(state))
        slider->SetSliderType(static_cast<uint8_t>(ReadInteger(state, 2)));
    return check.Return(0);
}

// hud.getSliderType ( hComponent )
int GetSliderType(lua_State* state)
{
    LuaStackCheck check(state);
    const HUDElement* slider = ResolveSlider(state);
    PushNumber(state, slider ? slider->GetSliderType() : 0.0f);
    return check.Return(1);
}

// hud.setSliderRange ( hComponent, nRangeMin, nRangeMax ): the value is not
// brought into the new range.
int SetSliderRange(lua_State* state)
{
    LuaStackCheck check(state);
    if (HUDElement* slider = ResolveSlider(state))
        slider->SetSliderRange(static_cast<int16_t>(ReadInteger(state, 2)), static_cast<int16_t>(ReadInteger(state, 3)));
    return check.Return(0);
}

// hud.getSliderRange ( hComponent ): nil, nil for another kind.
int GetSliderRange(lua_State* state)
{
    LuaStackCheck check(state);
    if (const HUDElement* slider = ResolveSlider(state))
    {
        PushNumber(state, slider->GetSliderMinimum());
        PushNumber(state, slider->GetSliderMaximum());
    }
    else
        PushDefaults(state, "vv");
    return check.Return(2);
}

// hud.setSliderValue ( hComponent, nValue ): a minimum above the maximum
// wins.
int SetSliderValue(lua_State* state)
{
    LuaStackCheck check(state);
    HUDAPI::SetSliderValue(ResolveComponent(state, 1), ReadInteger(state, 2));
    return check.Return(0);
}

// hud.getSliderValue ( hComponent )
int GetSliderValue(lua_State* state)
{
    LuaStackCheck check(state);
    const HUDElement* slider = ResolveSlider(state);
    PushNumber(state, slider ? slider->GetSliderValue() : 0.0f);
    return check.Return(1);
}

// hud.setSliderThumbImage ( hComponent, sImageName )
int SetSliderThumbImage(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, HUDAPI::SetSliderThumbImage(ResolveComponent(state, 1), ReadString(state, 2)));
    return check.Return(1);
}

// hud.setSliderOnChangedAction ( hComponent, hAction ): any kind; nil clears.
int SetSliderOnChangedAction(lua_State* state)
{
    LuaStackCheck check(state);
    if (HUDElement* element = ResolveComponent(state, 1))
        element->SetKindAction(2, ResolveAction(state, 2));
    return check.Return(0);
}

} // namespace HUDPackage
} // namespace EngineCore
} // namespace Orrery
