// Two games on one machine, each run by its own lumo as a player runs it: one
// hosts with network.createServer, the other joins with
// network.setCurrentServer and prints the server's status as it changes.
#include "EndToEndGame.h"
#include "LoopbackPort.h"

#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace EndToEnd;

// The joining game: it chooses the server as it starts, with the given
// socket time-out in seconds, and prints each status it reads; at frame 100
// it says it is still there.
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
           "    end\n"
           "    if this.frames ( ) == 100 then\n"
           "        print ( \"frame 100\" )\n"
           "    end\n"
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
        auto printed = [&] {
            const std::string console = Console(name);
            size_t at = 0;
            for (const std::string& line : lines)
            {
                at = console.find(line + "\n", at);
                if (at == std::string::npos)
                    return false;
            }
            return true;
        };
        for (int wait = 0; wait < 2400 && !printed(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return printed();
    }

    std::vector<pid_t> m_children;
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

} // namespace
