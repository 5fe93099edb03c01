// Builds a game from its sources (DemoSource) with the engine's own classes:
// scripts, AI models, meshes from the mesh generator, object models, scenes,
// each saved by its class's save function into a new folder of a content
// folder, laid out as a pack's entries, the game file beside them; then
// packs that folder with the pack writer, and it becomes the content
// folder's "Pack" folder. Build tool only: it starts and shuts down the Kernel
// itself, so no other Kernel user may run in the process meanwhile.
#pragma once

#include "DemoSource.h"

#include <string>
#include <vector>

namespace DemoBuilder {

struct BuildOptions
{
    // The builder's own files (its mark, the list of what it wrote) and the
    // built ones, in its "Pack" folder, which each build replaces; other
    // files are left alone. Refused when it is neither empty nor marked, or
    // its Pack folder holds files the builder did not write.
    std::string contentFolder;
    // Replaced once the new pack is whole; refused when it names a source,
    // a folder or a file that is not a pack.
    std::string packPath;
    // Where Game.txt is read from, so that packPath is never it; may be empty.
    std::string sourceFolder;
    std::string luac = "luac5.1";
};

// False with the reason in error: a script that does not compile, a save
// that fails, any warning or error the engine logs while building, a pack
// that cannot be written, a content folder another build holds. A failed
// build leaves the pack at packPath and the content folder as they were.
// notes, when given, gets the lines the author should read though the game
// builds as written ("Game.txt:4: note: ..." for a picture drawn larger).
bool BuildGame(const GameSource& game, const BuildOptions& options, std::string& error,
               std::vector<std::string>* notes = nullptr);

} // namespace DemoBuilder
