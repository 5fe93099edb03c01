/*
 * Drives the xml script package with short Lua chunks inside a user's open script call and
 * compares what comes back as text. The transfer tests swap the kernel's cache callbacks for
 * recorders that write into the shared g_cache, so a send or a receive leaves an ordered list of
 * calls to check and needs no network. The fixture resets g_cache before a test and withdraws the
 * callbacks before the base fixture tears down. Where xmllint is installed, it gives a second
 * opinion on the written text.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_XML.h"

#include "CommandOracle.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "ScriptAPIFixture.h"
#include "ScriptFileChecks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// What the cache delegates were asked, and what they answer.
struct CacheRecord
{
    // In call order, as texts such as "send NAME URI" or "add NAME URI [HEADER]"; tests index into
    // it, so the order is part of what they check.
    std::vector<std::string> calls;
    // Holds the bytes of the latest write, since assign replaces what an earlier one left.
    std::string written;
    // OnStatus answers this whatever name it is asked about; the receive test sets 0.25 for a
    // running download and 1 for a finished one.
    float status = 0.0f;
};
// Global because the callbacks are registered with a null user pointer and have no other way to
// reach the record.
CacheRecord g_cache;

bool OnWrite(const String& name, const Buffer& data, void*)
{
    g_cache.calls.push_back(std::string("write ") + name.GetBuffer());
    g_cache.written.assign(reinterpret_cast<const char*>(data.GetData()), data.GetSize());
    return true;
}
bool OnRemove(const String& name, void*)
{
    g_cache.calls.push_back(std::string("remove ") + name.GetBuffer());
    return true;
}
void OnAdd(const String& name, const String& uri, const String& header, bool, void*)
{
    g_cache.calls.push_back(std::string("add ") + name.GetBuffer() + " " + uri.GetBuffer() + " [" +
                            header.GetBuffer() + "]");
}
bool OnSend(const String& name, const String& uri, void*)
{
    g_cache.calls.push_back(std::string("send ") + name.GetBuffer() + " " + uri.GetBuffer());
    return true;
}
float OnStatus(const String&, void*) { return g_cache.status; }
// Differs from the record's default status of 0, so a script that reads 0.5 must have got it
// through the send status callback.
float OnSendStatus(const String&, void*) { return 0.5f; }

class AIScriptAPI_XMLTest : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone; without this check
        // the lines below would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        g_cache = CacheRecord();
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_XML::GetInstance()));
        OpenWithUser();
    }
    void TearDown() override
    {
        if (m_kernel->IsInitialized())
            Delegate(false);
        ScriptAPIFixture::Test::TearDown();
    }
    void Delegate(bool on)
    {
        // One list serves both directions, so a callback added here is also withdrawn in TearDown.
        m_kernel->SetCacheWriteFileCallback(on ? OnWrite : nullptr, nullptr);
        m_kernel->SetCacheRemoveFileCallback(on ? OnRemove : nullptr, nullptr);
        m_kernel->SetCacheAddFileCallback(on ? OnAdd : nullptr, nullptr);
        m_kernel->SetCacheSendFileCallback(on ? OnSend : nullptr, nullptr);
        m_kernel->SetCacheGetFileStatusCallback(on ? OnStatus : nullptr, nullptr);
        m_kernel->SetCacheGetFileSendStatusCallback(on ? OnSendStatus : nullptr, nullptr);
    }
    // The name the document's transfer file has before the cache adds its folders.
    std::string TransferName(const std::string& document)
    {
        return "Orrery@@Cache@@Temp/" + Serial(document) + ".xml";
    }
    // The serial number of the XMLObject behind a document handle.
    std::string Serial(const std::string& document)
    {
        lua_State* state = m_host->GetLuaState();
        // Goes through a global because a Lua local would be gone when the chunk ends, before
        // lua_getglobal could fetch it.
        EXPECT_TRUE(m_host->RunString(String(("__d = " + document).c_str())));
        lua_getglobal(state, "__d");
        // The script holds a light value that carries a handle number, not the object's address,
        // so it has to go through GetHandle before it can be used as a pointer.
        const uint64_t number = reinterpret_cast<uintptr_t>(lua_touserdata(state, -1));
        lua_pop(state, 1);
        const AIScriptHost::Handle* handle = m_host->GetHandle(number);
        const XMLObject* object = handle ? static_cast<const XMLObject*>(handle->pointer) : nullptr;
        // An unknown handle gives "none", which makes the name comparison in the test fail instead
        // of crashing here.
        return object ? std::to_string(object->GetSerial()) : "none";
    }
    static bool WellFormed(const std::string& text)
    {
        CommandOracle::ScratchFolder folder("lumo-xml");
        const std::string path = folder.File("doc.xml");
        CommandOracle::WriteFile(path, text.data(), text.size());
        // Starts as a failure, so a run that never sets the status does not count as well-formed.
        int status = -1;
        // With --noout xmllint prints nothing but complaints, and exits with 0 when the text
        // parses.
        CommandOracle::Run("xmllint --noout '" + path + "' 2>&1", &status);
        return status == 0;
    }
};

TEST(AIScriptAPI_XMLEntriesTest, EntriesKeepTheirOrderAndTexts)
{
    const AIScriptAPI_XML& package = AIScriptAPI_XML::GetInstance();
    // An ASSERT, because the rows read below go up to 37, the last index of a table of 38.
    ASSERT_EQ(package.GetFunctionCount(), 38u);
    EXPECT_EQ(package.GetConstantCount(), 0u);
    // Samples from the start, middle and end: an entry inserted or removed in between shifts the
    // later rows and shows up here.
    const std::pair<uint32_t, const char*> names[] = {
        {0, "getRootElement"}, {16, "insertElementChildAt"}, {29, "toString"}, {33, "receive"},
        {36, "newInstance"},   {37, "copy"}};
    for (const auto& name : names)
        EXPECT_STREQ(package.GetFunctionAt(name.first)->name, name.second) << name.first;
    EXPECT_STREQ(package.GetFunctionAt(33)->arguments, "hXML, sURI, sOptionalHeader");
}

TEST_F(AIScriptAPI_XMLTest, ScriptFileChecks)
{
    const ScriptFileChecks::Outcome outcome = ScriptFileChecks::Run(*m_host, "AIScriptAPIXML.lua");
    // A script file that stops early or never calls expect has no failures to list; the lower
    // bound on the count catches that.
    EXPECT_GT(outcome.checks, 30);
    EXPECT_EQ(outcome.failures, std::vector<std::string>());
}

// Plain text: no line breaks, no indentation, values as stored (so '&' and
// '<' come out bare), nothing around. xmllint checks the outputs whose values
// hold neither.
TEST_F(AIScriptAPI_XMLTest, ToStringWritesTheSubtreeAsStored)
{
    // The names are globals on purpose: the cases below run as separate chunks and still need d, r
    // and b.
    Run("d = xml.newInstance() r = xml.getRootElement(d) xml.setElementName(r, 'a') "
        "b = xml.appendElementChild(r, 'b', '')");
    // The cases build on one another. The attribute k set in the third stays on b to the end, and
    // the fifth first clears the value that the fourth gave b, then nests c and e inside it.
    const struct
    {
        const char* setup;
        const char* element;
        const char* text;
        bool wellFormed;
    } cases[] = {
        {"", "r", "<a><b/></a>", true},
        {"", "b", "<b/>", true},
        {"xml.appendElementAttribute(b, 'k', 'v')", "r", "<a><b k=\"v\" /></a>", true},
        {"xml.setElementValue(b, 'x & y < z')", "b", "<b k=\"v\" >x & y < z</b>", false},
        {"xml.setElementValue(b, '') xml.appendElementChild(b, 'c', '') "
         "xml.appendElementChild(xml.getElementChildAt(b, 0), 'e', ' 1 ')",
         "r", "<a><b k=\"v\" ><c><e> 1 </e></c></b></a>", true},
        {"p = xml.appendElementChild(r, 'p', ' padded\\r\\n')", "p", "<p> padded\r\n</p>", true},
    };
    const bool oracle = CommandOracle::HasTool("xmllint");
    for (const auto& c : cases)
    {
        Run(c.setup);
        const std::string text = Result(std::string("xml.toString(") + c.element + ")");
        EXPECT_EQ(text, c.text) << c.setup;
        // The fourth case is left out because its bare '&' and '<' are not legal XML text.
        if (oracle && c.wellFormed)
        {
            EXPECT_TRUE(WellFormed(text)) << text;
        }
    }
    // A comment keeps its form.
    Run("e = xml.newInstance() xml.createFromString(e, '<r><!--note--></r>')");
    // The comment node counts as child 0 of r, so code that walks children by index meets comments
    // too.
    EXPECT_EQ(Result("xml.toString(xml.getElementChildAt(xml.getRootElement(e), 0))"), "<!--note-->");
}

// The parser refused more than 256 levels, so a document of 1,000 that
// xml.toString wrote did not read back; a million built from text, copied,
// written and emptied took a stack frame per level.
TEST_F(AIScriptAPI_XMLTest, DeepDocumentsAScriptBuildsReadBack)
{
    // Reassigning e to the new child makes the loop nest instead of adding siblings: 1,000 levels
    // below the root, each with its own number as attribute n.
    Run("d = xml.newInstance() local e = xml.getRootElement(d) "
        "for i = 1, 1000 do e = xml.appendElementChild(e, 'a', '') xml.appendElementAttribute(e, 'n', i) end "
        "t = xml.toString(xml.getRootElement(d)) c = xml.newInstance()");
    EXPECT_EQ(Result("xml.createFromString(c, t)"), "true");
    EXPECT_EQ(Result("xml.toString(xml.getRootElement(c)) == t"), "true");

    // 2^20 levels, the text doubled twenty times.
    Run("local o, c = '<b>', '</b>' for i = 1, 20 do o = o .. o c = c .. c end "
        "m = xml.newInstance() xml.createFromString(m, o .. 'end' .. c) "
        "k = xml.newInstance() xml.copy(k, m) xml.empty(m)");
    // A level costs 7 characters, 3 for the opening and 4 for the closing tag, and 'end' adds 3: 7
    // * 1048576 + 3 = 7340035. That k still has them after m was emptied shows that the copy
    // shares nothing with its source.
    EXPECT_EQ(Result("#xml.toString(xml.getRootElement(k))"), std::to_string(7 * (1 << 20) + 3));
    EXPECT_EQ(Result("xml.getElementName(xml.getRootElement(m))"), "xml");
    Run("xml.empty(k)");
    EXPECT_EQ(Result("xml.toString(xml.getRootElement(k))"), "<xml/>");
}

// Without a cache the statuses are -1 and nothing is sent or received.
TEST_F(AIScriptAPI_XMLTest, WithoutACacheStatusesAreMinusOne)
{
    // Result takes an expression, so the statements are wrapped in a function that is called on
    // the spot.
    EXPECT_EQ(Result("(function() local d = xml.newInstance() return joined(xml.send(d, 'http://x'), "
                     "xml.receive(d, 'http://x'), xml.getSendStatus(d), xml.getReceiveStatus(d)) end)()"),
              "false,false,-1,-1");
}

// One transfer file per document, named after its address; the text sent is
// the document as toString writes it, and nothing goes after a failed parse.
TEST_F(AIScriptAPI_XMLTest, SendWritesTheDocumentUnderItsTransferFile)
{
    Delegate(true);
    Run("d = xml.newInstance() xml.createFromString(d, '<m><n v=\"1\"/></m>')");
    const std::string file = TransferName("d");
    EXPECT_EQ(Result("xml.send(d, 'http://host/post')"), "true");
    ASSERT_EQ(g_cache.calls.size(), 2u);
    // The pattern leaves room for the folders that the cache puts in front; the next check ties
    // the number to this very document.
    EXPECT_TRUE(std::regex_match(g_cache.calls[0], std::regex("write .*Orrery@@Cache@@Temp/[0-9]+\\.xml")))
        << g_cache.calls[0];
    EXPECT_NE(g_cache.calls[0].find(file), std::string::npos) << file;
    EXPECT_EQ(g_cache.calls[1].substr(0, 5), "send ");
    EXPECT_NE(g_cache.calls[1].find(file + " http://host/post"), std::string::npos);
    // The source had no blank before "/>"; toString writes one after an attribute, so this is the
    // rewritten document and not the original text.
    EXPECT_EQ(g_cache.written, "<m><n v=\"1\" /></m>");
    if (CommandOracle::HasTool("xmllint"))
    {
        EXPECT_TRUE(WellFormed(g_cache.written));
    }
    EXPECT_EQ(Result("xml.getSendStatus(d)"), "0.5");

    // Sent as toString writes it: a parsed entity goes out bare.
    EXPECT_EQ(Result("joined(xml.createFromString(d, '<m>a &amp; b</m>'), xml.send(d, 'http://host/post'))"),
              "true,true");
    EXPECT_EQ(g_cache.written, "<m>a & b</m>");

    // Emptied first, so that a write or send after the failed parse below would be the sole entry.
    g_cache.calls.clear();
    // Lua evaluates arguments from left to right, so the parse of the unclosed '<m>' fails before
    // send is tried.
    EXPECT_EQ(Result("joined(xml.createFromString(d, '<m>'), xml.send(d, 'http://host/post'))"), "false,false");
    EXPECT_TRUE(g_cache.calls.empty());
}

// Two receives share the file; a completed malformed download warns once and
// stays at -3; a good one parses and the file goes.
TEST_F(AIScriptAPI_XMLTest, ReceiveParsesTheCompletedTransferFile)
{
    Delegate(true);
    Run("d = xml.newInstance()");
    const std::string file = TransferName("d");
    EXPECT_EQ(Result("joined(xml.receive(d, 'http://x/a'), xml.receive(d, 'http://x/b', 'H: 1'))"), "true,true");
    // Three calls per receive, in the order remove, write, add: indices 0 to 2 belong to the
    // first, 3 to 5 to the second.
    ASSERT_EQ(g_cache.calls.size(), 6u);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_NE(g_cache.calls[i].find(file), std::string::npos) << g_cache.calls[i];
    }
    EXPECT_EQ(g_cache.calls[0].substr(0, 7), "remove ");
    EXPECT_EQ(g_cache.calls[1].substr(0, 6), "write ");
    EXPECT_NE(g_cache.calls[2].find(" http://x/a []"), std::string::npos);
    EXPECT_NE(g_cache.calls[5].find(" http://x/b [H: 1]"), std::string::npos);

    g_cache.status = 0.25f;
    EXPECT_EQ(Result("xml.getReceiveStatus(d)"), "0.25");

    const std::filesystem::path path = m_home + file;
    std::filesystem::create_directories(path.parent_path());
    // The write callback merely records, so the test puts the download on disk itself. The
    // temporary stream closes at the end of the statement, which gets the bytes into the file
    // before the script reads it.
    std::ofstream(path, std::ios::binary) << "<a><b></a>";
    // A status of 1 is what makes getReceiveStatus turn to the file and parse it.
    g_cache.status = 1.0f;
    g_cache.calls.clear();
    LogCapture::Clear();
    EXPECT_EQ(Result("xml.getReceiveStatus(d)"), "-3");
    EXPECT_EQ(LogCapture::Warnings().size(), 1u);
    EXPECT_TRUE(LogCapture::Contains('W', "Parse XML failed : ")) << LogCapture::Warnings().front();
    ASSERT_EQ(g_cache.calls.size(), 1u);
    EXPECT_EQ(g_cache.calls[0].substr(0, 7), "remove ");
    // The callback still answers 1, yet the second question gives -3 again and adds no warning:
    // the failed file is not parsed twice.
    EXPECT_EQ(Result("joined(xml.getReceiveStatus(d), xml.getElementName(xml.getRootElement(d)))"), "-3,xml");
    EXPECT_EQ(LogCapture::Warnings().size(), 1u);

    // A new receive ends the -3 state, so the next finished download is parsed.
    Run("xml.receive(d, 'http://x/c')");
    std::ofstream(path, std::ios::binary) << "<ok><v>1</v></ok>";
    EXPECT_EQ(Result("xml.getReceiveStatus(d)"), "1");
    EXPECT_EQ(Result("xml.toString(xml.getRootElement(d))"), "<ok><v>1</v></ok>");
    EXPECT_EQ(Result("xml.getReceiveStatus(d)"), "1");
}

// A missing resource leaves the root "xml"; a found one is parsed.
TEST_F(AIScriptAPI_XMLTest, CreateFromResource)
{
    Run("d = xml.newInstance()");
    EXPECT_EQ(Result("joined(xml.createFromResource(d, 'Missing'), xml.getElementName(xml.getRootElement(d)))"),
              "false,xml");
    // The script names the resource just 'Settings'; the folder and the extension come from the
    // package's side.
    const std::filesystem::path path = m_home + "Resources/XML/Settings.xml";
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "<settings level=\"3\"/>";
    EXPECT_EQ(Result("joined(xml.createFromResource(d, 'Settings'), xml.toString(xml.getRootElement(d)))"),
              "true,<settings level=\"3\" />");
}

} // namespace
