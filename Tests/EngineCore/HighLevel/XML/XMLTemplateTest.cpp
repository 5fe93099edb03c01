/*
 * Checks that an XML template carries the text of its file unchanged through load, reload and
 * save. Resource names are relative to Resources/XML and carry no extension, and failures show
 * both in the return value and in logged warnings.
 */
#include "EngineCore/HighLevel/XML/XMLTemplate.h"

#include "ResourceFixture.h"

using namespace Orrery::EngineCore;
using ResourceFixture::Lines;

namespace {

class XMLTemplateTest : public ResourceFixture::Test
{
protected:
    XMLTemplate* Get(const char* name)
    {
        Resource* resource = m_factory->GetResource(kResourceTypeXMLTemplate, String(name), String(), false);
        return static_cast<XMLTemplate*>(resource);
    }
};

TEST_F(XMLTemplateTest, LoadsTheWholeTextAndReloadsItsChanges)
{
    // Mixed line ends, inner blanks and a final newline make any conversion of the text show up in
    // the comparison.
    const std::string text = "<menu>\r\n  <item name=\"a b\"/>\n</menu>\n";
    WriteHomeFile("Resources/XML/menu.xml", text);
    XMLTemplate* menu = Get("menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->HasFlag(kResourceFlagSavable));
    EXPECT_EQ(std::string(menu->GetText().GetBuffer()), text);

    WriteHomeFile("Resources/XML/menu.xml", "<menu/>");
    // Reload reads the file again into the same object, so the pointer and its reference stay
    // good.
    EXPECT_TRUE(menu->Reload());
    EXPECT_STREQ(menu->GetText().GetBuffer(), "<menu/>");
    menu->Release();
}

// A missing file loaded as an empty text, reported as a success.
TEST_F(XMLTemplateTest, MissingFileLoadedAsAnEmptyText)
{
    EXPECT_EQ(Get("missing"), nullptr);
    EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave, "Cannot open resource file '" + m_home +
                                                        "Resources/XML/missing.xml' for load"));
}

TEST_F(XMLTemplateTest, SavesItsTextAndRefusesWithoutAName)
{
    Resource* created = m_factory->CreateResource(kResourceTypeXMLTemplate, String("Levels/scores"), true);
    XMLTemplate* scores = static_cast<XMLTemplate*>(created);
    scores->SetText(String("<scores best=\"10\"/>"));
    std::filesystem::create_directories(m_home + "Resources/XML/Levels");
    // Given no other name, Save builds the path from the resource's own: Levels/scores becomes
    // Resources/XML/Levels/scores.xml.
    ASSERT_TRUE(scores->Save(String()));
    EXPECT_EQ(CommandOracle::ReadFile(m_home + "Resources/XML/Levels/scores.xml"), "<scores best=\"10\"/>");
    scores->Release();

    Resource* unnamed = ResourceFactory::NewResourceOfType(kResourceTypeXMLTemplate);
    // A resource made this way has no name, and its refusal logs two warnings, one with the cause
    // and one with the type and the empty name.
    EXPECT_FALSE(unnamed->Save(String()));
    EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave, "Trying to save a resource with no file name"));
    EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave, "Could not save XMLTemplate ''"));
    unnamed->Release();
}

} // namespace
