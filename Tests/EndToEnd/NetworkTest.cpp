// Two games on one machine, each run by its own lumo as a player runs it: one
// hosts with network.createServer, the other joins with
// network.setCurrentServer and prints the server's status as it changes.
#include "EndToEndGame.h"
#include "LoopbackPort.h"
#include "ShellSpawn.h"
#include "ReadmeBlocks.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

namespace {

using namespace EndToEnd;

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
           "    this.frames ( this.frames ( ) + 1 )\n"
           "    local nStatus = server.getStatus ( network.getCurrentServer ( ) )\n"
           "    if nStatus ~= this.last ( ) then\n"
           "        print ( \"status \" .. nStatus )\n"
           "        this.last ( nStatus )\n"
           "        if nStatus == 2 then\n"
           "            server.setCurrentSession ( network.getCurrentServer ( ), \"Default\" )\n"
           "        end\n"
           "    end\n"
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

// A host that tries to serve on the port every tenth frame until it does (so
// that it takes the port as soon as another host leaves it), then says
// hello, signed with its name, to each user who joins.
std::string PatientHost(uint16_t port, const std::string& name)
{
    return "--@ variable frames number 0\n"
           "--@ variable hosting boolean false\n"
           "--@ variable users number 1\n"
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
           "    end\n"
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
            // The client keeps the users it had: the next host's user, of the
            // first's ID, does not enter again.
            EXPECT_EQ(CountOf(Console(run + "/client"), "enters "), 1u) << Console(run + "/client");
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
// goes, the player gives up and asks again, and reaches the next host.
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

} // namespace
