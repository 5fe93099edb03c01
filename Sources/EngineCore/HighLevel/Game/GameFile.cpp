// The game file ("gam" in "Games/"): read only, versions up to 18 and every
// layout before it. Lists carry 32-bit counts that are checked against the
// bytes left, so a damaged count cannot run the reader through billions of
// empty records.
#include "Game.h"

#include "GameFactory.h"

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Timer.h"

namespace Orrery {
namespace EngineCore {

namespace {
const uint8_t kNewestVersion = 18;
// The smallest record of each list: a string is at least its 4-byte count.
const uint32_t kStringSize = 4;
const uint32_t kSceneRecordSize = kStringSize + 4;
const uint32_t kFileRecordSize = 1 + kStringSize;
const uint32_t kVariableRecordSize = kStringSize + 1;
const uint32_t kShaderInfoSize = 2 + 8;
const uint32_t kShaderLinkSize = 1 + 16;
// The options of the options section, in file order; files before version
// 14 end before the last two.
const GameOption kFileOptions[] = {
    kOptionTexturesQuality,
    kOptionSwapInterval,
    kOptionTerrainsQuality,
    kOptionNetworkStreams,
    kOptionShadersQuality,
    kOptionViewportRotation,
    kOptionAutomaticVirtualKeyboard,
    kOptionDynamicShadowsBufferCount,
    kOptionDynamicShadowsBufferSize,
    kOptionDynamicShadowsScreenSpaceBlur,
    kOptionDynamicShadowsPCFSampleCount,
    kOptionDynamicShadowsConstantSampling,
    kOptionHardwareOcclusion,
    kOptionTexturesAnisotropyLevel,
    kOptionTexturesMipmapBias,
};
const uint32_t kFileOptionCount = sizeof(kFileOptions) / sizeof(kFileOptions[0]);

// A list count, cut to the records of minimumSize that fit before end.
uint32_t ReadCount(File& file, uint32_t end, uint32_t minimumSize)
{
    uint32_t count = 0;
    file.ReadUInt32(count);
    if (file.HasOverrun())
        return 0;
    uint32_t left = end > file.GetCursor() ? end - file.GetCursor() : 0;
    return count < left / minimumSize ? count : left / minimumSize;
}

// One section of the file, ended when it goes out of scope. Reads past its
// end stay inside it: once the cursor is behind a whole section the rest of
// the file reads on, so its overrun is forgotten there.
class Section
{
public:
    explicit Section(File& file) : m_file(file), m_overrunBefore(file.HasOverrun())
    {
        m_whole = file.BeginReadSection() && !file.HasOverrun();
        m_end = file.GetCursor() + file.GetCurrentSectionSize();
    }
    ~Section()
    {
        m_file.EndReadSection();
        if (m_whole && !m_overrunBefore)
            m_file.ClearOverrun();
    }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

    // False when the section is not all there: its item is skipped.
    bool IsWhole() const { return m_whole; }
    uint32_t GetEnd() const { return m_end; }

private:
    File& m_file;
    bool m_overrunBefore;
    bool m_whole = false;
    uint32_t m_end = 0;
};

// A 64-bit key is stored as its high 32 bits, then its low 32 bits.
uint64_t ReadKey(File& file)
{
    uint32_t high = 0;
    uint32_t low = 0;
    file.ReadUInt32(high);
    file.ReadUInt32(low);
    return (static_cast<uint64_t>(high) << 32) | low;
}

// A counted list of names read up to end; an empty name is dropped with the
// warning, the others go to add.
template <typename Add>
void LoadNames(File& file, uint32_t end, const char* warning, Add add)
{
    uint32_t count = ReadCount(file, end, kStringSize);
    for (uint32_t i = 0; i < count; ++i)
    {
        String name;
        file.ReadString(name);
        if (file.HasOverrun())
            break;
        if (name.IsEmpty())
            Log::Warning(kLogCategoryLoadSave, warning);
        else
            add(name);
    }
}

// 3 "RkX", 2 "RkI", 1 "RkP"; 0 for anything else.
uint8_t TagKind(const String& tag)
{
    if (tag.GetCharCount() != 3)
        return 0;
    if (tag == String("RkX"))
        return 3;
    if (tag == String("RkI"))
        return 2;
    if (tag == String("RkP"))
        return 1;
    return 0;
}
} // namespace

bool Game::Load()
{
    Timer timer;
    Log::MessageF(kLogCategoryLoadSave, "Loading game '%s'", m_name.GetBuffer());
    if (m_name.IsEmpty())
    {
        Log::Warning(kLogCategoryLoadSave, "Trying to load a game file an empty file name");
        return false;
    }
    Kernel* kernel = Kernel::GetInstance();
    GameFactory* games = kernel->GetGameFactory();
    String path(kernel->GetHomeDirectory());
    path += games ? games->GetFolder() : String("Games/");
    path += m_name;
    path += ".gam";
    File file;
    if (!file.OpenForLoad(path.GetBuffer(), true, " ", true, 0, false))
    {
        Log::WarningF(kLogCategoryLoadSave, "Cannot open %s", path.GetBuffer());
        return false;
    }
    String tag;
    file.ReadString(tag);
    uint8_t kind = TagKind(tag);
    if (kind == 0)
    {
        Log::WarningF(kLogCategoryLoadSave, "Trying to load game file '%s' with a bad magic number", path.GetBuffer());
        file.Close();
        return false;
    }
    m_gameFileTagKind = kind;
    uint8_t version = 0;
    file.ReadUInt8(version);
    if (version > kNewestVersion)
        Log::WarningF(kLogCategoryLoadSave,
                      "Trying to load file '%s' which has been saved in a more recent format...", path.GetBuffer());
    LoadBody(file, version);
    // What precedes the damage stays loaded; the damage is told.
    if (file.HasOverrun())
    {
        Log::WarningF(kLogCategoryLoadSave, "Game file '%s' is cut short or damaged: only what precedes the damage is loaded",
                      path.GetBuffer());
        ContentDamage::RecordFile(path, "cut short or damaged");
    }
    file.Close();
    m_shaderLinkPreloadCursor = 0;
    Log::MessageF(kLogCategoryLoadSave, "Loaded game '%s' in %.1fs (memory used: %d)", m_name.GetBuffer(),
                  static_cast<double>(timer.Update()), static_cast<int>(Memory::GetAllocatedBytes()));
    return true;
}

bool Game::LoadBody(File& file, uint8_t version)
{
    if (version >= 16)
        LoadIdentity(file, version);
    LoadUserAIModels(file, version);
    if (version <= 3)
    {
        String ignored;
        file.ReadString(ignored);
    }
    if (version >= 3)
        LoadUserModels(file);
    LoadSceneRefs(file, version);
    if (version >= 5)
        LoadFileRefs(file);
    if (version >= 7)
        LoadModelRefs(file);
    if (version >= 9)
        LoadDefaultUserEnvironment(file);
    if (version >= 12)
        LoadOptions(file, version);
    if (version >= 6)
    {
        Section skipped(file); // its content is of no use to the runtime
    }
    if (version >= 11 && version <= 15)
        LoadIdentity(file, version);
    if (version >= 15)
        LoadNativePluginRefs(file);
    if (version >= 17)
        LoadShaderLists(file, version);
    return true;
}

void Game::LoadIdentity(File& file, uint8_t version)
{
    file.ReadUInt32(m_gameID);
    if (version >= 13)
    {
        file.ReadString(m_gameFileText);
        file.ReadUInt8(m_gameFileFlag);
    }
}

void Game::LoadUserAIModels(File& file, uint8_t version)
{
    uint32_t count = version >= 8 ? ReadCount(file, file.GetSize(), kStringSize) : 1;
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    for (uint32_t i = 0; i < count && !file.HasOverrun(); ++i)
    {
        String name;
        file.ReadString(name);
        if (name.IsEmpty() || file.HasOverrun() || !factory)
            continue;
        if (Resource* model = factory->GetResource(kResourceTypeAIModel, name, String(), false))
        {
            AddUserAIModel(static_cast<AIModel*>(model));
            model->Release();
        }
    }
}

void Game::LoadUserModels(File& file)
{
    Kernel* kernel = Kernel::GetInstance();
    ObjectModelFactory* factory = kernel->GetObjectModelFactory();
    for (int camera = 0; camera < 2; ++camera)
    {
        String name;
        file.ReadString(name);
        if (name.IsEmpty() || file.HasOverrun() || !factory)
            continue;
        String fullName(kernel->GetResourceLoadingPath());
        fullName += name;
        ObjectModel* model = factory->GetObjectModel(fullName, String());
        if (!model)
            continue;
        if (camera)
        {
            SetUserMainCameraModel(model);
        }
        else
        {
            Log::Warning(kLogCategoryLoadSave,
                         "Detected use of a user main object model : this is a deprecated feature, please recreate your game");
            SetUserMainObjectModel(model);
        }
        model->Release();
    }
}

void Game::LoadSceneRefs(File& file, uint8_t version)
{
    RemoveAllSceneRefs();
    uint32_t count = ReadCount(file, file.GetSize(), version >= 10 ? kSceneRecordSize : kStringSize);
    for (uint32_t i = 0; i < count; ++i)
    {
        String name;
        uint32_t flags = 0;
        file.ReadString(name);
        if (version >= 10)
            file.ReadUInt32(flags);
        if (file.HasOverrun())
            break;
        if (name.IsEmpty())
            Log::Warning(kLogCategoryLoadSave, "Invalid Scene reference, discarding it");
        else
            AddSceneRef(name, flags);
    }
}

void Game::LoadFileRefs(File& file)
{
    RemoveAllReferencedFiles();
    uint32_t count = ReadCount(file, file.GetSize(), kFileRecordSize);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t type = 0;
        String name;
        file.ReadUInt8(type);
        file.ReadString(name);
        if (file.HasOverrun())
            break;
        if (name.IsEmpty())
            Log::Warning(kLogCategoryLoadSave, "Invalid file reference, discarding it");
        else
            AddReferencedFile(type, name);
    }
}

void Game::LoadModelRefs(File& file)
{
    RemoveAllReferencedModels();
    LoadNames(file, file.GetSize(), "Invalid file reference, discarding it",
              [this](const String& name) { AddReferencedModel(name); });
}

void Game::LoadDefaultUserEnvironment(File& file)
{
    Section section(file);
    if (!section.IsWhole())
        return;
    uint32_t count = ReadCount(file, section.GetEnd(), kVariableRecordSize);
    for (uint32_t i = 0; i < count; ++i)
    {
        String name;
        file.ReadString(name);
        if (file.HasOverrun())
            break;
        AIVariable skipped;
        AIVariable* variable = GetDefaultUserVariable(name);
        // A value that does not read leaves the rest of the list unreadable.
        if (!(variable ? variable : &skipped)->Load(file))
            break;
    }
}

void Game::LoadOptions(File& file, uint8_t version)
{
    Section section(file);
    if (!section.IsWhole())
        return;
    uint32_t count = version >= 14 ? kFileOptionCount : kFileOptionCount - 2;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t value = 0;
        file.ReadUInt32(value);
        // A short section sets no option from bytes it does not hold.
        if (file.HasOverrun())
            break;
        SetOption(kFileOptions[i], value, 1);
    }
}

void Game::LoadNativePluginRefs(File& file)
{
    Section section(file);
    if (!section.IsWhole())
        return;
    RemoveAllNativePluginReferences();
    LoadNames(file, section.GetEnd(), "Invalid native plugin reference, discarding it",
              [this](const String& name) { AddNativePluginReference(name); });
}

void Game::LoadShaderLists(File& file, uint8_t version)
{
    Section section(file);
    if (!section.IsWhole())
        return;
    RemoveAllShaderInfos();
    uint32_t count = ReadCount(file, section.GetEnd(), kShaderInfoSize);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t byte0 = 0;
        uint8_t byte1 = 0;
        file.ReadUInt8(byte0);
        file.ReadUInt8(byte1);
        uint64_t key = ReadKey(file);
        if (file.HasOverrun())
            break;
        AddShaderInfo(byte0, byte1, key);
    }
    if (version < 18 || file.HasOverrun())
        return;
    RemoveAllShaderLinks();
    count = ReadCount(file, section.GetEnd(), kShaderLinkSize);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t kind = 0;
        file.ReadUInt8(kind);
        // The low half first, as uint128 keeps them.
        uint128 key;
        key.low = ReadKey(file);
        key.high = ReadKey(file);
        if (file.HasOverrun())
            break;
        AddShaderLink(kind, key);
    }
}

} // namespace EngineCore
} // namespace Orrery
