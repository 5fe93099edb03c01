/*
 * Tests the text store: how languages are registered, how one is chosen by name or by locale, and
 * how texts are found by section and key. Language 0 is the list that describes the others, and
 * filling it is what creates languages 1 and up, so tests register languages before storing texts
 * for them. The Set and Get helpers turn C strings into the engine's String and back. The locale
 * is a static override, which tests clear when done.
 */
#include "EngineCore/LowLevel/Core/Localization.h"
#include "EngineCore/LowLevel/Core/System.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orrery::EngineCore;

namespace {
void Set(Localization& l, uint32_t language, const char* section, const char* key, const char* text)
{
    // SetString may rewrite its key and text in place, so it needs named variables; the changed
    // copies are dropped here.
    String k(key), t(text);
    l.SetString(language, String(section), k, t);
}

std::string Get(const Localization& l, uint32_t language, const char* section, const char* key)
{
    // The text is copied into a std::string within the same expression, while the temporary
    // section and key still exist.
    return l.GetString(language, String(section), String(key)).GetBuffer();
}

// The client's built-in language list.
void RegisterClientLanguages(Localization& l)
{
    const char* shorts[] = {"FR", "US", "Unknown"};
    // The literal is split because a hex escape takes every hex digit that follows, and the a of
    // "ais" would be read as part of \xA7.
    const char* longs[] = {"Fran\xC3\xA7" "ais", "English", "Unknown"};
    for (int i = 0; i < 3; ++i)
    {
        // Entries are numbered from 1, which matches the language indices: FR is 1, US is 2 and
        // Unknown is 3.
        Set(l, 0, "_Localization", ("Short_Language_Description_" + std::to_string(i + 1)).c_str(), shorts[i]);
        Set(l, 0, "_Localization", ("Long_Language_Description_" + std::to_string(i + 1)).c_str(), longs[i]);
    }
}
} // namespace

TEST(LocalizationTest, LanguageListAddsALanguagePerPairOfEntries)
{
    Localization l;
    EXPECT_EQ(l.SelectLanguage("FR"), 0u);
    // A short description alone adds nothing; the language appears when the long one with the same
    // number arrives.
    Set(l, 0, "ignored", "Short_Language_Description_1", "FR");
    EXPECT_EQ(l.GetLanguageCount(), 0u);
    EXPECT_EQ(l.SelectLanguage("XX"), 0u);
    Set(l, 0, "", "Long_Language_Description_1", "Fran\xC3\xA7" "ais");
    EXPECT_EQ(l.GetLanguageCount(), 1u);
    Set(l, 0, "", "Long_Language_Description_1", "French"); // present: replaced, no new language
    EXPECT_EQ(l.GetLanguageCount(), 1u);
    EXPECT_EQ(Get(l, 0, "any", "Long_Language_Description_1"), "French");
    EXPECT_EQ(l.SelectLanguage("FR"), 1u);
    // An unknown name gives 0 while there are no languages, as above, but 1 once there is one.
    EXPECT_EQ(l.SelectLanguage("XX"), 1u);

    // With fewer than three descriptions the first language is taken.
    System::OverrideLocaleIdentifier("en_US");
    EXPECT_EQ(l.SelectSystemLanguage(), 1u);
    // The override is static and would otherwise carry over into later tests.
    System::OverrideLocaleIdentifier(nullptr);
}

TEST(LocalizationTest, SelectsTheSystemLanguageFromTheLocale)
{
    Localization l;
    RegisterClientLanguages(l);
    ASSERT_EQ(l.GetLanguageCount(), 3u);
    struct Case
    {
        const char* locale;
        uint32_t language;
    };
    // Codes without a registered description fall back to 1; "Unknown" is one.
    const Case cases[] = {{"en_US", 2}, {"en_GB", 3}, {"fr_FR", 1}, {"de_DE", 1}, {"pt_BR", 3}, {"", 3}};
    for (const Case& c : cases)
    {
        System::OverrideLocaleIdentifier(c.locale);
        EXPECT_EQ(l.SelectSystemLanguage(), c.language) << c.locale;
    }
    System::OverrideLocaleIdentifier(nullptr);
}

TEST(LocalizationTest, LooksTextsUpBySectionAndKey)
{
    Localization l;
    RegisterClientLanguages(l);
    Set(l, 1, "HUD", "Title", "Bonjour");
    Set(l, 2, "HUD", "Title", "Hello");
    Set(l, 2, "Menu", "Title", "Menu");
    EXPECT_EQ(Get(l, 1, "HUD", "Title"), "Bonjour");
    EXPECT_EQ(Get(l, 2, "HUD", "Title"), "Hello");
    EXPECT_EQ(Get(l, 2, "Menu", "Title"), "Menu");
    // The next three lookups miss in different ways: language 3 is registered but has no such
    // text, the section is absent, and language 4 was not registered at all.
    EXPECT_EQ(Get(l, 3, "HUD", "Title"), "Title"); // absent: the key itself
    EXPECT_EQ(Get(l, 1, "Other", "Title"), "Title");
    EXPECT_EQ(Get(l, 4, "HUD", "Title"), "Title");
    EXPECT_EQ(Get(l, 0, "", "Short_Language_Description_2"), "US");

    Set(l, 1, "HUD", "Title", ""); // an empty text keeps the old one
    EXPECT_EQ(Get(l, 1, "HUD", "Title"), "Bonjour");
    Set(l, 1, "HUD", "Title", "Salut");
    EXPECT_EQ(Get(l, 1, "HUD", "Title"), "Salut");
    Set(l, 4, "HUD", "Title", "ignored");
    EXPECT_EQ(Get(l, 4, "HUD", "Title"), "Title");
}

TEST(LocalizationTest, EscapedLineBreaksAreStoredUnderBothKeys)
{
    Localization l;
    RegisterClientLanguages(l);
    String key("Line\\nBreak"), text("one\\ttwo\\nthree");
    // Called directly rather than through Set, because the changes made to key and text are part
    // of what is checked.
    l.SetString(1, String("S"), key, text);
    EXPECT_STREQ(key.GetBuffer(), "Line\nBreak"); // unescaped in place
    EXPECT_STREQ(text.GetBuffer(), "one\ttwo\nthree");
    // The escaped key still finds the escaped text, and the key with a real line break finds the
    // converted one, so callers may use either form.
    EXPECT_EQ(Get(l, 1, "S", "Line\\nBreak"), "one\\ttwo\\nthree");
    EXPECT_EQ(Get(l, 1, "S", "Line\nBreak"), "one\ttwo\nthree");

    // Language 0 keeps its texts as given.
    String listKey("K\\n"), listText("a\\tb");
    l.SetString(0, String(), listKey, listText);
    EXPECT_STREQ(listKey.GetBuffer(), "K\\n");
    EXPECT_EQ(Get(l, 0, "", "K\\n"), "a\\tb");
}
