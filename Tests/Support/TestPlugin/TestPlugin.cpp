// A native plug-in for the game's plug-in tests. Compile definitions make its
// variants: TEST_PLUGIN_VERSION (the interface version it reports),
// TEST_PLUGIN_PACKAGE (its script package name) and TEST_PLUGIN_ENTRY (1: a
// working "GetPlugin", 0: none exported, 2: one that returns null, 3: a
// plug-in whose GetVersion throws).
#include "TestPlugin.h"

#include "EngineCore/LumoX/LumoX.h"

#include <cstring>
#include <stdexcept>

// A plug-in whose methods mostly note that the host called them and hand back small fixed answers.
// The notes go to one static record, which a test reads through TestPluginGetRecord, while
// GetPlugin gives the host the one static plug-in object. Package, engine interface and audio
// backends are members of that object, so the pointers it returns stay owned by it and hold only
// while the library is loaded.
#define TEST_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

TestPluginRecord s_record;

// Returns 1 after writing one result, or 0 with results untouched. The count is tested first, so a
// call with one argument never reads arguments[1].
int32_t Add(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    if (count < 2 || arguments[0].type != LumoX::AIVariable::kTypeNumber ||
        arguments[1].type != LumoX::AIVariable::kTypeNumber)
        return 0;
    results[0].type = LumoX::AIVariable::kTypeNumber;
    results[0].number = arguments[0].number + arguments[1].number;
    return 1;
}

const LumoX::AIFunction kFunctions[] = {{"add", Add}};
LumoX::AIConstant MakeNumber(const char* name, float number)
{
    LumoX::AIConstant constant;
    constant.name = name;
    constant.type = LumoX::AIConstant::kTypeNumber;
    constant.number = number;
    return constant;
}
LumoX::AIConstant MakeText(const char* name, const char* text)
{
    LumoX::AIConstant constant;
    constant.name = name;
    constant.type = LumoX::AIConstant::kTypeText;
    constant.text = text;
    return constant;
}
const LumoX::AIConstant kConstants[] = {MakeNumber("kAnswer", 42.0f), MakeText("kName", TEST_PLUGIN_PACKAGE)};

class Package : public LumoX::AIPackage
{
public:
    const char* GetName() const override { return TEST_PLUGIN_PACKAGE; }
    // This count and the next, and the bounds in the two getters below, repeat the table sizes by
    // hand: a new entry in kFunctions or kConstants needs both changed.
    uint32_t GetFunctionCount() const override { return 1; }
    uint32_t GetConstantCount() const override { return 2; }
    const LumoX::AIFunction* GetFunctionAt(uint32_t index) const override
    {
        return index < 1 ? &kFunctions[index] : nullptr;
    }
    const LumoX::AIConstant* GetConstantAt(uint32_t index) const override
    {
        return index < 2 ? &kConstants[index] : nullptr;
    }
};

class EngineAPI : public LumoX::AIEngineAPI
{
public:
    bool SetFunction(uint32_t, LumoX::AIFunctionCall) override { return true; }
};

class AudioBackend : public LumoX::AudioBackend
{
public:
    const char* GetName() const override { return m_name; }
    bool Initialize() override { return true; }
    void Shutdown() override {}
    // Filled by the Plugin constructor. "-audio-", one digit and the terminator take 9 of the 64
    // bytes, which leaves 55 for the package name.
    char m_name[64];
};

class Plugin : public LumoX::Plugin
{
public:
    enum : uint32_t { kAudioBackendCount = 5 };

    Plugin()
    {
        for (uint32_t i = 0; i < kAudioBackendCount; ++i)
        {
            std::strcpy(m_backends[i].m_name, TEST_PLUGIN_PACKAGE "-audio-");
            size_t length = std::strlen(m_backends[i].m_name);
            // The digit overwrites the terminator, so a new one must follow: package "abc" gives
            // "abc-audio-" of length 10, then '0' at 10 and the terminator at 11. One digit serves
            // up to ten backends.
            m_backends[i].m_name[length] = static_cast<char>('0' + i);
            m_backends[i].m_name[length + 1] = 0;
        }
    }

    uint32_t GetVersion() const override
    {
        if (TEST_PLUGIN_ENTRY == 3)
            throw std::runtime_error("no version");
        return TEST_PLUGIN_VERSION;
    }
    void SetContentsDirectory(const char* path) override
    {
        ++s_record.contentsDirectoryCalls;
        // A null path is recorded as empty. strncpy fills the rest with zeros, so nothing of a
        // longer earlier path remains, and the array's last byte is never written here.
        std::strncpy(s_record.contentsDirectory, path ? path : "", sizeof(s_record.contentsDirectory) - 1);
    }
    LumoX::AIEngineAPI* GetEngineAPI() override
    {
        ++s_record.engineAPIRequests;
        return &m_engineAPI;
    }
    uint32_t GetPackageCount() const override { return 1; }
    LumoX::AIPackage* GetPackageAt(uint32_t index) const override
    {
        return index == 0 ? const_cast<Package*>(&m_package) : nullptr;
    }
    void SetSystemHandle(void*) override { ++s_record.systemHandleCalls; }
    void SetGraphicsHandle(void*) override { ++s_record.graphicsHandleCalls; }
    void SetSoundHandle(void*) override { ++s_record.soundHandleCalls; }
    void OnEngineEvent(uint32_t event, void*, void*) override
    {
        // Once the array is full, later events are dropped and eventCount stays at kMaxEvents.
        if (s_record.eventCount < TestPluginRecord::kMaxEvents)
            s_record.events[s_record.eventCount++] = event;
    }
    void SetSystemHandle2(void*) override { ++s_record.systemHandle2Calls; }
    uint32_t GetAudioBackendCount() const override
    {
        ++s_record.audioBackendQueries;
        return kAudioBackendCount;
    }
    LumoX::AudioBackend* GetAudioBackendAt(uint32_t index) const override
    {
        return index < kAudioBackendCount ? const_cast<AudioBackend*>(&m_backends[index]) : nullptr;
    }

private:
    Package m_package;
    EngineAPI m_engineAPI;
    AudioBackend m_backends[kAudioBackendCount];
};

Plugin s_plugin;

} // namespace

// Exported in every variant, even the one without GetPlugin.
TEST_PLUGIN_EXPORT const TestPluginRecord* TestPluginGetRecord() { return &s_record; }

#if TEST_PLUGIN_ENTRY != 0
TEST_PLUGIN_EXPORT LumoX::Plugin* GetPlugin() { return TEST_PLUGIN_ENTRY == 2 ? nullptr : &s_plugin; }
#endif
