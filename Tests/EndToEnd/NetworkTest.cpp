// Two games on one machine, each run by its own lumo as a player runs it: one
// hosts with network.createServer, the other joins with
// network.setCurrentServer and prints the server's status as it changes.
#include "EndToEndGame.h"
#include "LoopbackPort.h"
#include "ShellSpawn.h"
#include "ReadmeBlocks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace EndToEnd;

// Lines of a player's loop: it prints each status it reads of its server
// (its "last" variable holds the one before) and joins the session once
// connected.
const char* const kJoinOnceConnected =
    "    local nStatus = server.getStatus ( network.getCurrentServer ( ) )\n"
    "    if nStatus ~= this.last ( ) then\n"
    "        print ( \"status \" .. nStatus )\n"
    "        this.last ( nStatus )\n"
    "        if nStatus == 2 then\n"
    "            server.setCurrentSession ( network.getCurrentServer ( ), \"Default\" )\n"
    "        end\n"
    "    end\n";

// The joining game: it chooses the server as it starts, with the given
// socket time-out in seconds, prints each status it reads, joins the
// session once connected, and prints each user who enters it and each hello
// a host sends it; at frame 100 it says it is still there.
std::string JoiningPlayer(uint16_t port, int timeout)
{
    return "function Player.onInit ( )\n"
           "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
           "    application.setOption ( application.kOptionNetworkSocketTimeout, " +
           std::to_string(timeout) +
           " )\n"
           "    network.setCurrentServer ( \"127.0.0.1:" +
           std::to_string(port) +
           "\" )\n"
           "end\n"
           "--@ variable frames number 0\n"
           "--@ variable last number -1\n"
           "--@ state Playing initial\n"
           "function Player.Playing_onLoop ( )\n"
           "    this.frames ( this.frames ( ) + 1 )\n" +
           kJoinOnceConnected +
           "    if this.frames ( ) == 100 then\n"
           "        print ( \"frame 100\" )\n"
           "    end\n"
           "end\n"
           "function Player.onHello ( sFrom )\n"
           "    print ( \"hello from \" .. sFrom )\n"
           "end\n"
           "function Player.onUserEnterSession ( nUserID )\n"
           "    print ( \"enters \" .. nUserID )\n"
           "end\n";
}

std::string HostingPlayer(uint16_t port)
{
    return "function Player.onInit ( )\n"
           "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
           "    network.createServer ( " +
           std::to_string(port) +
           " )\n"
           "    print ( \"hosting\" )\n"
           "end\n";
}

// The head of a host's model, its loop left open: it tries to serve on the
// port every tenth frame until it does (so that it takes the port as soon
// as another host leaves it); declarations come with the model's own.
std::string HostingHead(uint16_t port, const std::string& declarations)
{
    return "--@ variable frames number 0\n"
           "--@ variable hosting boolean false\n" +
           declarations +
           "--@ state Hosting initial\n"
           "function Player.onInit ( )\n"
           "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
           "end\n"
           "function Player.Hosting_onLoop ( )\n"
           "    this.frames ( this.frames ( ) + 1 )\n"
           "    if not this.hosting ( ) and this.frames ( ) % 10 == 1 then\n"
           "        network.createServer ( " +
           std::to_string(port) +
           " )\n"
           "        if server.getStatus ( network.getCurrentServer ( ) ) == 2 then\n"
           "            this.hosting ( true )\n"
           "            print ( \"hosting\" )\n"
           "        elseif this.frames ( ) == 1 then\n"
           "            print ( \"waiting\" )\n"
           "        end\n"
           "    end\n";
}

// A host that tries to serve on the port every tenth frame until it does (so
// that it takes the port as soon as another host leaves it), then says
// hello, signed with its name, to each user who joins.
std::string PatientHost(uint16_t port, const std::string& name)
{
    return HostingHead(port, "--@ variable users number 1\n") +
           "    local nUsers = application.getUserCount ( )\n"
           "    if nUsers > this.users ( ) then\n"
           "        local nOwn = user.getID ( this.getUser ( ) )\n"
           "        for i = 0, nUsers - 1 do\n"
           "            local hUser = application.getUserAt ( i )\n"
           "            if user.getID ( hUser ) ~= nOwn then\n"
           "                user.sendEvent ( hUser, \"Player\", \"onHello\", \"" +
           name +
           "\" )\n"
           "            end\n"
           "        end\n"
           "        print ( \"users \" .. nUsers )\n"
           "    end\n"
           "    this.users ( nUsers )\n"
           "end\n";
}

class NetworkTest : public EndToEndGame
{
protected:
    void TearDown() override
    {
        for (pid_t child : m_children)
        {
            int status = 0;
            // A game a test held (SIGSTOP) would never take the SIGTERM.
            kill(child, SIGCONT);
            StopIfRunning(child, waitpid(child, &status, WNOHANG) == child, status);
        }
        EndToEndGame::TearDown();
    }

    // Builds the game whose user model is player in a folder of its own
    // under the test's (its data and its console, output.txt, there too).
    void BuildIn(const std::string& name, const std::string& player)
    {
        const std::string folder = m_folder;
        m_folder += "/" + name;
        ASSERT_EQ(std::system(("mkdir -p '" + m_folder + "/Source/AIModels'").c_str()), 0);
        AddModel("Player", player);
        Build(std::string(kGameHead) + kSceneHead);
        m_folder = folder;
    }

    // Starts the game built in that folder headless, until the test ends.
    void Start(const std::string& name)
    {
        const std::string folder = m_folder;
        m_folder += "/" + name;
        const pid_t child = StartHeadless();
        m_folder = folder;
        ASSERT_GT(child, 0);
        m_children.push_back(child);
        m_started[name] = child;
    }

    // Ends the game started in that folder with the signal and waits for
    // it: SIGKILL as a crash or a pulled plug, SIGTERM as an orderly end.
    void End(const std::string& name, int signal)
    {
        const auto at = m_started.find(name);
        ASSERT_NE(at, m_started.end()) << name;
        const pid_t child = at->second;
        kill(child, signal);
        WaitForExitOrKill(child);
        m_children.erase(std::find(m_children.begin(), m_children.end(), child));
        m_started.erase(at);
    }

    // Holds (SIGSTOP) or lets go on (SIGCONT) the game started in that folder.
    void Hold(const std::string& name, bool held)
    {
        const auto at = m_started.find(name);
        ASSERT_NE(at, m_started.end()) << name;
        ASSERT_EQ(kill(at->second, held ? SIGSTOP : SIGCONT), 0) << name;
    }

    std::string Console(const std::string& name) const
    {
        return CommandOracle::ReadFile(m_folder + "/" + name + "/output.txt");
    }

    // Whether the game printed the lines in this order (others may come
    // between), within a bound that only a run that never prints them
    // reaches.
    bool AwaitLines(const std::string& name, const std::vector<std::string>& lines) const
    {
        std::vector<std::string> texts;
        for (const std::string& line : lines)
            texts.push_back(line + "\n");
        return AwaitTexts(name, texts);
    }

    // The same for texts anywhere in lines, in this order.
    bool AwaitTexts(const std::string& name, const std::vector<std::string>& texts) const
    {
        auto printed = [&] {
            const std::string console = Console(name);
            size_t at = 0;
            for (const std::string& text : texts)
            {
                at = console.find(text, at);
                if (at == std::string::npos)
                    return false;
                at += text.size();
            }
            return true;
        };
        for (int wait = 0; wait < 2400 && !printed(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return printed();
    }

    std::vector<pid_t> m_children;
    std::map<std::string, pid_t> m_started;
};

// A client whose first connect was refused waited for ever: it read status 1
// (pending) however long it ran, and a server that came up after it was
// never reached.
TEST_F(NetworkTest, AClientThatStartsBeforeItsServerConnectsOnceTheServerListens)
{
    // Refused until the host starts: the port is held, unlistened, so that
    // nothing else answers there meanwhile.
    auto held = std::make_unique<LoopbackPort>(false, INADDR_ANY);
    const uint16_t port = held->GetPort();
    ASSERT_NE(port, 0);
    ASSERT_NO_FATAL_FAILURE(BuildIn("client", JoiningPlayer(port, 60)));
    ASSERT_NO_FATAL_FAILURE(BuildIn("host", HostingPlayer(port)));

    ASSERT_NO_FATAL_FAILURE(Start("client"));
    ASSERT_TRUE(AwaitLines("client", {"status 1", "frame 100"})) << Console("client");
    held.reset();
    ASSERT_NO_FATAL_FAILURE(Start("host"));
    ASSERT_TRUE(AwaitLines("host", {"hosting"})) << Console("host");

    EXPECT_TRUE(AwaitLines("client", {"status 1", "status 2"})) << Console("client") << Console("host");
}

// With no server ever, the status stayed 1 for good: the client now gives up
// after three of its time-outs (a second each here) and reads 0.
TEST_F(NetworkTest, AClientWhoseServerNeverComesGivesUpAfterThreeTimeOuts)
{
    const LoopbackPort refusing(false, INADDR_ANY);
    ASSERT_NE(refusing.GetPort(), 0);
    ASSERT_NO_FATAL_FAILURE(BuildIn("client", JoiningPlayer(refusing.GetPort(), 1)));

    ASSERT_NO_FATAL_FAILURE(Start("client"));
    EXPECT_TRUE(AwaitLines("client", {"status 1", "status 0"})) << Console("client");
}

// A host that went away (killed, or ended in order) dropped its client at
// once and for good: the client read 0 within a second and never reached the
// host that took the port after it. The client now connects again and greets
// anew, and stays connected to the next host on the port; with no next host
// it gives up after three of its time-outs and reads 0.
TEST_F(NetworkTest, AClientWhoseHostGoesAwayReachesTheNextHostOnThePortOrGivesUp)
{
    const struct
    {
        const char* name;
        int signal;
        bool back;
    } cases[] = {
        {"killed-back", SIGKILL, true},
        {"ended-back", SIGTERM, true},
        {"killed-gone", SIGKILL, false},
        {"ended-gone", SIGTERM, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string run = c.name;
        // Held until the first host waits for it, so that nothing else
        // takes it meanwhile.
        auto held = std::make_unique<LoopbackPort>(false, INADDR_ANY);
        const uint16_t port = held->GetPort();
        ASSERT_NE(port, 0);
        // Its reconnects span two time-outs: six seconds each where a next
        // host comes (already running, it takes the port within frames, and
        // a loaded machine's slow frames still leave it many), two where
        // none does.
        ASSERT_NO_FATAL_FAILURE(BuildIn(run + "/client", JoiningPlayer(port, c.back ? 6 : 2)));
        ASSERT_NO_FATAL_FAILURE(BuildIn(run + "/first", PatientHost(port, "first")));
        ASSERT_NO_FATAL_FAILURE(Start(run + "/first"));
        ASSERT_TRUE(AwaitLines(run + "/first", {"waiting"})) << Console(run + "/first");
        held.reset();
        ASSERT_TRUE(AwaitLines(run + "/first", {"hosting"})) << Console(run + "/first");
        ASSERT_NO_FATAL_FAILURE(Start(run + "/client"));
        ASSERT_TRUE(AwaitLines(run + "/client", {"status 2", "hello from first"}))
            << Console(run + "/client") << Console(run + "/first");
        if (c.back)
        {
            ASSERT_NO_FATAL_FAILURE(BuildIn(run + "/second", PatientHost(port, "second")));
            ASSERT_NO_FATAL_FAILURE(Start(run + "/second"));
            ASSERT_TRUE(AwaitLines(run + "/second", {"waiting"})) << Console(run + "/second");
            // The port is taken: said, and the status stays 0.
            EXPECT_TRUE(LogHas(Console(run + "/second"), "Cannot bind listener (error code : 98).")) << Console(run + "/second");
        }
        ASSERT_NO_FATAL_FAILURE(End(run + "/first", c.signal));
        if (c.back)
        {
            EXPECT_TRUE(AwaitLines(run + "/second", {"hosting", "users 2"})) << Console(run + "/second");
            EXPECT_TRUE(AwaitLines(run + "/client", {"hello from first", "hello from second"}))
                << Console(run + "/client") << Console(run + "/second");
            EXPECT_FALSE(LogHas(Console(run + "/client"), "status 0")) << Console(run + "/client");
            // The next host's session is a new one: its user enters, also
            // under the ID the first host's user had (again with each
            // connection made again that a loaded machine may need).
            EXPECT_GE(CountOf(Console(run + "/client"), "enters "), 2u) << Console(run + "/client");
            ASSERT_NO_FATAL_FAILURE(End(run + "/second", SIGTERM));
        }
        else
            EXPECT_TRUE(AwaitLines(run + "/client", {"status 2", "status 0"})) << Console(run + "/client");
        ASSERT_NO_FATAL_FAILURE(End(run + "/client", SIGTERM));
    }
}

// A host that accepted and never answered kept its client at 1 (pending)
// for ever: one connection, no reconnect. Its pings go unanswered, it
// connects again after each, and after three it reads 0.
TEST_F(NetworkTest, AClientWhoseHostAcceptsAndNeverAnswersGivesUpAfterThreeTimeOuts)
{
    const LoopbackPort silent(true, INADDR_ANY);
    ASSERT_NE(silent.GetPort(), 0);
    ASSERT_NO_FATAL_FAILURE(BuildIn("client", JoiningPlayer(silent.GetPort(), 1)));
    ASSERT_NO_FATAL_FAILURE(Start("client"));

    // Connections are taken and held, never answered, until the client gives
    // up (a bound only a run that never does reaches).
    std::vector<int> held;
    for (int wait = 0; wait < 2400 && !LogHas(Console("client"), "status 0\n"); ++wait)
    {
        pollfd entry = {silent.GetSocket(), POLLIN, 0};
        if (poll(&entry, 1, 50) == 1)
        {
            const int connection = accept(silent.GetSocket(), nullptr, nullptr);
            if (connection >= 0)
                held.push_back(connection);
        }
    }
    for (int connection : held)
        close(connection);
    EXPECT_TRUE(AwaitLines("client", {"status 1", "status 0"})) << Console("client");
    EXPECT_FALSE(LogHas(Console("client"), "status 2")) << Console("client");
    EXPECT_GE(held.size(), 2u);
}

// The README's networking model, played as the guide says: one game hosts,
// the other joins, both join the session and greet each other; the host
// goes, the player gives up and asks again, and reaches the next host. The
// model asked again only once, so a next host slower to start than three
// of the player's time-outs (a loaded machine) was never reached; it now
// asks again each time it is given up, as a game would.
TEST_F(NetworkTest, TheGuidesNetworkingModelHostsJoinsGreetsAndAsksAgain)
{
    const std::string readme = CommandOracle::ReadFile(LUMO_DEMO_SOURCE_DIR "/../README.md");
    std::string model;
    for (const Block& block : FencedBlocks(readme))
    {
        if (Marker(block.info, "guide") == "network")
            model = block.text;
    }
    ASSERT_FALSE(model.empty()) << "the README's block marked guide=network";
    auto held = std::make_unique<LoopbackPort>(false, INADDR_ANY);
    const std::string port = std::to_string(held->GetPort());
    ASSERT_NE(held->GetPort(), 0);
    const size_t at = model.find("5354");
    ASSERT_NE(at, std::string::npos);
    model.replace(at, 4, port);
    // What the guide says besides: the network status is no connection's,
    // and the session's status goes to 2.
    const std::string watch = "function Player.onEnterFrame ( )\n"
                              "    if network.getStatus ( ) ~= 0 then print ( \"network status \" .. network.getStatus ( ) ) end\n"
                              "    local hSession = server.getCurrentSession ( network.getCurrentServer ( ) )\n"
                              "    local nSession = session.getStatus ( hSession )\n"
                              "    if nSession ~= gSession then gSession = nSession print ( \"session status \" .. nSession ) end\n"
                              "end\n";
    const std::string onInit = "function Player.onInit ( )\n"
                               "    user.setScene ( this.getUser ( ), \"Frame\" )\n";
    ASSERT_NO_FATAL_FAILURE(BuildIn("host", model + watch + onInit + "    this.host ( )\nend\n"));
    ASSERT_NO_FATAL_FAILURE(BuildIn("next", model + watch + onInit + "    this.host ( )\nend\n"));
    ASSERT_NO_FATAL_FAILURE(
        BuildIn("player", model + watch + onInit + "    this.join ( \"127.0.0.1:" + port + "\" )\nend\n"));

    held.reset();
    ASSERT_NO_FATAL_FAILURE(Start("host"));
    ASSERT_TRUE(AwaitTexts("host", {"connected to ", ":" + port + "\n", "session Default\n"})) << Console("host");
    ASSERT_NO_FATAL_FAILURE(Start("player"));
    EXPECT_TRUE(AwaitTexts("player", {"connected to ", "session Default\n", "hello from user "}))
        << Console("player") << Console("host");
    EXPECT_TRUE(AwaitTexts("player", {"session status 1\n", "session status 2\n"})) << Console("player");
    EXPECT_TRUE(AwaitTexts("host", {"hello from user "})) << Console("host") << Console("player");

    ASSERT_NO_FATAL_FAILURE(End("host", SIGKILL));
    ASSERT_TRUE(AwaitLines("player", {"given up, asking again"})) << Console("player");
    ASSERT_NO_FATAL_FAILURE(Start("next"));
    EXPECT_TRUE(AwaitTexts("player", {"given up, asking again\n", "connected to ", "hello from user "}))
        << Console("player") << Console("next");
    EXPECT_TRUE(AwaitTexts("next", {"hello from user "})) << Console("next") << Console("player");
    EXPECT_FALSE(LogHas(Console("player"), "network status")) << Console("player");
}

// ---------------------------------------------------------------------------
// A host that stops answering, and one that refuses the game.

// A player of the given time-out whose host drops its connects: at frame 30
// it chooses another host (one that refuses), and it says so at frame 30
// and at frame 60.
std::string SwitchingPlayer(uint16_t dropping, uint16_t refusing, int timeout)
{
    // The joining player's onInit, which chooses the first host.
    const std::string joining = JoiningPlayer(dropping, timeout);
    return joining.substr(0, joining.find("end\n") + 4) +
           "--@ variable frames number 0\n"
           "--@ state Playing initial\n"
           "function Player.Playing_onLoop ( )\n"
           "    this.frames ( this.frames ( ) + 1 )\n"
           "    if this.frames ( ) == 30 then\n"
           "        print ( \"frame 30, status \" .. server.getStatus ( network.getCurrentServer ( ) ) )\n"
           "        network.setCurrentServer ( \"127.0.0.1:" +
           std::to_string(refusing) +
           "\" )\n"
           "    elseif this.frames ( ) == 60 then\n"
           "        print ( \"frame 60\" )\n"
           "    end\n"
           "end\n";
}

// Choosing another host while the connect to one that drops connects was
// under way froze the game for two socket time-outs (the thread's blocking
// connect, then the send of what was queued into the socket that never
// connected). The time-out here is ten minutes, far beyond the wait for the
// lines: only a frame that waits for the absent host misses them.
TEST_F(NetworkTest, ChoosingAnotherHostWhileTheFirstDropsItsConnectsKeepsTheFramesGoing)
{
    const DroppingPort dropping(INADDR_ANY);
    ASSERT_NE(dropping.GetPort(), 0);
    const LoopbackPort refusing(false, INADDR_ANY);
    ASSERT_NE(refusing.GetPort(), 0);
    ASSERT_NO_FATAL_FAILURE(BuildIn("player", SwitchingPlayer(dropping.GetPort(), refusing.GetPort(), 600)));
    ASSERT_NO_FATAL_FAILURE(Start("player"));
    EXPECT_TRUE(AwaitLines("player", {"frame 30, status 1", "frame 60"})) << Console("player");
}

// A host and a player of two games (another game id) read 0 at once and
// nothing said why. The player says it, with the host's address, on its
// console and in its log.
TEST_F(NetworkTest, APlayerOfAnotherGameIsRefusedAndSaysWhy)
{
    auto held = std::make_unique<LoopbackPort>(false, INADDR_ANY);
    const uint16_t port = held->GetPort();
    ASSERT_NE(port, 0);
    ASSERT_NO_FATAL_FAILURE(BuildIn("host", HostingPlayer(port)));
    // The same game head but its id.
    std::string head = kGameHead;
    const size_t at = head.find("id=0x0F4A0001");
    ASSERT_NE(at, std::string::npos);
    head.replace(at, 13, "id=0x0F4A0002");
    const std::string folder = m_folder;
    m_folder += "/player";
    ASSERT_EQ(std::system(("mkdir -p '" + m_folder + "/Source/AIModels'").c_str()), 0);
    AddModel("Player", JoiningPlayer(port, 60));
    Build(head + kSceneHead);
    m_folder = folder;

    held.reset();
    ASSERT_NO_FATAL_FAILURE(Start("host"));
    ASSERT_TRUE(AwaitLines("host", {"hosting"})) << Console("host");
    ASSERT_NO_FATAL_FAILURE(Start("player"));
    const std::string said =
        "The host 127.0.0.1:" + std::to_string(port) + " refused this game: the two games have different game ids";
    EXPECT_TRUE(AwaitLines("player", {"status 1", "status 0"})) << Console("player");
    EXPECT_TRUE(AwaitTexts("player", {said})) << Console("player");
    EXPECT_EQ(CountOf(Console("player"), said), 1u) << Console("player");
    ASSERT_NO_FATAL_FAILURE(End("player", SIGTERM));
    EXPECT_TRUE(LogHas(CommandOracle::ReadFile(m_folder + "/player/data/Documents/LumoClient.log"), said));
}

// ---------------------------------------------------------------------------
// Players whose host comes back: many players, a host killed again and again
// and a next one on the port each time.

// Lua: prints the game's users, by ID, each time they change (a model
// variable `users` keeps the last list); the `if` stays open for more.
const std::string kPrintUsersOnChange =
    "    local sUsers = \"\"\n"
    "    for i = 0, application.getUserCount ( ) - 1 do\n"
    "        sUsers = sUsers .. \" \" .. user.getID ( application.getUserAt ( i ) )\n"
    "    end\n"
    "    if sUsers ~= this.users ( ) then\n"
    "        this.users ( sUsers )\n"
    "        print ( \"users\" .. sUsers )\n";

// A host that takes the port as soon as it is free (as PatientHost), prints
// its users' IDs whenever they change and then says hello to each of them
// with its own ID, and prints each hi a player answers with.
std::string ReturningHost(uint16_t port, const std::string& name)
{
    return HostingHead(port, "--@ variable users string \"\"\n") +
           kPrintUsersOnChange +
           "        local nOwn = user.getID ( this.getUser ( ) )\n"
           "        for i = 0, application.getUserCount ( ) - 1 do\n"
           "            local hUser = application.getUserAt ( i )\n"
           "            if user.getID ( hUser ) ~= nOwn then\n"
           "                user.sendEvent ( hUser, \"Player\", \"onHello\", \"" +
           name +
           "\", nOwn )\n"
           "            end\n"
           "        end\n"
           "    end\n"
           "end\n"
           "function Player.onHi ( nFrom )\n"
           "    print ( \"hi from \" .. nFrom )\n"
           "end\n";
}

// A player that joins the session once connected, prints each status and
// each ID it has, its users' IDs whenever they change, and answers each
// host's hello with a hi that names its ID. Its socket time-out while it plays with its n-th host (n from 1) is
// the n-th of timeouts (the last one after them): a host that goes away is
// noticed sooner with a shorter one, so they order the players' comebacks.
std::string ReturningPlayer(uint16_t port, const std::vector<int>& timeouts)
{
    std::string timeoutFor = "function Player.timeoutFor ( n )\n";
    for (size_t i = 0; i + 1 < timeouts.size(); ++i)
        timeoutFor += "    if n == " + std::to_string(i + 1) + " then return " + std::to_string(timeouts[i]) + " end\n";
    timeoutFor += "    return " + std::to_string(timeouts.back()) + "\nend\n";
    return "--@ variable last number -1\n"
           "--@ variable id number -1\n"
           "--@ variable users string \"\"\n"
           "--@ variable host string \"\"\n"
           "--@ variable hosts number 1\n"
           "--@ state Playing initial\n"
           "function Player.onInit ( )\n"
           "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
           "    application.setOption ( application.kOptionNetworkSocketTimeout, this.timeoutFor ( 1 ) )\n"
           "    network.setCurrentServer ( \"127.0.0.1:" +
           std::to_string(port) +
           "\" )\n"
           "end\n" +
           timeoutFor +
           "function Player.Playing_onLoop ( )\n" +
           kJoinOnceConnected +
           "    local nOwn = user.getID ( this.getUser ( ) )\n"
           "    if nOwn ~= this.id ( ) then\n"
           "        this.id ( nOwn )\n"
           "        print ( \"id \" .. nOwn )\n"
           "    end\n" +
           kPrintUsersOnChange +
           "    end\n"
           "end\n"
           "function Player.onHello ( sFrom, nHost )\n"
           "    if sFrom ~= this.host ( ) then\n"
           "        if this.host ( ) ~= \"\" then this.hosts ( this.hosts ( ) + 1 ) end\n"
           "        this.host ( sFrom )\n"
           "        application.setOption ( application.kOptionNetworkSocketTimeout, this.timeoutFor ( this.hosts ( ) ) )\n"
           "    end\n"
           "    local nOwn = user.getID ( this.getUser ( ) )\n"
           "    print ( \"hello from \" .. sFrom .. \" to \" .. nOwn )\n"
           "    user.sendEvent ( application.getUser ( nHost ), \"Player\", \"onHi\", nOwn )\n"
           "end\n";
}

// Lines added to a host's or player's model that name it: every tenth frame
// it sends each other user a tick that says whom it is meant for (the name
// it last heard under that ID, "?" when none), its own name and ID. Each
// tick received says a fault when it was meant for another ("misdelivered"),
// when it names an ID's player other than the one last heard under it with
// no departure told between ("silent change"), or when it comes from an ID
// whose arrival was not told, or whose departure was ("unannounced"); a new
// name for an ID is printed as "named ID NAME". Enter, leave and ID change
// events are printed.
std::string NamedLines(const std::string& name)
{
    return "function Player.onUserEnterSession ( nUserID )\n"
           "    gNames = gNames or { }\n"
           "    gNames[nUserID] = nil\n"
           "    gEntered = gEntered or { }\n"
           "    gEntered[nUserID] = true\n"
           "    print ( \"enters \" .. nUserID )\n"
           "end\n"
           "function Player.onUserLeaveSession ( nUserID )\n"
           "    gNames = gNames or { }\n"
           "    gNames[nUserID] = nil\n"
           "    gEntered = gEntered or { }\n"
           "    gEntered[nUserID] = nil\n"
           "    print ( \"leaves \" .. nUserID )\n"
           "end\n"
           "function Player.onUserIDChange ( nOld, nNew )\n"
           "    gEntered = gEntered or { }\n"
           "    gEntered[nNew] = gEntered[nOld]\n"
           "    gEntered[nOld] = nil\n"
           "    print ( \"id change \" .. nOld .. \" \" .. nNew )\n"
           "end\n"
           "function Player.onTick ( sTo, sFrom, nFrom )\n"
           "    gNames = gNames or { }\n"
           "    gEntered = gEntered or { }\n"
           "    if not gEntered[nFrom] then\n"
           "        print ( \"unannounced tick from \" .. nFrom .. \" by \" .. sFrom )\n"
           "    end\n"
           "    if sTo ~= \"?\" and sTo ~= \"" + name + "\" then\n"
           "        print ( \"misdelivered: meant for \" .. sTo .. \" by \" .. sFrom )\n"
           "    end\n"
           "    local sKnown = gNames[nFrom]\n"
           "    if sKnown ~= nil and sKnown ~= sFrom then\n"
           "        print ( \"silent change of \" .. nFrom .. \" from \" .. sKnown .. \" to \" .. sFrom )\n"
           "    end\n"
           "    if sKnown ~= sFrom then\n"
           "        gNames[nFrom] = sFrom\n"
           "        print ( \"named \" .. nFrom .. \" \" .. sFrom )\n"
           "    end\n"
           "end\n"
           "function Player.onEnterFrame ( )\n"
           "    gNames = gNames or { }\n"
           "    gTicks = ( gTicks or 0 ) + 1\n"
           "    if gTicks % 10 ~= 0 then return end\n"
           "    local nOwn = user.getID ( this.getUser ( ) )\n"
           "    for i = 0, application.getUserCount ( ) - 1 do\n"
           "        local hUser = application.getUserAt ( i )\n"
           "        local nID = user.getID ( hUser )\n"
           "        if nID ~= nOwn then\n"
           "            user.sendEvent ( hUser, \"Player\", \"onTick\", gNames[nID] or \"?\", \"" + name + "\", nOwn )\n"
           "        end\n"
           "    end\n"
           "end\n";
}

class ReturningHostTest : public NetworkTest
{
protected:
    // The text after the last line that begins with prefix; "" when none.
    static std::string LastAfter(const std::string& console, const std::string& prefix)
    {
        std::string last;
        size_t at = 0;
        while (at < console.size())
        {
            size_t end = console.find('\n', at);
            if (end == std::string::npos)
                break; // a line still being written
            if (console.compare(at, prefix.size(), prefix) == 0)
                last = console.substr(at + prefix.size(), end - at - prefix.size());
            at = end + 1;
        }
        return last;
    }

    // The IDs of the last "users" line, in order.
    static std::set<std::string> LastUsers(const std::string& console)
    {
        std::set<std::string> users;
        std::istringstream listed(LastAfter(console, "users "));
        for (std::string id; listed >> id;)
            users.insert(id);
        return users;
    }

    // What must hold once the host's session has settled: the host has one
    // user per player and its own, each player's ID is one of them (no two
    // the same) and it has the host's users, no more, the host's hello
    // reached each player under that ID and its hi came back. Empty when it
    // holds, else what does not.
    std::string Settled(const std::string& host, const std::vector<std::string>& players) const
    {
        const std::string hostConsole = Console(host);
        const std::set<std::string> users = LastUsers(hostConsole);
        if (users.size() != players.size() + 1)
            return "the host has " + std::to_string(users.size()) + " users for " + std::to_string(players.size()) +
                   " players";
        std::set<std::string> ids;
        for (const std::string& player : players)
        {
            const std::string console = Console(player);
            const std::string id = LastAfter(console, "id ");
            if (!users.count(id) || !ids.insert(id).second)
                return player + " has ID " + id + ", not one of the host's or another's";
            if (LastUsers(console) != users)
                return player + " has users" + LastAfter(console, "users ") + ", not the host's";
            if (LastAfter(console, "hello from ") != host.substr(host.rfind('/') + 1) + " to " + id)
                return player + " has no hello from the host to ID " + id;
            if (!LogHas(hostConsole, "hi from " + id + "\n"))
                return "no hi from " + id + " at the host";
            if (LogHas(console, "status 0"))
                return player + " gave up";
        }
        return "";
    }

    // With names: every player is named right under its ID by the host and
    // by every other player, and no console says a fault of NamedLines.
    std::string Named(const std::string& host, const std::vector<std::string>& players,
                      const std::vector<std::string>& names) const
    {
        std::vector<std::string> all = players;
        all.push_back(host);
        for (const std::string& process : all)
        {
            const std::string console = Console(process);
            for (const char* fault : {"misdelivered", "silent change", "unannounced"})
            {
                if (LogHas(console, fault))
                    return process + " says " + fault;
            }
            for (size_t q = 0; q < players.size(); ++q)
            {
                const std::string id = LastAfter(Console(players[q]), "id ");
                if (players[q] != process && LastAfter(console, "named " + id + " ") != names[q])
                    return process + " has not named " + names[q] + " under " + id;
            }
        }
        return "";
    }

    // Bounded: only a session that never settles reaches the bound.
    std::string AwaitSettled(const std::string& host, const std::vector<std::string>& players,
                             const std::vector<std::string>& names = {}) const
    {
        auto unsettledNow = [&] {
            const std::string settled = Settled(host, players);
            return settled.empty() && !names.empty() ? Named(host, players, names) : settled;
        };
        std::string unsettled = unsettledNow();
        for (int wait = 0; wait < 2400 && !unsettled.empty(); ++wait)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            unsettled = unsettledNow();
        }
        return unsettled;
    }

    // The players (one per list of time-outs, see ReturningPlayer) join a
    // host, one after the other when inTurn (so that the host gives them
    // IDs in that order), else all at once; the host is killed, and a host
    // already waiting takes the port, comebacks times. The last lost
    // players are killed with the first host: they never come back.
    // The players are held while the next host takes the port, so that no
    // load makes them give up before it listens; when inTurn they are let
    // go one at a time, the shortest time-out first, each once greeted
    // (the order their time-outs would give them at rest), else all at once.
    // With names (one per player), every model also runs NamedLines with
    // the player's name, or the host's, and each settled session has every
    // player named by every other and by the host.
    void PlayComebacks(const std::vector<std::vector<int>>& timeouts, bool inTurn, int comebacks, size_t lost = 0,
                       const std::vector<std::string>& names = {})
    {
        auto hostModel = [&](uint16_t port, const std::string& host) {
            return ReturningHost(port, host) + (names.empty() ? "" : NamedLines(host));
        };
        auto held = std::make_unique<LoopbackPort>(false, INADDR_ANY);
        const uint16_t port = held->GetPort();
        ASSERT_NE(port, 0);
        std::vector<std::string> players;
        std::map<std::pair<std::vector<int>, std::string>, std::string> builds;
        for (size_t i = 0; i < timeouts.size(); ++i)
        {
            // One build per model; each player plays its own copy, with its
            // own data and console.
            const std::string name = names.empty() ? "" : names[i];
            std::string& built = builds[{timeouts[i], name}];
            if (built.empty())
            {
                built = "built-" + std::to_string(builds.size());
                ASSERT_NO_FATAL_FAILURE(
                    BuildIn(built, ReturningPlayer(port, timeouts[i]) + (name.empty() ? "" : NamedLines(name))));
            }
            players.push_back("player-" + std::to_string(i));
            ASSERT_EQ(std::system(("mkdir -p '" + m_folder + "/" + players.back() + "' && cp -r '" + m_folder + "/" +
                                   built + "/Game' '" + m_folder + "/" + players.back() + "/'")
                                      .c_str()),
                      0);
        }
        ASSERT_NO_FATAL_FAILURE(BuildIn("host-0", hostModel(port, "host-0")));
        ASSERT_NO_FATAL_FAILURE(Start("host-0"));
        ASSERT_TRUE(AwaitLines("host-0", {"waiting"})) << Console("host-0");
        held.reset();
        ASSERT_TRUE(AwaitLines("host-0", {"hosting"})) << Console("host-0");
        for (const std::string& player : players)
        {
            ASSERT_NO_FATAL_FAILURE(Start(player));
            if (inTurn)
            {
                ASSERT_TRUE(AwaitTexts(player, {"hello from host-0 to "})) << Console(player) << Console("host-0");
            }
        }
        const std::string first = AwaitSettled("host-0", players, names);
        ASSERT_EQ(first, "") << Console("host-0");
        for (int back = 1; back <= comebacks; ++back)
        {
            SCOPED_TRACE("comeback " + std::to_string(back));
            const std::string before = "host-" + std::to_string(back - 1), host = "host-" + std::to_string(back);
            ASSERT_NO_FATAL_FAILURE(BuildIn(host, hostModel(port, host)));
            ASSERT_NO_FATAL_FAILURE(Start(host));
            ASSERT_TRUE(AwaitLines(host, {"waiting"})) << Console(host);
            for (const std::string& player : players)
                ASSERT_NO_FATAL_FAILURE(Hold(player, true));
            ASSERT_NO_FATAL_FAILURE(End(before, SIGKILL));
            for (; back == 1 && lost > 0; --lost)
            {
                ASSERT_NO_FATAL_FAILURE(End(players.back(), SIGKILL));
                players.pop_back();
            }
            ASSERT_TRUE(AwaitLines(host, {"hosting"})) << Console(host);
            // The time-out each player has with the host it lost.
            std::vector<size_t> order(players.size());
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = i;
            auto timeoutWith = [&](size_t i) {
                return timeouts[i][std::min<size_t>(back - 1, timeouts[i].size() - 1)];
            };
            std::stable_sort(order.begin(), order.end(),
                             [&](size_t a, size_t b) { return timeoutWith(a) < timeoutWith(b); });
            for (size_t i : order)
            {
                ASSERT_NO_FATAL_FAILURE(Hold(players[i], false));
                if (inTurn)
                {
                    ASSERT_TRUE(AwaitTexts(players[i], {"hello from " + host + " to "}))
                        << Console(players[i]) << Console(host);
                }
            }
            const std::string unsettled = AwaitSettled(host, players, names);
            std::string consoles = Console(host) + "--- " + before + "\n" + Console(before);
            // What the host before heard counts too.
            for (const char* fault : {"misdelivered", "silent change", "unannounced"})
                EXPECT_FALSE(LogHas(Console(before), fault)) << before;
            for (const std::string& player : players)
                consoles += "--- " + player + "\n" + Console(player);
            ASSERT_EQ(unsettled, "") << consoles;
        }
    }
};

// A player that came back to the next host after one that had joined
// before it was refused the ID the host gave it (a user of the old host
// held it), and its greeting joined the session under its old ID: the
// host's session lost players and their events went nowhere. Back in any
// order, every player is in the session under the ID the host gave it:
// here the players come back in the reverse order of their IDs each time,
// so that each is given an ID another held.
TEST_F(ReturningHostTest, EveryPlayerOfAHostThatComesBackIsInItsSessionUnderTheIDItGives)
{
    const struct
    {
        const char* name;
        std::vector<std::vector<int>> timeouts; // per player, per host
        int comebacks;
    } cases[] = {
        {"two", {{5, 2, 5}, {2, 5, 2}}, 3},
        {"three", {{8, 2}, {5, 5}, {2, 8}}, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(PlayComebacks(c.timeouts, true, c.comebacks));
        for (auto& started : std::map<std::string, pid_t>(m_started))
            ASSERT_NO_FATAL_FAILURE(End(started.first, SIGTERM));
        ASSERT_EQ(std::system(("rm -rf '" + m_folder + "'/host-* '" + m_folder + "'/player-* '" + m_folder +
                               "'/built-*").c_str()),
                  0);
    }
}

// A player whose host came back kept every user of the host before: the
// other player, gone at the same time as the host (or hosting on its own
// now), stayed in its game for good under its old ID, which the new host
// had given nobody.
TEST_F(ReturningHostTest, APlayerWhoseHostCameBackHasNoUserOfAPlayerWhoDidNot)
{
    ASSERT_NO_FATAL_FAILURE(PlayComebacks({{5}, {5}}, true, 1, 1));
}

// A host with named players killed, and a next host started, five times,
// giving IDs in a new order each time: players kept an ID that now stood
// for another player, and their scripts heard nothing; the ticks one sent
// to another while the host was down reached whoever held the ID after.
// On every process, every change of an ID's player is told (the departure,
// then the arrival), and no tick reaches a player it was not meant for.
TEST_F(ReturningHostTest, NamedPlayersOfAHostThatComesBackHearEveryChangeOfAnIDsPlayer)
{
    // Per player, the time-out with each host: they order the comebacks
    // C A B, B C A, A C B, C B A, B A C.
    ASSERT_NO_FATAL_FAILURE(
        PlayComebacks({{3, 4, 2, 4, 3}, {4, 2, 4, 3, 2}, {2, 3, 3, 2, 4}}, true, 5, 0, {"A", "B", "C"}));
}

// Twenty players, all back at about the same time in no set order.
TEST_F(ReturningHostTest, TwentyPlayersOfAHostThatComesBackAreAllInItsSession)
{
    ASSERT_NO_FATAL_FAILURE(PlayComebacks(std::vector<std::vector<int>>(20, {5}), false, 1));
}


// ---------------------------------------------------------------------------
// Hosts that keep the connection but never speak the protocol.

// A host on 127.0.0.1 that takes every connection and keeps it, sending what
// its reply gives and never a frame. Its thread looks at each connection
// about every 10 ms: reply(heard, tick) has what the client sent since the
// last look and the number of looks since the connection came.
class FramelessHost
{
public:
    typedef std::function<std::string(const std::string& heard, int tick)> Reply;
    explicit FramelessHost(Reply reply) : m_reply(std::move(reply)), m_thread([this] { Serve(); }) {}
    ~FramelessHost()
    {
        m_stop = true;
        m_thread.join();
        for (const Connection& connection : m_connections)
            close(connection.socket);
    }
    FramelessHost(const FramelessHost&) = delete;
    FramelessHost& operator=(const FramelessHost&) = delete;

    uint16_t GetPort() const { return m_port.GetPort(); }
    int GetConnectionCount() const { return m_accepted.load(); }

private:
    struct Connection
    {
        int socket;
        int tick;
    };
    void Serve()
    {
        while (!m_stop)
        {
            pollfd entry = {m_port.GetSocket(), POLLIN, 0};
            if (poll(&entry, 1, 10) == 1)
            {
                const int socket = accept(m_port.GetSocket(), nullptr, nullptr);
                if (socket >= 0)
                {
                    m_connections.push_back({socket, 0});
                    ++m_accepted;
                }
            }
            for (size_t i = 0; i < m_connections.size();)
            {
                Connection& connection = m_connections[i];
                std::string heard;
                char piece[4096];
                ssize_t got;
                while ((got = recv(connection.socket, piece, sizeof(piece), MSG_DONTWAIT)) > 0)
                    heard.append(piece, static_cast<size_t>(got));
                // Closed by the client: it connects anew.
                if (got == 0)
                {
                    close(connection.socket);
                    m_connections.erase(m_connections.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
                const std::string said = m_reply(heard, connection.tick++);
                if (!said.empty())
                    send(connection.socket, said.data(), said.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                ++i;
            }
        }
    }

    LoopbackPort m_port{true};
    Reply m_reply;
    std::vector<Connection> m_connections;
    std::atomic<int> m_accepted{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A host that kept the connection and sent bytes but no frame held its
// player at 1 (pending) for ever: each byte counted as an answer to the
// time-outs the player had missed, whether it came as a trickle far more
// often than the time-out, as noise on each connection, or as an HTTP
// server's reply to each request. Now only a frame answers, and the player
// gives up after three time-outs (a second each) and reads 0.
TEST_F(NetworkTest, AClientWhoseHostSendsNoFrameGivesUpAfterThreeTimeOuts)
{
    const std::string http = "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html\r\nContent-Length: 0\r\n\r\n";
    const struct
    {
        const char* name;
        FramelessHost::Reply reply;
    } cases[] = {
        // A byte every fifth look: tens of times a second.
        {"trickle", [](const std::string&, int tick) { return tick % 5 == 0 ? std::string(".") : std::string(); }},
        // 64 bytes of noise as each connection comes (no 'S', so no tag
        // begins), then nothing.
        {"noise",
         [](const std::string&, int tick) {
             std::string noise;
             for (int i = 0; tick == 0 && i < 64; ++i)
                 noise += static_cast<char>(i * 37 % 251 == 'S' ? 0 : i * 37 % 251);
             return noise;
         }},
        // An HTTP server that keeps its connections: a refusal for what
        // each request brings.
        {"http", [&](const std::string& heard, int) { return heard.empty() ? std::string() : http; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string run = c.name;
        FramelessHost host(c.reply);
        ASSERT_NE(host.GetPort(), 0);
        ASSERT_NO_FATAL_FAILURE(BuildIn(run, JoiningPlayer(host.GetPort(), 1)));
        ASSERT_NO_FATAL_FAILURE(Start(run));
        EXPECT_TRUE(AwaitLines(run, {"status 1", "status 0"})) << Console(run);
        EXPECT_FALSE(LogHas(Console(run), "status 2")) << Console(run);
        EXPECT_GE(host.GetConnectionCount(), 1);
        ASSERT_NO_FATAL_FAILURE(End(run, SIGTERM));
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The guide's networking model against a host that refuses the game.

namespace {

class GuideModelTest : public NetworkTest
{
protected:
    // The README's model, serving or joining on the port.
    static std::string GuideModel(const std::string& port)
    {
        const std::string readme = CommandOracle::ReadFile(LUMO_DEMO_SOURCE_DIR "/../README.md");
        std::string model;
        for (const Block& block : FencedBlocks(readme))
        {
            if (Marker(block.info, "guide") == "network")
                model = block.text;
        }
        const size_t at = model.find("5354");
        if (at != std::string::npos)
            model.replace(at, 4, port);
        return model;
    }

    // As BuildIn, for a game of another game id, which every host of the
    // usual one refuses.
    void BuildOtherGameIn(const std::string& name, const std::string& player)
    {
        const std::string folder = m_folder;
        m_folder += "/" + name;
        ASSERT_EQ(std::system(("mkdir -p '" + m_folder + "/Source/AIModels'").c_str()), 0);
        AddModel("Player", player);
        std::string head = kGameHead;
        head.replace(head.find("id=0x0F4A0001"), 13, "id=0x0F4A0002");
        Build(head + kSceneHead);
        m_folder = folder;
    }
};

// The guide's model asked again at once each time it was given up: against a
// host that refused the game that was 80 refusals and 80 "given up" lines in
// 5 s, for as long as the game ran. It now waits before asking again where
// it was never connected (2 s, then twice as long), so each knock is refused
// and said once, and it still joins the host that takes the port.
TEST_F(GuideModelTest, TheGuidesModelSaysARefusalOnceAKnockAndJoinsTheNextHost)
{
    auto held = std::make_unique<LoopbackPort>(false, INADDR_ANY);
    const std::string port = std::to_string(held->GetPort());
    ASSERT_NE(held->GetPort(), 0);
    const std::string model = GuideModel(port);
    ASSERT_NE(model.find("createServer ( " + port + " )"), std::string::npos) << "the README's block marked guide=network";
    const std::string onInit = "function Player.onInit ( )\n"
                               "    user.setScene ( this.getUser ( ), \"Frame\" )\n";
    ASSERT_NO_FATAL_FAILURE(BuildOtherGameIn("refusing", model + onInit + "    this.host ( )\nend\n"));
    ASSERT_NO_FATAL_FAILURE(BuildIn("host", model + onInit + "    this.host ( )\nend\n"));
    ASSERT_NO_FATAL_FAILURE(
        BuildIn("player", model + onInit + "    this.join ( \"127.0.0.1:" + port + "\" )\nend\n"));

    held.reset();
    ASSERT_NO_FATAL_FAILURE(Start("refusing"));
    ASSERT_TRUE(AwaitTexts("refusing", {"connected to "})) << Console("refusing");
    ASSERT_NO_FATAL_FAILURE(Start("player"));
    // Until the second knock is given up, or refusals come faster than that
    // (a bound only a broken run reaches).
    const std::string second = "given up, asking again in 4 s\n";
    for (int wait = 0; wait < 2400; ++wait)
    {
        const std::string console = Console("player");
        if (LogHas(console, second) || CountOf(console, "refused this game") > 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // What the console said up to the second knock's end, whenever it is read.
    std::string console = Console("player");
    ASSERT_TRUE(LogHas(console, second)) << CountOf(console, "refused this game") << " refusals:\n" << console;
    console.resize(console.find(second) + second.size());
    EXPECT_EQ(CountOf(console, "refused this game"), 2u) << console;
    EXPECT_EQ(CountOf(console, "given up, asking again"), 2u) << console;
    EXPECT_TRUE(LogHas(console, "given up, asking again in 2 s\n")) << console;

    // The refusing host goes, one of the game takes the port: the next knock
    // joins it.
    ASSERT_NO_FATAL_FAILURE(End("refusing", SIGTERM));
    ASSERT_NO_FATAL_FAILURE(Start("host"));
    EXPECT_TRUE(AwaitTexts("player", {second, "connected to ", "hello from user "}))
        << Console("player") << Console("host");
    EXPECT_TRUE(AwaitTexts("host", {"hello from user "})) << Console("host") << Console("player");
}

} // namespace
