// A game whose script does what a careless or hostile script may: it keeps
// handles into AI variables whose instance it then removes, makes very long
// texts and holds millions of handles in one call, and then goes on playing.
// Built by lumo-demo-builder and played by lumo headless; the log and the
// last frame are read back.
#include "EndToEndGame.h"

namespace {

using namespace EndToEnd;

using HostileScriptTest = EndToEndGame;

// The user runs Player and Hero, the box runs Keeper: Hero and Keeper only
// hold a table and an XML document.
const char* const kHostileHolder = "--@ variable t table\n"
                                   "--@ variable x xml\n"
                                   "function %s.onInit ( )\n"
                                   "end\n";

std::string HostileHolder(const std::string& model)
{
    std::string text = kHostileHolder;
    return text.replace(text.find("%s"), 2, model);
}

TEST_F(HostileScriptTest, StaleHandlesLongTextsAndManyHandlesLeaveTheGamePlaying)
{
    AddModel("Hero", HostileHolder("Hero"));
    AddModel("Keeper", HostileHolder("Keeper"));
    AddModel("Player",
             "--@ variable frames number 0\n"
             "--@ state Running initial\n"
             "function Player.onInit ( )\n"
             "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
             "end\n"
             // Handles into a table and a document variable, kept after
             // their instance was removed.
             "function Player.fill ( hTable, hXML )\n"
             "    local hInner = table.newInstance ( )\n"
             "    table.add ( hInner, 2 )\n"
             "    table.add ( hTable, 1 )\n"
             "    table.add ( hTable, hInner )\n"
             "    xml.createFromString ( hXML, \"<a k='v'><b/></a>\" )\n"
             "    return table.getAt ( hTable, 1 ), xml.getRootElement ( hXML )\n"
             "end\n"
             "function Player.report ( sWhat, hTable, hInner, hXML, hRoot )\n"
             "    table.add ( hTable, 3 )\n"
             "    table.add ( hInner, 3 )\n"
             "    xml.appendElementChild ( hRoot, \"c\", \"\" )\n"
             "    xml.createFromString ( hXML, \"<q/>\" )\n"
             "    log.message ( sWhat, table.getSize ( hTable ), \" \", table.getSize ( hInner ), \" \",\n"
             "                  xml.getRootElement ( hXML ) == nil, \" [\", xml.getElementName ( hRoot ), \"]\" )\n"
             "end\n"
             "function Player.hostile ( )\n"
             "    local hUser = this.getUser ( )\n"
             "    local hTable = user.getAIVariable ( hUser, \"Hero\", \"t\" )\n"
             "    local hXML = user.getAIVariable ( hUser, \"Hero\", \"x\" )\n"
             "    local hInner, hRoot = this.fill ( hTable, hXML )\n"
             "    log.message ( \"held: \", table.getSize ( hTable ), \" \", xml.getElementName ( hRoot ) )\n"
             "    user.removeAIModel ( hUser, \"Hero\" )\n"
             "    this.report ( \"user model removed: \", hTable, hInner, hXML, hRoot )\n"
             "    local hBox = scene.getTaggedObject ( application.getCurrentUserScene ( ), \"Box\" )\n"
             "    hTable = object.getAIVariable ( hBox, \"Keeper\", \"t\" )\n"
             "    hXML = object.getAIVariable ( hBox, \"Keeper\", \"x\" )\n"
             "    hInner, hRoot = this.fill ( hTable, hXML )\n"
             "    object.removeAIModel ( hBox, \"Keeper\" )\n"
             "    this.report ( \"object model removed: \", hTable, hInner, hXML, hRoot )\n"
             // Texts of 262,144 bytes through the string and xml packages.
             "    local s = \"x\"\n"
             "    for i = 1, 17 do s = s .. s end\n"
             "    local sLong = string.replace ( s, \"x\", \"yz\" )\n"
             "    local hDocument = xml.newInstance ( )\n"
             "    xml.createFromString ( hDocument, \"<v/>\" )\n"
             "    xml.setElementValue ( xml.getRootElement ( hDocument ), sLong )\n"
             "    log.message ( \"long texts: \", string.getLength ( sLong ), \" \",\n"
             "                  string.getLength ( xml.getElementValue ( xml.getRootElement ( hDocument ) ) ) )\n"
             // Two million handles in one call.
             "    local hLast\n"
             "    for i = 1, 2000000 do hLast = application.getCurrentUser ( ) end\n"
             "    log.message ( \"many handles: \", user.getID ( hLast ) == user.getID ( hUser ) )\n"
             "end\n"
             "function Player.Running_onLoop ( )\n"
             "    this.frames ( this.frames ( ) + 1 )\n"
             "    if this.frames ( ) == 2 then\n"
             "        this.hostile ( )\n"
             "    elseif this.frames ( ) == 3 then\n"
             "        local hBox = scene.getTaggedObject ( application.getCurrentUserScene ( ), \"Box\" )\n"
             "        object.setTranslation ( hBox, 2, 0, 0, object.kGlobalSpace )\n"
             "        log.message ( \"still playing\" )\n"
             "    end\n"
             "end\n");
    std::string head = kGameHead;
    head.replace(head.find("user=Player"), 11, "user=Player,Hero");
    ASSERT_NO_FATAL_FAILURE(Play(head + "model name=Box mesh=Cube material=Red ai=Keeper\n" + kSceneHead +
                                     "object name=Box model=Box at=0,0,0\n",
                                 6));
    const std::string log = LogText();
    const char* const expected[] = {
        "held: 2 a",
        "user model removed: 0 0 true []",
        "object model removed: 0 0 true []",
        "long texts: 262144 262144",
        "many handles: true",
        "still playing",
    };
    for (const char* text : expected)
        EXPECT_TRUE(LogHas(log, text)) << text << "\n" << log;
    // The frames after them were played: the box stands where frame 3 put it.
    EXPECT_TRUE(Near(ColorAt({2.0f, 0.0f, 0.0f}), kRed)) << Hex(ColorAt({2.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(Near(ColorAt({0.0f, 0.0f, 0.0f}), kBackground)) << Hex(ColorAt({0.0f, 0.0f, 0.0f}));
}

} // namespace
