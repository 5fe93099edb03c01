/*
 * Checks how the kernel passes cache, pack and network requests to callbacks supplied by its host,
 * and what it answers when no callback is set. The fake callbacks write what they receive into one
 * shared record, which the fixture resets before a test and the tests read after calling the
 * kernel. Callbacks are installed inside a test and taken out again at tear-down, because the
 * kernel carries on from one test to the next. Later tests cover state the kernel keeps itself:
 * client options, client functions and the properties of cached images. Log lines are part of the
 * expected result, so several tests clear them just before the call they examine.
 */
#include "EngineCore/Kernel/Kernel.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "ImageOracle.h"
#include "ResourceFixture.h"

#include <functional>
#include <new>

using namespace Orrery::EngineCore;
using ResourceFixture::Lines;

namespace {

// What the fake host services were asked.
struct Calls
{
    // Callbacks append here in call order, so one comparison checks both which names were passed
    // and in what sequence.
    std::vector<std::string> names;
    std::vector<bool> streams;
    // Starts at a value the tests never expect (they look for 0, 1 or 7), so a network callback
    // that did not run cannot pass for one that did.
    uint32_t statusSeen = 99;
    // The answer Status gives next. Tests change it between calls to play a download in progress,
    // such as 0.5, or a finished one, 1.0.
    float status = 0.5f;
};
// Global because the callbacks are free functions, and the cache tests register them with null
// user data, leaving no other way to reach the record.
Calls g_calls;

void AddFile(const String& name, const String&, const String&, bool stream, void*)
{
    g_calls.names.push_back(name.GetBuffer());
    g_calls.streams.push_back(stream);
}
// Records the name before answering, so a test can tell a request that was refused early from one
// that reached the host.
float Status(const String& name, void*)
{
    g_calls.names.push_back(name.GetBuffer());
    return g_calls.status;
}
bool Remove(const String& name, void*)
{
    // The prefix keeps a removal apart from a status query for the same file, since both go into
    // one list.
    g_calls.names.push_back("removed " + std::string(name.GetBuffer()));
    return true;
}
void Authenticate(const String&, const String&, const String&, void*)
{
    // Reads the status from inside the callback. That is what shows whether the kernel changed it
    // before calling the host; a check after the call could not tell.
    g_calls.statusSeen = Kernel::GetInstance()->GetNetworkInfos()->status;
}
// Serves as both the create-server and the search callback. The port is written into the name list
// so a test can see which request arrived.
void Port(uint32_t port, void*)
{
    g_calls.statusSeen = Kernel::GetInstance()->GetNetworkInfos()->status;
    g_calls.names.push_back("port " + std::to_string(port));
}
void Disconnect(void*) { g_calls.statusSeen = Kernel::GetInstance()->GetNetworkInfos()->status; }
// First and Second are never called here. They exist for their distinct addresses, which show
// which registration the kernel kept.
int32_t First(int32_t, const LumoX::AIVariable*, LumoX::AIVariable*) { return 1; }
int32_t Second(int32_t, const LumoX::AIVariable*, LumoX::AIVariable*) { return 2; }

class KernelHostServicesTest : public ResourceFixture::Test
{
protected:
    void SetUp() override
    {
        ResourceFixture::Test::SetUp();
        // The record outlives a test, so names and statuses from the previous one have to be
        // dropped here.
        g_calls = Calls();
    }
    void TearDown() override
    {
        // Delegates belong to their owners, which a test must not leave behind.
        m_kernel->SetCacheAddFileCallback(nullptr, nullptr);
        // A callback left in place would also break EveryMissingServiceAnswersItsDefault, which
        // relies on finding no host service at all. The calls come before the base tear-down,
        // while the fixture's kernel is still set up.
        m_kernel->SetCacheGetFileStatusCallback(nullptr, nullptr);
        m_kernel->SetCacheRemoveFileCallback(nullptr, nullptr);
        m_kernel->SetNetworkAuthenticateCallback(nullptr, nullptr);
        m_kernel->SetNetworkCreateServerCallback(nullptr, nullptr);
        m_kernel->SetNetworkSearchServersCallback(nullptr, nullptr);
        m_kernel->SetNetworkDisconnectCallback(nullptr, nullptr);
        ResourceFixture::Test::TearDown();
    }

    // Client options are ignored while no game is loaded, so a test that stores one calls this
    // first. The ASSERT leaves just this helper when it fails; the calling test carries on.
    void AddGame()
    {
        Game* game = Memory::New<Game>(kMemCategoryNone);
        ASSERT_TRUE(m_kernel->GetGameFactory()->AddGame(game));
    }
};

TEST_F(KernelHostServicesTest, EveryMissingServiceAnswersItsDefault)
{
    const String name("a.tga");
    Buffer data;
    const std::string noCache = "Cache system not available...";
    const std::string noPack = "Pack install system not available...";
    const std::string noNetwork = "Networking system not available...";
    // A row pairs a call with the warning it should log, and an empty text means no line at all.
    // Return values are checked inside the lambdas, which capture by reference and so must run
    // while name and data are in scope.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { m_kernel->InstallPack(name); }, noPack},
        {[&] { EXPECT_FALSE(m_kernel->IsPackInstalled(name)); }, noPack},
        {[&] { EXPECT_EQ(m_kernel->GetPackInstallationStatus(name), 0.0f); }, noPack},
        {[&] { EXPECT_EQ(m_kernel->LaunchPack(name, name), 0u); }, noPack},
        {[&] { m_kernel->CachePauseFile(name); }, noCache},
        {[&] { m_kernel->CacheResumeFile(name); }, noCache},
        {[&] { EXPECT_EQ(m_kernel->CacheGetFileStatus(name), -1.0f); }, noCache},
        {[&] { EXPECT_EQ(m_kernel->CacheGetFileSendStatus(name), -1.0f); }, noCache},
        {[&] { m_kernel->OpenURL("http://example.invalid", "_self"); }, "OpenURL system not available or did fail..."},
        {[&] { m_kernel->NetworkAuthenticate(name, name, name); }, noNetwork},
        {[&] { m_kernel->NetworkDisconnect(); }, noNetwork},
        {[&] { m_kernel->NetworkCreateServer(5000); }, noNetwork},
        {[&] { m_kernel->NetworkSearchForServers(5000); }, noNetwork},
        // These say nothing.
        {[&] { m_kernel->CacheAddFile(name, name, name, true); }, ""},
        {[&] { EXPECT_FALSE(m_kernel->CacheRemoveFile(name)); }, ""},
        {[&] { EXPECT_FALSE(m_kernel->CacheWriteFile(name, data)); }, ""},
        {[&] { EXPECT_FALSE(m_kernel->CacheSendFile(name, name)); }, ""},
        {[&] { m_kernel->CacheEmpty(); }, ""},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        // The row number is attached to failures, because the lambdas themselves carry no label.
        SCOPED_TRACE(index++);
        Lines().clear();
        c.first();
        if (c.second.empty())
        {
            EXPECT_TRUE(Lines().empty());
            continue;
        }
        // Stops the test here if the line is missing, since the checks below index the first
        // element.
        ASSERT_EQ(Lines().size(), 1u);
        EXPECT_EQ(Lines()[0].kind, 'W');
        EXPECT_EQ(Lines()[0].category, kLogCategoryNone);
        EXPECT_EQ(Lines()[0].text, c.second);
    }
    // The four network calls in the table found no host, so none of them may have left the status
    // at 1, the value a served login or server request sets.
    EXPECT_EQ(m_kernel->GetNetworkInfos()->status, 0u);
}

// The extension picks the folder and its case is ignored for that choice, yet the name keeps its
// spelling: "Pic.TGA" becomes "Resources/Textures/Pic.TGA". Types without a folder of their own,
// such as .txt, come back unchanged.
TEST_F(KernelHostServicesTest, CacheNamesFollowTheExtension)
{
    // The temporary folder's name passes through alone or when a slash follows it.
    // "Orrery@@Cache@@Temp12.xml" merely begins with the same letters, so it is filed as an
    // ordinary XML file.
    const std::pair<const char*, const char*> cases[] = {
        {"Orrery@@Cache@@Temp", "Orrery@@Cache@@Temp"},
        {"Orrery@@Cache@@Temp/12.xml", "Orrery@@Cache@@Temp/12.xml"},
        {"Orrery@@Cache@@Temp12.xml", "Resources/XML/Orrery@@Cache@@Temp12.xml"},
        {"a.tga", "Resources/Textures/a.tga"},
        {"Pic.TGA", "Resources/Textures/Pic.TGA"},
        {"song.mus", "Resources/Musics/song.mus"},
        {"intro.OGG", "Resources/Movies/intro.OGG"},
        {"game.kvk", "game.kvk"},
        {"level.SCN", "Scenes/level.SCN"},
        {"car.mdo", "Models/car.mdo"},
        {"notes.txt", "notes.txt"},
        {"wood.gxt", "wood.gxt"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(Kernel::GetCacheFileName(String(c.first)).GetBuffer(), c.second) << c.first;
    EXPECT_TRUE(Lines().empty());

    // Refused names give an empty result and a warning. The list covers names that are too short,
    // a bare extension, a missing dot, a four-letter extension, a climb out of the folder and an
    // absolute path.
    for (const char* invalid : {"abc", ".tga", "abcd", "file.jpeg", "noextension", "../pic.tga", "/etc/pic.tga"})
    {
        Lines().clear();
        EXPECT_TRUE(Kernel::GetCacheFileName(String(invalid)).IsEmpty()) << invalid;
        EXPECT_TRUE(LoggedIn('W', kLogCategoryDebug,
                             "Cache : invalid file name ( '" + std::string(invalid) +
                                 "' ) : format must be 'filename.ext'"));
    }
}

TEST_F(KernelHostServicesTest, TheCacheIsAskedUnderTheCacheName)
{
    // Status stands in for the cache. The 0.25 set below must come back unchanged, while the
    // recorded name must be the mapped path rather than the "a.tga" passed in.
    m_kernel->SetCacheGetFileStatusCallback(Status, nullptr);
    g_calls.status = 0.25f;
    EXPECT_EQ(m_kernel->CacheGetFileStatus(String("a.tga")), 0.25f);
    EXPECT_EQ(g_calls.names, std::vector<std::string>{"Resources/Textures/a.tga"});

    // A three-character name is refused before the cache is asked.
    EXPECT_EQ(m_kernel->CacheGetFileStatus(String("abc")), -1.0f);
    // Still one entry: the refused name never reached the callback.
    EXPECT_EQ(g_calls.names.size(), 1u);
    EXPECT_TRUE(Logged('W', "Cache : invalid file name ( 'abc' ) : format must be 'filename.ext'"));

    // Packs are asked under their URI as it is.
    EXPECT_FALSE(m_kernel->IsPackInstalled(String("http://host/Pack.kvk")));
    // The same callback answers for packs. At 0.25 the pack did not count as installed above; at
    // 1.0 it does.
    g_calls.status = 1.0f;
    EXPECT_TRUE(m_kernel->IsPackInstalled(String("http://host/Pack.kvk")));
    EXPECT_EQ(g_calls.names.back(), "http://host/Pack.kvk");
}

// The stream flag survives just for a movie that asked for it. Here clip.ogg with true is
// streamed, hit.snd with true is not, and clip.ogg with false is not.
TEST_F(KernelHostServicesTest, OnlyMoviesAreAddedAsStreams)
{
    m_kernel->SetCacheAddFileCallback(AddFile, nullptr);
    m_kernel->CacheAddFile(String("clip.ogg"), String("http://host/clip.ogg"), String(), true);
    m_kernel->CacheAddFile(String("hit.snd"), String("http://host/hit.snd"), String(), true);
    m_kernel->CacheAddFile(String("clip.ogg"), String("http://host/clip.ogg"), String(), false);
    m_kernel->CacheAddFile(String("bad"), String("http://host/bad"), String(), true);
    // Four files were added but three names arrive, because "bad" is no valid cache name and is
    // dropped before the host is called.
    EXPECT_EQ(g_calls.names,
              (std::vector<std::string>{"Resources/Movies/clip.ogg", "Resources/Sounds/hit.snd", "Resources/Movies/clip.ogg"}));
    EXPECT_EQ(g_calls.streams, (std::vector<bool>{true, false, false}));

    // A pack install adds under no name, never streamed.
    m_kernel->InstallPack(String("http://host/Pack.kvk"));
    EXPECT_EQ(g_calls.names.back(), "");
    EXPECT_FALSE(g_calls.streams.back());
}

// Cancelling first asks the status, then removes the file if the answer is below 1.0. A finished
// download is thus queried but kept.
TEST_F(KernelHostServicesTest, CancellingRemovesOnlyAnUnfinishedDownload)
{
    m_kernel->SetCacheGetFileStatusCallback(Status, nullptr);
    m_kernel->SetCacheRemoveFileCallback(Remove, nullptr);
    g_calls.status = 0.5f;
    m_kernel->CacheCancelFile(String("big.mus"));
    g_calls.status = 1.0f;
    m_kernel->CacheCancelFile(String("done.mus"));
    // At 0.5 big.mus leaves two entries, the query and the removal; at 1.0 done.mus leaves the
    // query alone.
    EXPECT_EQ(g_calls.names, (std::vector<std::string>{"Resources/Musics/big.mus", "removed Resources/Musics/big.mus",
                                                       "Resources/Musics/done.mus"}));
}

TEST_F(KernelHostServicesTest, NetworkFrontsSetTheStatusBeforeTheHostRuns)
{
    // Only the address matters: it is the non-null user data handed over with the callbacks.
    int manager = 0;
    m_kernel->SetNetworkAuthenticateCallback(Authenticate, &manager);
    m_kernel->SetNetworkCreateServerCallback(Port, &manager);
    m_kernel->SetNetworkDisconnectCallback(Disconnect, &manager);
    m_kernel->NetworkAuthenticate(String("http://host/login"), String("me"), String("secret"));
    EXPECT_EQ(g_calls.statusSeen, 1u);
    m_kernel->NetworkDisconnect();
    // The login left 1 in the record, so a 0 here can only have been written by the disconnect
    // callback.
    EXPECT_EQ(g_calls.statusSeen, 0u);
    m_kernel->NetworkCreateServer(5000);
    EXPECT_EQ(g_calls.statusSeen, 1u);

    // A search needs its manager as user data and leaves the status to it.
    m_kernel->GetNetworkInfos()->status = 7;
    // The 7 just stored is a status the kernel's own calls do not set in this test, so seeing it
    // again later proves the search did not touch it. Null user data makes the search count as
    // unavailable even though a callback is set.
    m_kernel->SetNetworkSearchServersCallback(Port, nullptr);
    Lines().clear();
    m_kernel->NetworkSearchForServers(6000);
    EXPECT_TRUE(LoggedIn('W', kLogCategoryNone, "Networking system not available..."));
    m_kernel->SetNetworkSearchServersCallback(Port, &manager);
    m_kernel->NetworkSearchForServers(6000);
    EXPECT_EQ(g_calls.names.back(), "port 6000");
    EXPECT_EQ(g_calls.statusSeen, 7u);
}

// An option is write-once for as long as the kernel runs: "640" stays when "1024" follows.
// Shutdown forgets it, and without a game the value is not stored at all.
TEST_F(KernelHostServicesTest, TheFirstClientOptionValueStaysUntilShutdown)
{
    m_kernel->SetClientOption(String("ResWidth"), String("320"));
    EXPECT_TRUE(LoggedIn('W', kLogCategoryDebug, "Kernel::SetClientOption called while no game is loaded, ignored."));
    EXPECT_EQ(m_kernel->GetClientOption(String("ResWidth")), nullptr);

    AddGame();
    m_kernel->SetClientOption(String("ResWidth"), String("640"));
    m_kernel->SetClientOption(String("ResWidth"), String("1024"));
    m_kernel->SetClientOption(String("AALevel"), String("2"));
    ASSERT_NE(m_kernel->GetClientOption(String("ResWidth")), nullptr);
    EXPECT_STREQ(m_kernel->GetClientOption(String("ResWidth"))->GetBuffer(), "640");
    EXPECT_STREQ(m_kernel->GetClientOption(String("AALevel"))->GetBuffer(), "2");
    EXPECT_TRUE(LoggedIn('M', kLogCategoryNone, "Client option: ResWidth = 640"));

    m_kernel->Shutdown();
    // Started again both to look the option up in a fresh run and to leave the fixture a running
    // kernel for its tear-down.
    ASSERT_TRUE(m_kernel->Init(1));
    EXPECT_EQ(m_kernel->GetClientOption(String("ResWidth")), nullptr);
}

TEST_F(KernelHostServicesTest, AClientFunctionRegistersOnceAndSurvivesShutdown)
{
    // The kernel outlives its runs: a name of this run's own registers first.
    static int s_run = 0;
    // Registrations survive Shutdown, so repeating the test in one process with a fixed name would
    // fail on the second pass. The counter gives a new name: "onEngineEventForTest1", then
    // "onEngineEventForTest2".
    const std::string text = "onEngineEventForTest" + std::to_string(++s_run);
    const String name(text.c_str());
    ASSERT_TRUE(m_kernel->RegisterClientFunction(name, First));
    EXPECT_TRUE(LoggedIn('M', 110, "Registered client function '" + text + "'"));
    Lines().clear();
    // A second function under a taken name is turned down without a log line, and the first stays
    // in place.
    EXPECT_FALSE(m_kernel->RegisterClientFunction(name, Second));
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(m_kernel->GetClientFunction(name), &First);
    // The registered name begins with this text, but a lookup must match the whole name.
    EXPECT_EQ(m_kernel->GetClientFunction(String("onEngineEvent")), nullptr);

    m_kernel->Shutdown();
    ASSERT_TRUE(m_kernel->Init(1));
    EXPECT_EQ(m_kernel->GetClientFunction(name), &First);
}

TEST_F(KernelHostServicesTest, CachedImageSizesMatchTheImagesWritten)
{
    if (!ImageOracle::HasPIL())
        GTEST_SKIP() << "python3-pil missing";
    // The kernel is asked by bare file name, so the images have to sit in the textures folder that
    // name maps to.
    std::filesystem::create_directories(m_home + "Resources/Textures");
    ASSERT_TRUE(ImageOracle::Write(m_home + "Resources/Textures/pic.tga", "RGB", 37, 21));
    ASSERT_TRUE(ImageOracle::Write(m_home + "Resources/Textures/photo.JPG", "RGB", 45, 17, "format='JPEG'"));
    // The four dimensions differ from one another, so a swapped width and height or a mixed-up
    // file would show. The byte size is taken from the disk, as it depends on the writer.
    const struct
    {
        const char* name;
        uint32_t property;
        float value;
    } cases[] = {
        {"pic.tga", Kernel::kCachePropertyWidth, 37.0f},
        {"pic.tga", Kernel::kCachePropertyHeight, 21.0f},
        {"photo.JPG", Kernel::kCachePropertyWidth, 45.0f},
        {"photo.JPG", Kernel::kCachePropertyHeight, 17.0f},
        {"pic.tga", Kernel::kCachePropertySize,
         static_cast<float>(std::filesystem::file_size(m_home + "Resources/Textures/pic.tga"))},
    };
    for (const auto& c : cases)
    {
        // No property can be negative, so -1 reveals a call that returned true without filling in
        // the value.
        float value = -1.0f;
        EXPECT_TRUE(m_kernel->CacheGetFileProperty(String(c.name), c.property, value)) << c.name << c.property;
        EXPECT_EQ(value, c.value) << c.name << " " << c.property;
    }
    float value = -1.0f;
    // An unknown property, two lookups of a missing file and a file that is no image all fail.
    // They leave the output as it was and log nothing, unlike the malformed name further down.
    EXPECT_FALSE(m_kernel->CacheGetFileProperty(String("pic.tga"), 3, value));
    EXPECT_FALSE(m_kernel->CacheGetFileProperty(String("missing.tga"), Kernel::kCachePropertyWidth, value));
    EXPECT_FALSE(m_kernel->CacheGetFileProperty(String("missing.tga"), Kernel::kCachePropertySize, value));
    EXPECT_FALSE(m_kernel->CacheGetFileProperty(String("notes.txt"), Kernel::kCachePropertyWidth, value));
    EXPECT_EQ(value, -1.0f);
    EXPECT_TRUE(Lines().empty());
    EXPECT_FALSE(m_kernel->CacheGetFileProperty(String("pic"), Kernel::kCachePropertySize, value));
    EXPECT_TRUE(Logged('W', "Cache : invalid file name ( 'pic' ) : format must be 'filename.ext'"));
}

// A name with ".." reached images outside the textures folder.
TEST_F(KernelHostServicesTest, CacheFilePropertyReadNamesLeavingTheTexturesFolder)
{
    if (!ImageOracle::HasPIL())
        GTEST_SKIP() << "python3-pil missing";
    // Written in the home folder, two levels above Resources/Textures, so "../../outside.tga"
    // would lead to a real image. A refusal therefore comes from the name, not from a missing
    // file.
    ASSERT_TRUE(ImageOracle::Write(m_home + "outside.tga", "RGB", 37, 21));
    std::filesystem::create_directories(m_home + "Resources/Textures");
    const std::string absolute = m_home + "outside.tga";
    for (const std::string& name : {std::string("../../outside.tga"), std::string("..\\..\\outside.tga"), absolute})
    {
        // Dimensions and byte size are both asked for, since the name rule has to hold whichever
        // property is wanted.
        for (uint32_t property : {Kernel::kCachePropertyWidth, Kernel::kCachePropertySize})
        {
            Lines().clear();
            float value = -1.0f;
            EXPECT_FALSE(m_kernel->CacheGetFileProperty(String(name.c_str()), property, value)) << name;
            EXPECT_EQ(value, -1.0f);
            EXPECT_TRUE(Logged('W', "Cache : invalid file name ( '" + name + "' ) : format must be 'filename.ext'"));
        }
    }
}

} // namespace
