/*
 * Forwards the shell's plain C calls to one heap-allocated engine kept in s_engine. The entries
 * look up what they need afresh from that pointer, through the engine's Kernel, input device,
 * managers or current game, and drop out with a neutral result when a link is null. What needs the
 * Kernel goes through ReadyKernel, which refuses one that is not initialised, while view, mode and
 * movie settings go straight to the engine. Creation therefore comes before any setting that
 * should last, input is pushed between frames, StepFrame moves the engine on, and DestroyEngine
 * clears the pointer before the teardown.
 */
#include "LumoClient.h"

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/INPDevice.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Orrery::ClientCore;
using namespace Orrery::EngineCore;

namespace {
// Must match the five groups of parameters of LumoClient_OnTouches; the clearing loop there relies
// on it to cover touches 0 to 4.
enum : uint32_t { kTouchSlotCount = 5 };

// The one engine; cleared before it is torn down so that no entry reaches
// a half-destroyed engine.
ClientEngine* s_engine = nullptr;

// A Kernel that exists but is not initialised counts as absent. This matters after a failed Init,
// because the engine then stays in s_engine and the entries can still be called.
Kernel* ReadyKernel()
{
    Kernel* kernel = s_engine ? s_engine->GetKernel() : nullptr;
    return kernel && kernel->IsInitialized() ? kernel : nullptr;
}

// Takes a null Kernel, so the result of ReadyKernel can be passed in unchecked. It picks index 0
// of the factory, whereas CurrentGame asks the engine for its own choice.
Game* FirstGame(Kernel* kernel)
{
    GameFactory* games = kernel ? kernel->GetGameFactory() : nullptr;
    return games ? games->GetGameAt(0) : nullptr;
}

INPDevice* ReadyInput()
{
    Kernel* kernel = ReadyKernel();
    return kernel ? kernel->GetINPDevice() : nullptr;
}

// The focused edit box of a user the host may type for (remote users are
// skipped), or null.
HUDElement* FocusedEdit(GamePlayer* user)
{
    if (!user || (user->GetFlags() & GamePlayer::kFlagDistant) != 0)
        return nullptr;
    HUDTree* tree = user->GetHUDTree();
    HUDElement* focused = tree ? tree->GetFocusedElement() : nullptr;
    return focused && focused->IsEdit() ? focused : nullptr;
}

// Does not ask whether the Kernel is ready, unlike the entries that go through
// FirstGame(ReadyKernel()).
Game* CurrentGame() { return s_engine ? s_engine->GetCurrentGame() : nullptr; }

// The HUD of the first user at this host (remote users are skipped), whose
// cursor the host's pointer is; null without one.
const HUDTree* LocalHUD()
{
    // Users without a HUD tree are passed over: if user 0 has none and user 1 has one, user 1's
    // tree is returned.
    Game* game = CurrentGame();
    for (uint32_t i = 0; game && i < game->GetLocalUserCount(); ++i)
    {
        GamePlayer* user = game->GetLocalUserAt(i);
        if (user->GetHUDTree())
            return user->GetHUDTree();
    }
    return nullptr;
}
} // namespace

ClientEngine* Orrery::ClientCore::GetClientEngine() { return s_engine; }

extern "C" {

int LumoClient_CreateEngine(const char* homeFolder)
{
    if (s_engine)
        return 0;
    // Published before Init runs, so code reached from Init already gets the engine from
    // GetClientEngine. After a failed Init the pointer stays set, and a new creation is refused
    // until LumoClient_DestroyEngine has run.
    s_engine = Memory::New<ClientEngine>(kMemCategoryNone);
    if (!s_engine)
    {
        Log::Error(kLogCategoryNone, "Could not create the client engine (out of memory)");
        return 0;
    }
    // Given before Init, so that the folder is known during start-up.
    s_engine->SetHomeDirectory(homeFolder);
    return s_engine->Init() ? 1 : 0;
}

void LumoClient_UseCacheDirectory(const char* folder)
{
    if (CacheManager* cache = s_engine ? s_engine->GetCacheManager() : nullptr)
        cache->SetShellFolder(String(folder ? folder : ""));
}

void LumoClient_SetOrientation(int orientation)
{
    if (s_engine)
        s_engine->SetOrientation(static_cast<uint32_t>(orientation));
}

void LumoClient_SetViewRect(void* view, int left, int top, int right, int bottom)
{
    // Turns edges into an origin and a size: left 10 and right 650 give a width of 640.
    if (s_engine)
        s_engine->SetViewRect(view, left, top, right - left, bottom - top);
}

void LumoClient_SetFullScreen(int fullScreen)
{
    if (s_engine)
        s_engine->SetFullScreen(fullScreen != 0);
}

void LumoClient_SetStandaloneMode(int mode)
{
    if (s_engine)
        s_engine->SetStandaloneMode(mode);
}

// Kept by the HTTP connection manager, which hands it the pages a game opens.
void LumoClient_RegisterUrlOpener(LumoClient_UrlOpener opener, void* userData)
{
    NetworkManager* network = s_engine ? s_engine->GetNetworkManager() : nullptr;
    HTTPConnectionManager* http = network ? network->GetHTTPManager() : nullptr;
    if (http)
        http->SetOpenURLCallback(opener, userData);
}

void LumoClient_RegisterNetworkWaker(LumoClient_NetworkWaker waker, void* userData)
{
    NetworkManager* network = s_engine ? s_engine->GetNetworkManager() : nullptr;
    if (network)
        network->SetWakeUpCallback(waker, userData);
}

void LumoClient_RegisterMovieStarter(LumoClient_MovieStarter starter, void* userData)
{
    if (s_engine)
        s_engine->SetMovieStartCallback(starter, userData);
}

void LumoClient_RegisterMovieStopper(LumoClient_MovieStopper stopper, void* userData)
{
    if (s_engine)
        s_engine->SetMovieStopCallback(stopper, userData);
}

void LumoClient_RegisterLoggers(LumoClient_Logger message, LumoClient_Logger warning, LumoClient_Logger error)
{
    // The sinks belong to the static Log and not to the engine, so registering them before
    // LumoClient_CreateEngine lets them receive its out-of-memory error.
    Log::SetMessageCallback(message);
    Log::SetWarningCallback(warning);
    Log::SetErrorCallback(error);
}

void LumoClient_OpenPacks(const char* startupPack, const char* mainPack, const char* configuration)
{
    if (s_engine)
        s_engine->OpenPacks(startupPack, mainPack, configuration);
}

int LumoClient_HookUserEvent(const char* model, const char* handler, LumoClient_UserEventHook hook, void* userData)
{
    GameManager* games = s_engine ? s_engine->GetGameManager() : nullptr;
    return games && games->AddHook(model, handler, hook, userData) ? 1 : 0;
}

int LumoClient_RegisterClientFunction(const char* name, LumoClient_ClientFunction function)
{
    if (!s_engine || !name || !name[0] || !function)
        return 0;
    // The function is handed to the Kernel and nothing is stored here for later, so a call made
    // before the Kernel is initialised returns 0 and has to be repeated.
    Kernel* kernel = ReadyKernel();
    return kernel && kernel->RegisterClientFunction(String(name), function) ? 1 : 0;
}

void LumoClient_RegisterDrawingGate(LumoClient_DrawingGate gate)
{
    // The gate is dropped without a sign when the Kernel is not ready, so it must be set after a
    // successful creation.
    if (Kernel* kernel = ReadyKernel())
        kernel->SetDrawingGate(gate);
}

int LumoClient_StepFrame() { return s_engine ? s_engine->RunOneFrame() : 0; }

void LumoClient_SetSuspended(int suspended)
{
    Game* first = FirstGame(ReadyKernel());
    if (!first)
        return;
    if (suspended == 1)
        first->Pause();
    else
        first->Resume();
}

// A quit has two sources: the stopped engine, or a first game that is neither running nor paused.
// The pause test keeps a game suspended by LumoClient_SetSuspended from ending the shell, and
// having no game yet is no quit either.
int LumoClient_IsQuitRequested()
{
    if (!s_engine)
        return 0;
    if (s_engine->IsStopped())
        return 1;
    Game* first = FirstGame(ReadyKernel());
    return first && !first->IsRunning() && !first->IsPaused() ? 1 : 0;
}

void LumoClient_DestroyEngine()
{
    // Logging is switched on first, even without an engine, so that messages from the teardown are
    // not held back by an earlier switch-off.
    Log::SetEnabled(1);
    // The local copy keeps the engine reachable for Stop and Delete while code they run gets null
    // from GetClientEngine.
    ClientEngine* engine = s_engine;
    s_engine = nullptr;
    if (!engine)
        return;
    engine->Stop();
    Memory::Delete(engine);
}

int LumoClient_PostUserEvent(const char* model, const char* handler, int argumentCount,
                             const LumoX::AIVariable* arguments)
{
    GameManager* games = s_engine ? s_engine->GetGameManager() : nullptr;
    Game* game = games ? games->GetGame() : nullptr;
    // A negative count is refused before the cast below, which would turn -1 into 4294967295
    // arguments.
    if (!game || argumentCount < 0)
        return 0;
    return games->SendEvent(game->GetLocalUserID(), model, handler, static_cast<uint32_t>(argumentCount), arguments)
               ? 1
               : 0;
}

void LumoClient_NotifyMovieEnded()
{
    if (Game* first = FirstGame(ReadyKernel()))
        first->StopOverlayMovie();
}

int LumoClient_WantsKeyboard()
{
    if (!s_engine || !s_engine->GetGameManager())
        return 0;
    Game* game = CurrentGame();
    if (!game)
        return 0;
    // The local users alone (in ID order, as the table has them): asked
    // every frame, it never walks the distant ones.
    for (uint32_t i = 0; i < game->GetLocalUserCount(); ++i)
    {
        GamePlayer* user = game->GetLocalUserAt(i);
        // A local user without a HUD is skipped rather than ending the search. The question goes
        // to the tree's own keyboard test and not to FocusedEdit, so changing one does not change
        // the other.
        if (!user->GetHUDTree())
            continue;
        if (user->GetHUDTree()->IsEditFocusedForKeyboard())
            return 1;
    }
    return 0;
}

// Writes the same text into the focused edit box of each local user, while
// LumoClient_FetchKeyboardText reads back just the first one found.
void LumoClient_PutKeyboardText(const char* text)
{
    Game* game = CurrentGame();
    if (!game)
        return;
    String value(text ? text : "");
    for (uint32_t i = 0; i < game->GetLocalUserCount(); ++i)
    {
        if (HUDElement* edit = FocusedEdit(game->GetLocalUserAt(i)))
            edit->SetEditText(value);
    }
}

// The pointer is not a copy made for the caller: a later LumoClient_PutKeyboardText may end its
// validity, so text needed longer must be copied.
const char* LumoClient_FetchKeyboardText()
{
    Game* game = CurrentGame();
    for (uint32_t i = 0; game && i < game->GetLocalUserCount(); ++i)
    {
        // The first focused edit box answers, even when it is empty.
        if (HUDElement* edit = FocusedEdit(game->GetLocalUserAt(i)))
            return edit->GetText().GetBuffer();
    }
    return "";
}

// Submitting means taking the focus away; the text itself is not touched here. Once no edit box
// has the focus, a second call finds nothing to do.
void LumoClient_SubmitKeyboardText()
{
    Game* game = CurrentGame();
    if (!game)
        return;
    for (uint32_t i = 0; i < game->GetLocalUserCount(); ++i)
    {
        if (HUDElement* edit = FocusedEdit(game->GetLocalUserAt(i)))
            edit->GetTree()->SetFocus(nullptr);
    }
}

void LumoClient_OnPointerMove(float x, float y)
{
    if (INPDevice* input = ReadyInput())
        input->PushPointerMove(x, y);
}

void LumoClient_OnPointerDown() { LumoClient_OnPointerButton(0, 1); }

void LumoClient_OnPointerUp() { LumoClient_OnPointerButton(0, 0); }

void LumoClient_OnPointerButton(int button, int down)
{
    INPDevice* input = ReadyInput();
    // Tested as an int before the narrowing below: button 256 would otherwise become 0 and act as
    // the main button.
    if (!input || button < 0 || button >= static_cast<int>(INPDevice::kPointerButtonCount))
        return;
    input->PushPointerButton(static_cast<uint8_t>(button), down != 0);
}

void LumoClient_OnAcceleration(float x, float y, float z)
{
    if (INPDevice* input = ReadyInput())
        input->SetJoypadMotionVector(0, 0, x, y, z);
}

void LumoClient_OnKeyboardKey(int character, int keyCode, int down)
{
    INPDevice* input = ReadyInput();
    // The key code is narrowed to 8 bits below, so the range is checked while it is still an int.
    if (!input || keyCode < 0 || keyCode >= static_cast<int>(INPDevice::kKeyCount))
        return;
    // A load's device set-up declares no keyboard: the keys themselves say
    // there is one.
    input->SetKeyboardPresent(true);
    // Presence and event delivery are set on each key and before the push, so the first key is not
    // lost.
    input->EnableKeyboardEvents(true);
    INPDevice::KeyboardEvent event;
    event.character = character > 0 ? static_cast<uint32_t>(character) : 0;
    event.keyCode = static_cast<uint8_t>(keyCode);
    // KeyDown gives down 1 and repeats 0, KeyRepeat gives 1 and 1, KeyUp gives 0 and 0. Any other
    // value counts as a press.
    event.down = down != LumoClient_KeyUp ? 1 : 0;
    event.repeats = down == LumoClient_KeyRepeat ? 1 : 0;
    input->PushKeyboardEvent(event);
}

void LumoClient_OnMouseWheel(float value)
{
    if (INPDevice* input = ReadyInput())
    {
        // Declared present before the push for the same reason as the keyboard.
        input->SetWheelPresent(true);
        input->PushPointerWheel(value);
    }
}

void LumoClient_OnTouches(int state0, int taps0, float x0, float y0, int state1, int taps1, float x1, float y1,
                          int state2, int taps2, float x2, float y2, int state3, int taps3, float x3, float y3,
                          int state4, int taps4, float x4, float y4)
{
    INPDevice* input = ReadyInput();
    if (!input)
        return;
    const struct
    {
        int state, taps;
        float x, y;
    } slots[kTouchSlotCount] = {{state0, taps0, x0, y0},
                                {state1, taps1, x1, y1},
                                {state2, taps2, x2, y2},
                                {state3, taps3, x3, y3},
                                {state4, taps4, x4, y4}};
    // Touches in use are packed at the low indexes; the rest are cleared.
    uint32_t next = 0;
    // With taps of 0, 1, 0, 2, 0 the second slot becomes touch 0, the fourth becomes touch 1, and
    // touches 2 to 4 are cleared. A touch index is thus no lasting identity: a finger moves to a
    // lower index when one before it lifts.
    for (const auto& slot : slots)
    {
        // The taps alone decide whether a slot is in use; the state is passed on unexamined.
        if (slot.taps < 1)
            continue;
        input->SetTouch(next++, static_cast<uint8_t>(slot.state), static_cast<uint8_t>(slot.taps), slot.x, slot.y);
    }
    for (; next < kTouchSlotCount; ++next)
        input->SetTouch(next, 0, 0, 0.0f, 0.0f);
}

int LumoClient_GetCursorShape()
{
    const HUDTree* hud = LocalHUD();
    return hud ? hud->GetRequestedCursorShape() : 0;
}

int LumoClient_IsCursorVisible()
{
    const HUDTree* hud = LocalHUD();
    // Without a HUD the cursor counts as visible, so the host's pointer does not vanish while no
    // game is there.
    return !hud || hud->IsCursorVisible() ? 1 : 0;
}

int LumoClient_MultiTouchWanted()
{
    INPDevice* input = ReadyInput();
    return input && input->IsMultiTouchEnabled() ? 1 : 0;
}

} // extern "C"
