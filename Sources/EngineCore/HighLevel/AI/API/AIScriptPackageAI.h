// The script package "ai": what the code the script host generates calls on
// the running instance (variable accessors, its owner, events and state
// changes) and the gate to native plug-in functions. Script API layer; a
// static package listed first by the AIScriptAPI. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"

struct lua_State;

namespace Orrery {
namespace EngineCore {

class MessageManager;

class AIScriptPackageAI : public ScriptAPIPackage
{
public:
    static AIScriptPackageAI& GetInstance();

    // The queued marshalling of the event senders: Lua slots first to the
    // top become message arguments (nil as no object, object handles as
    // objects). Other handles go as no object and other Lua types as nothing,
    // each with an error prefixed by errorPrefix (may be empty).
    static void PushQueuedArguments(lua_State* state, int first, MessageManager* messages, const char* errorPrefix);

    const char* GetName() const override { return "ai"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override { return 0; }
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t) const override { return nullptr; }
};

} // namespace EngineCore
} // namespace Orrery
