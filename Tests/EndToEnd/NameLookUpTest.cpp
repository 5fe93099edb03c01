// A game whose server's name never resolves, run by lumo as a player runs
// it, with a name server that never answers (a preloaded look-up that holds
// for ever): the frames go on through every change of host, and the game
// quits and the process ends while the look-up still holds.
#include "EndToEndGame.h"
#include "LoopbackPort.h"
#include "ShellSpawn.h"

#include <chrono>
#include <climits>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

using namespace EndToEnd;

const char* const kHeldName = "held.lumo.invalid";

// Chooses the held name as it starts; once the look-up holds (its marker is
// in the Documents folder), chooses another host, then none, then quits.
// Both hosts are on the refusing port.
std::string ChangingPlayer(uint16_t refusing)
{
    return std::string("--@ variable frames number 0\n"
                       "--@ variable switched boolean false\n"
                       "--@ state Playing initial\n"
                       "function Player.onInit ( )\n"
                       "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
                       "    network.setCurrentServer ( \"") +
           kHeldName + ":" + std::to_string(refusing) +
           "\" )\n"
           "end\n"
           "function Player.Playing_onLoop ( )\n"
           "    if not this.switched ( ) then\n"
           "        local found = table.newInstance ( )\n"
           "        system.findFiles ( found, system.getDocumentsDirectory ( ), \"*.hld\" )\n"
           "        if table.getSize ( found ) > 0 then\n"
           "            network.setCurrentServer ( \"127.0.0.1:" +
           std::to_string(refusing) +
           "\" )\n"
           "            this.switched ( true )\n"
           "            print ( \"another host\" )\n"
           "        end\n"
           "        return\n"
           "    end\n"
           "    this.frames ( this.frames ( ) + 1 )\n"
           "    if this.frames ( ) == 30 then\n"
           "        network.setCurrentServer ( \"\" )\n"
           "        print ( \"no host\" )\n"
           "    elseif this.frames ( ) == 60 then\n"
           "        print ( \"frame 60\" )\n"
           "        application.quit ( )\n"
           "    end\n"
           "end\n";
}

// Serves on the port as it starts, then quits 30 frames later.
std::string ServingPlayer(uint16_t port)
{
    return "--@ variable frames number 0\n"
           "--@ state Playing initial\n"
           "function Player.onInit ( )\n"
           "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
           "    network.createServer ( " +
           std::to_string(port) +
           " )\n"
           "    print ( \"hosting \" .. server.getStatus ( network.getCurrentServer ( ) ) )\n"
           "end\n"
           "function Player.Playing_onLoop ( )\n"
           "    this.frames ( this.frames ( ) + 1 )\n"
           "    if this.frames ( ) == 30 then\n"
           "        print ( \"frame 30\" )\n"
           "        application.quit ( )\n"
           "    end\n"
           "end\n";
}

// A port free on every address when asked; 0 when none was found.
uint16_t FreeServerPort()
{
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t size = sizeof(address);
    uint16_t port = 0;
    if (probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (probe >= 0)
        close(probe);
    return port;
}

class NameLookUpTest : public EndToEndGame
{
protected:
    // Runs the game with the name server holding every look-up of name for
    // ever; the exit status, what the game printed in output.
    int RunWithHeldName(const std::string& name, std::string& output)
    {
        const std::string documents = m_folder + "/data/Documents";
        if (std::system(("mkdir -p '" + documents + "'").c_str()) != 0)
            return -1;
        const pid_t child = SpawnShell(
            "exec env -u DISPLAY -u WAYLAND_DISPLAY LD_PRELOAD='" LUMO_TEST_HELD_LOOKUP
            "' ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" LUMO_TEST_HELD_NAME='" +
            name + "' LUMO_TEST_HELD_MARKER='" + documents + "/lookup.hld' LUMO_DATA_HOME='" + m_folder +
            "/data' '" LUMO_BINARY "' '" + m_folder + "/Game' --headless --size " + std::to_string(kWidth) + "x" +
            std::to_string(kHeight) + " --frames 100000000 > '" + m_folder + "/output.txt' 2>&1");
        if (child <= 0)
            return -1;
        // Only a run that waits for the look-up reaches the bound.
        const int status = WaitForExitOrKill(child, 120);
        output = CommandOracle::ReadFile(m_folder + "/output.txt");
        return status;
    }
};

// Creating a server looked the machine's own name up on the main thread: a
// machine whose name the name server must answer froze at
// network.createServer until it did (for ever for one that never answers).
TEST_F(NameLookUpTest, AGameServesWhileItsNameServerNeverAnswersForTheMachinesName)
{
    char machine[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(gethostname(machine, sizeof(machine) - 1), 0);
    ASSERT_NE(machine[0], 0);
    const uint16_t port = FreeServerPort();
    ASSERT_NE(port, 0);
    AddModel("Player", ServingPlayer(port));
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    std::string output;
    const int status = RunWithHeldName(machine, output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << output;
    EXPECT_NE(output.find("hosting 2\n"), std::string::npos) << output;
    EXPECT_NE(output.find("frame 30\n"), std::string::npos) << output;
}

// Choosing another host while the name of the first was being looked up
// froze the game until the name server answered (half a minute for one that
// never does), and so did the quit.
TEST_F(NameLookUpTest, AGameChangesHostAndQuitsWhileItsNameServerNeverAnswers)
{
    const LoopbackPort refusing(false, INADDR_ANY);
    ASSERT_NE(refusing.GetPort(), 0);
    AddModel("Player", ChangingPlayer(refusing.GetPort()));
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    const std::string documents = m_folder + "/data/Documents";
    ASSERT_EQ(std::system(("mkdir -p '" + documents + "'").c_str()), 0);
    // The preloaded library is not the sanitizer's runtime, which wants to
    // come first.
    const pid_t child = SpawnShell(
        "exec env -u DISPLAY -u WAYLAND_DISPLAY LD_PRELOAD='" LUMO_TEST_HELD_LOOKUP
        "' ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" LUMO_TEST_HELD_NAME=" +
        std::string(kHeldName) + " LUMO_TEST_HELD_MARKER='" + documents + "/lookup.hld' LUMO_DATA_HOME='" +
        m_folder + "/data' '" LUMO_BINARY "' '" + m_folder + "/Game' --headless --size " + std::to_string(kWidth) +
        "x" + std::to_string(kHeight) + " --frames 100000000 > '" + m_folder + "/output.txt' 2>&1");
    ASSERT_GT(child, 0);
    // A loaded machine starts lumo slowly: the end is awaited from the
    // moment the look-up holds.
    const std::string marker = documents + "/lookup.hld";
    struct stat found;
    int status = -1;
    bool ended = false;
    for (int wait = 0; wait < 12000 && !ended && stat(marker.c_str(), &found) != 0; ++wait)
    {
        ended = waitpid(child, &status, WNOHANG) == child;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(stat(marker.c_str(), &found), 0) << "the look-up never began";
    if (!ended)
        status = WaitForExitOrKill(child, 300);
    const std::string output = CommandOracle::ReadFile(m_folder + "/output.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << output;
    const size_t switched = output.find("another host\n");
    const size_t none = output.find("no host\n", switched == std::string::npos ? 0 : switched);
    EXPECT_NE(switched, std::string::npos) << output;
    EXPECT_NE(none, std::string::npos) << output;
    EXPECT_NE(output.find("frame 60\n", none == std::string::npos ? 0 : none), std::string::npos) << output;
    EXPECT_FALSE(LogHas(output, "did not end within its bound")) << output;
}

} // namespace
