// The script package "ai": what the code the script host generates calls on
// the running instance (variable accessors, its owner, events and state
// changes) and the gate to native plug-in functions. Script API layer; a
// static package listed first by the AIScriptAPI. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Orrery {
namespace EngineCore {

class AIScriptPackageAI : public ScriptAPIPackage
{
public:
    // Events and state changes the package was asked to send or post. They
    // are recorded here until the AI message queue takes them over.
    struct Request
    {
        String name;
        bool stateChange;
        bool posted;
        uint32_t argumentCount;
    };
    typedef Array<Request, kMemCategoryAI> RequestList;

    static AIScriptPackageAI& GetInstance();
    static RequestList& GetRequests();

    const char* GetName() const override { return "ai"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override { return 0; }
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t) const override { return nullptr; }
};

} // namespace EngineCore
} // namespace Orrery
