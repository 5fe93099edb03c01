// Content a game's script nests a million deep (XML elements, tables in
// tables), copied, written, read back and freed in the middle of a game that
// then goes on playing: a small game built by lumo-demo-builder and played by
// lumo headless, whose script logs what it got; its last frame is read.
#include "EndToEndGame.h"

namespace {

using namespace EndToEnd;

using DeepStructuresTest = EndToEndGame;

const int kDepth = 1000000;

// Frame 2 nests XML, frame 3 tables, frame 4 moves the box to x = 2: each
// step runs in a frame of its own, and the last one shows that the game
// still plays after the others.
std::string DeepModel()
{
    const std::string depth = std::to_string(kDepth);
    return "--@ variable frames number 0\n"
           "--@ state Acting initial\n"
           "function Deep.Acting_onLoop ( )\n"
           "    this.frames ( this.frames ( ) + 1 )\n"
           "    local nFrame = this.frames ( )\n"
           "    if nFrame == 2 then\n"
           "        local hDoc = xml.newInstance ( )\n"
           "        local hElement = xml.getRootElement ( hDoc )\n"
           "        for i = 1, " + depth + " do\n"
           "            hElement = xml.appendElementChild ( hElement, \"a\", \"\" )\n"
           "        end\n"
           "        xml.setElementValue ( hElement, \"end\" )\n"
           "        local hCopy = xml.newInstance ( )\n"
           "        xml.copy ( hCopy, hDoc )\n"
           "        xml.empty ( hDoc )\n"
           "        local sText = xml.toString ( xml.getRootElement ( hCopy ) )\n"
           "        local hRead = xml.newInstance ( )\n"
           "        local bRead = xml.createFromString ( hRead, sText )\n"
           "        local sAgain = xml.toString ( xml.getRootElement ( hRead ) )\n"
           "        log.message ( \"deep xml: \", bRead, \" \", string.getLength ( sText ) - 7 * " + depth + ", \" \", sAgain == sText,\n"
           "                      \" \", xml.getElementName ( hElement ) )\n"
           "    elseif nFrame == 3 then\n"
           "        local hRoot = table.newInstance ( )\n"
           "        local hEmpty = table.newInstance ( )\n"
           "        local hTable = hRoot\n"
           "        for i = 1, " + depth + " do\n"
           "            table.add ( hTable, hEmpty )\n"
           "            hTable = table.getLast ( hTable )\n"
           "        end\n"
           "        table.add ( hTable, 7 )\n"
           "        log.message ( \"deep table: \", table.getSize ( hRoot ), \" \", table.getFirst ( hTable ) )\n"
           "        table.empty ( hRoot )\n"
           "        log.message ( \"deep table freed: \", table.getSize ( hRoot ), \" \", table.getSize ( hTable ) )\n"
           "    elseif nFrame == 4 then\n"
           "        object.setTranslation ( this.getObject ( ), 2, 0, 0, object.kGlobalSpace )\n"
           "        log.message ( \"playing on\" )\n"
           "    end\n"
           "end\n";
}

// Freeing, copying and writing took a stack frame per level, so the run
// crashed; and the text the engine wrote did not read back past 256 levels.
TEST_F(DeepStructuresTest, AGameNestsContentAMillionDeepAndPlaysOn)
{
    AddModel("Deep", DeepModel());
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=Box mesh=Cube material=Red ai=Deep\n" +
                                     kSceneHead + "object name=Box model=Box at=0,0,0\n",
                                 7));
    const std::string log = LogText();
    const auto Logged = [](const std::string& all, const std::string& text) {
        return all.find(text) != std::string::npos;
    };
    // <xml>, then <a> a million times, "end", the closing tags: 7 bytes a
    // level and 14 more.
    EXPECT_TRUE(Logged(log, "deep xml: true 14 true ")) << log;
    // The element handle went with the emptied document: it names nothing.
    EXPECT_FALSE(Logged(log, "deep xml: true 14 true a")) << log;
    EXPECT_TRUE(Logged(log, "deep table: 1 7")) << log;
    EXPECT_TRUE(Logged(log, "deep table freed: 0 0")) << log;
    EXPECT_TRUE(Logged(log, "playing on")) << log;
    EXPECT_TRUE(Near(ColorAt({2.0f, 0.0f, 0.0f}), kRed)) << Hex(ColorAt({2.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(Near(ColorAt({0.0f, 0.0f, 0.0f}), kBackground)) << Hex(ColorAt({0.0f, 0.0f, 0.0f}));
}

} // namespace
