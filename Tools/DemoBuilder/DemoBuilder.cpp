#include "DemoBuilder.h"

#include "AuthorFiles.h"
#include "AuthorXML.h"
#include "CompiledChunks.h"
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
#include "EngineCore/HighLevel/Scene/SceneMusicManager.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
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
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

extern char** environ;

namespace DemoBuilder {

using namespace Orrery::EngineCore;
namespace fs = std::filesystem;

namespace {

// The content folder's mark: the list of what the builder wrote in it,
// under this first line (a mark without it lists nothing: the builders
// before the list owned all of the Pack folder).
const char* const kContentMark = ".demo-builder-content";
const char* const kMarkHeader = "lumo-demo-builder content folder";
// The files to pack lie in this folder of the content folder, apart from
// the builder's mark.
const char* const kPackedFolder = "Pack";
// A build writes into a folder of this name of the content folder, which
// replaces the Pack folder once the pack is written.
const char* const kBuildingPrefix = ".building-";
// luac keeps every file it reads on its stack of 8000 slots.
const size_t kMaxFilesPerCompile = 4000;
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

// Runs save; when it fails, error is failed and what the engine logged as
// it failed ("Could not write file '...' (No space left on device)"), which
// the step's check of the log, never reached, would have said.
template <typename Save>
bool SaveOrSay(const std::string& failed, std::string& error, Save save)
{
    const size_t faults = EngineFaults().size();
    if (save())
        return true;
    error = failed;
    if (EngineFaults().size() > faults)
    {
        const std::string& fault = EngineFaults().back();
        error += ": " + fault.substr(fault.find(": ") + 2);
    }
    return false;
}

// Resources save where they are read from but, unlike scenes and models,
// do not make that folder themselves.
bool SaveResource(Resource* resource, const std::string& failed, std::string& error)
{
    const fs::path folder = fs::path(resource->GetFullPath().GetBuffer()).parent_path();
    std::error_code failure;
    if (!fs::create_directories(folder, failure) && failure)
        return error = failed + ": " + folder.string() + ": cannot be made (" + failure.message() + ")", false;
    return SaveOrSay(failed, error, [resource] { return resource->Save(String()); });
}

// A line the reason names ("to close 'function' at line 3") moved down by
// the lines left out above the script.
std::string MoveLinesNamed(const std::string& reason, int linesAbove)
{
    const std::string mark = " at line ";
    const size_t opening = reason.find("(to close '");
    const size_t at = opening == std::string::npos ? opening : reason.find(mark, opening);
    if (at == std::string::npos)
        return reason;
    const char* digits = reason.c_str() + at + mark.size();
    char* end = nullptr;
    const long number = std::strtol(digits, &end, 10);
    if (end == digits || number <= 0)
        return reason;
    return reason.substr(0, at + mark.size()) + std::to_string(number + linesAbove) + end;
}

// luac's complaint "<luac>: <script>:<line>: <reason>" as its line and
// reason, both moved down by the lines left out above the script; false
// when it names no line of the script.
bool ReadCompilerError(const std::string& text, const std::string& script, int linesAbove, int& line,
                       std::string& reason)
{
    const size_t at = text.find(script + ":");
    if (at == std::string::npos)
        return false;
    const char* digits = text.c_str() + at + script.size() + 1;
    char* end = nullptr;
    const long number = std::strtol(digits, &end, 10);
    if (end == digits || *end != ':' || number <= 0)
        return false;
    line = static_cast<int>(number) + linesAbove;
    reason = std::string(end + 1);
    reason.erase(0, reason.find_first_not_of(' '));
    reason.erase(reason.find_last_not_of("\r\n") + 1);
    reason = MoveLinesNamed(reason, linesAbove);
    return true;
}

std::string SystemReason() { return std::strerror(errno); }

// The bytes as the file at path, which the build alone writes (its own
// folder); false with the system's reason.
bool WriteBuildFile(const fs::path& path, const std::string& bytes, std::string& error)
{
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        return error = path.string() + ": cannot be written (" + SystemReason() + ")", false;
    return true;
}

// Runs luac once on files of one folder, in that folder, so that each chunk
// is named after its script, as the runtime's error texts expect, and holds
// no path of the machine that built it. What luac prints comes back in
// complaints through a pipe, not a file beside the output: on a full disk
// its reason for failing is all that could not be written. A luac ended by
// a signal is said so there.
bool RunCompiler(const std::string& luac, const fs::path& folder, const std::vector<std::string>& files,
                 const std::string& output, std::string& complaints, std::string& error)
{
    std::vector<std::string> arguments = {luac, "-o", output};
    arguments.insert(arguments.end(), files.begin(), files.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int said[2];
    if (pipe2(said, O_CLOEXEC) != 0)
        return error = "cannot run '" + luac + "' (" + SystemReason() + ")", false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_adddup2(&actions, said[1], STDERR_FILENO);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, luac.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(said[1]);
    if (spawned != 0)
    {
        close(said[0]);
        return error = "cannot run '" + luac + "' (" + std::strerror(spawned) + ")", false;
    }
    char bytes[4096];
    for (ssize_t got; (got = read(said[0], bytes, sizeof bytes)) != 0;)
    {
        if (got > 0)
            complaints.append(bytes, static_cast<size_t>(got));
        else if (errno != EINTR)
            break;
    }
    close(said[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (WIFSIGNALED(status))
        complaints += std::string("\nended by signal ") + std::to_string(WTERMSIG(status)) + " (" +
                      strsignal(WTERMSIG(status)) + ")\n";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// luac's own last line when it names no line of a script ("cannot write
// U.compiled: No space left on device"), without its program name; empty
// when it said nothing.
std::string CompilerReason(const std::string& complaints, const std::string& luac)
{
    const size_t end = complaints.find_last_not_of("\r\n");
    if (end == std::string::npos)
        return std::string();
    const size_t newline = complaints.find_last_of('\n', end);
    const size_t start = newline == std::string::npos ? 0 : newline + 1;
    std::string line = complaints.substr(start, end + 1 - start);
    if (line.compare(0, luac.size() + 2, luac + ": ") == 0)
        line.erase(0, luac.size() + 2);
    return line;
}

// How many of the files, from first on, one luac run takes: fewer than its
// stack holds, their names within the room the system gives a command line.
size_t FilesForOneRun(const std::vector<std::string>& files, size_t first)
{
    const long room = sysconf(_SC_ARG_MAX);
    const size_t bytes = room > 0 ? static_cast<size_t>(room) / 4 : 32768;
    size_t used = 0, count = 0;
    while (first + count < files.size() && count < kMaxFilesPerCompile &&
           (count == 0 || used + files[first + count].size() + 1 + sizeof(char*) <= bytes))
        used += files[first + count++].size() + 1 + sizeof(char*);
    return count;
}

bool Defines(const AIModelSource& model, const std::string& name)
{
    return std::any_of(model.functions.begin(), model.functions.end(),
                       [&](const FunctionSource& function) { return function.name == name; });
}

// An empty function for each state function the source leaves out: the
// model file's reader looks for all three scripts of every state, and the
// state's flags tell the engine not to call the empty ones.
std::vector<FunctionSource> MissingStateFunctions(const AIModelSource& model)
{
    std::vector<FunctionSource> functions;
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
// Z axis. One aimed straight down has -Z at the top of its view, as one
// turned down from looking along -Z (straight up: +Z).
void AimAlong(Object* object, const Vector3& at, const Vector3& aim)
{
    const Vector3 up = std::fabs(aim.y) > 0.99f * std::sqrt(aim.Dot(aim))
                           ? Vector3(0.0f, 0.0f, aim.y > 0.0f ? 1.0f : -1.0f)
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
bool WriteContentFile(const fs::path& path, const std::string& bytes, std::string& error)
{
    std::error_code failure;
    fs::create_directories(path.parent_path(), failure);
    return WriteBuildFile(path, bytes, error);
}

class GameBuilder
{
public:
    GameBuilder(const GameSource& game, const BuildOptions& options, const fs::path& folder,
                std::vector<std::string>* notes)
        : m_game(game), m_options(options), m_folder(folder), m_notes(notes)
    {
    }
    ~GameBuilder() { ReleaseAll(); }
    GameBuilder(const GameBuilder&) = delete;
    GameBuilder& operator=(const GameBuilder&) = delete;

    bool Build(std::string& error);

private:
    bool BuildAIModel(const AIModelSource& source, std::string& error);
    Script* BuildScript(const AIModelSource& model, const FunctionSource& function, std::string& error);
    bool CompileScripts(const AIModelSource& model, const std::vector<const FunctionSource*>& functions,
                        const std::vector<Script*>& scripts, std::string& error);
    bool BuildMesh(const MeshSource& source, std::string& error);
    bool BuildMaterial(const MaterialSource& source, std::string& error);
    bool SetMaterialTexture(GFXMaterial& material, const std::string& name, std::string& error);
    // The render map of that name, made and saved on its first mention, at
    // the size of its rendermap line (128 x 128 without one).
    GFXRenderMap* GetRenderMap(const std::string& name, std::string& error);
    bool BuildParticleSystem(const ParticleSource& source, std::string& error);
    bool BuildTrail(const TrailSource& source, std::string& error);
    bool BuildSound(const SoundSource& source, std::string& error);
    bool BuildTexture(const TextureSource& source, std::string& error);
    bool BuildMusic(const MusicSource& source, std::string& error);
    bool BuildXML(const XMLSource& source, std::string& error);
    // Reads an author's file with read, then writes it byte for byte under
    // the type's folder; what names the kind in the message.
    using AuthorReader = bool (*)(const std::string& path, AuthorFile& file, std::string& error);
    bool CopyAuthorFile(AuthorReader read, const std::string& where, const std::string& file, const std::string& name,
                        uint32_t type, const char* what, std::string& error);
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
    bool BuildTerrain(const SceneSource& source, Scene* scene, std::string& error);
    bool BuildSectors(const SceneSource& source, Scene* scene, const std::map<std::string, Object*>& objects,
                      std::string& error);
    bool WriteGame(std::string& error);
    bool CheckEngineLog(const std::string& step, std::string& error);
    void ReleaseAll();

    const GameSource& m_game;
    const BuildOptions& m_options;
    // Where the build writes its files: a folder of the content folder.
    const fs::path m_folder;
    Kernel* m_kernel = Kernel::GetInstance();
    std::map<std::string, AIModel*> m_aiModels;
    std::map<std::string, GFXMesh*> m_meshes;
    std::map<std::string, GFXMaterial*> m_materials;
    std::map<std::string, GFXRenderMap*> m_renderMaps;
    std::map<std::string, GFXParticleSystem*> m_particles;
    std::map<std::string, GFXPolygonTrail*> m_trails;
    std::map<std::string, ObjectModel*> m_models;
    std::map<std::string, SNDSound*> m_sounds;
    // Named only, for the scenes' music lists: never loaded here.
    std::map<std::string, SNDMusic*> m_musics;
    std::map<std::string, SoundBank*> m_soundBanks;
    std::vector<Script*> m_scripts;
    std::vector<std::string>* m_notes;
};

bool GameBuilder::CheckEngineLog(const std::string& step, std::string& error)
{
    if (EngineFaults().empty())
        return true;
    error = step + ": the engine logged " + EngineFaults().front();
    return false;
}

// The lines of the model's file above the function: its chunk's line
// numbers move down by as many.
int LinesAbove(const FunctionSource& function) { return function.line > 1 ? function.line - 1 : 0; }

Script* GameBuilder::BuildScript(const AIModelSource& model, const FunctionSource& function, std::string& error)
{
    static const char* const kForms[] = {"_Function_", "_State_", "_Handler_"};
    const std::string name = model.name + kForms[function.kind] + function.name;
    ResourceFactory* factory = m_kernel->GetResourceFactory();
    Script* script = static_cast<Script*>(factory->CreateResource(kResourceTypeScript, String(name.c_str()), true));
    if (!script)
        return error = "cannot make the script " + name, nullptr;
    m_scripts.push_back(script);
    // The lines above the function are left out; the compiled chunk's line
    // numbers are moved down by as many instead.
    const size_t text = function.source.find_first_not_of('\n');
    script->SetSource(String(text == std::string::npos ? "" : function.source.c_str() + text));
    if (!SaveResource(script, "cannot save the script " + name, error))
        return nullptr;
    return script;
}

// Every script of the model in as few luac runs as the system allows (one
// for most models); only the compiled chunks stay, as on the device.
bool GameBuilder::CompileScripts(const AIModelSource& model, const std::vector<const FunctionSource*>& functions,
                                 const std::vector<Script*>& scripts, std::string& error)
{
    if (scripts.empty())
        return true;
    const fs::path folder = fs::path(scripts.front()->GetFullPath().GetBuffer()).parent_path();
    std::vector<std::string> files;
    for (Script* script : scripts)
        files.push_back(fs::path(script->GetFullPath().GetBuffer()).filename().string());
    const std::string output = model.name + ".compiled";
    for (size_t first = 0, count = 0; first < files.size(); first += count)
    {
        count = FilesForOneRun(files, first);
        const std::vector<std::string> batch(files.begin() + first, files.begin() + first + count);
        std::string complaints;
        error.clear();
        if (!RunCompiler(m_options.luac, folder, batch, output, complaints, error))
        {
            if (!error.empty())
                return false;
            int line = 0;
            std::string reason;
            for (size_t i = 0; i < count; ++i)
            {
                if (ReadCompilerError(complaints, batch[i], LinesAbove(*functions[first + i]), line, reason))
                    return error = model.fileName + ":" + std::to_string(line) + ": " + functions[first + i]->name +
                                   ": " + reason,
                           false;
            }
            reason = CompilerReason(complaints, m_options.luac);
            return error = model.fileName + ": '" + m_options.luac + "' could not compile it" +
                           (reason.empty() ? std::string() : " (" + reason + ")"),
                   false;
        }
        std::ifstream in(folder / output, std::ios::binary);
        const std::string combined((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        std::vector<int> offsets;
        for (size_t i = first; i < first + count; ++i)
            offsets.push_back(LinesAbove(*functions[i]));
        std::vector<std::string> chunks;
        if (!SplitCompiledFiles(combined, offsets, chunks, error))
            return error = model.fileName + ": '" + m_options.luac + "': " + error, false;
        for (size_t i = 0; i < count; ++i)
        {
            const fs::path source = folder / batch[i];
            if (!WriteBuildFile(fs::path(source).replace_extension(".lub"), chunks[i], error))
                return false;
            fs::remove(source);
        }
        fs::remove(folder / output);
    }
    return true;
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
    const std::vector<FunctionSource> missing = MissingStateFunctions(source);
    std::vector<const FunctionSource*> functions;
    for (const std::vector<FunctionSource>* list : {&source.functions, &missing})
    {
        for (const FunctionSource& function : *list)
            functions.push_back(&function);
    }
    std::vector<Script*> scripts;
    for (const FunctionSource* function : functions)
    {
        scripts.push_back(BuildScript(source, *function, error));
        if (!scripts.back())
            return false;
    }
    if (!CompileScripts(source, functions, scripts, error))
        return false;
    std::map<std::string, std::map<std::string, Script*>> states;
    for (size_t i = 0; i < functions.size(); ++i)
    {
        const FunctionSource& function = *functions[i];
        const String name(function.name.c_str());
        if (function.kind == FunctionSource::kStateFunction)
            states[function.state][function.event] = scripts[i];
        else if (function.kind == FunctionSource::kHandler)
            model->AddHandler(name, scripts[i], AIModel::IsCustomHandlerName(name) ? AIHandler::kFlagCustomEvent : 0);
        else
            model->AddFunction(name, scripts[i]);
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
    if (!SaveResource(model, "cannot save the AI model " + source.name, error))
        return false;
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
    if (!SaveResource(mesh, "cannot save the mesh " + source.name, error))
        return false;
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
    if (!SaveResource(material, "cannot save the material " + source.name, error))
        return false;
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
    const auto line = std::find_if(m_game.renderMaps.begin(), m_game.renderMaps.end(),
                                   [&](const RenderMapSource& source) { return source.name == name; });
    map->SetDesiredWidth(line == m_game.renderMaps.end() ? kRenderMapSize : line->width);
    map->SetDesiredHeight(line == m_game.renderMaps.end() ? kRenderMapSize : line->height);
    if (!SaveResource(map, "cannot save the render map " + name, error))
        return nullptr;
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
    p.life = source.life;
    p.speedVariation = p.lifeVariation = p.sizeVariation = 0;
    if (!SaveResource(system, "cannot save the particle system " + source.name, error))
        return false;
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
    if (!SaveResource(trail, "cannot save the trail " + source.name, error))
        return false;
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
    if (!WriteContentFile(sound->GetFullPath().GetBuffer(), wave, error))
        return error = "cannot save the sound " + source.name + ": " + error, false;
    return CheckEngineLog("sound " + source.name, error);
}

// Written as a file only: the tools' Kernel has no device to make it on.
bool GameBuilder::BuildTexture(const TextureSource& source, std::string& error)
{
    AuthorFile image{SolidTarga(source.color), "tga", ""};
    if (!source.file.empty() && !ReadAuthorPicture(source.file, image, error))
        return error = source.where + error, false;
    if (!image.note.empty() && m_notes)
        m_notes->push_back(source.where + "note: " + image.note);
    if (!WriteContentFile(TypeFolder(kResourceTypeTexture) / (source.name + "." + image.extension), image.bytes, error))
        return error = "cannot save the texture " + source.name + ": " + error, false;
    return true;
}

bool GameBuilder::CopyAuthorFile(AuthorReader read, const std::string& where, const std::string& file,
                                 const std::string& name, uint32_t type, const char* what, std::string& error)
{
    AuthorFile copy;
    if (!read(file, copy, error))
        return error = where + error, false;
    if (!WriteContentFile(TypeFolder(type) / (name + "." + copy.extension), copy.bytes, error))
        return error = std::string("cannot save the ") + what + " " + name + ": " + error, false;
    return true;
}

// Written as a file; the resource only names it in the scenes' music lists,
// since the tools' Kernel has no sound device to open it.
bool GameBuilder::BuildMusic(const MusicSource& source, std::string& error)
{
    ResourceFactory* factory = m_kernel->GetResourceFactory();
    auto* music = static_cast<SNDMusic*>(factory->CreateResource(kResourceTypeMusic, String(source.name.c_str()), true));
    if (!music)
        return error = "cannot make the music " + source.name, false;
    m_musics[source.name] = music;
    return CopyAuthorFile(ReadAuthorMusic, source.where, source.file, source.name, kResourceTypeMusic, "music", error);
}

// The game's XML resource is the file's text, with only the rewrites that
// make the game read it as the file says.
bool GameBuilder::BuildXML(const XMLSource& source, std::string& error)
{
    return CopyAuthorFile(ReadAuthorXML, source.where, source.file, source.name, kResourceTypeXMLTemplate,
                          "XML document", error);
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
    const bool saved = SaveResource(font, "cannot save the font " + source.name, error);
    font->Release();
    if (!saved)
        return false;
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
    const bool saved = SaveResource(map, "cannot save the pixel map " + source.name, error);
    map->Release();
    if (!saved)
        return false;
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
    if (!SaveResource(bank, "cannot save the sound bank " + source.name, error))
        return false;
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
    if (!SaveOrSay("cannot save the model " + source.name, error, [model] { return model->Save(String()); }))
        return false;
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
    // The scene file keeps each music's name at its index.
    SceneMusicManager* musics = scene->GetMusicManager();
    if (!musics && !source.musics.empty())
    {
        scene->Release();
        return error = "cannot give the scene " + source.name + " its musics", false;
    }
    for (uint32_t i = 0; i < source.musics.size(); ++i)
    {
        if (!source.musics[i].empty())
            musics->SetMusicAt(i, m_musics[source.musics[i]]);
    }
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
    built = built && BuildTerrain(source, scene, error);
    built = built && BuildSectors(source, scene, objects, error);
    built = built &&
            SaveOrSay("cannot save the scene " + source.name, error, [scene] { return scene->Save(String()); });
    scene->Release();
    return built && CheckEngineLog("scene " + source.name, error);
}

// A terrain from a height map: chunks x chunks chunks of samples x samples
// heights each, neighbours sharing their edge samples, drawn by node meshes
// of cells x cells cells a chunk.
struct TerrainGrid
{
    uint32_t chunks = 1;
    uint32_t samples = 2;
    uint32_t cells = 32;
};

// The chunk tree halves its grid, so the chunks a side are a power of two;
// a chunk holds at most 255 x 255 samples.
const uint32_t kMostTerrainChunks = 16;
const uint32_t kMostChunkSamples = 255;
const uint32_t kMostHeightMapSide = kMostTerrainChunks * (kMostChunkSamples - 1) + 1;
// Cells of whole metres, as the node meshes lay them; more would cost more
// to draw than the samples give.
const uint32_t kMostNodeCells = 128;

// A node mesh covers its chunk whole only with an even number of cells of
// a whole number of metres each: the even divisor of the chunk's metres
// (up to kMostNodeCells) nearest to its sample gaps.
uint32_t NodeCells(uint32_t metres, uint32_t gaps)
{
    uint32_t best = 2;
    for (uint32_t cells = 2; cells <= metres && cells <= kMostNodeCells; cells += 2)
    {
        const uint32_t distance = cells > gaps ? cells - gaps : gaps - cells;
        const uint32_t bestDistance = best > gaps ? best - gaps : gaps - best;
        if (metres % cells == 0 && distance <= bestDistance)
            best = cells;
    }
    return best;
}

// The fewest chunks a side that the picture's size allows and that give
// each chunk an even whole number of metres.
bool ChooseTerrainGrid(const GreyPicture& picture, const TerrainSource& shape, TerrainGrid& grid, std::string& error)
{
    const std::string named = "'" + shape.heightMap + "' is " + std::to_string(picture.width) + " x " +
                              std::to_string(picture.height) + " pixels";
    if (picture.width != picture.height)
        return error = named + ": a height map is square", false;
    const uint32_t gaps = picture.width - 1;
    uint32_t fewest = 0;
    for (uint32_t chunks = 1; chunks <= kMostTerrainChunks; chunks *= 2)
    {
        if (gaps == 0 || gaps % chunks != 0 || gaps / chunks + 1 > kMostChunkSamples)
            continue;
        fewest = fewest ? fewest : chunks;
        const float metres = shape.side / static_cast<float>(chunks);
        const uint32_t whole = static_cast<uint32_t>(metres);
        if (metres != static_cast<float>(whole) || whole % 2 != 0)
            continue;
        grid.chunks = chunks;
        grid.samples = gaps / chunks + 1;
        grid.cells = NodeCells(whole, gaps / chunks);
        return true;
    }
    if (!fewest)
        return error = named + ": a height map's side is 2 to 255 pixels, or one more than a multiple of 2 up to 509, "
                               "of 4 up to 1017, of 8 up to 2033 or of 16 up to " +
                       std::to_string(kMostHeightMapSide) + " (129, 257, 513, 1025 and 2049 pixels are such sides)",
               false;
    return error = "side=" + Decimal(shape.side) + ": " + named + ", which makes " + std::to_string(fewest) +
                   " chunk(s) a side, each of an even whole number of metres: give side= a multiple of " +
                   std::to_string(2 * fewest) + " metres",
           false;
}

// The chunk's samples from its part of the picture, and its lowest and
// highest heights. The map's columns run along z and its rows along x, as
// the terrain's height queries read them.
void FillChunkHeights(const GreyPicture& picture, const TerrainSource& shape, const TerrainGrid& grid, uint32_t chunkX,
                      uint32_t chunkZ, TerrainGeometryMap& map, float& lowest, float& highest)
{
    const uint32_t gaps = grid.samples - 1;
    const float scale = (shape.high - shape.low) / 255.0f;
    const float spacing = shape.side / static_cast<float>(grid.chunks * gaps);
    auto height = [&](uint32_t alongZ, uint32_t alongX) {
        const size_t pixel = size_t(chunkZ * gaps + alongZ) * picture.width + chunkX * gaps + alongX;
        return shape.low + scale * picture.levels[pixel];
    };
    // The map's normals count its spacing in whole metres: they are made
    // from heights over the true spacing, one unit apart.
    for (uint32_t z = 0; z < grid.samples; ++z)
    {
        for (uint32_t x = 0; x < grid.samples; ++x)
            map.SetHeight(z, x, height(z, x) / spacing);
    }
    map.SetSpacing(1);
    map.ComputeNormals(false);
    lowest = highest = height(0, 0);
    for (uint32_t z = 0; z < grid.samples; ++z)
    {
        for (uint32_t x = 0; x < grid.samples; ++x)
        {
            const float h = height(z, x);
            map.SetHeight(z, x, h);
            lowest = std::min(lowest, h);
            highest = std::max(highest, h);
        }
    }
    map.SetSpacing(static_cast<uint8_t>(std::clamp(std::lround(spacing), 1L, 255L)));
}

bool GameBuilder::BuildTerrain(const SceneSource& source, Scene* scene, std::string& error)
{
    const TerrainSource& shape = source.terrain;
    if (!shape.Exists())
        return true;
    GreyPicture picture;
    TerrainGrid grid;
    grid.chunks = shape.chunks;
    float chunkSide = shape.size;
    const bool relief = !shape.heightMap.empty();
    if (relief)
    {
        if (!ReadAuthorGreyPicture(shape.heightMap, kMostHeightMapSide, picture, error) ||
            !ChooseTerrainGrid(picture, shape, grid, error))
            return error = shape.where + error, false;
        chunkSide = shape.side / static_cast<float>(grid.chunks);
    }
    if (!scene->CreateTerrain())
        return error = "cannot make the terrain of the scene " + source.name, false;
    Terrain& terrain = *scene->GetTerrain();
    if (relief)
        terrain.SetNodeMeshResolution(static_cast<uint8_t>(grid.cells));
    for (uint32_t z = 0; z < grid.chunks; ++z)
    {
        for (uint32_t x = 0; x < grid.chunks; ++x)
        {
            uint32_t index = 0;
            if (!terrain.AddChunk(index) ||
                !terrain.GetChunkAt(index).GetGeometryMap().Resize(static_cast<uint8_t>(grid.samples)))
                return error = "cannot make the terrain of the scene " + source.name, false;
            TerrainChunk& chunk = terrain.GetChunkAt(index);
            float lowest = 0.0f, highest = 0.0f;
            if (relief)
                FillChunkHeights(picture, shape, grid, x, z, chunk.GetGeometryMap(), lowest, highest);
            const Vector3 low(x * chunkSide, lowest, z * chunkSide);
            const Vector3 high(low.x + chunkSide, highest, low.z + chunkSide);
            chunk.SetBox(Box(low, high));
            chunk.SetPosition(Vector3((low.x + high.x) * 0.5f, 0.0f, (low.z + high.z) * 0.5f));
        }
    }
    terrain.UpdateBoundingBox();
    if (!terrain.GetChunkTree().Build(&terrain))
        return error = "cannot make the terrain of the scene " + source.name, false;
    return true;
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
    for (const XMLSource& xml : m_game.xmls)
        content.files.push_back({static_cast<uint8_t>(kResourceTypeXMLTemplate), xml.name});
    for (const SoundBankSource& bank : m_game.soundBanks)
        content.files.push_back({static_cast<uint8_t>(kResourceTypeSoundBank), bank.name});
    for (const FontSource& font : m_game.fonts)
        content.files.push_back({static_cast<uint8_t>(kResourceTypeFont), font.name});
    for (const auto& map : m_renderMaps)
        content.files.push_back({static_cast<uint8_t>(kResourceTypeRenderMap), map.first});
    const fs::path folder = m_folder / "Games";
    std::error_code failure;
    fs::create_directories(folder, failure);
    const std::string path = (folder / (m_game.name + ".gam")).string();
    if (!SaveOrSay("cannot write the game file of " + m_game.name, error,
                   [&] { return WriteGameFile(path, content); }))
        return false;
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
    m_kernel->SetHomeDirectory(String((fs::absolute(m_folder).string() + "/").c_str()));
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
    for (size_t i = 0; built && i < m_game.xmls.size(); ++i)
        built = BuildXML(m_game.xmls[i], error);
    for (size_t i = 0; built && i < m_game.movies.size(); ++i)
        built = BuildMovie(m_game.movies[i], error);
    for (size_t i = 0; built && i < m_game.fonts.size(); ++i)
        built = BuildFont(m_game.fonts[i], error);
    for (size_t i = 0; built && i < m_game.pixelMaps.size(); ++i)
        built = BuildPixelMap(m_game.pixelMaps[i], error);
    for (size_t i = 0; built && i < m_game.renderMaps.size(); ++i)
        built = GetRenderMap(m_game.renderMaps[i].name, error) != nullptr;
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
    for (auto& entry : m_musics)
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
    m_musics.clear();
    m_aiModels.clear();
    m_scripts.clear();
}

// The content folder while a build holds it: locked against other builds,
// its mark listing what the builder wrote in it. The mark is written before
// anything it names, and names a file until the file is gone, so that a
// build stopped at any point leaves a folder the next build takes up. What
// the mark does not name is left alone.
class ContentFolder
{
public:
    explicit ContentFolder(const std::string& folder) : m_path(folder) {}
    ~ContentFolder()
    {
        if (m_lock >= 0)
            close(m_lock);
    }
    ContentFolder(const ContentFolder&) = delete;
    ContentFolder& operator=(const ContentFolder&) = delete;

    // Makes or takes the folder and clears what a stopped build left;
    // false, with what to do, when it is someone else's or another build's.
    bool Open(std::string& error);
    // A new folder for the build's files, named in the mark before it is made.
    bool BeginBuild(fs::path& folder, std::string& error);
    // The built files take the place of the last build's in the Pack folder.
    bool Finish(const fs::path& folder, std::string& error);
    // A failed build's files go; the last build's stay.
    void Abandon(const fs::path& folder);

private:
    bool ReadMark(std::string& error);
    bool WriteMark(const std::string& building, std::string& error);
    // Every entry under the folder, named from the content folder, each
    // folder before what it holds.
    std::vector<std::string> Entries(const fs::path& folder, const std::string& prefix) const;

    fs::path m_path;
    int m_lock = -1;
    std::vector<std::string> m_written;
    std::string m_building;
};

bool ContentFolder::Open(std::string& error)
{
    const std::string name = m_path.string();
    std::error_code failure;
    fs::create_directories(m_path, failure);
    if (failure)
        return error = name + ": cannot be made (" + failure.message() + ")", false;
    m_lock = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_lock < 0)
        return error = name + ": cannot be opened (" + SystemReason() + ")", false;
    if (flock(m_lock, LOCK_EX | LOCK_NB) != 0)
        return error = name + ": another build is using this content folder; wait for it to end, or give each build "
                              "its own --content folder",
               false;
    // Marks a stopped build was writing beside the mark.
    const std::string aside = std::string(kContentMark) + FileUtils::kWholeAsideInfix;
    for (fs::directory_iterator it(m_path, failure), end; !failure && it != end; it.increment(failure))
    {
        const std::string entry = it->path().filename().string();
        if (entry.compare(0, aside.size(), aside) == 0)
            fs::remove(it->path(), failure);
    }
    if (!fs::exists(m_path / kContentMark, failure))
    {
        if (!fs::is_empty(m_path, failure))
            return error = name + ": not empty and not a folder this builder made; not touched (give --content a new "
                                  "or empty folder)",
                   false;
        return WriteMark("", error);
    }
    if (!ReadMark(error))
        return false;
    const std::set<std::string> written(m_written.begin(), m_written.end());
    for (const std::string& entry : Entries(m_path / kPackedFolder, kPackedFolder))
    {
        if (!written.count(entry))
            return error = (m_path / entry).string() + ": not written by this builder; move it out of " +
                           (m_path / kPackedFolder).string() + " (nothing was touched)",
                   false;
    }
    // What a build stopped before its end was writing.
    if (!m_building.empty())
        fs::remove_all(m_path / m_building, failure);
    return WriteMark("", error);
}

bool ContentFolder::ReadMark(std::string& error)
{
    std::ifstream in(m_path / kContentMark);
    std::string line;
    if (!std::getline(in, line) || line != kMarkHeader)
    {
        // The builders before the list emptied the whole folder and wrote
        // only the Pack folder.
        m_written = Entries(m_path / kPackedFolder, kPackedFolder);
        return true;
    }
    while (std::getline(in, line))
    {
        const size_t space = line.find(' ');
        const std::string kind = line.substr(0, space), entry = space == std::string::npos ? "" : line.substr(space + 1);
        // A listed entry stays inside the Pack folder: a mark edited by hand
        // cannot make the builder delete a file outside it.
        const fs::path listed(entry);
        if (kind == "written" && entry.compare(0, std::strlen(kPackedFolder) + 1, std::string(kPackedFolder) + "/") == 0 &&
            std::none_of(listed.begin(), listed.end(), [](const fs::path& part) { return part == ".."; }))
            m_written.push_back(entry);
        else if (kind == "building" && entry.compare(0, std::strlen(kBuildingPrefix), kBuildingPrefix) == 0 &&
                 entry.find('/') == std::string::npos)
            m_building = entry;
        else
            return error = (m_path / kContentMark).string() + ": damaged (line '" + line +
                           "'); not touched (give --content a new or empty folder)",
                   false;
    }
    return true;
}

bool ContentFolder::WriteMark(const std::string& building, std::string& error)
{
    std::string text = std::string(kMarkHeader) + "\n";
    if (!building.empty())
        text += "building " + building + "\n";
    for (const std::string& entry : m_written)
        text += "written " + entry + "\n";
    m_building = building;
    return LumoPack::WriteWholeFile((m_path / kContentMark).string(), LumoPack::Bytes(text.begin(), text.end()), &error);
}

std::vector<std::string> ContentFolder::Entries(const fs::path& folder, const std::string& prefix) const
{
    std::vector<std::string> entries;
    std::error_code failure;
    for (fs::recursive_directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure))
        entries.push_back(prefix + "/" + it->path().lexically_relative(folder).generic_string());
    return entries;
}

bool ContentFolder::BeginBuild(fs::path& folder, std::string& error)
{
    std::error_code failure;
    std::string name = kBuildingPrefix + std::to_string(getpid());
    for (unsigned i = 1; fs::exists(m_path / name, failure); ++i)
        name = kBuildingPrefix + std::to_string(getpid()) + "-" + std::to_string(i);
    if (!WriteMark(name, error))
        return false;
    folder = m_path / name;
    if (!fs::create_directory(folder, failure))
        return error = folder.string() + ": cannot be made (" + failure.message() + ")", false;
    return true;
}

bool ContentFolder::Finish(const fs::path& folder, std::string& error)
{
    // The last build's files go first, deepest first, each named in the
    // mark until it is gone.
    std::error_code failure;
    for (auto entry = m_written.rbegin(); entry != m_written.rend(); ++entry)
        fs::remove(m_path / *entry, failure);
    const fs::path packed = m_path / kPackedFolder;
    fs::remove(packed, failure);
    if (fs::exists(packed))
        return error = packed.string() + ": someone put files in it during the build; not replaced", false;
    m_written = Entries(folder, kPackedFolder);
    if (!WriteMark(m_building, error))
        return false;
    fs::rename(folder, packed, failure);
    if (failure)
        return error = packed.string() + ": cannot be made (" + failure.message() + ")", false;
    return WriteMark("", error);
}

void ContentFolder::Abandon(const fs::path& folder)
{
    std::error_code failure;
    fs::remove_all(folder, failure);
    std::string ignored;
    WriteMark("", ignored);
}

// The files a build wrote, packed and written whole over the old pack.
bool Pack(const fs::path& folder, const BuildOptions& options, std::string& error)
{
    LumoPack::PackWriter writer{LumoPack::Options()};
    // Movies are stored as they are, so that they can be streamed.
    const std::string movieSuffix = std::string(".") + ResourceFactory::GetPathExtension(kResourceTypeMovie);
    if (!writer.AddFolder(folder.string(), {movieSuffix}, &error))
        return false;
    LumoPack::Bytes pack;
    if (!writer.Write(pack, &error))
        return false;
    const fs::path target(options.packPath);
    std::error_code failure;
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), failure);
    if (failure)
        return error = target.parent_path().string() + ": cannot be made (" + failure.message() + ")", false;
    return LumoPack::WriteWholeFile(options.packPath, pack, &error);
}

// Whether path lies in folder (or is it), once both are made absolute.
bool LiesIn(const fs::path& path, const fs::path& folder)
{
    std::error_code failure;
    const fs::path relative = fs::weakly_canonical(path, failure).lexically_relative(fs::weakly_canonical(folder, failure));
    return !relative.empty() && *relative.begin() != "..";
}

// The content folder's mark (or one being written beside it) or a folder a
// build writes into, which the build would write over the pack.
bool IsBuildersOwnFile(const fs::path& path, const fs::path& contentFolder)
{
    std::error_code failure, folderFailure;
    const fs::path whole = fs::weakly_canonical(path, failure);
    fs::path folder = fs::weakly_canonical(contentFolder, folderFailure);
    if (!folder.has_filename())
        folder = folder.parent_path();
    if (failure || folderFailure || whole.parent_path() != folder)
        return false;
    const std::string name = whole.filename().string();
    return name.compare(0, std::strlen(kContentMark), kContentMark) == 0 ||
           name.compare(0, std::strlen(kBuildingPrefix), kBuildingPrefix) == 0;
}

// The pack may take the place of an older pack only: never of a source, a
// folder, another file, or a place the build replaces.
bool CheckPackPath(const GameSource& game, const BuildOptions& options, std::string& error)
{
    const std::string& pack = options.packPath;
    std::vector<std::string> sources;
    if (!options.sourceFolder.empty())
        sources.push_back((fs::path(options.sourceFolder) / "Game.txt").string());
    for (const AIModelSource& model : game.aiModels)
        sources.push_back(model.fileName);
    for (const MovieSource& movie : game.movies)
        sources.push_back(movie.file);
    for (const TextureSource& texture : game.textures)
        sources.push_back(texture.file);
    for (const SoundSource& sound : game.sounds)
        sources.push_back(sound.file);
    for (const MusicSource& music : game.musics)
        sources.push_back(music.file);
    for (const XMLSource& xml : game.xmls)
        sources.push_back(xml.file);
    for (const SceneSource& scene : game.scenes)
        sources.push_back(scene.terrain.heightMap);
    std::error_code failure;
    for (const std::string& source : sources)
    {
        if (fs::equivalent(pack, source, failure))
            return error = pack + ": is one of the game's sources; not overwritten (give --pack the game folder's "
                                  "LumoMain.kvk)",
                   false;
    }
    if (LiesIn(pack, fs::path(options.contentFolder) / kPackedFolder))
        return error = pack + ": lies in the content folder's " + kPackedFolder + " folder, which each build replaces",
               false;
    if (IsBuildersOwnFile(pack, options.contentFolder))
        return error = pack + ": is one of the builder's own files of the content folder, which each build rewrites",
               false;
    return LumoPack::CheckPackPath(pack, &error);
}

} // namespace

bool BuildGame(const GameSource& game, const BuildOptions& options, std::string& error,
               std::vector<std::string>* notes)
{
    if (!CheckPackPath(game, options, error))
        return false;
    ContentFolder content(options.contentFolder);
    fs::path folder;
    if (!content.Open(error) || !content.BeginBuild(folder, error))
        return false;
    GameBuilder builder(game, options, folder, notes);
    // The build saves only into its own folder, which becomes the Pack
    // folder whole: its files are not synced one by one. The pack is.
    bool built = false;
    {
        File::SetDurableSaves(false);
        ScopeGuard durable([] { File::SetDurableSaves(true); });
        built = builder.Build(error);
    }
    if (built && Pack(folder, options, error) && content.Finish(folder, error))
        return true;
    content.Abandon(folder);
    return false;
}

} // namespace DemoBuilder
