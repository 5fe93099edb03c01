// The lit box game of the whole-frame and start-up benchmarks, built with
// the demo builder: the boxes, camera and light of the raw program
// (RawLitBoxes.h), so that both draw the same pixels.
#pragma once

#include "RawLitBoxes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// The box game's sources: one lit material on a box mesh, a camera, a sun
// and count boxes; a user AI model that only enters the scene.
inline bool WriteBoxGameSource(const std::filesystem::path& folder, uint32_t count)
{
    std::filesystem::create_directories(folder / "AIModels");
    std::ofstream(folder / "AIModels" / "Viewer.lua")
        << "function Viewer.onInit ( )\n    user.setScene ( this.getUser ( ), \"Boxes\" )\nend\n";
    std::ofstream game(folder / "Game.txt");
    const float reach = RawLitBoxesLayout::Reach(count);
    const float side = RawLitBoxesLayout::kBoxSide, up = RawLitBoxesLayout::kLookUp;
    game << "game name=Boxes id=0x0B0C0001 user=Viewer\n"
         << "mesh name=Cube box=" << side << "," << side << "," << side << "\n"
         << "material name=Clay diffuse=604020FF ambient=301C0CFF lit\n"
         << "model name=Box mesh=Cube material=Clay\n"
         << "scene name=Boxes\n"
         << "camera name=Eye at=0," << reach * 1.5f << "," << reach * 3.0f << " aim=0," << up - reach * 1.5f << ","
         << up - reach * 3.0f << " active\n"
         << "light name=Sun kind=directional color=FFFFFFFF at=0,10,0 aim=-0.4,-1,-0.6\n";
    for (uint32_t i = 0; i < count; ++i)
    {
        float x = 0.0f, z = 0.0f;
        RawLitBoxesLayout::BoxPlace(i, count, x, z);
        game << "object name=Box" << i << " model=Box at=" << x << ",0," << z << "\n";
    }
    return static_cast<bool>(game);
}

// The pack the builder makes of the box game; "" when it failed.
inline std::string BuildBoxGame(const std::filesystem::path& folder, uint32_t count)
{
    if (!WriteBoxGameSource(folder / "source", count))
        return "";
    std::filesystem::create_directories(folder / "game");
    const std::string pack = (folder / "game" / "LumoMain.kvk").string();
    const std::string command = std::string("'" LUMO_DEMO_BUILDER "' --source '") + (folder / "source").string() +
                                "' --content '" + (folder / "content").string() + "' --pack '" + pack +
                                "' --luac '" LUMO_LUAC "' > /dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? pack : "";
}
