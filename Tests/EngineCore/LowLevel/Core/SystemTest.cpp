/*
 * Exercises the process-wide state behind System (locale, language code, home and documents
 * folders, status bar angle, platform layer) along with a few conversions checked against fixed
 * tables. That state outlives a single test, so a test that overrides it puts it back at its end,
 * mostly by passing null, after which the next query reads the environment again. Environment
 * variables changed on the way are copied first and restored before that final reset, or a later
 * query would keep the test's value.
 */
#include "EngineCore/LowLevel/Core/Localization.h"
#include "CommandOracle.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/System.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

using namespace Orrery::EngineCore;

// Each row goes from locale to code to description. Case and separator make no difference ("EN-gb"
// gives 36 like "en_GB"), a region or script can split a language (pt_BR is 35 but pt_PT 23, and
// zh-Hant shares 34 with zh_TW), and a bare language such as "sh" is enough. Unknown or one-letter
// text gives 0.
TEST(SystemTest, LanguageCodesFromLocaleNames)
{
    struct Case
    {
        const char* locale;
        int code;
        const char* description;
    };
    const Case cases[] = {
        {"fr_FR", 12, "FR"},       {"en_US", 10, "US"},      {"en_GB", 36, "Unknown"}, {"EN-gb", 36, "Unknown"},
        {"pt_BR", 35, "Unknown"},  {"pt_PT", 23, "POR"},     {"zh-Hant", 34, "CHI"},   {"zh-Hans", 6, "CHI"},
        {"zh_TW", 34, "CHI"},      {"es_AR", 29, "SPA"},     {"de_DE", 13, "GER"},     {"sh", 27, "SER"},
        {"ur_PK", 33, "URD"},      {"al", 1, "ALB"},         {"xx", 0, "Unknown"},     {"e", 0, "Unknown"},
    };
    for (const Case& c : cases)
    {
        // A new override must also drop the language code found for the row before, or "en_US"
        // would still answer 12.
        System::OverrideLocaleIdentifier(c.locale);
        EXPECT_STREQ(System::GetLocaleIdentifier(), c.locale);
        EXPECT_EQ(System::GetOSLanguage(), c.code) << c.locale;
        EXPECT_STREQ(Localization::GetLanguageDescription(System::GetOSLanguage()), c.description) << c.locale;
    }
    System::OverrideLocaleIdentifier("es_ES");
    System::SetLanguageFromISOCode("it_IT");
    EXPECT_EQ(System::GetOSLanguage(), 18); // a stored code is not asked again
    System::SetLanguageFromISOCode("");
    EXPECT_EQ(System::GetOSLanguage(), 29); // 0 asks the kept locale again
    System::OverrideLocaleIdentifier(nullptr);
}

TEST(SystemTest, LocaleComesFromTheFirstSetVariableWithoutItsCodeset)
{
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    // The values are copied because setenv may invalidate what getenv returned. A string cannot
    // tell an unset variable from an empty one, hence the separate flags.
    std::string saved[3];
    bool had[3];
    for (int i = 0; i < 3; ++i)
    {
        const char* value = std::getenv(names[i]);
        had[i] = value != nullptr;
        saved[i] = value ? value : "";
    }
    // Set but empty counts as not set, so the search moves on to LC_MESSAGES. Its text is cut at
    // the dot to "de_DE", and code 12 instead of 13 would mean that LANG had been taken first.
    setenv("LC_ALL", "", 1);
    setenv("LC_MESSAGES", "de_DE.UTF-8@euro", 1);
    setenv("LANG", "fr_FR", 1);
    System::OverrideLocaleIdentifier(nullptr);
    EXPECT_STREQ(System::GetLocaleIdentifier(), "de_DE");
    EXPECT_EQ(System::GetOSLanguage(), 13);

    setenv("LC_ALL", "en_US.GB2312", 1); // a codeset is no region
    EXPECT_STREQ(System::GetLocaleIdentifier(), "de_DE"); // read once and kept
    System::OverrideLocaleIdentifier(nullptr);
    // Had the codeset stayed in the text, its GB could pass for a region and give 36, the code of
    // en_GB.
    EXPECT_EQ(System::GetOSLanguage(), 10);

    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    System::OverrideLocaleIdentifier(nullptr);
    EXPECT_STREQ(System::GetLocaleIdentifier(), "");
    EXPECT_EQ(System::GetOSLanguage(), 0);

    // All three variables are unset by now, so only those that existed before need work.
    for (int i = 0; i < 3; ++i)
    {
        if (had[i])
            setenv(names[i], saved[i].c_str(), 1);
    }
    // Drops the empty locale kept by the last query, so that later tests see the restored
    // variables.
    System::OverrideLocaleIdentifier(nullptr);
}

TEST(SystemTest, BuildDateText)
{
    // Exactly enough room: eight date digits, a dot, six time digits and the terminator.
    char text[16];
    // The inputs have the form of __DATE__ and __TIME__, where a one-digit day is padded with a
    // space; it has to come out as 04.
    ASSERT_TRUE(FormatEngineBuildDate("Mar  4 2013", "09:05:07", text));
    EXPECT_STREQ(text, "20130304.090507");
    ASSERT_TRUE(FormatEngineBuildDate("Dec 25 1999", "23:59:58", text));
    EXPECT_STREQ(text, "19991225.235958");
    EXPECT_FALSE(FormatEngineBuildDate("Foo 25 1999", "23:59:58", text));
    // A time without seconds is refused. After the failures the buffer is empty, so the text of
    // the earlier success cannot be mistaken for a result.
    EXPECT_FALSE(FormatEngineBuildDate("Dec 25 1999", "23:59", text));
    EXPECT_STREQ(text, "");

    // The real build date differs from build to build, so only its shape is checked. The length is
    // asserted first to keep the loop inside the text.
    const char* date = GetEngineBuildDate();
    ASSERT_EQ(std::strlen(date), 15u);
    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE(i == 8 ? date[i] == '.' : (date[i] >= '0' && date[i] <= '9')) << date;
}

// Calls need not be paired: a second Init still reports success, a surplus Shutdown is accepted,
// and Init works again afterwards.
TEST(SystemTest, InitRunsThePlatformLayerOnce)
{
    EXPECT_TRUE(System::Init());
    EXPECT_TRUE(System::Init());
    System::Shutdown();
    System::Shutdown();
    EXPECT_TRUE(System::Init());
    System::Shutdown();
    EXPECT_EQ(System::GetPlatformHandle1(), nullptr);
    EXPECT_EQ(System::GetPlatformHandle2(), nullptr);
}

// Any angle was kept, though a status bar lies only along one of the
// screen's four edges.
TEST(SystemTest, StatusBarTakesOnlyTheFourEdgeAngles)
{
    const int16_t before = System::GetStatusBarOrientation();
    for (int16_t angle : {90, 180, -90, 0})
    {
        System::SetStatusBarOrientation(angle);
        EXPECT_EQ(System::GetStatusBarOrientation(), angle);
        // A refused angle leaves the last accepted one in place. Angles are not normalised first:
        // 270 is refused although it names the same edge as -90, and so is 360 although it equals
        // 0.
        for (int16_t other : {45, 270, -180, 360, 1, -1})
        {
            System::SetStatusBarOrientation(other);
            EXPECT_EQ(System::GetStatusBarOrientation(), angle) << other;
        }
    }
    System::SetStatusBarOrientation(before);
}

// Only texts of exactly five or three characters were read, so "10.0" and
// "4.3.10" gave 0, 0, 0.
TEST(SystemTest, VersionTextGivesUpToThreeNumbers)
{
    // Missing numbers become 0, a fourth is ignored, and reading ends at the first text that does
    // not fit, so "3.2 beta" gives 3, 2, 0 and ".4" gives only zeros. A number too large for 32
    // bits stops at 4294967295 without spoiling the one after it.
    const struct
    {
        const char* text;
        uint32_t major, minor, bugfix;
    } cases[] = {
        {"4.3.3", 4, 3, 3},   {"5.1", 5, 1, 0},        {"10.0", 10, 0, 0}, {"4.3.10", 4, 3, 10},
        {"abc", 0, 0, 0},     {"", 0, 0, 0},           {nullptr, 0, 0, 0}, {"7", 7, 0, 0},
        {"6.1.2.9", 6, 1, 2}, {"3.2 beta", 3, 2, 0},   {".4", 0, 0, 0},    {"99999999999.1", 4294967295u, 1, 0},
    };
    for (const auto& c : cases)
    {
        // Starting from 9 shows up an output that was never written; even null text must set all
        // three to 0.
        uint32_t major = 9, minor = 9, bugfix = 9;
        System::ParseOSVersion(c.text, major, minor, bugfix);
        EXPECT_EQ(major, c.major) << (c.text ? c.text : "null");
        EXPECT_EQ(minor, c.minor) << (c.text ? c.text : "null");
        EXPECT_EQ(bugfix, c.bugfix) << (c.text ? c.text : "null");
    }
}

// The identifier digested the machine's /etc/machine-id, handing every game
// a stable mark of the machine: it is the digest of the prefix alone.
TEST(SystemTest, DeviceIdentifierIsTheDigestOfThePrefixAlone)
{
    String first, second;
    System::GetDeviceUniqueIdentifier(first);
    System::GetDeviceUniqueIdentifier(second);
    // md5sum of "lumox".
    EXPECT_STREQ(first.GetBuffer(), "224c62ef608cccf3d3b47a1f7c4957a0");
    EXPECT_STREQ(second.GetBuffer(), first.GetBuffer());
}

// Documents named $HOME/Documents, which the engine never wrote to, and
// Pictures $HOME/Pictures: Documents is the folder the host hands down, where
// the log and the saves are, and the platform gives no pictures folder.
TEST(SystemTest, DocumentsIsTheHostsFolderAndPicturesIsEmpty)
{
    // With a known home folder in place, a path still built from it would show up in the results
    // below.
    System::OverrideHomeDirectory("/home/player");
    // Filled beforehand, so that an empty result proves the call cleared it.
    String folder("x");
    System::SetDocumentsFolder(nullptr);
    EXPECT_TRUE(System::GetDocumentsDirectory(folder));
    EXPECT_TRUE(folder.IsEmpty()) << folder.GetBuffer();
    // The slash at the end is dropped from what is handed back.
    System::SetDocumentsFolder("/data/Lumo/Documents/");
    EXPECT_TRUE(System::GetDocumentsDirectory(folder));
    EXPECT_STREQ(folder.GetBuffer(), "/data/Lumo/Documents");
    folder = "x";
    EXPECT_TRUE(System::GetPicturesDirectory(folder));
    EXPECT_TRUE(folder.IsEmpty()) << folder.GetBuffer();
    // One that does not fit is dropped whole.
    System::SetDocumentsFolder(("/" + std::string(1023, 'd')).c_str());
    // The slash and 1023 letters make 1024 characters. The earlier folder does not stay either,
    // and the call still returns true with an empty result.
    EXPECT_TRUE(System::GetDocumentsDirectory(folder));
    EXPECT_TRUE(folder.IsEmpty());
    System::SetDocumentsFolder(nullptr);
    System::OverrideHomeDirectory(nullptr);
}

// A home folder longer than its buffer was cut into another folder's name.
TEST(SystemTest, HomeFolderThatDoesNotFitIsDropped)
{
    LogCapture::Install();
    String home;
    System::OverrideHomeDirectory("/home/player");
    EXPECT_TRUE(System::GetHomeDirectory(home));
    EXPECT_STREQ(home.GetBuffer(), "/home/player");

    // The two sides of the limit: 511 characters are kept, 512 are not.
    const std::string longest(511, 'h'), tooLong(512, 'h');
    System::OverrideHomeDirectory(longest.c_str());
    EXPECT_TRUE(System::GetHomeDirectory(home));
    EXPECT_EQ(home.GetCharCount(), 511u);
    System::OverrideHomeDirectory(tooLong.c_str());
    EXPECT_FALSE(System::GetHomeDirectory(home));
    EXPECT_TRUE(home.IsEmpty());
    EXPECT_TRUE(LogCapture::Logged('W', "System : home folder longer than 511 bytes ignored"));

    const char* saved = std::getenv("HOME");
    const std::string savedHome = saved ? saved : "";
    // The limit holds for the environment variable as well as for the override.
    setenv("HOME", tooLong.c_str(), 1);
    System::OverrideHomeDirectory(nullptr);
    EXPECT_FALSE(System::GetHomeDirectory(home));
    // A failed read is kept just like a good one: the variable is short enough now, but the answer
    // changes only after the override is cleared.
    setenv("HOME", "/home/other", 1);
    EXPECT_FALSE(System::GetHomeDirectory(home)) << "read once";
    System::OverrideHomeDirectory(nullptr);
    EXPECT_TRUE(System::GetHomeDirectory(home));
    EXPECT_STREQ(home.GetBuffer(), "/home/other");
    if (saved)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
    System::OverrideHomeDirectory(nullptr);
    LogCapture::Uninstall();
}

TEST(SystemTest, FixedTexts)
{
    EXPECT_STREQ(System::GetOSName(), "Apple iOS");
    EXPECT_EQ(System::GetOSType(), 7);
    EXPECT_STREQ(System::GetDefaultFontName(), "Arial");
    String path;
    // Even the name reported as the default font leads to no file.
    EXPECT_FALSE(System::FindSystemFontFile("Arial", path));
    EXPECT_FALSE(System::OpenURL("http://example.invalid", ""));
    EXPECT_TRUE(System::InitPlatform());
}
