// lumo-pack: turns a folder into a pack of any format version and method.
// A fixture and demo-game tool; the runtime only reads packs.
#include "PackWriter.h"

#include "EngineCore/LowLevel/Core/PrintableText.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: lumo-pack [options] FOLDER OUTPUT\n"
                 "  -v VERSION            format version 0..15 (default 6)\n"
                 "  -m zlib|lzma|BITS     compression method of versions 3+ (default zlib; BITS 0x00..0x30)\n"
                 "  --key HEX             key of versions 0 and 1\n"
                 "  --key-plus-constant   versions 2+: key = table CRC + the shared constant\n"
                 "  --store SUFFIX        store files ending in SUFFIX head-scrambled (versions 4+, > 4096 bytes)\n"
                 "  --no-share            do not share the bytes of identical files\n");
    return 2;
}

bool ParseMethod(const char* text, uint8_t& method)
{
    if (std::strcmp(text, "zlib") == 0)
        method = LumoPack::kMethodZlib;
    else if (std::strcmp(text, "lzma") == 0)
        method = LumoPack::kMethodLZMA;
    else
    {
        char* end = nullptr;
        unsigned long bits = std::strtoul(text, &end, 0);
        if (*end || (bits & ~0x30ul))
            return false;
        method = static_cast<uint8_t>(bits);
    }
    return true;
}

// A line of ours on the console: names in it are the user's files, whose
// control bytes (a newline, ESC, \r) would split the line, colour the
// terminal or hide it; they are shown escaped, as the runtime's console
// shows a game's text.
void Say(const std::string& line)
{
    std::fprintf(stderr, "lumo-pack: %s\n", Orrery::EngineCore::Printable(line.data(), line.size()).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    // A write past the file-size limit (ulimit -f) fails and is said, file and reason, instead of ending the tool.
    std::signal(SIGXFSZ, SIG_IGN);
    LumoPack::Options options;
    std::vector<std::string> stored;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "-v" && hasValue)
        {
            char* end = nullptr;
            unsigned long version = std::strtoul(argv[++i], &end, 10);
            if (*end || version > 15)
                return Usage();
            options.version = static_cast<unsigned>(version);
        }
        else if (arg == "-m" && hasValue)
        {
            if (!ParseMethod(argv[++i], options.method))
                return Usage();
        }
        else if (arg == "--key" && hasValue)
            options.key = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 16));
        else if (arg == "--key-plus-constant")
            options.keyPlusConstant = true;
        else if (arg == "--store" && hasValue)
            stored.push_back(argv[++i]);
        else if (arg == "--no-share")
            options.shareIdentical = false;
        else if (!arg.empty() && arg[0] == '-')
            return Usage();
        else
            paths.push_back(arg);
    }
    if (paths.size() != 2)
        return Usage();

    // The output is checked first and written last, whole: a failed run
    // leaves the pack that was there.
    LumoPack::PackWriter writer(options);
    LumoPack::Bytes pack;
    std::string error;
    std::vector<std::string> notes;
    if (!LumoPack::CheckPackPath(paths[1], &error) || !writer.AddFolder(paths[0], stored, &error, paths[1], &notes) ||
        !writer.Write(pack, &error) || !LumoPack::WriteWholeFile(paths[1], pack, &error))
    {
        Say(error);
        return 1;
    }
    // What the pack took from outside the folder, once it holds it.
    for (const std::string& note : notes)
        Say(note);
    return 0;
}
