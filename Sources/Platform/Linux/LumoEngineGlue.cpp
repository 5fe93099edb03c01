#include "LumoEngineGlue.h"

#include "LumoEngine_AppDelegate.h"
#include "LumoEngine_EAGLView.h"
#include "LumoEngine_ViewController.h"

#include "Host/Process/HostApplication.h"
#include "Host/Process/HostFolders.h"
#include "Host/Process/HostShellConfig.h"
#include "Host/Process/HostRunLoop.h"
#include "Host/Network/HostSocketStream.h"
#include "Host/Process/HostSystemLog.h"

#include "ClientCore/Engine/LumoClient.h"
#include "EngineCore/LumoX/LumoX.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using Orrery::Platform::HostApplication;
using Orrery::Platform::HostFolders;
using Orrery::Platform::HostShellConfig;
using Orrery::Platform::LumoEngine_AppDelegate;
using Orrery::Platform::LumoEngine_EAGLView;
using Orrery::Platform::HostRunLoop;
using Orrery::Platform::HostSocketStream;
using Orrery::Platform::HostSystemLog;

namespace {
const int kInitialBackingWidth = 320;
const int kInitialBackingHeight = 480;
const char* const kDefaultWakeUpHost = "127.0.0.1";
const uint16_t kDefaultWakeUpPort = 80;
const char* const kAIModel = "MainAI";
const char* const kBannerHandler = "onSetAdShowBanner";
const char* const kInterstitialHandler = "onSetAdShowFull";
const int32_t kEngineEventPresentation = 1;
const char* const kFileScheme = "file://";
// The room a bundle-relative movie path has.
const size_t kMoviePathCapacity = 1024;

LumoEngine_EAGLView* MovieView()
{
    LumoEngine_AppDelegate* delegate = LumoEngine_AppDelegate::GetShared();
    return delegate && delegate->GetViewController() ? delegate->GetViewController()->GetGlView() : nullptr;
}

// The file URL of a "file://" movie text; false (logged) when it has none.
bool MovieFileURL(const char* path, std::string& url)
{
    char full[kMoviePathCapacity];
    if (path[0] != '/')
    {
        int length = std::snprintf(full, sizeof(full), "%s/%s", HostShellConfig::GetBundleFolder().c_str(), path);
        if (length < 0 || static_cast<size_t>(length) >= sizeof(full))
        {
            // Written whole: the path is longer than a formatted line.
            HostSystemLog::Warn(
                (std::string("Overlay movie 'file://") + path + "' not played: its bundle path is too long").c_str());
            return false;
        }
        path = full;
    }
    // What the file holds is the player's business: one it cannot play ends
    // at once, with its reason logged.
    if (!HostFolders::IsFile(path))
        return false;
    url = std::string(kFileScheme) + path;
    return true;
}

struct GlueState
{
    uint8_t paused = 0;
    uint8_t presentFrames = 1;
    uint8_t showBanner = 0;
    uint8_t bannerChanged = 0;
    uint8_t interstitialWanted = 0;
    HostRunLoop* runLoop = nullptr;
    uint8_t wakeUpInProgress = 0;
    uint8_t wakeUpDone = 0;
    uint8_t wakeUpResult = 0;
    HostSocketStream* wakeUpStream = nullptr;
    int backingWidth = kInitialBackingWidth;
    int backingHeight = kInitialBackingHeight;
    std::string wakeUpHost = kDefaultWakeUpHost;
    uint16_t wakeUpPort = kDefaultWakeUpPort;
};

GlueState& State()
{
    static GlueState s_state;
    return s_state;
}

// The record registered as the client function.
struct ClientFunctionRecord
{
    const char* name;
    LumoClient_ClientFunction function;
};
const ClientFunctionRecord kEngineEventRecord = {"onEngineEvent", &LumoEngine_OnEngineEvent};

void OpenURLCallback(const char* url, const char*, void*) { LumoEngine_OpenURL(url); }
int WakeUpCallback(void* userData, void* networkManager) { return LumoEngine_WakeUpWWAN(userData, networkManager); }
int MovieStartCallback(const char* path, void*) { return LumoEngine_PlayOverlayMovie(path); }
// A run that is ending draws nothing more: even a frame under way when the
// stop came leaves its drawing (a first frame's shaders can hold a loaded
// machine for many seconds before the quit handler).
int32_t DrawingGate() { return HostApplication::IsTerminateRequested() ? 0 : 1; }
void MovieStopCallback(void*) { LumoEngine_StopOverlayMovie(); }

void StreamClient(HostSocketStream* stream, HostSocketStream::Event event, void* context)
{
    LumoEngine_WakeUpWWANStreamCallback(stream, event, context);
}

// Percent escapes for the bytes a URL cannot hold as they are; what is
// already a URL (reserved characters, existing escapes) is kept.
std::string AddPercentEscapes(const char* url)
{
    static const char kKept[] = "-._~:/?#[]@!$&'()*+,;=%";
    static const char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(url); *c; ++c)
    {
        bool alnum = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
        bool kept = *c < 0x80 && std::string(kKept).find(static_cast<char>(*c)) != std::string::npos;
        if (alnum || kept)
            escaped += static_cast<char>(*c);
        else
            escaped += std::string("%") + kHex[*c >> 4] + kHex[*c & 0xf];
    }
    return escaped;
}

void ClearWakeUp()
{
    GlueState& state = State();
    state.wakeUpInProgress = 0;
    state.wakeUpDone = 0;
    state.wakeUpResult = 0;
}

// Opens the query's stream on the remembered run loop; false on any failure,
// with nothing left behind.
bool StartWakeUpQuery()
{
    GlueState& state = State();
    HostSocketStream* stream = HostSocketStream::Create(state.wakeUpHost.c_str(), state.wakeUpPort);
    if (!stream)
        return false;
    stream->SetClient(&StreamClient, nullptr);
    if (!state.runLoop)
    {
        HostSocketStream::Destroy(stream);
        return false;
    }
    stream->Schedule(state.runLoop);
    if (!stream->Open())
    {
        HostSocketStream::Destroy(stream);
        return false;
    }
    state.wakeUpStream = stream;
    return true;
}
} // namespace

namespace Orrery {
namespace Platform {

void SetWakeUpTarget(const char* host, uint16_t port)
{
    State().wakeUpHost = host ? host : "";
    State().wakeUpPort = port;
}

void SetBackingSize(int width, int height)
{
    State().backingWidth = width;
    State().backingHeight = height;
}

int GetBackingWidth() { return State().backingWidth; }

int GetBackingHeight() { return State().backingHeight; }

void ResetGlueState()
{
    HostSocketStream::Destroy(State().wakeUpStream);
    State() = GlueState();
}

} // namespace Platform
} // namespace Orrery

extern "C" {

int LumoEngine_CreateClient(const char* homeFolder, const char* cacheFolder)
{
    LumoEngine_RememberRunLoop();
    if (LumoClient_CreateEngine(homeFolder) != 1)
        return 0;
    LumoClient_UseCacheDirectory(cacheFolder);
    return 1;
}

int LumoEngine_StartClient(const char* startupPack, const char* mainPack)
{
    LumoClient_SetOrientation(0);
    LumoClient_SetViewRect(nullptr, 0, 0, State().backingWidth, State().backingHeight);
    LumoClient_SetFullScreen(0);
    LumoClient_SetStandaloneMode(1);
    LumoClient_RegisterUrlOpener(&OpenURLCallback, nullptr);
    LumoClient_RegisterNetworkWaker(&WakeUpCallback, nullptr);
    LumoClient_RegisterMovieStarter(&MovieStartCallback, nullptr);
    LumoClient_RegisterMovieStopper(&MovieStopCallback, nullptr);
    LumoClient_RegisterDrawingGate(&DrawingGate);
    LumoClient_RegisterLoggers(&LumoEngine_Log, &LumoEngine_Log, &LumoEngine_Log);
    LumoClient_OpenPacks(startupPack, mainPack, nullptr);
    LumoClient_HookUserEvent(kAIModel, kBannerHandler, &LumoEngine_OnSetAdShowBanner, nullptr);
    LumoClient_HookUserEvent(kAIModel, kInterstitialHandler, &LumoEngine_OnSetAdShowFull, nullptr);
    LumoClient_RegisterClientFunction(kEngineEventRecord.name, kEngineEventRecord.function);
    return 1;
}

void LumoEngine_DestroyClient() { LumoClient_DestroyEngine(); }

void LumoEngine_SetPaused(int paused)
{
    State().paused = static_cast<uint8_t>(paused);
    LumoClient_SetSuspended(paused);
}

int LumoEngine_RunFrame() { return State().paused ? 1 : LumoClient_StepFrame(); }

int LumoEngine_IsPaused() { return State().paused; }

int LumoEngine_ShouldPresentFrame() { return State().presentFrames; }

int LumoEngine_IsQuitRequested() { return LumoClient_IsQuitRequested(); }

void LumoEngine_OnPointerMove(float x, float y)
{
    if (!State().paused)
        LumoClient_OnPointerMove(x, y);
}

void LumoEngine_OnPointerDown()
{
    if (!State().paused)
        LumoClient_OnPointerDown();
}

// A release goes even while paused (the window lost the focus while the
// button was held): the button would stay down.
void LumoEngine_OnPointerUp() { LumoClient_OnPointerUp(); }

void LumoEngine_OnPointerButton(int button, int down)
{
    if (!State().paused || !down)
        LumoClient_OnPointerButton(button, down);
}

void LumoEngine_OnAcceleration(float x, float y, float z)
{
    if (!State().paused)
        LumoClient_OnAcceleration(x, y, z);
}

void LumoEngine_OnKeyboardKey(int character, int keyCode, int down)
{
    // A release goes even while paused (the window lost the focus): the key
    // would stay down, and its next press would not count.
    if (!State().paused || !down)
        LumoClient_OnKeyboardKey(character, keyCode, down ? LumoClient_KeyDown : LumoClient_KeyUp);
}

void LumoEngine_OnKeyboardRepeat(int character, int keyCode)
{
    if (!State().paused)
        LumoClient_OnKeyboardKey(character, keyCode, LumoClient_KeyRepeat);
}

void LumoEngine_OnMouseWheel(float value)
{
    if (!State().paused)
        LumoClient_OnMouseWheel(value);
}

void LumoEngine_OnTouches(int state0, int taps0, float x0, float y0, int state1, int taps1, float x1, float y1,
                          int state2, int taps2, float x2, float y2, int state3, int taps3, float x3, float y3,
                          int state4, int taps4, float x4, float y4)
{
    // While paused only the end of the last touch goes, as a button's
    // release does: a touch held when the window lost the focus would never
    // end.
    const bool noneLeft = taps0 < 1 && taps1 < 1 && taps2 < 1 && taps3 < 1 && taps4 < 1;
    if (!State().paused || noneLeft)
        LumoClient_OnTouches(state0, taps0, x0, y0, state1, taps1, x1, y1, state2, taps2, x2, y2, state3, taps3, x3,
                             y3, state4, taps4, x4, y4);
}

int LumoEngine_MultiTouchWanted() { return LumoClient_MultiTouchWanted(); }

int LumoEngine_GetCursorShape() { return LumoClient_GetCursorShape(); }

int LumoEngine_IsCursorVisible() { return LumoClient_IsCursorVisible(); }

int LumoEngine_WantsKeyboard() { return LumoClient_WantsKeyboard(); }

void LumoEngine_PutKeyboardText(const char* text) { LumoClient_PutKeyboardText(text); }

const char* LumoEngine_FetchKeyboardText() { return LumoClient_FetchKeyboardText(); }

void LumoEngine_SubmitKeyboardText() { LumoClient_SubmitKeyboardText(); }

void LumoEngine_NotifyMovieEnded() { LumoClient_NotifyMovieEnded(); }

int LumoEngine_IsBannerChanged() { return State().bannerChanged; }

void LumoEngine_ClearBannerChanged() { State().bannerChanged = 0; }

int LumoEngine_GetShowBanner() { return State().showBanner; }

int LumoEngine_IsInterstitialWanted() { return State().interstitialWanted; }

void LumoEngine_ClearInterstitialWanted() { State().interstitialWanted = 0; }

void LumoEngine_OnSetAdShowBanner(uint8_t argumentCount, const LumoX::AIVariable* arguments, void*)
{
    if (arguments && argumentCount == 1 && arguments[0].type == LumoX::AIVariable::kTypeBoolean)
        State().showBanner = arguments[0].boolean ? 1 : 0;
    // The tick re-applies the state even when the request was malformed.
    State().bannerChanged = 1;
}

void LumoEngine_OnSetAdShowFull(uint8_t, const LumoX::AIVariable*, void*) { State().interstitialWanted = 1; }

int32_t LumoEngine_OnEngineEvent(int32_t argumentCount, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    if (!arguments || argumentCount != 2 || arguments[0].type != LumoX::AIVariable::kTypeNumber ||
        arguments[1].type != LumoX::AIVariable::kTypeBoolean)
        return 0;
    // The integer part decides: 1.9 is event 1 (a NaN is none).
    if (std::trunc(arguments[0].number) == static_cast<float>(kEngineEventPresentation))
        State().presentFrames = arguments[1].boolean ? 1 : 0;
    return 0;
}

int LumoEngine_OpenURL(const char* url)
{
    if (!url)
        return 0;
    return HostApplication::OpenURL(AddPercentEscapes(url).c_str()) ? 1 : 0;
}

// Written as it is: never a format, and not cut to a formatted line's length.
void LumoEngine_Log(int, const char* text) { HostSystemLog::Write(text ? text : ""); }

int LumoEngine_WakeUpWWAN(void*, void*)
{
    GlueState& state = State();
    if (state.wakeUpInProgress)
        return 1;
    if (state.wakeUpDone)
    {
        state.wakeUpDone = 0;
        state.wakeUpInProgress = 0;
        return state.wakeUpResult;
    }
    state.wakeUpInProgress = 1;
    state.wakeUpDone = 1;
    state.wakeUpResult = 0;
    if (!StartWakeUpQuery())
    {
        ClearWakeUp();
        return 0;
    }
    HostSystemLog::Write("WakeUpWWAN : query started");
    return 1;
}

void LumoEngine_WakeUpWWANStreamCallback(HostSocketStream*, uint32_t event, void*)
{
    GlueState& state = State();
    state.wakeUpInProgress = 0;
    state.wakeUpResult = event == HostSocketStream::kEventOpenCompleted ? 1 : 0;
    HostSystemLog::Write(state.wakeUpResult ? "WakeUpWWAN_WriteStreamCallback : succeeded"
                                            : "WakeUpWWAN_WriteStreamCallback : failed");
    if (state.runLoop && state.wakeUpStream)
    {
        // Unscheduled, closed and released: the stream stands for the pair.
        HostSocketStream::Destroy(state.wakeUpStream);
        state.wakeUpStream = nullptr;
    }
}

void LumoEngine_RememberRunLoop() { State().runLoop = HostRunLoop::GetMain(); }

int LumoEngine_PlayOverlayMovie(const char* path)
{
    if (!path || !path[0])
        return 0;
    std::string url = path;
    size_t schemeLength = std::strlen(kFileScheme);
    if (std::strncmp(path, kFileScheme, schemeLength) == 0 && !MovieFileURL(path + schemeLength, url))
        return 0;
    LumoEngine_EAGLView* view = MovieView();
    if (!view)
        return 0;
    view->PlayMovieAtURL(url, false);
    return 1;
}

// A movie the game started plays to its end (or until the next movie takes
// its place); its end is what tells the runtime.
void LumoEngine_StopOverlayMovie() {}

} // extern "C"
