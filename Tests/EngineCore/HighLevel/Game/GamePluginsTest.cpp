/*
 * Drives native plug-ins through a whole Game, from manifest and library file to registration,
 * events, Lua packages, audio back-ends and closing. Tests write plug-in folders under the
 * fixture's home, start the game or call the plug-in set directly, then compare captured log lines
 * with what the plug-in saw. A library from disk reports through a record read out of the loaded
 * copy, while a statically linked plug-in is an object in the test that goes through the
 * process-wide NativePluginRegistry. Both that registry and the test trust roots outlive a single
 * game, so the fixture empties them after each test.
 */
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/NativePluginRegistry.h"
#include "EngineCore/Kernel/PluginCertificate.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LumoX/LumoX.h"
#include "TestPlugin/TestPlugin.h"
#include "EmptyPlugin.h"
#include "ResourceFixture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

std::string LinuxFiles(const std::string& library)
{
    return "<platform type=\"Linux\"><arch type=\"x86_64\">" + library + "</arch></platform>";
}

// The certificate is a complete element placed beside the files element inside the plugin element.
// Left empty, the manifest has no certificate element at all, which the parser reports differently
// from an element with nothing in it. The texts are joined without XML escaping, so callers may
// pass markup but no stray special characters.
std::string Manifest(const std::string& name, const std::string& files, const std::string& certificate = "")
{
    return "<?xml version=\"1.0\"?>\n<manifest>\n  <plugin name=\"" + name + "\">\n    <files>" + files +
           "</files>\n" + certificate + "  </plugin>\n</manifest>\n";
}

// Copies the events from index "from" up to the current count, so "from" must not exceed
// eventCount. With 5 events recorded and from = 3, the result holds events 3 and 4.
std::vector<uint32_t> Events(const TestPluginRecord* record, uint32_t from = 0)
{
    return std::vector<uint32_t>(record->events + from, record->events + record->eventCount);
}

// The test plug-in's record while its library is loaded, holding one more
// reference to it; null when the engine holds no library at that path.
class LoadedPlugin
{
public:
    // RTLD_NOLOAD makes this find a library the engine has already opened and never load one
    // itself, so it must be constructed after the registration. The reference it takes keeps the
    // library mapped, and the record readable, even after the engine has closed its own handle.
    explicit LoadedPlugin(const std::string& path) : m_handle(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD))
    {
        if (!m_handle)
            return;
        auto get = reinterpret_cast<TestPluginGetRecordFunction>(dlsym(m_handle, "TestPluginGetRecord"));
        m_record = get ? get() : nullptr;
    }
    ~LoadedPlugin()
    {
        if (m_handle)
            dlclose(m_handle);
    }
    // Each object owns one loader reference. A copy would close the same handle a second time and
    // take away a reference that belongs to someone else.
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;
    // Does not check for null, so tests assert on Get() before they use the arrow.
    const TestPluginRecord* operator->() const { return m_record; }
    const TestPluginRecord* Get() const { return m_record; }

private:
    void* m_handle;
    const TestPluginRecord* m_record = nullptr;
};

// The probe gives back the reference it takes, so asking does not change the answer. A
// LoadedPlugin still alive for the same path also keeps the library open and makes this return
// true, so such objects have to be gone before a test expects false.
bool IsLoaded(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

class GamePluginsTest : public ResourceFixture::Test
{
protected:
    void SetUp() override
    {
        ResourceFixture::Test::SetUp();
        m_game = Memory::New<Game>(kMemCategoryNone);
    }
    void TearDown() override
    {
        // The game goes first, while the kernel and the rest of the base fixture are still there.
        // The registry, the trust roots and the embedded flag are then put back, because a value
        // left behind would change how a later test registers plug-ins or judges certificates.
        m_game->Release();
        NativePluginRegistry::RemoveAll();
        PluginCertificate::ClearTestTrustRoots();
        m_kernel->SetEmbeddedFlag(0);
        ResourceFixture::Test::TearDown();
    }

    std::string Folder(const std::string& reference) const { return m_home + "Plugins/" + reference + "/"; }
    std::string LibraryPath(const std::string& reference) const
    {
        return Folder(reference) + "Contents/Linux/lib" + reference + ".so";
    }

    // A plug-in folder: the manifest, and a copy of the library unless it is
    // null (each reference gets its own copy, hence its own loaded instance).
    void Install(const std::string& reference, const char* library)
    {
        // The name in the manifest differs from the reference on purpose: reference "p9" has the
        // name "p9-name". A log line therefore shows whether the engine used the folder's
        // reference or the name it read from the manifest.
        WriteHomeFile("Plugins/" + reference + "/Manifest.xml",
                      Manifest(reference + "-name", LinuxFiles("lib" + reference + ".so")));
        if (!library)
            return;
        std::filesystem::create_directories(Folder(reference) + "Contents/Linux");
        std::filesystem::copy_file(library, LibraryPath(reference));
    }

    bool RunLua(const char* text)
    {
        // The game is made current only while the text runs and is cleared again before the result
        // is returned. The callers put Lua assert calls in the text, so a false condition comes
        // back as a false result here.
        m_kernel->SetCurrentGame(m_game);
        bool result = m_game->GetScriptHost()->RunString(String(text));
        m_kernel->SetCurrentGame(nullptr);
        return result;
    }

    Game* m_game = nullptr;
};

// Handles follow the reported interface version; events start at 0x01090009,
// and those plug-ins get all eight engine events and nothing else.
TEST_F(GamePluginsTest, InterfaceVersionsDecideHandlesAndEngineEvents)
{
    // The numbers are exact call counts, not flags. For "p201" the audio count is 6: one query
    // before the first back-end and one after each of the five, as in a loop that reads the count
    // in its condition.
    const struct
    {
        const char* reference;
        const char* library;
        uint32_t systemHandle, graphicsAndSoundHandles, systemHandle2, audioQueries;
        bool events, newerWarning;
    } cases[] = {
        {"p5", LUMO_TEST_PLUGIN_V0005, 0, 0, 0, 0, false, false},
        {"p8", LUMO_TEST_PLUGIN_V0008, 1, 0, 0, 0, false, false},
        {"p9", LUMO_TEST_PLUGIN_V0009, 1, 1, 0, 0, true, false},
        // The back-end count is asked again after each of the five back-ends.
        {"p201", LUMO_TEST_PLUGIN_V0201, 1, 1, 1, 6, true, true},
    };
    // LoadedPlugin can be neither copied nor moved, so the vector holds pointers to let it grow.
    // The entries are added in the order of the cases, and later loops rely on the same index
    // naming the same plug-in in both.
    std::vector<std::unique_ptr<LoadedPlugin>> loaded;
    for (const auto& c : cases)
    {
        Install(c.reference, c.library);
        m_game->AddNativePluginReference(String(c.reference));
    }
    ASSERT_TRUE(m_game->Start());
    EXPECT_TRUE(LoggedIn('M', kLogCategoryLoadSave, "Found 0 statically linked native plugin"));
    EXPECT_FALSE(Logged('W', "Could not register all referenced native plugins !"));
    EXPECT_EQ(m_game->GetPluginSet().GetCount(), 4u);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reference);
        loaded.push_back(std::make_unique<LoadedPlugin>(LibraryPath(c.reference)));
        const TestPluginRecord* record = loaded.back()->Get();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->contentsDirectory, Folder(c.reference) + "Contents");
        EXPECT_EQ(record->systemHandleCalls, c.systemHandle);
        EXPECT_EQ(record->graphicsHandleCalls, c.graphicsAndSoundHandles);
        EXPECT_EQ(record->soundHandleCalls, c.graphicsAndSoundHandles);
        EXPECT_EQ(record->systemHandle2Calls, c.systemHandle2);
        EXPECT_EQ(record->audioBackendQueries, c.audioQueries);
        // Comparing with the flag checks both directions: the warning must appear for "p201" and
        // must be absent for the three older versions.
        EXPECT_EQ(Logged('W', "Native plugin file has been compiled with a more recent SDK version : " +
                                  LibraryPath(c.reference)),
                  c.newerWarning);
        EXPECT_TRUE(Logged('M', std::string("Registered native plugin : ") + c.reference + "-name"));
        EXPECT_EQ(Events(record), c.events ? std::vector<uint32_t>{Game::kNativePluginEventStart}
                                           : std::vector<uint32_t>{});
    }

    // Before the first frame, pause and resume send nothing.
    m_game->Pause();
    m_game->Resume();
    for (size_t i = 0; i < loaded.size(); ++i)
        EXPECT_EQ(loaded[i]->Get()->eventCount, cases[i].events ? 1u : 0u) << cases[i].reference;
    // The first frame sends events of its own, which are not compared here. The count after it is
    // stored for each plug-in, and the later comparison starts from there.
    m_game->Update();
    std::vector<uint32_t> afterFrame;
    for (const auto& plugin : loaded)
        afterFrame.push_back(plugin->Get()->eventCount);
    m_game->Pause();
    m_game->Resume();
    // The last value is none of the engine's events. It is missing from the expected list below,
    // so the test fails if it is passed on to a plug-in.
    for (uint32_t event : std::vector<uint32_t>{Game::kNativePluginEventFrameBegin, Game::kNativePluginEventFrameEnd,
                           Game::kNativePluginEventRenderBegin, Game::kNativePluginEventRenderEnd, 0x12345678u})
        m_game->SendNativePluginsEvent(event);
    m_game->Stop();

    const std::vector<uint32_t> expected = {
        Game::kNativePluginEventPause,       Game::kNativePluginEventResume,   Game::kNativePluginEventFrameBegin,
        Game::kNativePluginEventFrameEnd,    Game::kNativePluginEventRenderBegin, Game::kNativePluginEventRenderEnd,
        Game::kNativePluginEventStop};
    // The records are still readable after the stop because the loaded objects hold their own
    // references. The seven expected events, together with the start event at index 0, make up the
    // eight engine events.
    for (size_t i = 0; i < loaded.size(); ++i)
    {
        SCOPED_TRACE(cases[i].reference);
        const TestPluginRecord* record = loaded[i]->Get();
        if (!cases[i].events)
        {
            EXPECT_EQ(record->eventCount, 0u);
            continue;
        }
        EXPECT_EQ(record->events[0], Game::kNativePluginEventStart);
        EXPECT_EQ(Events(record, afterFrame[i]), expected);
        EXPECT_TRUE(Logged('M', std::string("Unregistered native plugin file : ") + cases[i].reference + "-name"));
    }
    // The stop reset the game: the engine closed every library it opened.
    EXPECT_EQ(m_game->GetPluginSet().GetCount(), 0u);
    // The test's own references have to go before the check, or they alone would keep the
    // libraries loaded and IsLoaded would return true for each of them.
    loaded.clear();
    for (const auto& c : cases)
        EXPECT_FALSE(IsLoaded(LibraryPath(c.reference))) << c.reference;
}

TEST_F(GamePluginsTest, PackagesReachLuaAndLeaveWithTheReset)
{
    Install("p9", LUMO_TEST_PLUGIN_V0009);
    m_game->AddNativePluginReference(String("p9"));
    ASSERT_TRUE(m_game->Start());
    EXPECT_TRUE(RunLua("assert(plugin0009.add(2, 3) == 5)"));
    EXPECT_TRUE(RunLua("assert(plugin0009.kAnswer == 42 and plugin0009.kName == 'plugin0009')"));
    {
        // The inner block ends this object's reference before the reset below. Without it the
        // library would stay mapped and the check that the reset closed it would fail.
        LoadedPlugin plugin(LibraryPath("p9"));
        ASSERT_NE(plugin.Get(), nullptr);
        EXPECT_EQ(plugin->engineAPIRequests, 2u); // asked, then asked again for the table to fill
    }
    // Reset takes the package out of Lua and closes the library but keeps the list of references:
    // the start further down registers "p9" again although nobody added it a second time.
    m_game->Reset();
    EXPECT_FALSE(IsLoaded(LibraryPath("p9")));
    EXPECT_TRUE(RunLua("assert(plugin0009 == nil)"));
    // A later start opens the library again.
    ASSERT_TRUE(m_game->Start());
    EXPECT_TRUE(RunLua("assert(plugin0009.add(1, 1) == 2)"));
}

TEST_F(GamePluginsTest, RegistrationIsOncePerNameAndAFailureDoesNotStopTheOthers)
{
    Install("missing", nullptr);
    Install("p9", LUMO_TEST_PLUGIN_V0009);
    m_game->AddNativePluginReference(String("missing"));
    m_game->AddNativePluginReference(String("p9"));
    m_game->AddNativePluginReference(String("p9"));
    // The start succeeds although "missing" has a manifest and no library. A plug-in that cannot
    // be registered costs a warning, not the game, and "p9" after it in the list is still
    // registered.
    ASSERT_TRUE(m_game->Start());
    EXPECT_TRUE(LoggedIn('W', kLogCategoryGame, "Could not register all referenced native plugins !"));
    EXPECT_EQ(m_game->GetPluginSet().GetCount(), 1u);
    // Registering a name that is already registered reports success without doing the work again.
    // The contents directory was handed over once and the count stays 1, despite the doubled
    // reference and this extra call.
    EXPECT_TRUE(m_game->GetPluginSet().Register(String("p9")));
    LoadedPlugin plugin(LibraryPath("p9"));
    ASSERT_NE(plugin.Get(), nullptr);
    EXPECT_EQ(plugin->contentsDirectoryCalls, 1u);
    EXPECT_EQ(m_game->GetPluginSet().GetCount(), 1u);
}

// Reference names from the game file and library names from manifests were
// joined to the plug-ins folder unchecked, loading code from anywhere.
TEST_F(GamePluginsTest, PluginNamesLeavingThePluginsFolderWereLoaded)
{
    // A plug-in folder beside "Plugins", reached by "../outside".
    WriteHomeFile("outside/Manifest.xml", Manifest("outside", LinuxFiles("liboutside.so")));
    // A working library is put at the outside path, so a refusal below comes from the name and not
    // from a file that is absent. The IsLoaded checks would show it if it were opened after all.
    std::filesystem::create_directories(m_home + "outside/Contents/Linux");
    std::filesystem::copy_file(LUMO_TEST_PLUGIN_V0009, m_home + "outside/Contents/Linux/liboutside.so");
    // The spellings cover a plain climb, the same climb with a backslash, and one that first goes
    // down: from the plug-ins folder, "Plugins/../../outside" enters one level and leaves two,
    // which ends beside the folder. Each must be refused with the reference quoted in the log as
    // it was given.
    for (const char* reference : {"../outside", "..\\outside", "Plugins/../../outside"})
    {
        ResourceFixture::Lines().clear();
        EXPECT_FALSE(m_game->GetPluginSet().Register(String(reference))) << reference;
        EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave,
                             std::string("Refused native plugin name outside the plugins folder : ") + reference));
    }
    // An absolute path is refused as well, even though it names an existing plug-in folder.
    EXPECT_FALSE(m_game->GetPluginSet().Register(String((m_home + "outside").c_str())));
    EXPECT_FALSE(IsLoaded(m_home + "outside/Contents/Linux/liboutside.so"));
    // An empty name would be the plug-ins folder itself.
    EXPECT_FALSE(m_game->GetPluginSet().Register(String("")));
    EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave, "Refused empty native plugin name"));

    // A manifest inside whose library name climbs out to the same library.
    for (const char* library : {"../../../../outside/Contents/Linux/liboutside.so",
                                "/nonexistent/liboutside.so"})
    {
        // The library name is relative to Plugins/climb/Contents/Linux, so four steps up pass
        // Contents, climb and Plugins and end at the home folder, from where it reaches the
        // outside library. The second name is absolute. The reference "climb" itself is
        // acceptable, so here the manifest's content is what gets refused.
        WriteHomeFile("Plugins/climb/Manifest.xml", Manifest("climb", LinuxFiles(library)));
        ResourceFixture::Lines().clear();
        EXPECT_FALSE(m_game->GetPluginSet().Register(String("climb"))) << library;
        EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave,
                             "Refused library file name outside the plugin folder in native plugin manifest file : " +
                                 m_home + "Plugins/climb/Manifest.xml"));
    }
    EXPECT_FALSE(IsLoaded(m_home + "outside/Contents/Linux/liboutside.so"));
    EXPECT_EQ(m_game->GetPluginSet().GetCount(), 0u);
}

// A library that does not open, lacks "GetPlugin", hands out no plug-in or
// throws: a warning, nothing registered, and no library left open.
TEST_F(GamePluginsTest, ABrokenLibraryIsRefusedAndClosed)
{
    // The cases fail at successive stages: opening the file, finding the entry point, getting a
    // plug-in from it, and running its code. The first two warnings name the library's path and
    // the later two the name from the manifest, which byPath selects.
    const struct
    {
        const char* reference;
        const char* library;
        const char* warning; // the library path or the plug-in name follows
        bool byPath;
    } cases[] = {
        {"missing", nullptr, "Could not open native plugin file : ", true},
        {"noentry", LUMO_TEST_PLUGIN_NOENTRY, "Could not find valid entry point in native plugin file : ", true},
        {"nullentry", LUMO_TEST_PLUGIN_NULLENTRY, "Could not register native plugin : ", false},
        {"throws", LUMO_TEST_PLUGIN_THROWS, "Could not register native plugin : ", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reference);
        Install(c.reference, c.library);
        ResourceFixture::Lines().clear();
        EXPECT_FALSE(m_game->GetPluginSet().Register(String(c.reference)));
        // For "noentry" the subject is the full path of libnoentry.so, for "throws" it is
        // "throws-name".
        std::string subject = c.byPath ? LibraryPath(c.reference) : std::string(c.reference) + "-name";
        EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave, c.warning + subject));
        EXPECT_FALSE(Logged('M', "Registered native plugin : " + std::string(c.reference) + "-name"));
        EXPECT_EQ(m_game->GetPluginSet().GetCount(), 0u);
        // Apart from "missing", the library was really opened before the failure, so this shows
        // that the error path gives the handle back.
        EXPECT_FALSE(IsLoaded(LibraryPath(c.reference)));
    }
}

TEST_F(GamePluginsTest, NewerPluginsOfferAudioBackendsToTheEightSlots)
{
    Install("a201", LUMO_TEST_PLUGIN_V0201);
    Install("b201", LUMO_TEST_PLUGIN_V0201);
    m_game->AddNativePluginReference(String("a201"));
    m_game->AddNativePluginReference(String("b201"));
    ASSERT_TRUE(m_game->Start());
    SNDDevice* sound = m_kernel->GetSNDDevice();
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(sound->GetSelectedBackend(), nullptr);
    EXPECT_STREQ(sound->GetSelectedBackend()->GetName(), "plugin0201-audio-0");
    EXPECT_TRUE(LoggedIn('M', kLogCategoryNone, "Registered audio backend: plugin0201-audio-4"));
    // Two copies offering five back-ends each make 10 offers for 8 slots. The first copy fills
    // five and the second three, which leaves no slot empty and two offers refused.
    for (uint32_t slot = 0; slot < SNDDevice::kBackendSlotCount; ++slot)
        EXPECT_NE(sound->GetBackendAt(slot), nullptr) << slot;
    // Five from each copy: the second copy's last two find no slot.
    uint32_t refused = 0;
    // Finding the prefix at position 0 with rfind is a starts-with test, and the boolean result
    // adds 1 for a matching warning and 0 otherwise.
    for (const ResourceFixture::Line& line : ResourceFixture::Lines())
        refused += line.kind == 'W' && line.text.rfind("Failed to register audio backend: plugin0201-audio-", 0) == 0;
    EXPECT_EQ(refused, 2u);
    // The sound device comes from the kernel and outlives the reset, while the plug-in libraries
    // are closed by it. No slot or selection may still point to a back-end that one of them
    // supplied.
    m_game->Reset();
    EXPECT_EQ(sound->GetSelectedBackend(), nullptr);
    EXPECT_EQ(sound->GetBackendAt(0), nullptr);
}

TEST_F(GamePluginsTest, ManifestsChooseThePlatformAndArchitecture)
{
    const std::string missingArch =
        "No native library file found for this architecture in native plugin manifest file : ";
    const std::string missingPlatform =
        "No native library file found for this platform in native plugin manifest file : ";
    // Matching is strict: a platform with a toolset, a type spelled "linux" and an arch without a
    // type are all passed over. The last case puts such entries before usable ones. The iOS,
    // toolset and untyped entries are skipped, then "any" matches and gives typed.so, although an
    // exact x86_64 entry follows, so the first match in document order wins.
    const struct
    {
        std::string text; // empty: no manifest file
        const char* library; // null: refused with the warning
        std::string warning;
    } cases[] = {
        {"", nullptr, "Could not open or parse native plugin manifest file : "},
        {"<manifest><plugin name=\"x\">", nullptr, "Could not open or parse native plugin manifest file : "},
        {"<manifest><plugin><files/></plugin></manifest>", nullptr, "Malformed native plugin manifest file : "},
        {"<other><plugin name=\"x\"><files/></plugin></other>", nullptr, "Malformed native plugin manifest file : "},
        {"<manifest><plugin name=\"x\"></plugin></manifest>", nullptr, "Malformed native plugin manifest file : "},
        {Manifest("x", "<platform type=\"Linux\" toolset=\"gcc\"><arch type=\"x86_64\">a.so</arch></platform>"),
         nullptr, missingPlatform},
        {Manifest("x", "<platform type=\"iOS\"><arch type=\"arm64\">a.so</arch></platform>"), nullptr,
         missingPlatform},
        {Manifest("x", "<platform type=\"linux\"><arch type=\"x86_64\">a.so</arch></platform>"), nullptr,
         missingPlatform},
        {Manifest("x", "<platform type=\"Linux\"><arch>a.so</arch></platform>"), nullptr, missingArch},
        {Manifest("x", "<platform type=\"Linux\"><arch type=\"x86_64\"></arch></platform>"), nullptr,
         "Empty library file name for this platform/architecture in native plugin manifest file : "},
        {Manifest("x", "<platform type=\"iOS\"><arch type=\"arm64\">ios.so</arch></platform>"
                       "<platform type=\"Linux\" toolset=\"gcc\"><arch type=\"x86_64\">tool.so</arch></platform>"
                       "<platform type=\"Linux\"><arch>untyped.so</arch><arch type=\"any\">typed.so</arch>"
                       "<arch type=\"x86_64\">later.so</arch></platform>"),
         "typed.so", "No certificate found in native plugin manifest file : "},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(index);
        std::string relative = "Plugins/m" + std::to_string(index++) + "/Manifest.xml";
        // Each case has a folder of its own, so for the empty text the file really does not exist
        // and cannot be one left by another case.
        if (!c.text.empty())
            WriteHomeFile(relative, c.text);
        ResourceFixture::Lines().clear();
        // The placeholder values make sure that the strings compared below were written by this
        // call. They are compared only when the manifest is accepted.
        String name("unchanged"), library("unchanged");
        bool parsed = GamePluginSet::ParseManifest(String((m_home + relative).c_str()), name, library);
        EXPECT_EQ(parsed, c.library != nullptr);
        // This is checked for the accepted manifest too: it has no certificate, and outside the
        // embedded player that gives a warning but no refusal.
        EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave, c.warning + m_home + relative));
        if (c.library)
        {
            EXPECT_STREQ(library.GetBuffer(), c.library);
            EXPECT_STREQ(name.GetBuffer(), "x");
        }
    }
}

// Certificates made once with the openssl command: a root with a leaf it
// signed, and a self-signed certificate.
const char kMakeCertificates[] = R"(set -e
key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out $1 2>/dev/null; }
key root.key; key leaf.key; key self.key
openssl req -x509 -key root.key -out root.pem -subj "/CN=Test Root" -days 3650
openssl req -new -key leaf.key -out leaf.csr -subj "/CN=Test Plugin"
openssl x509 -req -in leaf.csr -CA root.pem -CAkey root.key -set_serial 2 -days 365 -out leaf.pem 2>/dev/null
openssl req -x509 -key self.key -out self.pem -subj "/CN=Self Signed" -days 365
)";

// The test certificates, made by the openssl command on first use and
// removed when the tests end.
struct TestCertificates
{
    TestCertificates()
    {
        // The size is reduced by one to leave the string's terminating null out of the script.
        CommandOracle::WriteFile(folder.File("make.sh"), kMakeCertificates, sizeof(kMakeCertificates) - 1);
        // The status starts as a failure, so ready stays false unless the command reports success.
        // The script runs under "set -e", which makes a failing openssl step end it with an error.
        int status = -1;
        CommandOracle::Run("cd " + folder.File("") + " && bash make.sh", &status);
        ready = status == 0;
    }

    std::string ReadText(const std::string& name) const
    {
        // A file that cannot be opened gives an empty string, so callers check ready before they
        // rely on the text.
        std::ifstream file(folder.File(name));
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // The certificate's Base64 body as a manifest writer indents it.
    std::string IndentedBody(const std::string& name) const
    {
        // Lines that start with five dashes are the PEM header and footer and are dropped, as are
        // blank ones. The remaining lines are each put on an indented line of their own, so the
        // tests also require the parser to accept white space inside the Base64 text.
        std::istringstream pem(ReadText(name));
        std::string line, body;
        while (std::getline(pem, line))
        {
            if (!line.empty() && line.rfind("-----", 0) != 0)
                body += "\n      " + line;
        }
        return body + "\n    ";
    }

    CommandOracle::ScratchFolder folder;
    bool ready = false;
};

// The local static is built on the first call, so openssl runs only when a test asks for
// certificates and once per process. A failure is kept as well and is not tried again.
const TestCertificates& Certificates()
{
    static const TestCertificates certificates;
    return certificates;
}

using GamePluginsCertificateTest = GamePluginsTest;

// Only the embedded player insists on a valid certificate; otherwise a
// missing one is reported and a bad one passes silently.
TEST_F(GamePluginsCertificateTest, OnlyTheEmbeddedPlayerNeedsAValidCertificate)
{
    ASSERT_TRUE(Certificates().ready) << "the openssl command could not make the test certificates";
    // With root.pem trusted, the leaf it signed is valid, while self.pem has no link to a trusted
    // root and is not. The root has to be added before the first manifest is parsed.
    ASSERT_TRUE(PluginCertificate::AddTestTrustRoot(String(Certificates().ReadText("root.pem").c_str())));
    const std::string noCertificate = "No certificate found in native plugin manifest file : ";
    const struct
    {
        const char* label;
        std::string element;
        bool strict, accepted;
        char kind; // the line logged: 'W' warning, 'M' message, 0 none of these
        std::string text;
    } cases[] = {
        {"none", "", false, true, 'W', noCertificate},
        {"none, embedded", "", true, false, 'W', noCertificate},
        {"empty", "<certificate></certificate>", false, true, 0, ""},
        {"empty, embedded", "<certificate></certificate>", true, false, 'W',
         "Empty certificate found in native plugin manifest file : "},
        {"valid", "<certificate>" + Certificates().IndentedBody("leaf.pem") + "</certificate>", false, true, 'M',
         "Valid certificate found in native plugin manifest file : "},
        {"valid, embedded", "<certificate>" + Certificates().IndentedBody("leaf.pem") + "</certificate>", true, true, 'M',
         "Valid certificate found in native plugin manifest file : "},
        {"self-signed", "<certificate>" + Certificates().IndentedBody("self.pem") + "</certificate>", false, true, 0, ""},
        {"self-signed, embedded", "<certificate>" + Certificates().IndentedBody("self.pem") + "</certificate>", true, false, 'W',
         "Invalid certificate found in native plugin manifest file : "},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::string relative = "Plugins/c" + std::to_string(index++) + "/Manifest.xml";
        WriteHomeFile(relative, Manifest("x", LinuxFiles("a.so"), c.element));
        // The flag is set before parsing because it decides whether a certificate problem refuses
        // the manifest. It is written for each case, so a strict case does not carry over to the
        // next one.
        m_kernel->SetEmbeddedFlag(c.strict ? 1 : 0);
        ResourceFixture::Lines().clear();
        String name, library;
        EXPECT_EQ(GamePluginSet::ParseManifest(String((m_home + relative).c_str()), name, library), c.accepted);
        const std::string path = m_home + relative;
        // The four possible lines are each looked up, and only the expected one may be present.
        // For kind 0, such as an empty certificate outside the embedded player, none of them may
        // appear.
        for (const char* line : {"Empty certificate found in native plugin manifest file : ",
                                 "Invalid certificate found in native plugin manifest file : ",
                                 "Valid certificate found in native plugin manifest file : ",
                                 "No certificate found in native plugin manifest file : "})
        {
            bool logged = Logged('W', line + path) || Logged('M', line + path);
            EXPECT_EQ(logged, c.kind != 0 && c.text == line) << line;
        }
        if (c.kind)
        {
            EXPECT_TRUE(LoggedIn(c.kind, kLogCategoryLoadSave, c.text + path));
        }
    }
}

// Keeps what the engine hands to it, so a test can read the calls back from an ordinary object.
// The path is copied into a string and does not depend on the caller's buffer after the call.
class InProcessPlugin : public EmptyPlugin
{
public:
    explicit InProcessPlugin(uint32_t version) : EmptyPlugin(version) {}
    void SetContentsDirectory(const char* path) override { contents = path; }
    void OnEngineEvent(uint32_t event, void*, void*) override { events.push_back(event); }
    uint32_t GetAudioBackendCount() const override
    {
        ++audioQueries;
        return 0;
    }

    std::string contents;
    std::vector<uint32_t> events;
    mutable uint32_t audioQueries = 0;
};

TEST_F(GamePluginsTest, StaticallyLinkedPluginsRegisterByIndexBeforeTheReferencedOnes)
{
    InProcessPlugin builtin(0x01090009), newer(0x01090300), unnamed(0x01090009);
    // The registry accepts a null instance and a null identifier; they are refused later, at the
    // game's start. Refused entries keep their place, so "newer" is reported as number 3, and of
    // the 4 entries found 2 are registered.
    ASSERT_TRUE(NativePluginRegistry::Add(&builtin, "builtin"));
    ASSERT_TRUE(NativePluginRegistry::Add(nullptr, "ghost"));
    ASSERT_TRUE(NativePluginRegistry::Add(&unnamed, nullptr));
    ASSERT_TRUE(NativePluginRegistry::Add(&newer, "newer"));
    ASSERT_TRUE(m_game->Start());
    EXPECT_TRUE(Logged('M', "Found 4 statically linked native plugin"));
    EXPECT_TRUE(Logged('M', "Registered statically linked native plugin 0 (builtin)"));
    EXPECT_TRUE(Logged('W', "Failed to register statically linked native plugin 1 (ghost) : no instance found."));
    EXPECT_TRUE(Logged('W', "Failed to register statically linked native plugin 2 : no identifier found."));
    EXPECT_TRUE(Logged('W', "Statically linked native plugin file 3 (newer) has been compiled with a more recent "
                            "SDK version"));
    EXPECT_TRUE(Logged('M', "Registered statically linked native plugin 3 (newer)"));
    // No references were added in this test, so the two refused statically linked entries are
    // enough to cause this warning.
    EXPECT_TRUE(Logged('W', "Could not register all referenced native plugins !"));
    EXPECT_EQ(m_game->GetPluginSet().GetCount(), 2u);
    // The directory is built from the identifier given to the registry. No such folder was
    // installed, so the path is passed on without the folder having to exist.
    EXPECT_EQ(builtin.contents, m_home + "Plugins/builtin/Contents");
    EXPECT_EQ(builtin.events, std::vector<uint32_t>{Game::kNativePluginEventStart});
    EXPECT_EQ(newer.audioQueries, 0u); // statically linked plug-ins offer no audio back-ends
    // The plug-ins are locals of this test, so the set has to let go of them before the body ends
    // and they are destroyed.
    m_game->Stop();
    EXPECT_TRUE(Logged('M', "Unregistered native plugin file : builtin"));
    EXPECT_EQ(builtin.events.back(), Game::kNativePluginEventStop);
    EXPECT_EQ(m_game->GetPluginSet().GetCount(), 0u);
}

// A statically linked plug-in that throws from the one operation named.
class ThrowingPlugin : public EmptyPlugin
{
public:
    explicit ThrowingPlugin(const std::string& at) : EmptyPlugin(0x01090200), m_at(at) {}
    uint32_t GetVersion() const override
    {
        ThrowAt("GetVersion");
        return EmptyPlugin::GetVersion();
    }
    void SetContentsDirectory(const char*) override { ThrowAt("SetContentsDirectory"); }
    void SetSystemHandle(void*) override { ThrowAt("SetSystemHandle"); }
    uint32_t GetPackageCount() const override
    {
        ThrowAt("GetPackageCount");
        return 0;
    }
    LumoX::AIEngineAPI* GetEngineAPI() override
    {
        ThrowAt("GetEngineAPI");
        return nullptr;
    }

private:
    // Throws only when the calling method is the one chosen in the constructor. The other methods
    // then behave normally, so the engine gets as far as the chosen call before anything goes
    // wrong.
    void ThrowAt(const char* operation) const
    {
        if (m_at == operation)
            throw std::runtime_error(operation);
    }

    std::string m_at;
};

// A statically linked plug-in's code ran unguarded: what it threw ended the
// process at the game's start.
TEST_F(GamePluginsTest, AThrowingStaticallyLinkedPluginIsRefusedAndTheOthersRegister)
{
    for (const char* at : {"GetVersion", "SetContentsDirectory", "SetSystemHandle", "GetPackageCount", "GetEngineAPI"})
    {
        ThrowingPlugin thrower(at);
        InProcessPlugin builtin(0x01090009);
        // The registry still holds pointers to the previous pass's plug-ins, which were destroyed
        // when that pass ended. It has to be emptied before the new ones are added, which also
        // keeps their indices at 0 and 1.
        NativePluginRegistry::RemoveAll();
        ASSERT_TRUE(NativePluginRegistry::Add(&thrower, "thrower"));
        ASSERT_TRUE(NativePluginRegistry::Add(&builtin, "builtin"));
        // The passes log the same lines, so without this the matches below could be satisfied by
        // an earlier pass.
        LogCapture::Clear();
        m_game->Start();
        EXPECT_TRUE(Logged('W', "Could not register statically linked native plugin 0 (thrower)")) << at;
        EXPECT_TRUE(Logged('M', "Registered statically linked native plugin 1 (builtin)")) << at;
        EXPECT_EQ(m_game->GetPluginSet().GetCount(), 1u) << at;
        // The plug-in after the refused one gets its start event as usual, exactly once, because
        // builtin is a new object in each pass.
        EXPECT_EQ(builtin.events, std::vector<uint32_t>{Game::kNativePluginEventStart}) << at;
        m_game->Stop();
        EXPECT_EQ(m_game->GetPluginSet().GetCount(), 0u) << at;
    }
}

TEST(NativePluginRegistryTest, HoldsAtMostSixtyFourPlugins)
{
    // Null instances and repeated identifiers are accepted, so the capacity is the limit being met
    // here. The extra Add after the loop must return false and leave the list as it is.
    for (uint32_t i = 0; i < NativePluginRegistry::kCapacity; ++i)
        ASSERT_TRUE(NativePluginRegistry::Add(nullptr, "p"));
    EXPECT_FALSE(NativePluginRegistry::Add(nullptr, "p"));
    // The capacity is one past the last valid index, and asking there gives null.
    EXPECT_EQ(NativePluginRegistry::GetIdentifierAt(NativePluginRegistry::kCapacity), nullptr);
    // This test does not use the game fixture, whose TearDown would empty the registry, so it has
    // to do that itself for the tests that follow.
    NativePluginRegistry::RemoveAll();
    EXPECT_EQ(NativePluginRegistry::GetCount(), 0u);
}

} // namespace
