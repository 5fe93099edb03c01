// The shell's glue to the flat client interface: plain functions and
// process-wide flags between the shell's classes and LumoClient_*. They
// create, configure and start the client, register the shell's callbacks,
// hook the game's advertisement events and the "onEngineEvent" client
// function, and drop input and frames while the shell is paused. The shell's
// classes call the client only through these. Platform shell layer; main
// thread only.
#pragma once

#include <cstdint>

namespace LumoX {
struct AIVariable;
}
namespace Orrery {
namespace Platform {
class HostSocketStream;
}
} // namespace Orrery

extern "C" {

// 1 when the engine was made; the cache folder is set only then.
int LumoEngine_CreateClient(const char* homeFolder, const char* cacheFolder);
// startupPack may be null. Always 1.
int LumoEngine_StartClient(const char* startupPack, const char* mainPack);
void LumoEngine_DestroyClient();
// The client's SetSuspended answers nothing, so neither does this.
void LumoEngine_SetPaused(int paused);
// 1 while paused, without a frame.
int LumoEngine_RunFrame();
int LumoEngine_IsPaused();
int LumoEngine_ShouldPresentFrame();
int LumoEngine_IsQuitRequested();

// Input: dropped while paused, but for the release of a key or a pointer
// button and the end of the last touch.
void LumoEngine_OnPointerMove(float x, float y);
// The pointer's button 0, which stands in for a touch.
void LumoEngine_OnPointerDown();
void LumoEngine_OnPointerUp();
// A pointer button of the input device (0 to 7) other than a touch's: down
// 1, up 0.
void LumoEngine_OnPointerButton(int button, int down);
void LumoEngine_OnAcceleration(float x, float y, float z);
// A key with its input-device key code: down 1, up 0.
void LumoEngine_OnKeyboardKey(int character, int keyCode, int down);
// The keyboard repeated the key held under keyCode: typing, no new press.
void LumoEngine_OnKeyboardRepeat(int character, int keyCode);
// Positive: the wheel turned up.
void LumoEngine_OnMouseWheel(float value);
void LumoEngine_OnTouches(int state0, int taps0, float x0, float y0, int state1, int taps1, float x1, float y1,
                          int state2, int taps2, float x2, float y2, int state3, int taps3, float x3, float y3,
                          int state4, int taps4, float x4, float y4);
int LumoEngine_MultiTouchWanted();
// The pointer the game's HUD wants: its hud.kCursorShape number, and 1 when
// it shows.
int LumoEngine_GetCursorShape();
int LumoEngine_IsCursorVisible();
int LumoEngine_WantsKeyboard();
void LumoEngine_PutKeyboardText(const char* text);
const char* LumoEngine_FetchKeyboardText();
void LumoEngine_SubmitKeyboardText();
void LumoEngine_NotifyMovieEnded();

// Advertisement requests the game made, read and cleared by the frame tick.
int LumoEngine_IsBannerChanged();
void LumoEngine_ClearBannerChanged();
int LumoEngine_GetShowBanner();
int LumoEngine_IsInterstitialWanted();
void LumoEngine_ClearInterstitialWanted();

// Hooks of "MainAI"."onSetAdShowBanner" and "onSetAdShowFull".
void LumoEngine_OnSetAdShowBanner(uint8_t argumentCount, const LumoX::AIVariable* arguments, void* userData);
void LumoEngine_OnSetAdShowFull(uint8_t argumentCount, const LumoX::AIVariable* arguments, void* userData);
// The client function "onEngineEvent": (1, boolean) switches presentation
// of frames; anything else changes nothing. No results.
int32_t LumoEngine_OnEngineEvent(int32_t argumentCount, const LumoX::AIVariable* arguments,
                                 LumoX::AIVariable* results);

// Percent-escaped, then handed to the desktop; 1 when it took the URL.
int LumoEngine_OpenURL(const char* url);
// One line of the client's log to the system log.
void LumoEngine_Log(int category, const char* text);

// The network waker: 1 while a query runs or when the last one connected,
// 0 when no query could start or the last one failed.
int LumoEngine_WakeUpWWAN(void* userData, void* networkManager);
// Completion of a wake-up query, called from the run loop by the stream.
void LumoEngine_WakeUpWWANStreamCallback(Orrery::Platform::HostSocketStream* stream, uint32_t event, void* context);
void LumoEngine_RememberRunLoop();

// Overlay movies, played by the application delegate's view: 1 when started;
// 0 for no text, a missing or unplayable file, a bundle path that does not
// fit, or no view. "file://" paths without a leading '/' are in the bundle;
// other texts are URLs handed on as they are.
int LumoEngine_PlayOverlayMovie(const char* path);
// The game's stop: does nothing, the movie plays to its end.
void LumoEngine_StopOverlayMovie();

} // extern "C"

namespace Orrery {
namespace Platform {

// The host and port the wake-up query connects to (loopback port 80 unless set).
void SetWakeUpTarget(const char* host, uint16_t port);
// The colour renderbuffer's size from the view's last framebuffer creation,
// given to the client as its view rectangle (320 x 480 before any).
void SetBackingSize(int width, int height);
int GetBackingWidth();
int GetBackingHeight();
// Back to the values at load: a new shell in the same process (tests).
void ResetGlueState();

} // namespace Platform
} // namespace Orrery
