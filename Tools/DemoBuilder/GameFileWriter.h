// Writes a game file ("Games/<name>.gam") through the engine's File, in the
// newest layout the game reader takes. The runtime only ever reads game
// files, so their writer lives with the build tool. Its test compares it
// with the tests' own layout builder, and the demo's end-to-end test reads
// what it writes. Build tool only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace DemoBuilder {

struct GameFileContent
{
    uint32_t gameID = 0;
    std::vector<std::string> userAIModels;
    // Each scene is referenced with the flags the editor gives a scene of
    // the game's own list.
    std::vector<std::string> scenes;
    std::vector<std::string> models;
    // Resources the game references: a resource type and a name.
    struct FileRef
    {
        uint8_t type;
        std::string name;
    };
    std::vector<FileRef> files;
};

// False, after the engine's own log line, when the file cannot be written.
bool WriteGameFile(const std::string& path, const GameFileContent& content);

} // namespace DemoBuilder
