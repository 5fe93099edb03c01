// The whole-frame benchmarks' box game as a pack of its own, for runs of
// `lumo` outside the benchmark (frame-instructions.sh):
//   lumo-box-game FOLDER COUNT
// writes the game's sources under FOLDER/source, builds them and prints the
// pack's path (FOLDER/game/LumoMain.kvk); exit 1 when the build failed.
#include "BenchmarkBoxGame.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: lumo-box-game FOLDER COUNT\n");
        return 2;
    }
    const std::string pack = BuildBoxGame(argv[1], static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    if (pack.empty())
        return 1;
    std::printf("%s\n", pack.c_str());
    return 0;
}
