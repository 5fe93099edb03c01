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

namespace HUDPackage {

// The component in slot 1 when it is of the kind; null otherwise.
HUDElement* ResolveComponentOfKind(lua_State* state, uint8_t kind)
{
    HUDElement* element = ResolveComponent(state, 1);
    return element && element->GetKind() == kind ? element : nullptr;
}

// The movie of the movie component in slot 1; null for another kind or
// none.
MOVMovie* ResolveMovie(lua_State* state)
{
    HUDElement* element = ResolveComponentOfKind(state, HUDElement::kComponentTypeMovie);
    return element ? element->GetMovie() : nullptr;
}

MOVPlayer* Player()
{
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetMOVPlayer() : nullptr;
}

// ---------------------------------------------------------------------------
// Movies

// hud.setMovieClip ( hComponent, sMovieName ): the name is the movie's own,
// not resolved against the calling model.
int SetMovieClip(lua_State* state)
{
    LuaStackCheck check(state);
    HUDElement* element = ResolveComponent(state, 1);
    bool set = false;
    if (element)
    {
        element->SetMovie(nullptr);
        const String name = ReadString(state, 2);
        if (name.IsEmpty())
            set = true;
        else if (MOVPlayer* player = Player())
        {
            if (MOVMovie* movie = player->GetMovieClip(name))
            {
                element->SetMovie(movie);
                movie->Release();
                set = true;
            }
        }
    }
    PushBoolean(state, set);
    return check.Return(1);
}

// hud.setMovieExternalClip ( hComponent, sMoviePath )
int SetMovieExternalClip(lua_State* state)
{
    LuaStackCheck check(state);
    HUDElement* element = ResolveComponent(state, 1);
    bool set = false;
    if (element)
    {
        element->SetMovie(nullptr);
        MOVPlayer* player = Player();
        if (MOVMovie* movie = player ? player->OpenExternalMovie(ReadString(state, 2)) : nullptr)
        {
            element->SetMovie(movie);
            movie->Release();
            set = true;
        }
    }
    PushBoolean(state, set);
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
    const MOVMovie* movie = ResolveMovie(state);
    PushNumber(state, movie ? (movie->*query)() * scale : 0.0f);
    return check.Return(1);
}

// hud.getMovieBufferingProgress ( hComponent ): 0..255.
int GetMovieBufferingProgress(lua_State* state)
{
    return ReturnMovieValue(state, &MOVMovie::GetBufferingProgress, 255.0f);
}

// hud.getMoviePlaybackProgress ( hComponent ): 0..255.
int GetMoviePlaybackProgress(lua_State* state)
{
    return ReturnMovieValue(state, &MOVMovie::GetPlaybackProgress, 255.0f);
}

// hud.getMoviePlaybackCursor ( hComponent ): milliseconds.
int GetMoviePlaybackCursor(lua_State* state)
{
    return ReturnMovieValue(state, &MOVMovie::GetPlaybackCursor, 1000.0f);
}

// hud.setMovieTransparentColor ( hComponent, nRed, nGreen, nBlue, nTolerance ):
// a negative tolerance switches keying off; otherwise its low byte takes
// the place of alpha.
int SetMovieTransparentColor(lua_State* state)
{
    LuaStackCheck check(state);
    if (MOVMovie* movie = ResolveMovie(state))
    {
        const int32_t tolerance = ReadInteger(state, 5);
        if (tolerance < 0)
            movie->DisableTransparentColor();
        else
        {
            const uint32_t r = static_cast<uint32_t>(ReadInteger(state, 2));
            const uint32_t g = static_cast<uint32_t>(ReadInteger(state, 3));
            const uint32_t b = static_cast<uint32_t>(ReadInteger(state, 4));
            movie->SetTransparentColor(r << 24 | g << 16 | b << 8 | (static_cast<uint32_t>(tolerance) & 0xFF));
        }
    }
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
    if (HUDElement* element = ResolveComponent(state, 1))
        SetNamedResource<GFXRenderMap>(state, 2, kResourceTypeRenderMap,
                                       [element](GFXRenderMap* map) { element->SetRenderMap(map); });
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
    if (HUDElement* element = ResolveComponent(state, 1))
        SetNamedResource<GFXPixelMap>(state, 2, kResourceTypePixelMap,
                                      [element](GFXPixelMap* map) { element->SetPixelMap(map); });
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

// hud.setSliderValue ( hComponent, nValue ): capped at the maximum first,
// then cut to 16 bits and raised to the minimum, so that a minimum above
// the maximum wins.
int SetSliderValue(lua_State* state)
{
    LuaStackCheck check(state);
    if (HUDElement* slider = ResolveSlider(state))
    {
        const int32_t value = ReadInteger(state, 2);
        const int32_t maximum = slider->GetSliderMaximum();
        const int16_t capped = static_cast<int16_t>(value < maximum ? value : maximum);
        slider->SetSliderValue(capped < slider->GetSliderMinimum() ? slider->GetSliderMinimum() : capped);
    }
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
    bool set = false;
    if (HUDElement* slider = ResolveSlider(state))
        set = SetNamedResource<GFXTexture>(state, 2, kResourceTypeTexture,
                                           [slider](GFXTexture* texture) { slider->SetSliderThumbImage(texture); }) >= 0;
    PushBoolean(state, set);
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
