// An author's XML files through lumo-demo-builder and a game played by lumo:
// what a script reads is what the file says, or the builder refuses the
// file, with its line and what the game would lose, and keeps the pack it
// had made.
#include "EndToEndGame.h"
#include "XvfbServer.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

using namespace EndToEnd;

class AuthorXMLTest : public EndToEndGame
{
protected:
    void WriteXML(const std::string& name, const std::string& text)
    {
        ASSERT_EQ(std::system(("mkdir -p '" + m_folder + "/Source/Text'").c_str()), 0);
        std::ofstream(m_folder + "/Source/Text/" + name + ".xml", std::ios::binary) << text;
    }
};

// Each of the files the game read otherwise, built: a character reference
// reached the script as written, and a DTD entity, a CDATA section, a
// comment inside a text, and text before a child element lost their text
// or children. Now the reference is packed as its character, the others
// are refused; a file with indentation, CRLF line ends, comments and text
// after the children reads as it says.
TEST_F(AuthorXMLTest, EachXMLFileReachesTheScriptAsItSaysOrIsRefused)
{
    WriteXML("Reference", "<r a=\"caf&#xE9;\">&#233;t&#233; &#60;3</r>");
    WriteXML("Indented", "<?xml version=\"1.0\"?>\r\n<!-- lines -->\r\n<d>\r\n  <!-- first -->\r\n"
                         "  <l who=\"A\">Hello\r\nthere</l>\r\n  <l who=\"B\"/>\r\n  done\r\n</d>\r\n");
    const std::string game = std::string(kGameHead) + "xml name=Reference file=Text/Reference.xml\n" +
                             "xml name=Indented file=Text/Indented.xml\n" + kSceneHead;
    AddModel("Player",
             CountingPlayer("--@ variable reference xml\n--@ variable indented xml\n",
                            "    if this.frames ( ) == 2 then\n"
                            "        xml.createFromResource ( this.reference ( ), \"Reference\" )\n"
                            "        local r = xml.getRootElement ( this.reference ( ) )\n"
                            "        local a = xml.getElementAttributeWithName ( r, \"a\" )\n"
                            "        log.message ( \"reference: [\", xml.getElementValue ( r ), \"] [\",\n"
                            "                      xml.getAttributeValue ( a ), \"]\" )\n"
                            "        xml.createFromResource ( this.indented ( ), \"Indented\" )\n"
                            "        local d = xml.getRootElement ( this.indented ( ) )\n"
                            "        local l = xml.getElementChildAt ( d, 1 )\n"
                            "        log.message ( \"indented: \", xml.getElementChildCount ( d ), \" [\",\n"
                            "                      xml.getElementValue ( d ), \"] \",\n"
                            "                      xml.getElementValue ( l ) == \"Hello\\nthere\", \" \",\n"
                            "                      xml.getElementName ( xml.getElementChildAt ( d, 0 ) ), \" \",\n"
                            "                      xml.getAttributeValue ( xml.getElementAttributeAt (\n"
                            "                          xml.getElementChildAt ( d, 2 ), 0 ) ) )\n"
                            "    end\n"));
    ASSERT_NO_FATAL_FAILURE(Play(game, 4));
    const std::string reference = "reference: [\xC3\xA9t\xC3\xA9 <3] [caf\xC3\xA9]";
    const std::string indented = "indented: 3 [  done] true #COMMENT B";
    std::string log = LogText();
    EXPECT_TRUE(LogHas(log, reference)) << log;
    EXPECT_TRUE(LogHas(log, indented)) << log;

    // The same game as lumo plays it by default, in a window.
    XvfbServer server;
    if (server.Start())
    {
        std::remove((m_folder + "/data/Documents/LumoClient.log").c_str());
        const pid_t child = StartWindowed(server.GetDisplay(), kWidth, kHeight);
        ASSERT_GT(child, 0);
        int status = -1;
        bool ended = false;
        // The bound only keeps a broken run from hanging the test.
        for (int wait = 0; wait < 1200 && !ended && !LogHas(LogText(), indented); ++wait)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ended = waitpid(child, &status, WNOHANG) == child;
        }
        StopIfRunning(child, ended, status);
        log = LogText();
        EXPECT_TRUE(LogHas(log, reference)) << log;
        EXPECT_TRUE(LogHas(log, indented)) << log;
    }

    const std::string pack = CommandOracle::ReadFile(m_folder + "/Game/LumoMain.kvk");
    ASSERT_FALSE(pack.empty());
    const struct
    {
        const char* xml;
        const char* reason;
    } refused[] = {
        {"<!DOCTYPE r [\n<!ENTITY e \"caf&#233;\">\n]>\n<r>&e;</r>",
         "line 4: the game reads the text of element 'r' as '&e;' where the file says 'caf\xC3\xA9'"},
        {"<r>\n  <![CDATA[a < b]]>\n</r>", "line 2: element 'r' holds a CDATA section"},
        {"<r>one<!--c-->two</r>", "line 1: element 'r' holds more after its text (line 1): an element with text "
                                  "takes no child elements and no more text, so the game would lose a comment "
                                  "(line 1), the text 'two' (line 1)"},
        {"<r><a>x</a>t<b/></r>", "line 1: element 'r' holds more after its text (line 1): an element with text "
                                 "takes no child elements and no more text, so the game would lose element 'b'"},
        {"<r>\n  t\n  <a/>\n</r>", "line 3: element 'r' holds more after its text (line 2): an element with text "
                                   "takes no child elements and no more text, so the game would lose element 'a'"},
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.xml);
        WriteXML("Case", c.xml);
        int status = 0;
        const std::string said = RunBuilder(game + "xml name=Case file=Text/Case.xml\n", status);
        EXPECT_EQ(status, 1) << said;
        EXPECT_TRUE(LogHas(said, "Game.txt:10: '" + m_folder + "/Source/Text/Case.xml' is read otherwise by the game: " +
                                     c.reason))
            << said;
        EXPECT_EQ(CommandOracle::ReadFile(m_folder + "/Game/LumoMain.kvk"), pack);
    }
}

} // namespace
