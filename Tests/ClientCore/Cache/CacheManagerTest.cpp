/*
 * Tests the cache manager from the outside: how a key becomes a file name, a path and a kind, when
 * files expire, and what the open hook hands to the engine. A typical test writes a file, fetches
 * it with Download under a name, asks for its status, then opens the name through the hook or
 * through File. The hook answers 1 when it serves an open and 0 when it does not. It replaces the
 * path and gives the offset where the data starts, or fills the buffer from chunks. Files with a
 * header or mark are cut only inside the cache's own folder.
 */
#include "ClientCore/Cache/CacheManager.h"

#include "CacheFixture.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/Kernel/PakFile.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "PackWriter.h"

#include <atomic>
#include <set>
#include <sys/stat.h>
#include <zlib.h>

using namespace Orrery::ClientCore;
using namespace CacheFixture;
using Orrery::EngineCore::Buffer;
using Orrery::EngineCore::File;

// Adds to the fixture the ways of opening a file through the cache and of putting local files and
// packs under the home folder, where relative keys are looked up.
class CacheManagerTest : public CacheFixture::Test
{
protected:
    // Opens path through the installed hook as the engine would.
    int Hook(std::string& path, Buffer& destination, float& progress, uint32_t& offset, uint32_t& size)
    {
        String asked(path.c_str());
        // The hook takes the path by reference and may replace it with the local file's, so the
        // result is copied back into the caller's string.
        int served = CacheManager::OpenFileHook(asked, destination, progress, offset, size, m_cache);
        path = Text(asked);
        return served;
    }
    // The outputs of one open through the hook, fresh: where and what it served.
    struct Opened
    {
        std::string path;
        Buffer destination;
        float progress = 1.0f;
        uint32_t offset = 0;
        uint32_t size = 0;
    };
    int Open(const std::string& path, Opened& opened)
    {
        // The path goes into the struct first because the hook writes its answer to the same
        // string. The caller's own stays as it was.
        opened.path = path;
        return Hook(opened.path, opened.destination, opened.progress, opened.offset, opened.size);
    }
    int Hook(const std::string& path)
    {
        Opened opened;
        return Open(path, opened);
    }
    // Fetches the key under the name, then opens the name through the hook:
    // the file at path is handed over, its data read from offset.
    void ExpectServedPastHeader(const std::string& name, const std::string& key, const std::string& path,
                                uint32_t offset)
    {
        SCOPED_TRACE(name);
        m_cache->Download(String(name.c_str()), String(key.c_str()), String(), String(), false, false);
        ASSERT_NE(m_cache->FindEntry(String(name.c_str())), nullptr);
        // A status of 1.0 is required before the open, so a wrong offset further down cannot be
        // blamed on an unfinished fetch.
        EXPECT_FLOAT_EQ(m_cache->GetStatus(String(name.c_str()), false), 1.0f);
        EXPECT_EQ(m_cache->GetHeaderLength(String(name.c_str())), offset);
        Opened opened;
        ASSERT_EQ(Open(name, opened), 1);
        EXPECT_EQ(opened.path, path);
        EXPECT_EQ(opened.offset, offset);
    }
    CacheFileEntry* AddLocal(const std::string& key, const std::string& bytes)
    {
        // The file has to exist before Download, which finds a relative key under the home folder.
        // The entry comes back by the same key, and the pointer is null if the fetch left none.
        Write(Home() + key, bytes);
        m_cache->Download(String(key.c_str()), String(key.c_str()), String(), String(), false, false);
        return m_cache->FindEntry(String(key.c_str()));
    }
    std::string PackFile(const std::string& name, bool withGame)
    {
        LumoPack::PackWriter writer{LumoPack::Options()};
        writer.AddFile("a.txt", LumoPack::Bytes{'a'});
        if (withGame)
            writer.AddFile("Main.gam", LumoPack::Bytes{'g'});
        LumoPack::Bytes pack;
        // An ASSERT cannot be used in a function that returns a value, so a failed write is
        // reported here and the path is returned regardless.
        EXPECT_TRUE(writer.Write(pack));
        std::string path = Home() + name;
        Write(path, std::string(pack.begin(), pack.end()));
        return path;
    }
};

TEST_F(CacheManagerTest, NamesAndKinds)
{
    // A name is the crc32 of each part of the key as eight hex digits, followed by "1". "ab"
    // splits into "a" and "b". A single letter goes into the first part, which leaves the second
    // empty with a crc of 0.
    struct Case
    {
        const char* key;
        const char* name;
    } cases[] = {{"a", "e8b7be43000000001"}, {"ab", "e8b7be4371beeff91"}, {"", "00000000000000001"}};
    for (const Case& c : cases)
        EXPECT_EQ(Text(CacheManager::CacheFileName(String(c.key))), c.name) << c.key;
    // zlib's crc32 of each half as the oracle.
    for (std::string key : {"http://h/a/b.xml", "abc", "Orrery@@Cache@@Temp7"})
    {
        // An odd key gives the extra character to its second part: "abc" has half = 1 and is
        // hashed as "a" and "bc".
        size_t half = key.size() / 2;
        char expected[24];
        snprintf(expected, sizeof(expected), "%.8lx%.8lx1",
                 crc32(0, reinterpret_cast<const Bytef*>(key.data()), static_cast<uInt>(half)),
                 crc32(0, reinterpret_cast<const Bytef*>(key.data() + half), static_cast<uInt>(key.size() - half)));
        EXPECT_EQ(Text(CacheManager::CacheFileName(String(key.c_str()))), expected) << key;
    }
    EXPECT_EQ(Text(m_cache->GetLocalPath(String("file:///var/x.dat"))), "/var/x.dat");
    EXPECT_EQ(Text(m_cache->GetLocalPath(String("a"))), CacheFolder() + "e8b7be43000000001");

    // The ending decides for packs: ".s" needs two digits and has to be the end of the key, so
    // "x.s1" and "x.s01.xml" are plain files. The buffer prefix counts only at the very start.
    struct KindCase
    {
        const char* key;
        uint16_t kind;
    } kinds[] = {
        {"http://h/g.kvk", CacheFileEntry::kKindPack},          {"http://h/g.s01", CacheFileEntry::kKindContinuationPack},
        {"x.s99", CacheFileEntry::kKindContinuationPack},       {"x.s1", CacheFileEntry::kKindFile},
        {"x.s01.xml", CacheFileEntry::kKindFile},               {"Orrery@@Cache@@Temp3", CacheFileEntry::kKindBuffer},
        {"a.Orrery@@Cache@@Temp", CacheFileEntry::kKindFile},   {"Levels/a.xml", CacheFileEntry::kKindFile},
    };
    for (const KindCase& c : kinds)
        EXPECT_EQ(CacheManager::KindOfKey(String(c.key)), c.kind) << c.key;
}

TEST_F(CacheManagerTest, IsExpiredCountsDaysAcrossTheYear)
{
    m_cache->SetToday(40);
    // Day 9 lies 31 days back and is expired, while day 10 lies 30 back and is not.
    EXPECT_TRUE(m_cache->IsExpired(9));
    EXPECT_FALSE(m_cache->IsExpired(10));
    m_cache->SetToday(20);
    // A stamp later than today belongs to last year: 20 - 360 + 365 = 25 days is still good, and
    // 20 - 354 + 365 = 31 is too old.
    EXPECT_FALSE(m_cache->IsExpired(360));
    EXPECT_TRUE(m_cache->IsExpired(354));
}

// A stamp above 365 made the difference negative: a file that no day of the
// year could have stamped never expired, so a sweep never removed it.
TEST_F(CacheManagerTest, DayStampsThatNoDayGivesNeverExpired)
{
    // Stamps from 0 to 365 are real days and are judged by their age. 366 and above are expired
    // whatever today is, including values whose top bit would make them negative as signed
    // numbers.
    struct Case
    {
        int32_t today;
        uint32_t day;
        bool expired;
    } cases[] = {
        {0, 0, false},     {20, 0, false},    {20, 365, false},  {365, 365, false},       {0, 366, true},
        {20, 366, true},   {365, 366, true},  {20, 400, true},   {20, 0x80000000u, true}, {20, 0xFFFFFFFFu, true},
    };
    for (const Case& c : cases)
    {
        m_cache->SetToday(c.today);
        EXPECT_EQ(m_cache->IsExpired(c.day), c.expired) << c.today << " " << c.day;
    }
    // With today at 0, the two files differ in nothing but their stamp, 366 against 0, so the
    // sweep can tell them apart only by that.
    m_cache->SetToday(0);
    const std::string future = CacheFolder() + "future1";
    const std::string today = CacheFolder() + "today1";
    Write(future, CacheFileBytes("k", "", "", "", "", 366));
    Write(today, CacheFileBytes("k", "", "", "", "", 0));
    m_cache->Sweep(false);
    EXPECT_FALSE(Exists(future));
    EXPECT_TRUE(Exists(today));
}

TEST_F(CacheManagerTest, RevalidateDecidesWhetherAFileOnDiskIsPresent)
{
    for (uint8_t revalidate : {1, 0})
    {
        m_cache->SelectRoot(String());
        m_cache->SetRevalidate(revalidate);
        // The file is sound and stamped with today, so the setting alone decides: with
        // revalidation on it still has to be confirmed and reads as absent, with it off it is
        // complete at once.
        Write(CachePathOf("http://h/a.xml"), CacheFileBytes("http://h/a.xml", " d", "", " 4", "body",
                                                          static_cast<uint32_t>(m_cache->GetToday())));
        float status = m_cache->GetStatus(String("http://h/a.xml"), false);
        EXPECT_FLOAT_EQ(status, revalidate ? -1.0f : 1.0f);
    }
}

TEST_F(CacheManagerTest, BadCacheFilesAreAbsent)
{
    // With revalidation off a sound file would count as present, so each -1 below is owed to the
    // file's own fault and not to a pending check.
    m_cache->SetRevalidate(0);
    const std::string key = "http://h/b.xml";
    // The three faults are a file too short for a header, a length that is no number, and a stored
    // 5 over a body of 4 bytes.
    const std::string files[] = {"short", CacheFileBytes(key, "", "", "abc", "abc"),
                                 CacheFileBytes(key, "", "", " 5", "1234")};
    for (const std::string& bytes : files)
    {
        m_cache->SelectRoot(String());
        Write(CachePathOf(key), bytes);
        EXPECT_FLOAT_EQ(m_cache->GetStatus(String(key.c_str()), true), -1.0f);
    }
    // The same path now holds a folder. Something exists there, but it must read as absent like
    // the broken files.
    m_cache->SelectRoot(String());
    std::filesystem::remove(CachePathOf(key));
    std::filesystem::create_directories(CachePathOf(key));
    EXPECT_FLOAT_EQ(m_cache->GetStatus(String(key.c_str()), true), -1.0f);
}

TEST_F(CacheManagerTest, UncreatableCacheFolderIsTriedAgain)
{
    // A regular file stands where the parent folder should be, so the cache folder below it cannot
    // be made.
    Write(m_scratch.File("plain"), "x");
    m_cache->SetFolder(String((m_scratch.File("plain") + "/Cache").c_str()));
    m_cache->SelectRoot(String());
    // The entry is still added without a folder. The created flag stays false, so a later call can
    // try again.
    EXPECT_NE(m_cache->AddEntry(String("k")), nullptr);
    EXPECT_FALSE(m_cache->IsFolderCreated());
    EXPECT_FLOAT_EQ(m_cache->GetStatus(String("k"), true), -1.0f);
}

TEST_F(CacheManagerTest, LocalDownloads)
{
    const std::string missing = "file://" + m_scratch.File("none.dat");
    // With an empty name the entry goes by its URL, which is why the status is asked for with the
    // same string.
    m_cache->Download(String(), String(missing.c_str()), String(), String(), false, false);
    EXPECT_FLOAT_EQ(m_cache->GetStatus(String(missing.c_str()), false), -1.0f);

    Write(m_scratch.File("x.dat"), "data");
    const std::string present = "file://" + m_scratch.File("x.dat");
    m_cache->Download(String("x.dat"), String(present.c_str()), String(), String(), false, false);
    CacheFileEntry* entry = m_cache->FindEntry(String("x.dat"));
    ASSERT_NE(entry, nullptr);
    EXPECT_FLOAT_EQ(m_cache->GetStatus(String("x.dat"), false), 1.0f);
    // A local file has no header of the cache's, so its data starts at offset 0.
    EXPECT_EQ(entry->GetHeaderLength(), 0);
    EXPECT_TRUE(entry->HasFlags(CacheFileEntry::kFlagLocal));
    EXPECT_EQ(Text(entry->GetLocalPath()), m_scratch.File("x.dat"));

    CacheFileEntry* relative = AddLocal("Levels/r.xml", "<r/>");
    ASSERT_NE(relative, nullptr);
    EXPECT_TRUE(relative->HasFlags(CacheFileEntry::kFlagComplete));
    EXPECT_EQ(Text(relative->GetLocalPath()), Home() + "Levels/r.xml");
}

// A file:// key naming a cache file was taken for a plain local file: the
// header was handed to the game as the first bytes of its data.
TEST_F(CacheManagerTest, CacheFileNamedByAFileKeyWasServedWithItsHeader)
{
    const std::string path = CacheFolder() + "copied1";
    const std::string bytes = CacheFileBytes("http://h/a.xml", " d", "", " 4", "body");
    // The body is the last four bytes, so the data starts after 15 + 14 + 2 + 0 + 2 = 33 bytes of
    // header.
    const uint32_t body = static_cast<uint32_t>(bytes.size() - 4);
    Write(path, bytes);
    const std::string key = "file://" + path;
    // Found on disk, it is a cache file still to be fetched.
    EXPECT_FLOAT_EQ(m_cache->GetStatus(String(key.c_str()), false), -1.0f);

    // Fetched from its own path, or under a name of the game's, it is read
    // past its header.
    for (const std::string& name : {key, std::string("copy.xml")})
        ExpectServedPastHeader(name, key, path, body);
    // No file called "copy.xml" is ever written, so the data can only come by way of the hook and
    // the entry fetched above.
    File file;
    ASSERT_TRUE(file.OpenForLoad("copy.xml", false, nullptr, false, 0, false));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize()), "body");

    // A cache file whose body was cut short, found on disk, is to be
    // fetched again; fetched by its file:// key, it is read past its header.
    const std::string cutBytes = CacheFileBytes("http://h/a.xml", "", "", " 9", "body");
    const String cut(("file://" + CacheFolder() + "cut1").c_str());
    Write(CacheFolder() + "cut1", cutBytes);
    EXPECT_FLOAT_EQ(m_cache->GetStatus(cut, false), -1.0f);
    m_cache->Download(cut, cut, String(), String(), false, false);
    // The stored 9 does not fit the four bytes of body, yet the header itself can be read and its
    // length still has to be skipped: 15 + 14 + 2 = 31 bytes.
    EXPECT_EQ(m_cache->GetHeaderLength(cut), cutBytes.size() - 4);

    // A plain file keeps all of its bytes.
    Write(m_scratch.File("plain.dat"), "KVC2 but no header");
    const std::string plain = "file://" + m_scratch.File("plain.dat");
    m_cache->Download(String("plain.dat"), String(plain.c_str()), String(), String(), false, false);
    ASSERT_NE(m_cache->FindEntry(String("plain.dat")), nullptr);
    EXPECT_EQ(m_cache->FindEntry(String("plain.dat"))->GetHeaderLength(), 0);
}

// A file:// key naming a buffer file: its "SEC2" mark was served as the
// first four bytes of the data, whether found on disk or fetched.
TEST_F(CacheManagerTest, BufferFileNamedByAFileKeyWasServedWithItsMark)
{
    const std::string path = CacheFolder() + "buffer1";
    Write(path, "SEC2body");
    const std::string key = "file://" + path;
    // Unlike a cache file with a full header, a marked buffer file found on disk counts as
    // complete straight away. Its data starts behind the four bytes of the mark.
    EXPECT_FLOAT_EQ(m_cache->GetStatus(String(key.c_str()), false), 1.0f);
    EXPECT_EQ(m_cache->GetHeaderLength(String(key.c_str())), 4);
    for (const std::string& name : {key, std::string("saved.dat")})
        ExpectServedPastHeader(name, key, path, 4);
    File file;
    ASSERT_TRUE(file.OpenForLoad("saved.dat", false, nullptr, false, 0, false));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize()), "body");
}

// A local file of the game's whose first bytes read "SEC2" (or a cache
// file's header) was cut as if it were a cache file: only the cache's own
// folder holds files with headers, once links and ".." are resolved.
TEST_F(CacheManagerTest, ALocalFileOutsideTheCacheFolderIsReadWhole)
{
    const std::string text = "SEC2 local text", cached = CacheFileBytes("http://h/a.xml", "", "", "", "body");
    const std::string outside = m_scratch.File("game") + "/", folder = CacheFolder();
    Write(outside + "text.txt", text);
    Write(outside + "cached.dat", cached);
    Write(folder + "own.dat", text);
    // "Cache2" begins with the cache folder's own name, so comparing paths without the closing "/"
    // would take this file for one of the cache's.
    Write(m_scratch.File("home/Cache2/text.txt"), text);
    // Each link is placed on the opposite side of the folder from its target. The one inside leads
    // out and is read whole, the one outside leads in and is cut.
    std::filesystem::create_symlink(outside + "text.txt", folder + "link-out.txt");
    std::filesystem::create_symlink(folder + "own.dat", outside + "link-in.dat");
    // The real place of the file decides, not the spelling of its path. "SEC2 local text" read
    // from offset 4 gives " local text", and read whole it keeps its first four bytes.
    const struct
    {
        std::string path;
        uint32_t header;
        std::string read; // what the game reads
    } cases[] = {
        {outside + "text.txt", 0, text},
        {outside + "cached.dat", 0, cached},
        {m_scratch.File("home/Cache2/text.txt"), 0, text},
        {folder + "../Cache2/text.txt", 0, text},
        {folder + "link-out.txt", 0, text},
        {folder + "own.dat", 4, " local text"},
        {outside + "link-in.dat", 4, " local text"},
        {outside + "../home/Cache/own.dat", 4, " local text"},
    };
    int at = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        // Each case gets a name of its own, so its status and open cannot be answered by the entry
        // of the case before.
        const std::string name = "file" + std::to_string(at++) + ".txt";
        m_cache->Download(String(name.c_str()), String(("file://" + c.path).c_str()), String(), String(), false,
                          false);
        EXPECT_FLOAT_EQ(m_cache->GetStatus(String(name.c_str()), false), 1.0f);
        EXPECT_EQ(m_cache->GetHeaderLength(String(name.c_str())), c.header);
        File file;
        ASSERT_TRUE(file.OpenForLoad(name.c_str(), false, nullptr, false, 0, false));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize()), c.read);
    }
    // Found on disk by its file:// key, the game's file is whole too.
    const String key(("file://" + outside + "text.txt").c_str());
    // No Download comes before this call, so the path is judged on the lookup alone and has to
    // give the same answer as a fetch.
    EXPECT_FLOAT_EQ(m_cache->GetStatus(key, false), 1.0f);
    EXPECT_EQ(m_cache->GetHeaderLength(key), 0);
}

TEST_F(CacheManagerTest, OpenHookFindsEntriesByTrailingFolders)
{
    AddLocal("Levels/a.xml", "<a/>");
    AddLocal("b.xml", "<b/>");
    // The hook drops leading folders until a key fits: "Data/Levels/a.xml" matches "Levels/a.xml",
    // and "Data/More/b.xml" has to shrink to "b.xml". An absolute path under the home folder is
    // found too, and a name without an entry gives 0.
    EXPECT_EQ(Hook("Data/Levels/a.xml"), 1);
    EXPECT_EQ(Hook("Data/More/b.xml"), 1);
    EXPECT_EQ(Hook(Home() + "Levels/a.xml"), 1);
    EXPECT_EQ(Hook("Data/Levels/c.xml"), 0);

    Opened opened;
    ASSERT_EQ(Open("Data/Levels/a.xml", opened), 1);
    EXPECT_EQ(opened.path, Home() + "Levels/a.xml");
    EXPECT_FLOAT_EQ(opened.progress, 1.0f);

    // The engine reads the local copy through the hook.
    File file;
    // Nothing exists at this path on disk, so the open succeeds only because the hook puts the
    // local copy's path in its place.
    ASSERT_TRUE(file.OpenForLoad("Data/Levels/a.xml", false, nullptr, false, 0, false));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize()), "<a/>");
}

TEST_F(CacheManagerTest, OpenHookServesNoRemovedOrFailedEntry)
{
    AddLocal("a.xml", "<a/>");
    CacheFileEntry* failed = AddLocal("f.xml", "<f/>");
    // The entry's key is "a.xml", but it is removed by its full path, so removal has to find
    // entries by more than the exact key.
    EXPECT_TRUE(m_cache->RemoveEntry(String((Home() + "a.xml").c_str())));
    EXPECT_FLOAT_EQ(m_cache->GetStatus(String("a.xml"), true), -1.0f);
    EXPECT_EQ(Hook("a.xml"), 0);
    // Writing the failure mark into both counts turns a finished entry into a failed one. It stays
    // in the list, but the hook must pass it over.
    failed->SetReceived(CacheFileEntry::kProgressFailed, CacheFileEntry::kProgressFailed);
    EXPECT_EQ(Hook("f.xml"), 0);
    EXPECT_TRUE(Exists(Home() + "a.xml")); // a local file is not the cache's to delete
}

TEST_F(CacheManagerTest, OpenHookServesABufferFromItsChunks)
{
    // The key's prefix alone makes this a buffer entry, so no kind is set here, and its data is
    // served from memory without a file.
    CacheFileEntry* entry = m_cache->AddEntry(String("Orrery@@Cache@@Temp1"));
    ASSERT_NE(entry, nullptr);
    entry->AddChunk()->AddData(3, "abc");
    entry->AddChunk()->AddData(2, "de");
    entry->SetReceived(5, 5);
    entry->SetFlags(CacheFileEntry::kFlagComplete);
    Opened opened;
    // The chunks of 3 and 2 bytes have to arrive in order as one run of 5 in the caller's buffer.
    ASSERT_EQ(Open("Orrery@@Cache@@Temp1", opened), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(opened.destination.GetData()), opened.destination.GetSize()),
              "abcde");
    EXPECT_EQ(opened.size, 5u);
}

TEST_F(CacheManagerTest, OpenHookMovesAStreamOnlyIntoFreeRoom)
{
    CacheFileEntry* entry = m_cache->AddEntry(String("s.ogg"));
    ASSERT_NE(entry, nullptr);
    entry->SetKind(CacheFileEntry::kKindStream);
    const uint32_t window = Orrery::EngineCore::FileManager::kStreamWindow;
    // The first chunk falls 1000 bytes short of the window. The second fills that gap and keeps
    // 4000, which is why the total is window + 4000.
    std::string first(window - 1000, 'a');
    entry->AddChunk()->AddData(static_cast<uint32_t>(first.size()), first.data());
    entry->AddChunk()->AddData(5000, std::string(5000, 'b').data());
    entry->SetReceived(window + 4000, window + 4000);
    entry->SetFlags(CacheFileEntry::kFlagComplete);
    // The destination has to outlive the three opens, since each of them tops up what is left in
    // it. The Opened struct, fresh for each open, would not show that.
    Buffer destination;
    float progress = 0.0f;
    uint32_t offset = 1;
    uint32_t size = 0;
    std::string path = "s.ogg";
    ASSERT_EQ(Hook(path, destination, progress, offset, size), 1);
    EXPECT_EQ(destination.GetSize(), window);
    ASSERT_EQ(entry->GetChunkCount(), 1u); // the used-up first chunk is gone
    EXPECT_EQ(entry->GetChunk(0)->GetSize(), 4000u);
    // 20,000 bytes consumed: not above the threshold, nothing moves.
    destination.RemoveLeft(20000);
    ASSERT_EQ(Hook(path, destination, progress, offset, size), 1);
    EXPECT_EQ(destination.GetSize(), window - 20000);
    destination.RemoveLeft(20000);
    ASSERT_EQ(Hook(path, destination, progress, offset, size), 1);
    // 40,000 bytes are free by now, which is enough to move the last 4000. The chunk stays in the
    // list although it is empty, unlike the used-up first one.
    EXPECT_EQ(entry->GetChunk(0)->GetSize(), 0u);
    EXPECT_EQ(destination.GetSize(), window - 40000 + 4000);
}

TEST_F(CacheManagerTest, PurgeKeepsValidFilesUnlessAll)
{
    m_cache->SetRevalidate(0);
    const uint32_t today = static_cast<uint32_t>(m_cache->GetToday());
    Write(CachePathOf("http://h/root.xml"), CacheFileBytes("http://h/root.xml", "", "", " 1", "r", today));
    // Asking for the status gives this file an entry in the current root, which sets it apart from
    // the files below: Purge deletes it even though it is valid.
    ASSERT_FLOAT_EQ(m_cache->GetStatus(String("http://h/root.xml"), false), 1.0f);
    // These files have no entry and no hashed name, so their content decides: a valid header or
    // the buffer mark keeps them, while age or junk gets them removed.
    Write(CacheFolder() + "valid", CacheFileBytes("other", "", "", "", "", today));
    Write(CacheFolder() + "buffer", "SEC2data");
    // Adding 365 before taking off 31 keeps the stamp from going below zero early in the year. On
    // day 10 it is 344, which counts as 31 days old.
    Write(CacheFolder() + "old", CacheFileBytes("other", "", "", "", "", (today + 365 - 31) % 365));
    Write(CacheFolder() + "junk", "junk");
    m_cache->Purge(false);
    EXPECT_FALSE(Exists(CachePathOf("http://h/root.xml")));
    EXPECT_TRUE(Exists(CacheFolder() + "valid"));
    EXPECT_TRUE(Exists(CacheFolder() + "buffer"));
    EXPECT_FALSE(Exists(CacheFolder() + "old"));
    EXPECT_FALSE(Exists(CacheFolder() + "junk"));
    EXPECT_EQ(m_cache->GetEntryCount(), 0u);
    m_cache->Sweep(true);
    EXPECT_FALSE(Exists(CacheFolder() + "valid"));
    // The sweep above has deleted the file, so it is written again to show that Purge(true) spares
    // valid files no more than Sweep(true) does.
    Write(CacheFolder() + "valid", CacheFileBytes("other", "", "", "", "", today));
    m_cache->Purge(true);
    EXPECT_FALSE(Exists(CacheFolder() + "valid"));
}

TEST_F(CacheManagerTest, PacksWithAGameOpenOnlyAsContinuationPacks)
{
    m_cache->SelectRoot(String("root"));
    const std::string path = PackFile("g.kvk", true);
    m_cache->Download(String("g.kvk"), String(path.c_str()), String(), String(), false, false);
    // The pack is whole, but it contains a game and was not fetched as a continuation pack, so it
    // ends as failed and nothing is mounted.
    EXPECT_FLOAT_EQ(m_cache->GetStatus(String("g.kvk"), true), -2.0f);
    EXPECT_TRUE(LogCapture::LoggedIn('M', 102, "Packfile failed : g.kvk contains a Game."));
    EXPECT_EQ(Files()->GetPakFileCount(), 0u);

    m_cache->SelectRoot(String("root"));
    // The last argument marks the same file as a continuation pack, and now it may hold a game.
    // The name is empty, so the path becomes the key in the calls below.
    m_cache->Download(String(), String(path.c_str()), String(), String(), false, true);
    EXPECT_FLOAT_EQ(m_cache->GetStatus(String(path.c_str()), true), 1.0f);
    CacheFileEntry* entry = m_cache->FindEntry(String(path.c_str()));
    ASSERT_NE(entry->GetPack(), nullptr);
    EXPECT_TRUE(entry->GetPack()->IsMounted());
    // The source name is the path without its four characters ".kvk".
    EXPECT_EQ(Text(entry->GetPack()->GetSourceName()), path.substr(0, path.size() - 4));
    EXPECT_EQ(Files()->GetPakFileCount(), 1u);
    EXPECT_TRUE(LogCapture::LoggedIn('M', 102, "Packfile : " + path + " loaded from cache"));
    // Dropping the entry has to unmount its pack as well, or the file manager would go on reading
    // from a file the cache has let go.
    m_cache->Purge(false);
    EXPECT_EQ(Files()->GetPakFileCount(), 0u);
}

TEST_F(CacheManagerTest, PackOpensOnlyAfterValidationWhenTheGameAsks)
{
    Orrery::EngineCore::Game* game = Orrery::EngineCore::Memory::New<Orrery::EngineCore::Game>(
        Orrery::EngineCore::kMemCategoryNone);
    ASSERT_TRUE(Kernel()->GetGameFactory()->AddGame(game));
    // The option has to be set before the status is asked for, because that call decides whether
    // the pack is mounted at once or checked first.
    game->SetOption(CacheFileEntry::kOptionCheckCachedPackFilesIntegrity, 1, 0);
    m_cache->SelectRoot(String("root"));
    const std::string path = PackFile("p.kvk", false);
    m_cache->Download(String("p.kvk"), String(path.c_str()), String(), String(), false, false);
    // The file is all there, but it stays at 0.99 while its validation is queued, so nobody takes
    // the pack for usable yet.
    EXPECT_FLOAT_EQ(m_cache->GetStatus(String("p.kvk"), true), 0.99f);
    EXPECT_TRUE(Files()->IsPakFileValidationQueued(String(path.c_str())));
    // Validation moves on with the file manager's updates, and the repeated status call is what
    // notices the result and opens the pack.
    EXPECT_TRUE(PumpUntil([&] { return m_cache->GetStatus(String("p.kvk"), true) == 1.0f; }));
    EXPECT_TRUE(Files()->IsPakFileValidated(String(path.c_str())));
    m_cache->Purge(false);
}

// The hook runs under the cache's mutex on whatever thread opens a file;
// root changes on another thread must neither race nor deadlock with it.
// Whatever root an open meets, it is served the file itself or nothing, and
// the last root is left whole: its one entry, served and closed as usual.
TEST_F(CacheManagerTest, OpenHookRacesRootChangesCleanly)
{
    std::atomic<bool> stop{false};
    // The opener only records what it was served, and the checks run after the join. As a set it
    // stays small however often the same answer comes back.
    std::set<std::pair<std::string, uint32_t>> served; // the opener's alone until it is joined
    // Nothing between here and the join may leave the test early: destroying a std::thread that
    // has not been joined ends the whole program. That is why the loop below uses no ASSERT.
    std::thread opener([&] {
        while (!stop.load())
        {
            Opened opened;
            if (Open("Data/Levels/a.xml", opened) == 1)
                served.insert({opened.path, opened.offset});
            // The close is sent even when the open served nothing, so it also meets roots whose
            // entry is missing.
            CacheManager::CloseFileHook(String("Levels/a.xml"), m_cache);
        }
    });
    for (int i = 0; i < 200; ++i)
    {
        // Each round replaces the root while the opener may be inside the hook, then adds the
        // entry again and lets the file manager take a step.
        m_cache->SelectRoot(String("root"));
        AddLocal("Levels/a.xml", "<a/>");
        m_cache->GetStatus(String("Levels/a.xml"), true);
        Files()->Update();
    }
    stop.store(true);
    opener.join();

    const std::string file = Home() + "Levels/a.xml";
    for (const auto& open : served)
    {
        EXPECT_EQ(open.first, file);
        EXPECT_EQ(open.second, 0u);
    }
    EXPECT_EQ(Text(m_cache->GetRootName()), "root");
    // After 200 rounds with the same key there must be one entry, so none may be left over from an
    // earlier root.
    EXPECT_EQ(m_cache->GetEntryCount(), 1u);
    CacheFileEntry* entry = m_cache->FindEntry(String("Levels/a.xml"));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return m_cache->GetStatus(String("Levels/a.xml"), true) == 1.0f; }));
    Opened opened;
    ASSERT_EQ(Open("Data/Levels/a.xml", opened), 1);
    EXPECT_EQ(opened.path, file);
    // The opener may already have closed this very entry, so the flag has to be clear again once
    // the entry is served, and only the close below sets it.
    EXPECT_FALSE(entry->HasFlags(CacheFileEntry::kFlagClosed));
    EXPECT_EQ(CacheManager::CloseFileHook(String("Levels/a.xml"), m_cache), 1);
    EXPECT_TRUE(entry->HasFlags(CacheFileEntry::kFlagClosed));
}

TEST_F(CacheManagerTest, ShellFolderWinsAtTheNextSetFolder)
{
    m_cache->SetShellFolder(String(m_scratch.File("shell").c_str()));
    m_cache->SetFolder(String((Home() + "Cache").c_str()));
    // The folder given to SetFolder is ignored in favour of the shell folder, which was passed
    // without a "/" at its end and comes back with one.
    EXPECT_EQ(CacheFolder(), m_scratch.File("shell") + "/");
}

TEST_F(CacheManagerTest, KernelDelegatesReachTheCache)
{
    String key = Orrery::EngineCore::Kernel::GetCacheFileName(String("d.xml"));
    Write(Home() + "d.xml", "<d/>");
    // Emptying comes before the fetch, as it would otherwise throw away the entry the next calls
    // look for.
    Kernel()->CacheEmpty();
    // The entry is stored under the name from GetCacheFileName, while the Kernel's calls below ask
    // for plain "d.xml" and still have to reach it.
    m_cache->Download(key, String("d.xml"), String(), String(), false, false);
    EXPECT_TRUE(PumpUntil([&] { return Kernel()->CacheGetFileStatus(String("d.xml")) == 1.0f; }));
    EXPECT_TRUE(Kernel()->CacheRemoveFile(String("d.xml")));
    EXPECT_FLOAT_EQ(Kernel()->CacheGetFileStatus(String("d.xml")), -1.0f);
    // Removing an unknown file reports false, so a caller can tell it from a real removal.
    EXPECT_FALSE(Kernel()->CacheRemoveFile(String("none.xml")));
}
