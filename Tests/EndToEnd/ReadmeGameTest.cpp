// The README's "Make your own game" as a new user follows it: the files its
// fenced blocks marked "file=PATH" hold are written, the commands of its
// blocks marked "run" are run from a folder standing for the tree's root
// (with build/ there), and the screenshot they leave is read where the
// example's numbers put its objects. The line it quotes for a refused
// player is the one the player's console prints. And its fenced blocks open
// and close where a reader sees them.
#include "EndToEndGame.h"
#include "LoopbackPort.h"
#include "ReadmeBlocks.h"
#include "ShellSpawn.h"

#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

namespace {

using namespace EndToEnd;

// The word after flag in the commands.
std::string ValueOf(const std::string& commands, const std::string& flag)
{
    const size_t at = commands.find(flag + " ");
    if (at == std::string::npos)
        return "";
    std::istringstream rest(commands.substr(at + flag.size()));
    std::string value;
    rest >> value;
    return value;
}

using ReadmeGameTest = EndToEndGame;

TEST_F(ReadmeGameTest, TheFirstGameOfTheReadmeBuildsAndPlaysAsItSays)
{
    const std::string readme = CommandOracle::ReadFile(LUMO_DEMO_SOURCE_DIR "/../README.md");
    const std::string root = m_folder + "/root";
    const std::string binary = LUMO_BINARY;
    ASSERT_EQ(std::system(("mkdir -p '" + root + "' && ln -s '" + binary.substr(0, binary.rfind('/')) + "' '" +
                           root + "/build'").c_str()),
              0);
    std::string commands;
    int files = 0;
    for (const Block& block : FencedBlocks(readme))
    {
        const std::string path = Marker(block.info, "file");
        if (!path.empty())
        {
            ASSERT_TRUE(path[0] != '/' && path.find("..") == std::string::npos) << path;
            const std::string target = root + "/" + path;
            ASSERT_EQ(std::system(("mkdir -p '" + target.substr(0, target.rfind('/')) + "'").c_str()), 0);
            std::ofstream(target) << block.text;
            ++files;
        }
        if (HasWord(block.info, "run"))
            commands += block.text;
    }
    ASSERT_EQ(files, 3) << "Game.txt and two AI models";
    ASSERT_FALSE(commands.empty());
    std::ofstream(m_folder + "/commands.sh") << commands;
    int status = 0;
    m_output = CommandOracle::Run("cd '" + root + "' && env -u DISPLAY -u WAYLAND_DISPLAY LUMO_DATA_HOME='" +
                                      m_folder + "/data' sh -e '" + m_folder + "/commands.sh' 2>&1",
                                  &status);
    ASSERT_EQ(status, 0) << m_output;
    EXPECT_TRUE(LogHas(m_output, "lumo: playing MyGame (")) << m_output;

    // The screenshot, at the size it was taken.
    const std::string shot = root + "/" + ValueOf(commands, "--screenshot");
    const std::string size = CommandOracle::Run("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                                "print(*Image.open(sys.argv[1]).size)\" '" + shot + "' 2>&1");
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(size.c_str(), "%d %d", &width, &height), 2) << size;
    m_pixels = ReadPixels(shot);
    ASSERT_EQ(m_pixels.size(), size_t(width) * height * 3);
    auto pixel = [&](int column, int row) {
        const size_t at = (size_t(row) * width + size_t(column)) * 3;
        return uint32_t(m_pixels[at]) << 24 | uint32_t(m_pixels[at + 1]) << 16 | uint32_t(m_pixels[at + 2]) << 8 |
               0xFF;
    };
    // The camera at (0, 0, 10) looks down -z; a point's pixel.
    auto colorAt = [&](float x, float y, float z) {
        const float t = std::tan(kCameraHalfFieldOfView) * (kCameraZ - z);
        return pixel(int(std::floor((x / t * height / width + 1.0f) * 0.5f * width)),
                     int(std::floor((1.0f - y / t) * 0.5f * height)));
    };
    const struct
    {
        const char* what;
        float x, y, z;
        uint32_t color;
    } expected[] = {
        {"the box where it stopped", 1.0f, 0.0f, 0.0f, 0xC83228FF},
        {"nothing where the box started", -3.0f, 0.0f, 0.0f, kBackground},
        {"the pillar", 3.0f, 1.0f, 0.0f, 0xD2AA3CFF},
        {"the floor's front", -3.0f, -1.0f, 4.0f, 0x3C783CFF},
    };
    for (const auto& e : expected)
        EXPECT_TRUE(Near(colorAt(e.x, e.y, e.z), e.color)) << e.what << ": " << Hex(colorAt(e.x, e.y, e.z));
    // The label's black background, beside its text, 8 % from the top.
    EXPECT_TRUE(Near(pixel(width / 4, height * 8 / 100), 0x000000FF)) << Hex(pixel(width / 4, height * 8 / 100));
}

// The words in backquotes around the first place of part in the text, each
// run of spaces and line breaks one space; "" when part is not quoted.
std::string QuotedAround(const std::string& text, const std::string& part)
{
    const size_t at = text.find(part);
    const size_t open = at == std::string::npos ? at : text.rfind('`', at);
    const size_t close = at == std::string::npos ? at : text.find('`', at);
    if (open == std::string::npos || close == std::string::npos)
        return "";
    std::string quoted;
    for (size_t i = open + 1; i < close; ++i)
    {
        const bool space = text[i] == ' ' || text[i] == '\n';
        if (!space || (!quoted.empty() && quoted.back() != ' '))
            quoted += space ? ' ' : text[i];
    }
    return quoted;
}

// The guide quoted the line a player of another game gets as "The host ...
// refused this game: ...", and the console prints it after "Warning: ". A
// host and a player of two game ids are played, and the console line the
// guide quotes is a whole line of the player's console.
TEST_F(ReadmeGameTest, TheRefusedPlayersLineIsQuotedAsItsConsolePrintsIt)
{
    const std::string readme = CommandOracle::ReadFile(LUMO_DEMO_SOURCE_DIR "/../README.md");
    std::string quoted = QuotedAround(readme, "refused this game");
    const std::string example = "192.168.1.20:5354";
    ASSERT_NE(quoted.find(example), std::string::npos) << quoted;
    auto held = std::make_unique<LoopbackPort>(false, INADDR_ANY);
    const std::string port = std::to_string(held->GetPort());
    ASSERT_NE(port, "0");
    quoted.replace(quoted.find(example), example.size(), "127.0.0.1:" + port);

    // The host prints once it serves; the player, of another game id,
    // prints each status it reads and ends once it reads 0 after another.
    AddModel("Player", "function Player.onInit ( )\n"
                       "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
                       "    network.createServer ( " + port + " )\n"
                       "    print ( \"hosting\" )\n"
                       "end\n");
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    ASSERT_EQ(std::system(("mv '" + m_folder + "/Game' '" + m_folder + "/Host'").c_str()), 0);
    AddModel("Player", "--@ variable last number -1\n"
                       "--@ state Joining initial\n"
                       "function Player.onInit ( )\n"
                       "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
                       "    network.setCurrentServer ( \"127.0.0.1:" + port + "\" )\n"
                       "end\n"
                       "function Player.Joining_onLoop ( )\n"
                       "    local nStatus = server.getStatus ( network.getCurrentServer ( ) )\n"
                       "    if nStatus ~= this.last ( ) then print ( \"status \", nStatus ) end\n"
                       "    if nStatus == 0 and this.last ( ) > 0 then application.quit ( ) end\n"
                       "    this.last ( nStatus )\n"
                       "end\n");
    std::string head = kGameHead;
    head.replace(head.find("id=0x0F4A0001"), 13, "id=0x0F4A0002");
    ASSERT_NO_FATAL_FAILURE(Build(head + kSceneHead));

    held.reset();
    const std::string hostOutput = m_folder + "/host.txt";
    const pid_t host = SpawnShell("exec env -u DISPLAY -u WAYLAND_DISPLAY LUMO_DATA_HOME='" + m_folder +
                                  "/host-data' '" LUMO_BINARY "' '" + m_folder +
                                  "/Host' --headless --frames 100000000 > '" + hostOutput + "' 2>&1");
    ASSERT_GT(host, 0);
    // The bound only keeps a broken run from hanging the test.
    for (int wait = 0; wait < 2400 && !LogHas(CommandOracle::ReadFile(hostOutput), "hosting"); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int status = -1;
    // The player ends itself once refused; its frames bound a broken run.
    const std::string output = LogHas(CommandOracle::ReadFile(hostOutput), "hosting")
                                   ? RunBuiltGame("--frames 60000", status)
                                   : std::string("the host did not start");
    kill(host, SIGTERM);
    WaitForExitOrKill(host);
    EXPECT_EQ(status, 0) << output;
    EXPECT_TRUE(LogHas(output, "status \t1\n") && LogHas(output, "status \t0\n"))
        << output << CommandOracle::ReadFile(hostOutput);
    EXPECT_EQ(CountOf(output, "\n" + quoted + "\n"), 1u) << quoted << "\n" << output;
}

// A fence closed with text after it on its line ("``` `onMouseMove` hears")
// closed nothing: the guide below it showed as code up to the next fence,
// and every block after that was turned inside out.
TEST(ReadmeMarkdownTest, EveryFencedBlockClosesOnALineOfItsOwn)
{
    const std::string readme = CommandOracle::ReadFile(LUMO_DEMO_SOURCE_DIR "/../README.md");
    ASSERT_FALSE(readme.empty());
    std::istringstream lines(readme);
    bool inside = false;
    int number = 0;
    for (std::string line; std::getline(lines, line);)
    {
        ++number;
        const size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || line.compare(start, 3, "```") != 0)
            continue;
        std::string rest = line.substr(start);
        rest.erase(0, rest.find_first_not_of('`'));
        const bool bare = rest.find_first_not_of(" \t") == std::string::npos;
        // An opening fence's info string holds no backtick; inside a block
        // a fence line can only close it.
        if (!inside)
            EXPECT_EQ(rest.find('`'), std::string::npos) << "line " << number << ": " << line;
        else
            EXPECT_TRUE(bare) << "line " << number << " closes no block: " << line;
        inside = !inside || !bare;
    }
    EXPECT_FALSE(inside) << "the last block is not closed";
}

} // namespace
