// The flat client interface: the only door between the application shell and
// the runtime. Client host layer. Plain functions over the one client engine
// of the process; while no engine exists every entry except
// LumoClient_RegisterLoggers does nothing and returns its zero value (0, or
// "" for text). Strings passed in are borrowed for the call. Main thread only.
#pragma once

#include <cstdint>

namespace LumoX {
struct AIVariable;
}

extern "C" {

typedef void (*LumoClient_Logger)(int category, const char* text);
typedef void (*LumoClient_UrlOpener)(const char* url, const char* target, void* userData);
typedef int (*LumoClient_NetworkWaker)(void* userData, void* networkManager);
typedef int (*LumoClient_MovieStarter)(const char* movieName, void* userData);
typedef void (*LumoClient_MovieStopper)(void* userData);
typedef void (*LumoClient_UserEventHook)(uint8_t argumentCount, const LumoX::AIVariable* arguments, void* userData);
typedef int32_t (*LumoClient_ClientFunction)(int32_t argumentCount, const LumoX::AIVariable* arguments,
                                             LumoX::AIVariable* results);
// 0 when the frames are to draw nothing from now on.
typedef int32_t (*LumoClient_DrawingGate)();

// 1 when the engine was made and initialised. A failed initialisation leaves
// the engine for LumoClient_DestroyEngine; a second call while one exists
// returns 0 and changes nothing.
int LumoClient_CreateEngine(const char* homeFolder);
void LumoClient_UseCacheDirectory(const char* folder);
void LumoClient_SetOrientation(int orientation);
void LumoClient_SetViewRect(void* view, int left, int top, int right, int bottom);
void LumoClient_SetFullScreen(int fullScreen);
// 0 hosted, 1 standalone player, 2 options mode, 3 about mode.
void LumoClient_SetStandaloneMode(int mode);
void LumoClient_RegisterUrlOpener(LumoClient_UrlOpener opener, void* userData);
void LumoClient_RegisterNetworkWaker(LumoClient_NetworkWaker waker, void* userData);
void LumoClient_RegisterMovieStarter(LumoClient_MovieStarter starter, void* userData);
void LumoClient_RegisterMovieStopper(LumoClient_MovieStopper stopper, void* userData);
// The engine log's three sinks; works with or without an engine.
void LumoClient_RegisterLoggers(LumoClient_Logger message, LumoClient_Logger warning, LumoClient_Logger error);
// Records the packs to load (each path may be null); nothing loads before
// the next frame. A start-up pack is loaded first and handed the main pack's
// and the configuration's addresses; without one, the main pack is launched.
void LumoClient_OpenPacks(const char* startupPack, const char* mainPack, const char* configuration);
// 0 when the model and handler already have a hook, or without a game manager.
int LumoClient_HookUserEvent(const char* model, const char* handler, LumoClient_UserEventHook hook, void* userData);
// 0 for a null or empty name, a null function or a Kernel that is not ready.
int LumoClient_RegisterClientFunction(const char* name, LumoClient_ClientFunction function);
// Asked before each game is drawn; frames it refuses still step the game
// (its scripts run) and draw nothing. Null: every frame draws. Without a
// ready Kernel, nothing.
void LumoClient_RegisterDrawingGate(LumoClient_DrawingGate gate);
// 1 to go on, 0 when stopped or quitting.
int LumoClient_StepFrame();
// 1 pauses the first game, anything else resumes it.
void LumoClient_SetSuspended(int suspended);
int LumoClient_IsQuitRequested();
void LumoClient_DestroyEngine();
// Posts a user event to the current game's local user; 0 without a game, or
// for a refused event (see GameManager::SendEvent).
int LumoClient_PostUserEvent(const char* model, const char* handler, int argumentCount,
                             const LumoX::AIVariable* arguments);
void LumoClient_NotifyMovieEnded();
int LumoClient_WantsKeyboard();
void LumoClient_PutKeyboardText(const char* text);
// Never null; valid until the edit box's text changes.
const char* LumoClient_FetchKeyboardText();
void LumoClient_SubmitKeyboardText();
// Coordinates in -1..1 across the view, unrotated.
void LumoClient_OnPointerMove(float x, float y);
// The pointer's button 0 (a touch's, or the mouse's left).
void LumoClient_OnPointerDown();
void LumoClient_OnPointerUp();
// A host with a mouse: the pointer's button (0 to 7; 1 the right, 2 the
// middle) went down (1) or up (0). Other buttons are ignored.
void LumoClient_OnPointerButton(int button, int down);
void LumoClient_OnAcceleration(float x, float y, float z);
// What a host's key did, for LumoClient_OnKeyboardKey.
enum
{
    LumoClient_KeyUp = 0,
    LumoClient_KeyDown = 1,
    // The keyboard repeated the key held: typing, no new press.
    LumoClient_KeyRepeat = 2
};
// A host with a keyboard: the key (the input device's code 0 to 255, its
// character, any Unicode value, or 0) went down, up or repeated (above). The
// first key makes the keyboard present and queues its events for the HUD and
// the scripts.
void LumoClient_OnKeyboardKey(int character, int keyCode, int down);
// A host with a wheel: positive when it turned up. The first turn makes the
// wheel present.
void LumoClient_OnMouseWheel(float value);
// Five slots of (state, taps, x, y); slots with taps of 1 or more are packed
// at the low touch indexes and the rest cleared.
void LumoClient_OnTouches(int state0, int taps0, float x0, float y0, int state1, int taps1, float x1, float y1,
                          int state2, int taps2, float x2, float y2, int state3, int taps3, float x3, float y3,
                          int state4, int taps4, float x4, float y4);
int LumoClient_MultiTouchWanted();
// The pointer as the HUD of the game's user at this host wants it, after
// its last input step: the hud.kCursorShape number (0, the default, without
// a game), and 1 unless the game hid it.
int LumoClient_GetCursorShape();
int LumoClient_IsCursorVisible();

} // extern "C"

namespace Orrery {
namespace ClientCore {
class ClientEngine;
// The engine the entries drive, or null; for the client host's own code.
ClientEngine* GetClientEngine();
} // namespace ClientCore
} // namespace Orrery
