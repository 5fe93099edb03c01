#include "EngineCore/LowLevel/Core/FileUtils.h"

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "CommandOracle.h"
#include "ForkedRun.h"
#include "LogCapture.h"
#include "PrivateNamespaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Orrery::EngineCore;

// A fresh folder per test, removed with everything in it afterwards.
class FileUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string name = CommandOracle::TemporaryPattern("FileUtilsTest");
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        m_root = name;
        LogCapture::Install();
    }
    void TearDown() override
    {
        LogCapture::Uninstall();
        CommandOracle::RemoveTree(m_root);
    }
    String Path(const std::string& relative) const { return String((m_root + "/" + relative).c_str()); }
    void Touch(const std::string& relative, const std::string& content = "")
    {
        FILE* file = fopen((m_root + "/" + relative).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fwrite(content.data(), 1, content.size(), file);
        fclose(file);
    }
    void Folder(const std::string& relative) { ASSERT_EQ(mkdir((m_root + "/" + relative).c_str(), 0755), 0); }
    static std::vector<std::string> Names(const FileUtils::NameArray& names)
    {
        std::vector<std::string> out;
        for (uint32_t j = 0; j < names.GetCount(); ++j)
            out.push_back(names[j].GetBuffer());
        return out;
    }

    std::string m_root;
};

namespace {

typedef std::vector<std::string> Strings;
} // namespace

TEST(FileUtilsPathTest, NormalizePathDropsTheSchemeAndTheFinalSlash)
{
    const char* cases[][2] = {{"file:///a/b/", "/a/b"}, {"/", "/"},     {"a/b", "a/b"}, {"a/b/", "a/b"},
                              {"file:///", "/"},        {"file://", ""}, {"", ""},       {"x/", "x"}};
    for (const auto& c : cases)
    {
        String path(c[0]);
        FileUtils::NormalizePath(path);
        EXPECT_STREQ(path.GetBuffer(), c[1]) << c[0];
    }
}

TEST_F(FileUtilsTest, QueriesAnswerForFilesFoldersAndNothing)
{
    Touch("f.bin", "12345");
    Folder("d");
    uint32_t size = 99;
    EXPECT_TRUE(FileUtils::FileExists(Path("f.bin")));
    EXPECT_TRUE(FileUtils::FileExists(Path("d")));
    EXPECT_FALSE(FileUtils::FileExists(Path("missing")));
    EXPECT_FALSE(FileUtils::FileExists(String()));
    EXPECT_TRUE(FileUtils::DirectoryExists(Path("d")));
    EXPECT_FALSE(FileUtils::DirectoryExists(Path("f.bin")));
    EXPECT_FALSE(FileUtils::DirectoryExists(String()));
    EXPECT_TRUE(FileUtils::GetFileSize(Path("f.bin"), size));
    EXPECT_EQ(size, 5u);
    EXPECT_FALSE(FileUtils::GetFileSize(Path("missing"), size));
    EXPECT_EQ(size, 5u);
    EXPECT_TRUE(FileUtils::DeleteFile(Path("f.bin")));
    EXPECT_FALSE(FileUtils::DeleteFile(Path("f.bin")));
    EXPECT_FALSE(FileUtils::DeleteFileAt(FileUtils::kLocationPlayerSaves, Path("f.bin")));
}

// A folder answered with the size of its directory entry, as if it were a file.
TEST_F(FileUtilsTest, GetFileSizeAnsweredForAFolder)
{
    Folder("d");
    uint32_t size = 7;
    EXPECT_FALSE(FileUtils::GetFileSize(Path("d"), size));
    EXPECT_EQ(size, 7u);
}

TEST(FileUtilsPathTest, EscapesFolderRefusesAbsoluteNamesAndParentComponents)
{
    const char* escaping[] = {"/etc/passwd", "\\x", "C:/x", "c:x", "..", "../x", "a/../../x", "a\\..\\x",
                              "a/..", "a/b/../"};
    for (const char* name : escaping)
        EXPECT_TRUE(FileUtils::EscapesFolder(String(name))) << name;
    const char* inside[] = {"", "a", "a/b.so", "..a", "a..", "a/...", "a/..b/c", "./a", "a//b", "1:x"};
    for (const char* name : inside)
        EXPECT_FALSE(FileUtils::EscapesFolder(String(name))) << name;
}

TEST_F(FileUtilsTest, StreamSizeKeepsThePositionAndReadStreamAtSeeksFromTheStart)
{
    Touch("s.bin", "0123456789");
    FILE* stream = fopen((m_root + "/s.bin").c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(fseek(stream, 3, SEEK_SET), 0);
    EXPECT_EQ(FileUtils::GetStreamSize(stream), 10u);
    EXPECT_EQ(ftell(stream), 3);

    char bytes[8] = {};
    EXPECT_EQ(FileUtils::ReadStreamAt(bytes, 2, 2, stream, 5), 2u);
    EXPECT_EQ(std::string(bytes, 4), "5678");
    // Elements, not bytes: a half element at the end does not count.
    EXPECT_EQ(FileUtils::ReadStreamAt(bytes, 3, 2, stream, 5), 1u);
    EXPECT_EQ(FileUtils::ReadStreamAt(bytes, 1, 4, stream, 10), 0u);
    fclose(stream);

    EXPECT_EQ(FileUtils::GetStreamSize(nullptr), 0u);
    EXPECT_EQ(FileUtils::ReadStreamAt(bytes, 1, 1, nullptr, 0), 0u);
}

TEST_F(FileUtilsTest, ModificationDateIsLocalTimeWithZeroBasedMonth)
{
    Touch("f.bin");
    struct timeval times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimes((m_root + "/f.bin").c_str(), times), 0);
    time_t when = 1700000000;
    struct tm local;
    localtime_r(&when, &local);
    FileUtils::FileDate date;
    ASSERT_TRUE(FileUtils::GetFileModificationDate(Path("f.bin"), date));
    EXPECT_EQ(date.year, local.tm_year + 1900);
    EXPECT_EQ(date.month, local.tm_mon);
    EXPECT_EQ(date.dayOfWeek, local.tm_wday);
    EXPECT_EQ(date.day, local.tm_mday);
    EXPECT_EQ(date.hour, local.tm_hour);
    EXPECT_EQ(date.minute, local.tm_min);
    EXPECT_EQ(date.second, local.tm_sec);
    EXPECT_EQ(date.millisecond, 0);
    EXPECT_FALSE(FileUtils::GetFileModificationDate(Path("missing"), date));
}

TEST(FileUtilsPathTest, CompareFileDatesIgnoresTheDayOfTheWeek)
{
    typedef FileUtils::FileDate Date;
    Date a = {2024, 5, 1, 10, 12, 30, 15, 500};
    Date b = a;
    b.dayOfWeek = 4;
    EXPECT_EQ(FileUtils::CompareFileDates(a, b), 0);
    // Most significant first; an earlier field outweighs all later ones.
    uint16_t Date::*order[] = {&Date::year, &Date::month, &Date::day, &Date::hour,
                               &Date::minute, &Date::second, &Date::millisecond};
    for (size_t j = 0; j < 7; ++j)
    {
        Date later = a;
        later.*order[j] = static_cast<uint16_t>(later.*order[j] + 1);
        for (size_t k = j + 1; k < 7; ++k)
            later.*order[k] = 0;
        EXPECT_EQ(FileUtils::CompareFileDates(a, later), -1) << j;
        EXPECT_EQ(FileUtils::CompareFileDates(later, a), 1) << j;
    }
}

TEST_F(FileUtilsTest, CreateDirectoryRecursiveMakesEveryLevel)
{
    EXPECT_TRUE(FileUtils::CreateDirectoryRecursive(Path("a/b/c")));
    EXPECT_TRUE(FileUtils::DirectoryExists(Path("a")));
    EXPECT_TRUE(FileUtils::DirectoryExists(Path("a/b/c")));
    EXPECT_TRUE(FileUtils::CreateDirectoryRecursive(Path("a/b/c")));
    EXPECT_TRUE(FileUtils::CreateDirectory(FileUtils::kLocationClient, Path("a/x/")));
    EXPECT_TRUE(FileUtils::DirectoryExists(Path("a/x")));
    EXPECT_TRUE(LogCapture::Warnings().empty());
    EXPECT_FALSE(FileUtils::CreateDirectoryRecursive(String()));

    // A file in the way is reported and the scan goes on to the end.
    Touch("file");
    EXPECT_TRUE(FileUtils::CreateDirectoryRecursive(Path("file/sub")));
    ASSERT_FALSE(LogCapture::Warnings().empty());
    EXPECT_NE(LogCapture::Warnings()[0].find("Could not create directory: '"), std::string::npos);
    EXPECT_NE(LogCapture::Warnings()[0].find("(errno: "), std::string::npos);
}

// A path of 1024 characters or more overran the 1024-byte prefix buffer.
TEST_F(FileUtilsTest, OverlongDirectoryPathIsRefusedNotOverflowed)
{
    std::string longPath = m_root + "/";
    while (longPath.size() < 1100)
        longPath += "abcdefgh/";
    EXPECT_FALSE(FileUtils::CreateDirectoryRecursive(String(longPath.c_str())));
    EXPECT_EQ(LogCapture::Warnings().size(), 1u);
    EXPECT_FALSE(FileUtils::DirectoryExists(Path("abcdefgh")));

    std::string fits = m_root + "/";
    while (fits.size() < 1000)
        fits += "x/";
    EXPECT_TRUE(FileUtils::CreateDirectoryRecursive(String(fits.c_str())));
    EXPECT_TRUE(FileUtils::DirectoryExists(String(fits.c_str())));
}

TEST_F(FileUtilsTest, FindFilesFiltersByExtensionInDescendingByteOrder)
{
    for (const char* name : {"a.xml", "B.xml", "_c.xml", "y.xml2", ".h.xml", ".hidden", "noext"})
        Touch(name);
    Folder("xml");
    Folder("sub.xml");
    FileUtils::NameArray names;
    EXPECT_TRUE(FileUtils::FindFiles(Path("*.xml"), names));
    // Byte order, not the locale's: "B" < "_" < "a"; folders are not told apart.
    EXPECT_EQ(Names(names), (Strings{"sub.xml", "a.xml", "_c.xml", "B.xml", ".h.xml"}));

    FileUtils::NameArray all;
    EXPECT_TRUE(FileUtils::FindFiles(Path("*"), all));
    EXPECT_EQ(Names(all), (Strings{"y.xml2", "xml", "sub.xml", "noext", "a.xml", "_c.xml", "B.xml", ".h.xml"}));

    FileUtils::NameArray none;
    EXPECT_FALSE(FileUtils::FindFiles(Path("*.png"), none));
    EXPECT_FALSE(FileUtils::FindFiles(Path("missing/*"), none));
    EXPECT_FALSE(FileUtils::FindFiles(String("no-slash"), none));
    EXPECT_EQ(none.GetCount(), 0u);
}

TEST_F(FileUtilsTest, FindDirectoriesListsOnlyFolders)
{
    Folder("b");
    Folder("A");
    Folder("c.d");
    Touch("f");
    FileUtils::NameArray names;
    EXPECT_TRUE(FileUtils::FindDirectories(String(m_root.c_str()), names));
    EXPECT_EQ(Names(names), (Strings{"c.d", "b", "A"}));

    FileUtils::NameArray none;
    EXPECT_FALSE(FileUtils::FindDirectories(Path("b"), none)); // no sub-folders
    EXPECT_FALSE(FileUtils::FindDirectories(Path("f"), none));
    EXPECT_FALSE(FileUtils::FindDirectories(Path("missing"), none));
    EXPECT_FALSE(FileUtils::FindDirectories(String(), none));
}

TEST_F(FileUtilsTest, WholeFileOperationsIgnoreTheLocation)
{
    Buffer out;
    ASSERT_TRUE(out.AddData(5, "hello"));
    EXPECT_TRUE(FileUtils::WriteFile(FileUtils::kLocationPlayerSaves, Path("w.bin"), out));
    Buffer in;
    EXPECT_TRUE(FileUtils::ReadFile(FileUtils::kLocationEngine, Path("w.bin"), in));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(in.GetData()), in.GetSize()), "hello");
    EXPECT_FALSE(FileUtils::ReadFile(FileUtils::kLocationEngine, Path("missing"), in));

    EXPECT_TRUE(FileUtils::CreateEmptyFile(FileUtils::kLocationPlayerSaves, Path("w.bin")));
    uint32_t size = 1;
    EXPECT_TRUE(FileUtils::GetFileSize(Path("w.bin"), size));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(FileUtils::CreateEmptyFile(3, Path("three.bin")));
    EXPECT_FALSE(FileUtils::FileExists(Path("three.bin")));
}

namespace {
// What a child's save reported.
struct SaveRecord
{
    bool saved;
    int error;
};

// The names in the folder, so that a test sees what a writer left behind.
std::vector<std::string> Listing(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

// A save that failed part-way (here the file-size limit stops the write, as a
// full disk would) used to have emptied the older file first and left it cut.
TEST_F(FileUtilsTest, ASaveThatFailsKeepsTheOlderFileWhole)
{
    if (ForkedRun::RanInFreshProcess())
        return;
    const std::string older = "the older save";
    Touch("save.kvs", older);
    const std::string path = m_root + "/save.kvs";
    ForkedRun::Child child = ForkedRun::Start<SaveRecord>([&] {
        const rlimit limit = {8192, 8192};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN);
        Buffer bytes;
        std::vector<uint8_t> content(65536, 0x5A);
        bytes.AddData(static_cast<uint32_t>(content.size()), content.data());
        errno = 0;
        const bool saved = bytes.SaveToFile(path.c_str());
        return SaveRecord{saved, errno};
    });
    SaveRecord record{};
    std::string failure;
    ASSERT_TRUE(ForkedRun::Finish(child, record, failure, 120)) << failure;
    EXPECT_FALSE(record.saved);
    EXPECT_EQ(record.error, EFBIG) << std::strerror(record.error);
    EXPECT_EQ(CommandOracle::ReadFile(path), older);
    EXPECT_EQ(Listing(m_root), std::vector<std::string>{"save.kvs"});
}

// Two processes saving the same file at once each leave it whole, and a
// reader meanwhile always finds one whole save: the old writer emptied the
// file before writing it, so a reader (or a crash) could meet it empty or
// half written.
TEST_F(FileUtilsTest, TwoProcessesSavingAtOnceLeaveOneWholeFileAtEveryMoment)
{
    if (ForkedRun::RanInFreshProcess())
        return;
    const std::string path = m_root + "/save.kvs";
    const size_t size = 65536;
    Touch("save.kvs", std::string(size, 'c'));
    auto writer = [&](char fill) {
        return [&, fill] {
            Buffer bytes;
            const std::string content(size, fill);
            bytes.AddData(static_cast<uint32_t>(size), content.data());
            SaveRecord record{true, 0};
            for (int i = 0; i < 50 && record.saved; ++i)
                record = SaveRecord{bytes.SaveToFile(path.c_str()), errno};
            return record;
        };
    };
    auto whole = [&](const std::string& content) {
        return content.size() == size && content.find_first_not_of(content[0]) == std::string::npos;
    };
    ForkedRun::Child first = ForkedRun::Start<SaveRecord>(writer('a'));
    ForkedRun::Child second = ForkedRun::Start<SaveRecord>(writer('b'));
    int broken = 0;
    for (int i = 0; i < 500; ++i)
        broken += whole(CommandOracle::ReadFile(path)) ? 0 : 1;
    for (const ForkedRun::Child& child : {first, second})
    {
        SaveRecord record{};
        std::string failure;
        ASSERT_TRUE(ForkedRun::Finish(child, record, failure, 120)) << failure;
        EXPECT_TRUE(record.saved) << std::strerror(record.error);
    }
    EXPECT_EQ(broken, 0) << "reads that met a save not whole";
    const std::string content = CommandOracle::ReadFile(path);
    EXPECT_TRUE(whole(content) && content[0] != 'c') << content.size() << " bytes, starting " << content.substr(0, 8);
    EXPECT_EQ(Listing(m_root), std::vector<std::string>{"save.kvs"});
}

// The replaced file keeps its permission bits, and a link keeps naming the
// file it named, which holds the new bytes.
TEST_F(FileUtilsTest, AReplacedFileKeepsItsModeAndALinkItsTarget)
{
    Touch("real.kvs", "old");
    ASSERT_EQ(chmod((m_root + "/real.kvs").c_str(), 0640), 0);
    ASSERT_EQ(symlink("real.kvs", (m_root + "/link.kvs").c_str()), 0);
    ASSERT_TRUE(FileUtils::WriteWhole((m_root + "/link.kvs").c_str(), "new bytes", 9));
    EXPECT_EQ(CommandOracle::ReadFile(m_root + "/real.kvs"), "new bytes");
    struct stat info;
    ASSERT_EQ(lstat((m_root + "/link.kvs").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat((m_root + "/real.kvs").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Listing(m_root), (std::vector<std::string>{"link.kvs", "real.kvs"}));
    // A new file takes the creation mask's bits, not the private ones of
    // its copy while it was written.
    const mode_t mask = umask(022);
    umask(mask);
    ASSERT_TRUE(FileUtils::WriteWhole((m_root + "/new.kvs").c_str(), "new", 3));
    ASSERT_EQ(stat((m_root + "/new.kvs").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
    EXPECT_FALSE(FileUtils::WriteWhole((m_root + "/no/such/folder/file").c_str(), "x", 1));
    EXPECT_EQ(errno, ENOENT);
}

// Without /proc (a sandbox, a container) a new save took 0666 less 022,
// whatever the creation mask: under umask 077 a private save was readable
// by everyone. A new file gets what the mask leaves with /proc or without,
// and a replaced one keeps its own bits.
TEST_F(FileUtilsTest, ANewFileIgnoredTheCreationMaskWithoutProc)
{
    if (ForkedRun::RanInFreshProcess())
        return;
    struct ModeRecord
    {
        bool procHidden;
        bool saved;
        int error;
        mode_t created;
        mode_t replaced;
    };
    Touch("kept.kvs", "old");
    ASSERT_EQ(chmod((m_root + "/kept.kvs").c_str(), 0640), 0);
    for (const bool hideProc : {false, true})
    {
        for (const mode_t mask : {077, 027, 022, 0})
        {
            SCOPED_TRACE(std::string(hideProc ? "no /proc, " : "/proc, ") + "umask 0" + std::to_string(mask / 8) +
                         std::to_string(mask % 8));
            const std::string created = m_root + "/new.kvs", replaced = m_root + "/kept.kvs";
            ForkedRun::Child child = ForkedRun::Start<ModeRecord>([&] {
                ModeRecord record{false, false, 0, 0, 0};
                if (hideProc && !(PrivateNamespaces::Enter(CLONE_NEWNS) &&
                                  mount("none", "/proc", "tmpfs", 0, "size=4k") == 0))
                    return record;
                record.procHidden = access("/proc/self/status", F_OK) != 0;
                umask(mask);
                record.saved = FileUtils::WriteWhole(created.c_str(), "new", 3) &&
                               FileUtils::WriteWhole(replaced.c_str(), "newer", 5);
                record.error = errno;
                struct stat info;
                record.created = stat(created.c_str(), &info) == 0 ? info.st_mode & 07777 : 01;
                record.replaced = stat(replaced.c_str(), &info) == 0 ? info.st_mode & 07777 : 01;
                return record;
            });
            ModeRecord record{};
            std::string failure;
            ASSERT_TRUE(ForkedRun::Finish(child, record, failure, 120)) << failure;
            if (hideProc && !record.procHidden)
                GTEST_SKIP() << "this system lets a test make no mount namespace of its own";
            ASSERT_TRUE(record.saved) << std::strerror(record.error);
            EXPECT_EQ(record.created, 0666 & ~mask) << std::oct << record.created;
            EXPECT_EQ(record.replaced, 0640u) << std::oct << record.replaced;
            ASSERT_EQ(unlink(created.c_str()), 0);
            EXPECT_EQ(Listing(m_root), std::vector<std::string>{"kept.kvs"});
        }
    }
}

// A save to a device or a pipe (tests and tools write to /dev/null, a
// player to /dev/stdout) used to rename a new regular file over it,
// replacing /dev/null for the whole machine; through a link to a pipe
// (/dev/stdout of a piped run) it failed.
TEST_F(FileUtilsTest, ASaveToAPipeWritesIntoItInsteadOfReplacingIt)
{
    const std::string pipe = m_root + "/pipe", link = m_root + "/link";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(symlink("pipe", link.c_str()), 0);
    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(FileUtils::WriteWhole(pipe.c_str(), "bytes", 5)) << std::strerror(errno);
    EXPECT_TRUE(FileUtils::WriteWhole(link.c_str(), " more", 5)) << std::strerror(errno);
    struct stat info;
    ASSERT_EQ(lstat(pipe.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    char read[16] = {};
    EXPECT_EQ(::read(reader, read, sizeof(read)), 10);
    EXPECT_STREQ(read, "bytes more");
    close(reader);
    EXPECT_EQ(Listing(m_root), (std::vector<std::string>{"link", "pipe"}));
}

namespace {
// A process number that no process has: a child's, once it has ended.
pid_t EndedProcess()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// A name of exactly size bytes.
std::string NameOf(size_t size, const std::string& start = "")
{
    return start + std::string(size - start.size(), 'n');
}
} // namespace

// A writer killed mid-write (here by the file-size limit, as a stop or a
// crash would) left a copy of a private save readable by everyone, and the
// copy stayed there through every later save.
TEST_F(FileUtilsTest, AKilledWritersCopyWasReadableByAllAndStayedForever)
{
    if (ForkedRun::RanInFreshProcess())
        return;
    // A long name makes the copy's name shorter than name and suffix.
    for (const std::string& name : {std::string("save.kvs"), NameOf(255, "save-")})
    {
        SCOPED_TRACE(name.size());
        const std::string path = m_root + "/" + name;
        Touch(name, "the older save");
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
        ForkedRun::Child child = ForkedRun::Start<SaveRecord>([&] {
            umask(022);
            const rlimit noCore = {0, 0}, limit = {8192, 8192};
            setrlimit(RLIMIT_CORE, &noCore);
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_DFL);
            const std::vector<uint8_t> content(65536, 0x5A);
            return SaveRecord{FileUtils::WriteWhole(path.c_str(), content.data(), content.size()), errno};
        });
        SaveRecord record{};
        std::string failure;
        ASSERT_FALSE(ForkedRun::Finish(child, record, failure, 120)) << "the writer was not stopped";
        ASSERT_EQ(failure, "killed by signal " + std::to_string(SIGXFSZ));
        std::vector<std::string> names = Listing(m_root);
        ASSERT_EQ(names.size(), 2u);
        const std::string left = m_root + "/" + (names[0] == name ? names[1] : names[0]);
        struct stat info;
        ASSERT_EQ(stat(left.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 077, 0u) << std::oct << (info.st_mode & 07777);
        EXPECT_EQ(CommandOracle::ReadFile(path), "the older save");

        ASSERT_TRUE(FileUtils::WriteWhole(path.c_str(), "new", 3)) << std::strerror(errno);
        EXPECT_EQ(Listing(m_root), std::vector<std::string>{name});
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
}

// The next write removes only what stopped writers of its own target left:
// never a running writer's copy (one its writer holds locked), another
// target's, or a name that merely looks alike.
TEST_F(FileUtilsTest, ANextWriteRemovesOnlyStoppedWritersCopiesOfItsTarget)
{
    const std::string ended = std::to_string(EndedProcess()), running = std::to_string(getppid());
    const std::vector<std::string> removed = {"save.kvs.saving-" + ended + "-0", "save.kvs.saving-" + ended + "-17",
                                              "save.kvs.saving-" + std::to_string(getpid()) + "-9"};
    const std::vector<std::string> kept = {"save.kvs.saving-" + running + "-0",  "other.kvs.saving-" + ended + "-0",
                                           "save.kvs.saving-" + ended + "-0.bak", "save.kvs.saving-" + ended,
                                           "save.kvs.saving-notes",               "xsave.kvs.saving-" + ended + "-0"};
    for (const std::string& name : removed)
        Touch(name, "left");
    for (const std::string& name : kept)
        Touch(name, "kept");
    const int held = open((m_root + "/" + kept[0]).c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    ASSERT_TRUE(FileUtils::WriteWhole((m_root + "/save.kvs").c_str(), "new", 3));
    close(held);
    std::vector<std::string> expected = kept;
    expected.push_back("save.kvs");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(m_root), expected);
}

namespace {
// The file a process's descriptor names.
std::string FileOf(pid_t process, uint64_t descriptor)
{
    char name[PATH_MAX] = {};
    const std::string link = "/proc/" + std::to_string(process) + "/fd/" + std::to_string(descriptor);
    const ssize_t size = readlink(link.c_str(), name, sizeof name - 1);
    return size > 0 ? std::string(name, static_cast<size_t>(size)) : std::string();
}

// A save of content to path in a child process, stopped by the test as a
// debugger stops a program: at its first write into the file it made beside
// the target, alive and holding that file, no byte of it written yet.
class PausedWriter
{
public:
    PausedWriter(const std::string& path, const std::string& content)
    {
        m_child = ForkedRun::Start<SaveRecord>([path, content] {
            if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
                _exit(kUntraceable);
            raise(SIGSTOP);
            return SaveRecord{FileUtils::WriteWhole(path.c_str(), content.data(), content.size()), errno};
        });
        m_paused = m_child.pid > 0 && StopAtItsFirstWrite();
    }
    bool Paused() const { return m_paused; }
    // The system lets no process trace another (a hardened kernel).
    bool Untraceable() const { return m_untraceable; }
    pid_t Pid() const { return m_child.pid; }
    // Lets it go on to the end; true when it saved, else the reason.
    bool Finish(std::string& failure)
    {
        ptrace(PTRACE_DETACH, m_child.pid, nullptr, nullptr);
        SaveRecord record{};
        if (!ForkedRun::Finish(m_child, record, failure, 120))
            return false;
        failure = record.saved ? "" : std::strerror(record.error);
        return record.saved;
    }
    // Ends it where it stands, as a crash or a kill would.
    void Kill()
    {
        kill(m_child.pid, SIGKILL);
        SaveRecord record{};
        std::string failure;
        ForkedRun::Finish(m_child, record, failure, 120);
    }

private:
    bool StopAtItsFirstWrite()
    {
        int status = 0;
        const bool ended = waitpid(m_child.pid, &status, 0) == m_child.pid && !WIFSTOPPED(status);
        m_untraceable = ended && WIFEXITED(status) && WEXITSTATUS(status) == kUntraceable;
        if (ended || !WIFSTOPPED(status) ||
            ptrace(PTRACE_SETOPTIONS, m_child.pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0)
            return false;
        // A stop for a signal passes the signal on.
        for (int signal = 0;;)
        {
            if (ptrace(PTRACE_SYSCALL, m_child.pid, nullptr, signal) != 0 ||
                waitpid(m_child.pid, &status, 0) != m_child.pid || !WIFSTOPPED(status))
                return false;
            signal = WSTOPSIG(status) == (SIGTRAP | 0x80) ? 0 : WSTOPSIG(status);
            if (signal != 0)
                continue;
            __ptrace_syscall_info call{};
            if (ptrace(PTRACE_GET_SYSCALL_INFO, m_child.pid, sizeof call, &call) <= 0)
                return false;
            if (call.op == PTRACE_SYSCALL_INFO_ENTRY && call.entry.nr == SYS_write &&
                FileOf(m_child.pid, call.entry.args[0]).find(FileUtils::kWholeAsideInfix) != std::string::npos)
                return true;
        }
    }

    static const int kUntraceable = 77;
    ForkedRun::Child m_child{-1, -1};
    bool m_paused = false;
    bool m_untraceable = false;
};

// Where a save ran, and what it reported.
struct CleanerRecord
{
    bool isolated;
    bool saved;
    int error;
};
} // namespace

// A writer in another pid namespace (a container, a sandbox sharing the
// saves folder) took a running writer's file for a stopped one's, since
// the number in its name named no process it could see, and removed it: the
// running save failed with "No such file or directory". A writer's file is
// now told by the lock its writer holds, which every process sees.
TEST_F(FileUtilsTest, AWriterInAnotherPidNamespaceRemovedARunningWritersFile)
{
    if (ForkedRun::RanInFreshProcess())
        return;
    const std::string path = m_root + "/save.kvs";
    Touch("save.kvs", "the older save");
    PausedWriter running(path, "the running writer's save");
    if (running.Untraceable())
        GTEST_SKIP() << "this system lets no process stop another mid-write";
    ASSERT_TRUE(running.Paused()) << "the writer could not be stopped mid-write";
    PausedWriter stopped(path, "a stopped writer's save");
    ASSERT_TRUE(stopped.Paused()) << "the writer could not be stopped mid-write";
    stopped.Kill();
    // Whether the writer's file is there beside the target.
    auto fileOf = [&](const PausedWriter& writer) {
        const std::string start = std::string("save.kvs") + FileUtils::kWholeAsideInfix + std::to_string(writer.Pid());
        const std::vector<std::string> names = Listing(m_root);
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& name) { return name.rfind(start + "-", 0) == 0; });
    };
    ASSERT_TRUE(fileOf(stopped) && fileOf(running));
    ASSERT_EQ(Listing(m_root).size(), 3u);

    // The other writer runs as the first process of a pid namespace of its
    // own, where neither writer's number names a process.
    ForkedRun::Child other = ForkedRun::Start<CleanerRecord>([&] {
        if (!PrivateNamespaces::Enter(CLONE_NEWPID))
        {
            const bool saved = FileUtils::WriteWhole(path.c_str(), "another save", 12);
            return CleanerRecord{false, saved, errno};
        }
        ForkedRun::Child inside = ForkedRun::Start<SaveRecord>(
            [&] { return SaveRecord{FileUtils::WriteWhole(path.c_str(), "another save", 12), errno}; });
        SaveRecord record{};
        std::string failure;
        const bool finished = ForkedRun::Finish(inside, record, failure, 120);
        return CleanerRecord{true, finished && record.saved, finished ? record.error : ECHILD};
    });
    CleanerRecord record{};
    std::string failure;
    ASSERT_TRUE(ForkedRun::Finish(other, record, failure, 120)) << failure;
    EXPECT_TRUE(record.saved) << std::strerror(record.error);
    EXPECT_EQ(CommandOracle::ReadFile(path), "another save");
    EXPECT_TRUE(fileOf(running)) << "the running writer's file was removed";
    EXPECT_FALSE(fileOf(stopped)) << "the stopped writer's file stayed";
    EXPECT_EQ(Listing(m_root).size(), 2u);

    EXPECT_TRUE(running.Finish(failure)) << failure;
    EXPECT_EQ(CommandOracle::ReadFile(path), "the running writer's save");
    EXPECT_EQ(Listing(m_root), std::vector<std::string>{"save.kvs"});
    if (!record.isolated)
        GTEST_SKIP() << "this system lets a test make no pid namespace of its own: the other writer ran beside";
}

// A target of 244 bytes or more was refused with "File name too long": the
// name of the new file beside it, the target's and a suffix, was longer
// than the folder takes. Every name the folder takes is written and
// replaced, a name of many-byte characters included.
TEST_F(FileUtilsTest, ANameTheFolderTakesWasRefusedAsTooLong)
{
    std::string accented;
    while (accented.size() < 254)
        accented += "\xc3\xa9";
    for (const std::string& name : {NameOf(244), NameOf(250), NameOf(255), accented + "n"})
    {
        SCOPED_TRACE(name.size());
        const std::string path = m_root + "/" + name;
        for (const char* content : {"first", "second"})
        {
            ASSERT_TRUE(FileUtils::WriteWhole(path.c_str(), content, std::strlen(content))) << std::strerror(errno);
            EXPECT_EQ(CommandOracle::ReadFile(path), content);
        }
        EXPECT_EQ(Listing(m_root), std::vector<std::string>{name});
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
}

TEST_F(FileUtilsTest, PlatformHooksGiveTheirFixedAnswers)
{
    Touch("source", "x");
    EXPECT_FALSE(FileUtils::CopyFile(Path("source"), Path("target"), false));
    EXPECT_FALSE(FileUtils::CopyFile(Path("source"), Path("target"), true));
    EXPECT_FALSE(FileUtils::FileExists(Path("target")));
    uint32_t kilobytes = 7;
    EXPECT_FALSE(FileUtils::GetDirectoryFreeSpace(String(m_root.c_str()), kilobytes));
    EXPECT_EQ(kilobytes, 7u);
    EXPECT_FALSE(FileUtils::HasPersistentStorageManager());
    EXPECT_TRUE(FileUtils::SetPersistentStorageParameter1(1));
    EXPECT_TRUE(FileUtils::SetPersistentStorageParameter2(2));
    EXPECT_FALSE(FileUtils::OpenPersistentStorageManager(true));
    EXPECT_TRUE(FileUtils::CheckLocalStorageDevice() && FileUtils::CheckLocalStorageSpace() &&
                FileUtils::CheckLocalStorageWriteAccess() && FileUtils::CheckLocalStorageExistence() &&
                FileUtils::CheckLocalStorageValidity());
    FileUtils::CloseLocalStorageDevice();
    EXPECT_FALSE(FileUtils::IsStorageOperationPending());
    EXPECT_FALSE(FileUtils::IsStorageBusy());
    EXPECT_EQ(FileUtils::WaitForStorage(5), 5u);
    EXPECT_TRUE(FileUtils::BeginStorageOperation());
    EXPECT_EQ(FileUtils::GetLastStorageError(), nullptr);
    EXPECT_FALSE(FileUtils::OnFileRemoved(Path("source0")));
}
