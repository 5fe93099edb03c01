#include "DemoBuilder.h"

#include "AuthorFiles.h"
#include "GameFileWriter.h"
#include "PackWriter.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/ScopeGuard.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

extern char** environ;

namespace DemoBuilder {

using namespace Orrery::EngineCore;
namespace fs = std::filesystem;

namespace {

const char* const kContentMark = ".demo-builder-content";
// The files to pack lie in this folder of the content folder, apart from
// the builder's mark.
const char* const kPackedFolder = "Pack";

fs::path PackedFolder(const BuildOptions& options) { return fs::path(options.contentFolder) / kPackedFolder; }
// The Kernel of the tools: names resolve as the editor's do.
const int32_t kToolsClientMode = 0;

// What the engine logs while building: any warning or error fails the build.
std::vector<std::string>& EngineFaults()
{
    static std::vector<std::string> faults;
    return faults;
}
void OnEngineWarning(int, const char* text) { EngineFaults().push_back(std::string("warning: ") + text); }
void OnEngineError(int, const char* text) { EngineFaults().push_back(std::string("error: ") + text); }

// Resources save where they are read from but, unlike scenes and models,
// do not make that folder themselves.
bool SaveResource(Resource* resource)
{
    std::error_code failure;
    fs::create_directories(fs::path(resource->GetFullPath().GetBuffer()).parent_path(), failure);
    return resource->Save(String());
}

// luac's complaint "<luac>: <script>:<line>: <reason>" as its line and
// reason; false when it names no line of the script.
bool ReadCompilerError(const std::string& text, const std::string& script, int& line, std::string& reason)
{
    const size_t at = text.find(script + ":");
    if (at == std::string::npos)
        return false;
    const char* digits = text.c_str() + at + script.size() + 1;
    char* end = nullptr;
    const long number = std::strtol(digits, &end, 10);
    if (end == digits || *end != ':' || number <= 0)
        return false;
    line = static_cast<int>(number);
    reason = std::string(end + 1);
    reason.erase(0, reason.find_first_not_of(' '));
    reason.erase(reason.find_last_not_of("\r\n") + 1);
    return true;
}

// Runs luac on one file in its own folder, so that the chunk is named after
// the script, as the runtime's error texts expect, and holds no path of the
// machine that built it. What luac prints goes to a file beside the chunk.
// False with the reason in error, and the script's line luac names in line
// (left alone when it names none).
bool Compile(const std::string& luac, const fs::path& source, const fs::path& chunk, int& line, std::string& error)
{
    std::vector<std::string> arguments = {luac, "-o", chunk.filename().string(), source.filename().string()};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const fs::path complaints = fs::path(chunk).replace_extension(".luac-output");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, source.parent_path().c_str());
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, complaints.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, luac.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return error = "cannot run '" + luac + "'", false;
    int status = 0;
    const bool compiled = waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream in(complaints);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::error_code failure;
    fs::remove(complaints, failure);
    if (compiled)
        return true;
    std::string reason;
    if (ReadCompilerError(text, source.filename().string(), line, reason))
        return error = reason, false;
    return error = "'" + luac + "' could not compile it", false;
}

// The content folder, emptied: one the builder marked before, or a new or
// empty one; anything else is someone else's folder.
bool PrepareContentFolder(const std::string& folder, std::string& error)
{
    std::error_code failure;
    if (fs::exists(folder, failure) && !fs::is_empty(folder, failure) && !fs::exists(fs::path(folder) / kContentMark))
        return error = folder + ": not empty and not a folder this builder made; not touched", false;
    fs::remove_all(folder, failure);
    if (failure || !fs::create_directories(fs::path(folder) / kPackedFolder, failure))
        return error = folder + ": cannot be made (" + failure.message() + ")", false;
    std::ofstream(fs::path(folder) / kContentMark).put('\n');
    return true;
}

bool Defines(const AIModelSource& model, const std::string& name)
{
    return std::any_of(model.functions.begin(), model.functions.end(),
                       [&](const FunctionSource& function) { return function.name == name; });
}

// The model's functions and an empty one for each state function the source
// leaves out: the model file's reader looks for all three scripts of every
// state, and the state's flags tell the engine not to call the empty ones.
std::vector<FunctionSource> WithEveryStateFunction(const AIModelSource& model)
{
    std::vector<FunctionSource> functions = model.functions;
    for (const std::string& state : model.states)
    {
        for (const char* event : {"onEnter", "onLoop", "onLeave"})
        {
            FunctionSource empty;
            empty.name = state + "_" + event;
            if (Defines(model, empty.name))
                continue;
            empty.kind = FunctionSource::kStateFunction;
            empty.state = state;
            empty.event = event;
            empty.source = "function " + model.name + "." + empty.name + " ( )\nend\n";
            functions.push_back(empty);
        }
    }
    return functions;
}

// Cameras look and directional lights shine along their object's negative
// Z axis.
void AimAlong(Object* object, const Vector3& at, const Vector3& aim)
{
    const Vector3 up = std::fabs(aim.y) > 0.99f * std::sqrt(aim.Dot(aim)) ? Vector3(0.0f, 0.0f, 1.0f)
                                                                           : Vector3(0.0f, 1.0f, 0.0f);
    object->GetTransform().SetTranslation(at, kSpaceGlobal);
    object->GetTransform().LookAt(at + aim, up, 1.0f, kSpaceGlobal);
}

// An 8 x 8 image of one colour (RRGGBBAA) as an uncompressed 32-bit TGA
// image, rows from the bottom up.
std::string SolidTarga(uint32_t color)
{
    const int side = 8;
    std::string image(18, '\0');
    image[2] = 2; // true colour
    image[12] = image[14] = static_cast<char>(side);
    image[16] = 32;
    image[17] = 8; // alpha bits
    for (int i = 0; i < side * side; ++i)
    {
        image += static_cast<char>((color >> 8) & 0xFF);
        image += static_cast<char>((color >> 16) & 0xFF);
        image += static_cast<char>((color >> 24) & 0xFF);
        image += static_cast<char>(color & 0xFF);
    }
    return image;
}

// A sine tone as a 16-bit mono WAV image at 22050 Hz, at half the full
// amplitude.
std::string ToneWave(float hertz, float seconds)
{
    const uint32_t rate = 22050;
    const uint32_t frames = static_cast<uint32_t>(seconds * rate);
    std::string samples;
    for (uint32_t i = 0; i < frames; ++i)
    {
        const int16_t v = static_cast<int16_t>(std::lround(16383.0 * std::sin(2.0 * M_PI * hertz * i / rate)));
        samples += static_cast<char>(v & 0xFF);
        samples += static_cast<char>((v >> 8) & 0xFF);
    }
    auto le = [](std::string& out, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    std::string format;
    le(format, 1, 2); // linear PCM
    le(format, 1, 2); // one channel
    le(format, rate, 4);
    le(format, rate * 2, 4);
    le(format, 2, 2);
    le(format, 16, 2);
    std::string image = "RIFF";
    le(image, static_cast<uint32_t>(4 + 8 + format.size() + 8 + samples.size()), 4);
    image += "WAVEfmt ";
    le(image, static_cast<uint32_t>(format.size()), 4);
    image += format + "data";
    le(image, static_cast<uint32_t>(samples.size()), 4);
    return image + samples;
}

// A file of the packed folder, its folders made as needed.
bool WriteContentFile(const fs::path& path, const std::string& bytes)
{
    std::error_code failure;
    fs::create_directories(path.parent_path(), failure);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

class GameBuilder
{
public:
    GameBuilder(const GameSource& game, const BuildOptions& options) : m_game(game), m_options(options) {}
    ~GameBuilder() { ReleaseAll(); }
    GameBuilder(const GameBuilder&) = delete;
    GameBuilder& operator=(const GameBuilder&) = delete;

    bool Build(std::string& error);

private:
    bool BuildAIModel(const AIModelSource& source, std::string& error);
    Script* BuildScript(const AIModelSource& model, const FunctionSource& function, std::string& error);
    bool BuildMesh(const MeshSource& source, std::string& error);
    bool BuildMaterial(const MaterialSource& source, std::string& error);
    bool SetMaterialTexture(GFXMaterial& material, const std::string& name, std::string& error);
    // The render map of that name, made and saved on its first mention.
    GFXRenderMap* GetRenderMap(const std::string& name, std::string& error);
    bool BuildParticleSystem(const ParticleSource& source, std::string& error);
    bool BuildTrail(const TrailSource& source, std::string& error);
    bool BuildSound(const SoundSource& source, std::string& error);
    bool BuildTexture(const TextureSource& source, std::string& error);
    bool BuildMusic(const MusicSource& source, std::string& error);
    // The packed folder's folder of a resource type.
    fs::path TypeFolder(uint32_t type) const;
    bool BuildMovie(const MovieSource& source, std::string& error);
    bool BuildFont(const FontSource& source, std::string& error);
    bool BuildPixelMap(const PixelMapSource& source, std::string& error);
    bool BuildSoundBank(const SoundBankSource& source, std::string& error);
    bool BuildModel(const ModelSource& source, std::string& error);
    bool BuildEffects(const ModelSource& source, Object* object, std::string& error);
    bool BuildChildren(const ModelSource& source, Object* object, std::string& error);
    bool BuildScene(const SceneSource& source, std::string& error);
    Object* BuildObject(const ObjectSource& source, uint32_t id);
    bool BuildSectors(const SceneSource& source, Scene* scene, const std::map<std::string, Object*>& objects,
                      std::string& error);
    bool WriteGame(std::string& error);
    bool CheckEngineLog(const std::string& step, std::string& error);
    void ReleaseAll();

    const GameSource& m_game;
    const BuildOptions& m_options;
    Kernel* m_kernel = Kernel::GetInstance();
    std::map<std::string, AIModel*> m_aiModels;
    std::map<std::string, GFXMesh*> m_meshes;
    std::map<std::string, GFXMaterial*> m_materials;
    std::map<std::string, GFXRenderMap*> m_renderMaps;
    std::map<std::string, GFXParticleSystem*> m_particles;
    std::map<std::string, GFXPolygonTrail*> m_trails;
    std::map<std::string, ObjectModel*> m_models;
    std::map<std::string, SNDSound*> m_sounds;
    std::map<std::string, SoundBank*> m_soundBanks;
    std::vector<Script*> m_scripts;
};

bool GameBuilder::CheckEngineLog(const std::string& step, std::string& error)
{
    if (EngineFaults().empty())
        return true;
    error = step + ": the engine logged " + EngineFaults().front();
    return false;
}

Script* GameBuilder::BuildScript(const AIModelSource& model, const FunctionSource& function, std::string& error)
{
    static const char* const kForms[] = {"_Function_", "_State_", "_Handler_"};
    const std::string name = model.name + kForms[function.kind] + function.name;
    ResourceFactory* factory = m_kernel->GetResourceFactory();
    Script* script = static_cast<Script*>(factory->CreateResource(kResourceTypeScript, String(name.c_str()), true));
    if (!script)
        return error = "cannot make the script " + name, nullptr;
    m_scripts.push_back(script);
    script->SetSource(String(function.source.c_str()));
    if (!SaveResource(script))
        return error = "cannot save the script " + name, nullptr;
    // Only the compiled chunk goes into the pack, as on the device.
    const fs::path source(script->GetFullPath().GetBuffer());
    const fs::path chunk = fs::path(source).replace_extension(".lub");
    // The script keeps the Lua file's line numbers, so luac's line is the file's.
    int line = function.line;
    if (!Compile(m_options.luac, source, chunk, line, error))
    {
        error = model.fileName + ":" + std::to_string(line) + ": " + function.name + ": " + error;
        return nullptr;
    }
    fs::remove(source);
    return script;
}

bool GameBuilder::BuildAIModel(const AIModelSource& source, std::string& error)
{
    ResourceFactory* factory = m_kernel->GetResourceFactory();
    AIModel* model = static_cast<AIModel*>(factory->CreateResource(kResourceTypeAIModel, String(source.name.c_str()), true));
    if (!model)
        return error = "cannot make the AI model " + source.name, false;
    m_aiModels[source.name] = model;
    for (const VariableSource& variable : source.variables)
    {
        AIVariableTemplate* declaration = model->AddVariable(String(variable.name.c_str()));
        if (!declaration)
            return error = "cannot declare " + source.name + "." + variable.name, false;
        if (variable.type == VariableSource::kNumber)
            declaration->defaultValue.SetNumberValue(std::stof(variable.value));
        else if (variable.type == VariableSource::kBoolean)
            declaration->defaultValue.SetBooleanValue(variable.value == "true");
        else if (variable.type == VariableSource::kTable)
            declaration->defaultValue.SetType(AIVariable::kTypeTable);
        else if (variable.type == VariableSource::kHashTable)
            declaration->defaultValue.SetType(AIVariable::kTypeHashTable);
        else if (variable.type == VariableSource::kXML)
            declaration->defaultValue.SetType(AIVariable::kTypeXML);
        else
            declaration->defaultValue.SetStringValue(variable.value.c_str());
    }
    std::map<std::string, std::map<std::string, Script*>> states;
    for (const FunctionSource& function : WithEveryStateFunction(source))
    {
        Script* script = BuildScript(source, function, error);
        if (!script)
            return false;
        const String name(function.name.c_str());
        if (function.kind == FunctionSource::kStateFunction)
            states[function.state][function.event] = script;
        else if (function.kind == FunctionSource::kHandler)
            model->AddHandler(name, script, AIModel::IsCustomHandlerName(name) ? AIHandler::kFlagCustomEvent : 0);
        else
            model->AddFunction(name, script);
    }
    for (const std::string& state : source.states)
    {
        std::map<std::string, Script*>& events = states[state];
        const uint8_t flags = (Defines(source, state + "_onEnter") ? 0 : AIState::kFlagNoOnEnter) |
                              (Defines(source, state + "_onLoop") ? 0 : AIState::kFlagNoOnLoop) |
                              (Defines(source, state + "_onLeave") ? 0 : AIState::kFlagNoOnLeave);
        model->AddState(String(state.c_str()), events["onEnter"], events["onLoop"], events["onLeave"], flags);
    }
    model->SetInitialState(String(source.initialState.c_str()));
    if (!SaveResource(model))
        return error = "cannot save the AI model " + source.name, false;
    return CheckEngineLog("AI model " + source.name, error);
}

bool GameBuilder::BuildMesh(const MeshSource& source, std::string& error)
{
    ResourceFactory* factory = m_kernel->GetResourceFactory();
    GFXMesh* mesh = static_cast<GFXMesh*>(factory->CreateResource(kResourceTypeMesh, String(source.name.c_str()), true));
    if (!mesh)
        return error = "cannot make the mesh " + source.name, false;
    m_meshes[source.name] = mesh;
    // The six-subset box is the sky box cube, wound to be seen from inside;
    // a solid box seen from outside is the single-subset one.
    GFXMeshSubset* subset = mesh->AddSubset();
    if (!subset || !GFXMeshGenerator::GetInstance().GenerateBoxSubset(
                       subset, Vector3(source.box.x, source.box.y, source.box.z), Vector3()))
        return error = "cannot generate the mesh " + source.name, false;
    mesh->UpdateBoundingVolumes();
    if (!SaveResource(mesh))
        return error = "cannot save the mesh " + source.name, false;
    return CheckEngineLog("mesh " + source.name, error);
}

// The renderer selects lights only for the subsets of a material with this
// bit; without it the diffuse colour is drawn flat.
const uint32_t kMaterialFlagLit = GFXMaterial::kFlagBit12;

bool GameBuilder::BuildMaterial(const MaterialSource& source, std::string& error)
{
    ResourceFactory* factory = m_kernel->GetResourceFactory();
    auto* material =
        static_cast<GFXMaterial*>(factory->CreateResource(kResourceTypeMaterial, String(source.name.c_str()), true));
    if (!material)
        return error = "cannot make the material " + source.name, false;
    m_materials[source.name] = material;
    material->SetColor(GFXMaterial::kColorDiffuse, GFXColor(source.diffuse));
    material->SetColor(GFXMaterial::kColorAmbient, GFXColor(source.ambient));
    material->SetColor(GFXMaterial::kColorSpecular, GFXColor(source.specular));
    const uint32_t flags = material->GetFlags();
    material->SetFlags(source.lit ? (flags | kMaterialFlagLit) : (flags & ~kMaterialFlagLit));
    material->SetFlagBit13(source.castsShadows);
    material->SetFlagBit14(source.receivesShadows);
    material->SetOpacity(source.opacity);
    material->SetFlagBit11(source.vertexColors);
    if (!source.texture.empty() && !SetMaterialTexture(*material, source.texture, error))
        return false;
    if (!source.renderMap.empty())
    {
        GFXRenderMap* map = GetRenderMap(source.renderMap, error);
        if (!map)
            return false;
        material->SetEffectMap0RenderMap(map);
    }
    if (!SaveResource(material))
        return error = "cannot save the material " + source.name, false;
    return CheckEngineLog("material " + source.name, error);
}

// The tools' Kernel has no device: the material names a texture that is
// made when the game loads it from the file BuildTexture writes.
bool GameBuilder::SetMaterialTexture(GFXMaterial& material, const std::string& name, std::string& error)
{
    Resource* texture =
        m_kernel->GetResourceFactory()->CreateResource(kResourceTypeTexture, String(name.c_str()), false);
    if (!texture)
        return error = "cannot name the texture " + name, false;
    material.SetEffectMap0Texture(static_cast<GFXTexture*>(texture));
    texture->Release();
    return true;
}

// Mirrors draw their reflection at this size.
const uint16_t kRenderMapSize = 128;

GFXRenderMap* GameBuilder::GetRenderMap(const std::string& name, std::string& error)
{
    auto found = m_renderMaps.find(name);
    if (found != m_renderMaps.end())
        return found->second;
    auto* map = static_cast<GFXRenderMap*>(
        m_kernel->GetResourceFactory()->CreateResource(kResourceTypeRenderMap, String(name.c_str()), true));
    if (!map)
        return error = "cannot make the render map " + name, nullptr;
    m_renderMaps[name] = map;
    map->SetDesiredWidth(kRenderMapSize);
    map->SetDesiredHeight(kRenderMapSize);
    if (!SaveResource(map))
        return error = "cannot save the render map " + name, nullptr;
    return map;
}

// Particles that keep their colour and size all their life, all emitted at
// once and stepped on the main thread, so that a frame shows the same
// particles whatever the machine.
bool GameBuilder::BuildParticleSystem(const ParticleSource& source, std::string& error)
{
    ResourceFactory* factory = m_kernel->GetResourceFactory();
    auto* system = static_cast<GFXParticleSystem*>(
        factory->CreateResource(kResourceTypeParticleSystem, String(source.name.c_str()), true));
    if (!system)
        return error = "cannot make the particle system " + source.name, false;
    m_particles[source.name] = system;
    GFXParticleSystem::Parameters& p = system->GetParameters();
    p.flags |= GFXParticleSystem::kFlagMainThreadOnly;
    for (GFXColor& key : p.colorKeys)
        key = GFXColor(source.color);
    for (float& key : p.sizeKeys)
        key = source.size;
    p.maxParticles = 16;
    p.initialCount = 255;
    p.speed = source.speed;
    p.life = 255;
    p.speedVariation = p.lifeVariation = p.sizeVariation = 0;
    if (!SaveResource(system))
        return error = "cannot save the particle system " + source.name, false;
    return CheckEngineLog("particle system " + source.name, error);
}

bool GameBuilder::BuildTrail(const TrailSource& source, std::string& error)
{
    ResourceFactory* factory = m_kernel->GetResourceFactory();
    auto* trail = static_cast<GFXPolygonTrail*>(
        factory->CreateResource(kResourceTypePolygonTrail, String(source.name.c_str()), true));
    if (!trail)
        return error = "cannot make the trail " + source.name, false;
    m_trails[source.name] = trail;
    trail->SetFlags(GFXPolygonTrail::kFlagAutomaticStart);
    for (uint32_t key = 0; key < 3; ++key)
        trail->SetColorKey(key, GFXColor(source.color));
    trail->SetEndWidth(1.0f);
    trail->SetPointLife(source.life);
    // A pair every frame, however long the frame took, so that what a run
    // draws depends on its frame count and not on the machine's speed; room
    // for the pairs of as many frames as a trail can hold.
    trail->SetEmissionInterval(0.0f);
    trail->SetMaxPoints(4096);
    if (!SaveResource(trail))
        return error = "cannot save the trail " + source.name, false;
    return CheckEngineLog("trail " + source.name, error);
}

// The model's emitters sit on its object; its trail's ribbon stands upright
// through it, the trail's width tall.
bool GameBuilder::BuildEffects(const ModelSource& source, Object* object, std::string& error)
{
    auto* sfx = static_cast<ObjectSfxAttributes*>(object->GetAttributes(Object::kTypeSfx));
    if (!sfx)
        return error = "cannot give the model " + source.name + " its effects", false;
    for (const std::string& name : source.particles)
    {
        if (!sfx->CreateParticleSystemInstance(m_particles[name]))
            return error = "cannot give the model " + source.name + " the particle system " + name, false;
    }
    if (source.trail.empty())
        return true;
    GFXPolygonTrailInstance* trail = sfx->CreatePolygonTrailInstance(m_trails[source.trail]);
    if (!trail)
        return error = "cannot give the model " + source.name + " the trail " + source.trail, false;
    for (const TrailSource& description : m_game.trails)
    {
        if (description.name == source.trail)
            trail->SetEdgePoints(Vector3(0.0f, -0.5f * description.width, 0.0f),
                                 Vector3(0.0f, 0.5f * description.width, 0.0f));
    }
    return true;
}

// The tools' Kernel has no sound device, so the sound is written as a file
// and its resource is only named, for the banks to list.
bool GameBuilder::BuildSound(const SoundSource& source, std::string& error)
{
    ResourceFactory* factory = m_kernel->GetResourceFactory();
    auto* sound = static_cast<SNDSound*>(factory->CreateResource(kResourceTypeSound, String(source.name.c_str()), true));
    if (!sound)
        return error = "cannot make the sound " + source.name, false;
    m_sounds[source.name] = sound;
    std::string wave;
    if (source.file.empty())
        wave = ToneWave(source.hertz, source.seconds);
    else
    {
        AuthorFile file;
        if (!ReadAuthorSound(source.file, file, error))
            return error = source.where + error, false;
        wave = std::move(file.bytes);
    }
    if (!WriteContentFile(sound->GetFullPath().GetBuffer(), wave))
        return error = "cannot save the sound " + source.name, false;
    return CheckEngineLog("sound " + source.name, error);
}

// Written as a file only: the tools' Kernel has no device to make it on.
bool GameBuilder::BuildTexture(const TextureSource& source, std::string& error)
{
    AuthorFile image{SolidTarga(source.color), "tga"};
    if (!source.file.empty() && !ReadAuthorPicture(source.file, image, error))
        return error = source.where + error, false;
    if (!WriteContentFile(TypeFolder(kResourceTypeTexture) / (source.name + "." + image.extension), image.bytes))
        return error = "cannot save the texture " + source.name, false;
    return true;
}

// Written as a file only: the tools' Kernel has no sound device to open it.
bool GameBuilder::BuildMusic(const MusicSource& source, std::string& error)
{
    AuthorFile music;
    if (!ReadAuthorMusic(source.file, music, error))
        return error = source.where + error, false;
    if (!WriteContentFile(TypeFolder(kResourceTypeMusic) / (source.name + "." + music.extension), music.bytes))
        return error = "cannot save the music " + source.name, false;
    return true;
}

fs::path GameBuilder::TypeFolder(uint32_t type) const
{
    return fs::path(m_kernel->GetHomeDirectory().GetBuffer()) / ResourceFactory::GetRootFolder() /
           ResourceFactory::GetTypeFolder(type);
}

// Copied as it is, to be stored unpacked so that the engine can stream it
// from the pack as it plays (the pack compresses a small one, which the
// engine reads whole).
bool GameBuilder::BuildMovie(const MovieSource& source, std::string& error)
{
    const fs::path path = fs::path(m_kernel->GetHomeDirectory().GetBuffer()) / ResourceFactory::GetRootFolder() /
                          ResourceFactory::GetTypeFolder(kResourceTypeMovie) /
                          (source.name + "." + ResourceFactory::GetPathExtension(kResourceTypeMovie));
    std::error_code failure;
    fs::create_directories(path.parent_path(), failure);
    if (!fs::copy_file(source.file, path, fs::copy_options::overwrite_existing, failure))
        return error = "cannot pack the movie " + source.name + " from '" + source.file + "': " + failure.message(),
               false;
    return true;
}

bool GameBuilder::BuildFont(const FontSource& source, std::string& error)
{
    ResourceFactory* factory = m_kernel->GetResourceFactory();
    auto* font = static_cast<GFXFont*>(factory->CreateResource(kResourceTypeFont, String(source.name.c_str()), true));
    if (!font)
        return error = "cannot make the font " + source.name, false;
    font->SetSystemFonts(String(source.system.c_str()));
    const bool saved = SaveResource(font);
    font->Release();
    if (!saved)
        return error = "cannot save the font " + source.name, false;
    return CheckEngineLog("font " + source.name, error);
}

// Only the size is saved: the map's pixels start blank when it loads.
bool GameBuilder::BuildPixelMap(const PixelMapSource& source, std::string& error)
{
    ResourceFactory* factory = m_kernel->GetResourceFactory();
    auto* map = static_cast<GFXPixelMap*>(factory->CreateResource(kResourceTypePixelMap, String(source.name.c_str()), true));
    if (!map)
        return error = "cannot make the pixel map " + source.name, false;
    // The tools' Kernel has no device: the size is kept without a texture,
    // and the device's complaint about it is no fault of the game's.
    const size_t faults = EngineFaults().size();
    map->SetSize(static_cast<uint32_t>(source.width), static_cast<uint32_t>(source.height));
    EngineFaults().resize(faults);
    const bool saved = SaveResource(map);
    map->Release();
    if (!saved)
        return error = "cannot save the pixel map " + source.name, false;
    return CheckEngineLog("pixel map " + source.name, error);
}

bool GameBuilder::BuildSoundBank(const SoundBankSource& source, std::string& error)
{
    ResourceFactory* factory = m_kernel->GetResourceFactory();
    auto* bank = static_cast<SoundBank*>(factory->CreateResource(kResourceTypeSoundBank, String(source.name.c_str()), true));
    if (!bank)
        return error = "cannot make the sound bank " + source.name, false;
    m_soundBanks[source.name] = bank;
    for (uint32_t i = 0; i < source.sounds.size(); ++i)
    {
        if (!source.sounds[i].empty() && !bank->SetSound(i, m_sounds[source.sounds[i]]))
            return error = "cannot put the sound " + source.sounds[i] + " in the bank " + source.name, false;
    }
    if (!SaveResource(bank))
        return error = "cannot save the sound bank " + source.name, false;
    return CheckEngineLog("sound bank " + source.name, error);
}

// Each child is an object made after its model (built above this one),
// placed in the group; the file names its model, and objects made from the
// group get copies of the children.
bool GameBuilder::BuildChildren(const ModelSource& source, Object* object, std::string& error)
{
    ObjectGroupAttributes* group = source.children.empty() ? nullptr : object->GetGroupAttributes();
    if (!source.children.empty() && !group)
        return error = "cannot make the model " + source.name + " a group", false;
    for (const ChildSource& description : source.children)
    {
        Object* child = m_kernel->GetObjectFactory()->CreateObjectFromModel(m_models[description.model], 0);
        const bool added = child && group->AddChild(child, false, -1);
        if (added)
            child->GetTransform().SetTranslation(Vector3(description.at.x, description.at.y, description.at.z),
                                                 kSpaceParent);
        if (child)
            child->Release();
        if (!added)
            return error = "cannot put " + description.model + " in the model " + source.name, false;
    }
    return true;
}

bool GameBuilder::BuildModel(const ModelSource& source, std::string& error)
{
    const bool effects = !source.particles.empty() || !source.trail.empty();
    const uint32_t types = (source.mesh.empty() ? 0u : uint32_t(Object::kTypeShape)) |
                           (effects ? uint32_t(Object::kTypeSfx) : 0u) |
                           (source.children.empty() ? 0u : uint32_t(Object::kTypeGroup));
    ObjectModel* model = m_kernel->GetObjectModelFactory()->CreateObjectModel(String(source.name.c_str()), types);
    if (!model)
        return error = "cannot make the model " + source.name, false;
    m_models[source.name] = model;
    model->SetFlags(model->GetFlags() | ObjectModel::kFlagDrawn);
    Object* object = model->GetDefaultObject();
    if (!object)
        return error = "cannot make the model " + source.name, false;
    // Objects copy their model's visibility: a script's runtime objects show
    // as the scene's objects do.
    object->SetFlags(object->GetFlags() | Object::kFlagVisible);
    if (effects && !BuildEffects(source, object, error))
        return false;
    if (!BuildChildren(source, object, error))
        return false;
    auto* shape = static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
    if (!source.mesh.empty() && (!shape || !shape->SetMesh(m_meshes[source.mesh])))
        return error = "cannot give the model " + source.name + " its shape", false;
    if (!source.material.empty())
    {
        GFXMeshInstance* instance = shape->GetMeshInstance();
        GFXMaterial* material = m_materials[source.material];
        const uint32_t subsets = m_meshes[source.mesh]->GetSubsetCount();
        for (uint32_t i = 0; i < subsets; ++i)
        {
            if (!instance || !instance->SetSubsetMaterial(i, material))
                return error = "cannot give the model " + source.name + " its material", false;
        }
    }
    if (!source.aiModels.empty() && !object->CreateAIController())
        return error = "cannot give the model " + source.name + " its AI", false;
    for (const std::string& ai : source.aiModels)
    {
        if (!object->GetAIController()->AddAIInstance(m_aiModels[ai]))
            return error = "cannot attach " + ai + " to the model " + source.name, false;
    }
    if (!source.soundBank.empty())
    {
        if (!object->CreateSoundController())
            return error = "cannot give the model " + source.name + " its sounds", false;
        object->GetSoundController()->SetSoundBank(m_soundBanks[source.soundBank]);
    }
    if (!model->Save(String()))
        return error = "cannot save the model " + source.name, false;
    return CheckEngineLog("model " + source.name, error);
}

Object* GameBuilder::BuildObject(const ObjectSource& source, uint32_t id)
{
    ObjectFactory* objects = m_kernel->GetObjectFactory();
    Object* object = nullptr;
    if (source.kind == ObjectSource::kShape)
        object = objects->CreateObjectFromModel(m_models[source.model], id);
    else
        object = objects->CreateObject(source.kind == ObjectSource::kCamera ? Object::kTypeCamera : Object::kTypeLight, id);
    if (!object)
        return nullptr;
    // Objects are made hidden; the file keeps the flag as set here.
    object->SetFlags(object->GetFlags() | Object::kFlagVisible);
    if (source.kind == ObjectSource::kCamera && source.aimed)
        AimAlong(object, Vector3(source.at.x, source.at.y, source.at.z), Vector3(source.aim.x, source.aim.y, source.aim.z));
    if (source.kind == ObjectSource::kLight)
    {
        auto* light = static_cast<ObjectLightAttributes*>(object->GetAttributes(Object::kTypeLight));
        light->SetKind(source.lightKind == ObjectSource::kLightDirectional ? ObjectLightAttributes::kKindDirectional
                                                                          : ObjectLightAttributes::kKindPoint);
        light->SetColor(source.color);
        light->SetFlags(ObjectLightAttributes::kFlagActive | ObjectLightAttributes::kFlagDynamic |
                        (source.castsShadows ? static_cast<uint32_t>(ObjectLightAttributes::kFlagCastsShadows) : 0u));
    }
    const Vector3 at(source.at.x, source.at.y, source.at.z);
    object->GetTransform().SetTranslation(at, kSpaceGlobal);
    if (!source.reflect.empty())
    {
        // A mirror faces its -z axis: a quarter turn about x points it up.
        std::string error;
        GFXRenderMap* map = GetRenderMap(source.reflect, error);
        if (!map || !object->CreateAttributes(Object::kTypeReflector, true))
        {
            object->Release();
            return nullptr;
        }
        static_cast<ObjectReflectorAttributes*>(object->GetAttributes(Object::kTypeReflector))
            ->SetReflectionRenderMap(map);
        Quaternion turn;
        Quaternion::SetAxisAngle(turn, Vector3(1.0f, 0.0f, 0.0f), -1.5707964f);
        object->GetTransform().SetRotation(turn, kSpaceGlobal);
    }
    if (source.kind == ObjectSource::kLight && source.lightKind == ObjectSource::kLightPoint)
    {
        // A light's range is 1 times its object's scale: the attributes keep
        // no range of their own, so the scale carries it.
        object->GetTransform().SetScale(Vector3(source.range, source.range, source.range));
    }
    else if (source.kind == ObjectSource::kLight)
        AimAlong(object, at, Vector3(source.aim.x, source.aim.y, source.aim.z));
    return object;
}

bool GameBuilder::BuildScene(const SceneSource& source, std::string& error)
{
    Scene* scene = m_kernel->GetSceneFactory()->GetScene(String(source.name.c_str()), String());
    if (!scene)
        return error = "cannot make the scene " + source.name, false;
    for (size_t i = 0; i < source.outline.size() && i < SceneRenderSettings::kSecondEffectBlockCount; ++i)
        scene->GetRenderSettings().secondEffectBlock[i] = source.outline[i];
    bool built = true;
    uint32_t nextID = 1;
    std::map<std::string, Object*> objects;
    for (const ObjectSource& description : source.objects)
    {
        const uint32_t id = nextID;
        Object* object = BuildObject(description, id);
        // The children a group model gave it take the numbers after its own.
        if (object)
            nextID = m_kernel->GetObjectFactory()->RecursivelyAssignID(object, id);
        bool registered = object && scene->RegisterObject(object, false);
        if (object)
            object->Release();
        // A child keeps where the scene puts it.
        if (registered && !description.parent.empty())
        {
            Object* parent = objects[description.parent];
            registered = (parent->GetGroupAttributes() || parent->CreateAttributes(Object::kTypeGroup, true)) &&
                         parent->GetGroupAttributes() && parent->GetGroupAttributes()->AddChild(object, true, -1);
        }
        if (!registered)
        {
            error = "cannot make the object " + description.name + " of the scene " + source.name;
            built = false;
            break;
        }
        objects[description.name] = object;
        if (description.tagged)
            scene->SetObjectTag(String(description.name.c_str()), id);
        if (description.active)
            scene->SetActiveCamera(object);
    }
    built = built && BuildSectors(source, scene, objects, error);
    if (built && !scene->Save(String()))
    {
        error = "cannot save the scene " + source.name;
        built = false;
    }
    scene->Release();
    return built && CheckEngineLog("scene " + source.name, error);
}

// Each 'unseen' line gives the sector the 'from' object stands in a set of
// the sectors it sees: all but the one holding the hidden object.
bool GameBuilder::BuildSectors(const SceneSource& source, Scene* scene, const std::map<std::string, Object*>& objects,
                               std::string& error)
{
    SceneSectorManager* sectors = scene->GetSectorManager();
    if (!source.sectorized)
        return true;
    if (!sectors)
        return error = "the scene " + source.name + " has no sectors", false;
    scene->UpdateRootObjects();
    sectors->SetMinSectorSize(Vector3(source.minSectorSize.x, source.minSectorSize.y, source.minSectorSize.z));
    if (!sectors->Sectorize())
        return error = "cannot sectorize the scene " + source.name, false;
    for (const UnseenSource& unseen : source.unseen)
    {
        Object* from = objects.at(unseen.from);
        Object* hidden = objects.at(unseen.hidden);
        Vector3 eye;
        from->GetTransform().GetGlobalTranslation(eye);
        const int32_t seeing = sectors->FindSectorOfPoint(eye);
        const int32_t seen = hidden->GetSectorIndex();
        const std::string where = "scene " + source.name + ", line " + std::to_string(unseen.line) + ": ";
        if (seeing < 0 || seen < 0)
            return error = where + unseen.from + " or " + unseen.hidden + " lies in no sector", false;
        if (sectors->AreSectorsNested(seeing, seen))
            return error = where + unseen.hidden + "'s sector holds or lies in " + unseen.from + "'s", false;
        SceneSectorPVS* set = sectors->GetVisibilitySet(seeing);
        if (!set && (set = sectors->MakeVisibilitySet(seeing)) != nullptr)
        {
            for (uint32_t i = 0; i < sectors->GetSectorCount(); ++i)
                set->SetSectorVisible(i, true);
        }
        if (!set)
            return error = where + "the scene has too few sectors for a visibility set", false;
        set->SetSectorVisible(static_cast<uint32_t>(seen), false);
    }
    return true;
}

bool GameBuilder::WriteGame(std::string& error)
{
    GameFileContent content;
    content.gameID = m_game.id;
    content.userAIModels = m_game.userAIModels;
    for (const SceneSource& scene : m_game.scenes)
        content.scenes.push_back(scene.name);
    for (const ModelSource& model : m_game.models)
        content.models.push_back(model.name);
    for (const MeshSource& mesh : m_game.meshes)
        content.files.push_back({static_cast<uint8_t>(kResourceTypeMesh), mesh.name});
    for (const MaterialSource& material : m_game.materials)
        content.files.push_back({static_cast<uint8_t>(kResourceTypeMaterial), material.name});
    for (const ParticleSource& particles : m_game.particles)
        content.files.push_back({static_cast<uint8_t>(kResourceTypeParticleSystem), particles.name});
    for (const TrailSource& trail : m_game.trails)
        content.files.push_back({static_cast<uint8_t>(kResourceTypePolygonTrail), trail.name});
    for (const SoundSource& sound : m_game.sounds)
        content.files.push_back({static_cast<uint8_t>(kResourceTypeSound), sound.name});
    for (const TextureSource& texture : m_game.textures)
        content.files.push_back({static_cast<uint8_t>(kResourceTypeTexture), texture.name});
    for (const MovieSource& movie : m_game.movies)
        content.files.push_back({static_cast<uint8_t>(kResourceTypeMovie), movie.name});
    for (const MusicSource& music : m_game.musics)
        content.files.push_back({static_cast<uint8_t>(kResourceTypeMusic), music.name});
    for (const SoundBankSource& bank : m_game.soundBanks)
        content.files.push_back({static_cast<uint8_t>(kResourceTypeSoundBank), bank.name});
    for (const FontSource& font : m_game.fonts)
        content.files.push_back({static_cast<uint8_t>(kResourceTypeFont), font.name});
    for (const auto& map : m_renderMaps)
        content.files.push_back({static_cast<uint8_t>(kResourceTypeRenderMap), map.first});
    const fs::path folder = PackedFolder(m_options) / "Games";
    std::error_code failure;
    fs::create_directories(folder, failure);
    if (!WriteGameFile((folder / (m_game.name + ".gam")).string(), content))
        return error = "cannot write the game file of " + m_game.name, false;
    return CheckEngineLog("game file", error);
}

bool GameBuilder::Build(std::string& error)
{
    EngineFaults().clear();
    Log::SetEnabled(1);
    Log::SetWarningCallback(OnEngineWarning);
    Log::SetErrorCallback(OnEngineError);
    // The callbacks go on every way out, a failed start included.
    ScopeGuard uninstall([] {
        Log::SetWarningCallback(nullptr);
        Log::SetErrorCallback(nullptr);
    });
    if (!m_kernel->Init(kToolsClientMode))
        return error = "the engine could not start", false;
    m_kernel->SetHomeDirectory(String((fs::absolute(PackedFolder(m_options)).string() + "/").c_str()));
    bool built = CheckEngineLog("engine start", error);
    for (size_t i = 0; built && i < m_game.aiModels.size(); ++i)
        built = BuildAIModel(m_game.aiModels[i], error);
    for (size_t i = 0; built && i < m_game.meshes.size(); ++i)
        built = BuildMesh(m_game.meshes[i], error);
    for (size_t i = 0; built && i < m_game.materials.size(); ++i)
        built = BuildMaterial(m_game.materials[i], error);
    for (size_t i = 0; built && i < m_game.particles.size(); ++i)
        built = BuildParticleSystem(m_game.particles[i], error);
    for (size_t i = 0; built && i < m_game.trails.size(); ++i)
        built = BuildTrail(m_game.trails[i], error);
    for (size_t i = 0; built && i < m_game.sounds.size(); ++i)
        built = BuildSound(m_game.sounds[i], error);
    for (size_t i = 0; built && i < m_game.textures.size(); ++i)
        built = BuildTexture(m_game.textures[i], error);
    for (size_t i = 0; built && i < m_game.musics.size(); ++i)
        built = BuildMusic(m_game.musics[i], error);
    for (size_t i = 0; built && i < m_game.movies.size(); ++i)
        built = BuildMovie(m_game.movies[i], error);
    for (size_t i = 0; built && i < m_game.fonts.size(); ++i)
        built = BuildFont(m_game.fonts[i], error);
    for (size_t i = 0; built && i < m_game.pixelMaps.size(); ++i)
        built = BuildPixelMap(m_game.pixelMaps[i], error);
    for (size_t i = 0; built && i < m_game.soundBanks.size(); ++i)
        built = BuildSoundBank(m_game.soundBanks[i], error);
    for (size_t i = 0; built && i < m_game.models.size(); ++i)
        built = BuildModel(m_game.models[i], error);
    for (size_t i = 0; built && i < m_game.scenes.size(); ++i)
        built = BuildScene(m_game.scenes[i], error);
    built = built && WriteGame(error);
    ReleaseAll();
    m_kernel->Shutdown();
    return built;
}

void GameBuilder::ReleaseAll()
{
    for (auto& entry : m_models)
        entry.second->Release();
    for (auto& entry : m_meshes)
        entry.second->Release();
    for (auto& entry : m_materials)
        entry.second->Release();
    for (auto& entry : m_renderMaps)
        entry.second->Release();
    for (auto& entry : m_particles)
        entry.second->Release();
    for (auto& entry : m_trails)
        entry.second->Release();
    for (auto& entry : m_soundBanks)
        entry.second->Release();
    for (auto& entry : m_sounds)
        entry.second->Release();
    for (auto& entry : m_aiModels)
        entry.second->Release();
    for (Script* script : m_scripts)
        script->Release();
    m_models.clear();
    m_meshes.clear();
    m_materials.clear();
    m_renderMaps.clear();
    m_particles.clear();
    m_trails.clear();
    m_soundBanks.clear();
    m_sounds.clear();
    m_aiModels.clear();
    m_scripts.clear();
}

// Every file the build wrote, named by its path inside the packed folder;
// written aside and renamed into place.
bool Pack(const BuildOptions& options, std::string& error)
{
    LumoPack::PackWriter writer{LumoPack::Options()};
    // Movies are stored as they are, so that they can be streamed.
    const std::string movieSuffix = std::string(".") + ResourceFactory::GetPathExtension(kResourceTypeMovie);
    if (!writer.AddFolder(PackedFolder(options).string(), {movieSuffix}, &error))
        return false;
    LumoPack::Bytes pack;
    if (!writer.Write(pack, &error))
        return false;
    const fs::path target(options.packPath);
    const fs::path aside(options.packPath + ".writing");
    std::error_code failure;
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), failure);
    std::ofstream out(aside, std::ios::binary);
    out.write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
    out.close();
    if (!out)
    {
        fs::remove(aside, failure);
        return error = options.packPath + ": cannot be written", false;
    }
    fs::rename(aside, target, failure);
    if (failure)
        return error = options.packPath + ": " + failure.message(), false;
    return true;
}

} // namespace

bool BuildGame(const GameSource& game, const BuildOptions& options, std::string& error)
{
    std::error_code failure;
    fs::remove(options.packPath, failure);
    if (!PrepareContentFolder(options.contentFolder, error))
        return false;
    GameBuilder builder(game, options);
    return builder.Build(error) && Pack(options, error);
}

} // namespace DemoBuilder
