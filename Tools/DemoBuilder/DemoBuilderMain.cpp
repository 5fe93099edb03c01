// lumo-demo-builder: builds the demo game (or the benchmark game) from the
// sources in Demo/ into a pack. The build runs it for build/Demo.
#include "DemoBuilder.h"

#include "EngineCore/LowLevel/Core/PrintableText.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A line of ours on the console: it carries the author's file names and the
// compiler's words, whose control bytes are shown escaped.
void Say(const std::string& line)
{
    std::fprintf(stderr, "lumo-demo-builder: %s\n", Orrery::EngineCore::Printable(line.data(), line.size()).c_str());
}

const unsigned long kMaxBenchmarkObjects = 1000000;

void PrintUsage(FILE* out)
{
    std::fputs("usage: lumo-demo-builder --source DIR --content DIR --pack FILE [--luac PROGRAM] [--benchmark N]\n"
               "  --source DIR    the game's sources (Game.txt, AIModels/*.lua, Benchmark/*.lua)\n"
               "  --content DIR   the builder's folder for the game's files before they are packed\n"
               "  --pack FILE     the pack to write (LumoMain.kvk of the game folder)\n"
               "  --luac PROGRAM  the Lua 5.1 compiler (default luac5.1)\n"
               "  --benchmark N   build the benchmark game of N objects instead of the demo\n",
               out);
}

} // namespace

int main(int argc, char** argv)
{
    // A write past the file-size limit (ulimit -f) fails and is said, file and reason, instead of ending the builder.
    std::signal(SIGXFSZ, SIG_IGN);
    DemoBuilder::BuildOptions options;
    std::string source;
    unsigned long benchmark = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::string flag = argv[i];
        if (flag == "--help")
        {
            PrintUsage(stdout);
            return 0;
        }
        if (i + 1 >= argc)
        {
            std::fprintf(stderr, "lumo-demo-builder: %s needs a value\n", flag.c_str());
            return 2;
        }
        const char* value = argv[++i];
        if (flag == "--source")
            source = value;
        else if (flag == "--content")
            options.contentFolder = value;
        else if (flag == "--pack")
            options.packPath = value;
        else if (flag == "--luac")
            options.luac = value;
        else if (flag == "--benchmark")
        {
            char* end = nullptr;
            errno = 0;
            benchmark = std::strtoul(value, &end, 10);
            if (*end || errno || benchmark == 0 || benchmark > kMaxBenchmarkObjects || value[0] == '-')
            {
                std::fprintf(stderr, "lumo-demo-builder: --benchmark takes a count from 1 to %lu\n", kMaxBenchmarkObjects);
                return 2;
            }
        }
        else
        {
            std::fprintf(stderr, "lumo-demo-builder: unknown flag %s\n", flag.c_str());
            PrintUsage(stderr);
            return 2;
        }
    }
    if (source.empty() || options.contentFolder.empty() || options.packPath.empty())
    {
        PrintUsage(stderr);
        return 2;
    }
    options.sourceFolder = source;
    DemoBuilder::GameSource game;
    std::string error;
    const bool read = benchmark ? DemoBuilder::MakeBenchmarkGame(source, static_cast<uint32_t>(benchmark), game, error)
                                : DemoBuilder::ReadSourceFolder(source, game, error);
    for (const std::string& warning : game.warnings)
        Say(warning);
    std::vector<std::string> notes;
    const bool built = read && DemoBuilder::BuildGame(game, options, error, &notes);
    for (const std::string& note : notes)
        Say(note);
    if (!built)
    {
        Say(error);
        return 1;
    }
    return 0;
}
