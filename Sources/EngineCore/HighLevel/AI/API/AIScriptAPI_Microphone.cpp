#include "AIScriptAPI_Microphone.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <lua.h>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

uint32_t AIScriptAPI_Microphone::SnapSpectrumWidth(uint32_t width)
{
    if (width == 0)
        return 2;
    uint32_t lower = 1;
    while (lower <= width / 2)
        lower *= 2;
    if (lower == width)
        return width;
    // The nearer power of two, the lower one on a tie.
    const uint64_t upper = static_cast<uint64_t>(lower) * 2;
    const uint64_t snapped = upper - width < width - lower ? upper : lower;
    return snapped < SNDDevice::kMaxSpectrumWidth ? static_cast<uint32_t>(snapped) : SNDDevice::kMaxSpectrumWidth;
}

bool AIScriptAPI_Microphone::AppendSpectrumLevels(AIVariable::Table* table)
{
    const SNDDevice& device = *Kernel::GetInstance()->GetSNDDevice();
    // Without a table the levels have nowhere to go.
    if (!device.IsSpectrumAnalyzerEnabled() || !table)
        return false;
    for (uint32_t band = 0; band < device.GetSpectrumWidth(); ++band)
    {
        const int32_t at = table->AddEmpty(1, true);
        if (at < 0)
            break;
        (*table)[static_cast<uint32_t>(at)].SetNumberValue(device.GetSpectrumLevel(band));
    }
    return true;
}

// Named, not anonymous: unity builds put packages into one file.
namespace MicrophonePackage {

SNDDevice& Device() { return *Kernel::GetInstance()->GetSNDDevice(); }

// The user whose ID is the current game's current user ID; null without one.
GamePlayer* FindCurrentUser()
{
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    return game ? game->FindPlayer(game->GetLocalUserID()) : nullptr;
}

// ---------------------------------------------------------------------------
// Capture and analysis

// microphone.setRate ( nRate )
int SetRate(lua_State* state)
{
    LuaStackCheck check(state);
    Device().SetCaptureRate(ReadIndex(state, 1));
    return check.Return(0);
}

// microphone.enable ( bEnable )
int Enable(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, Device().EnableCapture(ReadBoolean(state, 1)));
    return check.Return(1);
}

// microphone.getActivityLevel ( )
int GetActivityLevel(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, Device().GetActivityLevel());
    return check.Return(1);
}

// microphone.enableSpectrumAnalyzer ( bEnable )
int EnableSpectrumAnalyzer(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, Device().EnableSpectrumAnalyzer(ReadBoolean(state, 1)));
    return check.Return(1);
}

// microphone.setSpectrumWidth ( nWidth )
int SetSpectrumWidth(lua_State* state)
{
    LuaStackCheck check(state);
    Device().SetSpectrumWidth(AIScriptAPI_Microphone::SnapSpectrumWidth(ReadIndex(state, 1)));
    return check.Return(0);
}

// microphone.getSpectrumWidth ( )
int GetSpectrumWidth(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, Device().GetSpectrumWidth());
    return check.Return(1);
}

// microphone.getSpectrumLevels ( tSpectrum )
int GetSpectrumLevels(lua_State* state)
{
    LuaStackCheck check(state);
    auto* table = static_cast<AIVariable::Table*>(ResolveHandle(state, 1, AIScriptHost::kHandleTable));
    PushBoolean(state, AIScriptAPI_Microphone::AppendSpectrumLevels(table));
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Recording and diffusion

// microphone.setRecordingQuality ( nQuality )
int SetRecordingQuality(lua_State* state)
{
    LuaStackCheck check(state);
    Device().SetRecordingQuality(ReadNumber(state, 1));
    return check.Return(0);
}

// microphone.startRecordingAsMusic ( sMusicName )
int StartRecordingAsMusic(lua_State* state)
{
    LuaStackCheck check(state);
    // The name as the script gave it: no model path in front.
    PushBoolean(state, Device().StartRecordingAsMusic(ReadString(state, 1)));
    return check.Return(1);
}

// microphone.stopRecording ( ), microphone.stopDiffusion ( ): one operation
// ends either.
int StopRecording(lua_State* state)
{
    LuaStackCheck check(state);
    Device().StopRecording();
    return check.Return(0);
}

int StopDiffusion(lua_State* state) { return StopRecording(state); }

// microphone.startDiffusion ( )
int StartDiffusion(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, Device().StartDiffusion());
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// The current user's diffusion list

// microphone.addUserToDiffusionList ( nUserID )
int AddUserToDiffusionList(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = FindCurrentUser();
    if (user)
        user->AddUserToDiffusionList(ReadIndex(state, 1));
    PushBoolean(state, user != nullptr);
    return check.Return(1);
}

// microphone.removeUserFromDiffusionList ( nUserID )
int RemoveUserFromDiffusionList(lua_State* state)
{
    LuaStackCheck check(state);
    if (GamePlayer* user = FindCurrentUser())
        user->RemoveUserFromDiffusionList(ReadIndex(state, 1));
    return check.Return(0);
}

// microphone.isUserInDiffusionList ( nUserID )
int IsUserInDiffusionList(lua_State* state)
{
    LuaStackCheck check(state);
    const GamePlayer* user = FindCurrentUser();
    PushBoolean(state, user && user->IsUserInDiffusionList(ReadIndex(state, 1)));
    return check.Return(1);
}

// microphone.emptyDiffusionList ( )
int EmptyDiffusionList(lua_State* state)
{
    LuaStackCheck check(state);
    if (GamePlayer* user = FindCurrentUser())
        user->EmptyDiffusionList();
    return check.Return(0);
}

// microphone.getDiffusionListUserCount ( )
int GetDiffusionListUserCount(lua_State* state)
{
    LuaStackCheck check(state);
    const GamePlayer* user = FindCurrentUser();
    PushUnsigned(state, user ? user->GetDiffusionList().GetCount() : 0);
    return check.Return(1);
}

// microphone.getDiffusionListUserIDAt ( nIndex )
int GetDiffusionListUserIDAt(lua_State* state)
{
    LuaStackCheck check(state);
    const GamePlayer* user = FindCurrentUser();
    uint32_t index = 0;
    if (user && ReadIndexBelow(state, 1, user->GetDiffusionList().GetCount(), index))
        PushUnsigned(state, user->GetDiffusionList()[index]);
    else
        lua_pushnil(state);
    return check.Return(1);
}

} // namespace MicrophonePackage

#include "Generated/AIScriptAPI_MicrophoneTable.inc"

} // namespace EngineCore
} // namespace Orrery
