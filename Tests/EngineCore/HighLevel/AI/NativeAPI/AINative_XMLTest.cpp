// The xml natives through the native table.
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// Runs the xml natives through the native table on small documents and checks results, child order
// and the life of handles. Each test starts with an open script call and a document whose root r
// has the children a, b and c. Element handles are fetched again after a document is rebuilt,
// since old ones then resolve to nothing. For sending and receiving, two callbacks stand between
// the kernel and the tests: one records file names in a shared global record, the other reports
// the status the test has put there.
struct TransferRecord
{
    // File names in the order the kernel asked for them to be written, one entry per request.
    std::vector<std::string> written;
    float status = 0.0f;
};
// Global because the callbacks are plain functions registered with a null user pointer. It
// outlives a test, so SetUp resets it.
TransferRecord g_transfers;

// Reports success but drops the content, so a transfer that later counts as complete has no
// document behind it.
bool OnWrite(const String& name, const Buffer&, void*)
{
    g_transfers.written.push_back(name.GetBuffer());
    return true;
}
// Gives the same status for every file name, so a test moves all its transfers at once.
float OnStatus(const String&, void*) { return g_transfers.status; }

class AINative_XMLTest : public NativeFixture::Test
{
protected:
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        g_transfers = TransferRecord();
        // Has to come before NewDocument, because script values live within a script call and go
        // when it ends.
        Begin();
        m_document = NewDocument("<r><a/><b/><c/></r>");
    }
    // Unregisters the callbacks while the kernel is still up, before the base class takes the
    // fixture down. The check skips this when the kernel is not initialised.
    void TearDown() override
    {
        if (m_kernel->IsInitialized())
        {
            m_kernel->SetCacheWriteFileCallback(nullptr, nullptr);
            m_kernel->SetCacheGetFileStatusCallback(nullptr, nullptr);
        }
        NativeFixture::Test::TearDown();
    }
    // With a null text the document stays as xml.newInstance made it: a root named xml without
    // children. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    Value NewDocument(const char* text)
    {
        CallNative("xml.newInstance", {});
        // Copied because the next native call writes its own results over m_results.
        const Value document = m_results[0];
        EXPECT_EQ(document.type, Value::kTypeHandle);
        if (text)
        {
            EXPECT_EQ(Call("xml.createFromString", {document, Text(text)}), "true");
        }
        return document;
    }
    // The first result as a value to pass on.
    Value Got(const char* name, std::initializer_list<Value> arguments)
    {
        // Meant for natives that return at least one result, since the first slot is read without
        // looking at the count.
        CallNative(name, arguments);
        return m_results[0];
    }
    // Asks for the root at each use, because createFromString and xml.empty leave earlier root
    // handles stale.
    Value Root() { return Got("xml.getRootElement", {m_document}); }
    // Joins the names of the direct children with commas, as in "a,b,c", so one comparison covers
    // both number and order.
    std::string ChildNames(const Value& element)
    {
        std::string names;
        CallNative("xml.getElementChildCount", {element});
        // The count is taken out first, since the calls in the loop reuse m_results.
        const int count = static_cast<int>(m_results[0].number);
        for (int i = 0; i < count; ++i)
        {
            const Value child = Got("xml.getElementChildAt", {element, Number(static_cast<float>(i))});
            CallNative("xml.getElementName", {child});
            names += std::string(names.empty() ? "" : ",") + m_results[0].string;
        }
        return names;
    }

    Value m_document = {};
};

TEST_F(AINative_XMLTest, ReadingAndNavigation)
{
    const Value root = Root();
    EXPECT_EQ(Call("xml.getElementName", {root}), "'r'");
    EXPECT_EQ(Call("xml.getElementParent", {root}), "nil");
    // A negative index reads the first child, while an index equal to the count, 3 here, gives nil
    // instead of the last child.
    const Value first = Got("xml.getElementChildAt", {root, Number(-1)});
    EXPECT_EQ(Call("xml.getElementName", {first}), "'a'");
    const Value parent = Got("xml.getElementParent", {first});
    EXPECT_EQ(Call("xml.getElementName", {parent}), "'r'");
    const Value next = Got("xml.getElementNextSibling", {first});
    EXPECT_EQ(Call("xml.getElementName", {next}), "'b'");
    EXPECT_EQ(Call("xml.getElementChildAt", {root, Number(3)}), "nil");

    // Numbers serve as names through their text: the child is created as "2" and found again by
    // the number 2.
    Call("xml.appendElementChild", {root, Number(2), Text("")});
    const Value two = Got("xml.getElementFirstChildWithName", {root, Number(2)});
    EXPECT_EQ(Call("xml.getElementName", {two}), "'2'");
    // A nil name matches any element, so the search stops at the first child.
    const Value any = Got("xml.getElementFirstChildWithName", {root, Nil()});
    EXPECT_EQ(Call("xml.getElementName", {any}), "'a'");
    // The search starts after a and passes over b, which has another name.
    const Value c = Got("xml.getElementNextSiblingWithName", {first, Text("c")});
    EXPECT_EQ(Call("xml.getElementName", {c}), "'c'");

    const Value fresh = NewDocument(nullptr);
    const Value freshRoot = Got("xml.getRootElement", {fresh});
    EXPECT_EQ(Call("xml.getElementName", {freshRoot}), "'xml'");
    EXPECT_EQ(Call("xml.getElementChildCount", {freshRoot}), "0");
}

TEST_F(AINative_XMLTest, InsertionByIndexAndRefusals)
{
    // Index 0 or less places the element before the first child. A higher index places it after
    // the child at that index, so 1 gives "a,b,new,c", and 3 or 9, past the last child, append it.
    const struct
    {
        float index;
        const char* names;
    } cases[] = {{0, "new,a,b,c"}, {1, "a,b,new,c"}, {-1, "new,a,b,c"}, {3, "a,b,c,new"}, {9, "a,b,c,new"}};
    for (const auto& c : cases)
    {
        // Parses the text again so that each row starts from three children, which also makes
        // fetching the root again necessary.
        Call("xml.createFromString", {m_document, Text("<r><a/><b/><c/></r>")});
        EXPECT_NE(Call("xml.insertElementChildAt", {Root(), Number(c.index), Text("new"), Text("")}), "nil");
        EXPECT_EQ(ChildNames(Root()), c.names) << c.index;
    }
    // Under an element holding a value nothing is placed.
    const Value a = Got("xml.getElementChildAt", {Root(), Number(0)});
    Call("xml.setElementValue", {a, Text("text")});
    EXPECT_EQ(Call("xml.appendElementChild", {a, Text("x"), Text("")}), "nil");
    EXPECT_EQ(Call("xml.insertElementChildAt", {a, Number(0), Text("x"), Text("")}), "nil");
    // No handle has this number, so there is no element to copy and nothing is inserted.
    EXPECT_EQ(Call("xml.insertElementChildElementAt", {Root(), Number(0), HandleNumber(9999)}), "nil");
    EXPECT_EQ(Call("xml.getElementChildCount", {a}), "0");

    // A copy keeps what it was when it was made.
    const Value copy = Got("xml.appendElementChildElement", {Root(), a});
    Call("xml.setElementValue", {a, Text("changed")});
    EXPECT_EQ(Call("xml.getElementValue", {copy}), "'text'");
    // A boolean has no text form here, so the name becomes empty instead of staying as it was.
    Call("xml.setElementName", {copy, Boolean(true)});
    EXPECT_EQ(Call("xml.getElementName", {copy}), "''");

    // Attributes of one name: the search finds the first.
    Call("xml.appendElementAttribute", {a, Text("k"), Text("1")});
    Call("xml.appendElementAttribute", {a, Text("k"), Text("2")});
    // The second attribute k is added beside the first and does not replace it.
    EXPECT_EQ(Call("xml.getElementAttributeCount", {a}), "2");
    const Value k = Got("xml.getElementAttributeWithName", {a, Text("k")});
    EXPECT_EQ(Call("xml.getAttributeValue", {k}), "'1'");
}

TEST_F(AINative_XMLTest, StaleHandlesResolveToNothing)
{
    const Value b = Got("xml.getElementChildAt", {Root(), Number(1)});
    // Removing b makes its handle resolve to nothing, and c moves up to index 1, where the next
    // line fetches it.
    Call("xml.removeElementChildAt", {Root(), Number(1)});
    EXPECT_EQ(Call("xml.getElementName", {b}), "''");
    const Value c = Got("xml.getElementChildAt", {Root(), Number(1)});
    // Emptying the document invalidates handles to its former children and leaves a root named
    // xml.
    Call("xml.empty", {m_document});
    EXPECT_EQ(Call("xml.getElementName", {c}), "''");
    EXPECT_EQ(Call("xml.getElementName", {Root()}), "'xml'");
    // This handle is held across the parse on purpose: it does not follow the document to its new
    // root s.
    const Value root = Root();
    Call("xml.createFromString", {m_document, Text("<s/>")});
    EXPECT_EQ(Call("xml.getElementChildCount", {root}), "0");
    EXPECT_EQ(Call("xml.getElementName", {root}), "''");
}

TEST_F(AINative_XMLTest, DocumentsFromTextAndAsText)
{
    // Empty text is refused before the document is touched, whereas the broken text below fails
    // after the old content is gone and leaves the default root.
    EXPECT_EQ(Call("xml.createFromString", {m_document, Text("")}), "false");
    EXPECT_EQ(ChildNames(Root()), "a,b,c");
    EXPECT_EQ(Call("xml.createFromString", {m_document, Text("<broken")}), "false");
    EXPECT_EQ(Call("xml.getElementName", {Root()}), "'xml'");
    Call("xml.createFromString", {m_document, Text("<m><n v=\"&amp;\"/></m>")});
    const std::vector<std::string> text = CallNative("xml.toString", {Root()});
    ASSERT_EQ(text.size(), 1u);
    // The entity is decoded when parsed and escaped again when written. Lines end in CR LF,
    // children are indented by a tab, and a space precedes the closing of an empty element.
    EXPECT_EQ(text[0], "'<m>\r\n\t<n v=\"&amp;\" />\r\n</m>'");

    const Value other = NewDocument("<o/>");
    // The target comes first and the source second: other loses its root o and takes m.
    Call("xml.copy", {other, m_document});
    EXPECT_EQ(Call("xml.getElementName", {Got("xml.getRootElement", {other})}), "'m'");
}

TEST_F(AINative_XMLTest, ReceivedDocumentsAreParsedOnceComplete)
{
    m_kernel->SetCacheWriteFileCallback(&OnWrite, nullptr);
    m_kernel->SetCacheGetFileStatusCallback(&OnStatus, nullptr);
    const Value other = NewDocument(nullptr);
    EXPECT_EQ(Call("xml.receive", {m_document, Text("http://host/a")}), "true");
    EXPECT_EQ(Call("xml.receive", {other, Text("http://host/b")}), "true");
    ASSERT_EQ(g_transfers.written.size(), 2u);
    // Two documents receiving at the same time need separate files, or one would overwrite the
    // other's data.
    EXPECT_NE(g_transfers.written[0], g_transfers.written[1]);
    g_transfers.status = 0.5f;
    // While the transfer is below 1 its status is passed on as it is.
    EXPECT_EQ(Call("xml.getReceiveStatus", {m_document}), "0.5");
    // Complete, but the transfer file holds no document: a parse failure.
    g_transfers.status = 1.0f;
    LogCapture::Clear();
    // The call that first sees the status 1 also parses the file, so the failure and its log
    // message appear here.
    EXPECT_EQ(Call("xml.getReceiveStatus", {m_document}), "-3");
    EXPECT_TRUE(LogCapture::LoggedIn('W', 102, "Parse XML failed : unknown error"));
    // Lowering the status shows that the result was stored: asking the callback again would give
    // 0.25.
    g_transfers.status = 0.25f;
    EXPECT_EQ(Call("xml.getReceiveStatus", {m_document}), "-3"); // kept until the next receive
}

TEST_F(AINative_XMLTest, BadHandlesGiveTheDefaults)
{
    const struct
    {
        const char* name;
        std::string defaults;
    } natives[] = {
        {"xml.getRootElement", "nil"},       {"xml.getElementName", "''"},
        {"xml.getElementValue", "''"},       {"xml.getElementChildCount", "0"},
        {"xml.getElementChildAt", "nil"},    {"xml.getElementAttributeCount", "0"},
        {"xml.getElementParent", "nil"},     {"xml.getElementFirstChildWithName", "nil"},
        {"xml.appendElementChild", "nil"},   {"xml.insertElementChildAt", "nil"},
        {"xml.toString", "''"},              {"xml.createFromString", "false"},
        {"xml.send", "false"},               {"xml.receive", "false"},
        {"xml.getSendStatus", "-1"},         {"xml.getReceiveStatus", "-1"},
        {"xml.createFromResource", "false"}, {"xml.getAttributeName", "''"},
        {"xml.getAttributeValue", "''"},     {"xml.getElementAttributeAt", "nil"},
        {"xml.getElementAttributeWithName", "nil"}, {"xml.getElementFirstChild", "nil"},
        {"xml.getElementNextSibling", "nil"}, {"xml.getElementNextSiblingWithName", "nil"},
        {"xml.appendElementAttribute", "nil"},
    };
    // One argument list serves all these natives, because the bad handle at position 0 decides the
    // result whatever follows it.
    for (const auto& native : natives)
        ExpectBadHandlesGive(native.name, {m_document, Number(0), Text("x"), Text("y")}, 0, native.defaults);
    // Returns nothing at all, so its expected text is empty and not "nil".
    ExpectBadHandlesGive("xml.empty", {m_document}, 0, "");
    EXPECT_EQ(ChildNames(Root()), "a,b,c");
}

TEST_F(AINative_XMLTest, BadHandlesChangeNothing)
{
    const Value root = Root();
    const Value a = Got("xml.getElementChildAt", {root, Number(0)});
    const Value b = Got("xml.getElementChildAt", {root, Number(1)});
    const Value k = Got("xml.appendElementAttribute", {a, Text("k"), Text("1")});
    const Value other = NewDocument("<o/>");
    const struct
    {
        const char* name;
        std::vector<Value> arguments;
        // Position of the argument that is replaced by bad handles. Natives that take two handles
        // have a row for each, so the other one is valid each time.
        size_t at;
        std::string results;
    } natives[] = {
        {"xml.setElementName", {root, Text("z")}, 0, ""},
        {"xml.setElementValue", {root, Text("z")}, 0, ""},
        {"xml.removeElementChildAt", {root, Number(0)}, 0, ""},
        {"xml.removeElementChild", {root, b}, 0, ""},
        {"xml.removeElementChild", {root, b}, 1, ""},
        {"xml.appendElementChildElement", {root, b}, 0, "nil"},
        {"xml.appendElementChildElement", {root, b}, 1, "nil"},
        {"xml.insertElementChildElementAt", {root, Number(0), b}, 0, "nil"},
        {"xml.insertElementChildElementAt", {root, Number(0), b}, 2, "nil"},
        {"xml.removeElementAttributeAt", {a, Number(0)}, 0, ""},
        {"xml.removeElementAttribute", {a, k}, 0, ""},
        {"xml.removeElementAttribute", {a, k}, 1, ""},
        {"xml.setAttributeName", {k, Text("z")}, 0, ""},
        {"xml.setAttributeValue", {k, Text("z")}, 0, ""},
        {"xml.copy", {m_document, other}, 0, ""},
        {"xml.copy", {m_document, other}, 1, ""},
    };
    for (const auto& native : natives)
    {
        const Value* arguments = native.arguments.data();
        // A braced list has its length fixed when compiled, so each argument count needs its own
        // call. The default case reads three arguments; a row with another count needs a new case.
        switch (native.arguments.size())
        {
        case 2:
            ExpectBadHandlesGive(native.name, {arguments[0], arguments[1]}, native.at, native.results);
            break;
        default:
            ExpectBadHandlesGive(native.name, {arguments[0], arguments[1], arguments[2]}, native.at, native.results);
            break;
        }
    }
    // Each kind of change would show in these checks: a name or value z, a missing or extra child,
    // a lost attribute, or the root o from a copy.
    EXPECT_EQ(Call("xml.getElementName", {Root()}), "'r'");
    EXPECT_EQ(Call("xml.getElementValue", {Root()}), "''");
    EXPECT_EQ(ChildNames(Root()), "a,b,c");
    EXPECT_EQ(Call("xml.getElementAttributeCount", {a}), "1");
    EXPECT_EQ(Call("xml.getAttributeName", {k}), "'k'");
    EXPECT_EQ(Call("xml.getAttributeValue", {k}), "'1'");
}

// A value made after another was freed may sit at its address; a receive
// still pending for the freed one must not land in it.
TEST_F(AINative_XMLTest, FreedAndNewValuesNeverShareATransferFile)
{
    m_kernel->SetCacheWriteFileCallback(&OnWrite, nullptr);
    for (int i = 0; i < 3; ++i)
    {
        const Value document = NewDocument(nullptr);
        EXPECT_EQ(Call("xml.receive", {document, Text("http://host/a")}), "true");
        // Ending the call while the receive is still pending frees the value, so the next document
        // may be given the same address.
        End(); // the value goes with its script call
    }
    ASSERT_EQ(g_transfers.written.size(), 3u);
    // A set drops duplicates, so a size of 3 means that the three file names all differ.
    EXPECT_EQ(std::set<std::string>(g_transfers.written.begin(), g_transfers.written.end()).size(), 3u);
}

} // namespace
