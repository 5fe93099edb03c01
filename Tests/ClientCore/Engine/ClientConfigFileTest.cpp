/*
 * Checks the key=value configuration file on its own and then the client options that load from it
 * and save to it. The first tests pin down how lines become entries, how many the table holds, how
 * numbers are read and what a write produces. The later ones load small files into fresh options,
 * or save options over an existing file and compare the result byte for byte. Table order matters
 * throughout, since loading takes the first of repeated keys and saving rewrites that same entry.
 */
#include "ClientCore/Engine/ClientConfigFile.h"

#include "ClientCore/Engine/ClientOptions.h"
#include "ClientFixture.h"
#include "EngineCore/Kernel/PakFile.h"

#include <functional>
#include <utility>
#include <vector>

using namespace Orrery::ClientCore;
using namespace Orrery::EngineCore;

namespace {
// A list of pairs and not a map, because repeated keys and their order are part of what is
// compared.
typedef std::vector<std::pair<std::string, std::string>> EntryList;

EntryList Entries(const ClientConfigFile& file)
{
    EntryList entries;
    for (uint32_t i = 0; i < file.GetCount(); ++i)
        entries.emplace_back(file.GetKeyAt(i).GetBuffer(), file.GetValueAt(i).GetBuffer());
    return entries;
}

// The eleven keys a save writes for fresh options with no display.
const char* const kFreshSave = "ResWidth=0\nResHeight=0\nRenderLevel=2\nAALevel=0\nShadowLevel=0\nPostRELevel=0\n"
                               "ReflectLevel=0\nMusicLevel=100\nSoundLevel=100\nEmptyCacheOnQuit=0\nCacheSize=100\n";
} // namespace

class ClientConfigFileTest : public ClientFixture::Test
{
protected:
    String CfgPath() const { return String(Path("LumoClient.cfg").c_str()); }
};

TEST_F(ClientConfigFileTest, LinesBecomeTrimmedEntriesInFileOrder)
{
    // The first equals sign splits a line, so " Render Level \t= 1 = 2 " gives "Render Level" and
    // "1 = 2". Lines without one are dropped, section headers included, yet "[Video=x]" becomes an
    // entry. The last line has no newline and yields nothing.
    Write("LumoClient.cfg", " Render Level \t= 1 = 2 \r\n[Video]\nno equals sign\n=empty key\n#comment=kept\n\n"
                            "[Video=x]\nrenderlevel=0\nRenderLevel=1\nLast=unterminated");
    ClientConfigFile file(CfgPath());
    EntryList expected = {{"Render Level", "1 = 2"}, {"", "empty key"}, {"#comment", "kept"},
                          {"[Video", "x]"},          {"renderlevel", "0"}, {"RenderLevel", "1"}};
    EXPECT_EQ(Entries(file), expected);
}

TEST_F(ClientConfigFileTest, BadFilesReadSafelyAndNeverPastTheTable)
{
    std::string longValue(100 * 1024, 'v');
    std::string tenThousand;
    for (int i = 0; i < 10000; ++i)
        tenThousand += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    const struct
    {
        const char* name;
        // A std::string with an explicit length where needed, since a plain C string would end at
        // the first embedded NUL.
        std::string bytes;
        EntryList expected;
    } cases[] = {
        {"NUL bytes cut key and value", std::string("A\0b=1\nB=2\0x\n\0\0\n", 16), {{"A", "1"}, {"B", "2"}}},
        {"CR-only line ends make no line", "A=1\rB=2\r", {}},
        {"a 100 KB line is kept whole", "Long=" + longValue + "\n", {{"Long", longValue}}},
        {"empty file", "", {}},
    };
    for (const auto& c : cases)
    {
        Write("bad.cfg", c.bytes);
        ClientConfigFile file(String(Path("bad.cfg").c_str()));
        EXPECT_EQ(Entries(file), c.expected) << c.name;
    }

    Write("bad.cfg", tenThousand);
    ClientConfigFile many(String(Path("bad.cfg").c_str()));
    // Of the 10000 lines only the first 64 are kept, Key0 to Key63. A full table refuses a new key
    // but still lets an existing one change.
    ASSERT_EQ(many.GetCount(), ClientConfigFile::kMaxEntryCount);
    EXPECT_STREQ(many.GetKeyAt(63).GetBuffer(), "Key63");
    EXPECT_FALSE(many.SetString(String("New"), String("1")));
    EXPECT_TRUE(many.SetString(String("Key5"), String("five")));
}

TEST_F(ClientConfigFileTest, NumbersReadFromTheStartOfTheValue)
{
    // Reading takes an optional sign and digits and stops at the first other character, so "12abc"
    // gives 12. A leading space already ends it, giving 0, and values out of range are clamped to
    // the int32_t limits.
    const struct
    {
        const char* text;
        int32_t value;
    } cases[] = {{"12abc", 12}, {"-40", -40}, {"+7", 7}, {"word", 0}, {"", 0}, {" 5", 0},
                 {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN}};
    for (const auto& c : cases)
        EXPECT_EQ(ClientConfigFile::ParseInteger(c.text), c.value) << c.text;
}

TEST_F(ClientConfigFileTest, WriteRewritesEveryEntryWholeAndMakesTheFolder)
{
    std::string longValue(100 * 1024, 'w');
    Write("in.cfg", "A = 1\n[S]\nB=" + longValue + "\r\n");
    ClientConfigFile file(String(Path("in.cfg").c_str()));
    ClientConfigFile out(String(Path("new/folder/out.cfg").c_str()));
    for (uint32_t i = 0; i < file.GetCount(); ++i)
        out.SetString(file.GetKeyAt(i), file.GetValueAt(i));
    // Write returns the number of entries written. The section line and the spaces around "=" do
    // not survive the copy, and the missing folders are created on the way.
    EXPECT_EQ(out.Write(), 2u);
    EXPECT_EQ(Read("new/folder/out.cfg"), "A=1\nB=" + longValue + "\n");

    // With an empty path there is nowhere to write, which is reported as 0 entries.
    ClientConfigFile nowhere{String()};
    EXPECT_EQ(nowhere.Write(), 0u);
}

// Loads one file into fresh options and reads a field.
TEST_F(ClientConfigFileTest, OptionKeysApplyTheirRules)
{
    // One function type for all getters lets each case name the option it checks.
    typedef std::function<int32_t(const ClientOptions&)> Field;
    Field render = [](const ClientOptions& o) { return o.GetEffectiveRenderLevel(); };
    Field aa = [](const ClientOptions& o) { return o.GetAALevel(); };
    Field music = [](const ClientOptions& o) { return o.GetMusicLevel(); };
    Field sound = [](const ClientOptions& o) { return o.GetSoundLevel(); };
    Field shadow = [](const ClientOptions& o) { return o.GetShadowLevel(); };
    Field cache = [](const ClientOptions& o) { return int32_t(o.GetEmptyCacheOnQuit()); };
    Field showLog = [](const ClientOptions& o) { return int32_t(o.GetLogFile().IsShowLog()); };
    // Takes no value from the options, because this setting is held by PakFile itself.
    Field external = [](const ClientOptions&) { return int32_t(PakFile::GetExternalPlugins()); };
    // Volumes lose their sign and are capped at 100, so -40 gives 40 and 250 gives 100. An AALevel
    // of 7 falls back to 0 and a RenderLevel of -1 to 2, while "word" parses as 0. Keys are
    // case-sensitive, so "renderlevel" leaves the default of 2.
    const struct
    {
        const char* bytes;
        Field field;
        int32_t expected;
    } cases[] = {
        {"RenderLevel = 1\r\nAALevel=2\r\n", render, 1},
        {"RenderLevel = 1\r\nAALevel=2\r\n", aa, 2},
        {"MusicLevel=-40\n", music, 40},
        {"MusicLevel=250\n", music, 100},
        {"SoundLevel=0\n", sound, 0},
        {"SoundLevel=-2147483648\n", sound, 100},
        {"RenderLevel=-1\n", render, 2},
        {"RenderLevel=word\n", render, 0},
        {"AALevel=7\n", aa, 0},
        {"ShadowLevel=2\n", shadow, 0},
        {"EmptyCacheOnQuit=2\n", cache, 0},
        {"EmptyCacheOnQuit=1\n", cache, 1},
        {"ShowLog=5\n", showLog, 1},
        {"ShowLog=0\n", showLog, 0},
        {"AALevel=1\nAALevel=3", aa, 1},
        {"[Video]\nRenderLevel=1\n", render, 1},
        {"RenderLevel=1\nRenderLevel=0\n", render, 1},
        {"renderlevel=1\n", render, 2},
        {"ExternalPlugins=1\n", external, 1},
    };
    for (const auto& c : cases)
    {
        Write("case.cfg", c.bytes);
        ClientOptions options;
        // Starts with the log shown, so the ShowLog=0 case proves that the file turned it off.
        options.SetShowLog(1);
        EXPECT_TRUE(options.LoadConfiguration(String(Path("case.cfg").c_str())));
        EXPECT_EQ(c.field(options), c.expected) << c.bytes;
        // The setting outlives the options object and would otherwise carry over into later cases
        // and tests.
        PakFile::SetExternalPlugins(false);
    }
}

TEST_F(ClientConfigFileTest, LoadingWithoutATableOrPathDoesNothing)
{
    ClientOptions options;
    EXPECT_FALSE(options.LoadConfiguration(String()));
    // A named file that does not exist still counts as read.
    EXPECT_TRUE(options.LoadConfiguration(String(Path("missing.cfg").c_str())));
}

TEST_F(ClientConfigFileTest, SaveUpdatesExistingFilesAndCreatesOnlyWhenAsked)
{
    {
        ClientOptions options;
        // Without the create flag a missing file stays missing, and an empty path is ignored.
        options.Save(CfgPath(), false);
        options.Save(String(), false);
    }
    EXPECT_FALSE(Exists("LumoClient.cfg"));
    {
        ClientOptions options;
        options.Save(CfgPath(), true);
    }
    EXPECT_EQ(Read("LumoClient.cfg"), kFreshSave);

    // Other keys survive byte for byte; a repeated key rewrites its first entry.
    Write("LumoClient.cfg", "CurrentVersion=2.2.0.3\nGameKey=a = b\nRenderLevel=1\nRenderLevel=0\n");
    {
        ClientOptions options;
        // Setting the path also loads the file, as the level of 1 read next shows. The change to 2
        // reaches the file without a call to Save in this block.
        options.SetConfigurationPath(CfgPath());
        EXPECT_EQ(options.GetEffectiveRenderLevel(), 1);
        options.SetRenderLevel(2);
    }
    // The first RenderLevel changes from 1 to 2 and the second stays 0. Option keys the file
    // lacked are appended after the existing lines.
    EXPECT_EQ(Read("LumoClient.cfg"),
              "CurrentVersion=2.2.0.3\nGameKey=a = b\nRenderLevel=2\nRenderLevel=0\nResWidth=0\nResHeight=0\n"
              "AALevel=0\nShadowLevel=0\nPostRELevel=0\nReflectLevel=0\nMusicLevel=100\nSoundLevel=100\n"
              "EmptyCacheOnQuit=0\nCacheSize=100\n");
}

TEST_F(ClientConfigFileTest, AFullTableTakesNoNewKeyButUpdatesTheOthers)
{
    std::string bytes = "RenderLevel=0\n";
    // Counts from 1 because RenderLevel takes the first slot: 63 more lines fill the table of 64.
    for (int i = 1; i < 64; ++i)
        bytes += "Game" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    Write("LumoClient.cfg", bytes);
    {
        ClientOptions options;
        options.Save(CfgPath(), false);
    }
    std::string expected = bytes;
    // "RenderLevel=0" is 13 characters long. It is the only option key with a slot, so the save
    // changes it to the default 2 and the other options find no room.
    expected.replace(0, 13, "RenderLevel=2");
    EXPECT_EQ(Read("LumoClient.cfg"), expected);
}
