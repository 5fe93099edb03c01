// Builds a game from its sources (DemoSource) with the engine's own classes:
// scripts, AI models, meshes from the mesh generator, object models, scenes,
// each saved by its class's save function into the "Pack" folder of a
// content folder, laid out as a pack's entries, the game file beside them;
// then packs that folder with the pack writer. Build tool only: it starts and shuts down the Kernel
// itself, so no other Kernel user may run in the process meanwhile.
#pragma once

#include "DemoSource.h"

#include <string>

namespace DemoBuilder {

struct BuildOptions
{
    // Emptied and filled; refused when it holds files the builder did not write.
    std::string contentFolder;
    std::string packPath;
    std::string luac = "luac5.1";
};

// False with the reason in error: a script that does not compile, a save
// that fails, any warning or error the engine logs while building, a pack
// that cannot be written. A failed build leaves no pack at packPath.
bool BuildGame(const GameSource& game, const BuildOptions& options, std::string& error);

} // namespace DemoBuilder
