// The AI model natives that objects and users share, once the first
// argument has given its AI controller (Controller answers null for a bad
// handle or a target without one). Native API layer; main thread.
#pragma once

#include "AINativeConventions.h"
#include "AINativeValues.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPIValues.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_AIRoutines.h"

namespace Orrery {
namespace EngineCore {
namespace AINativeAIModels {

// A model, variable or handler name: an argument with no text names none.
inline bool ReadName(const AINativeArguments& in, int32_t index, String& name)
{
    const char* text = in.TextOrNull(index);
    // On false, name keeps what it held.
    if (!text)
        return false;
    name = String(text);
    return true;
}

// Controller is fixed at compile time, so each instantiation yields plain static functions of the
// one native callback signature, with no state to carry. Argument 0 is left to Controller; the
// functions here read from argument 1 on, and each returns how many results it wrote.
template <AIController* (*Controller)(const AINativeArguments&)>
struct Natives
{
    typedef LumoX::AIVariable Value;

    // The first instance whose model has the short name in argument 1.
    static AIInstance* Instance(const AINativeArguments& in)
    {
        String model;
        AIController* controller = Controller(in);
        // The lookup runs only with a controller and a name; otherwise the answer is null, the
        // same as for a model that was not found.
        return controller && ReadName(in, 1, model) ? AIRoutinesAPI::FindModel(controller, model) : nullptr;
    }

    // Model name in argument 1, variable name in argument 2. The pointer is to the variable
    // itself, which is what lets SetAIVariable store through it.
    static AIVariable* Variable(const AINativeArguments& in)
    {
        String model, variable;
        AIController* controller = Controller(in);
        return controller && ReadName(in, 1, model) && ReadName(in, 2, variable)
                   ? AIRoutinesAPI::FindVariable(controller, model, variable)
                   : nullptr;
    }

    static int32_t GetAIModelCount(int32_t count, const Value* arguments, Value* results)
    {
        AINativeResults out(results);
        // The controller is passed on untested, so a null one reaches GetModelCount.
        out.Unsigned(AIRoutinesAPI::GetModelCount(Controller(AINativeArguments(count, arguments))));
        return out.Count();
    }

    static int32_t GetAIModelNameAt(int32_t count, const Value* arguments, Value* results)
    {
        const AINativeArguments in(count, arguments);
        AINativeResults out(results);
        out.Text(AIRoutinesAPI::GetModelNameAt(Controller(in), in.Index(1)));
        return out.Count();
    }

    static int32_t HasAIModel(int32_t count, const Value* arguments, Value* results)
    {
        AINativeResults out(results);
        // A bad handle, a missing name and an unknown model all answer false alike.
        out.Boolean(Instance(AINativeArguments(count, arguments)) != nullptr);
        return out.Count();
    }

    static int32_t HasAIEventHandler(int32_t count, const Value* arguments, Value* results)
    {
        const AINativeArguments in(count, arguments);
        AINativeResults out(results);
        String handler;
        // The name is read first, so without one no instance is looked up. Instance may still give
        // null, which goes on to HasEventHandler.
        out.Boolean(ReadName(in, 2, handler) && AIRoutinesAPI::HasEventHandler(Instance(in), handler));
        return out.Count();
    }

    static int32_t GetAIVariable(int32_t count, const Value* arguments, Value* results)
    {
        // Written straight into results[0], since the value's type is known only from the
        // variable. A failed lookup still counts as one result, nil.
        if (const AIVariable* variable = Variable(AINativeArguments(count, arguments)))
            AINativeValues::WriteEngineValue(results[0], *variable);
        else
            results[0].WriteNil();
        return 1;
    }

    static int32_t SetAIVariable(int32_t count, const Value* arguments, Value* results)
    {
        const AINativeArguments in(count, arguments);
        AINativeResults out(results);
        AIVariable* variable = Variable(in);
        // Argument 3 is converted only once the variable is found. False therefore means either a
        // failed lookup or a value that StoreVariable did not take.
        out.Boolean(variable &&
                    AIScriptAPIValues::StoreVariable(*variable, AIScriptAPIValues::ReadArgument(in[3], true)));
        return out.Count();
    }

    static int32_t GetAIState(int32_t count, const Value* arguments, Value* results)
    {
        AINativeResults out(results);
        out.Text(AIRoutinesAPI::GetStateName(Instance(AINativeArguments(count, arguments))));
        return out.Count();
    }
};

} // namespace AINativeAIModels
} // namespace EngineCore
} // namespace Orrery
