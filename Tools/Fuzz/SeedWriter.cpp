// fuzz_seed_writer OUT: writes the seed inputs of the resource, scene,
// object, client and splash targets into OUT/<target>/, each made by the
// engine's own save functions (or, for sounds, by the tests' WAV and AU
// layouts, and for the splash by libpng) and preceded by the byte that
// selects its reader in the target. run-fuzz.sh runs it before the targets.
#include "ClientCore/Network/NetworkEnvironment.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "FuzzSupport.h"
#include "SoundFileBytes.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Engine objects are built in memory, saved either into a File's buffer or to a scratch file under
// g_home that is read back, and the bytes are then written under g_out. main must set both paths,
// each ending in a slash because names are simply appended, and start the kernel before any of the
// seed functions runs. g_count grows by one per file written and is only used for the closing
// message.
std::string g_out;
std::string g_home;
int g_count = 0;

// Puts the selector in front as a single byte, so Seed("scene", "ocean", 0, bytes) writes
// OUT/scene/ocean as a zero byte followed by the bytes. A failed write ends the whole program with
// status 1; seeds written before it stay on disk.
void Seed(const char* target, const std::string& name, uint8_t selector, const std::string& bytes)
{
    std::string data(1, static_cast<char>(selector));
    data += bytes;
    const std::string path = g_out + target + "/" + name;
    if (!FuzzSupport::WriteFile(path, data.data(), data.size()))
    {
        fprintf(stderr, "fuzz_seed_writer: cannot write %s\n", path.c_str());
        exit(1);
    }
    ++g_count;
}

// The bytes a File opened for saving holds, written by the writer.
template <typename Writer>
std::string Written(Writer write)
{
    File file;
    // The path is only a sink: the result is taken from the File's own buffer, not read back from
    // disk.
    if (!file.OpenForSave("/dev/null", true, 4096))
        abort();
    write(file);
    // The explicit size keeps zero bytes inside the record, and the copy is made before the File
    // goes out of scope.
    return std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
}

// Selectors: the index of the type in FuzzSupport::kResourceTypes.
void ResourceSeeds()
{
    const uint32_t* types = FuzzSupport::kResourceTypes;
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    for (uint8_t i = 0; i < FuzzSupport::kResourceTypeCount; ++i)
    {
        // A type the factory cannot create is skipped, but i still advances, so the selectors of
        // the later types keep matching their index in the table.
        Resource* resource = factory->CreateResource(types[i], String("seed"), false);
        if (!resource)
            continue;
        const std::string path = g_home + "seed.out";
        // Every type shares this scratch path. Removing the old file keeps a Save that succeeds
        // without writing from passing off the previous type's bytes as its own.
        remove(path.c_str());
        if (resource->Save(String(path.c_str())))
            Seed("resource", "empty-" + std::to_string(types[i]), i, FuzzSupport::ReadFile(path));
        resource->Release();
    }
    // These are positions in kResourceTypes written by hand, so they have to follow any reordering
    // of that table.
    const uint8_t sound = 5, xml = 2;
    // One counter runs through both lists, so names do not collide: if the first list ends at
    // sound-3, the second starts at sound-4.
    int n = 0;
    for (const SoundFileBytes::Named& image : SoundFileBytes::LoadableImages())
        Seed("resource", "sound-" + std::to_string(n++), sound, image.bytes);
    for (const SoundFileBytes::Named& image : SoundFileBytes::HostileImages())
        Seed("resource", "sound-" + std::to_string(n++), sound, image.bytes);
    Seed("resource", "xml", xml,
         "<?xml version=\"1.0\"?>\n<root a=\"1\"><item name=\"x\">text &amp; more</item><!-- c --><e/></root>\n");
}

// The caller owns the returned object and must Release it. A failed creation aborts, so callers do
// not test for null.
Object* NewObject(uint32_t typeMask, uint32_t id)
{
    Object* object = Kernel::GetInstance()->GetObjectFactory()->CreateObject(typeMask, id);
    if (!object)
        abort();
    return object;
}

// Selector 0 marks a bare object record as Object::Save writes it, selector 1 a whole model file.
// Models go through a scratch file because their Save takes a path, not a File.
void ObjectSeeds()
{
    // No type bit at all, then each named type alone, then ten bits together. The mask appears in
    // decimal in the seed's name, so 0x3FF becomes record-1023.
    const uint32_t bits[] = {0,
                             Object::kTypeCamera,
                             Object::kTypeGroup,
                             Object::kTypeLight,
                             Object::kTypeSfx,
                             Object::kTypeShape,
                             Object::kTypeSensor,
                             Object::kTypeOccluder,
                             Object::kTypeCollider,
                             Object::kTypeReflector,
                             Object::kTypeProjector,
                             0x3FF};
    for (uint32_t mask : bits)
    {
        Object* object = NewObject(mask, 7);
        Seed("object", "record-" + std::to_string(mask), 0, Written([&](File& file) { object->Save(file); }));
        object->Release();
    }
    // The controllers' saved states.
    Object* object = NewObject(Object::kTypeShape | Object::kTypeSensor, 8);
    object->CreateAIController();
    object->CreateAnimController();
    object->CreateNAVController();
    object->CreateDYNController();
    object->CreateSoundController();
    Seed("object", "record-controllers", 0, Written([&](File& file) { object->Save(file); }));
    object->Release();

    for (uint32_t mask : {0u, static_cast<uint32_t>(Object::kTypeShape), 0x3FFu})
    {
        ObjectModel* model = Memory::New<ObjectModel>(kMemCategoryObjects);
        if (!model)
            abort();
        model->SetName(String("seed"));
        model->CreateDefaultObject(mask);
        const std::string path = g_home + "seed.mdo";
        if (model->Save(String(path.c_str())))
            Seed("object", "model-" + std::to_string(mask), 1, FuzzSupport::ReadFile(path));
        model->Release();
    }
}

// A single scene grows from step to step, and each save also holds what the earlier steps added:
// the ocean seed still has the objects, and the terrain seed has both. Reordering the steps
// changes what every later seed contains.
void SceneSeeds()
{
    SceneFactory* scenes = Kernel::GetInstance()->GetSceneFactory();
    Scene* scene = scenes->GetScene(String("seed"), String(""));
    if (!scene)
        abort();
    // Must agree with the scene's name and with the Scenes folder main asks KernelHome for, since
    // Save is given no path of its own here.
    const std::string path = g_home + "Scenes/seed.scn";
    if (scene->Save(String()))
        Seed("scene", "empty", 0, FuzzSupport::ReadFile(path));
    Object* plain = NewObject(0, 5);
    Object* camera = NewObject(Object::kTypeCamera, 9);
    Object* shape = NewObject(Object::kTypeShape | Object::kTypeCollider, 11);
    scene->RegisterObject(plain, false);
    scene->RegisterObject(camera, false);
    scene->RegisterObject(shape, false);
    // Drops the references NewObject gave. The camera is still used below, so from here on it is
    // the scene's registration that has to keep it alive.
    plain->Release();
    camera->Release();
    shape->Release();
    scene->SetActiveCamera(camera);
    // The tag refers to its object by id: 5 is the plain object created above.
    scene->SetObjectTag(String("Hero"), 5);
    scene->GetSectorManager()->Sectorize();
    if (scene->Save(String()))
        Seed("scene", "objects", 0, FuzzSupport::ReadFile(path));
    scene->CreateOcean(16, 1.0f, 1.0f);
    if (scene->Save(String()))
        Seed("scene", "ocean", 0, FuzzSupport::ReadFile(path));
    if (scene->CreateTerrain())
    {
        Terrain* terrain = scene->GetTerrain();
        for (uint32_t z = 0; z < 2; ++z)
        {
            for (uint32_t x = 0; x < 2; ++x)
            {
                uint32_t index = 0;
                // Leaves only the inner loop, so after a failure the next row still tries to add
                // its chunks.
                if (!terrain->AddChunk(index))
                    break;
                TerrainChunk& chunk = terrain->GetChunkAt(index);
                // Chunks are 8 units square and lie side by side. For x = 1, z = 0 the box runs
                // from (8, -1, 0) to (16, 1, 8) and the position is its centre, (12, 0, 4).
                chunk.SetBox(Box(Vector3(x * 8.0f, -1.0f, z * 8.0f), Vector3((x + 1) * 8.0f, 1.0f, (z + 1) * 8.0f)));
                chunk.SetPosition(Vector3((x + 0.5f) * 8.0f, 0.0f, (z + 0.5f) * 8.0f));
                if (chunk.GetGeometryMap().Resize(3))
                    for (uint32_t r = 0; r < 3; ++r)
                        for (uint32_t c = 0; c < 3; ++c)
                            chunk.GetGeometryMap().SetHeight(c, r, static_cast<float>(index + r));
            }
        }
        terrain->UpdateBoundingBox();
        terrain->SetMaterialColor(0, 0x11223344);
        uint32_t layer = 0;
        if (terrain->AddVegetationLayer(layer))
        {
            TerrainVegetationLayer& grass = terrain->GetVegetationLayerAt(layer);
            grass.name = String("Grass");
            grass.AddChunk(0);
        }
        // Selector 1 is the terrain's section by itself; the same terrain inside a full scene file
        // follows under selector 0.
        Seed("scene", "terrain-section", 1, Written([&](File& file) { terrain->Save(file); }));
        if (scene->Save(String()))
            Seed("scene", "terrain", 0, FuzzSupport::ReadFile(path));
    }
    scene->Release();
}

void ClientSeeds()
{
    using namespace Orrery::ClientCore;
    Seed("client", "configuration", 0,
         "<R><N><S n=\"Arena\" u=\"host:7000\" s=\"Room\"/><SS name=\"Plain\" url=\"plain\"/>"
         "<ES u=\"http://env/x\" s=\"cookie=1\" m=\"post\"/><AS url=\"http://auth/\"/></N>"
         "<U><LU i=\"3\" n=\"Me\"/></U></R>");
    Game* game = Memory::New<Game>(kMemCategoryNone);
    if (!game)
        abort();
    GamePlayer* user = game->CreatePlayer(3, Game::kRuntimeObjectIDFlag, Game::kRuntimeObjectIDFlag);
    if (user)
    {
        AIVariable number, text, flag;
        number.SetNumberValue(2.5f);
        // The angle bracket, ampersand and quotes are characters XML has to escape, so a plain
        // copy of the text would not do.
        text.SetStringValue(String("a<b & \"c\""));
        flag.SetBooleanValue(true);
        user->SetEnvironmentVariable(String("score"), number);
        user->SetEnvironmentVariable(String("name"), text);
        user->SetEnvironmentVariable(String("done"), flag);
        Buffer element;
        if (WriteEnvironment(user, String("save"), element))
            Seed("client", "environment", 2,
                 std::string(reinterpret_cast<const char*>(element.GetData()), element.GetSize()));
    }
    game->Release();
    // A SOCKS4 reply: a zero byte, 0x5a for granted, port 0x0050 = 80 and address 127.0.0.1. The
    // length of 8 is needed because the first byte is zero, and a string built without it would be
    // empty.
    Seed("client", "socks-http-granted", 3, std::string("\x00\x5a\x00\x50\x7f\x00\x00\x01", 8));
    Seed("client", "socks-kvbin-denied", 4, std::string("\x00\x5b\x00\x00\x00\x00\x00\x00", 8));
}

// A PNG of every colour type at one of its depths, interlaced or not.
void SplashSeeds()
{
    struct Kind
    {
        int colorType, depth, interlace;
    };
    const Kind kinds[] = {{PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_INTERLACE_NONE},
                          {PNG_COLOR_TYPE_RGB, 16, PNG_INTERLACE_ADAM7},
                          {PNG_COLOR_TYPE_GRAY, 1, PNG_INTERLACE_NONE},
                          {PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_ADAM7},
                          {PNG_COLOR_TYPE_PALETTE, 4, PNG_INTERLACE_NONE}};
    // Small, yet uneven: at 1 bit a row fills only five bits of its byte, and with Adam7 the third
    // pass, which starts at row 4, is empty.
    const uint32_t width = 5, height = 3;
    for (const Kind& kind : kinds)
    {
        const std::string path = g_home + "seed.png";
        FILE* out = fopen(path.c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        // libpng reports errors by jumping back to this setjmp, so any failure in the calls below
        // ends in abort. The info test comes first because info is null whenever png is, which
        // keeps png_jmpbuf off a null pointer.
        if (!out || !info || setjmp(png_jmpbuf(png)))
            abort();
        png_init_io(png, out);
        png_set_IHDR(png, info, width, height, kind.depth, kind.colorType, kind.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_color palette[16];
        for (int i = 0; i < 16; ++i)
            palette[i] = {static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 16), 7};
        if (kind.colorType == PNG_COLOR_TYPE_PALETTE)
        {
            png_set_PLTE(png, info, palette, 16);
            // Covers entries 0 and 1 only, one fully transparent and one half; the PNG standard
            // treats the remaining 14 as opaque. Palette and transparency must be set before
            // png_write_info, which writes them out.
            png_byte alpha[2] = {0, 128};
            png_set_tRNS(png, info, alpha, 2, nullptr);
        }
        png_write_info(png, info);
        // Eight bytes a pixel is room for the widest PNG pixel, four 16-bit channels. Every kind
        // uses the same 40-byte row stride and libpng reads just the start of each row, 30 bytes
        // for 16-bit RGB.
        std::vector<png_byte> pixels(height * width * 8);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<png_byte>(i * 37);
        std::vector<png_bytep> rows;
        for (uint32_t y = 0; y < height; ++y)
            rows.push_back(pixels.data() + y * width * 8);
        // Takes all rows at once and makes the Adam7 passes itself, so interlaced kinds need no
        // loop here.
        png_write_image(png, rows.data());
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        // Must come before the file is read back, as stdio may still hold the last bytes in its
        // buffer.
        fclose(out);
        // The splash target takes the file as it is, with no selector.
        const std::string bytes = FuzzSupport::ReadFile(path);
        const std::string name = g_out + "splash/png-" + std::to_string(kind.colorType) + "-" +
                                 std::to_string(kind.depth) + "-" + std::to_string(kind.interlace);
        if (!FuzzSupport::WriteFile(name, bytes.data(), bytes.size()))
            abort();
        // Counted by hand, because these files bypass Seed.
        ++g_count;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: fuzz_seed_writer OUT\n");
        return 2;
    }
    g_out = std::string(argv[1]) + "/";
    for (const char* target : {"resource", "scene", "object", "client", "splash"})
    {
        // Results are ignored, so existing folders are fine. Only one level is made: the parent of
        // OUT must exist, or the first write fails.
        mkdir(g_out.c_str(), 0700);
        mkdir((g_out + target).c_str(), 0700);
    }
    g_home = FuzzSupport::KernelHome({"Scenes", "Models"});
    Kernel::GetInstance()->GetGFXDevice()->SetInitialized(true);
    // Being set is enough; the variable's value is not looked at.
    if (getenv("SEED_LOG"))
        Log::SetEnabled(1);
    ResourceSeeds();
    ObjectSeeds();
    SceneSeeds();
    ClientSeeds();
    SplashSeeds();
    printf("fuzz_seed_writer: %d seeds in %s\n", g_count, argv[1]);
    return 0;
}
