// libFuzzer target of the scene file and of its terrain section. The first
// byte picks one. Odd: the rest is a terrain section's payload (chunks,
// geometry and mask maps, layers, modifiers with their height maps) read into
// a terrain, queried, and put through the save and load rounds below. Even,
// bit 1 set: the rest is a scene file preloaded (its header and list of
// referenced resources, read in the background). Otherwise: the rest is a
// scene file (with its sector, navigation, lightmap, music, ocean and terrain
// sections, its objects and tags) loaded into a scene of the scene factory; a
// scene that loads is saved, the saved file must load again, and once it has
// been through one load and save, saving what it loads into must give the
// same bytes (unless its terrain has corners four chunks share, see
// CornersMove). The resources the files name do not exist, so each lookup
// fails softly. A save here reserves about what the file it came from held
// rather than the scene's 64 MB: under AddressSanitizer every reserved byte
// costs shadow writes at allocation and at free, and three 64 MB saves per
// input held the target to a few inputs a second. The bytes written are the
// same; a save that outgrows its reserve grows as any file does.
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Orrery::EngineCore;

namespace {

// Room a save gets beyond the size of the file its scene was loaded from,
// and for each sector (a tree built at load is not in that file).
const uint32_t kSaveReserveSlack = 16u << 10;
const uint32_t kSaveReservePerSector = 64;
// Oceans of up to 256 x 256 vertices: larger grids are valid, but building
// one takes from seconds to minutes and would be reported as a hang.
const uint32_t kOceanGridSizeLimit = 256;

[[noreturn]] void Fail(const char* what)
{
    fprintf(stderr, "Scene fuzzer: %s\n", what);
    abort();
}

Scene* NewScene(const char* name = "fuzz")
{
    Scene* scene = Kernel::GetInstance()->GetSceneFactory()->GetScene(String(name), String(""));
    if (!scene)
        abort();
    return scene;
}

// The scene file after the scene saved itself to its own path, with a
// reserve of half as much again as the loaded file's size and room for its
// sectors.
std::string SaveScene(Scene* scene, const std::string& path, size_t loadedSize)
{
    const size_t sectors = scene->GetSectorManager()->GetSectorCount();
    File::SetSaveReserveLimit(
        static_cast<uint32_t>(loadedSize + loadedSize / 2 + sectors * kSaveReservePerSector + kSaveReserveSlack));
    if (!scene->Save(String()))
        Fail("a loaded scene did not save");
    return FuzzSupport::ReadFile(path);
}

// Whether the terrain's grid has corners that four chunks share: each save
// stitches such a corner once per edge, pairwise, so it moves again at every
// save, and a terrain holding one (or a scene with such a terrain) must only
// load again.
bool CornersMove(const Terrain* terrain)
{
    return terrain && terrain->GetChunkCountX() > 1 && terrain->GetChunkCount() > terrain->GetChunkCountX();
}

void FuzzScene(const std::string& home, const FuzzSupport::Bytes& bytes)
{
    const std::string path = home + "Scenes/fuzz.scn";
    if (!FuzzSupport::WriteFile(path, bytes.data(), bytes.size()))
        abort();
    Scene* scene = NewScene();
    if (!scene->Load(false))
    {
        scene->Release();
        return;
    }
    std::string saved = SaveScene(scene, path, bytes.size());
    scene->Release();
    std::string previous;
    bool cornersMove = false;
    for (int round = 0; round < 2; ++round)
    {
        scene = NewScene();
        if (!FuzzSupport::WriteFile(path, saved.data(), saved.size()))
            abort();
        if (!scene->Load(false))
            Fail("a saved scene does not load");
        cornersMove = CornersMove(scene->GetTerrain());
        previous.swap(saved);
        saved = SaveScene(scene, path, previous.size());
        scene->Release();
    }
    if (!cornersMove && previous != saved)
        Fail("a scene saved from a saved scene saves differently after loading");
}

// Under its own name: the file manager keeps what it read for the preload.
void FuzzPreload(const std::string& home, const FuzzSupport::Bytes& bytes)
{
    if (!FuzzSupport::WriteFile(home + "Scenes/preload.scn", bytes.data(), bytes.size()))
        abort();
    Scene* scene = NewScene("preload");
    FileManager* files = Kernel::GetInstance()->GetFileManager();
    // Progress stays 0 while the file is read; the listed resources are
    // then only queued, never created.
    if (scene->Preload(nullptr, 1))
        while (scene->UpdatePreloading() == 0.0f)
            files->Update();
    scene->StopPreloading(true);
    scene->Release();
}

// A file holding the bytes, its cursor at their start.
void OpenWith(File& file, const std::string& bytes)
{
    if (!file.OpenForSave("/dev/null", true, 64))
        abort();
    file.AddData(static_cast<uint32_t>(bytes.size()), bytes.data());
    file.SetCursor(0);
}

std::string SaveTerrain(Terrain& terrain)
{
    File file;
    if (!file.OpenForSave("/dev/null", true, 64))
        abort();
    terrain.Save(file);
    return std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
}

void FuzzTerrain(const FuzzSupport::Bytes& bytes)
{
    std::string saved;
    {
        Terrain terrain;
        File file;
        OpenWith(file, std::string(bytes.begin(), bytes.end()));
        if (!terrain.Load(file))
            return;
        float height = 0.0f;
        Vector3 normal;
        const Box& box = terrain.GetBoundingBox();
        terrain.GetHeightAndNormal((box.min.x + box.max.x) * 0.5f, (box.min.z + box.max.z) * 0.5f, height, normal);
        saved = SaveTerrain(terrain);
    }
    // The first load may complete what the input left out (the empty
    // vegetation sets of covered chunks); from then on the bytes hold, unless
    // corners move (above).
    std::string previous;
    bool cornersMove = false;
    for (int round = 0; round < 2; ++round)
    {
        Terrain terrain;
        File file;
        OpenWith(file, saved);
        if (!terrain.Load(file))
            Fail("a saved terrain does not load");
        cornersMove = CornersMove(&terrain);
        previous.swap(saved);
        saved = SaveTerrain(terrain);
    }
    if (!cornersMove && previous != saved)
        Fail("a terrain saved from a saved terrain saves differently after loading");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string& home = []() -> const std::string& {
        const std::string& root = FuzzSupport::KernelHome({"Scenes", "Resources"});
        Kernel::GetInstance()->GetGFXDevice()->SetInitialized(true);
        Scene::SetOceanGridSizeLimit(kOceanGridSizeLimit);
        return root;
    }();
    FuzzSupport::Input input(data, size);
    const uint8_t mode = input.Byte();
    if (mode & 1)
        FuzzTerrain(input.Rest());
    else if (mode & 2)
        FuzzPreload(home, input.Rest());
    else
        FuzzScene(home, input.Rest());
    return 0;
}
