/*
 * Tests the client's localized texts in two ways: through the Kernel's Localization object once
 * the options have registered the rows, and by scanning the row array itself. The lookups show
 * which text a language, table and key give, byte for byte in Latin-1. The scan shows which rows
 * exist and that they stand in order of language. Language 0 describes the languages, while 1 to 3
 * hold the texts. The last test covers the client's own lookup, which takes no language.
 */
#include "ClientCore/Engine/ClientLocalizedStrings.h"

#include "ClientFixture.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Localization.h"

#include <cstring>
#include <string>

using namespace Orrery::ClientCore;
using namespace Orrery::EngineCore;

namespace {

// Searches the array and not the Localization object, so a missing row shows as false whatever a
// lookup would answer for it. Table and key must match exactly, case included.
bool HasRow(uint32_t language, const char* table, const char* key)
{
    uint32_t count;
    const LocalizedStringRow* rows = GetLocalizedStringRows(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (rows[i].language == language && std::strcmp(rows[i].table, table) == 0 &&
            std::strcmp(rows[i].key, key) == 0)
            return true;
    }
    return false;
}

class ClientLocalizedStringsTest : public ClientFixture::Test
{
protected:
    void SetUp() override
    {
        ClientFixture::Test::SetUp();
        // Creating the engine binds the options, which register the texts.
        ASSERT_EQ(LumoClient_CreateEngine(Path("home").c_str()), 1);
        // Fetched after the engine exists and not owned here: it belongs to the Kernel, which the
        // base class shuts down after the test.
        m_tables = Kernel::GetInstance()->GetLocalization();
        ASSERT_NE(m_tables, nullptr);
    }
    std::string Text(uint32_t language, const char* table, const char* key) const
    {
        return m_tables->GetString(language, String(table), String(key)).GetBuffer();
    }

    Localization* m_tables = nullptr;
};

TEST_F(ClientLocalizedStringsTest, BindingRegistersThreeLanguagesWithLatin1Texts)
{
    EXPECT_EQ(m_tables->GetLanguageCount(), 3u);
    EXPECT_EQ(Text(0, "_Localization", "Short_Language_Description_2"), "US");
    const std::string french = Text(0, "_Localization", "Long_Language_Description_1");
    // The byte is added as a separate char because in "\xE7ais" the escape would also swallow the
    // a, which is a hexadecimal digit. In UTF-8 the word would take 9 bytes instead of 8.
    EXPECT_EQ(french, std::string("Fran") + char(0xE7) + "ais");
    EXPECT_EQ(french.size(), 8u) << "one byte for the cedilla";
    // Keys are given exactly as the rows spell them, odd spellings included. A key need not
    // resemble its text: "Quitter" gives "Quit" in language 2.
    const struct
    {
        uint32_t language;
        const char* table;
        const char* key;
        std::string text;
    } cases[] = {
        {1, "Console", "Copy to Clipbloard", "Copier vers le presse-papier"},
        {1, "Menu_Options", "FullScreen", std::string("Plein ") + char(0xE9) + "cran"},
        {2, "ClientCore_Error", "Cannot create Graphics Device",
         "Sorry, but your hardware is too old, or your drivers not up-to-date to handle realtime 3D graphics."},
        {3, "ClientCore_Error", "server type missing", "Server type missing"},
        {2, "TovaleLauncher", "Quitter", "Quit"},
        {1, "TovaleLauncher", "Back", "Retour"},
        {3, "Menu_Options", "About Quarnel...", "About  Velkor Player..."},
        {3, "Menu_Options", "Options", "Velkor Web Player Options"},
        {2, "About", "Version", "ver. 2.2.0.3"},
        {3, "About", kAboutWebLine, kAboutWebLine},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(c.language, c.table, c.key), c.text) << c.language << " " << c.key;
}

TEST_F(ClientLocalizedStringsTest, RowsPresentInSomeLanguagesOnly)
{
    // The three flags stand for languages 1 to 3, hence the index language - 1 below. The two
    // clipboard keys differ by one letter and divide the languages between them, so changing a
    // spelling in the rows alone would break this match.
    const struct
    {
        const char* table;
        const char* key;
        bool inLanguage[3];
    } cases[] = {
        {"Console", "Copy to Clipbloard", {true, false, false}},
        {"Console", "Copy to Clipboard", {false, true, true}},
        {"Menu_Options", "Mute", {true, true, false}},
        {"Menu_Options", "Cancel", {false, false, true}},
        {"About", "Version", {false, true, true}},
        {"ClientCore_Message", "Some changes will be effective at next use of this plugin", {true, true, true}},
    };
    for (const auto& c : cases)
    {
        for (uint32_t language = 1; language <= 3; ++language)
            EXPECT_EQ(HasRow(language, c.table, c.key), c.inLanguage[language - 1]) << c.key << " " << language;
    }
    uint32_t count;
    const LocalizedStringRow* rows = GetLocalizedStringRows(count);
    // The language table comes first: the others are accepted only after it.
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(rows[i].language, 0u);
    // Equal neighbours are allowed and falling ones are not, so a new row belongs in its
    // language's block and not simply at the end of the array.
    for (uint32_t i = 1; i < count; ++i)
        EXPECT_LE(rows[i - 1].language, rows[i].language) << "languages in order";
    // Language 1 has no About rows at all, which goes further than the single Version key checked
    // above.
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_FALSE(rows[i].language == 1 && std::strcmp(rows[i].table, "About") == 0);
}

TEST_F(ClientLocalizedStringsTest, ClientLookupAnswersItsKeyAndAboutLinesNameThisProject)
{
    // The same table and key give a whole sentence in language 2 through the Localization object;
    // this lookup hands back the key itself.
    EXPECT_STREQ(GetLocalizedString("ClientCore_Error", "Cannot create Graphics Device").GetBuffer(),
                 "Cannot create Graphics Device");
    // Stored texts: fixed once.
    EXPECT_STREQ(kAboutWebLine, "Web : https://lumo.example.org");
    EXPECT_STREQ(kAboutContactLine, "Contact : contact@lumo.example.org");
}

} // namespace
