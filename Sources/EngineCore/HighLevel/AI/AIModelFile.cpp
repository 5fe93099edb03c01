// The AI model file ("aim"): reads versions 1 to 10, writes version 10.
#include "AIModel.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/HighLevel/XML/XMLTemplate.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// Every record is a section: at least its 4-byte size.
const uint32_t kMinRecordSize = 4;

// Drops the reference that FetchScript returned. The Add methods take their own reference, and
// none when they refuse the name, so this runs after every Add; null means there was nothing to
// fetch or it was not found.
void ReleaseFileScript(Script* script)
{
    if (script)
        script->Release();
}

// Opens a record; the caller ends it whether or not it opened.
bool BeginRecord(File& file) { return file.BeginReadSection() && !file.HasOverrun(); }

// Script name forms of the older layout and the current form each became.
struct ScriptForm
{
    const char* older;
    const char* current;
};
// Both function forms map to "_Function_", so a base and a meta function of the same name share
// one copy name. The current forms must not appear in the older column, since a match there is
// what marks a form as old.
const ScriptForm kOlderScriptForms[] = {
    {"_BaseFunction_", "_Function_"},
    {"_MetaFunction_", "_Function_"},
    {"_BaseState_", "_State_"},
    {"_MetaHandler_", "_Handler_"},
};

// The current form of an older one; null for a current form.
const char* CurrentScriptForm(const char* form)
{
    for (const ScriptForm& entry : kOlderScriptForms)
    {
        if (std::strcmp(entry.older, form) == 0)
            return entry.current;
    }
    return nullptr;
}
} // namespace

// Reads a record count and bounds it by the file's remaining bytes, so that a damaged count cannot
// drive a long loop. With 100 bytes left and records of at least 4 bytes, a stored count of
// 1000000 becomes 25, while a count of 10 stays 10.
uint32_t AIModel::ReadCount(File& file, uint32_t minimumRecordSize)
{
    uint32_t count = 0;
    file.ReadUInt32(count);
    if (file.HasOverrun())
        return 0;
    // The comparison comes first because the subtraction is unsigned: a cursor past the end would
    // wrap to a huge number of bytes left.
    uint32_t left = file.GetSize() > file.GetCursor() ? file.GetSize() - file.GetCursor() : 0;
    return count > left / minimumRecordSize ? left / minimumRecordSize : count;
}

// Builds the script's resource name from the model's name, the form, the declared name and the
// suffix: model "Door", form "_State_", state "Open" and suffix "_onEnter" give
// "Door_State_Open_onEnter". The caller must release the result, which may be null.
Script* AIModel::FetchScript(const char* form, const String& name, const char* suffix) const
{
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    if (!factory)
        return nullptr;
    String scriptName(GetName());
    scriptName += form;
    scriptName += name;
    scriptName += suffix;
    // The editor keeps an older model's scripts as copies under the current
    // names, so that the model is saved and found again in the current layout.
    const char* current = CurrentScriptForm(form);
    if (current && Kernel::GetInstance()->GetClientMode() == 0)
    {
        String copyName(GetName());
        copyName += current;
        copyName += name;
        copyName += suffix;
        // For "Door_BaseState_Open_onEnter" the copy is named "Door_State_Open_onEnter". A null
        // result on this path goes back without a damage report.
        return static_cast<Script*>(factory->GetRelatedResource(kResourceTypeScript, scriptName, copyName));
    }
    Script* script = static_cast<Script*>(factory->GetResource(kResourceTypeScript, scriptName, String(), false));
    // The model names a script its game lacks (a damaged name, or a lost file).
    if (!script && !Kernel::GetInstance()->IsStopRequested())
        ReportDamage("names a script the game lacks");
    return script;
}

// Reads one default value in the layout SaveVariableValue writes, or its earlier forms. The type
// is set first so that the table or XML object exists before its contents are read into it.
void AIModel::LoadVariableValue(File& file, AIVariableTemplate& declaration, uint32_t type, uint8_t version)
{
    AIVariable& value = declaration.defaultValue;
    // An unknown type number is stored as nil, while the switch below still tests the raw number,
    // so it reaches the default case and reads no value.
    value.SetType(type < AIVariable::kTypeCount ? static_cast<uint8_t>(type) : static_cast<uint8_t>(AIVariable::kTypeNil));
    switch (type)
    {
    case AIVariable::kTypeNumber:
    {
        float number = 0.0f;
        file.ReadFloat(number);
        value.SetNumberValue(number);
        break;
    }
    case AIVariable::kTypeString:
    {
        String text;
        file.ReadString(text);
        value.SetStringValue(text);
        break;
    }
    case AIVariable::kTypeBoolean:
    {
        uint8_t byte = 0;
        file.ReadUInt8(byte);
        value.SetBooleanValue(byte != 0);
        break;
    }
    case AIVariable::kTypeTable:
    {
        AIVariable::Table* table = value.GetTableValue();
        // Files before version 6 hold no elements for a table, so reading a count there would
        // consume the fields that follow.
        if (version < 6 || !table)
            break;
        uint32_t count = ReadCount(file, kMinRecordSize);
        for (uint32_t i = 0; i < count && !file.HasOverrun(); ++i)
        {
            if (BeginRecord(file))
            {
                // The new element is addressed by index, and a negative index means it could not
                // be added; its section is then just closed.
                int32_t index = table->AddEmpty(1, true);
                // An element that fails to load is taken out again, so the table keeps no nil
                // placeholder for it. The loop goes on, as the next element has a section of its
                // own.
                if (index >= 0 && !(*table)[static_cast<uint32_t>(index)].Load(file))
                    table->RemoveAt(static_cast<uint32_t>(index));
            }
            file.EndReadSection();
        }
        break;
    }
    case AIVariable::kTypeHashTable:
    {
        // Entries of a hash table default are not stored, only one word, which is read to move
        // past it. The variable starts with an empty hash table.
        uint32_t ignored = 0;
        file.ReadUInt32(ignored);
        break;
    }
    case AIVariable::kTypeXML:
    {
        XMLObject* xml = value.GetXMLValue();
        if (version < 8 || !xml)
            break;
        String text;
        file.ReadString(text);
        if (text.IsEmpty())
            break;
        // Versions 8 and 9 store the document itself. Version 10 stores either a document or the
        // name of an XML template, and a "<" anywhere in the text tells them apart.
        if (version < 10 || text.Find("<") >= 0)
        {
            // A failed parse may leave part of a document behind, so the default is emptied
            // instead.
            if (!xml->ParseString(text.GetBuffer()))
                xml->Clear();
            break;
        }
        ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
        if (Resource* source = factory ? factory->GetResource(kResourceTypeXMLTemplate, text, String(), false) : nullptr)
        {
            xml->LoadFromTemplate(source);
            source->Release();
        }
        break;
    }
    default:
        break;
    }
}

// Each record holds a name, a type, an annotation and a value, with an extra byte before the value
// in the older layout and three more annotations after it from version 7. The older layout calls
// this twice, so a name in both lists keeps its first declaration.
void AIModel::LoadVariables(File& file, uint8_t version, bool oldLayout)
{
    uint32_t count = ReadCount(file, kMinRecordSize);
    for (uint32_t i = 0; i < count && !file.HasOverrun(); ++i)
    {
        if (BeginRecord(file))
        {
            String name;
            uint32_t type = 0;
            // The record is read into a temporary because the name may be refused, and a refused
            // record must not touch the declaration already there.
            AIVariableTemplate read;
            file.ReadString(name).ReadUInt32(type).ReadString(read.firstAnnotation);
            if (oldLayout)
            {
                uint8_t ignored;
                file.ReadUInt8(ignored);
            }
            // The older layout stores a value for numbers, strings and booleans only.
            if (oldLayout && type > AIVariable::kTypeBoolean)
                read.defaultValue.SetType(type < AIVariable::kTypeCount ? static_cast<uint8_t>(type) : 0);
            else
                LoadVariableValue(file, read, type, oldLayout ? 5 : version);
            if (!oldLayout && version >= 7)
                file.ReadUInt8(read.annotationByte1).ReadUInt8(read.annotationByte2).ReadString(read.secondAnnotation);
            // A later record of the same name is dropped.
            if (AIVariableTemplate* declaration = AddVariable(name))
                *declaration = read;
        }
        // Closes the section for a refused or half-read record too, so that begin and end calls
        // stay paired.
        file.EndReadSection();
    }
}

// Only names are stored for functions; the scripts are looked up from them. A function whose
// script is not found is still declared, with a null script.
void AIModel::LoadFunctions(File& file, uint8_t version, const char* scriptForm)
{
    bool oldLayout = version < 5;
    uint32_t count = ReadCount(file, kMinRecordSize);
    for (uint32_t i = 0; i < count && !file.HasOverrun(); ++i)
    {
        if (BeginRecord(file))
        {
            String name, ignored;
            file.ReadString(name);
            // Base functions of the older layout carry a byte the engine never used.
            if (oldLayout && String(scriptForm) == String("_BaseFunction_"))
            {
                uint8_t byte;
                file.ReadUInt8(byte);
            }
            // Version 1 stores one more string after the name, read here and dropped.
            if (version == 1)
                file.ReadString(ignored);
            Script* script = FetchScript(scriptForm, name, "");
            AddFunction(name, script);
            ReleaseFileScript(script);
        }
        file.EndReadSection();
    }
}

// Reads the state records and then the name of the initial state, which follows them in the file.
void AIModel::LoadStates(File& file, uint8_t version, const char* scriptForm)
{
    uint32_t count = ReadCount(file, kMinRecordSize);
    for (uint32_t i = 0; i < count && !file.HasOverrun(); ++i)
    {
        if (BeginRecord(file))
        {
            String name, ignored;
            uint8_t flags = 0;
            file.ReadString(name);
            if (version == 1)
            {
                // Version 1 keeps four strings between the name and the end of the record; none of
                // them is used.
                for (int k = 0; k < 4; ++k)
                    file.ReadString(ignored);
            }
            // Before version 9 there is no flags byte, and the zero left in flags means that none
            // of the three scripts is excluded from running.
            if (version >= 9)
                file.ReadUInt8(flags);
            // An empty name is refused by AddState: nothing to fetch for it,
            // and a record dropped from the file.
            const bool named = !name.IsEmpty();
            if (!named)
                ReportDamage("a state record without a name was refused");
            // All three scripts are fetched whatever the flags say; the flags are only passed on
            // to AddState.
            Script* onEnter = named ? FetchScript(scriptForm, name, "_onEnter") : nullptr;
            Script* onLoop = named ? FetchScript(scriptForm, name, "_onLoop") : nullptr;
            Script* onLeave = named ? FetchScript(scriptForm, name, "_onLeave") : nullptr;
            AddState(name, onEnter, onLoop, onLeave, flags);
            ReleaseFileScript(onEnter);
            ReleaseFileScript(onLoop);
            ReleaseFileScript(onLeave);
        }
        file.EndReadSection();
    }
    // This must come after the loop, because SetInitialState accepts only the name of a state
    // already declared.
    String initialState;
    file.ReadString(initialState);
    SetInitialState(initialState);
}

void AIModel::LoadHandlers(File& file, uint8_t version, const char* scriptForm)
{
    uint32_t count = ReadCount(file, kMinRecordSize);
    for (uint32_t i = 0; i < count && !file.HasOverrun(); ++i)
    {
        if (BeginRecord(file))
        {
            String name, ignored;
            uint8_t flags = 0;
            file.ReadString(name);
            if (version == 1)
                file.ReadString(ignored);
            // Older files have no flags byte, so the flag is derived from the name: "onInit" is an
            // engine event and gets 0, while a name outside the engine's own gets
            // kFlagCustomEvent.
            if (version >= 3)
                file.ReadUInt8(flags);
            else
                flags = IsCustomHandlerName(name) ? AIHandler::kFlagCustomEvent : 0;
            // An empty name is refused by AddHandler: nothing to fetch for it,
            // and a record dropped from the file.
            if (name.IsEmpty())
                ReportDamage("a handler record without a name was refused");
            Script* script = name.IsEmpty() ? nullptr : FetchScript(scriptForm, name, "");
            AddHandler(name, script, flags);
            ReleaseFileScript(script);
        }
        file.EndReadSection();
    }
}

// Reads the header, then the declarations in the order of the file's layout, and only then
// registers the model, so that the script host receives a filled one. Damage found after the
// header gives a warning, but the result is still true.
bool AIModel::Load()
{
    SetLocked(true);
    File file;
    uint8_t version = 0;
    if (!OpenFileForLockedLoad(file, version, kFileVersion))
        return false;
    if (version >= 4)
        file.ReadUInt32(m_storedWord);
    // From version 5 there is one list of each kind. Older files hold two lists of variables and
    // two of functions, base and meta, and the calls below follow their order in the file.
    if (version >= 5)
    {
        LoadVariables(file, version, false);
        // Each table is emptied before its list is read, since an Add refuses a name already
        // present and the earlier entry would win over the file's.
        ClearFunctions();
        LoadFunctions(file, version, "_Function_");
        ClearStates();
        LoadStates(file, version, "_State_");
        ClearHandlers();
        LoadHandlers(file, version, "_Handler_");
    }
    else
    {
        LoadVariables(file, version, true);
        LoadFunctions(file, version, "_BaseFunction_");
        LoadStates(file, version, "_BaseState_");
        LoadVariables(file, version, true);
        LoadFunctions(file, version, "_MetaFunction_");
        LoadHandlers(file, version, "_MetaHandler_");
    }
    // What was read before the damage is kept.
    if (file.HasOverrun())
        WarnCorruptedFile();
    SetLocked(false);
    // The Clear calls above mark the model modified, so the mark is removed once reading is over.
    SetModified(false);
    file.Close();
    NotifyLoaded();
    // There may be no current host, and a model loaded before may already be registered; both
    // cases skip the registration.
    AIScriptHost* host = AIScriptHost::GetCurrent();
    if (host && !host->IsAIModelRegistered(this))
        host->RegisterAIModel(this);
    return true;
}

// Unregisters the model, empties its tables and loads it again. The tables must be empty first,
// because the Add methods would refuse the names still declared.
bool AIModel::Reload()
{
    SetLocked(true);
    GameFactory* games = Kernel::GetInstance()->GetGameFactory();
    Game* first = games ? games->GetGameAt(0) : nullptr;
    // The host asked here is that of the first game, while Load registers with the current host.
    // Where they are the same, this call is what lets Load register the model again.
    if (first && first->GetScriptHost())
        first->GetScriptHost()->UnregisterAIModel(this);
    ClearVariables();
    ClearFunctions();
    ClearStates();
    ClearHandlers();
    SetLocked(false);
    // OnReloaded runs only after a successful Load. When Load fails, the result is false and the
    // tables emptied above are not restored.
    return Load() && OnReloaded();
}

// Writes only the value, as Save has already written its type. Each case must match the same case
// of LoadVariableValue at version 10, or the annotations after the value are read from the wrong
// place.
void AIModel::SaveVariableValue(File& file, const AIVariable& value) const
{
    switch (value.GetType())
    {
    case AIVariable::kTypeNumber:
        file.WriteFloat(value.GetNumberValue());
        break;
    case AIVariable::kTypeString:
        file.WriteString(value.GetStringValue());
        break;
    case AIVariable::kTypeBoolean:
        file.WriteUInt8(value.GetBooleanValue() ? 1 : 0);
        break;
    case AIVariable::kTypeTable:
    {
        const AIVariable::Table* table = value.GetTableValue();
        uint32_t count = table ? table->GetCount() : 0;
        file.WriteUInt32(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            // Each element gets its own section, which lets the reader drop a damaged one and go
            // on with the next.
            file.BeginWriteSection();
            (*table)[i].Save(file);
            file.EndWriteSection();
        }
        break;
    }
    case AIVariable::kTypeHashTable:
        // Stands for the word that LoadVariableValue reads and ignores for a hash table.
        file.WriteUInt32(0);
        break;
    case AIVariable::kTypeXML:
    {
        // A document that came from a template is saved as the template's name, any other as its
        // text. An empty or absent one becomes an empty string, at which the reader stops without
        // parsing.
        String text;
        const XMLObject* xml = value.GetXMLValue();
        if (xml && xml->GetTemplate())
            text = xml->GetTemplate()->GetName();
        else if (xml && !xml->IsEmpty())
            xml->ToString(text);
        file.WriteString(text);
        break;
    }
    // Types without a case here write nothing, and the reader takes nothing for them.
    default:
        break;
    }
}

// Writes the fields in the order in which Load reads them from version 5 on. A change to a record
// here needs the same change in the matching Load method, and a new file version if older files
// are still to be read.
bool AIModel::Save(const String& path)
{
    File file;
    if (!BeginSave(file, kFileVersion, path))
        return false;
    file.WriteUInt32(m_storedWord);
    file.WriteUInt32(m_variables.GetCount());
    for (uint32_t i = 0; i < m_variables.GetCount(); ++i)
    {
        const AIVariableTemplate& declaration = m_variables.GetValueAt(i);
        file.BeginWriteSection();
        file.WriteString(m_variables.GetKeyAt(i)).WriteUInt32(declaration.defaultValue.GetType());
        file.WriteString(declaration.firstAnnotation);
        SaveVariableValue(file, declaration.defaultValue);
        file.WriteUInt8(declaration.annotationByte1).WriteUInt8(declaration.annotationByte2);
        file.WriteString(declaration.secondAnnotation);
        file.EndWriteSection();
    }
    file.WriteUInt32(m_functions.GetCount());
    for (uint32_t i = 0; i < m_functions.GetCount(); ++i)
    {
        file.BeginWriteSection();
        // The script itself is not written: FetchScript finds it again from the model's name and
        // this one.
        file.WriteString(m_functions.GetKeyAt(i));
        file.EndWriteSection();
    }
    file.WriteUInt32(m_states.GetCount());
    for (uint32_t i = 0; i < m_states.GetCount(); ++i)
    {
        file.BeginWriteSection();
        file.WriteString(m_states.GetKeyAt(i)).WriteUInt8(m_states.GetValueAt(i).flags);
        file.EndWriteSection();
    }
    // Stands between the states and the handlers, where LoadStates reads it after its last record.
    file.WriteString(m_initialState);
    file.WriteUInt32(m_handlers.GetCount());
    for (uint32_t i = 0; i < m_handlers.GetCount(); ++i)
    {
        file.BeginWriteSection();
        file.WriteString(m_handlers.GetKeyAt(i)).WriteUInt8(m_handlers.GetValueAt(i).flags);
        file.EndWriteSection();
    }
    return EndSave(file);
}

} // namespace EngineCore
} // namespace Orrery
