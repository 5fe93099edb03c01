#include "EngineCore/LowLevel/Core/FileManager.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/PakFile.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "CommandOracle.h"
#include "EngineText.h"
#include "LogCapture.h"
#include "PackFixture.h"
#include "PackWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Orrery::EngineCore;
using Entry = FileManager::FileEntry;
using LumoPack::Bytes;

namespace {

// The manager's clock in these tests: frozen unless a test moves it, and
// counting the worker's calls, one or two per pass, so that a test can wait
// for whole passes instead of sleeping.
std::atomic<uint64_t> g_now{1000000000};
std::atomic<uint32_t> g_workerClockCalls{0};
std::thread::id g_mainThread;
// How long a test waits for the worker: only a failing run reaches it, so it
// is generous for a loaded machine.
const std::chrono::seconds kWorkerPatience(60);

uint64_t FakeClock()
{
    if (std::this_thread::get_id() != g_mainThread)
        g_workerClockCalls.fetch_add(1);
    return g_now.load();
}

Bytes Pattern(size_t size, uint32_t seed)
{
    Bytes bytes(size);
    uint32_t state = seed * 2654435761u + 7;
    for (uint8_t& byte : bytes)
    {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A pack from the writer tool, opened and mounted as its owner would.
PakFile* OpenPack(const std::string& path, const std::string& source = std::string())
{
    PakFile* pack = PackFixture::NewMountedPack(path);
    if (pack)
        pack->SetSourceName(String(source.c_str()));
    return pack;
}

// Validations as the Kernel hands them to its manager.
bool ValidatePack(const String& path, const String& homeFolder, uint32_t baseOffset)
{
    return PakFile::ValidateFile(path, homeFolder, baseOffset, true);
}

} // namespace

// A scratch home folder, captured warnings and the fake clock. Subclasses
// decide which manager the tests drive and how it learns the home folder.
class FileManagerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.IsValid());
        g_mainThread = std::this_thread::get_id();
        LogCapture::Install();
    }
    void TearDown() override
    {
        LogCapture::Uninstall();
        File::SetOpenFileCallback(nullptr, nullptr);
    }

    virtual FileManager& Manager() = 0;

    std::string Path(const std::string& name) const { return m_folder.File(name); }
    std::string Home(const std::string& name) const { return Path(name); }
    void Write(const std::string& name, const std::string& content)
    {
        CommandOracle::WriteFile(Path(name), content.data(), content.size());
    }
    std::string WritePack(const std::string& name, const std::vector<std::pair<std::string, Bytes>>& files,
                          bool headScrambled = false)
    {
        LumoPack::PackWriter writer{LumoPack::Options()};
        for (const auto& file : files)
            writer.AddFile(file.first, file.second, headScrambled);
        Bytes pack;
        EXPECT_TRUE(writer.Write(pack));
        CommandOracle::WriteFile(Path(name), pack.data(), pack.size());
        return Path(name);
    }
    PakFile* AddPack(const std::string& name, const std::vector<std::pair<std::string, Bytes>>& files,
                     const std::string& source = std::string())
    {
        PakFile* pack = OpenPack(WritePack(name, files), source);
        EXPECT_NE(pack, nullptr);
        EXPECT_TRUE(Manager().AddPakFile(pack));
        return pack;
    }

    // A pack holding good.txt, then an entry whose stored bytes were changed.
    PakFile* AddPackWithCorruptEntry(const Bytes& good, const std::string& corrupt)
    {
        std::string path = WritePack("corrupt.kvk", {{"good.txt", good}, {corrupt, Pattern(700, 6)}});
        std::string bytes = CommandOracle::ReadFile(path);
        bytes[bytes.size() - 3] ^= 0x01; // inside the last entry's stored bytes
        CommandOracle::WriteFile(path, bytes.data(), bytes.size());
        PakFile* pack = OpenPack(path);
        if (pack && !Manager().AddPakFile(pack))
            Memory::DeleteAndClear(pack);
        return pack;
    }

    // Runs frames until done() holds; false once the patience is spent.
    bool Pump(const std::function<bool()>& done)
    {
        auto end = std::chrono::steady_clock::now() + kWorkerPatience;
        while (!done())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            Manager().Update();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    // Returns once the worker has run a whole pass that began after the call.
    static void WaitForWorkerPasses()
    {
        uint32_t start = g_workerClockCalls.load();
        auto end = std::chrono::steady_clock::now() + kWorkerPatience;
        while (g_workerClockCalls.load() < start + 3 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    bool Loads(const std::string& name)
    {
        return Pump([&] { return Manager().IsFileLoaded(String(name.c_str())) || Manager().HasFileFailed(String(name.c_str())); }) &&
               Manager().IsFileLoaded(String(name.c_str()));
    }
    std::string Take(const std::string& name)
    {
        Buffer out;
        EXPECT_TRUE(Manager().CopyLoadedFileData(String(name.c_str()), out, 0, 0)) << name;
        return Text(out);
    }
    bool Fails(const std::string& name)
    {
        return Pump([&] { return Manager().HasFileFailed(String(name.c_str())); });
    }

    CommandOracle::ScratchFolder m_folder;
};

// A manager of the test's own, without a Kernel: the test hands it the
// folders and the validator as the Kernel would.
class FileManagerTest : public FileManagerFixture
{
protected:
    void SetUp() override
    {
        FileManagerFixture::SetUp();
        m_owned.reset(new FileManager());
        m_owned->SetClock(FakeClock);
        m_owned->SetSearchFolders(String(Home("").c_str()), String(), false);
        m_owned->SetPackValidator(ValidatePack);
    }
    void TearDown() override
    {
        m_owned.reset();
        FileManagerFixture::TearDown();
    }
    FileManager& Manager() override { return *m_owned; }

    std::unique_ptr<FileManager> m_owned;
};

namespace {

// The scene preloader's use: queue names, run frames, take what loaded.
struct PreloaderDouble
{
    FileManager& manager;
    std::vector<std::string> names;

    bool Start()
    {
        bool all = true;
        for (const std::string& name : names)
            all = manager.PreloadFile(String(name.c_str())) && all;
        return all;
    }
    bool Settled() const
    {
        for (const std::string& name : names)
            if (manager.IsFileQueued(String(name.c_str())))
                return false;
        return true;
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Reads

TEST_F(FileManagerTest, PreloadedFileLoadsUnderItsRelativeNameAndIsTakenOnce)
{
    Write("a.txt", "alpha");
    String full(Home("a.txt").c_str());
    ASSERT_TRUE(Manager().PreloadFile(full));
    EXPECT_TRUE(Manager().IsFileQueued(String("a.txt")));
    ASSERT_TRUE(Loads("a.txt"));
    EXPECT_FALSE(Manager().IsFileQueued(full));
    ASSERT_NE(Manager().GetLoadedFileEntry(String("a.txt")), nullptr);
    EXPECT_EQ(Manager().GetReservedBytes(), 5u);

    Buffer out;
    ASSERT_TRUE(Manager().CopyLoadedFileData(full, out, 0, 0));
    EXPECT_EQ(Text(out), "alpha");
    // Taken results are not kept.
    EXPECT_FALSE(Manager().IsFileLoaded(full));
    EXPECT_FALSE(Manager().CopyLoadedFileData(full, out, 0, 0));
    EXPECT_EQ(Manager().GetReservedBytes(), 0u);
}

TEST_F(FileManagerTest, CopyLoadedFileDataTakesTheRangeAsked)
{
    Write("r.txt", "0123456789");
    struct Case
    {
        uint32_t offset, length;
        const char* expected;
    } cases[] = {{0, 0, "0123456789"}, {3, 0, "3456789"}, {3, 4, "3456"}, {8, 5, "89"}, {10, 0, ""}, {20, 1, ""}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.offset * 100 + c.length);
        ASSERT_TRUE(Manager().PreloadFile(String("r.txt")));
        ASSERT_TRUE(Loads("r.txt"));
        Buffer out;
        out.AddData(3, "old");
        ASSERT_TRUE(Manager().CopyLoadedFileData(String("r.txt"), out, c.offset, c.length));
        EXPECT_EQ(Text(out), c.expected);
    }
}

TEST_F(FileManagerTest, PreloadingTwiceQueuesOnceAndPreloadingADoneReadReadsAgain)
{
    Write("twice.txt", "first");
    ASSERT_TRUE(Manager().PreloadFile(String("twice.txt")));
    ASSERT_TRUE(Manager().PreloadFile(String("twice.txt")));
    ASSERT_TRUE(Loads("twice.txt"));
    EXPECT_EQ(Take("twice.txt"), "first");
    // A second queued copy would come up as a second result.
    for (int i = 0; i < 20; ++i)
        Manager().Update();
    WaitForWorkerPasses();
    Manager().Update();
    EXPECT_FALSE(Manager().IsFileQueued(String("twice.txt")));
    EXPECT_FALSE(Manager().IsFileLoaded(String("twice.txt")));

    ASSERT_TRUE(Manager().PreloadFile(String("twice.txt")));
    ASSERT_TRUE(Loads("twice.txt"));
    Write("twice.txt", "second");
    ASSERT_TRUE(Manager().PreloadFile(String("twice.txt")));
    EXPECT_FALSE(Manager().IsFileLoaded(String("twice.txt")));
    ASSERT_TRUE(Loads("twice.txt"));
    EXPECT_EQ(Take("twice.txt"), "second");
}

TEST_F(FileManagerTest, The129thQueuedPreloadIsRefused)
{
    // No frame runs, so nothing leaves the queue.
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE(Manager().PreloadFile(String(("missing" + std::to_string(i)).c_str()))) << i;
    EXPECT_FALSE(Manager().PreloadFile(String("one.too.many")));
    EXPECT_FALSE(Manager().IsFileQueued(String("one.too.many")));
    EXPECT_TRUE(Manager().IsFileQueued(String("missing127")));
}

TEST_F(FileManagerTest, OnlyEightOfNineSizedReadsGetBuffersInOneUpdate)
{
    for (int i = 0; i < 9; ++i)
    {
        Write("n" + std::to_string(i), std::string(1000, 'x'));
        ASSERT_TRUE(Manager().PreloadFile(String(("n" + std::to_string(i)).c_str())));
    }
    WaitForWorkerPasses(); // all nine sized
    Manager().Update();
    // Eight buffers, one of them the read just taken up.
    EXPECT_EQ(Manager().GetReservedBytes(), 8000u);
    EXPECT_EQ(Manager().GetReservedReads(), 7u);
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(Loads("n" + std::to_string(i))) << i;
}

TEST_F(FileManagerTest, CancelledReadIsDeletedAtTheHeadAndNeverEntersTheResults)
{
    Write("keep.txt", "k");
    Write("drop.txt", "d");
    ASSERT_TRUE(Manager().PreloadFile(String("drop.txt")));
    ASSERT_TRUE(Manager().PreloadFile(String("keep.txt")));
    EXPECT_FALSE(Manager().CancelFileRead(String()));
    EXPECT_TRUE(Manager().CancelFileRead(String("drop.txt")));
    EXPECT_FALSE(Manager().IsFileQueued(String("drop.txt")));
    bool dropSeen = false;
    ASSERT_TRUE(Pump([&] {
        dropSeen = dropSeen || Manager().GetLoadedFileEntry(String("drop.txt")) != nullptr;
        return Manager().IsFileLoaded(String("keep.txt"));
    }));
    EXPECT_FALSE(dropSeen);
    EXPECT_FALSE(Manager().HasFileFailed(String("drop.txt")));
    EXPECT_EQ(Manager().GetReservedBytes(), 1u);
}

// Cancelling a read that held one of the eight buffers left it counted, so
// enough cancels stopped every later read from getting a buffer.
TEST_F(FileManagerTest, CancelledReservedReadKeptItsBufferSlot)
{
    for (int i = 0; i < 9; ++i)
    {
        Write("c" + std::to_string(i), "content");
        ASSERT_TRUE(Manager().PreloadFile(String(("c" + std::to_string(i)).c_str())));
    }
    WaitForWorkerPasses();
    Manager().Update(); // c0 current, c1..c7 hold buffers
    for (int i = 1; i < 8; ++i)
        EXPECT_TRUE(Manager().CancelFileRead(String(("c" + std::to_string(i)).c_str())));
    EXPECT_EQ(Manager().GetReservedReads(), 0u);
    ASSERT_TRUE(Loads("c8"));
    EXPECT_TRUE(Manager().IsFileLoaded(String("c0")));
}

// Cancelling the current read left a result neither done nor current, so
// that the name looked queued for ever and could not be preloaded again.
TEST_F(FileManagerTest, CancelledCurrentReadLookedQueuedForEver)
{
    Write("cur.txt", "now");
    ASSERT_TRUE(Manager().PreloadFile(String("cur.txt")));
    WaitForWorkerPasses();
    Manager().Update(); // taken up: current
    EXPECT_FALSE(Manager().CancelFileRead(String("cur.txt")));
    EXPECT_FALSE(Manager().IsFileQueued(String("cur.txt")));
    EXPECT_EQ(Manager().GetReservedBytes(), 0u);
    ASSERT_TRUE(Manager().PreloadFile(String("cur.txt")));
    ASSERT_TRUE(Loads("cur.txt"));
    EXPECT_EQ(Take("cur.txt"), "now");
}

TEST_F(FileManagerTest, FilesOfOneMebibyteOrMoreAndMissingFilesFail)
{
    Write("below", std::string(FileManager::kFileSizeLimit - 1, 'b'));
    Write("limit", std::string(FileManager::kFileSizeLimit, 'l'));
    PreloaderDouble preloader{Manager(), {"below", "limit", "nowhere"}};
    ASSERT_TRUE(preloader.Start());
    ASSERT_TRUE(Pump([&] { return preloader.Settled(); }));
    EXPECT_TRUE(Manager().IsFileLoaded(String("below")));
    EXPECT_EQ(Take("below").size(), FileManager::kFileSizeLimit - 1);
    EXPECT_TRUE(Manager().HasFileFailed(String("limit")));
    EXPECT_FALSE(Manager().IsFileLoaded(String("limit")));
    EXPECT_TRUE(Manager().HasFileFailed(String("nowhere")));
    EXPECT_TRUE(Manager().ClearFileFailed(String("nowhere")));
    EXPECT_FALSE(Manager().HasFileFailed(String("nowhere")));
    EXPECT_FALSE(Manager().ClearFileFailed(String("nowhere")));
}

// An empty file was sized 0, "not yet known", for ever: it was opened again
// on every pass and held the head of the read queue.
TEST_F(FileManagerTest, EmptyFileHeldTheHeadOfTheReadQueue)
{
    Write("empty", "");
    Write("after", "next");
    ASSERT_TRUE(Manager().PreloadFile(String("empty")));
    ASSERT_TRUE(Manager().PreloadFile(String("after")));
    ASSERT_TRUE(Loads("after"));
    EXPECT_TRUE(Manager().HasFileFailed(String("empty")));
}

// A file read "until a read returns nothing" into a buffer reserved to its
// size ran past the buffer when the file had grown since it was sized.
TEST_F(FileManagerTest, FileThatChangedSinceItWasSizedOverflowedItsBuffer)
{
    struct Case
    {
        const char* name;
        size_t later;
    } cases[] = {{"grown", 700000}, {"shrunk", 100}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Write(c.name, std::string(300000, 's'));
        ASSERT_TRUE(Manager().PreloadFile(String(c.name)));
        WaitForWorkerPasses();
        Write(c.name, std::string(c.later, 'g'));
        ASSERT_TRUE(Fails(c.name));
        EXPECT_FALSE(Manager().IsFileLoaded(String(c.name)));
        EXPECT_FALSE(Manager().IsFileQueued(String(c.name)));
    }
    EXPECT_EQ(Manager().GetReservedBytes(), 0u);
}

TEST_F(FileManagerTest, SetFileDataReplacesAFinishedRead)
{
    Write("given", "disk");
    ASSERT_TRUE(Manager().PreloadFile(String("given")));
    ASSERT_TRUE(Loads("given"));
    EXPECT_FALSE(Manager().SetFileData(String("given"), 4, "data", 1)); // no keep budget
    EXPECT_FALSE(Manager().SetFileData(String("unknown"), 4, "data", 0));
    ASSERT_TRUE(Manager().SetFileData(String("given"), 6, "memory", 0));
    EXPECT_EQ(Manager().GetReservedBytes(), 6u);
    EXPECT_EQ(Take("given"), "memory");
    ASSERT_TRUE(Manager().PreloadFile(String("given")));
    ASSERT_TRUE(Loads("given"));
    // A refused size fails the result.
    EXPECT_FALSE(Manager().SetFileData(String("given"), FileManager::kFileSizeLimit, nullptr, 0));
    Buffer out;
    EXPECT_FALSE(Manager().CopyLoadedFileData(String("given"), out, 0, 0));
    EXPECT_TRUE(Manager().UnloadFile(String("given")));
    EXPECT_FALSE(Manager().UnloadFile(String()));
}

// ---------------------------------------------------------------------------
// Packs

TEST_F(FileManagerTest, LooseFileBeatsPacksAndTheNewestPackWins)
{
    AddPack("old.kvk", {{"shared.txt", Bytes{'o'}}, {"both.txt", Bytes{'o', 'l', 'd'}}});
    AddPack("new.kvk", {{"both.txt", Bytes{'n', 'e', 'w'}}});
    Write("shared.txt", "loose");
    PreloaderDouble preloader{Manager(), {"shared.txt", "both.txt"}};
    ASSERT_TRUE(preloader.Start());
    ASSERT_TRUE(Pump([&] { return preloader.Settled(); }));
    EXPECT_EQ(Take("shared.txt"), "loose");
    EXPECT_EQ(Take("both.txt"), "new");
    EXPECT_EQ(Manager().GetPakFileCount(), 2u);
}

TEST_F(FileManagerTest, AddingAPackDiscardsFinishedReads)
{
    AddPack("first.kvk", {{"level.bin", Bytes{'1'}}});
    ASSERT_TRUE(Manager().PreloadFile(String("level.bin")));
    ASSERT_TRUE(Loads("level.bin"));
    AddPack("second.kvk", {{"level.bin", Bytes{'2'}}});
    EXPECT_FALSE(Manager().IsFileLoaded(String("level.bin")));
    EXPECT_EQ(Manager().GetReservedBytes(), 0u);
    ASSERT_TRUE(Manager().PreloadFile(String("level.bin")));
    ASSERT_TRUE(Loads("level.bin"));
    EXPECT_EQ(Take("level.bin"), "2");
}

TEST_F(FileManagerTest, SourceNamesCutTheNameForTheirPack)
{
    Bytes big = Pattern(5000, 3);
    PakFile* plain = AddPack("plain.kvk", {{"cache/dl/x.txt", Bytes{'p'}}, {"y.txt", Bytes{'Y'}}});
    PakFile* sourced = AddPack("dl.kvk", {{"x.txt", big}}, "cache/dl");

    // The sourced pack serves only names under its source name.
    String name("cache/dl/x.txt");
    Buffer out;
    uint32_t size = 0;
    ASSERT_TRUE(Manager().OpenFileFromPakFiles(name, &out, size, 0, 0));
    EXPECT_EQ(name, String("x.txt"));
    EXPECT_EQ(Text(out), AsString(big));
    EXPECT_EQ(size, 5000u);
    name = "y.txt";
    ASSERT_TRUE(Manager().OpenFileFromPakFiles(name, &out, size, 0, 0));
    EXPECT_EQ(Text(out), "Y");
    name = "nothing";
    EXPECT_FALSE(Manager().OpenFileFromPakFiles(name, &out, size, 0, 0));
    EXPECT_EQ(name, String("nothing"));

    uint32_t crc = sourced->GetEntryCRC(String("x.txt"));
    EXPECT_NE(crc, 0u);
    EXPECT_EQ(Manager().GetFileCRCFromPakFiles(String("cache/dl/x.txt")), crc);
    EXPECT_EQ(Manager().GetFileCRCFromPakFiles(String("y.txt")), plain->GetEntryCRC(String("y.txt")));
    EXPECT_EQ(Manager().GetFileCRCFromPakFiles(String("x.txt")), 0u);

    ASSERT_TRUE(Manager().PreloadFile(String("cache/dl/x.txt")));
    ASSERT_TRUE(Loads("cache/dl/x.txt"));
    EXPECT_EQ(Take("cache/dl/x.txt"), AsString(big));
}

TEST_F(FileManagerTest, PacksLeaveTheListWhenRemovedOrDeleted)
{
    PakFile* a = AddPack("a.kvk", {{"a", Bytes{'a'}}});
    PakFile* b = AddPack("b.kvk", {{"b", Bytes{'b'}}});
    EXPECT_FALSE(Manager().AddPakFile(nullptr));
    EXPECT_EQ(Manager().GetPakFile(1), b);
    EXPECT_EQ(Manager().GetPakFile(2), nullptr);
    EXPECT_TRUE(Manager().RemovePakFile(a));
    EXPECT_FALSE(Manager().RemovePakFile(a));
    EXPECT_EQ(Manager().GetPakFile(0), b);
    Memory::Delete(a);
    Manager().DeleteAllPakFiles();
    EXPECT_EQ(Manager().GetPakFileCount(), 0u);
}

TEST_F(FileManagerTest, LooseFilesComeFromTheProfileFirstOnlyWhenAsked)
{
    CommandOracle::ScratchFolder profile;
    ASSERT_TRUE(profile.IsValid());
    CommandOracle::WriteFile(profile.File("both.txt"), "profile", 7);
    Write("both.txt", "home");
    for (bool profileFirst : {true, false})
    {
        SCOPED_TRACE(profileFirst);
        Manager().SetSearchFolders(String(Home("").c_str()), String(profile.File("").c_str()), profileFirst);
        ASSERT_TRUE(Manager().PreloadFile(String("both.txt")));
        ASSERT_TRUE(Loads("both.txt"));
        EXPECT_EQ(Take("both.txt"), profileFirst ? "profile" : "home");
    }
}

// The worker read the Kernel's home folder, data profile and client mode (and
// the packs the Kernel's home folder) while the main thread could change them.
TEST_F(FileManagerTest, WorkerReadTheKernelsFoldersInsteadOfItsOwnCopies)
{
    CommandOracle::ScratchFolder elsewhere;
    ASSERT_TRUE(elsewhere.IsValid());
    CommandOracle::WriteFile(elsewhere.File("k.txt"), "kernel", 6);
    Write("k.txt", "manager");
    AddPack("p.kvk", {{"sub/p.txt", Bytes{'p'}}});
    Kernel::GetInstance()->SetHomeDirectory(String(elsewhere.File("").c_str()));
    ASSERT_TRUE(Manager().PreloadFile(String("k.txt")));
    ASSERT_TRUE(Manager().PreloadFile(String(Home("sub/p.txt").c_str())));
    // Main-thread changes while the worker sizes and reads: copies under a lock.
    ASSERT_TRUE(Pump([&] {
        Manager().SetSearchFolders(String(Home("").c_str()), String("Profile/"), false);
        return !Manager().IsFileQueued(String("k.txt")) && !Manager().IsFileQueued(String("sub/p.txt"));
    }));
    EXPECT_EQ(Take("k.txt"), "manager");
    EXPECT_EQ(Take("sub/p.txt"), "p");
    String name(Home("sub/p.txt").c_str());
    Buffer out;
    uint32_t size = 0;
    EXPECT_TRUE(Manager().OpenFileFromPakFiles(name, &out, size, 0, 0));
    Kernel::GetInstance()->SetHomeDirectory(String());
}

// ---------------------------------------------------------------------------
// Validations

TEST_F(FileManagerTest, PackValidationsEndValidatedOrFailed)
{
    std::string good = WritePack("good.kvk", {{"f", Pattern(3000, 1)}});
    std::string bad = WritePack("bad.kvk", {{"f", Pattern(3000, 2)}});
    std::string bytes = CommandOracle::ReadFile(bad);
    bytes[bytes.size() - 10] ^= 0x55;
    CommandOracle::WriteFile(bad, bytes.data(), bytes.size());

    ASSERT_TRUE(Manager().ValidatePakFileAsync(String(good.c_str()), 0));
    ASSERT_TRUE(Manager().ValidatePakFileAsync(String("bad.kvk"), 0));
    ASSERT_TRUE(Manager().ValidatePakFileAsync(String("never.kvk"), 0));
    EXPECT_TRUE(Manager().CancelPakFileValidation(String("never.kvk")));
    EXPECT_TRUE(Manager().IsPakFileValidationQueued(String("good.kvk")));
    ASSERT_TRUE(Pump([&] {
        return Manager().IsPakFileValidated(String("good.kvk")) && Manager().HasFileFailed(String("bad.kvk"));
    }));
    EXPECT_FALSE(Manager().IsPakFileValidated(String("bad.kvk")));
    EXPECT_FALSE(Manager().IsPakFileValidationQueued(String("bad.kvk")));
    EXPECT_FALSE(Manager().HasFileFailed(String("never.kvk")));
    EXPECT_FALSE(Manager().IsPakFileValidationQueued(String("never.kvk")));

    // Validating again discards the valid result first.
    ASSERT_TRUE(Manager().ValidatePakFileAsync(String("good.kvk"), 0));
    EXPECT_FALSE(Manager().IsPakFileValidated(String("good.kvk")));
    ASSERT_TRUE(Pump([&] { return Manager().IsPakFileValidated(String("good.kvk")); }));
    EXPECT_TRUE(Manager().RemovePakFileValidation(String("good.kvk")));
    EXPECT_FALSE(Manager().IsPakFileValidated(String("good.kvk")));
}

// The worker's read of a corrupt pack entry told the Kernel straight, from
// the worker thread; it goes to the handler the pack reader was given.
TEST_F(FileManagerTest, WorkerReportedACorruptPackEntryToTheKernelItself)
{
    struct Reports
    {
        std::atomic<int> count{0};
        std::atomic<int> fromWorker{0};
        static void Handle(void* user)
        {
            Reports* self = static_cast<Reports*>(user);
            self->count.fetch_add(1);
            if (std::this_thread::get_id() != g_mainThread)
                self->fromWorker.fetch_add(1);
        }
    } reports;
    Bytes good = Pattern(700, 3);
    ASSERT_NE(AddPackWithCorruptEntry(good, "bad.txt"), nullptr);

    PakFile::SetCorruptionHandler(Reports::Handle, &reports);
    ASSERT_TRUE(Manager().PreloadFile(String("bad.txt")));
    ASSERT_TRUE(Manager().PreloadFile(String("good.txt")));
    bool loaded = Loads("bad.txt") && Loads("good.txt");
    PakFile::SetCorruptionHandler(nullptr, nullptr);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(Take("bad.txt"), "");
    EXPECT_EQ(Take("good.txt"), AsString(good));
    EXPECT_EQ(reports.count.load(), 1);
    EXPECT_EQ(reports.fromWorker.load(), 1);
}

// ---------------------------------------------------------------------------
// Writes (the download cache's use)

TEST_F(FileManagerTest, UnreadyWriteHoldsBackTheWritesBehindIt)
{
    Write("log.txt", "head-");
    String first(Path("first.bin").c_str());
    ASSERT_TRUE(Manager().QueueFileWrite(first));
    Entry* queued = Manager().GetQueuedWriteEntry(first);
    ASSERT_NE(queued, nullptr);

    Entry appended; // handed over by the cache, which keeps it
    appended.name = Path("log.txt").c_str();
    appended.parameter = 1;
    appended.data.AddData(4, "tail");
    ASSERT_TRUE(Manager().QueueFileEntryWrite(&appended));
    EXPECT_FALSE(Manager().QueueFileEntryWrite(&appended));
    EXPECT_TRUE(appended.HasFlags(Entry::kCallerOwned | Entry::kWriteReady));

    for (int i = 0; i < 5; ++i)
    {
        Manager().Update();
        WaitForWorkerPasses();
    }
    EXPECT_EQ(CommandOracle::ReadFile(Path("log.txt")), "head-");
    EXPECT_FALSE(appended.HasFlags(Entry::kDone));

    queued->data.AddData(5, "first");
    queued->SetFlags(Entry::kWriteReady);
    ASSERT_TRUE(Pump([&] { return appended.HasFlags(Entry::kDone); }));
    EXPECT_FALSE(appended.HasFlags(Entry::kFailed | Entry::kWriteReady));
    EXPECT_EQ(CommandOracle::ReadFile(Path("first.bin")), "first");
    EXPECT_EQ(CommandOracle::ReadFile(Path("log.txt")), "head-tail");
    EXPECT_FALSE(Manager().IsFileWriteQueued(first));
}

TEST_F(FileManagerTest, SecondWriteToAPathIsRefusedWhileTheFirstIsPending)
{
    String path(Path("once.bin").c_str());
    String other(Path("other.bin").c_str());
    ASSERT_TRUE(Manager().QueueFileWrite(path));
    EXPECT_FALSE(Manager().QueueFileWrite(path));
    EXPECT_FALSE(Manager().QueueFileWrite(String()));
    ASSERT_TRUE(Manager().QueueFileWrite(other));
    Entry* entry = Manager().GetQueuedWriteEntry(path);
    entry->data.AddData(1, "1");
    entry->SetFlags(Entry::kWriteReady);
    Manager().Update(); // current now
    EXPECT_TRUE(Manager().IsFileWriteQueued(path));
    EXPECT_FALSE(Manager().QueueFileWrite(path));

    // A cancelled queued write leaves an empty slot the queue steps over.
    EXPECT_TRUE(Manager().CancelFileWrite(other));
    EXPECT_FALSE(Manager().CancelFileWrite(other));
    EXPECT_FALSE(Manager().IsFileWriteQueued(other));
    ASSERT_TRUE(Pump([&] { return !Manager().IsFileWriteQueued(path); }));
    EXPECT_EQ(CommandOracle::ReadFile(Path("once.bin")), "1");
    ASSERT_TRUE(Manager().QueueFileWrite(path));
    EXPECT_TRUE(Manager().CancelFileWrite(path));
    EXPECT_FALSE(std::ifstream(Path("other.bin")).good());
}

// A write whose file did not open "still counted as written": the cached
// data was dropped and nobody heard of it.
TEST_F(FileManagerTest, WriteWhoseFileDidNotOpenCountedAsWritten)
{
    String lost(Path("no-such-folder/lost.bin").c_str());
    ASSERT_TRUE(Manager().QueueFileWrite(lost));
    Entry* queued = Manager().GetQueuedWriteEntry(lost);
    queued->data.AddData(3, "abc");
    queued->SetFlags(Entry::kWriteReady);

    Entry handed;
    handed.name = Path("no-such-folder/handed.bin").c_str();
    handed.data.AddData(3, "xyz");
    ASSERT_TRUE(Manager().QueueFileEntryWrite(&handed));
    ASSERT_TRUE(Pump([&] { return handed.HasFlags(Entry::kDone); }));
    EXPECT_TRUE(handed.HasFlags(Entry::kFailed));
    EXPECT_TRUE(Manager().HasFileFailed(lost));
    ASSERT_EQ(LogCapture::Warnings().size(), 2u);
    EXPECT_NE(LogCapture::Warnings()[0].find("lost.bin"), std::string::npos);

    // Queued again, the entry starts clean.
    handed.name = Path("handed.bin").c_str();
    ASSERT_TRUE(Manager().QueueFileEntryWrite(&handed));
    EXPECT_FALSE(handed.HasFlags(Entry::kFailed | Entry::kDone));
    ASSERT_TRUE(Pump([&] { return handed.HasFlags(Entry::kDone); }));
    EXPECT_FALSE(handed.HasFlags(Entry::kFailed));
    EXPECT_EQ(CommandOracle::ReadFile(Path("handed.bin")), "xyz");
}

TEST_F(FileManagerTest, ResetDropsEveryRequest)
{
    Write("r1", "1");
    ASSERT_TRUE(Manager().PreloadFile(String("r1")));
    ASSERT_TRUE(Loads("r1"));
    ASSERT_TRUE(Manager().PreloadFile(String("r2")));
    ASSERT_TRUE(Manager().ValidatePakFileAsync(String("v.kvk"), 0));
    ASSERT_TRUE(Manager().QueueFileWrite(String(Path("w").c_str())));
    Entry mine;
    mine.name = Path("mine").c_str();
    ASSERT_TRUE(Manager().QueueFileEntryWrite(&mine));
    Manager().Reset();
    EXPECT_FALSE(Manager().IsFileLoaded(String("r1")));
    EXPECT_FALSE(Manager().IsFileQueued(String("r2")));
    EXPECT_FALSE(Manager().IsPakFileValidationQueued(String("v.kvk")));
    EXPECT_FALSE(Manager().IsFileWriteQueued(String(Path("w").c_str())));
    EXPECT_FALSE(Manager().IsFileWriteQueued(mine.name));
    EXPECT_EQ(Manager().GetReservedBytes(), 0u);
    EXPECT_EQ(Manager().GetReservedReads(), 0u);
}

// ---------------------------------------------------------------------------
// The worker's idle pause

TEST_F(FileManagerTest, WorkerPausesAfterMoreThanTenIdleSecondsAndResumesOnRequest)
{
    Write("wake.txt", "up");
    ASSERT_TRUE(Manager().PreloadFile(String("missing")));
    ASSERT_TRUE(Fails("missing"));
    const uint64_t start = g_now.load();
    g_now.store(start + FileManager::kIdlePauseMicroseconds);
    WaitForWorkerPasses();
    EXPECT_FALSE(Manager().IsPaused());
    g_now.store(start + FileManager::kIdlePauseMicroseconds + 1);
    ASSERT_TRUE(Pump([&] { return Manager().IsPaused(); }));

    ASSERT_TRUE(Manager().PreloadFile(String("wake.txt")));
    EXPECT_FALSE(Manager().IsPaused());
    ASSERT_TRUE(Loads("wake.txt"));
    EXPECT_FALSE(Manager().IsPaused());
}

// A read sized before the pause but handed over by a later frame waited for
// the next request to wake the worker.
TEST_F(FileManagerTest, PausedWorkerSleptThroughTheReadAFrameHandedIt)
{
    Write("late.txt", "late");
    ASSERT_TRUE(Manager().PreloadFile(String("late.txt")));
    WaitForWorkerPasses(); // sized, not yet reserved
    g_now.fetch_add(FileManager::kIdlePauseMicroseconds + 1);
    auto end = std::chrono::steady_clock::now() + kWorkerPatience;
    while (!Manager().IsPaused() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    ASSERT_TRUE(Manager().IsPaused());
    ASSERT_TRUE(Loads("late.txt"));
}

TEST_F(FileManagerTest, ThreadIsNamedAndStartsWithTheFirstRequest)
{
    EXPECT_STREQ(Manager().GetName(), "FileManagerThread");
    EXPECT_FLOAT_EQ(Manager().GetPriority(), -0.5f);
    EXPECT_FALSE(Manager().IsRunning());
    ASSERT_TRUE(Manager().PreloadFile(String("x")));
    EXPECT_TRUE(Manager().IsRunning());
}

// ---------------------------------------------------------------------------
// Files opened through the Kernel's manager: loaded copies, packs, streams

namespace {

// The download cache's open hook: an in-memory stream it fills piece by
// piece, and a download kept in a local cache file behind a header.
struct CacheDouble
{
    static const uint32_t kHeader = 16;
    std::mutex lock;
    Bytes radio;           // "net/radio.ogg": served from memory
    size_t radioSent = 0;
    std::string localPath; // "dl/movie.bin": a local copy
    float progress = 0.0f;
    uint32_t movieSize = 0;
    int workerCalls = 0;

    static int Open(String& path, Buffer& destination, float& progress, uint32_t& streamOffset, uint32_t& totalSize,
                    void* user)
    {
        CacheDouble* self = static_cast<CacheDouble*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        if (std::this_thread::get_id() != g_mainThread)
            ++self->workerCalls;
        std::string name = path.GetBuffer();
        if (name.size() >= 13 && name.compare(name.size() - 13, 13, "net/radio.ogg") == 0)
        {
            size_t piece = std::min<size_t>(100000, self->radio.size() - self->radioSent);
            piece = std::min<size_t>(piece, destination.GetCapacity() - destination.GetSize());
            destination.AddData(static_cast<uint32_t>(piece), self->radio.data() + self->radioSent);
            self->radioSent += piece;
            progress = 1.0f;
            totalSize = static_cast<uint32_t>(self->radio.size());
            return 1;
        }
        if (name == "dl/movie.bin" || name == self->localPath)
        {
            progress = self->progress;
            totalSize = self->movieSize;
            if (streamOffset == 0)
            {
                streamOffset = kHeader;
                path = self->localPath.c_str();
            }
            return 1;
        }
        return 0;
    }
};

} // namespace

class FileManagerKernelTest : public FileManagerFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Kernel::GetInstance()->Init(1));
        FileManagerFixture::SetUp();
        ASSERT_NE(Kernel::GetInstance()->GetFileManager(), nullptr);
        Manager().SetClock(FakeClock);
        Kernel::GetInstance()->SetHomeDirectory(String(Home("").c_str()));
    }
    void TearDown() override
    {
        Kernel::GetInstance()->Shutdown();
        FileManagerFixture::TearDown();
    }
    FileManager& Manager() override { return *Kernel::GetInstance()->GetFileManager(); }

    bool OpenStream(File& file, const std::string& path)
    {
        return file.OpenForLoad(path.c_str(), true, " ", true, 0, true);
    }
    // Takes what the worker appended, as a consumer does, until the stream
    // ended (or, for streams that do not end, until want bytes came).
    std::string Drain(File& file, size_t want = 0)
    {
        std::string got;
        Pump([&] {
            file.Lock(true);
            got.append(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
            file.RemoveLeft(file.GetSize());
            bool streamed = file.GetStreamFlags() & File::kStreamFlagStreamed;
            file.Lock(false);
            return want ? got.size() >= want : !streamed;
        });
        return got;
    }
};

TEST_F(FileManagerKernelTest, OpenForLoadTakesLoadedCopiesFirst)
{
    Write("doc.txt", "loaded");
    Write("long.bin", AsString(Pattern(600000, 5)));
    ASSERT_TRUE(Manager().PreloadFile(String("doc.txt")));
    ASSERT_TRUE(Manager().PreloadFile(String("long.bin")));
    ASSERT_TRUE(Loads("doc.txt"));
    ASSERT_TRUE(Loads("long.bin"));
    Write("doc.txt", "on disk");
    File file;
    ASSERT_TRUE(file.OpenForLoad(Home("doc.txt").c_str(), true, " ", true, 0, false));
    EXPECT_EQ(Text(file), "loaded");
    EXPECT_FALSE(Manager().IsFileLoaded(String("doc.txt")));

    // A stream takes the whole loaded copy: no refill would bring the rest.
    File stream;
    ASSERT_TRUE(OpenStream(stream, "long.bin"));
    EXPECT_EQ(stream.GetSize(), 600000u);
    EXPECT_EQ(stream.GetStreamFlags() & File::kStreamFlagStreamed, 0);

    // Saving drops a loaded copy of the path.
    ASSERT_TRUE(Manager().PreloadFile(String("doc.txt")));
    ASSERT_TRUE(Loads("doc.txt"));
    File save;
    ASSERT_TRUE(save.OpenForSave(Home("doc.txt").c_str(), true, 16));
    EXPECT_FALSE(Manager().IsFileLoaded(String("doc.txt")));
}

TEST_F(FileManagerKernelTest, OpenForLoadReadsPacksUnderTheServedName)
{
    AddPack("base.kvk", {{"Resources/p.txt", Bytes{'p'}}});
    PakFile* sourced = AddPack("up.kvk", {{"q.txt", Bytes{'q'}}}, "up");
    File file;
    ASSERT_TRUE(file.OpenForLoad(Home("Resources/p.txt").c_str(), true, " ", true, 0, false));
    EXPECT_EQ(Text(file), "p");
    EXPECT_EQ(file.GetPath(), String(Home("Resources/p.txt").c_str()));
    ASSERT_TRUE(file.OpenForLoad("up/q.txt", true, " ", true, 0, false));
    EXPECT_EQ(Text(file), "q");
    EXPECT_EQ(file.GetPath(), String("q.txt"));
    EXPECT_EQ(file.GetTotalSize(), 1u);
    EXPECT_EQ(File::GetFileCRCFromPakFiles(String("up/q.txt")), sourced->GetEntryCRC(String("q.txt")));

    // Closing a pack takes it off the list.
    sourced->Close();
    EXPECT_EQ(Manager().GetPakFileCount(), 1u);
    Memory::Delete(sourced);
    EXPECT_FALSE(file.OpenForLoad("up/q.txt", true, " ", true, 0, false));
}

// A pack read that fails finishes with empty data. The Kernel hears of the
// corrupt entry through its handler while the worker reads (the thread
// sanitizer run checks that this touches no Kernel state).
TEST_F(FileManagerKernelTest, CorruptPackEntryEndsEmptyOnTheWorkerAndTheNextReadGoesOn)
{
    Bytes good = Pattern(700, 5);
    ASSERT_NE(AddPackWithCorruptEntry(good, "bad.txt"), nullptr);

    ASSERT_TRUE(Manager().PreloadFile(String("bad.txt")));
    ASSERT_TRUE(Manager().PreloadFile(String("good.txt")));
    ASSERT_TRUE(Loads("bad.txt"));
    ASSERT_TRUE(Loads("good.txt"));
    EXPECT_EQ(Take("bad.txt"), "");
    EXPECT_EQ(Take("good.txt"), AsString(good));
}

TEST_F(FileManagerKernelTest, LocalFileStreamIsRefilledUntilItEnds)
{
    Bytes content = Pattern(1300000, 9);
    Write("music.ogg", AsString(content));
    File file;
    ASSERT_TRUE(OpenStream(file, Home("music.ogg")));
    EXPECT_EQ(file.GetStreamFlags(), File::kStreamFlagStreamed | File::kStreamFlagFromLocalFile);
    EXPECT_EQ(Drain(file), AsString(content));
    EXPECT_EQ(file.GetStreamOffset(), content.size());
    EXPECT_EQ(file.GetTotalSize(), content.size());

    // Closed while the worker still refills it: it leaves the list first.
    File early;
    ASSERT_TRUE(OpenStream(early, Home("music.ogg")));
    early.Lock(true);
    early.RemoveLeft(early.GetSize());
    early.Lock(false);
    early.Close();
    WaitForWorkerPasses();
}

// A refill advanced the stream offset by the length it asked for, even when
// the range read gave fewer bytes, so the offset ran past what was read.
TEST_F(FileManagerKernelTest, PackStreamOffsetRanPastTheBytesRead)
{
    Bytes song = Pattern(700000, 4);
    PakFile* pack = OpenPack(WritePack("music.kvk", {{"song.ogg", song}, {"jingle.ogg", Pattern(5000, 6)}}, true));
    ASSERT_NE(pack, nullptr);
    ASSERT_TRUE(Manager().AddPakFile(pack));
    File file;
    ASSERT_TRUE(OpenStream(file, "song.ogg"));
    EXPECT_EQ(file.GetStreamFlags(), File::kStreamFlagStreamed | File::kStreamFlagFromPack);
    EXPECT_EQ(file.GetSize(), FileManager::kStreamWindow);
    EXPECT_EQ(Drain(file), AsString(song));
    EXPECT_EQ(file.GetStreamOffset(), song.size());

    // Shorter than the window: the opening holds it all and the first refill ends it.
    File jingle;
    ASSERT_TRUE(OpenStream(jingle, "jingle.ogg"));
    EXPECT_EQ(jingle.GetSize(), 5000u);
    EXPECT_EQ(Drain(jingle).size(), 5000u);
}

// A range of a compressed entry is its compressed bytes: a movie stored so
// opened as a stream was unreadable. Such an entry is read whole at its
// opening, and its refill brings nothing more.
TEST_F(FileManagerKernelTest, CompressedPackEntryStreamsAsItsContent)
{
    std::string verse;
    while (verse.size() < 600000)
        verse += "a line of a long song, ";
    const Bytes card = Pattern(3567, 3);
    const Bytes song(verse.begin(), verse.end());
    PakFile* pack = OpenPack(WritePack("movies.kvk", {{"card.ogg", card}, {"song.ogg", song}}));
    ASSERT_NE(pack, nullptr);
    ASSERT_TRUE(Manager().AddPakFile(pack));
    for (const auto& entry : {std::make_pair("card.ogg", &card), std::make_pair("song.ogg", &song)})
    {
        SCOPED_TRACE(entry.first);
        File file;
        ASSERT_TRUE(OpenStream(file, entry.first));
        const std::string content = AsString(*entry.second);
        EXPECT_EQ(file.GetTotalSize(), content.size());
        EXPECT_EQ(file.GetSize(), content.size());
        EXPECT_TRUE(Text(file) == content);
        EXPECT_TRUE(Drain(file) == content);
    }
}

// A newer pack's compressed entry hides an older pack's stored one of the
// same name: a later range of it is refused, never served from the older
// pack, whose bytes are another file.
TEST_F(FileManagerKernelTest, LaterRangeOfACompressedEntryIsNotServedByAnOlderPack)
{
    const Bytes old = Pattern(200000, 7);
    std::string verse;
    while (verse.size() < 200000)
        verse += "the newer verse, ";
    PakFile* older = OpenPack(WritePack("old.kvk", {{"song.ogg", old}}, true));
    PakFile* newer = OpenPack(WritePack("new.kvk", {{"song.ogg", Bytes(verse.begin(), verse.end())}}));
    ASSERT_NE(older, nullptr);
    ASSERT_NE(newer, nullptr);
    ASSERT_TRUE(Manager().AddPakFile(older));
    ASSERT_TRUE(Manager().AddPakFile(newer));
    Buffer output;
    String name("song.ogg");
    uint32_t size = 0;
    EXPECT_FALSE(Manager().OpenFileFromPakFiles(name, &output, size, 65536, 1000));
    EXPECT_EQ(output.GetSize(), 0u);
    ASSERT_TRUE(Manager().OpenFileFromPakFiles(name, &output, size, 0, 1000));
    EXPECT_EQ(size, verse.size());
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(output.GetData()), output.GetSize()) == verse);
}

TEST_F(FileManagerKernelTest, HostHookStreamIsFilledByTheHookOnTheWorker)
{
    CacheDouble cache;
    cache.radio = Pattern(900000, 8);
    File::SetOpenFileCallback(&CacheDouble::Open, &cache);
    File file;
    ASSERT_TRUE(OpenStream(file, "net/radio.ogg"));
    EXPECT_EQ(file.GetStreamFlags(), File::kStreamFlagStreamed | File::kStreamFlagFromHost);
    EXPECT_EQ(Drain(file, cache.radio.size()), AsString(cache.radio));
    file.Close();
    std::lock_guard<std::mutex> guard(cache.lock);
    EXPECT_GT(cache.workerCalls, 0);
}

TEST_F(FileManagerKernelTest, DownloadStreamWaitsForItsLocalCopyUntilComplete)
{
    CacheDouble cache;
    Bytes body = Pattern(800000, 2);
    cache.localPath = Path("cache-movie.bin");
    cache.progress = 0.5f;
    cache.movieSize = static_cast<uint32_t>(body.size());
    std::string local(CacheDouble::kHeader, 'H');
    local += AsString(Bytes(body.begin(), body.begin() + 300000));
    Write("cache-movie.bin", local);
    File::SetOpenFileCallback(&CacheDouble::Open, &cache);

    File file;
    ASSERT_TRUE(OpenStream(file, "dl/movie.bin"));
    EXPECT_EQ(file.GetStreamFlags(),
              File::kStreamFlagStreamed | File::kStreamFlagFromLocalFile | File::kStreamFlagFromHost);
    std::string got = Drain(file, 300000);
    // Nothing new on disk while the download is under way: it stays listed.
    WaitForWorkerPasses();
    EXPECT_TRUE(file.GetStreamFlags() & File::kStreamFlagStreamed);

    local += AsString(Bytes(body.begin() + 300000, body.end()));
    Write("cache-movie.bin", local);
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        cache.progress = 1.0f;
    }
    got += Drain(file);
    EXPECT_EQ(got, AsString(body));
}
