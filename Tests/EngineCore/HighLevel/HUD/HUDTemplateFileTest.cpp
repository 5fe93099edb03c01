// HUD template files against fixtures that an independent python3 struct
// writer makes (Tests/Data/HUD/hud_template.py): fields by version with
// their defaults, unique tags, byte-equal saves, names of missing resources
// kept, and hostile sizes and counts.
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "CommandOracle.h"
#include "ResourceFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orrery::EngineCore;

namespace {

// Runs a script that writes a binary template into the test home, loads it by name through the
// resource factory and compares the resulting descriptions, or the bytes of a new save, with known
// values. Loaded templates gather in m_loaded, which TearDown releases before the base fixture
// shuts down. One test builds its template in memory instead, to check how descriptions are added
// and removed.
typedef HUDTemplate::ElementDesc Desc;

class HUDTemplateFileTest : public ResourceFixture::Test
{
protected:
    void TearDown() override
    {
        // Each entry stands for one reference the test owns. They go back before the base
        // TearDown, while what the base fixture set up is still there.
        for (HUDTemplate* t : m_loaded)
            t->Release();
        ResourceFixture::Test::TearDown();
    }

    // Writes the fixture as Resources/HUD/<name>.hud.
    void WriteFixture(const std::string& fixture, const std::string& name)
    {
        const std::string path = m_home + "Resources/HUD/" + name + ".hud";
        std::filesystem::create_directories(m_home + "Resources/HUD");
        // Starting at -1 makes the check below fail if the run never sets a status.
        int status = -1;
        // The data directory is a string literal joined to its neighbours at compile time. The
        // redirection folds the script's error output into the captured text, so a failed
        // assertion prints the script's own message.
        const std::string out = CommandOracle::Run(
            "/usr/bin/python3 '" LUMO_TEST_DATA_DIR "/HUD/hud_template.py' '" + fixture + "' '" + path + "' 2>&1",
            &status);
        ASSERT_EQ(status, 0) << out;
    }
    HUDTemplate* Load(const std::string& fixture)
    {
        WriteFixture(fixture, fixture);
        // An ASSERT inside WriteFixture returns only from WriteFixture. Without this check the
        // load would go on with no file written.
        if (HasFatalFailure())
            return nullptr;
        // The resource name is the bare fixture name, with no directory or extension; WriteFixture
        // has put the file where that name leads.
        Resource* r = m_factory->GetResource(kResourceTypeHUDTemplate, String(fixture.c_str()), String(), false);
        EXPECT_NE(r, nullptr) << fixture;
        // TearDown calls Release on each entry without a check, so a null must stay out of the
        // list.
        if (r)
            m_loaded.push_back(static_cast<HUDTemplate*>(r));
        return static_cast<HUDTemplate*>(r);
    }
    std::string ReadHome(const std::string& relative) { return CommandOracle::ReadFile(m_home + relative); }

    // Templates whose reference the test must give back. Tests that fetch one without Load add it
    // here themselves.
    std::vector<HUDTemplate*> m_loaded;
};

// Fields present from a version on are read; older files get the defaults.
TEST_F(HUDTemplateFileTest, EachVersionReadsItsFieldsAndDefaultsTheRest)
{
    struct Case
    {
        int version;
        // Each flag says whether a file of that version carries the field. True expects the value
        // the fixture stores, false expects the default.
        bool font, onClick, onClicked, gainFocus, cornerRadius, origin, listImages, blend, lineSpacing, scrollSizes,
            uvAndEncoding, direction;
    };
    // The rows are samples, not every version: version 2 has onClicked but no onClick, and version
    // 4 has both. A field that first shows in a row may have begun in a version between that row
    // and the one before.
    const Case cases[] = {
        {0, false, false, false, false, false, false, false, false, false, false, false, false},
        {2, true, false, true, true, false, false, false, false, false, false, false, false},
        {4, true, true, true, true, true, false, false, false, false, false, false, false},
        {6, true, true, true, true, true, true, true, false, false, false, false, false},
        {10, true, true, true, true, true, true, true, true, true, true, false, false},
        {12, true, true, true, true, true, true, true, true, true, true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("version " + std::to_string(c.version));
        HUDTemplate* t = Load("versions-" + std::to_string(c.version));
        ASSERT_NE(t, nullptr);
        const Desc* b = t->GetElementDesc(String("b"));
        const Desc* l = t->GetElementDesc(String("l"));
        // Both are dereferenced from here on, so a missing one ends the test.
        ASSERT_TRUE(b && l);
        EXPECT_EQ(b->kind, HUDElement::kComponentTypeButton);
        EXPECT_STREQ(b->text.GetBuffer(), "Go");
        EXPECT_STREQ(b->GetResourceName(HUDTemplate::kSlotFont).GetBuffer(), c.font ? "nofont" : "");
        EXPECT_STREQ(b->onClick.GetBuffer(), c.onClick ? "c" : "");
        EXPECT_STREQ(b->onClicked.GetBuffer(), c.onClicked ? "cd" : "");
        EXPECT_STREQ(b->onGainFocus.GetBuffer(), c.gainFocus ? "g" : "");
        EXPECT_FLOAT_EQ(b->cornerRadius, c.cornerRadius ? 0.2f : 0.05f);
        EXPECT_EQ(b->origin, c.origin ? 5 : 0);
        EXPECT_EQ(b->blendMode, c.blend ? 2 : 0);
        EXPECT_FLOAT_EQ(b->lineSpacing, c.lineSpacing ? 0.3f : 0.05f);
        EXPECT_FLOAT_EQ(l->lineSpacing, c.lineSpacing ? 0.3f : 0.05f);
        // Exact comparison is fine here because 0, 0.5, 1 and 3 have exact binary forms; values
        // such as 0.2 and 0.05 above use the tolerant check.
        EXPECT_EQ(b->uvOffset.x, c.uvAndEncoding ? 0.5f : 0.0f);
        EXPECT_EQ(b->uvScale.y, c.uvAndEncoding ? 3.0f : 1.0f);
        // The default is 1 and the stored value 0, the reverse of the flags around it, so an older
        // file whose field was merely zeroed would be caught.
        EXPECT_EQ(b->addressingU, c.uvAndEncoding ? 0 : 1);
        EXPECT_EQ(b->addressingV, c.uvAndEncoding ? 0 : 1);
        EXPECT_EQ(b->textEncoding, c.uvAndEncoding ? 1 : 0);
        EXPECT_EQ(l->textEncoding, c.uvAndEncoding ? 1 : 0);
        EXPECT_EQ(b->textDirection, c.direction ? 1 : 0);
        // No flag applies: both alignments are expected from every version in the table, 0
        // included.
        EXPECT_EQ(b->hAlignment, 2);
        EXPECT_EQ(b->vAlignment, 4);
        // The list's colours and scroll bar sizes.
        EXPECT_EQ(l->listOddColor, c.listImages ? 0x01010101u : 0x444444CCu);
        EXPECT_EQ(l->listSelectedColor, c.listImages ? 0x03030303u : 0x444444FFu);
        EXPECT_EQ(l->listSelectedTextColor, c.listImages ? 0x04040404u : 0xFFFF00FFu);
        EXPECT_EQ(l->scrollArrowColor, c.listImages ? 0x07070707u : 0x555555FFu);
        EXPECT_FLOAT_EQ(l->scrollBarWidth, c.scrollSizes ? 0.125f : 0.05f);
        EXPECT_FLOAT_EQ(l->scrollArrowHeight, c.scrollSizes ? 0.25f : 0.05f);
        // These two list sizes are likewise the same for every version, unlike the scroll bar
        // sizes above.
        EXPECT_FLOAT_EQ(l->rightMargin, 0.02f);
        EXPECT_FLOAT_EQ(l->itemsHeight, 0.2f);
    }
}

TEST_F(HUDTemplateFileTest, RepeatedAndEmptyTagsAreMadeUniqueAndColoursReadAlphaFirst)
{
    HUDTemplate* t = Load("tagged-twice");
    ASSERT_NE(t, nullptr);
    // No element is dropped for its tag: all three stay, and the clashing ones are renamed.
    ASSERT_EQ(t->GetElementDescs().GetCount(), 3u);
    const Desc* first = t->GetElementDesc(String("a"));
    ASSERT_NE(first, nullptr);
    // A number is appended to the tag that clashes, so the second "a" becomes "a0" and the empty
    // tag becomes "0".
    EXPECT_NE(t->GetElementDesc(String("a0")), nullptr);
    EXPECT_NE(t->GetElementDesc(String("0")), nullptr);
    // The bytes FF 00 00 80: alpha 0xFF, red 0x80.
    EXPECT_EQ(first->backgroundColor, 0x800000FFu);
}

// A resource that could not be loaded lost its name at the next save.
TEST_F(HUDTemplateFileTest, NamesOfMissingResourcesAreWrittenBack)
{
    HUDTemplate* t = Load("versions-12");
    ASSERT_NE(t, nullptr);
    // The missing font costs a warning only; the template itself still loads.
    EXPECT_TRUE(LoggedIn('W', 3, "Could not load font : 'nofont'"));
    // Saving into Resources/HUD lets the factory find the copy by its name in the next step.
    ASSERT_TRUE(t->Save(String((m_home + "Resources/HUD/copy.hud").c_str())));
    Resource* copy = m_factory->GetResource(kResourceTypeHUDTemplate, String("copy"), String(), false);
    ASSERT_NE(copy, nullptr);
    // Registered before the next assertion, so that an early exit still releases it.
    m_loaded.push_back(static_cast<HUDTemplate*>(copy));
    const Desc* b = static_cast<HUDTemplate*>(copy)->GetElementDesc(String("b"));
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->GetResourceName(HUDTemplate::kSlotFont).GetBuffer(), "nofont");
}

// Saving a loaded version-12 file gives its bytes back; so does a second
// round.
TEST_F(HUDTemplateFileTest, SaveOfALoadedFileIsByteEqual)
{
    HUDTemplate* t = Load("full");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetElementDescs().GetCount(), 12u);
    EXPECT_EQ(t->GetActionDescs().GetCount(), 2u);
    EXPECT_STREQ(t->GetInitialActionTag().GetBuffer(), "go");
    // These are the bytes the script wrote, so the saves are measured against an independent
    // writer and not against each other.
    const std::string original = ReadHome("Resources/HUD/full.hud");
    ASSERT_TRUE(t->Save(String((m_home + "Resources/HUD/again.hud").c_str())));
    EXPECT_EQ(ReadHome("Resources/HUD/again.hud"), original);

    Resource* again = m_factory->GetResource(kResourceTypeHUDTemplate, String("again"), String(), false);
    ASSERT_NE(again, nullptr);
    m_loaded.push_back(static_cast<HUDTemplate*>(again));
    // This save starts from the template read back from again.hud, so it also shows that the saved
    // file loads without loss.
    ASSERT_TRUE(again->Save(String((m_home + "Resources/HUD/third.hud").c_str())));
    EXPECT_EQ(ReadHome("Resources/HUD/third.hud"), original);
}

// A section end computed in 32 bits could wrap past a size near 2^32: such a
// section is refused whole; the section before it still counts.
TEST_F(HUDTemplateFileTest, SectionRunningPastItsParentIsRefused)
{
    HUDTemplate* t = Load("huge-section");
    // A damaged file still gives a template; the damage shows in the warning and in what is
    // absent.
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->GetInitialActionTag().GetBuffer(), "start");
    EXPECT_EQ(t->GetElementDescs().GetCount(), 0u);
    EXPECT_TRUE(Logged('W', "Trying to load corrupted resource file 'huge-section'"));
}

// Counts far above what their sections hold read what is there and stop.
TEST_F(HUDTemplateFileTest, CountsBeyondTheirSectionsStopAtTheData)
{
    HUDTemplate* t = Load("huge-counts");
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t->GetElementDesc(String("a")), nullptr);
    // The one complete element is kept, and no empty entries are made for the rest of the claimed
    // count.
    EXPECT_EQ(t->GetElementDescs().GetCount(), 1u);
    ASSERT_NE(t->GetActionDesc(String("go")), nullptr);
    EXPECT_EQ(t->GetActionDesc(String("go"))->commands.GetCount(), 1u);
    ASSERT_NE(t->GetTimerDesc(String("t")), nullptr);
    EXPECT_EQ(t->GetTimerDesc(String("t"))->milliseconds, 10u);
    EXPECT_TRUE(Logged('W', "Trying to load corrupted resource file 'huge-counts'"));
}

// Descendants are found through parentTag, so the table holds a chain of three, an unrelated root
// and a pair that name each other as parent.
TEST_F(HUDTemplateFileTest, RemovingADescriptionTakesItsDescendants)
{
    HUDTemplate* t = nullptr;
    ASSERT_TRUE(HUDTemplate::Create(t));
    m_loaded.push_back(t);
    const char* tags[][2] = {{"root", ""}, {"child", "root"}, {"grand", "child"}, {"other", ""},
                             {"loopA", "loopB"}, {"loopB", "loopA"}};
    for (auto& tag : tags)
        ASSERT_NE(t->AddElementDesc(String(tag[0]), HUDElement::kComponentTypeContainer), nullptr);
    for (auto& tag : tags)
        t->GetElementDesc(String(tag[0]))->parentTag = tag[1];
    // A tag already in use and an empty tag are both refused with null. Loading a file differs:
    // there such tags are renamed and the elements kept.
    EXPECT_EQ(t->AddElementDesc(String("root"), 1), nullptr);
    EXPECT_EQ(t->AddElementDesc(String(), 1), nullptr);

    t->RemoveElementDesc(String("root"));
    EXPECT_EQ(t->GetElementDesc(String("child")), nullptr);
    EXPECT_EQ(t->GetElementDesc(String("grand")), nullptr);
    EXPECT_NE(t->GetElementDesc(String("other")), nullptr);
    // Parents that loop end the walk.
    t->RemoveElementDesc(String("loopA"));
    // Of six descriptions the first removal took three and the second took both halves of the
    // loop, which leaves "other".
    EXPECT_EQ(t->GetElementDescs().GetCount(), 1u);
}

TEST_F(HUDTemplateFileTest, ReferencedResourcesAreListedOncePerTypeFilter)
{
    // Created before the load, so the template finds a font of that name and can take a reference
    // to it.
    Resource* font = m_factory->CreateResource(kResourceTypeFont, String("nofont"), true);
    ASSERT_NE(font, nullptr);
    HUDTemplate* t = Load("full");
    ASSERT_NE(t, nullptr);
    ResourceRefList all, fonts;
    EXPECT_TRUE(t->GetReferencedResources(kResourceTypeAll, all, false));
    EXPECT_TRUE(t->GetReferencedResources(kResourceTypeFont, fonts, false));
    // The type filter leaves just the font, though the same template also names textures.
    ASSERT_EQ(fonts.GetCount(), 1u);
    EXPECT_STREQ(fonts[0].name.GetBuffer(), "nofont");
    // "ghost" is named twice (a picture and a list) and listed once.
    int ghosts = 0;
    // Each comparison adds 0 or 1, so the sum is the number of textures listed under that name.
    for (uint32_t i = 0; i < all.GetCount(); ++i)
        ghosts += all[i].type == kResourceTypeTexture && all[i].name == String("ghost");
    EXPECT_EQ(ghosts, 1);
    // The template holds its own reference: the font outlives ours.
    font->Release();
    EXPECT_STREQ(t->GetElementDesc(String("btn"))->GetFont()->GetName().GetBuffer(), "nofont");
}

} // namespace
