// The system natives through the native table.
#include "CommandOracle.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/LocationState.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/System.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "LogCapture.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// What the last client function received, and what it answers.
struct ClientCallRecord
{
    // Starts at -1 so that a call with no arguments, which records 0, can be told from no call at
    // all.
    int32_t count = -1;
    std::string arguments;
    // Keeps the pointer as it was received and not a copy of the text, so a test can compare it
    // with the address of the text it passed in.
    const char* firstText = nullptr;
};
// Global because a client function gets only a count, the arguments and the results, with nothing
// that could lead it back to the fixture. SetUp puts it back to its defaults before each test.
ClientCallRecord g_systemClientCall;

// Writes down its arguments as one text joined by ',' and answers two values, which a caller sees
// as "nil,5". The leading nil shows that a nil result keeps its place and is counted.
int32_t RecordArguments(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    g_systemClientCall.count = count;
    g_systemClientCall.arguments.clear();
    for (int32_t i = 0; i < count; ++i)
    {
        g_systemClientCall.arguments += (i ? "," : "") + Describe(arguments[i]);
        // The first text since the last reset wins. The count and the argument list start afresh
        // on each call, but this pointer does not, so later calls in the same test leave it alone.
        if (arguments[i].type == LumoX::AIVariable::kTypeString && !g_systemClientCall.firstText)
            g_systemClientCall.firstText = arguments[i].string;
    }
    results[0].WriteNil();
    results[1].WriteNumber(5.0f);
    return 2;
}

// A string kept only in the function's own buffer, a boolean with more
// than its low bit, a handle, then a value of no native type.
int32_t AnswerMixed(int32_t, const LumoX::AIVariable*, LumoX::AIVariable* results)
{
    // Static, so the pointer put into the results still refers to living storage after this
    // function has returned and the native reads it.
    static char text[] = "mine";
    results[0].type = LumoX::AIVariable::kTypeString;
    results[0].string = text;
    results[1].type = LumoX::AIVariable::kTypeBoolean;
    // 2 is not zero but its lowest bit is clear, so a reader that takes just that bit gets false
    // where a plain test against zero would get true.
    results[1].boolean = 2;
    results[2].WriteHandle(7);
    // The native stops at this value. The number behind it is claimed by the returned 5 but must
    // not reach the script, which leaves three results.
    results[3].type = 0x40;
    results[4].WriteNumber(1.0f);
    return 5;
}

// Claims more results than the frame holds.
int32_t Overclaim(int32_t, const LumoX::AIVariable*, LumoX::AIVariable* results)
{
    // Fills slots 0 to 31 and no more: writing further would run past the 32 values the frame
    // holds. Only the returned count is too large.
    for (int i = 0; i < 32; ++i)
        results[i].WriteNumber(static_cast<float>(i));
    return 1000;
}

// Saves and puts back the process-wide state these tests change: device capabilities, time zone,
// clock, home directory, wake lock, clipboard and the two storage parameters. A test may therefore
// alter them freely, but any further global it touches needs its own reset, as the documents
// folder does in the folder test.
class AINative_SystemTest : public NativeFixture::Test
{
protected:
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before the kernel is used.
        if (HasFatalFailure())
            return;
        g_systemClientCall = ClientCallRecord();
        m_device = m_kernel->GetGFXDevice();
        ASSERT_NE(m_device, nullptr);
        // Taken by value before any test writes through Caps(), because TearDown assigns it back
        // as a whole.
        m_savedCaps = m_device->GetCapabilities();
        const char* zone = std::getenv("TZ");
        // Unset and empty are different states of TZ, and the saved text alone could not tell them
        // apart.
        m_hadZone = zone != nullptr;
        // Copied into a string at once, since a later setenv may invalidate the pointer getenv
        // returned.
        m_savedZone = zone ? zone : "";
        System::ClearClipboard();
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp stopped early. The device is null then and there are no
        // saved capabilities to put back.
        if (m_device)
            Caps() = m_savedCaps;
        if (m_hadZone)
            setenv("TZ", m_savedZone.c_str(), 1);
        else
            unsetenv("TZ");
        // Changing the variable is not enough: tzset makes the C library read TZ again, so that
        // later tests convert times in the original zone.
        tzset();
        System::RestoreClock();
        System::OverrideHomeDirectory(nullptr);
        System::SetWakeLock(false);
        System::ClearClipboard();
        FileUtils::SetPersistentStorageParameter1(0);
        FileUtils::SetPersistentStorageParameter2(0);
        // Comes last, the reverse of SetUp: the device reached through Caps() was handed out by
        // the kernel of the base fixture.
        NativeFixture::Test::TearDown();
    }
    // GetCapabilities gives a const reference to the device's own flags. Casting the const away
    // lets a test set the very flags the native reads, without starting a device.
    GFXDevice::Capabilities& Caps() { return const_cast<GFXDevice::Capabilities&>(m_device->GetCapabilities()); }

    GFXDevice* m_device = nullptr;
    GFXDevice::Capabilities m_savedCaps{};
    bool m_hadZone = false;
    std::string m_savedZone;
};

TEST_F(AINative_SystemTest, PlatformAnswersAndTheirResultCounts)
{
    uint32_t major = 0, minor = 0, bugfix = 0;
    System::GetOSVersion(major, minor, bugfix);
    // The expected texts use the notation of Call: results joined by ',', texts in single quotes,
    // nil written out. Where the answer depends on the machine it is built from the System
    // function of the same purpose, so the row checks that the native passes it on.
    const struct
    {
        const char* name;
        std::string results;
    } cases[] = {
        {"system.getOSType", "7"},
        {"system.getOSVersion",
         std::to_string(major) + "," + std::to_string(minor) + "," + std::to_string(bugfix)},
        {"system.getOSVersionString", "'Apple iOS'"},
        {"system.getOSLanguage", std::to_string(System::GetOSLanguage())},
        {"system.getDeviceModel", "'" + std::string(System::GetDeviceModel()) + "'"},
        {"system.getDeviceName", "'" + std::string(System::GetDeviceName()) + "'"},
        {"system.getClientType", m_kernel->GetClientMode() == 0 ? "2" : "0"},
        {"system.getGPUModelDescription", "''"}, // the device never started here
        {"system.getGPUDriverDescription", "''"},
        {"system.hasPersistentStorageManager", "false"},
        {"system.getDirectoryFreeSpace", "nil"},
    };
    // Each row gets the same single text argument, which spares the table a column for arguments.
    for (const auto& c : cases)
        EXPECT_EQ(Call(c.name, {Text("/tmp")}), c.results) << c.name;

    const std::vector<std::string> identifier = CallNative("system.getDeviceUniqueIdentifier", {});
    // Must be fatal, because the next lines index the first element.
    ASSERT_EQ(identifier.size(), 1u);
    EXPECT_EQ(identifier[0].size(), 34u) << identifier[0]; // 32 digits in quotes
    // The search starts at 1 to step over the opening quote. With 32 hexadecimal digits at 1 to
    // 32, the first other character is the closing quote at 33; an upper-case digit would be found
    // earlier and fail.
    EXPECT_EQ(identifier[0].find_first_not_of("0123456789abcdef", 1), 33u) << identifier[0];
}

// The capability table over the device's flags: a number or a text of a
// number; any other text reads 0, the hardware flag.
TEST_F(AINative_SystemTest, GPUCapabilityArgumentsAndFlags)
{
    GFXDevice::Capabilities& caps = Caps();
    // Clears the flags first, so that the one set next is the sole reason for a "true".
    caps = GFXDevice::Capabilities();
    caps.anisotropicFiltering = true;
    // Capability 16 reads the flag just set, as a number or as the text "16". "16x" is no number
    // and falls to 0, whose flag is still off, as do nil and the negative number. 4.3e9 lies above
    // the largest 32-bit unsigned value, 4294967295, and is answered with false as well.
    const struct
    {
        LumoX::AIVariable capability;
        const char* result;
    } cases[] = {{Number(16), "true"}, {Text("16"), "true"},   {Text("16x"), "false"}, {Number(21), "false"},
                 {Number(0), "false"}, {Number(-5), "false"}, {Nil(), "false"},        {Number(4.3e9f), "false"}};
    for (const auto& c : cases)
        EXPECT_EQ(Call("system.getGPUCapability", {c.capability}), c.result) << Describe(c.capability);

    // Swaps the two flags to prove which one a fallback reads: "16x" and a missing argument now
    // answer true through flag 0, while 16 itself turns false. With the first table alone, a
    // fallback that simply answered false would pass too.
    caps.fullRendering = true;
    caps.anisotropicFiltering = false;
    EXPECT_EQ(Call("system.getGPUCapability", {Text("16x")}), "true");
    EXPECT_EQ(Call("system.getGPUCapability", {}), "true");
    EXPECT_EQ(Call("system.getGPUCapability", {Number(16)}), "false");
}

TEST_F(AINative_SystemTest, DisplayModes)
{
    const std::string current = Call("system.getCurrentScreenResolution", {});
    // The count is checked apart from the joined text, because the text in current is the
    // yardstick for the rows below.
    ASSERT_EQ(m_returned, 2);
    GFXDevice::DisplayMode mode{};
    ASSERT_TRUE(m_device->GetCurrentDisplayMode(mode));
    EXPECT_EQ(current, std::to_string(mode.width) + "," + std::to_string(mode.height));
    EXPECT_EQ(Call("system.getSupportedScreenResolutionCount", {}), "1");
    // There is one mode, so index 0 is the current one. -3, nil and NaN are read as 0 and give it
    // too. Index 1, as a number or as the text "1", is one past the end and gives nil for both
    // width and height.
    const struct
    {
        LumoX::AIVariable index;
        std::string results;
    } cases[] = {{Number(0), current}, {Number(-3), current}, {Nil(), current},
                 {Number(1), "nil,nil"}, {Number(NAN), current}, {Text("1"), "nil,nil"}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(Call("system.getSupportedScreenResolutionAt", {c.index}), c.results) << Describe(c.index);
        // Width and height are both answered even for a bad index, so a script that takes two
        // values never comes up short.
        EXPECT_EQ(m_returned, 2);
    }
    EXPECT_EQ(Call("system.getCurrentScreenPixelAspectRatio", {}), "1");
    EXPECT_EQ(Call("system.getCurrentScreenPixelDensity", {}), std::to_string(m_device->GetScreenDensity()));
}

// The clock read in a fixed zone, checked against Python's localtime when
// it is there.
TEST_F(AINative_SystemTest, DateFieldsInTheLocalZone)
{
    // The zone rule is spelled out in full, so the result needs no zone database on the machine:
    // five hours behind UTC, with summer time from the second Sunday of March to the first Sunday
    // of November.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
    // Months count from 0 and weekdays from Sunday as 0, while days of the month count from 1.
    // Time of day is in seconds: 13:05:09 is 13 * 3600 + 5 * 60 + 9 = 47109. The last row is
    // midnight UTC on 1 January 2100, still 19:00 on 31 December 2099 here, so it turns the year
    // and also exceeds a signed 32-bit time.
    const struct
    {
        int64_t seconds;
        const char* fields; // year, month, day of month, day of week, time of day
    } cases[] = {
        {1357495509, "2013,0,6,0,47109"},  // Sunday 6 January 2013, 13:05:09 local
        {1372953600, "2013,6,4,4,43200"},  // summer time: noon on 4 July
        {4102444800, "2099,11,31,4,68400"}, // past 2038
    };
    // Both grow with the loop: expected gets one line per row, as the script below prints them,
    // and seconds becomes the list that script runs over.
    std::string expected, seconds;
    for (const auto& c : cases)
    {
        // Pins the clock, so the five separate calls below read the same moment and cannot
        // straddle a second or a midnight.
        System::OverrideClock(c.seconds);
        std::string fields;
        for (const char* name :
             {"system.getYear", "system.getMonth", "system.getDayOfMonth", "system.getDayOfWeek", "system.getTimeOfDay"})
            fields += (fields.empty() ? "" : ",") + Call(name, {});
        EXPECT_EQ(fields, c.fields) << c.seconds;
        EXPECT_EQ(Call("system.getUnixTimestampString", {}), "'" + std::to_string(c.seconds) + "'");
        expected += std::string(c.fields) + "\n";
        seconds += (seconds.empty() ? "" : ", ") + std::to_string(c.seconds);
    }
    // Python counts months from 1 and weekdays from Monday as 0, so the script subtracts 1 from
    // the month and shifts the weekday: Sunday is 6 there, and (6 + 1) % 7 gives 0. Without
    // python3 the fixed values above remain the check.
    if (CommandOracle::HasTool("python3"))
    {
        EXPECT_EQ(CommandOracle::Run("TZ='EST5EDT,M3.2.0,M11.1.0' python3 -c \"import time\n"
                                     "for s in (" +
                                     seconds +
                                     "):\n"
                                     "    t = time.localtime(s)\n"
                                     "    print('%d,%d,%d,%d,%d' % (t.tm_year, t.tm_mon - 1, t.tm_mday, "
                                     "(t.tm_wday + 1) % 7, t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec))\""),
                  expected);
    }
}

TEST_F(AINative_SystemTest, ClipboardAndWakeLock)
{
    EXPECT_EQ(Call("system.getClipboardText", {}), "''"); // a string, not nil
    EXPECT_EQ(Call("system.setClipboardText", {Text("copied")}), "");
    // None of these three clears or replaces the clipboard: an empty text, nil and a boolean are
    // passed over and the earlier text stays.
    for (const LumoX::AIVariable& nothing : {Text(""), Nil(), Boolean(true)})
    {
        Call("system.setClipboardText", {nothing});
        EXPECT_EQ(Call("system.getClipboardText", {}), "'copied'") << Describe(nothing);
    }
    // A number, unlike a boolean, is turned into its text.
    Call("system.setClipboardText", {Number(2.5f)});
    EXPECT_EQ(Call("system.getClipboardText", {}), "'2.5'");

    Call("system.setWakeLock", {Boolean(true)});
    EXPECT_TRUE(System::IsWakeLockSet());
    // Nil counts as false and so releases the lock taken two lines above.
    Call("system.setWakeLock", {Nil()});
    EXPECT_FALSE(System::IsWakeLockSet());
    Call("system.setWakeLock", {Number(0)}); // any type but nil and boolean is true
    EXPECT_TRUE(System::IsWakeLockSet());
}

TEST_F(AINative_SystemTest, LocationWithoutServices)
{
    // The order of the rows matters: each query for "enabled" follows the attempt to enable, and
    // so shows that the refused attempt left nothing switched on. An unknown location is three
    // zeros, an unknown heading -1.
    const struct
    {
        const char* name;
        LumoX::AIVariable argument;
        const char* results;
    } cases[] = {
        {"system.areLocationUpdatesSupported", Nil(), "false"},
        {"system.enableLocationUpdates", Boolean(true), "false"},
        {"system.areLocationUpdatesEnabled", Nil(), "false"},
        {"system.getLastKnownLocation", Nil(), "0,0,0"},
        {"system.areHeadingUpdatesSupported", Nil(), "false"},
        {"system.enableHeadingUpdates", Boolean(true), "false"},
        {"system.areHeadingUpdatesEnabled", Nil(), "false"},
        {"system.getLastKnownHeading", Nil(), "-1"},
        {"system.getLastKnownTrueHeading", Nil(), "-1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Call(c.name, {c.argument}), c.results) << c.name;
}

TEST_F(AINative_SystemTest, FoldersTurnBackslashes)
{
    System::OverrideHomeDirectory("C:\\Users\\me");
    System::SetDocumentsFolder("C:\\Data\\Documents");
    EXPECT_EQ(Call("system.getHomeDirectory", {}), "'C:/Users/me'");
    EXPECT_EQ(Call("system.getDocumentsDirectory", {}), "'C:/Data/Documents'");
    EXPECT_EQ(Call("system.getPicturesDirectory", {}), "''");
    // TearDown does not reset the documents folder, so the test has to do it itself or the path
    // would leak into later ones.
    System::SetDocumentsFolder(nullptr);
    System::OverrideHomeDirectory("");
    EXPECT_EQ(Call("system.getHomeDirectory", {}), "''");
}

TEST_F(AINative_SystemTest, FindFilesAppendsListedNamesInDescendingOrder)
{
    const std::string folder = m_home + "listed";
    std::filesystem::create_directories(folder + "/sub");
    std::filesystem::create_directories(folder + "/.git");
    // The names cover a plain match, another extension, a leading dot, a very short dotted name
    // and no extension. Each stream is a temporary, so its file is written and closed before the
    // next one.
    for (const char* name : {"a.png", "b.png", "c.txt", ".x.png", ".ab", "noext"})
        std::ofstream(folder + "/" + name) << "x";
    AIVariable::Table table;
    // One element is there before the first search, to show that results are added behind it and
    // do not replace it.
    table.AddEmpty(1, true);
    table[0].SetStringValue(String("kept"));
    // The handle carries the address of the local table, so the natives write straight into it and
    // no script table is needed.
    const LumoX::AIVariable handle = Handle(AIScriptHost::kHandleTable, &table);
    auto names = [&table] {
        std::string joined;
        for (uint32_t i = 0; i < table.GetCount(); ++i)
            joined += std::string(i ? " " : "") + table[i].GetStringValue().GetBuffer();
        return joined;
    };

    // The pattern also matches the name with a leading dot. Names come in descending byte order:
    // 'b' is 98, 'a' 97 and '.' 46, which puts ".x.png" last.
    EXPECT_EQ(Call("system.findFiles", {handle, Text(folder.c_str()), Text("*.png")}), "true");
    EXPECT_EQ(names(), "kept b.png a.png .x.png");
    EXPECT_EQ(Call("system.findFiles", {handle, Text(("file://" + folder + "/").c_str()), Text("*.png")}), "true");
    EXPECT_EQ(names(), "kept b.png a.png .x.png b.png a.png .x.png"); // a second call appends again
    // A shell's *.png skips names with a leading dot, so ".x.png" is named on its own. LC_ALL=C
    // makes ls compare bytes, and tr turns the last newline into the space that ends the expected
    // text.
    if (CommandOracle::HasTool("ls"))
    {
        EXPECT_EQ(CommandOracle::Run("cd '" + folder + "' && LC_ALL=C ls -r *.png .x.png | tr '\\n' ' '"),
                  "b.png a.png .x.png ");
    }

    table.RemoveAll();
    // With "*" the folders are listed among the files. "sub" is as long as the dropped ".ab", so
    // it is not the length alone that decides.
    EXPECT_EQ(Call("system.findFiles", {handle, Text(folder.c_str()), Text("*")}), "true");
    EXPECT_EQ(names(), "sub noext c.txt b.png a.png .x.png .git"); // ".ab" is too short
    table.RemoveAll();
    EXPECT_EQ(Call("system.findDirectories", {handle, Text(folder.c_str())}), "true");
    EXPECT_EQ(names(), "sub .git");

    // Emptied once more, so that the count of 0 checked after each failure proves nothing was
    // added.
    table.RemoveAll();
    // The failures are a folder that does not exist, an existing one with nothing in it, a nil or
    // unusable handle, and a table passed under the hash table kind. A search without any hit thus
    // answers false, just as a missing folder does.
    const struct
    {
        const char* name;
        LumoX::AIVariable table;
        std::string folder;
    } failures[] = {
        {"system.findFiles", handle, folder + "/none"},
        {"system.findFiles", handle, folder + "/sub"},
        {"system.findFiles", Nil(), folder},
        {"system.findFiles", HandleNumber(0), folder},
        {"system.findFiles", Handle(AIScriptHost::kHandleHashTable, &table), folder},
        {"system.findDirectories", handle, folder + "/none"},
        {"system.findDirectories", HandleNumber(9999), folder},
    };
    for (const auto& f : failures)
    {
        EXPECT_EQ(Call(f.name, {f.table, Text(f.folder.c_str()), Text("*")}), "false") << f.name << " " << f.folder;
        EXPECT_EQ(table.GetCount(), 0u);
    }
}

// Without host delegates the kernel says so and the natives answer nothing.
TEST_F(AINative_SystemTest, PacksURLsAndStorageWithoutHostServices)
{
    LogCapture::Clear();
    const struct
    {
        const char* name;
        const char* results;
    } packs[] = {{"system.install", ""},
                 {"system.isInstalled", "false"},
                 {"system.getInstallationStatus", "0"},
                 {"system.launch", "false"}};
    for (const auto& p : packs)
    {
        EXPECT_EQ(Call(p.name, {Text("pack://game"), Text("conf")}), p.results) << p.name;
        // An empty expected text means no result at all, which the joined text alone could not
        // tell from other cases; the others answer exactly one.
        EXPECT_EQ(m_returned, p.results[0] ? 1 : 0) << p.name;
    }
    EXPECT_TRUE(LogCapture::Logged('W', "Pack install system not available..."));

    EXPECT_EQ(Call("system.openURL", {Text("http://example.invalid"), Number(3)}), "");
    EXPECT_EQ(m_returned, 0);
    EXPECT_TRUE(LogCapture::Logged('W', "OpenURL system not available or did fail..."));

    // The two parameters are stored only when an argument is given; a
    // missing second one reads 0.
    const struct
    {
        int32_t count;
        uint32_t parameter1, parameter2;
    } storage[] = {{0, 7, 8}, {1, 4, 0}, {2, 4, 5}, {3, 4, 5}};
    for (const auto& s : storage)
    {
        // Set again for each row. Rows two and three both expect 4 and 5, so without this the last
        // row would pass on what the row before it left behind.
        FileUtils::SetPersistentStorageParameter1(7);
        FileUtils::SetPersistentStorageParameter2(8);
        // The three values are always there and only the count differs, so the native must go by
        // the count: with 1 it may not pick up the 5 lying behind it.
        CallNativeWithCount("system.openPersistentStorageManager", {Number(4), Number(5), Boolean(false)}, s.count);
        EXPECT_EQ(m_returned, 1);
        EXPECT_EQ(Describe(m_results[0]), "false") << s.count;
        EXPECT_EQ(FileUtils::GetPersistentStorageParameter1(), s.parameter1) << s.count;
        EXPECT_EQ(FileUtils::GetPersistentStorageParameter2(), s.parameter2) << s.count;
    }
}

TEST_F(AINative_SystemTest, ClientOptions)
{
    // Options are taken only while a game is listed.
    ASSERT_TRUE(m_kernel->GetGameFactory()->AddGame(m_game));
    m_kernel->SetClientOption(String("volume"), String("loud"));
    m_kernel->SetClientOption(String("2.5"), String(""));
    // The game is gone before anything is read: setting an option needs a listed game, reading one
    // does not.
    m_kernel->GetGameFactory()->RemoveGame(m_game);
    // Names are compared with their case, so "Volume" is not found. The number 2.5 is turned into
    // a text first and finds the option of that name. An unknown name gives one nil, not an empty
    // result list.
    const struct
    {
        LumoX::AIVariable name;
        const char* result;
    } cases[] = {{Text("volume"), "'loud'"}, {Text("Volume"), "nil"}, {Number(2.5f), "''"}, {Nil(), "nil"}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(Call("system.getClientConfigString", {c.name}), c.result) << Describe(c.name);
        EXPECT_EQ(m_returned, 1);
    }
}

TEST_F(AINative_SystemTest, ClientFunctionsPassAtMost32ValuesEachWay)
{
    m_kernel->RegisterClientFunction(String("record"), RecordArguments);
    m_kernel->RegisterClientFunction(String("mixed"), AnswerMixed);
    m_kernel->RegisterClientFunction(String("overclaim"), Overclaim);

    const LumoX::AIVariable text = Text("word");
    // The function's name is used up by the native, so seven values go in and six arrive. The null
    // text reaches the function as an empty one.
    EXPECT_EQ(Call("system.callClientFunction",
                   {Text("record"), Nil(), Number(2), text, Boolean(true), HandleNumber(9), Text(nullptr)}),
              "nil,5");
    EXPECT_EQ(m_returned, 2);
    EXPECT_EQ(g_systemClientCall.count, 6);
    EXPECT_EQ(g_systemClientCall.arguments, "nil,2,'word',true,h9,''");
    // Both sides are plain char pointers, so this compares addresses and not characters.
    EXPECT_EQ(g_systemClientCall.firstText, text.string) << "texts pass without a copy";

    // 0 rather than the initial -1 or the earlier 6: the function did run, with nothing but its
    // name given.
    Call("system.callClientFunction", {Text("record")});
    EXPECT_EQ(g_systemClientCall.count, 0);
    // The name plus 40 arguments. The function may see 32 of them, and the other 8 are dropped
    // without stopping the call.
    std::vector<LumoX::AIVariable> many(41, Number(1));
    many[0] = Text("record");
    m_returned = -1;
    m_results[0].WriteNil();
    LumoX::AIFunctionCall native = m_natives.GetSlot(SlotOf("system.callClientFunction"));
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native(41, many.data(), m_results), 2);
    EXPECT_EQ(g_systemClientCall.count, 32);

    const std::vector<std::string> mixed = CallNative("system.callClientFunction", {Text("mixed")});
    EXPECT_EQ(mixed, (std::vector<std::string>{"'mine'", "false", "h7"})) << "a boolean's low bit; another type ends";
    EXPECT_NE(m_results[0].string, nullptr);
    EXPECT_TRUE(LumoX::AIVariable::StringPool::GetUsed() > 0);

    // 1000 claimed results are cut to the 32 that were really written.
    CallNative("system.callClientFunction", {Text("overclaim")});
    EXPECT_EQ(m_returned, 32);

    LogCapture::Clear();
    EXPECT_EQ(Call("system.callClientFunction", {Text("missing"), Number(1)}), "");
    EXPECT_EQ(m_returned, 0);
    EXPECT_EQ(m_results[0].type, 0xCD) << "nothing written";
    EXPECT_TRUE(LogCapture::LoggedIn('W', 5, "Could not find client function 'missing'"));
    // Without even a name there is nothing to look up, and the native again returns no results.
    EXPECT_EQ(Call("system.callClientFunction", {}), "");
    EXPECT_EQ(m_returned, 0);
}

} // namespace
