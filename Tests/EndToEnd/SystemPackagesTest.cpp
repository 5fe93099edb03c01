// The xml, system, network, server and session packages as a game's scripts
// use them: small games built by lumo-demo-builder and played by lumo
// headless, whose scripts log what the packages answer; the run's
// LumoClient.log is read back.
#include "EndToEndGame.h"
#include "ScopedVariable.h"

namespace {

using namespace EndToEnd;

using SystemPackagesTest = EndToEndGame;

TEST_F(SystemPackagesTest, AScriptBuildsAnXMLDocumentAndWritesIt)
{
    AddModel("Player",
             "function Player.onInit ( )\n"
             "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
             "    local d = xml.newInstance ( )\n"
             "    local r = xml.getRootElement ( d )\n"
             "    log.message ( \"root: \", xml.getElementName ( r ) )\n"
             "    xml.setElementName ( r, \"save\" )\n"
             "    local p = xml.appendElementChild ( r, \"player\", \"\" )\n"
             "    xml.appendElementAttribute ( p, \"name\", \"Ann\" )\n"
             "    xml.appendElementChild ( p, \"score\", \"42\" )\n"
             "    xml.insertElementChildAt ( r, 0, \"version\", \"2\" )\n"
             "    local text = xml.toString ( r )\n"
             "    log.message ( \"xml: \", text )\n"
             "    local copy = xml.newInstance ( )\n"
             "    log.message ( \"parsed: \", xml.createFromString ( copy, text ), \" \",\n"
             "                  xml.getElementValue ( xml.getElementFirstChildWithName (\n"
             "                      xml.getElementChildAt ( xml.getRootElement ( copy ), 1 ), \"score\" ) ) )\n"
             "    log.message ( \"malformed: \", xml.createFromString ( copy, \"<a><b></a>\" ), \" \",\n"
             "                  xml.getElementName ( xml.getRootElement ( copy ) ) )\n"
             "    local team = xml.appendElementChild ( xml.getRootElement ( copy ), \"team\", \"R & D\" )\n"
             "    log.message ( \"bare: \", xml.toString ( team ) )\n"
             "end\n");
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + kSceneHead, 2));
    const std::string log = LogText();
    const char* const expected[] = {
        "root: xml",
        "xml: <save><version>2</version><player name=\"Ann\" ><score>42</score></player></save>",
        "parsed: true 42",
        "malformed: false xml",
        "bare: <team>R & D</team>",
    };
    for (const char* text : expected)
    {
        EXPECT_TRUE(LogHas(log, text)) << text << "\n" << log;
    }
}

TEST_F(SystemPackagesTest, AScriptReadsThePlatformAndTheNetworkRecord)
{
    AddModel("Player",
             "function Player.onInit ( )\n"
             "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
             "    log.message ( \"os: \", system.getOSType ( ), \" \", system.getOSVersionString ( ), \" \",\n"
             "                  system.getClientType ( ) )\n"
             "    local w, h = system.getCurrentScreenResolution ( )\n"
             "    log.message ( \"screen: \", w, \"x\", h, \" modes \", system.getSupportedScreenResolutionCount ( ) )\n"
             "    log.message ( \"gpu: \", system.getGPUCapability ( system.kGPUCapabilityPixelShaderSupport ), \" \",\n"
             "                  system.getGPUCapability ( system.kGPUCapabilityBloomFilterSupport ), \" \",\n"
             "                  system.getGPUCapability ( system.kGPUCapabilitySoftParticlesSupport ), \" \",\n"
             "                  system.getGPUCapability ( 21 ), \" \", system.getGPUModelDescription ( ) ~= \"\" )\n"
             "    system.setClipboardText ( \"kept\" )\n"
             "    system.setClipboardText ( \"\" )\n"
             "    log.message ( \"clipboard: \", system.getClipboardText ( ) )\n"
             "    local m = system.getMonth ( )\n"
             "    log.message ( \"date: \", m >= 0 and m <= 11, \" \", system.getTimeOfDay ( ) < 86400, \" \",\n"
             "                  string.getLength ( system.getDeviceUniqueIdentifier ( ) ) )\n"
             "    log.message ( \"heading: \", system.getLastKnownHeading ( ) )\n"
             "    log.message ( \"client: \", select ( '#', system.callClientFunction ( \"nothing\", 1 ) ) )\n"
             "    network.setCurrentServer ( \"alpha\" )\n"
             "    local s = network.getCurrentServer ( )\n"
             "    log.message ( \"server: \", network.getServerCount ( ), \" \", server.getName ( s ), \" \",\n"
             "                  server.getStatus ( s ), \" \", network.kDefaultServerPort )\n"
             "    server.setCurrentSession ( s, \"room\" )\n"
             "    local n = server.getCurrentSession ( s )\n"
             "    log.message ( \"session: \", session.getName ( n ), \" \", server.getSessionUserCountAt ( s, 0 ) )\n"
             "    network.setCurrentServer ( \"\" )\n"
             "    log.message ( \"left: \", network.getCurrentServer ( ), \" [\", server.getName ( s ), \"]\" )\n"
             "end\n");
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + kSceneHead, 2));
    const std::string log = LogText();
    const char* const expected[] = {
        "os: 7 Apple iOS 0",
        "screen: 160x120 modes 1",
        // The OpenGL ES 2.0 device: programs and post effects, no depth effects.
        "gpu: true true false false true",
        "clipboard: kept",
        "date: true true 32",
        "heading: -1",
        "Could not find client function 'nothing'",
        "client: 0",
        "server: 1 alpha 1 5354",
        "session: room 0",
        "left: nil []",
    };
    for (const char* text : expected)
    {
        EXPECT_TRUE(LogHas(log, text)) << text << "\n" << log;
    }
}

// A bad server or session handle (nil here) reads as the key of no server
// or no session: while there is none it is the current one. It answered 0
// and nil instead, and choosing a session through it warned and did nothing.
TEST_F(SystemPackagesTest, ABadHandleIsTheHandleOfNoServerAndNoSession)
{
    AddModel("Player",
             "function Player.onInit ( )\n"
             "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
             "    network.setCurrentServer ( \"\" )\n"
             "    server.setCurrentSession ( nil, \"Y\" )\n"
             "    local y = server.getCurrentSession ( nil )\n"
             "    log.message ( \"no server: \", server.getStatus ( nil ), \" \", y ~= nil, \" \",\n"
             "                  session.getStatus ( y ), \" [\", server.getName ( nil ), \"]\" )\n"
             "    network.setCurrentServer ( \"alpha\" )\n"
             "    local s = network.getCurrentServer ( )\n"
             "    server.setCurrentSession ( s, \"\" )\n"
             "    log.message ( \"no session: \", session.getStatus ( nil ), \" \", server.getStatus ( nil ), \" \",\n"
             "                  server.getCurrentSession ( nil ), \" [\", session.getName ( nil ), \"]\" )\n"
             "end\n");
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + kSceneHead, 2));
    const std::string log = LogText();
    // Leaving a server makes its status pending; with no server the session
    // is chosen but never reported.
    for (const char* text : {"no server: 1 true 0 []", "no session: 1 0 nil []"})
        EXPECT_TRUE(LogHas(log, text)) << text << "\n" << log;
    EXPECT_FALSE(LogHas(log, "You must connect to a server")) << log;
}

// system.openURL went around the shell's opener: the desktop's opener got
// the URL as the script wrote it, blanks and all.
TEST_F(SystemPackagesTest, AScriptOpensAPageThroughTheShellsOpener)
{
    // A stand-in desktop opener, first on PATH, that writes what it is given.
    // lumo's output pipe is the opener's too, so the run's output is read to
    // its end only once the opener has gone.
    const std::string bin = m_folder + "/bin", opened = m_folder + "/opened.txt";
    ASSERT_EQ(std::system(("mkdir -p '" + bin + "'").c_str()), 0);
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" << opened
                                     << "'\n";
    ASSERT_EQ(std::system(("chmod +x '" + bin + "/xdg-open'").c_str()), 0);
    AddModel("Player", "function Player.onInit ( )\n"
                       "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
                       "    system.openURL ( \"http://example.invalid/a b?q=\\195\\169\", \"_blank\" )\n"
                       "end\n");
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    int status = 0;
    std::string output;
    {
        const ScopedVariable searched("PATH", bin + ":" + path);
        output = RunBuiltGame("--frames 2", status);
    }
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(CommandOracle::ReadFile(opened), "[http://example.invalid/a%20b?q=%C3%A9]") << LogText();
    EXPECT_FALSE(LogHas(LogText(), "OpenURL system not available"));
}

} // namespace
