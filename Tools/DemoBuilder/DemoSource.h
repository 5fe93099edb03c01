// The demo game's sources as plain values: what Demo/Game.txt describes (the
// game, its meshes, object models and scenes) and what each AI model's Lua
// file declares and defines. Read and checked here, before any engine object
// is made, so that a typing error in the sources is reported with its file
// and line and builds nothing. Build tool only; not part of the runtime.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace DemoBuilder {

struct Vec3
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// "--@ variable <name> number|string|boolean <default>", or
// "--@ variable <name> table|hashtable|xml", which start empty.
struct VariableSource
{
    enum Type
    {
        kNumber,
        kString,
        kBoolean,
        kTable,
        kHashTable,
        kXML
    };
    std::string name;
    Type type = kNumber;
    std::string value;
};

// One top-level "function <Model>.<name> ( ... ) ... end" of the Lua file.
// source is its text from its first line, which is line of the file: the
// builder moves the compiled lines down by the lines above it, so that
// script errors name the file's lines.
struct FunctionSource
{
    enum Kind
    {
        kFunction,
        kStateFunction,
        kHandler
    };
    std::string name;
    Kind kind = kFunction;
    std::string state;   // kStateFunction: the state, and event below
    std::string event;   // "onEnter", "onLoop" or "onLeave"
    std::string source;
    int line = 0;
};

struct AIModelSource
{
    std::string name;
    std::string fileName;
    std::vector<VariableSource> variables;
    std::vector<std::string> states;
    std::string initialState;
    std::vector<FunctionSource> functions;
    // What builds but is likely not what was meant, as "file:line: warning: ...".
    std::vector<std::string> warnings;
};

struct MeshSource
{
    std::string name;
    Vec3 box; // the generated box's size
    int line = 0;
};

// A plain material: colours as RRGGBBAA, lit by the scene's lights or not.
struct MaterialSource
{
    std::string name;
    uint32_t diffuse = 0x7F7F7FFF;
    uint32_t ambient = 0x3F3F3FFF;
    uint32_t specular = 0x000000FF;
    bool lit = false;
    // Below 255 the subsets in it are blended over what lies behind.
    uint8_t opacity = 255;
    // Dynamic shadows: its subsets throw them, and catch them.
    bool castsShadows = false;
    bool receivesShadows = false;
    // The render map it shows (a mirror's reflection), when one is named.
    std::string renderMap;
    // The texture it shows, when one is named: its colours modulate the
    // material's, and an alpha below 255 blends the subsets.
    std::string texture;
    // Its subsets show the colours of their vertices (those a script sets).
    bool vertexColors = false;
    int line = 0;
};

// A texture of one colour (RRGGBBAA), written as a small TGA file, or the
// author's picture file (PNG, TGA or JPEG; file is relative to the source
// folder unless it begins with '/'); materials and scripts name it.
struct TextureSource
{
    std::string name;
    uint32_t color = 0xFFFFFFFF;
    std::string file;
    // "Game.txt:12: ", for what is wrong with the file.
    std::string where;
    int line = 0;
};

// A movie file (Ogg Theora) packed as it is; file is relative to the
// source folder unless it begins with '/'.
struct MovieSource
{
    std::string name;
    std::string file;
    int line = 0;
};

// A font drawn with a system font of the host (a dynamic font whose glyphs
// are made as the text needs them); HUD scripts name it.
struct FontSource
{
    std::string name;
    std::string system = "Arial";
    int line = 0;
};

// A pixel map of width x height pixels, which scripts draw into.
struct PixelMapSource
{
    std::string name;
    float width = 16.0f;
    float height = 16.0f;
    int line = 0;
};

// A render map of width x height pixels (powers of two, 128 unless given)
// that scripts name: a camera draws into it (camera.setRenderMap) and a HUD
// component shows it (hud.setRenderMap). Materials and mirrors that name a
// render map without this line make it at 128 x 128.
// The side of a render map that no rendermap line sizes.
const uint16_t kRenderMapSize = 128;

struct RenderMapSource
{
    std::string name;
    uint16_t width = kRenderMapSize;
    uint16_t height = kRenderMapSize;
    int line = 0;
};

// An XML document of the author's, packed as the XML resource that
// scripts load by name (xml.createFromResource); file is relative to the
// source folder unless it begins with '/'.
struct XMLSource
{
    std::string name;
    std::string file;
    std::string where;
    int line = 0;
};

// A particle system whose particles keep one colour and size all their
// life and leave their emitter at one speed (0: they stay on it); each
// lives life eighths of a second (255, the longest, unless given).
struct ParticleSource
{
    std::string name;
    uint32_t color = 0xFFFFFFFF;
    float size = 0.5f;
    uint8_t speed = 0;
    uint8_t life = 255;
    int line = 0;
};

// A polygon trail of one colour: an upright ribbon width tall, laid behind
// its object as it moves, each part living life seconds.
struct TrailSource
{
    std::string name;
    uint32_t color = 0xFFFFFFFF;
    float width = 1.0f;
    float life = 1.0f;
    int line = 0;
};

// A sound: a sine tone of hertz for seconds, written as a 16-bit mono WAV
// file at 22050 Hz, or the author's WAV or Ogg Vorbis file.
struct SoundSource
{
    std::string name;
    float hertz = 440.0f;
    float seconds = 0.5f;
    std::string file;
    std::string where;
    int line = 0;
};

// A piece of music: the author's Ogg Vorbis file, which scripts play by
// name through the music package.
struct MusicSource
{
    std::string name;
    std::string file;
    std::string where;
    int line = 0;
};

// A sound bank: its sounds by index, the list's order; an empty name
// leaves a hole.
struct SoundBankSource
{
    std::string name;
    std::vector<std::string> sounds;
    int line = 0;
};

// A child of a group model: an object made after another model, placed in
// the group.
struct ChildSource
{
    std::string model;
    Vec3 at;
};

// An object model: a shape of a mesh, effects (particle systems, a trail),
// child objects (a group) or several of these, carrying AI models and a
// sound bank; every subset of the shape gets the material, when one is
// named.
struct ModelSource
{
    std::string name;
    std::string mesh;
    std::string material;
    std::vector<std::string> aiModels;
    std::vector<std::string> particles;
    std::string trail;
    std::string soundBank;
    // Models defined above this one, so that no model holds itself.
    std::vector<ChildSource> children;
    int line = 0;
};

struct ObjectSource
{
    enum Kind
    {
        kCamera,
        kLight,
        kShape
    };
    Kind kind = kShape;
    std::string name;
    Vec3 at;
    bool active = false;       // the scene's active camera
    std::string model;         // kShape
    enum LightKind
    {
        kLightPoint,
        kLightDirectional
    };
    LightKind lightKind = kLightPoint; // kLight
    uint32_t color = 0xFFFFFFFF;
    float range = 1.0f;                  // kLightPoint: how far it reaches
    Vec3 aim = {0.0f, -1.0f, 0.0f};      // kLightDirectional: where it shines
    bool castsShadows = false;           // kLight: casts dynamic shadows
    bool aimed = false;                  // kCamera: looks along aim (else along -z)
    std::string parent;        // kShape: the object of the scene it hangs from
    // kShape: a mirror facing up (the shape turned a quarter about x) whose
    // reflection is drawn into this render map.
    std::string reflect;
    bool tagged = true;        // the scene tags it with its name
    int line = 0;
};

// The sector of the object 'from' stands in does not see the sector of
// the object 'hidden'.
struct UnseenSource
{
    std::string from;
    std::string hidden;
    int line = 0;
};

// A square terrain from the origin along +x and +z: chunks x chunks flat
// square chunks of side size at height 0; or, when heightMap names the
// author's picture, side metres a side, the picture seen from above (its
// top row along z = 0) giving each point its height, from low (black) to
// high (white). The picture's size sets its chunks.
struct TerrainSource
{
    uint32_t chunks = 0; // flat: 0 for no terrain
    float size = 32.0f;
    std::string heightMap; // relative to the source folder unless it begins with '/'
    float side = 0.0f;
    float low = 0.0f;
    float high = 0.0f;
    // "Game.txt:12: ", for what is wrong with the picture.
    std::string where;
    bool Exists() const { return chunks != 0 || !heightMap.empty(); }
};

struct SceneSource
{
    std::string name;
    std::vector<ObjectSource> objects;
    TerrainSource terrain;
    // Sectorized once its objects are placed, into sectors no smaller than
    // minSectorSize; otherwise the load sectorizes it.
    bool sectorized = false;
    Vec3 minSectorSize;
    std::vector<UnseenSource> unseen;
    // The scene's musics by index (music.play's number), the list's order;
    // an empty name leaves a hole.
    std::vector<std::string> musics;
    int line = 0;
    // The depth-edge outline the scene file holds (scene effect 8):
    // strength, red, green, blue, sensitivity, thickness, depth start and
    // end; empty keeps the scene's default, off.
    std::vector<float> outline;
};

struct GameSource
{
    std::string name;
    uint32_t id = 0;
    // Where the description was read, so that the cross-checks can name the
    // line of each fault; empty for a game made in code.
    std::string fileName;
    int line = 0;
    std::vector<std::string> userAIModels;
    std::vector<MeshSource> meshes;
    std::vector<MaterialSource> materials;
    std::vector<TextureSource> textures;
    std::vector<MovieSource> movies;
    std::vector<FontSource> fonts;
    std::vector<PixelMapSource> pixelMaps;
    std::vector<RenderMapSource> renderMaps;
    std::vector<ParticleSource> particles;
    std::vector<TrailSource> trails;
    std::vector<SoundSource> sounds;
    std::vector<SoundBankSource> soundBanks;
    std::vector<MusicSource> musics;
    std::vector<XMLSource> xmls;
    std::vector<ModelSource> models;
    std::vector<SceneSource> scenes;
    std::vector<AIModelSource> aiModels;
    // What builds but is likely not what was meant, the AI models' included,
    // as "file:line: warning: ..."; the build goes on.
    std::vector<std::string> warnings;
};

// A number as an author wrote it: 2048 as "2048", 31.875 as "31.875".
std::string Decimal(float value);
// Reads the game description text; fileName only names it in errors.
bool ReadGameDescription(const std::string& text, const std::string& fileName, GameSource& game,
                         std::string& error);
// Reads one AI model's Lua file: its "--@" declarations and its top-level
// functions, which must all be the model's own.
bool ReadAIModelSource(const std::string& name, const std::string& text, const std::string& fileName,
                       AIModelSource& model, std::string& error);
// Every name the game uses must be defined, once.
bool CheckReferences(const GameSource& game, std::string& error);
// Game.txt and every AIModels/*.lua of the folder, checked.
bool ReadSourceFolder(const std::string& folder, GameSource& game, std::string& error);
// The benchmark game: one scene of count objects of the model "Mover", each
// carrying the AI model of Benchmark/Mover.lua, and the user model of
// Benchmark/BenchmarkUser.lua, both read from the source folder.
bool MakeBenchmarkGame(const std::string& folder, uint32_t count, GameSource& game, std::string& error);

} // namespace DemoBuilder
