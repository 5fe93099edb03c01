// The engine work behind the AI model, AI variable, bank and environment
// functions of the object and user packages, written once for their Lua
// bindings and their natives: each binding reads its arguments, calls one
// routine here and writes its result. Script API layer; stateless, main
// thread, inside script calls.
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class AIController;
class AIInstance;
class AIVariable;
class GamePlayer;
class Object;

namespace AIScriptAPIValues {
struct ArgumentValue;
}

namespace AIRoutinesAPI {

// Model names: routines that take a "resource name" compare the whole name
// a model was loaded under, those that take a "model" its short name.

// The count of AI instances; 0 without a controller.
uint32_t GetModelCount(const AIController* controller);
// The resource name of the model of instance index; "" when out of range.
const char* GetModelNameAt(const AIController* controller, uint32_t index);
// Loads the model named (completed against the running script's folders)
// and attaches it; true also when it was attached already.
bool AddModel(AIController* controller, const String& name);
// The same for an object, whose controller is made when it has none.
bool AddObjectModel(Object* object, const String& name);
// Removes the first instance of the resource name unless its script runs;
// true when one was removed.
bool RemoveModel(AIController* controller, const String& resourceName);
// The same for an object, whose controller goes with its last instance.
void RemoveObjectModel(Object* object, const String& resourceName);
// Enables or disables the first instance of the resource name.
void EnableModel(AIController* controller, const String& resourceName, bool enable);
// The first instance whose model has the short name; null for none.
AIInstance* FindModel(const AIController* controller, const String& model);
// Whether the instance's model has a handler of the name.
bool HasEventHandler(const AIInstance* instance, const String& handler);
// The name of the instance's current state; "" without one.
const char* GetStateName(const AIInstance* instance);
// The variable of the name of the first instance of the model; null for none.
AIVariable* FindVariable(const AIController* controller, const String& model, const String& variable);

enum BankKind
{
    kBankSound,
    kBankAnim
};
// Gives the object the bank of the name (completed against the running
// script's folders) in the sound or animation controller, made when
// missing. The empty name removes the controller (true); a bank that cannot
// be had removes it too (false).
bool SetBank(Object* object, BankKind kind, const String& name);

// setEnvironmentVariable: the variable of the name (added empty when new)
// takes a number, text or boolean; any other value is refused with a warning.
bool SetEnvironmentVariable(GamePlayer* user, const String& name, const AIScriptAPIValues::ArgumentValue& value);

} // namespace AIRoutinesAPI
} // namespace EngineCore
} // namespace Orrery
