// AI model resources (type 8, "aim" files in "AIModels/"): the unit of game
// logic. A model declares variables with defaults, functions, states (each
// with onEnter, onLoop and onLeave scripts) and event handlers; their bodies
// are Script resources named after the model. AI layer; created by the
// ResourceFactory, shared by reference with the AI instances that attach it
// and the script host that registers it. Main thread only.
#pragma once

#include "AIVariable.h"

#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

namespace Orrery {
namespace EngineCore {

class File;
class Script;
class ScriptAPI;
class ScriptAPIPackage;
struct ScriptAPIConstant;
struct ScriptAPIFunction;

// One declared variable: its type and default value, and annotations that
// are only stored and written back.
struct AIVariableTemplate
{
    AIVariable defaultValue;
    String firstAnnotation;
    uint8_t annotationByte1 = 0;
    uint8_t annotationByte2 = 0;
    String secondAnnotation;

    AIVariableTemplate() { defaultValue.SetNumberValue(0.0f); }
};

// The records below hold one reference on each script; the model releases
// them when the entry goes. A script that failed to load is null.
struct AIFunction
{
    Script* script = nullptr;
};

struct AIState
{
    enum Flag : uint8_t
    {
        kFlagNoOnEnter = 0x1,
        kFlagNoOnLoop = 0x2,
        kFlagNoOnLeave = 0x4
    };

    Script* onEnter = nullptr;
    Script* onLoop = nullptr;
    Script* onLeave = nullptr;
    uint8_t flags = 0;
};

struct AIHandler
{
    enum Flag : uint8_t
    {
        kFlagCustomEvent = 0x2,
        kFlagNotScanned = 0x4, // its script is not scanned for API dependencies
        // Either keeps the engine from calling the handler by itself.
        kFlagsNotCalledByEngine = kFlagCustomEvent | kFlagNotScanned
    };

    Script* script = nullptr;
    uint8_t flags = 0;
};

class AIModel : public Resource
{
public:
    // The newest file version this class reads.
    enum : uint8_t { kFileVersion = 10 };
    enum Flag : uint32_t { kFlagScriptBuffersReleased = 0x1 };
    // Word lengths the dependency scan keeps.
    enum : uint32_t { kMinWordLength = 3, kMaxWordLength = 64 };

    struct APIFunctionsDependency
    {
        const ScriptAPIPackage* package;
        const ScriptAPIFunction* function;
    };
    struct APIConstantsDependency
    {
        const ScriptAPIPackage* package;
        const ScriptAPIConstant* constant;
    };

    typedef StringHashTable<AIVariableTemplate, kMemCategoryAI> VariableTable;
    typedef StringHashTable<AIFunction, kMemCategoryAI> FunctionTable;
    typedef StringHashTable<AIState, kMemCategoryAI> StateTable;
    typedef StringHashTable<AIHandler, kMemCategoryAI> HandlerTable;
    typedef StringHashTable<APIFunctionsDependency, kMemCategoryAI> FunctionDependencyTable;
    typedef StringHashTable<APIConstantsDependency, kMemCategoryAI> ConstantDependencyTable;
    typedef Array<Script*, kMemCategoryAI> ScriptList;

    AIModel();
    // Releases every script of the declarations.
    ~AIModel() override;
    void Release() override;
    // Reads the declarations (file versions 1 to 10) and registers the model
    // with the current game's script host; false when the header is refused.
    bool Load() override;
    bool Reload() override;
    bool Save(const String& path) override;
    // Stores the name, then splits it into folder and short name.
    void SetName(const String& name) override;
    // Also true when a script or XML template the model uses is modified.
    bool IsModified() const override;
    // Scripts (filter 5) and XML templates of variable defaults (filter 6),
    // each listed once; true when anything was added.
    bool GetReferencedResources(uint32_t typeFilter, ResourceRefList& list, bool modifiedOnly) const override;

    // Folder: empty, or one element, the name before its last '/'. Short
    // name: the name after it, or the whole name.
    void SplitName();
    const String& GetShortName() const { return m_shortName; }
    const Array<String, kMemCategoryAI>& GetFolder() const { return m_folder; }

    // Declarations. An Add takes a reference on each script given and is
    // refused (false or null, nothing taken) for a name already declared, so
    // the first declaration stays; null scripts are allowed. A state or
    // handler with an empty name is refused with a warning. AddVariable
    // gives the new declaration, valid until the variable table changes.
    AIVariableTemplate* AddVariable(const String& name);
    bool AddFunction(const String& name, Script* script);
    bool AddState(const String& name, Script* onEnter, Script* onLoop, Script* onLeave, uint8_t flags);
    bool AddHandler(const String& name, Script* script, uint8_t flags);
    // Kept only when it names a state of the model; otherwise emptied.
    void SetInitialState(const String& name);
    const String& GetInitialState() const { return m_initialState; }
    uint32_t GetStoredWord() const { return m_storedWord; }
    void SetStoredWord(uint32_t word) { m_storedWord = word; }

    const VariableTable& GetVariables() const { return m_variables; }
    // Changes whenever the variable table gains or loses names, and differs
    // between any two models of the process: a variable's index resolved
    // under one stamp holds until the stamp changes.
    uint32_t GetVariableStamp() const { return m_variableStamp; }
    // The same for the state table: a state's index and name resolved under
    // one stamp hold until it changes.
    uint32_t GetStateStamp() const { return m_stateStamp; }
    const FunctionTable& GetFunctions() const { return m_functions; }
    const StateTable& GetStates() const { return m_states; }
    const HandlerTable& GetHandlers() const { return m_handlers; }
    // The handler table's index of name without building a String (hot call
    // path); length counts the terminator, as String::GetLength does.
    bool SearchHandlerIndex(const char* name, uint32_t length, uint32_t& index) const;
    // Whether "onEnterFrame" is a handler the engine calls, kept as the
    // handler table changes since every instance asks it every frame.
    bool HasEngineFrameHandler() const { return m_engineFrameHandler; }

    // Each empties one table, releasing its scripts, and marks the model modified.
    void ClearVariables();
    void ClearFunctions();
    void ClearStates();
    void ClearHandlers();

    // False for the engine's own event names ("onInit", "onEnterFrame"...).
    static bool IsCustomHandlerName(const String& name);
    // The engine's own event name that equals name but for letter case
    // ("onEnterFrame" for "onenterframe", and for itself); null when none.
    static const char* FindEngineEventNameIgnoringCase(const char* name);
    // The scripts that run: states' onEnter, onLoop and onLeave unless their
    // flag says not, every function, the handlers not excluded from the
    // scan. Not de-duplicated; true when the list is not empty.
    bool CollectScripts(ScriptList& list) const;
    // Rebuilds the API members the compiled chunks name: a package whose
    // name occurs as a word contributes its functions and constants whose
    // names occur too, under "package.member". True.
    bool BuildAPIDependencies(const ScriptAPI* api);
    const FunctionDependencyTable& GetAPIFunctionDependencies() const { return m_functionDependencies; }
    const ConstantDependencyTable& GetAPIConstantDependencies() const { return m_constantDependencies; }
    // Frees the compiled chunk of every script of the model, once: the
    // script host holds them by then.
    void ReleaseScriptBuffers();
    bool AreScriptBuffersReleased() const { return (m_flags & kFlagScriptBuffersReleased) != 0; }

private:
    // The file's parts (AIModelFile.cpp).
    void LoadVariables(File& file, uint8_t version, bool oldLayout);
    void LoadVariableValue(File& file, AIVariableTemplate& declaration, uint32_t type, uint8_t version);
    void LoadFunctions(File& file, uint8_t version, const char* scriptForm);
    void LoadStates(File& file, uint8_t version, const char* scriptForm);
    void LoadHandlers(File& file, uint8_t version, const char* scriptForm);
    void SaveVariableValue(File& file, const AIVariable& value) const;
    Script* FetchScript(const char* form, const String& name, const char* suffix) const;
    // A count that cannot fit in the bytes left is cut to what can.
    static uint32_t ReadCount(File& file, uint32_t minimumRecordSize);

    // Every script reference of the declarations in table order: states
    // (onEnter, onLoop, onLeave), functions, handlers; nulls included.
    template <typename Visit>
    void ForEachScript(Visit visit) const;

    // A stamp that no table of any model has had yet.
    static uint32_t NewStamp();
    void RenewVariableStamp() { m_variableStamp = NewStamp(); }
    void RenewStateStamp() { m_stateStamp = NewStamp(); }

    uint32_t m_storedWord = 0;
    uint32_t m_flags = 0;
    uint32_t m_variableStamp = 0;
    uint32_t m_stateStamp = 0;
    bool m_engineFrameHandler = false;
    String m_shortName;
    Array<String, kMemCategoryAI> m_folder;
    VariableTable m_variables;
    FunctionTable m_functions;
    StateTable m_states;
    HandlerTable m_handlers;
    String m_initialState;
    FunctionDependencyTable m_functionDependencies;
    ConstantDependencyTable m_constantDependencies;
};

} // namespace EngineCore
} // namespace Orrery
