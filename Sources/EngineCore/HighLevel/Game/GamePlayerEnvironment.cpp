// A user's environment: its variables, and their save, load and delete
// through the game's client callbacks with the storage's status.
#include "GamePlayer.h"

#include "Game.h"

#include "EngineCore/LowLevel/Core/FileUtils.h"

#include <cstdint>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// The storage's last result, when it has one.
bool LastStorageResult(int32_t& result)
{
    // The storage hands its result over as a pointer-sized value. Null means there is none, so a
    // code of zero cannot be told from no result.
    void* last = FileUtils::GetLastStorageError();
    if (!last)
        return false;
    // Goes through intptr_t because a pointer cannot be cast straight to a narrower integer; only
    // the low 32 bits are kept.
    result = static_cast<int32_t>(reinterpret_cast<intptr_t>(last));
    return true;
}
} // namespace

AIVariable* GamePlayer::GetOrCreateEnvironmentVariable(const String& name)
{
    VariableTable& variables = m_environment.variables;
    uint32_t index;
    // A miss adds an empty variable and then searches again, because the add does not give the
    // index. Null comes back only when the add or the second search fails.
    if (!variables.SearchIndex(name, index) && (!variables.AddEmpty(name) || !variables.SearchIndex(name, index)))
        return nullptr;
    return &variables.GetValueAt(index);
}

// Overwrites an existing variable or adds a new one. The pointer returned leads to the entry in
// the table, not to the caller's value.
AIVariable* GamePlayer::SetEnvironmentVariable(const String& name, const AIVariable& value)
{
    VariableTable& variables = m_environment.variables;
    uint32_t index;
    if (variables.SearchIndex(name, index))
    {
        variables.GetValueAt(index) = value;
        return &variables.GetValueAt(index);
    }
    if (!variables.Add(name, value) || !variables.SearchIndex(name, index))
        return nullptr;
    return &variables.GetValueAt(index);
}

// Unlike GetOrCreateEnvironmentVariable, a miss returns null and leaves the table as it was.
AIVariable* GamePlayer::FindEnvironmentVariable(const String& name)
{
    VariableTable& variables = m_environment.variables;
    uint32_t index;
    return variables.SearchIndex(name, index) ? &variables.GetValueAt(index) : nullptr;
}

bool GamePlayer::RemoveEnvironmentVariable(const String& name) { return m_environment.variables.Remove(name); }

void GamePlayer::RemoveEnvironmentVariables(const String& nameOrPattern)
{
    // Only an asterisk makes the text a pattern; without one it is taken as an exact name and at
    // most one lookup is needed.
    if (!std::strchr(nameOrPattern.GetBuffer(), '*'))
    {
        RemoveEnvironmentVariable(nameOrPattern);
        return;
    }
    VariableTable& variables = m_environment.variables;
    // After a removal the next variable moves into the index just visited.
    for (uint32_t i = 0; i < variables.GetCount();)
    {
        // With a.x, a.y and b in that order and the pattern a.*, index 0 is removed twice, then b
        // fails the match, i becomes 1 and the loop ends.
        if (variables.GetKeyAt(i).MatchWildcard(nameOrPattern.GetBuffer(), 0, true))
            variables.RemoveAt(i);
        else
            ++i;
    }
}

void GamePlayer::RemoveEnvironmentVariableAt(uint32_t index)
{
    if (index < m_environment.variables.GetCount())
        m_environment.variables.RemoveAt(index);
}

void GamePlayer::ClearEnvironment() { m_environment.variables.RemoveAll(); }

// One pattern for the three: the callback starts the request; while the
// storage stays busy the operation is pending and the frame completes it.
bool GamePlayer::RunEnvironmentOperation(Operation operation)
{
    if (!m_game)
        return false;
    const Game::ClientCallbacks& callbacks = m_game->GetClientCallbacks();
    const Game::ClientCallback<Game::EnvironmentCallback>& callback =
        operation == kOperationSave   ? callbacks.saveEnvironment
        : operation == kOperationLoad ? callbacks.loadEnvironment
                                      : callbacks.deleteEnvironment;
    // A refusal here leaves status and results untouched, so an operation still pending keeps its
    // state and can be completed by UpdateEnvironmentOperation.
    if (!callback.function || FileUtils::IsStorageBusy())
        return false;
    FileUtils::BeginStorageOperation();
    // Only a return of exactly 1 counts as started; any other value, nonzero ones included, is a
    // failure.
    const bool started = callback.function(this, m_environment.name, callback.userData) == 1;
    int32_t& result = operation == kOperationSave   ? m_environment.saveResult
                      : operation == kOperationLoad ? m_environment.loadResult
                                                    : m_environment.deleteResult;
    // Holds a value only when hasLast is true, so each use below tests hasLast first.
    int32_t last;
    const bool hasLast = LastStorageResult(last);
    if (!started)
    {
        m_environment.status = kStatusReady;
        result = hasLast ? last : kResultError;
        return false;
    }
    // The request outlives the call: the status records which operation is pending, and its result
    // stays kResultNone until UpdateEnvironmentOperation fills it in.
    if (FileUtils::IsStorageBusy())
    {
        m_environment.status = operation == kOperationSave   ? kStatusSaving
                               : operation == kOperationLoad ? kStatusLoading
                                                             : kStatusDeleting;
        result = kResultNone;
        return true;
    }
    m_environment.status = kStatusReady;
    // A save done within its call succeeded; a load or delete reports the
    // storage's answer when it has one.
    result = (operation != kOperationSave && hasLast) ? last : kResultSuccess;
    return true;
}

// Saves under the name the environment has now, which the last LoadEnvironment or
// DeleteEnvironment call may have set.
bool GamePlayer::SaveEnvironment() { return RunEnvironmentOperation(kOperationSave); }

bool GamePlayer::LoadEnvironment(const String& name)
{
    // The name is set before the request because the callback receives it from the environment. It
    // stays changed even when the operation is refused or fails.
    m_environment.name = name;
    return RunEnvironmentOperation(kOperationLoad);
}

bool GamePlayer::DeleteEnvironment(const String& name)
{
    m_environment.name = name;
    return RunEnvironmentOperation(kOperationDelete);
}

// Passes the callback's own return value through, or 0 without a game or callback. The
// environment's status and results play no part here.
int GamePlayer::SaveEnvironmentVariable(const String& variableName)
{
    if (!m_game)
        return 0;
    const auto& callback = m_game->GetClientCallbacks().saveEnvironmentVariable;
    return callback.function ? callback.function(this, m_environment.name, variableName, callback.userData) : 0;
}

int GamePlayer::LoadEnvironmentVariable(const String& variableName)
{
    if (!m_game)
        return 0;
    const auto& callback = m_game->GetClientCallbacks().loadEnvironmentVariable;
    return callback.function ? callback.function(this, m_environment.name, variableName, callback.userData) : 0;
}

void GamePlayer::UpdateEnvironmentOperation()
{
    int32_t* result;
    // The status alone tells which result is awaited. With nothing pending, the default case
    // returns before the unset pointer could be used.
    switch (m_environment.status)
    {
    case kStatusLoading:
        result = &m_environment.loadResult;
        break;
    case kStatusSaving:
        result = &m_environment.saveResult;
        break;
    case kStatusDeleting:
        result = &m_environment.deleteResult;
        break;
    default:
        return;
    }
    if (FileUtils::IsStorageBusy())
        return;
    // Here a missing storage result counts as an error, whereas an operation that finishes within
    // its call counts it as success. A delayed save also takes the storage's answer.
    int32_t last;
    *result = LastStorageResult(last) ? last : kResultError;
    m_environment.status = kStatusReady;
}

} // namespace EngineCore
} // namespace Orrery
