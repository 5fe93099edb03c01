/*
 * Lets Lua scripts drive microphone capture, spectrum analysis, recording and diffusion. Each
 * script function reads its arguments from the Lua stack, calls either the kernel's sound device
 * directly or a lua-free routine of MicrophoneAPI, and pushes the answer back. The routines hold
 * the logic that goes beyond one device call: snapping the spectrum width, filling a table with
 * levels, and finding the current user before touching that user's diffusion list. No state is
 * kept here; it lives in the device and in the user. The generated table is included last, inside
 * the same namespace, so the functions it can refer to are already declared.
 */
#include "AIScriptAPI_Microphone.h"

#include "AIScriptAPIBinding.h"
#include "AIScriptAPI_Application.h"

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

namespace MicrophoneAPI {

// Neither pointer is tested, so the kernel and its sound device must exist before a script calls
// into this package.
SNDDevice& Device() { return *Kernel::GetInstance()->GetSNDDevice(); }

// Rounds to a neighbouring power of two: for 100, lower ends at 64 and upper is 128, and 28 < 36
// picks 128; for 96 both distances are 32 and the tie keeps 64.
uint32_t SnapSpectrumWidth(uint32_t width)
{
    // Zero is answered up front because width - lower would wrap around for it further down. A
    // width of 1 is already a power of two and comes back as 1.
    if (width == 0)
        return 2;
    uint32_t lower = 1;
    // Comparing with width / 2 rather than doubling lower first keeps the loop within 32 bits: for
    // the largest width it stops at 2^31.
    while (lower <= width / 2)
        lower *= 2;
    if (lower == width)
        return width;
    // The nearer power of two, the lower one on a tie.
    const uint64_t upper = static_cast<uint64_t>(lower) * 2;
    // With lower at 2^31, upper is 2^32, which only the 64-bit type can hold.
    const uint64_t snapped = upper - width < width - lower ? upper : lower;
    // The limit is tested in 64 bits before the cast, so 2^32 ends at the maximum width instead of
    // being cut to 0.
    return snapped < SNDDevice::kMaxSpectrumWidth ? static_cast<uint32_t>(snapped) : SNDDevice::kMaxSpectrumWidth;
}

void SetSpectrumWidth(uint32_t width) { Device().SetSpectrumWidth(SnapSpectrumWidth(width)); }

// The table is not cleared first, so a script that reuses one table for every reading has to empty
// it itself.
bool AppendSpectrumLevels(AIVariable::Table* table)
{
    const SNDDevice& device = Device();
    // Without a table the levels have nowhere to go.
    if (!device.IsSpectrumAnalyzerEnabled() || !table)
        return false;
    const uint32_t width = device.GetSpectrumWidth();
    // One growth for the whole run of levels, with room to spare for more.
    const uint64_t wanted = width + 2ull * table->GetCount();
    // Grow takes the number of slots to add, not the new capacity: with 64 bands, 10 items and a
    // capacity of 16, wanted is 84 and 68 slots are added. A total beyond 32 bits skips this step,
    // and the loop still runs.
    if (table->GetCapacity() < wanted && wanted <= 0xFFFFFFFFull)
        table->Grow(static_cast<uint32_t>(wanted - table->GetCapacity()));
    for (uint32_t band = 0; band < width; ++band)
    {
        // An item that cannot be added is skipped.
        const int32_t at = table->AddEmpty(1, true);
        // A negative position means failure and must be caught before the cast, which would turn
        // it into a huge index.
        if (at >= 0)
            (*table)[static_cast<uint32_t>(at)].SetNumberValue(device.GetSpectrumLevel(band));
    }
    // True means the analyzer was on and a table was given, even if some levels were skipped.
    return true;
}

using ApplicationAPI::FindCurrentUser;

bool AddUserToDiffusionList(uint32_t userID)
{
    GamePlayer* user = FindCurrentUser();
    if (user)
        user->AddUserToDiffusionList(userID);
    // Tells whether there is a current user, not whether the list took the ID.
    return user != nullptr;
}

void RemoveUserFromDiffusionList(uint32_t userID)
{
    if (GamePlayer* user = FindCurrentUser())
        user->RemoveUserFromDiffusionList(userID);
}

bool IsUserInDiffusionList(uint32_t userID)
{
    const GamePlayer* user = FindCurrentUser();
    return user && user->IsUserInDiffusionList(userID);
}

void EmptyDiffusionList()
{
    if (GamePlayer* user = FindCurrentUser())
        user->EmptyDiffusionList();
}

uint32_t GetDiffusionListUserCount()
{
    const GamePlayer* user = FindCurrentUser();
    // 0 stands for an empty list as well as for no current user.
    return user ? user->GetDiffusionList().GetCount() : 0;
}

// Valid indices run from 0 to the user count minus 1. On false, userID is left as the caller set
// it.
bool GetDiffusionListUserIDAt(uint32_t index, uint32_t& userID)
{
    const GamePlayer* user = FindCurrentUser();
    if (!user || index >= user->GetDiffusionList().GetCount())
        return false;
    userID = user->GetDiffusionList()[index];
    return true;
}

} // namespace MicrophoneAPI

// Named, not anonymous: unity builds put packages into one file.
namespace MicrophonePackage {

using MicrophoneAPI::Device;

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
    // getSpectrumLevels answers false while the analyzer is off, so a script has to enable it
    // first.
    PushBoolean(state, Device().EnableSpectrumAnalyzer(ReadBoolean(state, 1)));
    return check.Return(1);
}

// microphone.setSpectrumWidth ( nWidth )
int SetSpectrumWidth(lua_State* state)
{
    LuaStackCheck check(state);
    // The width is snapped on the way, so getSpectrumWidth can answer a different number from the
    // one the script set.
    MicrophoneAPI::SetSpectrumWidth(ReadIndex(state, 1));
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
    // The cast relies on asking for the table handle kind. A null result is passed on and makes
    // the script receive false.
    auto* table = static_cast<AIVariable::Table*>(ResolveHandle(state, 1, AIScriptHost::kHandleTable));
    PushBoolean(state, MicrophoneAPI::AppendSpectrumLevels(table));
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
    PushBoolean(state, MicrophoneAPI::AddUserToDiffusionList(ReadIndex(state, 1)));
    return check.Return(1);
}

// microphone.removeUserFromDiffusionList ( nUserID )
int RemoveUserFromDiffusionList(lua_State* state)
{
    LuaStackCheck check(state);
    MicrophoneAPI::RemoveUserFromDiffusionList(ReadIndex(state, 1));
    return check.Return(0);
}

// microphone.isUserInDiffusionList ( nUserID )
int IsUserInDiffusionList(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, MicrophoneAPI::IsUserInDiffusionList(ReadIndex(state, 1)));
    return check.Return(1);
}

// microphone.emptyDiffusionList ( )
int EmptyDiffusionList(lua_State* state)
{
    LuaStackCheck check(state);
    MicrophoneAPI::EmptyDiffusionList();
    return check.Return(0);
}

// microphone.getDiffusionListUserCount ( )
int GetDiffusionListUserCount(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, MicrophoneAPI::GetDiffusionListUserCount());
    return check.Return(1);
}

// microphone.getDiffusionListUserIDAt ( nIndex )
int GetDiffusionListUserIDAt(lua_State* state)
{
    LuaStackCheck check(state);
    uint32_t userID = 0;
    // Nil marks a missing entry, so a script can tell it from a stored ID of 0. Both branches push
    // exactly one value, as the returned count of 1 requires.
    if (MicrophoneAPI::GetDiffusionListUserIDAt(ReadIndex(state, 1), userID))
        PushUnsigned(state, userID);
    else
        lua_pushnil(state);
    return check.Return(1);
}

} // namespace MicrophonePackage

#include "Generated/AIScriptAPI_MicrophoneTable.inc"

} // namespace EngineCore
} // namespace Orrery
