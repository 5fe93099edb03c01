/*
 * Checks how an XMLObject takes its document from a template resource or directly from a file, and
 * which reference it holds meanwhile. Loading from a template swaps the held reference and then
 * parses the text, so a refused resource and a parse failure leave different states behind.
 * ContentDamage keeps its records in static state, which the damage test resets around its cases.
 */
#include "EngineCore/HighLevel/XML/XMLObject.h"

#include "EngineCore/HighLevel/XML/XMLTemplate.h"
#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "ResourceFixture.h"

using namespace Orrery::EngineCore;

namespace {

class XMLObjectTest : public ResourceFixture::Test
{
protected:
    // The template comes back with one reference that belongs to the test, hence the Release calls
    // at the end of the tests that use it.
    XMLTemplate* Template(const char* name, const char* text)
    {
        Resource* resource = m_factory->CreateResource(kResourceTypeXMLTemplate, String(name), true);
        static_cast<XMLTemplate*>(resource)->SetText(String(text));
        return static_cast<XMLTemplate*>(resource);
    }
};

TEST_F(XMLObjectTest, ATemplateIsHeldWhileInUseAndTheOldOneLetGo)
{
    XMLTemplate* first = Template("first", "<a x='1'/>");
    XMLTemplate* second = Template("second", "<b/>");
    {
        XMLObject value;
        ASSERT_TRUE(value.LoadFromTemplate(first));
        // One reference is the test's and the other is the object's; loading another template or
        // destroying value gives the latter back.
        EXPECT_EQ(first->GetReferenceCount(), 2u);
        EXPECT_STREQ(value.GetRootElement()->GetAttributeValue("x"), "1");

        ASSERT_TRUE(value.LoadFromTemplate(second));
        EXPECT_EQ(first->GetReferenceCount(), 1u);
        EXPECT_EQ(value.GetTemplate(), second);
        EXPECT_EQ(second->GetReferenceCount(), 2u);
    }
    EXPECT_EQ(second->GetReferenceCount(), 1u);
    first->Release();
    second->Release();
}

TEST_F(XMLObjectTest, AResourceOfAnotherTypeIsRefusedAndThePreviousTemplateKept)
{
    XMLTemplate* kept = Template("kept", "<a/>");
    // The mesh has the same name as the template, so only its type can cause the refusal.
    Resource* mesh = m_factory->CreateResource(kResourceTypeMesh, String("kept"), true);
    XMLObject value;
    ASSERT_TRUE(value.LoadFromTemplate(kept));
    EXPECT_FALSE(value.LoadFromTemplate(mesh));
    EXPECT_FALSE(value.LoadFromTemplate(nullptr));
    EXPECT_EQ(value.GetTemplate(), kept);
    EXPECT_EQ(kept->GetReferenceCount(), 2u);
    EXPECT_EQ(mesh->GetReferenceCount(), 1u);
    // A refused load leaves the template and its count alone but still clears the document parsed
    // from it.
    EXPECT_TRUE(value.IsEmpty());

    // Text that does not parse keeps the new template referenced.
    XMLTemplate* broken = Template("broken", "<a></b>");
    // Here the swap comes before the parse: broken is taken and kept is let go although the load
    // fails.
    EXPECT_FALSE(value.LoadFromTemplate(broken));
    EXPECT_EQ(value.GetTemplate(), broken);
    EXPECT_EQ(broken->GetReferenceCount(), 2u);
    EXPECT_EQ(kept->GetReferenceCount(), 1u);
    value.SetReceiveStatus(3);
    EXPECT_EQ(value.GetReceiveStatus(), 3);
    kept->Release();
    mesh->Release();
    broken->Release();
}

// A shipped XML file that is junk or cut gave a document without elements,
// and the run ended as if nothing were wrong.
TEST_F(XMLObjectTest, AFileWhoseTextGivesNoElementIsDamageButTextSetByHandOrMemoryRunningOutIsNot)
{
    // A record is due only when text read from a file fails for its own content: the same cut text
    // set by hand gives none, nor does good text when memory runs out.
    const struct
    {
        const char* text;
        bool fromFile;
        bool failMemory;
        bool parses;
        bool damage;
    } cases[] = {
        {"<a><b/></a>", true, false, true, false},
        {"\x9f" "3k\x01 junk", true, false, false, true},
        {"<a><b x=\"1\"/><c>", true, false, false, true},
        {"<a><b x=\"1\"/><c>", false, false, false, false},
        {"<a><b/><c/></a>", true, true, false, false},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        ContentDamage::Reset();
        const std::string name = "doc" + std::to_string(index++);
        XMLTemplate* source = nullptr;
        if (c.fromFile)
        {
            WriteHomeFile("Resources/XML/" + name + ".xml", c.text);
            source = static_cast<XMLTemplate*>(
                m_factory->GetResource(kResourceTypeXMLTemplate, String(name.c_str()), String(), false));
        }
        else
            source = Template(name.c_str(), c.text);
        ASSERT_NE(source, nullptr);
        XMLObject value;
        // The source is already loaded, so the failing allocations hit the object's own load.
        if (c.failMemory)
            Memory::FailAllocationsAfter(0);
        const bool parsed = value.LoadFromTemplate(source);
        Memory::FailAllocationsAfter(-1);
        EXPECT_EQ(parsed, c.parses);
        if (c.failMemory)
        {
            EXPECT_EQ(value.GetParseInfo().errorCode, kXMLErrorOutOfMemory);
        }
        ASSERT_EQ(ContentDamage::GetCount(), c.damage ? 1u : 0u);
        if (c.damage)
        {
            ContentDamage::Item item;
            ASSERT_TRUE(ContentDamage::GetItem(0, item));
            EXPECT_NE(std::string(item.entry).find("Resources/XML/" + name + ".xml"), std::string::npos) << item.entry;
            EXPECT_STREQ(item.what, "not an XML document");
        }
        source->Release();
    }
    ContentDamage::Reset();
}

TEST_F(XMLObjectTest, LoadsFromAFileButNotFromAnEmptyOrMissingOne)
{
    WriteHomeFile("save.xml", "<save><slot id=\"2\"/></save>");
    WriteHomeFile("empty.xml", "");
    XMLObject value;
    ASSERT_TRUE(value.LoadFromFile((m_home + "save.xml").c_str()));
    // The total is the length of the text: 6 for the opening tag, 14 for the slot and 7 for the
    // closing tag.
    EXPECT_EQ(value.GetTotal(), 27u);
    EXPECT_STREQ(value.GetDocument().GetRootElement()->GetFirstChild("slot")->GetAttributeValue("id"), "2");

    EXPECT_FALSE(value.LoadFromFile((m_home + "empty.xml").c_str()));
    // The document loaded before is gone after the failed load as well.
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_FALSE(value.LoadFromFile((m_home + "missing.xml").c_str()));
    EXPECT_FALSE(value.LoadFromFile(nullptr));
}

} // namespace
