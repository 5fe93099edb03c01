#include "PackWriter.h"

#include "CommandOracle.h"
#include "EngineCore/LowLevel/Core/Compression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

using namespace Orrery::EngineCore;
using LumoPack::Bytes;

namespace {

Bytes Random(size_t size, uint32_t seed)
{
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(generator());
    return bytes;
}

Bytes Repetitive(size_t size)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>("pack entry "[i % 11]);
    return bytes;
}

// The engine's decoder must give the content back from exactly the stored bytes.
void ExpectRoundTrip(const Bytes& content, const Bytes& stored)
{
    Bytes decoded(content.size() + 1);
    uint32_t length = static_cast<uint32_t>(decoded.size());
    ASSERT_TRUE(Compression::DecompressLZ(stored.data(), static_cast<uint32_t>(stored.size()), decoded.data(), length));
    ASSERT_EQ(length, content.size());
    decoded.resize(length);
    EXPECT_TRUE(decoded == content);
}

// Incompressible input of about 1.3 MB made the compressor write past its
// buffer (sized by the documented worst case): an abort, or an entry whose
// last bytes were zeros under a matching CRC.
TEST(PackWriterTest, EngineLZOverflowedItsBufferOnIncompressibleInput)
{
    for (size_t size : {size_t(1000), size_t(1300000), size_t(1500000)})
    {
        SCOPED_TRACE(size);
        Bytes content = Random(size, static_cast<uint32_t>(size));
        Bytes stored;
        std::string error;
        ASSERT_TRUE(LumoPack::Encode(2, LumoPack::kMethodZlib, content, stored, &error)) << error;
        ExpectRoundTrip(content, stored);
        // Never larger than the literals-only stored form, which is within the documented case.
        EXPECT_LE(stored.size(), size + (size + 49 + 7) / 8 + 1);
    }
}

TEST(PackWriterTest, EngineLZCompressesWhatShrinksAndStoresEmptyFiles)
{
    Bytes content = Repetitive(200000);
    Bytes stored;
    ASSERT_TRUE(LumoPack::Encode(0, LumoPack::kMethodZlib, content, stored));
    EXPECT_LT(stored.size(), content.size() / 10);
    ExpectRoundTrip(content, stored);

    ASSERT_TRUE(LumoPack::Encode(1, LumoPack::kMethodZlib, Bytes(), stored));
    ExpectRoundTrip(Bytes(), stored);
}

// lumo-pack run on folders of a scratch folder, as a user runs it.
class LumoPackTest : public ::testing::Test
{
protected:
    std::string Path(const std::string& name) const { return m_scratch.File(name); }
    void Write(const std::string& name, const Bytes& bytes) const
    {
        std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
        CommandOracle::WriteFile(Path(name), bytes.data(), bytes.size());
    }
    void Write(const std::string& name, const std::string& text) const { Write(name, Bytes(text.begin(), text.end())); }
    // A folder reads as nothing.
    std::string Read(const std::string& name) const
    {
        return std::filesystem::is_directory(Path(name)) ? std::string() : CommandOracle::ReadFile(Path(name));
    }
    // Packs the folder into output; what it says, and its exit status in
    // status. shellStep runs first in the shell that starts it.
    std::string Pack(const std::string& folder, const std::string& output, int& status,
                     const std::string& shellStep = "") const
    {
        return CommandOracle::Run(shellStep + "'" LUMO_PACK_TOOL "' '" + Path(folder) + "' '" + Path(output) + "' 2>&1",
                                  &status);
    }
    // The names in the folder that lumo-pack did not make itself.
    std::vector<std::string> Names(const std::string& folder) const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Path(folder)))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    CommandOracle::ScratchFolder m_scratch{"lumo-pack-test"};
};

// A full disk (a file size limit makes writes fail as a full disk does)
// cut the old pack to what fitted, or left a 0-byte file with exit 0 when
// the failure came at the close. Under the limit (ulimit -f) the tool was
// also killed by its signal with no line of its own.
TEST_F(LumoPackTest, FullDiskCutTheOldPackInPlace)
{
    Write("small/a.txt", "a small file");
    Write("large/noise.bin", Random(300000, 7));
    std::filesystem::create_directories(Path("out"));
    const struct
    {
        const char* folder;
        int blocks;
    } cases[] = {{"large", 100}, {"small", 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.folder);
        int status = -1;
        ASSERT_EQ(Pack("small", "out/old.kvk", status).size(), 0u);
        const std::string old = Read("out/old.kvk");
        ASSERT_EQ(status, 0);
        const std::string said = Pack(c.folder, "out/old.kvk", status,
                                      "ulimit -f " + std::to_string(c.blocks) + "; ");
        EXPECT_EQ(status, 1) << said;
        EXPECT_NE(said.find("out/old.kvk: cannot be written (" + std::string(std::strerror(EFBIG)) + ")"),
                  std::string::npos)
            << said;
        EXPECT_EQ(Read("out/old.kvk"), old);
        EXPECT_EQ(Names("out"), std::vector<std::string>{"old.kvk"}) << "nothing left beside it";
    }
}

// The output inside the input was packed again on every run, the pack
// growing each time.
TEST_F(LumoPackTest, OutputInsideItsInputWasPackedAgain)
{
    Write("game/a.txt", "content");
    int status = -1;
    Pack("game", "game/LumoMain.kvk", status);
    ASSERT_EQ(status, 0);
    const std::string first = Read("game/LumoMain.kvk");
    const std::string said = Pack("game", "game/LumoMain.kvk", status);
    ASSERT_EQ(status, 0) << said;
    EXPECT_EQ(Read("game/LumoMain.kvk"), first);
}

// A linked folder was skipped and a linked file stored under the link's
// target ("../real.gam"), with exit 0: links are followed and stored under
// their own names, as copies would be; a link to nothing, back to a folder
// holding it, or to a folder outside the one packed (which shipped the
// machine's own files in the game) is refused by name. A link to a file
// outside is packed, as a shared asset linked into a game is meant to be,
// but named on the console: a key kept beside the game shipped silently.
TEST_F(LumoPackTest, LinksWereSkippedOrStoredUnderTheirTargets)
{
    namespace fs = std::filesystem;
    Write("elsewhere/real.gam", "game file");
    Write("elsewhere/Models/M.mdo", "model");
    Write("copies/Games/G.gam", "game file");
    Write("copies/Models/M.mdo", "model");
    Write("copies/Shared/M.mdo", "model");
    Write("linked/Shared/M.mdo", "model");
    fs::create_directories(Path("linked/Games"));
    fs::create_symlink(Path("elsewhere/real.gam"), Path("linked/Games/G.gam"));
    fs::create_directory_symlink("Shared", Path("linked/Models"));
    int status = -1;
    Pack("copies", "copies.kvk", status);
    ASSERT_EQ(status, 0);
    const std::string said = Pack("linked", "linked.kvk", status);
    ASSERT_EQ(status, 0) << said;
    EXPECT_EQ(Read("linked.kvk"), Read("copies.kvk"));
    EXPECT_EQ(said, "lumo-pack: " + Path("linked/Games/G.gam") + ": a link to " +
                        fs::canonical(Path("elsewhere/real.gam")).string() + ", outside " +
                        fs::canonical(Path("linked")).string() + "; packed\n")
        << "only the link out of the folder is named";

    const std::string outside = fs::canonical(Path("elsewhere/Models")).string();
    const struct
    {
        const char* link;
        std::string target;
        std::string reason;
    } refused[] = {{"linked/Sounds", "nowhere", "a link to nothing"},
                   {"linked/Games/Back", "..", "a link to a folder that holds it"},
                   {"linked/Sounds", outside, "a link to " + outside + ", outside " +
                                                  fs::canonical(Path("linked")).string() + "; not packed"},
                   {"linked/Sounds", "/", "a link to /, outside "}};
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.link + std::string(" -> ") + c.target);
        fs::create_symlink(c.target, Path(c.link));
        const std::string line = Pack("linked", "linked.kvk", status);
        EXPECT_EQ(status, 1);
        EXPECT_NE(line.find(Path(c.link) + ": " + c.reason), std::string::npos) << line;
        EXPECT_EQ(Read("linked.kvk"), Read("copies.kvk"));
        fs::remove(Path(c.link));
    }
}

// An output that is a folder or a file other than a pack is not replaced.
TEST_F(LumoPackTest, OutputThatIsNoPackIsRefused)
{
    Write("game/a.txt", "content");
    Write("notes.txt", "the user's notes, longer than a pack header");
    std::filesystem::create_directories(Path("folder"));
    const struct
    {
        const char* output;
        const char* reason;
    } cases[] = {{"notes.txt", "notes.txt: is not a pack; not overwritten"},
                 {"game/a.txt", "a.txt: is not a pack; not overwritten"},
                 {"folder", "folder: is a folder, not a pack file"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.output);
        const std::string before = Read(c.output);
        int status = -1;
        const std::string said = Pack("game", c.output, status);
        EXPECT_EQ(status, 1);
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        EXPECT_EQ(Read(c.output), before);
    }
    EXPECT_TRUE(std::filesystem::is_directory(Path("folder")));
}

// A link's name was printed raw: a newline split its warning in two, an
// escape sequence coloured the terminal, and a carriage return could hide
// the very line that names a file linked in from outside. Names are shown
// escaped, each warning one line of printable text.
TEST_F(LumoPackTest, HostileLinkNamesSplitOrHidTheirWarning)
{
    namespace fs = std::filesystem;
    Write("elsewhere/key.pem", "private");
    const struct
    {
        std::string name;
        std::string shown;
    } cases[] = {{"two\nlines.pem", "two\\x0Alines.pem"},
                 {"\x1b[31mred.pem", "\\x1B[31mred.pem"},
                 {"hidden\r.pem", "hidden\\x0D.pem"},
                 {"latin\xe9.pem", "latin\\xE9.pem"},
                 {"caf\xc3\xa9.pem", "caf\xc3\xa9.pem"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shown);
        fs::remove_all(Path("linked"));
        Write("linked/a.txt", "content");
        fs::create_symlink(Path("elsewhere/key.pem"), Path("linked/" + c.name));
        int status = -1;
        const std::string said = Pack("linked", "linked.kvk", status);
        EXPECT_EQ(status, 0) << said;
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
        for (size_t i = 0; i + 1 < said.size(); ++i)
            EXPECT_TRUE(static_cast<unsigned char>(said[i]) >= 0x20 && said[i] != 0x7F) << i << ": " << said;
        EXPECT_NE(said.find(Path("linked/") + c.shown + ": a link to "), std::string::npos) << said;
    }
}

} // namespace
