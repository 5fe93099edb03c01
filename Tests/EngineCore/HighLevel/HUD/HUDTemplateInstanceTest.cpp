// Template instancing: objects tagged prefix + "." + tag, references kept
// inside their instance, command strings built into actions (decoded here by
// a reader of the stream's own), and instances destroyed by prefix.
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "HUDFixture.h"

#include <cstring>

using namespace Orrery::EngineCore;

namespace {

// One decoded argument: its tag and payload.
struct Arg
{
    // Says which one of the members below holds the payload; the others keep their empty defaults.
    uint8_t tag;
    float number;
    std::string text;
    // Compared by address with the tree's objects and not followed.
    const void* pointer;
    uint8_t byte;
};
// One command of the stream, with its arguments in the order in which they were written.
struct Command
{
    uint8_t type;
    std::vector<Arg> args;
};

// The stream as the builders write it: type byte, tagged arguments, 255.
std::vector<Command> Decode(const HUDAction& action)
{
    // A reference into the action's own buffer. Texts are copied out while decoding, so the result
    // stays usable after Build destroys the action.
    const Buffer& buffer = action.GetCommandBuffer();
    const uint8_t* p = buffer.GetData();
    const uint8_t* end = p + buffer.GetSize();
    std::vector<Command> commands;
    while (p < end)
    {
        Command c{*p++, {}};
        // 255 ends a command only where a tag would stand. Payloads are consumed whole, so a 255
        // byte inside a number or pointer is not taken for the end.
        while (p < end && *p != 255)
        {
            Arg a{*p++, 0.0f, std::string(), nullptr, 0};
            switch (a.tag)
            {
            // Both tags carry a single byte.
            case 1:
            case 11:
                a.byte = *p++;
                break;
            case 8:
                // Payloads follow one another without padding, so the float may be unaligned and
                // has to be copied out byte by byte.
                std::memcpy(&a.number, p, 4), p += 4;
                break;
            case 9:
            {
                // The length counts the closing zero: "short" is stored with n = 6 and gives five
                // characters. A length of 0 has no closing zero and gives an empty text.
                uint32_t n;
                std::memcpy(&n, p, 4), p += 4;
                a.text.assign(reinterpret_cast<const char*>(p), n ? n - 1 : 0);
                EXPECT_TRUE(n == 0 || p[n - 1] == 0);
                p += n;
                break;
            }
            case 10:
                // The stream holds the raw address in the platform's pointer size.
                std::memcpy(&a.pointer, p, sizeof(void*)), p += sizeof(void*);
                break;
            // The payload size of an unknown tag is not known, so the walk cannot find the next
            // argument and stops with the commands read so far.
            default:
                ADD_FAILURE() << "unexpected tag " << int(a.tag);
                return commands;
            }
            c.args.push_back(a);
        }
        // The inner loop ends at a 255 or at the end of the buffer; only the first is a complete
        // command.
        EXPECT_LT(p, end) << "command without its end byte";
        ++p;
        commands.push_back(c);
    }
    return commands;
}

class HUDTemplateInstanceTest : public HUDFixture::Test
{
protected:
    void SetUp() override
    {
        // The base class brings up the kernel and tree first; the template is made on top of them.
        HUDFixture::Test::SetUp();
        ASSERT_TRUE(HUDTemplate::Create(m_template));
    }
    void TearDown() override
    {
        // Released before the base class takes down the tree and the kernel.
        m_template->Release();
        HUDFixture::Test::TearDown();
    }

    // Adds a description with plain visible settings and returns it, so a test need only change
    // the fields it is about.
    HUDTemplate::ElementDesc* Element(const char* tag, uint8_t kind, const char* parent = "")
    {
        HUDTemplate::ElementDesc* d = m_template->AddElementDesc(String(tag), kind);
        EXPECT_NE(d, nullptr);
        d->parentTag = parent;
        d->flags = HUDElement::kFlagVisible;
        d->size = Vector2(0.5f, 0.5f);
        d->opacity = 255;
        // The same for all, so a test that lowers one element's value can tell where sorting puts
        // it.
        d->zOrder = 100;
        return d;
    }
    // Keeps the commands as text. They turn into a stream when an instance is made, because only
    // then are there objects for their tags to point to.
    HUDTemplate::ActionDesc* Action(const char* tag, std::initializer_list<const char*> commands)
    {
        HUDTemplate::ActionDesc* d = m_template->AddActionDesc(String(tag));
        EXPECT_NE(d, nullptr);
        for (const char* c : commands)
            d->commands.Add(String(c));
        return d;
    }
    // The commands one string builds into a fresh action of the tree.
    std::vector<Command> Build(const std::string& command, const char* prefix = "p")
    {
        // A fresh action, so the decoded stream holds nothing but what this one string built.
        HUDAction* action = m_tree->CreateAction();
        HUDTemplate::BuildCommand(command.data(), static_cast<uint32_t>(command.size()), *action, *m_tree, prefix);
        // Decoding comes before the action is destroyed, because the buffer belongs to the action.
        std::vector<Command> decoded = Decode(*action);
        m_tree->DestroyAction(action);
        return decoded;
    }
    // A panel holding a button, an action that moves the panel and a timer
    // that starts it; the action is also the button's and the initial one.
    void PanelTemplate()
    {
        Element("panel", HUDElement::kComponentTypeContainer);
        HUDTemplate::ElementDesc* button = Element("btn", HUDElement::kComponentTypeButton, "panel");
        button->onClick = "go";
        button->onMouseEnter = "go";
        // After the command type each group is <type,length> followed by that many characters:
        // <4,5>panel is an argument of type 4 with the text "panel". The second string names its
        // own action and the timer, so both objects must exist before the commands can be built.
        Action("go", {"<7><4,5>panel<1,2>50<1,2>25", "<40><6,2>go<5,1>t"});
        HUDTemplate::TimerDesc* timer = m_template->AddTimerDesc(String("t"));
        // Given in milliseconds here; the timer reports it as 1.5.
        timer->milliseconds = 1500;
        timer->onTickAction = "go";
        m_template->SetInitialActionTag(String("go"));
    }

    HUDTemplate* m_template = nullptr;
};

TEST_F(HUDTemplateInstanceTest, CommandStringBecomesACommandOnTheInstancesElement)
{
    // The string says only "panel". BuildCommand joins it to the prefix "p" with a dot, which
    // gives this element's tag.
    HUDElement* panel = New(HUDElement::kComponentTypeContainer, "p.panel");
    const std::vector<Command> commands = Build("<7><4,5>panel<1,2>50<1,2>25");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].type, 7);
    ASSERT_EQ(commands[0].args.size(), 3u);
    EXPECT_EQ(commands[0].args[0].tag, 10);
    EXPECT_EQ(commands[0].args[0].pointer, panel);
    EXPECT_EQ(commands[0].args[1].number, 50.0f);
    EXPECT_EQ(commands[0].args[2].number, 25.0f);
}

// What each argument type pushes, and how malformed strings end.
TEST_F(HUDTemplateInstanceTest, ArgumentsByTypeAndMalformedGroups)
{
    // Tagged with the prefix that Build uses by default, so the references "t" and "a" in the
    // strings below resolve to these two.
    HUDTimer* timer = m_tree->CreateTimer("p.t");
    HUDAction* action = m_tree->CreateAction("p.a");
    const std::string longText(2000, 'x');
    struct Case
    {
        std::string command;
        uint8_t type;
        std::vector<uint8_t> tags; // of the arguments pushed
    };
    // Argument types and stream tags are numbered apart. Types 1 and 7 push a number (tag 8), 2 a
    // text (tag 9), 3 a byte (tag 1), 4 to 6 a pointer (tag 10) and 8 a byte (tag 11).
    const Case cases[] = {
        {"<3><1,3>5-3<1,0><1,2>1x", 3, {8}},     // "5-3" and "" do not parse: dropped
        {"<3><7,4>12.5", 3, {8}},
        {"<3><3,1>0<3,2>17", 3, {1, 1}},
        {"<3><5,1>t<6,1>a<4,4>none", 3, {10, 10, 10}},
        {"<3><8,1>3<8,3>999<9,1>z", 3, {11}},       // 999 is no identifier; type 9 is skipped
        {"<3><2,2>ab junk<2,1>c", 3, {9}},           // garbage where a group must begin ends it
        {"<3><2,50>short", 3, {9}},                  // L past the end: held to what is left
        {"<3><2,x>ab", 3, {}},                       // a group that does not parse
        {"<3><2 ,1>a", 3, {9}},                      // characters before the comma are passed over
        {"no header", 0, {}},
        {"<12", 0, {}},                              // no command at all (checked below)
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.command);
        const std::vector<Command> commands = Build(c.command);
        // Without the closing bracket nothing is written at all, whereas "no header" still gives a
        // command of type 0 with no arguments.
        if (c.command == "<12")
        {
            EXPECT_TRUE(commands.empty());
            continue;
        }
        // An assertion and not an expectation, because the lines below index the first command.
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].type, c.type);
        std::vector<uint8_t> tags;
        for (const Arg& a : commands[0].args)
            tags.push_back(a.tag);
        EXPECT_EQ(tags, c.tags);
    }
    EXPECT_EQ(Build("<3><1,3>-.5")[0].args[0].number, -0.5f);
    EXPECT_EQ(Build("<3><1,2>1x")[0].args[0].number, 1.0f); // the number a text begins with
    // A non-zero number such as 17 is stored as 1.
    EXPECT_EQ(Build("<3><3,2>17")[0].args[0].byte, 1);
    EXPECT_EQ(Build("<3><8,1>3")[0].args[0].byte, 3);
    const std::vector<Command> refs = Build("<3><5,1>t<6,1>a<4,4>none");
    EXPECT_EQ(refs[0].args[0].pointer, timer);
    EXPECT_EQ(refs[0].args[1].pointer, action);
    // A name that resolves to nothing still pushes a null pointer, so the arguments after it keep
    // their places.
    EXPECT_EQ(refs[0].args[2].pointer, nullptr);
    EXPECT_EQ(Build("<3><2,50>short")[0].args[0].text, "short");
    // The 2000 characters are cut to 1023; the closing zero comes on top of that in the stream.
    EXPECT_EQ(Build("<3><2,2000>" + longText)[0].args[0].text, std::string(1023, 'x'));
}

// Joined tags live in a 1024-byte buffer: one that would not fit resolves to
// nothing, with a warning, rather than overrunning it.
TEST_F(HUDTemplateInstanceTest, OverlongReferenceResolvesToNull)
{
    // With "p." in front the joined tag has 1102 characters, more than the buffer holds.
    const std::string name(1100, 'n');
    // A decoy whose tag is a shorter start of the same name: a lookup that settled for a shortened
    // tag could find it, and the null expected below would fail.
    m_tree->CreateElement(HUDElement::kComponentTypeLabel, ("p." + name.substr(0, 1000)).c_str());
    const std::vector<Command> commands = Build("<3><4,1100>" + name);
    ASSERT_EQ(commands.size(), 1u);
    // The argument is still there, with a null in it, and is not dropped.
    ASSERT_EQ(commands[0].args.size(), 1u);
    EXPECT_EQ(commands[0].args[0].pointer, nullptr);
    EXPECT_FALSE(Warnings().empty());
}

TEST_F(HUDTemplateInstanceTest, TwoPrefixesGiveIndependentInstances)
{
    PanelTemplate();
    ASSERT_TRUE(m_tree->CreateTemplateInstance(m_template, "a"));
    ASSERT_TRUE(m_tree->CreateTemplateInstance(m_template, "b"));
    // Two elements for each instance, with nothing shared between them.
    EXPECT_EQ(m_tree->GetElementCount(), 4u);
    for (const std::string prefix : {"a", "b"})
    {
        SCOPED_TRACE(prefix);
        HUDElement* panel = m_tree->GetElement((prefix + ".panel").c_str());
        HUDElement* button = m_tree->GetElement((prefix + ".btn").c_str());
        HUDAction* go = m_tree->GetAction((prefix + ".go").c_str());
        HUDTimer* timer = m_tree->GetTimer((prefix + ".t").c_str());
        ASSERT_TRUE(panel && button && go && timer);
        EXPECT_EQ(button->GetParent(), panel);
        // The description's onClick arrives as kind action 1, while onMouseEnter goes to the event
        // table checked next.
        EXPECT_EQ(button->GetKindAction(1), go);
        EXPECT_EQ(button->GetEventAction(HUDElement::kEventTypeMouseEnter), go);
        EXPECT_EQ(timer->GetOnTickAction(), go);
        EXPECT_FLOAT_EQ(timer->GetTickTime(), 1.5f);
        // Making the instance also starts the action named by the initial tag.
        EXPECT_TRUE(go->IsRunning());
        const std::vector<Command> commands = Decode(*go);
        ASSERT_EQ(commands.size(), 2u);
        // Each prefix must find its own panel here; a reference resolved without the prefix could
        // not differ between the two.
        EXPECT_EQ(commands[0].args[0].pointer, panel);
        EXPECT_EQ(commands[1].args[0].pointer, go);
        EXPECT_EQ(commands[1].args[1].pointer, timer);
    }
}

// The same prefix again creates nothing; what holds the tags is linked as the
// instance's own, and an action with commands keeps them.
TEST_F(HUDTemplateInstanceTest, SamePrefixTwiceWarnsAndRebinds)
{
    PanelTemplate();
    ASSERT_TRUE(m_tree->CreateTemplateInstance(m_template, "p"));
    HUDElement* button = m_tree->GetElement("p.btn");
    HUDAction* go = m_tree->GetAction("p.go");
    // Commands appended a second time would make the buffer grow, so its size is compared at the
    // end.
    const uint32_t bytes = go->GetCommandBuffer().GetSize();
    // The click action and the parent link are undone by hand, so that the second call has
    // something to restore.
    button->SetKindAction(1, nullptr);
    m_tree->GetElement("p.panel")->RemoveChild(button);
    // Only warnings of the second call may count towards the four expected below.
    LogCapture::Clear();

    ASSERT_TRUE(m_tree->CreateTemplateInstance(m_template, "p"));
    EXPECT_EQ(Warnings().size(), 4u); // two components, a timer, an action
    EXPECT_EQ(m_tree->GetElementCount(), 2u);
    EXPECT_EQ(m_tree->GetActionCount(), 1u);
    EXPECT_EQ(m_tree->GetTimerCount(), 1u);
    EXPECT_EQ(button->GetKindAction(1), go);
    EXPECT_EQ(button->GetParent(), m_tree->GetElement("p.panel"));
    // The same size as before, so the two commands were not built into the action again.
    EXPECT_EQ(go->GetCommandBuffer().GetSize(), bytes);
}

TEST_F(HUDTemplateInstanceTest, MissingParentLeavesARootAndEmptyInitialTagStartsNothing)
{
    // The parent tag matches no element of the template or the tree.
    Element("orphan", HUDElement::kComponentTypeLabel, "nowhere");
    Action("go", {"<2>"});
    ASSERT_TRUE(m_tree->CreateTemplateInstance(m_template, "p"));
    HUDElement* orphan = m_tree->GetElement("p.orphan");
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->GetParent(), nullptr);
    EXPECT_EQ(Roots(), std::vector<HUDElement*>{orphan});
    const HUDAction* orphanGo = m_tree->GetAction("p.go");
    // The null check comes first so that IsRunning is not called without an action; the test asks
    // only that nothing was started.
    EXPECT_FALSE(orphanGo && orphanGo->IsRunning());
    // A null template and a null prefix are each refused with false.
    EXPECT_FALSE(m_tree->CreateTemplateInstance(nullptr, "p"));
    EXPECT_FALSE(m_tree->CreateTemplateInstance(m_template, nullptr));
}

// "pq" begins with "p" as well, so the match has to include the dot: "p.panel" goes and "pq.panel"
// stays.
TEST_F(HUDTemplateInstanceTest, DestroyingAPrefixLeavesLongerPrefixes)
{
    PanelTemplate();
    ASSERT_TRUE(m_tree->CreateTemplateInstance(m_template, "p"));
    ASSERT_TRUE(m_tree->CreateTemplateInstance(m_template, "pq"));
    // Its tag is the prefix itself with no dot after it, so it is not part of the instance and
    // must outlive it.
    HUDElement* loose = New(HUDElement::kComponentTypeLabel, "p");
    m_tree->DestroyTemplateInstance("p");
    EXPECT_EQ(m_tree->GetElement("p.panel"), nullptr);
    EXPECT_EQ(m_tree->GetAction("p.go"), nullptr);
    EXPECT_EQ(m_tree->GetTimer("p.t"), nullptr);
    EXPECT_NE(m_tree->GetElement("pq.btn"), nullptr);
    EXPECT_NE(m_tree->GetAction("pq.go"), nullptr);
    EXPECT_NE(m_tree->GetTimer("pq.t"), nullptr);
    EXPECT_EQ(m_tree->GetElement("p"), loose);
    // The panel and button of "pq" plus the loose label.
    EXPECT_EQ(m_tree->GetElementCount(), 3u);
    EXPECT_TRUE(m_tree->CheckValidity());
}

// The description reaches the component through its setters; the slider
// value is held to the range, maximum first.
TEST_F(HUDTemplateInstanceTest, DescriptionsAreCopiedThroughTheSetters)
{
    HUDTemplate::ElementDesc* d = Element("lbl", HUDElement::kComponentTypeLabel);
    d->flags = 0x01 | 0x08 | 0x20;
    d->rotation = 7.0f;
    d->position = Vector2(0.25f, -0.5f);
    d->backgroundColor = 0x11223344;
    d->blendMode = 2;
    // Below the 100 that Element gives the others, which is what brings this label to the front of
    // the roots at the end.
    d->zOrder = 0;
    d->text = "Hello";
    d->lineSpacing = 0.3f;
    d->textDirection = 1;
    d->hAlignment = 2;
    HUDTemplate::ElementDesc* list = Element("lst", HUDElement::kComponentTypeList);
    list->listFlags = 0x01 | 0x04 | 0x20;
    list->listOddColor = 0x01020304;
    struct Slider
    {
        const char* tag;
        int16_t minimum, maximum, value, expected;
    };
    // In s3 the minimum lies above the maximum: 15 is first lowered to 10 by the maximum, then
    // raised to 20 by the minimum. Applied the other way round, the limits would give 10.
    const Slider sliders[] = {{"s1", 0, 10, 50, 10}, {"s2", 0, 10, -5, 0}, {"s3", 20, 10, 15, 20}};
    for (const Slider& s : sliders)
    {
        HUDTemplate::ElementDesc* sd = Element(s.tag, HUDElement::kComponentTypeSlider);
        sd->sliderMinimum = s.minimum, sd->sliderMaximum = s.maximum, sd->sliderValue = s.value;
    }
    ASSERT_TRUE(m_tree->CreateTemplateInstance(m_template, "p"));

    HUDElement* e = m_tree->GetElement("p.lbl");
    ASSERT_NE(e, nullptr);
    // Only the low seven bits are compared, so flags above them do not affect the result.
    EXPECT_EQ(e->GetFlags() & 0x7F, 0x01u | 0x08u | 0x20u);
    // The angle is brought back by one full turn: 7 less two pi is about 0.717.
    EXPECT_NEAR(e->GetRotation(), 7.0f - HUDElement::kTwoPi, 1e-5f);
    EXPECT_EQ(e->GetPosition().y, -0.5f);
    EXPECT_EQ(e->GetBackgroundColor(), 0x11223344u);
    EXPECT_EQ(e->GetBlendMode(), 2);
    EXPECT_EQ(e->GetZOrder(), 0);
    EXPECT_STREQ(e->GetText().GetBuffer(), "Hello");
    EXPECT_FLOAT_EQ(e->GetTextLineSpacing(), 0.3f);
    EXPECT_EQ(e->GetTextDirection(), 1);
    EXPECT_EQ(e->GetHorizontalAlignment(), 2);
    HUDElement* l = m_tree->GetElement("p.lst");
    // Bits 2 and 4 of the description are negated into the component's.
    EXPECT_EQ(l->GetKindFlags(), HUDElement::kListSingleSelection | HUDElement::kListSelectionDisabled |
                                     HUDElement::kListFingerScrolling);
    for (const Slider& s : sliders)
        EXPECT_EQ(m_tree->GetElement((std::string("p.") + s.tag).c_str())->GetSliderValue(), s.expected) << s.tag;
    // Made fourth (table order), first after the one sort by z-order.
    EXPECT_EQ(Roots().front(), e);
}

} // namespace
