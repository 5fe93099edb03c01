#include "EngineCore/LowLevel/Core/Localization.h"
#include "EngineCore/LowLevel/Core/System.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace Orrery::EngineCore;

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
        System::OverrideLocaleIdentifier(c.locale);
        EXPECT_STREQ(System::GetLocaleIdentifier(), c.locale);
        EXPECT_EQ(System::GetOSLanguage(), c.code) << c.locale;
        EXPECT_STREQ(Localization::GetLanguageDescription(System::GetOSLanguage()), c.description) << c.locale;
    }
    System::OverrideLocaleIdentifier("es_ES");
    System::ParseLanguageCode("it_IT");
    EXPECT_EQ(System::GetOSLanguage(), 18); // a stored code is not asked again
    System::ParseLanguageCode("");
    EXPECT_EQ(System::GetOSLanguage(), 29); // 0 asks the kept locale again
    System::OverrideLocaleIdentifier(nullptr);
}

TEST(SystemTest, LocaleComesFromTheFirstSetVariableWithoutItsCodeset)
{
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string saved[3];
    bool had[3];
    for (int i = 0; i < 3; ++i)
    {
        const char* value = std::getenv(names[i]);
        had[i] = value != nullptr;
        saved[i] = value ? value : "";
    }
    setenv("LC_ALL", "", 1);
    setenv("LC_MESSAGES", "de_DE.UTF-8@euro", 1);
    setenv("LANG", "fr_FR", 1);
    System::OverrideLocaleIdentifier(nullptr);
    EXPECT_STREQ(System::GetLocaleIdentifier(), "de_DE");
    EXPECT_EQ(System::GetOSLanguage(), 13);

    setenv("LC_ALL", "en_US.GB2312", 1); // a codeset is no region
    EXPECT_STREQ(System::GetLocaleIdentifier(), "de_DE"); // read once and kept
    System::OverrideLocaleIdentifier(nullptr);
    EXPECT_EQ(System::GetOSLanguage(), 10);

    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    System::OverrideLocaleIdentifier(nullptr);
    EXPECT_STREQ(System::GetLocaleIdentifier(), "");
    EXPECT_EQ(System::GetOSLanguage(), 0);

    for (int i = 0; i < 3; ++i)
    {
        if (had[i])
            setenv(names[i], saved[i].c_str(), 1);
    }
    System::OverrideLocaleIdentifier(nullptr);
}

TEST(SystemTest, BuildDateText)
{
    char text[16];
    ASSERT_TRUE(FormatEngineBuildDate("Mar  4 2013", "09:05:07", text));
    EXPECT_STREQ(text, "20130304.090507");
    ASSERT_TRUE(FormatEngineBuildDate("Dec 25 1999", "23:59:58", text));
    EXPECT_STREQ(text, "19991225.235958");
    EXPECT_FALSE(FormatEngineBuildDate("Foo 25 1999", "23:59:58", text));
    EXPECT_FALSE(FormatEngineBuildDate("Dec 25 1999", "23:59", text));
    EXPECT_STREQ(text, "");

    const char* date = GetEngineBuildDate();
    ASSERT_EQ(std::strlen(date), 15u);
    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE(i == 8 ? date[i] == '.' : (date[i] >= '0' && date[i] <= '9')) << date;
}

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
        for (int16_t other : {45, 270, -180, 360, 1, -1})
        {
            System::SetStatusBarOrientation(other);
            EXPECT_EQ(System::GetStatusBarOrientation(), angle) << other;
        }
    }
    System::SetStatusBarOrientation(before);
}
