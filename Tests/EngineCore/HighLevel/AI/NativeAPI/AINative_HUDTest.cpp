// The hud natives of the tree as a whole (creation, lookup, templates,
// defaults, focus, sounds, cursor) and of component placement and hierarchy,
// through the native table.
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDSoundPlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "HUDSoundRecorder.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// Calls script natives by name and compares their results, turned to text, with expected strings,
// then checks the same state directly on the user's HUDTree. The fixture opens the host with a
// user and keeps that user's tree; its helpers wrap elements, actions and timers in handle values
// and turn handles back into pointers. Values thus go in through a native, change the tree, and
// come back through a getter, which tests the unit conversions both ways. Steps within a test
// build on the state left by earlier ones, so their order and the rows of several tables must not
// be shuffled.
typedef std::vector<std::string> Texts;

// User 1 runs the model "Hero"; its HUD is m_tree. The game has no current
// user unless a test makes user 0.
class AINative_HUDTreeTest : public NativeFixture::Test
{
protected:
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the code below would go on with a fixture that is only half set up.
        if (HasFatalFailure())
            return;
        // The next line reads m_user, so a failure while opening has to end SetUp here. The macro
        // is needed because fatal failures do not leave the calling function by themselves.
        ASSERT_NO_FATAL_FAILURE(OpenWithUser());
        m_tree = m_user->GetHUDTree();
        ASSERT_NE(m_tree, nullptr);
        // CreationTakesTheCurrentUserAndReadsTagsByArgumentCount compares the whole list of
        // warnings, so whatever opening the host logged must be dropped first.
        LogCapture::Clear();
    }

    Value User() { return Handle(AIScriptHost::kHandleUser, m_user); }
    // The overloads pick the handle kind from the static type of the pointer. Tests of wrong kinds
    // use this by passing, say, an action where a native expects a component.
    Value Of(HUDElement* element) { return Handle(AIScriptHost::kHandleHUDComponent, element); }
    Value Of(HUDAction* action) { return Handle(AIScriptHost::kHandleHUDAction, action); }
    Value Of(HUDTimer* timer) { return Handle(AIScriptHost::kHandleHUDTimer, timer); }

    // The first result of the native as a value to pass on.
    Value First(const char* name, std::initializer_list<Value> arguments)
    {
        CallNative(name, arguments);
        // The value is returned as a copy, so a test can keep it while further natives run. A
        // native that returned nothing and one that returned nil look alike here: both give nil,
        // which can go straight into another call as a missing argument.
        return m_returned > 0 ? m_results[0] : Nil();
    }
    // What a handle value leads to; null for none.
    void* Target(const Value& value)
    {
        // A failed lookup comes back as nil, which is not a handle, so it gives null here and
        // never reaches the handle table.
        if (value.type != Value::kTypeHandle)
            return nullptr;
        const AIScriptHost::Handle* handle = m_host->GetHandle(value.handle);
        return handle ? handle->pointer : nullptr;
    }
    // Builds directly on the tree, so the placement and hierarchy tests do not depend on
    // hud.newComponent or on its tag rules.
    HUDElement* NewComponent(uint8_t kind)
    {
        HUDElement* element = m_tree->CreateElement(kind);
        // Non-fatal on purpose: the fatal gtest assertions return without a value and so do not
        // compile in a function that returns a pointer.
        EXPECT_NE(element, nullptr);
        return element;
    }
    float NumberAt(size_t index, const Texts& texts) const
    {
        // NAN for a missing result makes a following EXPECT_NEAR fail, since a comparison with NAN
        // is false. A default of 0 could pass where 0 is expected.
        return index < texts.size() ? std::strtof(texts[index].c_str(), nullptr) : NAN;
    }

    HUDTree* m_tree = nullptr;
};

// ---------------------------------------------------------------------------
// Creation, lookup and tags

TEST_F(AINative_HUDTreeTest, CreationTakesTheCurrentUserAndReadsTagsByArgumentCount)
{
    // No current user yet: nothing to create into.
    EXPECT_EQ(Call("hud.newComponent", {Nil(), Number(1)}), "nil");
    // From here on a nil user stands for user 0. The component made next therefore lands in this
    // user's tree, while m_tree, which belongs to user 1, stays empty.
    GamePlayer* current = NewUser(0, {});
    ASSERT_NE(current, nullptr);
    EXPECT_NE(Call("hud.newComponent", {Nil(), Number(4), Text("label")}), "nil");
    EXPECT_EQ(current->GetHUDTree()->GetElementCount(), 1u);
    EXPECT_EQ(m_tree->GetElementCount(), 0u);
    // The count row takes no current user.
    EXPECT_EQ(Call("hud.getComponentCount", {Nil()}), "0");

    // Kinds keep their low 8 bits; a component's tag is read from three
    // arguments on, an action's and a timer's with exactly two.
    const Value box = First("hud.newComponent", {User(), Number(260), Text("box")});
    const Value plain = First("hud.newComponent", {User(), Number(1)});
    const Value a1 = First("hud.newAction", {User(), Text("a"), Number(1)});
    // The tag "a" is still free although the call before also named it: with three arguments that
    // call made an action without a tag. Had it taken the tag, this creation would fail as a
    // duplicate.
    const Value a2 = First("hud.newAction", {User(), Text("a")});
    // A trailing nil still counts as an argument. This call has three of them, so "t" is ignored
    // and remains free for t2.
    const Value t1 = First("hud.newTimer", {User(), Text("t"), Nil()});
    const Value t2 = First("hud.newTimer", {User(), Text("t")});
    EXPECT_EQ(Call("hud.getComponentType", {box}), "4");
    EXPECT_EQ(Call("hud.getComponentTag", {box}), "'box'");
    EXPECT_EQ(Call("hud.getComponentTag", {plain}), "nil");
    EXPECT_EQ(Call("hud.getActionTag", {a1}), "nil");
    EXPECT_EQ(Call("hud.getActionTag", {a2}), "'a'");
    EXPECT_EQ(Call("hud.getTimerTag", {t1}), "nil");
    EXPECT_EQ(Call("hud.getTimerTag", {t2}), "'t'");
    // Nil is no tag, however often it is given.
    for (int i = 0; i < 2; ++i)
    {
        // Both passes succeed, because components without a tag do not collide with each other.
        // The loop leaves two more components and two more actions in the tree, which the counts
        // below include.
        EXPECT_EQ(Call("hud.getComponentTag", {First("hud.newComponent", {User(), Number(1), Nil()})}), "nil");
        EXPECT_EQ(Call("hud.getActionTag", {First("hud.newAction", {User(), Nil()})}), "nil");
    }
    // Several components have no tag by now, yet a nil tag does not find one of them.
    EXPECT_EQ(Call("hud.getComponent", {User(), Nil()}), "nil");

    // A tag in use: nil, and the tree says why.
    EXPECT_EQ(Call("hud.newComponent", {User(), Number(1), Text("box")}), "nil");
    EXPECT_EQ(Call("hud.newAction", {User(), Text("a")}), "nil");
    EXPECT_EQ(Call("hud.newTimer", {User(), Text("t")}), "nil");
    // The full list is compared, so this also shows that the successful creations and the nil tags
    // above logged no warning.
    EXPECT_EQ(LogCapture::Warnings(), (Texts{"Could not create component : tag 'box' already in use",
                                             "Could not create action : tag 'a' already in use",
                                             "Could not create timer : tag 't' already in use"}));
    // The three counts are joined as text. Components are box, plain and two from the loop, 4;
    // actions are a1, a2 and two from the loop, 4; timers are t1 and t2, 2. The refused duplicates
    // added nothing.
    EXPECT_EQ(Call("hud.getComponentCount", {User()}) + Call("hud.getActionCount", {User()}) +
                  Call("hud.getTimerCount", {User()}),
              "442");
    EXPECT_EQ(Call("hud.checkValidity", {User()}), "true");

    // A remote user builds nothing, even where the current user would serve.
    m_user->SetLocal(false);
    EXPECT_EQ(Call("hud.newComponent", {User(), Number(1)}), "nil");
    EXPECT_EQ(Call("hud.newAction", {User()}), "nil");
    // Read from the tree itself, because hud.getComponentCount answers 0 for a user that is not
    // local, whatever its tree holds.
    EXPECT_EQ(m_tree->GetElementCount(), 4u);
}

TEST_F(AINative_HUDTreeTest, LookupByIndexAndTag)
{
    m_tree->CreateElement(1, "one");
    m_tree->CreateElement(4);
    m_tree->CreateAction("go");
    m_tree->CreateTimer("tick");
    // Indices are unsigned: -1 reads as 0; the count is past the end.
    const Value first = First("hud.getComponentAt", {User(), Number(-1)});
    EXPECT_EQ(Target(first), m_tree->GetElementAt(0));
    // The fraction is cut off, not rounded: 1.9 reads as index 1. Rounding would give 2, which is
    // past the end of this tree of two components.
    EXPECT_EQ(Target(First("hud.getComponentAt", {User(), Number(1.9f)})), m_tree->GetElementAt(1));
    EXPECT_EQ(Call("hud.getComponentAt", {User(), Number(2)}), "nil");
    EXPECT_EQ(Target(First("hud.getActionAt", {User(), Number(0)})), m_tree->GetActionAt(0));
    EXPECT_EQ(Call("hud.getActionAt", {User(), Number(1)}), "nil");
    EXPECT_EQ(Target(First("hud.getTimerAt", {User(), Number(0)})), m_tree->GetTimerAt(0));
    EXPECT_EQ(Call("hud.getTimerAt", {User(), Number(1)}), "nil");

    // Every lookup is a new handle to the same component.
    const Value once = First("hud.getComponent", {User(), Text("one")});
    const Value twice = First("hud.getComponent", {User(), Text("one")});
    // The handle numbers differ though both lead to the same component, so handles have to be
    // compared by what Target gives and not by number.
    EXPECT_NE(once.handle, twice.handle);
    EXPECT_EQ(Target(once), m_tree->GetElement("one"));
    EXPECT_EQ(Target(twice), m_tree->GetElement("one"));
    EXPECT_EQ(Target(First("hud.getAction", {User(), Text("go")})), m_tree->GetAction("go"));
    EXPECT_EQ(Target(First("hud.getTimer", {User(), Text("tick")})), m_tree->GetTimer("tick"));
    EXPECT_EQ(Call("hud.getComponent", {User(), Text("two")}), "nil");
    // Tags are looked up per kind: "go" belongs to an action, so the timer lookup does not find
    // it.
    EXPECT_EQ(Call("hud.getTimer", {User(), Text("go")}), "nil");
}

TEST_F(AINative_HUDTreeTest, TemplateInstancesComeAndGo)
{
    HUDTemplate* menu = Named<HUDTemplate>(kResourceTypeHUDTemplate, "Menu");
    ASSERT_NE(menu->AddElementDesc(String("panel"), 1), nullptr);
    HUDTemplate::ElementDesc* label = menu->AddElementDesc(String("label"), 4);
    ASSERT_NE(label, nullptr);
    // The parent is named by its tag within the template, without an instance prefix. The prefix
    // is put in front when an instance is made.
    label->parentTag = String("panel");
    ASSERT_NE(menu->AddActionDesc(String("show")), nullptr);

    // The refused rows come first and the one that succeeds last. The count of 2 checked
    // afterwards is then exactly one instance, panel and label, and shows that the refused calls
    // left no parts behind.
    const struct
    {
        Value name;
        Value prefix;
        const char* result;
    } cases[] = {
        {Text(""), Text("n"), "false"},     {Nil(), Text("n"), "false"},        {Text("Missing"), Text("n"), "false"},
        {Text("Menu"), Nil(), "false"},     {Text("Menu"), Text("m"), "true"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Call("hud.newTemplateInstance", {User(), c.name, c.prefix}), c.result) << Describe(c.name);
    // Template and prefix are both good here. The call fails because the nil user falls back to
    // the current user, and this test has none.
    EXPECT_EQ(Call("hud.newTemplateInstance", {Nil(), Text("Menu"), Text("n")}), "false");
    ASSERT_EQ(m_tree->GetElementCount(), 2u);
    // An instance's tags are the prefix, a dot and the template's tag, so prefix "m" and tag
    // "label" give "m.label".
    EXPECT_EQ(Call("hud.getComponentTag", {Of(m_tree->GetElement("m.label"))}), "'m.label'");

    // A missing prefix destroys nothing; the instance's prefix all of it.
    Call("hud.destroyTemplateInstance", {User(), Nil()});
    // No instance has the prefix "n", since the table's calls that used it were refused.
    // Destroying by it must leave both parts of "m" alone.
    Call("hud.destroyTemplateInstance", {User(), Text("n")});
    EXPECT_EQ(m_tree->GetElementCount(), 2u);
    Call("hud.destroyTemplateInstance", {User(), Text("m")});
    // The sum covers the template's "show" action as well, so an instance whose elements went but
    // whose action stayed would fail here.
    EXPECT_EQ(m_tree->GetElementCount() + m_tree->GetActionCount(), 0u);
}

// ---------------------------------------------------------------------------
// Defaults, focus, outputs, sounds and cursor

TEST_F(AINative_HUDTreeTest, DefaultFontAndShadowColour)
{
    Named<GFXFont>(kResourceTypeFont, "Main");
    // Each row starts from the font the row before left. "Missing" still shows 'Main' because the
    // first row set it, and "Main" is set again before the nil row so that nil has a font to
    // clear.
    const struct
    {
        Value font;
        const char* result;
        const char* name;
    } cases[] = {
        {Text("Main"), "true", "'Main'"},
        {Text("Missing"), "false", "'Main'"}, // an unknown font keeps the old one
        {Text(""), "true", "''"},
        {Text("Main"), "true", "'Main'"},
        {Nil(), "true", "''"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Call("hud.setDefaultFont", {User(), c.font}), c.result) << Describe(c.font);
        EXPECT_EQ(Call("hud.getDefaultFontName", {User()}), c.name) << Describe(c.font);
    }
    // The one row that serves a remote user; the name getter does not.
    m_user->SetLocal(false);
    EXPECT_EQ(Call("hud.setDefaultFont", {User(), Text("Main")}), "true");
    // Asked of the tree, because the name getter gives '' for a remote user even when the font was
    // set.
    EXPECT_EQ(m_tree->GetDefaultFont()->GetName(), String("Main"));
    EXPECT_EQ(Call("hud.getDefaultFontName", {User()}), "''");
    m_user->SetLocal(true);
    // A nil user is not the same as a remote one: with no current user to fall back to, there is
    // no tree to set the font on.
    EXPECT_EQ(Call("hud.setDefaultFont", {Nil(), Text("Main")}), "false");

    // Components are not masked: alpha 256 spills into blue.
    Call("hud.setDefaultTextShadowColor", {User(), Number(0), Number(0), Number(0), Number(256)});
    // The colour is packed as red << 24, green << 16, blue << 8 and alpha. 256 is 0x100, so as
    // alpha it sets the lowest bit of blue and leaves the alpha byte at 0.
    EXPECT_EQ(m_tree->GetDefaultTextShadowColor(), 0x00000100u);
    Call("hud.setDefaultTextShadowColor", {User(), Number(255), Number(128.9f), Number(-1), Number(7)});
    // 128.9 is cut to 128, or 0x80. Blue -1 is all ones, and shifted by 8 it gives 0xFFFFFF00,
    // which covers red and green too. With alpha 7 the result is 0xFFFFFF07, and the 0x80 of green
    // can no longer be seen.
    EXPECT_EQ(m_tree->GetDefaultTextShadowColor(), 0xFFFFFF07u);
    Call("hud.setDefaultTextShadowColor", {User(), Number(255), Number(128.9f), Number(0), Number(7)});
    // With blue 0 nothing spills over: the packed value is 0xFF800007 and the getter splits it
    // back into four bytes. Green comes back as 128, since its fraction was lost on the way in.
    EXPECT_EQ(Call("hud.getDefaultTextShadowColor", {User()}), "255,128,0,7");
}

TEST_F(AINative_HUDTreeTest, FocusAndOffscreenOutputNames)
{
    HUDElement* button = NewComponent(HUDElement::kComponentTypeButton);
    HUDElement* label = NewComponent(HUDElement::kComponentTypeLabel);
    button->SetActive(true);
    label->SetActive(true);
    // Both components are active, and the button alone gets this flag, so being inactive cannot be
    // the reason why the label is refused below.
    button->SetFlag(HUDElement::kFlagFocusable, true);
    EXPECT_EQ(Call("hud.setFocus", {Of(button)}), "true");
    // A label cannot take it: the button keeps it.
    EXPECT_EQ(Call("hud.setFocus", {Of(label)}), "false");
    EXPECT_EQ(m_tree->GetFocusedElement(), button);
    EXPECT_EQ(Call("hud.killFocus", {User()}), "true");
    EXPECT_EQ(m_tree->GetFocusedElement(), nullptr);

    // Under a model filed in Common, the component's output name is put
    // under the folder; the enabling row takes the name as given.
    End();
    // The running model decides which folder a name is put under, so a second script call is begun
    // below on an instance of this one. No stored handle value crosses over: User and Of are
    // called afresh for each native.
    AIModel* filed = NewModel("Common/Panel", {});
    Object* holder = NewObject(2, {filed});
    const String& loadingPath = Kernel::GetInstance()->GetResourceLoadingPath();
    // The resource is registered with the loading path in front, while the tree later knows the
    // output as plain "Common/Map". An empty path adds "" in place of its buffer.
    Named<GFXRenderMap>(kResourceTypeRenderMap,
                        std::string(loadingPath.IsEmpty() ? "" : loadingPath.GetBuffer()) + "Common/Map");
    Begin(holder->GetAIController()->GetAIInstanceAt(0));
    EXPECT_EQ(Call("hud.setComponentOffscreenOutput", {Of(label), Text("Map")}), "true");
    ASSERT_NE(m_tree->GetOutput("Common/Map"), nullptr);
    // The component's call turned "Map" into "Common/Map", but this native does not add the
    // folder. "Map" therefore matches no output, and the full name in the next call does.
    EXPECT_EQ(Call("hud.enableOffscreenOutput", {User(), Text("Map"), Boolean(false)}), "false");
    EXPECT_EQ(Call("hud.enableOffscreenOutput", {User(), Text("Common/Map"), Boolean(false)}), "true");
    // The screen started with two roots, button and label. The label now belongs to the output,
    // which leaves the button.
    EXPECT_EQ(m_tree->GetRootCount(), 1u);
    // Back to the screen; a second time there is no output holding it.
    EXPECT_EQ(Call("hud.setComponentOffscreenOutput", {Of(label), Nil()}), "true");
    EXPECT_EQ(Call("hud.setComponentOffscreenOutput", {Of(label), Text("")}), "false");
    EXPECT_EQ(m_tree->GetRootCount(), 2u);
    // The label was the output's one component, and taking it off leaves no empty output in the
    // tree, even though the output had been disabled by name.
    EXPECT_EQ(m_tree->GetOutputCount(), 0u);
}


TEST_F(AINative_HUDTreeTest, SoundsByIndexWithScriptUnits)
{
    HUDSoundRecorder::Player player;
    // Declared after the player it points to. Locals are destroyed in reverse order, so the
    // attachment ends while the player still exists; swapping the two lines would break that.
    const HUDSoundRecorder::Attached attached(m_tree, &player);
    SoundBank* bank = Named<SoundBank>(kResourceTypeSoundBank, "Bells");
    SNDSound* beep = Named<SNDSound>(kResourceTypeSound, "Beep");
    SNDSound* gong = Named<SNDSound>(kResourceTypeSound, "Gong");
    ASSERT_TRUE(bank->SetSound(0, beep));
    // Slot 1 stays empty between two filled ones, so the calls below can tell an empty slot inside
    // the bank from an index such as 3 that was never set.
    ASSERT_TRUE(bank->SetSound(2, gong));

    EXPECT_EQ(Call("hud.setSoundBank", {User(), Text("Missing")}), "false");
    EXPECT_EQ(Call("hud.setSoundBank", {User(), Text("Bells")}), "true");
    EXPECT_EQ(Call("hud.getSoundBankName", {User()}), "'Bells'");

    // Volumes 0..255 clamped to 0..1; without a fade argument, at once.
    Call("hud.playSound", {User(), Number(2), Number(510), Boolean(true)});
    // Slot 1 has no sound, so nothing is played. That is why three calls leave two entries in the
    // recorder.
    Call("hud.playSound", {User(), Number(1), Number(100), Boolean(false)});
    // The unsigned index turns -1 into 0, so this plays the sound in slot 0.
    Call("hud.playSound", {User(), Number(-1), Number(255), Boolean(false), Number(1000)});
    ASSERT_EQ(player.played.size(), 2u);
    EXPECT_EQ(player.played[0].sound, gong);
    // 510 / 255 is 2, which is clamped to 1.
    EXPECT_EQ(player.played[0].volume, 1.0f);
    EXPECT_TRUE(player.played[0].loop);
    // A fade of 1000 ms starts silent and rises by 1 a second.
    EXPECT_EQ(player.played[1].sound, beep);
    EXPECT_EQ(player.played[1].volume, 0.0f);
    EXPECT_FLOAT_EQ(m_tree->GetSoundInfo(0).fadeSpeed, 1.0f);

    // Progress is scaled to 0..255 like the volumes, so 127.5 is half of the sound. Index -1 again
    // reads as 0, and the empty slot 1 and the unset slot 3 both give an empty name.
    const struct
    {
        const char* name;
        float index;
        const char* result;
    } reads[] = {
        {"hud.isSoundPlaying", 2, "true"},         {"hud.isSoundPlaying", 1, "false"},
        {"hud.isSoundPaused", 2, "false"},         {"hud.getSoundPlaybackProgress", 2, "127.5"},
        {"hud.getSoundName", -1, "'Beep'"},        {"hud.getSoundName", 2, "'Gong'"},
        {"hud.getSoundName", 1, "''"},             {"hud.getSoundName", 3, "''"},
    };
    for (const auto& r : reads)
        EXPECT_EQ(Call(r.name, {User(), Number(r.index)}), r.result) << r.name << " " << r.index;

    Call("hud.setSoundVolume", {User(), Number(2), Number(51), Number(500)});
    // 51 / 255 is 0.2. The stored volume has this value right after the call, even with the extra
    // argument of 500.
    EXPECT_FLOAT_EQ(m_tree->GetSoundInfo(2).volume, 0.2f);
    Call("hud.setSoundVolume", {User(), Number(2), Number(-3)});
    // A negative volume is clamped to 0 and not taken as its absolute value.
    EXPECT_EQ(m_tree->GetSoundInfo(2).volume, 0.0f);
    Call("hud.stopAllSounds", {User()});
    EXPECT_EQ(Call("hud.isSoundPlaying", {User(), Number(2)}), "false");

    // "" clears the bank; nil falls back to the current user, none here.
    EXPECT_EQ(Call("hud.setSoundBank", {Nil(), Text("")}), "false");
    EXPECT_EQ(Call("hud.setSoundBank", {User(), Text("")}), "true");
    EXPECT_EQ(m_tree->GetSoundBank(), nullptr);
}

TEST_F(AINative_HUDTreeTest, CursorInPercentOfTheViewport)
{
    Call("hud.setCursorPosition", {User(), Number(0), Number(100)});
    // Percent map to -1..1 by p / 50 - 1, so 0 gives -1 and 100 gives 1. The getter applies the
    // reverse and returns the original percent.
    EXPECT_EQ(m_tree->GetCursorPosition(), Vector2(-1.0f, 1.0f));
    EXPECT_EQ(Call("hud.getCursorPosition", {User()}), "0,100");
    Call("hud.setCursorVisible", {User(), Boolean(false)});
    EXPECT_FALSE(m_tree->IsCursorVisible());
    Call("hud.setCursorVisible", {User(), Number(0)});
    // The number 0 counts as true for a boolean argument. The cursor was hidden just before, so
    // taking 0 for false would leave it hidden.
    EXPECT_TRUE(m_tree->IsCursorVisible());
    // Signed, low 8 bits.
    Call("hud.forceCursorShape", {User(), Number(-1)});
    // -1 keeps its low 8 bits and becomes 255. Unlike the indices, a negative number is not turned
    // into 0 here. In the next call 263 is 256 + 7, which leaves 7.
    EXPECT_EQ(m_tree->GetInputState().forcedCursorShape, 255);
    Call("hud.forceCursorShape", {User(), Number(263)});
    EXPECT_EQ(m_tree->GetInputState().forcedCursorShape, 7);
}

TEST_F(AINative_HUDTreeTest, WithoutALocalUserTheTreeNativesGiveTheirDefaults)
{
    // One object of each kind, so the defaults differ from what a good user would give: a count of
    // 0 against 1, and nil against the component tagged "one".
    m_tree->CreateElement(1, "one");
    m_tree->CreateAction("go");
    m_tree->CreateTimer("tick");
    // Natives that create or set something stand here too if they return a result, because their
    // refusal shows in that result.
    const struct
    {
        const char* name;
        std::string defaults;
    } getters[] = {
        {"hud.checkValidity", "false"},
        {"hud.newTemplateInstance", "false"},
        {"hud.newComponent", "nil"},
        {"hud.newAction", "nil"},
        {"hud.newTimer", "nil"},
        {"hud.getComponentCount", "0"},
        {"hud.getActionCount", "0"},
        {"hud.getTimerCount", "0"},
        {"hud.getComponentAt", "nil"},
        {"hud.getActionAt", "nil"},
        {"hud.getTimerAt", "nil"},
        {"hud.getComponent", "nil"},
        {"hud.getAction", "nil"},
        {"hud.getTimer", "nil"},
        {"hud.setDefaultFont", "false"},
        {"hud.getDefaultFontName", "''"},
        {"hud.getDefaultTextShadowColor", "0,0,0,0"},
        {"hud.killFocus", "false"},
        {"hud.enableOffscreenOutput", "false"},
        {"hud.setSoundBank", "false"},
        {"hud.getSoundBankName", "''"},
        {"hud.getSoundPlaybackProgress", "0"},
        {"hud.isSoundPlaying", "false"},
        {"hud.isSoundPaused", "false"},
        {"hud.getSoundName", "''"},
        {"hud.getCursorPosition", "50,50"},
    };
    // Colour and cursor get values unlike the defaults. A getter that read this tree would give
    // 1,2,3,4 or 10,20, where 0,0,0,0 and 50,50 are expected.
    m_tree->SetDefaultTextShadowColor(0x01020304u);
    Call("hud.setCursorPosition", {User(), Number(10), Number(20)});
    // One argument list serves all rows. "one" is the tag of an existing component, so
    // hud.getComponent would find it if a bad user handle were taken for a good one.
    for (const auto& getter : getters)
        ExpectBadHandlesGive(getter.name, {User(), Text("one"), Text("x")}, 0, getter.defaults);

    const char* setters[] = {"hud.destroyTemplateInstance", "hud.setInitialAction", "hud.setDefaultTextShadowColor",
                             "hud.playSound", "hud.pauseSound", "hud.resumeSound", "hud.stopSound",
                             "hud.stopAllSounds", "hud.setSoundVolume", "hud.setCursorVisible",
                             "hud.setCursorPosition", "hud.forceCursorShape"};
    // These natives return nothing, so the empty result alone proves little. The proof is in the
    // checks after the loop, which find colour, cursor and shape as they were.
    for (const char* setter : setters)
        ExpectBadHandlesGive(setter, {User(), Number(0), Number(0), Number(0), Number(0)}, 0, "");
    EXPECT_EQ(m_tree->GetDefaultTextShadowColor(), 0x01020304u);
    EXPECT_TRUE(m_tree->IsCursorVisible());
    // Compared with a freshly constructed input state, so the test does not fix the number that
    // stands for no forced shape.
    EXPECT_EQ(m_tree->GetInputState().forcedCursorShape, HUDInputState().forcedCursorShape);
    EXPECT_EQ(Call("hud.getCursorPosition", {User()}), "10,20");

    // A remote user counts as none: the same defaults through its own handle
    // (setDefaultFont, which serves it, aside).
    m_user->SetLocal(false);
    for (const auto& getter : getters)
    {
        if (std::string(getter.name) != "hud.setDefaultFont")
        {
            EXPECT_EQ(Call(getter.name, {User(), Text("one"), Text("x")}), getter.defaults) << getter.name;
        }
    }
    m_user->SetLocal(true);
    // Still the three objects made at the start: the creating natives ran in both loops, with bad
    // handles and for a remote user, and added nothing.
    EXPECT_EQ(m_tree->GetElementCount() + m_tree->GetActionCount() + m_tree->GetTimerCount(), 3u);
}

// Natives of one component, action or timer handle: the sweep (its
// "another kind" is a timer, so timers get a component instead).
TEST_F(AINative_HUDTreeTest, BadObjectHandlesGiveTheDefaults)
{
    HUDElement* element = m_tree->CreateElement(1, "one");
    HUDAction* action = m_tree->CreateAction("go");
    HUDTimer* timer = m_tree->CreateTimer("tick");
    ExpectBadHandlesGive("hud.getComponentTag", {Of(element)}, 0, "nil");
    ExpectBadHandlesGive("hud.getActionTag", {Of(action)}, 0, "nil");
    ExpectBadHandlesGive("hud.setFocus", {Of(element)}, 0, "false");
    ExpectBadHandlesGive("hud.destroyComponent", {Of(element)}, 0, "");
    ExpectBadHandlesGive("hud.destroyAction", {Of(action)}, 0, "");
    // Shows first that the good handle works. Otherwise the nil results in the loop could come
    // from a native that fails for all handles.
    ASSERT_EQ(Call("hud.getTimerTag", {Of(timer)}), "'tick'");
    // Written out by hand to cover handle 0, a number beyond the handle table, a plain number
    // instead of a handle, and a handle of another kind.
    for (const Value& bad : {HandleNumber(0), HandleNumber(m_host->GetHandleCount() + 100), Number(1), Of(element)})
    {
        EXPECT_EQ(Call("hud.getTimerTag", {bad}), "nil") << Describe(bad);
        EXPECT_EQ(Call("hud.destroyTimer", {bad}), "") << Describe(bad);
    }
    // An action where a component is expected and the reverse.
    Call("hud.destroyComponent", {Of(action)});
    Call("hud.destroyAction", {Of(element)});
    EXPECT_EQ(Call("hud.getComponentTag", {Of(action)}), "nil");
    // setInitialAction without an action starts nothing.
    Call("hud.setInitialAction", {User(), Of(element)});
    EXPECT_EQ(m_tree->GetRunningActionCount(), 0u);
    // One of each is left, so the destroy calls with bad or wrong handles removed nothing.
    EXPECT_EQ(m_tree->GetElementCount() + m_tree->GetActionCount() + m_tree->GetTimerCount(), 3u);
}

// ---------------------------------------------------------------------------
// Placement and hierarchy

TEST_F(AINative_HUDTreeTest, PlacementInPercentDegreesAndBytes)
{
    HUDElement* c = NewComponent(HUDElement::kComponentTypeLabel);
    // For z-order 300 keeps its low 8 bits, 300 - 256 = 44, and -1 becomes 255. For the origin 258
    // gives 2 in the same way, but -3 becomes 0. A rotation of 720 is two full turns and comes
    // back as 0.
    const struct
    {
        const char* setter;
        std::vector<float> values;
        const char* getter;
        const char* result;
    } cases[] = {
        {"hud.setComponentPosition", {50, 50}, "hud.getComponentPosition", "50,50"},
        {"hud.setComponentPosition", {0, 100}, "hud.getComponentPosition", "0,100"},
        {"hud.setComponentSize", {50, 25}, "hud.getComponentSize", "50,25"},
        {"hud.setComponentRotation", {720}, "hud.getComponentRotation", "0"},
        {"hud.setComponentZOrder", {300}, "hud.getComponentZOrder", "44"},
        {"hud.setComponentZOrder", {-1}, "hud.getComponentZOrder", "255"},
        // The origin is unsigned: a negative one is 0.
        {"hud.setComponentOrigin", {258}, "hud.getComponentOrigin", "2"},
        {"hud.setComponentOrigin", {-3}, "hud.getComponentOrigin", "0"},
    };
    for (const auto& c2 : cases)
    {
        const Value first = c2.values.size() > 0 ? Number(c2.values[0]) : Nil();
        // Setters with one value get nil as an extra argument, so one call form fits both the
        // single and the paired rows.
        const Value second = c2.values.size() > 1 ? Number(c2.values[1]) : Nil();
        Call(c2.setter, {Of(c), first, second});
        EXPECT_EQ(Call(c2.getter, {Of(c)}), c2.result) << c2.setter << " " << c2.values[0];
    }
    // The last position row was 0,100, which is (-1, 1) in the tree's own units. This and the
    // z-order check catch a setter and a getter that are wrong in ways that cancel out.
    EXPECT_EQ(c->GetPosition(), Vector2(-1.0f, 1.0f));
    EXPECT_EQ(c->GetZOrder(), 255);

    // Reduced by the float remainder of a turn, sign kept.
    const struct
    {
        float degrees;
        float radians;
        float back;
    } turns[] = {{370, 0.1745329f, 10}, {-370, -0.1745329f, -10}, {90, 1.5707964f, 90}};
    // 370 leaves 10 degrees, or 0.1745329 radians, and -370 leaves -10 and not 350. The tree holds
    // radians and the getter converts back to degrees, so the tolerances allow for float error.
    for (const auto& t : turns)
    {
        Call("hud.setComponentRotation", {Of(c), Number(t.degrees)});
        EXPECT_NEAR(c->GetRotation(), t.radians, 1e-5f) << t.degrees;
        EXPECT_NEAR(NumberAt(0, CallNative("hud.getComponentRotation", {Of(c)})), t.back, 1e-3f) << t.degrees;
    }
}

TEST_F(AINative_HUDTreeTest, StateFlagsAndClipping)
{
    HUDElement* c = NewComponent(HUDElement::kComponentTypeContainer);
    const struct
    {
        const char* setter;
        const char* getter; // null: no getter; the flag is read directly
        uint32_t flag;
    } cases[] = {
        {"hud.setComponentVisible", "hud.isComponentVisible", HUDElement::kFlagVisible},
        {"hud.setComponentActive", "hud.isComponentActive", HUDElement::kFlagActive},
        {"hud.setComponentAspectInvariant", "hud.isComponentAspectInvariant", HUDElement::kFlagAspectInvariant},
        {"hud.setComponentIgnoredByMouse", "hud.isComponentIgnoredByMouse", HUDElement::kFlagIgnoredByMouse},
        {"hud.setComponentAdjustedToNearestPixels", nullptr, HUDElement::kFlagPixelAdjusted},
    };
    for (const auto& f : cases)
    {
        // 0 comes after true, when the flag is already set. A native that took 0 for false would
        // clear it and fail here.
        for (const Value& on : {Boolean(true), Number(0)})
        {
            Call(f.setter, {Of(c), on});
            EXPECT_TRUE(c->HasFlags(f.flag)) << f.setter;
            if (f.getter)
            {
                EXPECT_EQ(Call(f.getter, {Of(c)}), "true") << f.getter;
            }
        }
        // Nil is the value that clears the flag here. It runs after the loop has left the flag
        // set, so the change can be seen.
        Call(f.setter, {Of(c), Nil()});
        EXPECT_FALSE(c->HasFlags(f.flag)) << f.setter;
        if (f.getter)
        {
            EXPECT_EQ(Call(f.getter, {Of(c)}), "false") << f.getter;
        }
    }
    Call("hud.setContainerClipChildren", {Of(c), Boolean(true)});
    // Clipping is kept in the flags of the component's kind, apart from the common flags the table
    // tests with HasFlags.
    EXPECT_EQ(c->GetKindFlags() & HUDElement::kContainerClipChildren, HUDElement::kContainerClipChildren);
    EXPECT_EQ(Call("hud.getContainerClipChildren", {Of(c)}), "true");
    Call("hud.setContainerClipChildren", {Of(c), Boolean(false)});
    EXPECT_EQ(Call("hud.getContainerClipChildren", {Of(c)}), "false");

    // Hiding, deactivating or shrinking to nothing the focused component
    // drops the focus.
    for (const char* setter : {"hud.setComponentVisible", "hud.setComponentActive", "hud.setComponentSize"})
    {
        // The setter of the previous pass cleared a flag or the size, and either would keep the
        // component from holding the focus, so all of them are restored before SetFocus.
        c->SetFlag(HUDElement::kFlagVisible | HUDElement::kFlagActive | HUDElement::kFlagFocusable, true);
        c->SetSize(Vector2(1.0f, 1.0f));
        ASSERT_TRUE(m_tree->SetFocus(c));
        // One argument list fits all three setters: nil clears the visible or active flag, and two
        // nils as a size give 0 by 0.
        Call(setter, {Of(c), Nil(), Nil()});
        EXPECT_EQ(m_tree->GetFocusedElement(), nullptr) << setter;
    }
}

TEST_F(AINative_HUDTreeTest, ContainersTakeChildrenOfTheirOwnTreeOnly)
{
    HUDElement* root = NewComponent(HUDElement::kComponentTypeContainer);
    HUDElement* box = NewComponent(HUDElement::kComponentTypeContainer);
    HUDElement* list = NewComponent(HUDElement::kComponentTypeList);
    HUDElement* c = NewComponent(HUDElement::kComponentTypeLabel);
    HUDAction* action = m_tree->CreateAction();
    GamePlayer* other = NewUser(2, {});
    HUDElement* foreign = other->GetHUDTree()->CreateElement(HUDElement::kComponentTypeContainer);
    // The rows run in order on one hierarchy. Once c is in box and box is in root, putting root
    // into box would close a loop and is refused. Then c moves to root, the action detaches it,
    // and the last nil finds no parent left to leave.
    const struct
    {
        HUDElement* child;
        Value container;
        const char* result;
        HUDElement* parent;
    } cases[] = {
        {c, Of(c), "false", nullptr},          // itself
        {c, Of(list), "false", nullptr},       // lists take children through their cells
        {c, Nil(), "false", nullptr},          // a root has no parent to leave
        {c, Of(foreign), "false", nullptr},    // another user's HUD
        {c, Of(box), "true", box},
        {box, Of(root), "true", root},
        {root, Of(c), "false", nullptr},       // a label is no container
        {root, Of(box), "false", nullptr},     // a loop
        {c, Of(root), "true", root},           // moves from box to root
        {c, Of(action), "true", nullptr},      // an action is no container: detaches
        {c, Nil(), "false", nullptr},
    };
    for (const auto& k : cases)
    {
        EXPECT_EQ(Call("hud.setComponentContainer", {Of(k.child), k.container}), k.result)
            << Describe(k.container);
        // Checked for refused rows as well, so a call that answers false but still moves the child
        // is caught.
        EXPECT_EQ(k.child->GetParent(), k.parent) << Describe(k.container);
    }
    // The roots are root, list and c, which the action row detached. box stays under root, and the
    // foreign container is in another tree.
    EXPECT_EQ(m_tree->GetRootCount(), 3u);
    EXPECT_EQ(Target(First("hud.getComponentContainer", {Of(box)})), root);
    EXPECT_EQ(Call("hud.getComponentContainer", {Of(root)}), "nil");

    // Children by unsigned index, in z-order.
    Call("hud.setComponentContainer", {Of(c), Of(root)});
    // Components start with z-order 127, so at 0 c sorts before box although it was added later.
    // Index 0, which is also what -1 reads as, is then c, and index 1 is box.
    c->SetZOrder(0);
    EXPECT_EQ(Call("hud.getContainerChildCount", {Of(root)}), "2");
    EXPECT_EQ(Target(First("hud.getContainerChildAt", {Of(root), Number(-1)})), c);
    EXPECT_EQ(Target(First("hud.getContainerChildAt", {Of(root), Number(1)})), box);
    EXPECT_EQ(Call("hud.getContainerChildAt", {Of(root), Number(2)}), "nil");
    // c is a label, so it has no children to give, and index 0 is nil instead of an error.
    EXPECT_EQ(Call("hud.getContainerChildAt", {Of(c), Number(0)}), "nil");

    // Only roots go offscreen.
    EXPECT_EQ(Call("hud.setComponentOffscreenOutput", {Of(c), Text("Map")}), "false");
    EXPECT_EQ(m_tree->GetOutputCount(), 0u);
}

TEST_F(AINative_HUDTreeTest, ScreenSpaceCornersAndMatching)
{
    // With a viewport over the whole screen, percent of the viewport and percent of the screen are
    // the same, so the expected corners follow from position and size alone.
    m_tree->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    HUDElement* c = NewComponent(HUDElement::kComponentTypeLabel);
    HUDElement* o = NewComponent(HUDElement::kComponentTypeLabel);
    Call("hud.setComponentPosition", {Of(c), Number(25), Number(75)});
    Call("hud.setComponentSize", {Of(c), Number(20), Number(10)});
    // o gets another width than c. If a match native used o's own size, the result would be off by
    // half of it.
    Call("hud.setComponentSize", {Of(o), Number(10), Number(10)});
    // c is centred at 25,75 and is 20 by 10, so it reaches 10 to the sides and 5 up and down: x is
    // 15 or 35, y is 70 or 80. y grows upwards, as the top corners have the larger one.
    const struct
    {
        const char* getter;
        const char* match;
        float x, y;
    } corners[] = {
        {"hud.getComponentScreenSpaceCenter", "hud.matchComponentScreenSpaceCenter", 25, 75},
        {"hud.getComponentScreenSpaceBottomLeftCorner", "hud.matchComponentScreenSpaceBottomLeftCorner", 15, 70},
        {"hud.getComponentScreenSpaceTopLeftCorner", "hud.matchComponentScreenSpaceTopLeftCorner", 15, 80},
        {"hud.getComponentScreenSpaceBottomRightCorner", "hud.matchComponentScreenSpaceBottomRightCorner", 35, 70},
        {"hud.getComponentScreenSpaceTopRightCorner", "hud.matchComponentScreenSpaceTopRightCorner", 35, 80},
    };
    for (const auto& k : corners)
    {
        const Texts point = CallNative(k.getter, {Of(c)});
        ASSERT_EQ(point.size(), 2u) << k.getter;
        EXPECT_NEAR(NumberAt(0, point), k.x, 1e-3f) << k.getter;
        EXPECT_NEAR(NumberAt(1, point), k.y, 1e-3f) << k.getter;
        // o's anchor (its centre) lands on the corner; a bad other moves nothing.
        Call(k.match, {Of(o), Of(c)});
        const Texts moved = CallNative("hud.getComponentPosition", {Of(o)});
        EXPECT_NEAR(NumberAt(0, moved), k.x, 1e-3f) << k.match;
        EXPECT_NEAR(NumberAt(1, moved), k.y, 1e-3f) << k.match;
        Call(k.match, {Of(o), Nil()});
        Call(k.match, {Of(o), Of(m_tree->CreateAction())});
        // Compared as exact text with the position read before, because a refused match must not
        // rewrite the position even by a rounding error.
        EXPECT_EQ(CallNative("hud.getComponentPosition", {Of(o)}), moved) << k.match;
    }
}

TEST_F(AINative_HUDTreeTest, BadComponentHandlesGiveTheDefaultsAndChangeNothing)
{
    HUDElement* c = NewComponent(HUDElement::kComponentTypeContainer);
    HUDElement* child = NewComponent(HUDElement::kComponentTypeLabel);
    // With a child present the real count is 1 and index 0 is valid, so the defaults 0 and nil
    // cannot be mistaken for true answers about c.
    c->AddChild(child);
    const struct
    {
        const char* name;
        std::string defaults;
    } getters[] = {
        {"hud.getComponentType", "nil"},
        {"hud.getComponentZOrder", "nil"},
        {"hud.setComponentContainer", "false"},
        {"hud.getComponentContainer", "nil"},
        {"hud.getComponentOrigin", "0"},
        {"hud.setComponentOffscreenOutput", "false"},
        {"hud.getComponentPosition", "50,50"},
        {"hud.getComponentSize", "0,0"},
        {"hud.getComponentRotation", "0"},
        {"hud.isComponentVisible", "false"},
        {"hud.isComponentActive", "false"},
        {"hud.isComponentAspectInvariant", "false"},
        {"hud.isComponentIgnoredByMouse", "false"},
        {"hud.getComponentScreenSpaceCenter", "nil,nil"},
        {"hud.getComponentScreenSpaceBottomLeftCorner", "nil,nil"},
        {"hud.getComponentScreenSpaceTopLeftCorner", "nil,nil"},
        {"hud.getComponentScreenSpaceBottomRightCorner", "nil,nil"},
        {"hud.getComponentScreenSpaceTopRightCorner", "nil,nil"},
        {"hud.getContainerChildCount", "0"},
        {"hud.getContainerChildAt", "nil"},
        {"hud.getContainerClipChildren", "false"},
    };
    for (const auto& getter : getters)
        ExpectBadHandlesGive(getter.name, {Of(c), Number(0)}, 0, getter.defaults);

    c->SetFlag(HUDElement::kFlagVisible | HUDElement::kFlagActive, true);
    // Taken after the getter sweep and before the setters. Position, size and flags are compared
    // with this snapshot, the other properties with the values a new component starts with.
    const Vector2 position = c->GetPosition(), size = c->GetSize();
    const uint32_t flags = c->GetFlags();
    const char* setters[] = {"hud.setComponentZOrder",
                             "hud.setComponentOrigin",
                             "hud.setComponentPosition",
                             "hud.setComponentSize",
                             "hud.setComponentRotation",
                             "hud.setComponentVisible",
                             "hud.setComponentActive",
                             "hud.setComponentAspectInvariant",
                             "hud.setComponentIgnoredByMouse",
                             "hud.setComponentAdjustedToNearestPixels",
                             "hud.matchComponentScreenSpaceCenter",
                             "hud.matchComponentScreenSpaceBottomLeftCorner",
                             "hud.matchComponentScreenSpaceTopLeftCorner",
                             "hud.matchComponentScreenSpaceBottomRightCorner",
                             "hud.matchComponentScreenSpaceTopRightCorner",
                             "hud.setContainerClipChildren"};
    for (const char* setter : setters)
        ExpectBadHandlesGive(setter, {Of(c), Number(7), Number(9)}, 0, "");
    // A bad component given as the container does not detach the child.
    ExpectBadHandlesGive("hud.setComponentContainer", {Of(child), Nil()}, 0, "false");
    // A nil container is the request to detach, so the parent would be gone if one of the bad
    // handles had been taken for the child.
    EXPECT_EQ(child->GetParent(), c);
    EXPECT_EQ(c->GetPosition(), position);
    EXPECT_EQ(c->GetSize(), size);
    EXPECT_EQ(c->GetRotation(), 0.0f);
    // 127 is the starting z-order. The setters were given 7 and 9, so either number here would
    // mean that a write went through.
    EXPECT_EQ(c->GetZOrder(), 127);
    EXPECT_EQ(c->GetOrigin(), 0);
    EXPECT_EQ(c->GetFlags(), flags);
    EXPECT_EQ(c->GetKindFlags(), 0);
}

// ---------------------------------------------------------------------------
// Destruction within one script call

TEST_F(AINative_HUDTreeTest, HandlesToDestroyedThingsAreBadForTheRestOfTheCall)
{
    const Value box = First("hud.newComponent", {User(), Number(1)});
    const Value child = First("hud.newComponent", {User(), Number(4)});
    EXPECT_EQ(Call("hud.setComponentContainer", {child, box}), "true");
    // A second handle to the child, reached through its parent. Destroying box has to end this one
    // too, although it was not the handle given to the destroy call.
    const Value again = First("hud.getContainerChildAt", {box, Number(0)});
    const Value action = First("hud.newAction", {User(), Text("a")});
    const Value action2 = First("hud.getAction", {User(), Text("a")});
    const Value timer = First("hud.newTimer", {User(), Text("t")});
    const Value timer2 = First("hud.getTimerAt", {User(), Number(0)});

    // Takes the child with it: the tree is empty afterwards, although no call destroys the child
    // by a working handle.
    Call("hud.destroyComponent", {box});
    Call("hud.destroyAction", {action});
    Call("hud.destroyTimer", {timer});
    // Every handle to them, the child's and the second ones included, now
    // leads nowhere: the natives give their defaults and touch no memory.
    for (const Value& gone : {box, child, again})
    {
        EXPECT_EQ(Call("hud.getComponentType", {gone}), "nil");
        EXPECT_EQ(Call("hud.getComponentTag", {gone}), "nil");
        Call("hud.setComponentPosition", {gone, Number(1), Number(1)});
        // Destroying again through a dead handle must do nothing. For box this is a second
        // destroy, for the child the first one aimed at it directly.
        Call("hud.destroyComponent", {gone});
    }
    for (const Value& gone : {action, action2})
    {
        EXPECT_EQ(Call("hud.getActionTag", {gone}), "nil");
        // An action that is gone is treated like no action, so nothing starts. The running count
        // checked below confirms it.
        Call("hud.setInitialAction", {User(), gone});
        Call("hud.destroyAction", {gone});
    }
    for (const Value& gone : {timer, timer2})
    {
        EXPECT_EQ(Call("hud.getTimerTag", {gone}), "nil");
        Call("hud.destroyTimer", {gone});
    }
    // All three counts are 0, joined as text. The user handle still works, so destroying its
    // components spoils the handles to them and not the one to the user.
    EXPECT_EQ(Call("hud.getComponentCount", {User()}) + Call("hud.getActionCount", {User()}) +
                  Call("hud.getTimerCount", {User()}),
              "000");
    EXPECT_EQ(Call("hud.checkValidity", {User()}), "true");
    EXPECT_EQ(m_tree->GetRunningActionCount(), 0u);

    // A template instance's parts go the same way.
    HUDTemplate* menu = Named<HUDTemplate>(kResourceTypeHUDTemplate, "Menu");
    ASSERT_NE(menu->AddElementDesc(String("panel"), 1), nullptr);
    ASSERT_NE(menu->AddTimerDesc(String("clock")), nullptr);
    ASSERT_EQ(Call("hud.newTemplateInstance", {User(), Text("Menu"), Text("m")}), "true");
    // Both handles are taken before the instance is destroyed, since a lookup by tag afterwards
    // would give nil anyway and prove nothing about old handles.
    const Value panel = First("hud.getComponent", {User(), Text("m.panel")});
    const Value clock = First("hud.getTimer", {User(), Text("m.clock")});
    Call("hud.destroyTemplateInstance", {User(), Text("m")});
    // The destroy call named just the prefix, not these handles, so they have to go bad through
    // the destruction of the parts themselves.
    EXPECT_EQ(Call("hud.getComponentType", {panel}), "nil");
    EXPECT_EQ(Call("hud.getTimerTag", {clock}), "nil");
}

} // namespace
