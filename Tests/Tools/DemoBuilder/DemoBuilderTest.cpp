#include "DemoBuilder.h"
#include "AuthorXML.h"

#include "../../ClientCore/Engine/ClientFixture.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFrameClock.h"
#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/GameManager.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESWindow.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "Platform/Linux/Host/Display/HostGLContext.h"
#include "SoundFixture.h"
#include "ForkedRun.h"
#include "PrivateNamespaces.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <zlib.h>

using namespace Orrery::EngineCore;

namespace {

const uint16_t kViewWidth = 64, kViewHeight = 48;
const int kDemoFrames = 120;
const float kFrameSeconds = 1.0f / 60.0f;

// The game's clock advances a fixed step a frame and never sleeps, so that
// delayed messages arrive on the same frame on any machine.
float FixedFrameStep(void*) { return kFrameSeconds; }
void NoSleep(uint32_t, void*) {}

// A shape's mesh instance; null when it has none.
GFXMeshInstance* InstanceOf(Object* object)
{
    auto* shape = object ? static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape)) : nullptr;
    return shape ? shape->GetMeshInstance() : nullptr;
}

float Number(AIInstance* instance, const char* name)
{
    AIVariable* variable = instance ? instance->GetVariable(String(name)) : nullptr;
    return variable ? variable->GetNumberValue() : -1.0f;
}

// The instance of the named model on a controller; null when none.
AIInstance* Instance(AIController* controller, const char* model)
{
    for (uint32_t i = 0; controller && i < controller->GetAIInstanceCount(); ++i)
    {
        AIInstance* instance = controller->GetAIInstanceAt(i);
        if (instance->GetModel() && instance->GetModel()->GetName() == String(model))
            return instance;
    }
    return nullptr;
}

// Games built by the builder from Demo/ into a scratch folder, then played
// through the client host on the headless OpenGL ES device, the sound
// device on OpenAL's null driver, as the shell plays them.
class DemoGameTest : public ClientFixture::Test
{
protected:
    void SetUp() override
    {
        ClientFixture::Test::SetUp();
        SoundFixture::SelectDriver("null");
        Orrery::Platform::HostGLContext::Install();
    }
    void TearDown() override
    {
        ClientFixture::Test::TearDown();
        Orrery::Platform::HostGLContext::Uninstall();
    }

    DemoBuilder::BuildOptions Options(const std::string& name)
    {
        DemoBuilder::BuildOptions options;
        options.contentFolder = Path(name + "Content");
        options.packPath = Path(name + "/LumoMain.kvk");
        options.luac = LUMO_LUAC;
        return options;
    }
    // Builds the game; the builder's Kernel is shut down again and the log
    // is captured afresh for the play.
    void Build(const DemoBuilder::GameSource& game, const DemoBuilder::BuildOptions& options)
    {
        std::string error;
        ASSERT_TRUE(DemoBuilder::BuildGame(game, options, error)) << error;
        LogCapture::Install();
    }
    void BuildDemo()
    {
        DemoBuilder::GameSource game;
        std::string error;
        ASSERT_TRUE(DemoBuilder::ReadSourceFolder(LUMO_DEMO_SOURCE_DIR, game, error)) << error;
        Build(game, Options("Demo"));
    }
    // The shell's start: an engine in standalone mode on the main pack alone.
    void Play(const std::string& pack)
    {
        if (!GLESWindow::IsAvailable())
            GTEST_SKIP() << "no EGL display can be created on this machine";
        ASSERT_EQ(LumoClient_CreateEngine(Path("home").c_str()), 1);
        LumoClient_SetViewRect(nullptr, 0, 0, kViewWidth, kViewHeight);
        LumoClient_SetStandaloneMode(1);
        LumoClient_OpenPacks(nullptr, pack.c_str(), nullptr);
        EXPECT_EQ(LumoClient_StepFrame(), 0) << "the first frame begins loading";
    }
    static Game* CurrentGame() { return Orrery::ClientCore::GetClientEngine()->GetCurrentGame(); }
    // The frame that makes the game, then a game clock of fixed steps.
    static void StartGame()
    {
        ASSERT_EQ(LumoClient_StepFrame(), 1);
        ASSERT_NE(CurrentGame(), nullptr);
        GameFrameClock::TimeSource fixed;
        fixed.elapsed = FixedFrameStep;
        fixed.sleep = NoSleep;
        CurrentGame()->GetFrameClock().SetTimeSource(fixed);
    }
    static GamePlayer* LocalUser()
    {
        Game* game = CurrentGame();
        return game ? game->FindPlayer(game->GetLocalUserID()) : nullptr;
    }
    // The scene the user's model moved the local user into on its first
    // frame, and the model's own word that it did; null when it did not.
    static Scene* EnteredScene(const char* userModel)
    {
        GamePlayer* user = LocalUser();
        AIInstance* instance = user ? Instance(user->GetAIController(), userModel) : nullptr;
        AIVariable* entered = instance ? instance->GetVariable(String("enteredScene")) : nullptr;
        if (!entered || !entered->GetBooleanValue())
            return nullptr;
        return user->GetScene();
    }
    // The colours (0xRRGGBB) of the engine's last frame, read from its window.
    static std::set<uint32_t> FrameColors()
    {
        std::set<uint32_t> colors;
        GFXRenderTarget* target = Kernel::GetInstance()->GetGFXDevice()->GetCurrentRenderTarget();
        GLESWindow* window = target ? target->GetWindow() : nullptr;
        if (!window)
            return colors;
        std::vector<uint8_t> pixels(size_t(kViewWidth) * kViewHeight * 4);
        if (!window->ReadPixels(0, 0, kViewWidth, kViewHeight, GLESWindow::kReadRGBA, pixels.data(),
                                uint32_t(kViewWidth) * 4))
            return colors;
        for (size_t i = 0; i < pixels.size(); i += 4)
            colors.insert(uint32_t(pixels[i]) << 16 | uint32_t(pixels[i + 1]) << 8 | pixels[i + 2]);
        return colors;
    }
    static size_t FrameColorCount() { return FrameColors().size(); }
    static std::vector<std::string> Faults()
    {
        std::vector<std::string> faults;
        for (const LogCapture::Line& line : LogCapture::Lines())
        {
            if (line.kind == 'E' || line.kind == 'W')
                faults.push_back(std::string(1, line.kind) + " " + line.text);
        }
        return faults;
    }
};

TEST_F(DemoGameTest, DemoPlaysItsSceneForTwoSecondsWithEveryHandlerRunningAndACleanLog)
{
    ASSERT_NO_FATAL_FAILURE(BuildDemo());
    ASSERT_NO_FATAL_FAILURE(Play(Path("Demo/LumoMain.kvk")));
    if (IsSkipped())
        return;
    ASSERT_NO_FATAL_FAILURE(StartGame());
    // What the game file holds.
    Game* game = CurrentGame();
    EXPECT_STREQ(game->GetName().GetBuffer(), "Demo");
    EXPECT_STREQ(Orrery::ClientCore::GetClientEngine()->GetGameManager()->GetGameIDText().GetBuffer(), "0d3e0001");
    ASSERT_EQ(game->GetUserAIModelCount(), 2u);
    EXPECT_STREQ(game->GetUserAIModelAt(0)->GetName().GetBuffer(), "Conductor");
    EXPECT_STREQ(game->GetUserAIModelAt(1)->GetName().GetBuffer(), "Scoreboard");
    for (const char* model : {"Crate", "Buoy", "Floor"})
        EXPECT_TRUE(game->IsModelReferenced(String(model))) << model;
    for (const char* mesh : {"Cube", "Slab"})
        EXPECT_TRUE(game->IsResourceReferenced(kResourceTypeMesh, String(mesh))) << mesh;
    Scene* scene = EnteredScene("Conductor");
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene, game->GetReferencedScene(ComputeCRC32OfString("Demo")));
    // What the scene file holds: the camera active, the lights and the shapes
    // made from their object models, each under its tag.
    ASSERT_NE(scene->GetActiveCamera(), nullptr);
    EXPECT_EQ(scene->GetActiveCamera(), scene->GetTaggedObject(String("Eye")));
    EXPECT_EQ(scene->GetObjectCount(), 7u);
    const struct
    {
        const char* name;
        uint16_t kind;
        uint32_t color;
    } lights[] = {{"Sun", ObjectLightAttributes::kKindDirectional, 0xFFF2E0FFu},
                  {"Lamp", ObjectLightAttributes::kKindPoint, 0x80A0FFFFu}};
    for (const auto& light : lights)
    {
        Object* object = scene->GetTaggedObject(String(light.name));
        ASSERT_NE(object, nullptr) << light.name;
        EXPECT_EQ(object->GetTypeMask(), uint32_t(Object::kTypeLight)) << light.name;
        auto* attributes = static_cast<ObjectLightAttributes*>(object->GetAttributes(Object::kTypeLight));
        EXPECT_EQ(attributes->GetKind(), light.kind) << light.name;
        EXPECT_EQ(attributes->GetColor(), light.color) << light.name;
    }
    Object* crate = scene->GetTaggedObject(String("LeftCrate"));
    Object* buoy = scene->GetTaggedObject(String("Buoy"));
    ASSERT_NE(crate, nullptr);
    ASSERT_NE(buoy, nullptr);
    ASSERT_NE(crate->GetModel(), nullptr);
    EXPECT_STREQ(crate->GetModel()->GetName().GetBuffer(), "Crate");
    EXPECT_TRUE(crate->GetTypeMask() & Object::kTypeShape);
    // Each shape holds an instance of its model's mesh, loaded by name.
    const struct
    {
        const char* object;
        const char* mesh;
    } shapes[] = {{"LeftCrate", "Cube"}, {"RightCrate", "Cube"}, {"Buoy", "Cube"}, {"Floor", "Slab"}};
    for (const auto& shape : shapes)
    {
        GFXMeshInstance* instance = InstanceOf(scene->GetTaggedObject(String(shape.object)));
        ASSERT_NE(instance, nullptr) << shape.object;
        ASSERT_NE(instance->GetMesh(), nullptr) << shape.object;
        EXPECT_STREQ(instance->GetMesh()->GetName().GetBuffer(), shape.mesh) << shape.object;
    }
    // Every subset of each shape in its model's material, lit by the
    // scene's lights, each model a colour of its own.
    const struct
    {
        const char* object;
        const char* material;
        uint32_t diffuse;
    } materials[] = {{"LeftCrate", "Wood", 0x707070FFu},
                     {"RightCrate", "Wood", 0x707070FFu},
                     {"Buoy", "Paint", 0x701810FFu},
                     {"Floor", "Stone", 0x34383EFFu}};
    for (const auto& expected : materials)
    {
        GFXMeshInstance* instance = InstanceOf(scene->GetTaggedObject(String(expected.object)));
        const uint32_t subsets = instance->GetMesh()->GetSubsetCount();
        ASSERT_GT(subsets, 0u) << expected.object;
        for (uint32_t i = 0; i < subsets; ++i)
        {
            GFXMaterial* material = instance->GetSubsetMaterial(i);
            ASSERT_NE(material, nullptr) << expected.object << " subset " << i;
            EXPECT_STREQ(material->GetName().GetBuffer(), expected.material) << expected.object;
            EXPECT_EQ(material->GetColor(GFXMaterial::kColorDiffuse), expected.diffuse) << expected.object;
            EXPECT_TRUE(material->GetFlags() & GFXMaterial::kFlagBit12) << expected.object << ": lit";
        }
    }
    EXPECT_TRUE(game->IsResourceReferenced(kResourceTypeMaterial, String("Wood")));
    const Vector3 buoyStart = buoy->GetTransform().GetTranslation();

    for (int frame = 1; frame < kDemoFrames; ++frame)
        ASSERT_EQ(LumoClient_StepFrame(), 1) << "frame " << frame;
    EXPECT_EQ(CurrentGame()->GetFrameCounter(), uint32_t(kDemoFrames));
    EXPECT_FALSE(Kernel::GetInstance()->HasRenderFailed());
    EXPECT_EQ(Faults(), std::vector<std::string>());
    // The shapes are drawn: the frame holds more than the clear colour.
    EXPECT_GT(FrameColorCount(), 1u);
    // In their materials, not the renderer's flat stand-in for none, and
    // shaded: the lit faces of the shapes take many tones.
    EXPECT_EQ(FrameColors().count(0xFF00FFu), 0u);
    EXPECT_GT(FrameColorCount(), 8u);

    // The user's model: a state loop every frame, a message to itself every 30.
    AIInstance* conductor = Instance(LocalUser()->GetAIController(), "Conductor");
    ASSERT_NE(conductor, nullptr);
    const float frames = Number(conductor, "frames");
    EXPECT_GE(frames, kDemoFrames - 2.0f);
    EXPECT_LE(frames, float(kDemoFrames));
    EXPECT_EQ(Number(conductor, "beats"), std::floor(frames / 30.0f)) << "a beat per 30 frames, delivered";
    // Each beat's message to the user's other model, delivered with the beat.
    AIInstance* scoreboard = Instance(LocalUser()->GetAIController(), "Scoreboard");
    ASSERT_NE(scoreboard, nullptr);
    EXPECT_EQ(Number(scoreboard, "updates"), Number(conductor, "beats"));
    EXPECT_EQ(Number(scoreboard, "shownFrames"), 30.0f * Number(conductor, "beats"));
    // And puts the count in its label, drawn with the pack's system font.
    HUDTree* hud = LocalUser()->GetHUDTree();
    ASSERT_NE(hud, nullptr);
    HUDElement* label = hud->GetElement("Frames");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(std::string(label->GetText().GetBuffer()),
              "Frames: " + std::to_string(static_cast<int>(Number(scoreboard, "shownFrames"))));
    GFXFont* font = hud->GetDefaultFont();
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->GetName().GetBuffer(), "Sans");
    EXPECT_EQ(font->GetKind(), GFXFont::kKindDynamic);
    EXPECT_TRUE(font->GetFontFlags() & GFXFont::kFlagSystemFonts);
    // The objects' models, from their object models: 4 degrees a frame
    // makes one whole turn in the scene's frames, echoed 15 frames later;
    // the buoy's two states hand over at either end of the level, every 20
    // or 40 frames.
    for (const char* name : {"LeftCrate", "RightCrate"})
    {
        Object* object = scene->GetTaggedObject(String(name));
        AIInstance* spinner = Instance(object->GetAIController(), "Spinner");
        ASSERT_NE(spinner, nullptr) << name;
        EXPECT_EQ(Number(spinner, "turns"), 1.0f) << name;
        EXPECT_EQ(Number(spinner, "echoes"), 1.0f) << name << ": the turn's echo, a quarter second later";
        // The crate itself turned with its heading, about the vertical axis.
        const float heading = Number(spinner, "heading");
        EXPECT_GT(heading, 0.0f) << name;
        const Quaternion& rotation = object->GetTransform().GetRotation();
        EXPECT_NEAR(std::fabs(rotation.w), std::fabs(std::cos(heading * 3.1415927f / 360.0f)), 1e-3f) << name;
        EXPECT_NEAR(rotation.x, 0.0f, 1e-4f) << name;
        EXPECT_NEAR(rotation.z, 0.0f, 1e-4f) << name;
        EXPECT_GT(std::fabs(rotation.y), 0.1f) << name << ": turned";
    }
    AIInstance* bobber = Instance(buoy->GetAIController(), "Bobber");
    ASSERT_NE(bobber, nullptr);
    EXPECT_GE(Number(bobber, "flips"), 3.0f);
    EXPECT_LE(std::fabs(Number(bobber, "level")), 1.0f);
    EXPECT_FLOAT_EQ(Number(bobber, "height"), std::sin(Number(bobber, "level") * 3.1415927f / 2.0f));
    // The buoy itself stands half its height above where the scene put it.
    const Vector3 buoyNow = buoy->GetTransform().GetTranslation();
    EXPECT_NEAR(buoyNow.y, 0.5f + 0.5f * Number(bobber, "height"), 1e-4f);
    EXPECT_GT(std::fabs(buoyNow.y - 0.5f), 0.01f) << "the buoy moved";
    EXPECT_FLOAT_EQ(buoyNow.x, buoyStart.x);
    EXPECT_FLOAT_EQ(buoyNow.z, buoyStart.z);
}

TEST_F(DemoGameTest, BenchmarkGameStepsEveryMoverEveryFrame)
{
    const uint32_t kMovers = 200;
    const int kFrames = 10;
    DemoBuilder::GameSource game;
    std::string error;
    ASSERT_TRUE(DemoBuilder::MakeBenchmarkGame(LUMO_DEMO_SOURCE_DIR, kMovers, game, error)) << error;
    ASSERT_NO_FATAL_FAILURE(Build(game, Options("Benchmark")));
    ASSERT_NO_FATAL_FAILURE(Play(Path("Benchmark/LumoMain.kvk")));
    if (IsSkipped())
        return;
    ASSERT_NO_FATAL_FAILURE(StartGame());
    Scene* scene = EnteredScene("BenchmarkUser");
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene, CurrentGame()->GetReferencedScene(ComputeCRC32OfString("Benchmark")));
    ASSERT_EQ(scene->GetObjectCount(), kMovers + 1);
    for (int frame = 0; frame < kFrames; ++frame)
        ASSERT_EQ(LumoClient_StepFrame(), 1);
    EXPECT_EQ(Faults(), std::vector<std::string>());
    std::set<float> steps;
    std::set<std::pair<float, float>> homes;
    for (uint32_t id = 2; id <= kMovers + 1; ++id)
    {
        Object* mover = scene->FindObject(id);
        ASSERT_NE(mover, nullptr) << id;
        AIInstance* instance = Instance(mover->GetAIController(), "Mover");
        steps.insert(Number(instance, "steps"));
        // The mover's object stands where its model put it: its way gone
        // from where the scene put it, on the grid, one unit apart.
        const Vector3& at = mover->GetTransform().GetTranslation();
        const Vector3 home(Number(instance, "homeX"), Number(instance, "homeY"), Number(instance, "homeZ"));
        EXPECT_NEAR(at.x, home.x + Number(instance, "x"), 1e-4f) << id;
        EXPECT_NEAR(at.y, home.y + Number(instance, "y"), 1e-4f) << id;
        EXPECT_NEAR(at.z, home.z + Number(instance, "z"), 1e-4f) << id;
        EXPECT_EQ(home.y, 0.0f) << id;
        homes.insert({home.x, home.z});
    }
    EXPECT_EQ(homes.size(), size_t(kMovers)) << "each mover starts from its own place";
    ASSERT_EQ(steps.size(), 1u) << "every mover stepped alike";
    EXPECT_GE(*steps.begin(), kFrames - 1.0f);
}

TEST_F(DemoGameTest, DamagedDemoPackStopsTheEngineWithoutAGame)
{
    ASSERT_NO_FATAL_FAILURE(BuildDemo());
    const std::string whole = Read("Demo/LumoMain.kvk");
    ASSERT_GT(whole.size(), 64u);
    std::string flipped = whole;
    for (size_t i = 0; i < flipped.size(); i += 7)
        flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    const std::string damaged[] = {whole.substr(0, whole.size() / 2), flipped, std::string()};
    for (const std::string& bytes : damaged)
    {
        SCOPED_TRACE(bytes.size());
        Write("Damaged/LumoMain.kvk", bytes);
        ASSERT_NO_FATAL_FAILURE(Play(Path("Damaged/LumoMain.kvk")));
        if (IsSkipped())
            return;
        EXPECT_EQ(LumoClient_StepFrame(), 0);
        EXPECT_EQ(CurrentGame(), nullptr);
        EXPECT_EQ(LumoClient_IsQuitRequested(), 1);
        EXPECT_TRUE(LogCapture::LoggedIn('M', 102, "file://" + Path("Damaged/LumoMain.kvk") + " failed to load"));
        LumoClient_DestroyEngine();
        Kernel::GetInstance()->Shutdown();
        LogCapture::Clear();
    }
}

TEST_F(DemoGameTest, EmptyGameFolderLoadsNothingAndRunsNoGame)
{
    std::filesystem::create_directories(Path("Empty"));
    ASSERT_NO_FATAL_FAILURE(Play(Path("Empty/LumoMain.kvk")));
    if (IsSkipped())
        return;
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(LumoClient_StepFrame(), 0);
    EXPECT_EQ(CurrentGame(), nullptr);
    EXPECT_TRUE(LogCapture::LoggedIn('M', 102, "No Loading Pack"));
}

// The builder on sources it cannot use: a clear reason, no pack, and a
// folder it did not make is left alone.
class DemoBuilderRefusalTest : public ClientFixture::Test
{
protected:
    std::string BuildFrom(const std::string& folder, DemoBuilder::BuildOptions& options)
    {
        options.contentFolder = Path("content");
        options.packPath = Path("out/LumoMain.kvk");
        options.luac = LUMO_LUAC;
        return BuildWith(folder, options);
    }
    std::string BuildWith(const std::string& folder, DemoBuilder::BuildOptions& options)
    {
        options.sourceFolder = folder;
        DemoBuilder::GameSource game;
        std::string error;
        m_notes.clear();
        const bool built =
            DemoBuilder::ReadSourceFolder(folder, game, error) && DemoBuilder::BuildGame(game, options, error, &m_notes);
        LogCapture::Install();
        return built ? "built" : error;
    }
    // The sources of a game of one AI model, U, in the scratch folder.
    void WriteGame(const std::string& folder, const std::string& lua)
    {
        Write(folder + "/Game.txt", "game name=G user=U\n");
        Write(folder + "/AIModels/U.lua", lua);
    }
    // Builds the scratch folder's game into content and out/LumoMain.kvk.
    std::string BuildGame(const std::string& folder, const std::string& content = "content")
    {
        DemoBuilder::BuildOptions options;
        options.contentFolder = Path(content);
        options.packPath = Path("out/LumoMain.kvk");
        options.luac = LUMO_LUAC;
        return BuildWith(Path(folder), options);
    }
    // A game of one line of Game.txt beside one file of the author's: the
    // builder's error, which must be one line and leave no pack.
    std::string BuildAuthorFile(const std::string& folder, const std::string& line, const std::string& file,
                                const std::string& bytes)
    {
        Write(folder + "/Game.txt", "game name=G\n" + line + "\n");
        Write(folder + "/" + file, bytes);
        std::filesystem::create_directories(Path(folder + "/AIModels"));
        DemoBuilder::BuildOptions options;
        const std::string error = BuildFrom(Path(folder), options);
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_FALSE(Exists("out/LumoMain.kvk"));
        return error;
    }
    // One line of Game.txt, the author's file it names, and a part of the
    // error the build must stop with.
    struct AuthorFileCase
    {
        const char* line;
        const char* file;
        std::string bytes;
        const char* reason;
    };
    void ExpectRefused(const std::vector<AuthorFileCase>& cases, const std::string& folder)
    {
        for (size_t i = 0; i < cases.size(); ++i)
        {
            SCOPED_TRACE(cases[i].line);
            const std::string error =
                BuildAuthorFile(folder + std::to_string(i), cases[i].line, cases[i].file, cases[i].bytes);
            EXPECT_NE(error.find(cases[i].reason), std::string::npos) << error;
        }
    }
    // The builder run as a user runs it, in a child under a file-size limit
    // (its signal ignored, so that writes fail as on a full disk) and, when
    // diskBytes is not 0, on a scratch disk of that size mounted over the
    // content folder: what it said and its exit status. ready is false when
    // the child did not get to run it (no disk could be mounted).
    struct LimitedBuild
    {
        bool ready;
        int status;
        char said[1024];
    };
    LimitedBuild BuildUnderLimits(rlim_t fileBytes, unsigned long diskBytes = 0)
    {
        const std::string luac = LUMO_LUAC;
        ForkedRun::Child child = ForkedRun::Start<LimitedBuild>([&] {
            LimitedBuild record{};
            if (diskBytes && !PrivateNamespaces::MountScratch(Path("content"), diskBytes))
                return record;
            const rlimit limit = {fileBytes, fileBytes};
            signal(SIGXFSZ, SIG_IGN);
            setrlimit(RLIMIT_FSIZE, &limit);
            record.ready = true;
            const std::string said = CommandOracle::Run(
                "'" LUMO_DEMO_BUILDER "' --source '" + Path("game") + "' --content '" + Path("content") + "' --pack '" +
                    Path("out/LumoMain.kvk") + "' --luac '" + luac + "' 2>&1",
                &record.status);
            said.copy(record.said, sizeof record.said - 1);
            return record;
        });
        LimitedBuild record{};
        std::string failure;
        EXPECT_TRUE(ForkedRun::Finish(child, record, failure, 120)) << failure;
        return record;
    }
    // The last build's notes to the author.
    std::vector<std::string> m_notes;
};

const char* const kGoodModel = "function U.onInit ( )\nend\n";

std::string BigEndian(uint32_t value) { return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)}; }

void AppendChunk(std::string& png, const char* type, const std::string& data)
{
    const std::string body = type + data;
    png += BigEndian(static_cast<uint32_t>(data.size())) + body;
    png += BigEndian(static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A black 8-bit grey PNG.
std::string BlackPNG(uint32_t width, uint32_t height)
{
    std::string header = BigEndian(width) + BigEndian(height);
    header += {8, 0, 0, 0, 0};
    const std::string row(1 + width, '\0');
    std::string rows;
    for (uint32_t y = 0; y < height; ++y)
        rows += row;
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(rows.data()),
             static_cast<uLong>(rows.size()));
    packed.resize(size);
    std::string png = "\x89PNG\r\n\x1a\n";
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", packed);
    AppendChunk(png, "IEND", "");
    return png;
}
// A WAV sound of one 16-bit mono sample pair at 22050 Hz.
const std::string kWave = std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x22\x56\0\0\x44\xAC\0\0\x02\0\x10\0"
                                      "data\x04\0\0\0\0\0\0\0", 48);

TEST_F(DemoBuilderRefusalTest, EmptyOrFaultySourcesBuildNoPack)
{
    const struct
    {
        const char* game;
        const char* lua;
        const char* reason;
    } cases[] = {
        {nullptr, nullptr, "Game.txt: cannot be read"},
        {"game name=G\n", nullptr, "AIModels: "},
        {"game name=G user=U\n", "function U.onInit ( )\n  if then\nend\n", "U.lua:2: onInit: unexpected symbol near 'then'"},
        {"game name=G user=U\n", "--@ state Run initial\nfunction U.Walk_onLoop ( )\nend\n", "U.lua:2: 'Walk_onLoop' belongs to the undeclared state 'Walk'"},
        {"game name=G user=V\n", "function U.onInit ( )\nend\n", "the game uses the AI model 'V', which has no Lua file"},
        {"game name=G\nscene name=S\nobject name=A model=Nope at=0,0,0\n", "", "object 'A' uses the undefined model 'Nope'"},
        {"game name=G\nmesh name=M box=1,1\n", "", "Game.txt:2: field 'box' is not three numbers x,y,z"},
        {"game name=G\nmesh name=M\nmodel name=D mesh=M material=Gold\n", "", "model 'D' uses the undefined material 'Gold'"},
        {"game name=G\nmaterial name=Gold lit\n", "", "Game.txt:2: missing field 'diffuse'"},
        {"game name=G\nmaterial name=Gold diffuse=yellow\n", "", "Game.txt:2: field 'diffuse' is not a 32-bit hexadecimal number"},
        {"game name=G\nscene name=S\nlight name=L kind=point range=-2 at=0,0,0\n", "", "Game.txt:3: field 'range' is not a positive number"},
        {"game name=G\nspline name=S\n", "", "Game.txt:2: unknown keyword 'spline'"},
        {"game name=G\ncamera name=C at=0,0,0\n", "", "Game.txt:2: 'camera' before any 'scene' line"},
        {"game name=G\ngame name=H\n", "", "Game.txt:2: a second 'game' line"},
        {"game name=G\nmodel name=D\n", "", "Game.txt:2: a model needs a mesh, particles, a trail or children"},
        {"game name=G\nmesh name=M\nmodel name=P children=Q\nmodel name=Q mesh=M\n", "",
         "model 'P' holds 'Q', which is not a model above it"},
        {"game name=G\nmesh name=M\nmodel name=P mesh=M children=P\n", "", "model 'P' holds 'P', which is not a model above it"},
        {"game name=G\nmodel name=P children=Q@1,2\n", "", "Game.txt:2: the place of child 'Q' is not three numbers x,y,z"},
        {"game name=G\nmodel name=P children=Q;;R\n", "", "Game.txt:2: child model '' is not a plain identifier"},
        {"game name=G\nmodel name=D particles=Sparks\n", "", "model 'D' uses the undefined particle system 'Sparks'"},
        {"game name=G\nmodel name=D trail=Ribbon\n", "", "model 'D' uses the undefined trail 'Ribbon'"},
        {"game name=G\ntrail name=T width=0\n", "", "Game.txt:2: field 'width' is not a number above 0"},
        {"game name=G\nmesh name=M\nmodel name=D mesh=M soundbank=Bells\n", "", "model 'D' uses the undefined sound bank 'Bells'"},
        {"game name=G\nsound name=A\nsoundbank name=B sounds=A,,C\n", "", "sound bank 'B' uses the undefined sound 'C'"},
        {"game name=G\nsound name=A tone=0\n", "", "Game.txt:2: field 'tone' is not a number above 0"},
        {"game name=G\nmaterial name=Glass diffuse=0000FFFF opacity=300\n", "", "Game.txt:2: field 'opacity' is not a number from 0 to 255"},
        {"game name=G\nmaterial name=Glass diffuse=0000FFFF shadows=cast,throw\n", "", "Game.txt:2: shadows 'throw' is neither cast nor receive"},
        {"game name=G\nmaterial name=Glass diffuse=0000FFFF rendermap=../Sky\n", "", "Game.txt:2: render map '../Sky' is not a plain identifier"},
        {"game name=G\nmaterial name=Glass diffuse=0000FFFF texture=Tint\n", "", "material 'Glass' uses the undefined texture 'Tint'"},
        {"game name=G\ntexture name=Tint color=0000FF80\nmaterial name=Glass diffuse=0000FFFF texture=Tint rendermap=Sky\n", "",
         "material 'Glass' shows both a texture and a render map"},
        {"game name=G\nmesh name=M\nmodel name=D mesh=M\nscene name=S\nobject name=A model=D at=0,0,0 reflect=a/b\n", "", "Game.txt:5: render map 'a/b' is not a plain identifier"},
        {"game name=G\ntexture name=Sky\n", "", "Game.txt:2: missing field 'color'"},
        {"game name=G\ntexture name=Sky color=blue\n", "", "Game.txt:2: field 'color' is not a 32-bit hexadecimal number"},
        {"game name=G\ntexture name=Sky color=FFFFFFFF\ntexture name=Sky color=000000FF\n", "", "texture 'Sky' is defined twice"},
        {"game name=G\nfont name=Sans\nfont name=Sans system=Arial\n", "", "font 'Sans' is defined twice"},
        {"game name=G\nmovie name=Intro file=intro.ogg\n", "", "cannot pack the movie Intro from '"},
        {"game name=G\npixelmap name=P width=4096\n", "", "Game.txt:2: field 'width' is not a number above 0 to 2048"},
        {"game name=G\nscene name=S outline=1,0,1,0,0.1,1,5000\n", "", "Game.txt:2: field 'outline' is not eight numbers"},
        {"game name=G\nscene name=S outline=1,0,1,0,0.1,1,5000,far\n", "", "Game.txt:2: field 'outline' is not eight numbers"},
        {"game name=G\npixelmap name=P\npixelmap name=P height=8\n", "", "pixel map 'P' is defined twice"},
        {"game name=G\nmesh name=M\nmodel name=D mesh=M\nscene name=S\nobject name=A model=D at=0,0,0 parent=B\n"
         "object name=B model=D at=0,0,0\n",
         "", "object 'A' hangs from 'B', which is not an object above it in its scene"},
        {"game name=G\nscene name=S\nterrain chunks=1.5\n", "", "Game.txt:3: field 'chunks' is not a whole number"},
        {"game name=G\nscene name=S\nterrain chunks=2\nterrain chunks=1\n", "", "Game.txt:4: a second 'terrain' line in the scene"},
        {"game name=G\nterrain chunks=2\n", "", "Game.txt:2: 'terrain' before any 'scene' line"},
        {"game name=G\nscene name=S\nterrain heightmap=h.png chunks=2 side=64 high=5\n", "",
         "Game.txt:3: a terrain from a height map takes side=, low= and high=, not chunks= or size="},
        {"game name=G\nscene name=S\nterrain heightmap=h.png high=5\n", "", "Game.txt:3: missing field 'side'"},
        {"game name=G\nscene name=S\nterrain heightmap=h.png side=64\n", "", "Game.txt:3: missing field 'high'"},
        // An empty field said "unknown field 'high'" and "'high' is not above 'low'".
        {"game name=G\nscene name=S\nterrain heightmap= side=64 high=5\n", "",
         "Game.txt:3: field 'heightmap' names no picture"},
        {"game name=G\nscene name=S\nterrain heightmap=h.png side=64 high=\n", "", "Game.txt:3: missing field 'high'"},
        {"game name=G\nscene name=S\nterrain heightmap=h.png side=64 low=5 high=5\n", "",
         "Game.txt:3: field 'high' is not above field 'low' (5 metres)"},
        {"game name=G\nscene name=S\nterrain heightmap=h.png side=64 low=-1e9 high=5\n", "",
         "Game.txt:3: field 'low' is not a height in metres from -100000 to 100000"},
        {"game name=G\nscene name=S\nterrain heightmap=h.png side=64 high=5\nterrain chunks=1\n", "",
         "Game.txt:4: a second 'terrain' line in the scene"},
        {"game name=G\nparticles name=P life=40\n", "", "Game.txt:2: field 'life' is not a number above 0 to 31.875"},
        {"game name=G\nparticles name=P life=0\n", "", "Game.txt:2: field 'life' is not a number above 0 to 31.875"},
        {"game name=G\nrendermap name=Map\nrendermap name=Map\n", "", "Game.txt:3: render map 'Map' is defined twice"},
        // A render map's sides are those its texture is made at.
        {"game name=G\nrendermap name=Map width=500\n", "",
         "Game.txt:2: field 'width' is not a power of two from 1 to 2048 (the sizes a render map's texture is made at)"},
        {"game name=G\nrendermap name=Map width=512 height=4096\n", "",
         "Game.txt:2: field 'height' is not a power of two from 1 to 2048"},
        {"game name=G\nrendermap name=Map height=0\n", "", "Game.txt:2: field 'height' is not a power of two"},
        {"game name=G\nrendermap name=Map width=512.0\n", "", "Game.txt:2: field 'width' is not a power of two"},
        {"game name=G\nrendermap name=Map width=-512\n", "", "Game.txt:2: field 'width' is not a power of two"},
        {"game name=G\nrendermap name=Map size=512\n", "", "Game.txt:2: unknown field 'size'"},
        {"game name=G\nxml name=Dialog\n", "", "Game.txt:2: missing field 'file'"},
        {"game name=G\nxml name=Dialog file=\n", "", "Game.txt:2: field 'file' names no file"},
        {"game name=G\nxml name=Dialog file=a.xml\nxml name=Dialog file=b.xml\n", "",
         "Game.txt:3: XML document 'Dialog' is defined twice"},
        {"game name=G\nmesh name=M\nmodel name=D mesh=M\nscene name=S\nobject name=A model=D at=0,0,0\n"
         "unseen from=A hidden=A\n",
         "", "Game.txt:6: 'unseen' in scene 'S', which has no 'sectors' line"},
        // The floor's sector holds the camera's.
        {"game name=G\nmesh name=M box=32,1,32\nmodel name=D mesh=M\nscene name=S\ncamera name=C at=0,0,5\n"
         "object name=A model=D at=0,0,0\nsectors min=4,4,4\nunseen from=C hidden=A\n",
         "", "A's sector holds or lies in C's"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reason);
        const std::string folder = Path(std::string("source") + std::to_string(&c - cases));
        std::filesystem::create_directories(folder);
        if (c.game)
            Write(folder.substr(Path("").size()) + "/Game.txt", c.game);
        if (c.lua)
        {
            std::filesystem::create_directories(folder + "/AIModels");
            if (*c.lua)
                Write(folder.substr(Path("").size()) + "/AIModels/U.lua", c.lua);
        }
        DemoBuilder::BuildOptions options;
        const std::string error = BuildFrom(folder, options);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_FALSE(Exists("out/LumoMain.kvk"));
    }
}

// Names the engine would call but for their letter case, and scenes no
// camera shows, read without an error and with a warning at their line.
TEST(DemoSourceWarningTest, LetterCaseSlipsAndScenesWithoutActiveCameraAreWarnedOf)
{
    const struct
    {
        const char* lua;
        const char* warning;
    } models[] = {
        {"--@ state Moving initial\nfunction U.Moving_onloop ( )\nend\n",
         "U.lua:2: warning: 'Moving_onloop' differs from the state function name 'Moving_onLoop' only in letter case"},
        {"--@ state Moving initial\nfunction U.Moving_ONENTER ( )\nend\n",
         "U.lua:2: warning: 'Moving_ONENTER' differs from the state function name 'Moving_onEnter' only in letter case"},
        {"function U.onenterframe ( )\nend\n",
         "U.lua:1: warning: 'onenterframe' differs from the handler name 'onEnterFrame' only in letter case"},
        {"function U.OnInit ( )\nend\n",
         "U.lua:1: warning: 'OnInit' differs from the handler name 'onInit' only in letter case"},
        {"--@ state Moving initial\nfunction U.Moving_onLoop ( )\nend\nfunction U.onInit ( )\nend\n"
         "function U.onPoke ( )\nend\nfunction U.Moving_onLooping ( )\nend\nfunction U._onloop ( )\nend\n",
         nullptr},
    };
    for (const auto& c : models)
    {
        SCOPED_TRACE(c.lua);
        DemoBuilder::AIModelSource model;
        std::string error;
        ASSERT_TRUE(DemoBuilder::ReadAIModelSource("U", c.lua, "U.lua", model, error)) << error;
        if (!c.warning)
        {
            EXPECT_TRUE(model.warnings.empty()) << model.warnings.front();
            continue;
        }
        ASSERT_EQ(model.warnings.size(), 1u);
        EXPECT_EQ(model.warnings[0].find(c.warning), 0u) << model.warnings[0];
    }
    const struct
    {
        const char* game;
        size_t warnings;
    } scenes[] = {
        {"game name=G\nscene name=S\n", 1},
        {"game name=G\nscene name=S\ncamera name=C at=0,0,1\nscene name=T\ncamera name=D at=0,0,1 active\n", 1},
        {"game name=G\nscene name=S\ncamera name=C at=0,0,1 active\n", 0},
        {"game name=G\n", 0},
    };
    for (const auto& c : scenes)
    {
        SCOPED_TRACE(c.game);
        DemoBuilder::GameSource game;
        std::string error;
        ASSERT_TRUE(DemoBuilder::ReadGameDescription(c.game, "Game.txt", game, error)) << error;
        ASSERT_EQ(game.warnings.size(), c.warnings);
        if (c.warnings)
        {
            EXPECT_EQ(game.warnings[0], "Game.txt:2: warning: scene 'S' has no active camera: only its background is "
                                        "drawn until a script sets one (mark a camera line 'active')");
        }
    }
}

// The author's files named with file=: one that is not what its name's
// extension says, or cannot be read, stops the build with one line naming
// its line in Game.txt, and no pack.
TEST_F(DemoBuilderRefusalTest, AnAuthorsFileThatIsNotWhatItsNameSaysIsRefusedWithItsLine)
{
    const std::string& wave = kWave;
    const std::string png = "\x89PNG\r\n\x1a\n and then nothing of a picture";
    const std::vector<AuthorFileCase> cases = {
        {"texture name=T file=a.png", "a.png", "a text, not a picture", "Game.txt:2: '"},
        {"texture name=T file=a.png", "a.png", png, "a.png' is not a PNG image"},
        {"texture name=T file=a.jpg", "a.jpg", png, "a.jpg' is not a JPEG image"},
        {"texture name=T file=a.tga", "a.tga", "text", "a.tga' is not a 24- or 32-bit TGA image"},
        {"texture name=T file=a.gif", "a.gif", "GIF89a", "a picture is a .png, .tga or .jpg file"},
        {"texture name=T file=none.png", "other.png", png, "none.png' cannot be read: No such file or directory"},
        {"texture name=T file=a.png color=FFFFFFFF", "a.png", png, "Game.txt:2: a texture has a colour or a file, not both"},
        {"sound name=S file=a.wav", "a.wav", "OggS", "Game.txt:2: '"},
        {"sound name=S file=a.wav", "a.wav", "OggS", "a.wav' is not a WAV sound"},
        {"sound name=S file=a.ogg", "a.ogg", wave, "a.ogg' is not an Ogg Vorbis sound"},
        {"sound name=S file=a.mp3", "a.mp3", wave, "a sound is a .wav or .ogg file"},
        {"sound name=S file=a.wav tone=300", "a.wav", wave, "Game.txt:2: a sound is a tone or a file, not both"},
        {"music name=M file=a.ogg", "a.ogg", wave, "Game.txt:2: '"},
        {"music name=M file=a.ogg", "a.ogg", wave, "a.ogg' is not an Ogg Vorbis file"},
        {"music name=M file=a.wav", "a.wav", wave, "music is an Ogg Vorbis .ogg file"},
        {"music name=M", "a.ogg", wave, "Game.txt:2: missing field 'file'"},
    };
    ExpectRefused(cases, "author");
}

// An author's XML document that is not well-formed, or that the game's
// own parser would not read whole, stops the build with its line in
// Game.txt and the line where it fails. (There was no xml line at all.)
TEST_F(DemoBuilderRefusalTest, MalformedXMLDocumentsAreRefusedWithTheLineWhereTheyFail)
{
    const std::vector<AuthorFileCase> cases = {
        {"xml name=D file=d.xml", "d.xml", "<dialog>\n  <line>Bonjour\n</dialog>\n", "Game.txt:2: '"},
        {"xml name=D file=d.xml", "d.xml", "<dialog>\n  <line>Bonjour\n</dialog>\n",
         "d.xml' is not well-formed XML: line 3, column 3: mismatched tag"},
        {"xml name=D file=d.xml", "d.xml", "<a/>\n<b/>\n", "d.xml' is not well-formed XML: line 2, column 1: junk after"},
        {"xml name=D file=d.xml", "d.xml", "<a>\n<b>\n", "d.xml' is not well-formed XML: line 3"},
        {"xml name=D file=d.xml", "d.xml", "<t a=\"1\" a=\"2\"/>", "d.xml' is not well-formed XML: line 1"},
        {"xml name=D file=d.xml", "d.xml", "<t>\n&eacute;</t>", "d.xml' is not well-formed XML: line 2, column 1: undefined entity"},
        {"xml name=D file=d.xml", "d.xml", std::string("<t>\n\nKl\xe4nge</t>"),
         "d.xml' is not well-formed XML: line 3, column 3: not well-formed (invalid token) (a byte that is not UTF-8"},
        {"xml name=D file=d.xml", "d.xml", std::string("<t>a\0b</t>", 9), "d.xml' is not well-formed XML: line 1"},
        {"xml name=D file=d.xml", "d.xml", "", "d.xml' is empty"},
        {"xml name=D file=none.xml", "d.xml", "<a/>", "none.xml' cannot be read: No such file or directory"},
        // Well-formed, but the engine's parser takes a backslash as an escape.
        {"xml name=D file=d.xml", "d.xml", "<path>\nC:\\</path>", "d.xml' is XML the game cannot read: line 1: path is not closed."},
    };
    ExpectRefused(cases, "xml");
}

// An XML document that the game's parser would read otherwise than the file
// says stops the build with the file, the line and what the game would read
// or lose. (Each was packed, and the script read something else.)
TEST_F(DemoBuilderRefusalTest, XMLTheGameWouldReadOtherwiseIsRefusedWithTheLineAndWhatItLoses)
{
    const char* const line = "xml name=D file=d.xml";
    const char* const otherwise = "d.xml' is read otherwise by the game: line ";
    const struct
    {
        const char* xml;
        const char* reason;
    } cases[] = {
        {"<!DOCTYPE r [\n<!ENTITY e \"x\">\n]>\n<r>\n  &e;</r>",
         "5: the game reads the text of element 'r' as '  &e;' where the file says '\\n  x' (the game does not "
         "expand an entity declared in the DOCTYPE"},
        {"<r>\n<![CDATA[a<b]]></r>", "2: element 'r' holds a CDATA section, which the game does not read as its text"},
        {"<r>one<!--c-->two</r>",
         "1: element 'r' holds more after its text (line 1): an element with text takes no child elements and no "
         "more text, so the game would lose a comment (line 1), the text 'two' (line 1)"},
        {"<r>\n  <a>x</a>\n  t\n  <b/>\n</r>",
         "4: element 'r' holds more after its text (line 3): an element with text takes no child elements and no "
         "more text, so the game would lose element 'b' (line 4)"},
        {"<r>t<a><c/></a><b/>u<d/><e/></r>",
         "1: element 'r' holds more after its text (line 1): an element with text takes no child elements and no "
         "more text, so the game would lose element 'a' (line 1), element 'b' (line 1), the text 'u' (line 1) and "
         "2 more"},
        {"<r>\n  <s>t<!--c--></s>\n</r>", "2: element 's' holds more after its text (line 2): an element with text "
                                          "takes no child elements and no more text, so the game would lose a comment"},
        {"<r>a&#13;b</r>", "1: the game reads the text of element 'r' as 'a&#13;b' where the file says 'a\\rb' (the "
                           "game reads this character reference as written)"},
        {"<r>C:\\<b/></r>", "1: the game reads the text of element 'r' as 'C:\\<b/>' where the file says 'C:\\' (the "
                            "game takes a backslash as an escape"},
        {"<r>&#92;</r>", "1: the game reads the text of element 'r' as '&#92;' where the file says '\\'"},
        {"<r v=\"a\nb\"/>", "1: the game reads attribute 'v' of element 'r' as 'a\\nb' where the file says 'a b'"},
        {"<r v=\"&#9;x\"/>", "1: the game reads attribute 'v' of element 'r' as '&#9;x' where the file says '\\tx'"},
        {"<!DOCTYPE r [<!ATTLIST r a CDATA \"d\">]>\n<r/>",
         "2: the game reads no attribute 'a' of element 'r' (a default that the DOCTYPE declares)"},
        {"<!DOCTYPE r SYSTEM \"r.dtd\">\n<r>&e;</r>",
         "2: the entity '&e;' in element 'r' is declared outside this file: the game reads it as written"},
        {"<r>\n<?tidy x?>\n</r>", "2: the game does not keep the processing instruction 'tidy' inside element 'r'"},
        // These were packed: the game read an empty value, a text without
        // the tab or line break its reference stood for.
        {"<r>\n  <sep v=\" \"/>\n</r>", "2: the game reads attribute 'v' of element 'sep' as '' where the file says ' ' "
                                    "(the game reads a value of spaces only as empty)"},
        {"<r>\n  <a>x&#10;</a>\n</r>", "2: the game drops tabs and line breaks at both ends of a text, so it would lose "
                                     "the one written as a character reference in element 'a'"},
        {"<r>&#9;x<a/></r>", "1: the game drops tabs and line breaks at both ends of a text"},
        {"<r><a>&#10;</a></r>", "1: the game drops tabs and line breaks at both ends of a text"},
    };
    std::vector<std::string> reasons;
    for (const auto& c : cases)
        reasons.push_back(otherwise + std::string(c.reason));
    std::vector<AuthorFileCase> table;
    for (size_t i = 0; i < reasons.size(); ++i)
        table.push_back({line, "d.xml", cases[i].xml, reasons[i].c_str()});
    ExpectRefused(table, "otherwise");
}

// Files both readers read alike are packed as they are (indentation, CRLF
// between elements, comments, text after the children); a character
// reference, which the game's parser does not decode, is packed as the
// character it stands for, and a line end inside a text or comment as a
// line feed, as XML reads them. (&#233; reached the script as six bytes.)
TEST_F(DemoBuilderRefusalTest, CharacterReferencesArePackedAsTheCharactersTheyStandFor)
{
    const struct
    {
        std::string xml, packed;
    } cases[] = {
        {"<r a=\"caf&#xE9;\">&#233;t&#233; &#60;3 &#38; &#x1F600;&#10;!</r>",
         "<r a=\"caf\xC3\xA9\">\xC3\xA9t\xC3\xA9 &lt;3 &amp; \xF0\x9F\x98\x80\n!</r>"},
        {"<r q='&#39;&#34;&#62;'>x</r>", "<r q='&apos;&quot;&gt;'>x</r>"},
        {"<!DOCTYPE r [<!ELEMENT r ANY>]><!-- &#233; -->\r\n<r>\r\n  <a>x\r\ny</a>\r\n  <!-- one\r\ntwo -->\r\n"
         "  <b v=\"&#65;\"/>\r\n</r>",
         "<!DOCTYPE r [<!ELEMENT r ANY>]><!-- &#233; -->\r\n<r>\r\n  <a>x\ny</a>\r\n  <!-- one\ntwo -->\r\n"
         "  <b v=\"A\"/>\r\n</r>"},
        {"<?xml version=\"1.0\"?>\n<!-- lines -->\n<d>\n\t<!-- first -->\n\t<l who=\"A\">Hi</l>\n\t<l/>\n\tdone\n</d>\n",
         "<?xml version=\"1.0\"?>\n<!-- lines -->\n<d>\n\t<!-- first -->\n\t<l who=\"A\">Hi</l>\n\t<l/>\n\tdone\n</d>\n"},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        SCOPED_TRACE(cases[i].xml);
        const std::string folder = "packed" + std::to_string(i);
        Write(folder + "/Game.txt", "game name=G\nxml name=D file=d.xml\n");
        Write(folder + "/d.xml", cases[i].xml);
        std::filesystem::create_directories(Path(folder + "/AIModels"));
        DemoBuilder::BuildOptions options;
        ASSERT_EQ(BuildFrom(Path(folder), options), "built");
        EXPECT_EQ(Read("content/Pack/Resources/XML/D.xml"), cases[i].packed);
    }
}

// A document above the size the game loads is refused with the file and the
// limit, before it is read: the check held 7 to 9 times the file, so a
// large one ended the builder by the out-of-memory killer.
TEST_F(DemoBuilderRefusalTest, AnXMLFileAboveTheLimitIsRefusedBeforeItIsRead)
{
    Write("large/Game.txt", "game name=G\nxml name=D file=d.xml\n");
    std::filesystem::create_directories(Path("large/AIModels"));
    for (const uint64_t size : {DemoBuilder::kMaxXMLBytes + 1, uint64_t(3) << 30})
    {
        // Sparse: no disk and no time spent on its bytes.
        Write("large/d.xml", "<r>");
        std::filesystem::resize_file(Path("large/d.xml"), size);
        DemoBuilder::BuildOptions options;
        const std::string error = BuildFrom(Path("large"), options);
        EXPECT_NE(error.find("Game.txt:2: '" + Path("large/d.xml") +
                             "' is larger than 4 MiB (4194304 bytes), the most an XML document may be"),
                  std::string::npos)
            << error;
        EXPECT_FALSE(Exists("out/LumoMain.kvk"));
    }
    // At the limit it is read (and here refused only as not well-formed).
    std::filesystem::resize_file(Path("large/d.xml"), DemoBuilder::kMaxXMLBytes);
    DemoBuilder::BuildOptions options;
    const std::string error = BuildFrom(Path("large"), options);
    EXPECT_NE(error.find("is not well-formed XML"), std::string::npos) << error;
}

// Under an address-space limit far below what the check took, a document
// the game could not hold is refused with its line: one of many small
// elements (the check built the game's whole tree, about 40 times the
// file) and one whose DOCTYPE entity expands a hundred times over (held
// whole by the reader and the check). Sanitizer builds reserve far more
// address space than the limit.
TEST_F(DemoBuilderRefusalTest, AnXMLFileTheGameCannotHoldIsRefusedInBoundedMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build cannot run under an address-space limit";
#else
    const std::string entity(3 << 20, 'x');
    std::string references;
    for (int i = 0; i < 40; ++i)
        references += "&e;";
    std::string elements;
    while (elements.size() + 8 < DemoBuilder::kMaxXMLBytes)
        elements += "<a/>";
    const struct
    {
        std::string xml;
        const char* reason;
    } cases[] = {
        {"<r>" + elements + "</r>", "' holds more than 100000 elements, attributes and comments (passed at line 1), "
                                    "the most an XML document may hold"},
        {"<!DOCTYPE r [<!ENTITY e \"" + entity + "\">]>\n<r v=\"" + references + "\"/>",
         "' is read otherwise by the game: line 2: the game does not expand an entity declared in the DOCTYPE"},
        {"<!DOCTYPE r [<!ENTITY e \"" + entity + "\">]>\n<r>\n" + references + "</r>",
         "' is read otherwise by the game: line 3: the game does not expand an entity declared in the DOCTYPE"},
    };
    Write("game/Game.txt", "game name=G\nxml name=D file=d.xml\n");
    std::filesystem::create_directories(Path("game/AIModels"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reason);
        Write("game/d.xml", c.xml);
        int status = -1;
        const std::string said = CommandOracle::Run(
            "prlimit --as=" + std::to_string(128 << 20) + " '" LUMO_DEMO_BUILDER "' --source '" + Path("game") +
                "' --content '" + Path("content") + "' --pack '" + Path("out/LumoMain.kvk") + "' --luac '" LUMO_LUAC
                "' 2>&1",
            &status);
        EXPECT_EQ(status, 1) << said;
        EXPECT_NE(said.find("Game.txt:2: '" + Path("game/d.xml") + c.reason), std::string::npos) << said;
    }
#endif
}

// The parts a document may hold are counted as the game allocates them:
// each element, attribute and comment.
TEST_F(DemoBuilderRefusalTest, AnXMLFileOfMorePartsThanTheLimitIsRefused)
{
    Write("parts/Game.txt", "game name=G\nxml name=D file=d.xml\n");
    std::filesystem::create_directories(Path("parts/AIModels"));
    // The root, then elements of one attribute and a comment: three parts each.
    std::string xml = "<r>";
    const uint64_t units = (DemoBuilder::kMaxXMLParts - 1) / 3;
    for (uint64_t i = 0; i < units; ++i)
        xml += "<a b=\"\"/><!---->";
    for (uint64_t extra = 0; extra < DemoBuilder::kMaxXMLParts - 1 - 3 * units; ++extra)
        xml += "<a/>";
    for (const bool over : {false, true})
    {
        SCOPED_TRACE(over);
        Write("parts/d.xml", xml + (over ? "<a/></r>" : "</r>"));
        DemoBuilder::BuildOptions options;
        const std::string result = BuildFrom(Path("parts"), options);
        if (over)
            EXPECT_NE(result.find("' holds more than 100000 elements, attributes and comments"), std::string::npos)
                << result;
        else
            EXPECT_EQ(result, "built");
    }
}

// An XML document in French and German, with a byte-order mark and CRLF
// line ends, is packed byte for byte under the name scripts load; render
// maps keep the size of their line, also one a material names first.
TEST_F(DemoBuilderRefusalTest, XMLDocumentsArePackedByteForByteAndRenderMapsAtTheirSize)
{
    const std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<strings>\r\n"
                             "  <text id=\"title\">L'\xC3\x8Ele au tr\xC3\xA9sor</text>\r\n"
                             "  <text id=\"start\">Sch\xC3\xA4tze z\xC3\xA4hlen, \xC3\x9F</text>\r\n</strings>\r\n";
    Write("texts/Game.txt", "game name=G\nxml name=Strings file=Text/Strings.xml\n"
                            "material name=Glass diffuse=FFFFFFFF rendermap=Mirror\n"
                            "rendermap name=Mirror width=256 height=64\nrendermap name=Wide width=1024\n"
                            "rendermap name=Plain\n");
    Write("texts/Text/Strings.xml", text);
    std::filesystem::create_directories(Path("texts/AIModels"));
    DemoBuilder::BuildOptions options;
    ASSERT_EQ(BuildFrom(Path("texts"), options), "built");
    EXPECT_EQ(Read("content/Pack/Resources/XML/Strings.xml"), text);
    // The file ends with the desired width and height, 16 bits each.
    auto size = [&](const char* name) {
        const std::string file = Read(std::string("content/Pack/Resources/RenderMaps/") + name + ".rmp");
        if (file.size() < 4)
            return std::string("none");
        auto side = [&](size_t at) { return std::to_string(uint8_t(file[at]) | uint8_t(file[at + 1]) << 8); };
        return side(file.size() - 4) + " x " + side(file.size() - 2);
    };
    EXPECT_EQ(size("Mirror"), "256 x 64");
    EXPECT_EQ(size("Wide"), "1024 x 128");
    EXPECT_EQ(size("Plain"), "128 x 128");
    EXPECT_TRUE(Exists("out/LumoMain.kvk"));
}

// A scene line's musics are written into the scene file's music list by
// their place on the line: the version, the count, then each name, an empty
// one where the line leaves a hole. No scene line could name a music.
TEST_F(DemoBuilderRefusalTest, SceneMusicsAreWrittenByTheirPlaceOnTheSceneLine)
{
    Write("music/Game.txt", "game name=G\nmusic name=Theme file=a.ogg\nmusic name=Battle file=a.ogg\n"
                            "scene name=S music=,Battle,Theme\nscene name=Quiet\n");
    Write("music/a.ogg", CommandOracle::ReadFile(LUMO_TEST_DATA_DIR "/Sound/seek-fails.ogg"));
    std::filesystem::create_directories(Path("music/AIModels"));
    DemoBuilder::BuildOptions options;
    ASSERT_EQ(BuildFrom(Path("music"), options), "built");
    const std::string list = std::string("\x01\x03\0\0\0", 5) + std::string(4, '\0') +
                             std::string("\x06\0\0\0Battle\x05\0\0\0Theme", 19);
    EXPECT_NE(Read("content/Pack/Scenes/S.scn").find(list), std::string::npos);
    EXPECT_EQ(Read("content/Pack/Scenes/Quiet.scn").find("Battle"), std::string::npos);
}

// A terrain's height map that cannot be read, is not a picture, or has a
// size no chunks of the terrain fit, stops the build with the terrain's
// line; so does a side its chunks cannot share in even whole metres.
TEST_F(DemoBuilderRefusalTest, HeightMapsNoTerrainCanBeMadeOfAreRefusedWithTheirLine)
{
    const std::string line = "scene name=S\nterrain heightmap=h.png side=128 high=10";
    // An 8-bit grey TGA, which the engine's reader does not take.
    std::string greyTarga(18, '\0');
    greyTarga[2] = 3;
    greyTarga[12] = greyTarga[14] = static_cast<char>(129);
    greyTarga[16] = 8;
    greyTarga += std::string(129 * 129, '\0');
    const std::vector<AuthorFileCase> cases = {
        {line.c_str(), "h.png", "a text", "Game.txt:3: '"},
        {line.c_str(), "h.png", "a text", "h.png' is not a PNG image"},
        {line.c_str(), "other.png", BlackPNG(129, 129), "h.png' cannot be read: No such file or directory"},
        {"scene name=S\nterrain heightmap=h.gif side=128 high=10", "h.gif", "GIF89a",
         "a picture is a .png, .tga or .jpg file"},
        {"scene name=S\nterrain heightmap=h.tga side=128 high=10", "h.tga", greyTarga,
         "h.tga' is not a 24- or 32-bit TGA image"},
        {line.c_str(), "h.png", BlackPNG(129, 65), "Game.txt:3: '"},
        {line.c_str(), "h.png", BlackPNG(129, 65), "h.png' is 129 x 65 pixels: a height map is square"},
        {line.c_str(), "h.png", BlackPNG(256, 256), "h.png' is 256 x 256 pixels: a height map's side is 2 to 255 pixels"},
        {line.c_str(), "h.png", BlackPNG(1, 1), "h.png' is 1 x 1 pixels: a height map's side"},
        {line.c_str(), "h.png", BlackPNG(4097, 4097), "a height map is at most 4065 pixels a side"},
        {"scene name=S\nterrain heightmap=h.png side=101 high=10", "h.png", BlackPNG(129, 129), "Game.txt:3: side=101: '"},
        {"scene name=S\nterrain heightmap=h.png side=101 high=10", "h.png", BlackPNG(129, 129),
         "h.png' is 129 x 129 pixels, which makes 1 chunk(s) a side, each of an even whole number of metres: give "
         "side= a multiple of 2 metres"},
        {"scene name=S\nterrain heightmap=h.png side=130 high=10", "h.png", BlackPNG(257, 257),
         "give side= a multiple of 4 metres"},
    };
    ExpectRefused(cases, "heights");
}

// A 24-bit WAV, an Ogg page that only starts a Vorbis header, and a tone
// beside a file that named the default pitch were packed, to be refused by
// the player's run or (the tone) ignored; a file of 2 GiB was read whole,
// and a pipe waited on without end.
TEST_F(DemoBuilderRefusalTest, AuthorsSoundsTheRuntimeRefusesAndFilesTooLargeToReadStopTheBuild)
{
    std::string wave24 = kWave;
    wave24[32] = 3;
    wave24[34] = 24;
    const std::string vorbisHead = std::string("OggS\0\x02", 6) + std::string(20, '\0') + "\x01\x1e\x01vorbis" +
                                   std::string(23, '\0');
    const std::vector<AuthorFileCase> cases = {
        {"sound name=S file=a.wav", "a.wav", wave24, "a.wav' is not a WAV sound of 8- or 16-bit PCM"},
        {"sound name=S file=a.ogg", "a.ogg", vorbisHead, "a.ogg' is not an Ogg Vorbis sound"},
        {"music name=M file=a.ogg", "a.ogg", vorbisHead, "a.ogg' is not an Ogg Vorbis file"},
        {"sound name=S file=a.wav tone=440", "a.wav", kWave, "Game.txt:2: a sound is a tone or a file, not both"},
    };
    ExpectRefused(cases, "sound");
    // Sparse: it takes no room on the disk.
    Write("huge/a.ogg", "OggS");
    std::filesystem::resize_file(Path("huge/a.ogg"), uintmax_t(1) << 31);
    const std::string error = BuildAuthorFile("huge", "music name=M file=a.ogg", "notes.md", "the theme");
    EXPECT_NE(error.find("Game.txt:2: '"), std::string::npos) << error;
    EXPECT_NE(error.find("a.ogg' is larger than 2147483647 bytes"), std::string::npos) << error;
    // A pipe has no end to read to.
    std::filesystem::create_directories(Path("pipe"));
    ASSERT_EQ(mkfifo(Path("pipe/a.wav").c_str(), 0600), 0);
    const std::string pipe = BuildAuthorFile("pipe", "sound name=S file=a.wav", "notes.md", "the chime");
    EXPECT_NE(pipe.find("a.wav' is not a plain file"), std::string::npos) << pipe;
}

// TGA and JPEG pictures are packed as they are, under the extension the
// runtime's texture reader finds them by; a PNG becomes a TGA image.
TEST_F(DemoBuilderRefusalTest, AuthorsTGAAndJPEGPicturesArePackedAsTheyAre)
{
    const uint8_t pixels[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    Buffer jpeg;
    ASSERT_TRUE(ImageUtils::EncodeJPG(2, 2, 3, pixels, jpeg, 90));
    std::string targa(18, '\0');
    targa[2] = 2;
    targa[12] = targa[14] = 2;
    targa[16] = 24;
    targa.append(reinterpret_cast<const char*>(pixels), sizeof(pixels));
    Write("pictures/Game.txt", "game name=G\ntexture name=T file=Art/t.TGA\ntexture name=J file=Art/j.jpeg\n");
    Write("pictures/Art/t.TGA", targa);
    Write("pictures/Art/j.jpeg", std::string(reinterpret_cast<const char*>(jpeg.GetData()), jpeg.GetSize()));
    std::filesystem::create_directories(Path("pictures/AIModels"));
    DemoBuilder::BuildOptions options;
    ASSERT_EQ(BuildFrom(Path("pictures"), options), "built");
    EXPECT_EQ(Read("content/Pack/Resources/Textures/T.tga"), targa);
    EXPECT_EQ(Read("content/Pack/Resources/Textures/J.jpg"),
              std::string(reinterpret_cast<const char*>(jpeg.GetData()), jpeg.GetSize()));
    EXPECT_TRUE(Exists("out/LumoMain.kvk"));
}

// A 4097 x 4097 picture was packed without a word, and the runtime grew it
// to 8192 x 8192 (seconds a frame, gigabytes): a side drawn above 2048
// pixels stops the build, and a picture drawn larger than it is is said,
// each with its line, the size it is drawn at and what that costs.
TEST_F(DemoBuilderRefusalTest, PictureDrawnLargerThanTheRuntimeDrawsWellWasPackedWithoutAWord)
{
    const struct
    {
        uint32_t width, height;
        const char* said;
        bool built;
    } cases[] = {
        {4097, 1, "is 4097 x 1 pixels, drawn as 8192 x 1 (32 KiB of memory for its pixels): a picture is drawn at "
                  "most 2048 pixels a side; make it 2048 pixels a side or less", false},
        {2, 2049, "is 2 x 2049 pixels, drawn as 2 x 4096 (32 KiB of memory for its pixels): a picture is drawn at "
                  "most 2048 pixels a side", false},
        {1025, 300, "is 1025 x 300 pixels, drawn as 2048 x 512 (4 MiB of memory for its pixels): sides of a power "
                    "of two are drawn as they are", true},
        {2048, 1, nullptr, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const std::string folder = "size" + std::to_string(&c - cases);
        Write(folder + "/Game.txt", "game name=G\ntexture name=T file=a.png\n");
        Write(folder + "/a.png", BlackPNG(c.width, c.height));
        std::filesystem::create_directories(Path(folder + "/AIModels"));
        DemoBuilder::BuildOptions options;
        const std::string result = BuildFrom(Path(folder), options);
        const std::string line = Path(folder) + "/Game.txt:2: ";
        const std::string said = c.said ? "'" + Path(folder) + "/a.png' " + c.said : "";
        if (!c.built)
        {
            EXPECT_EQ(result.find(line + said), 0u) << result;
            continue;
        }
        EXPECT_EQ(result, "built");
        EXPECT_EQ(m_notes, c.said ? std::vector<std::string>{line + "note: " + said} : std::vector<std::string>());
    }
}

// Each name the description uses but does not define, and each defined
// twice, is said with the line that uses or repeats it.
TEST(DemoSourceReferenceTest, UndefinedAndDuplicateNamesAreSaidWithTheirFileAndLine)
{
    const struct
    {
        const char* game;
        const char* error;
    } cases[] = {
        {"game name=G\nmesh name=M\nmodel name=Ball mesh=M\nscene name=S\nobject name=Ball model=Bal at=0,0,0\n",
         "Game.txt:5: object 'Ball' uses the undefined model 'Bal'"},
        {"game name=G\nmesh name=M\nmodel name=Wheel mesh=M\nmodel name=Cart children=Wheel@1,0,0;Wheal\n",
         "Game.txt:4: model 'Cart' holds 'Wheal', which is not a model above it"},
        {"game name=G\nsound name=Bell\n\nsoundbank name=B sounds=Bell,Bel\n",
         "Game.txt:4: sound bank 'B' uses the undefined sound 'Bel'"},
        {"game name=G\nmusic name=Theme file=Theme.ogg\nmusic name=Battle file=Battle.ogg\n\nscene name=S music=Theme,Batle\n",
         "Game.txt:5: scene 'S' uses the undefined music 'Batle'"},
        {"game name=G\nmesh name=M\nmodel name=D mesh=M\nscene name=S\nobject name=A model=D at=0,0,0\n"
         "object name=A model=D at=1,0,0\n",
         "Game.txt:6: object of scene 'S' 'A' is defined twice"},
        {"# the user's model\ngame name=G user=Player\n", "Game.txt:2: the game uses the AI model 'Player', which has no Lua file"},
        {"game name=G\nmesh name=M\nmodel name=D mesh=M ai=Slide\n",
         "Game.txt:3: model 'D' uses the AI model 'Slide', which has no Lua file"},
        {"game name=G\ntexture name=Sky color=FFFFFFFF\ntexture name=Sky color=000000FF\n",
         "Game.txt:3: texture 'Sky' is defined twice"},
        {"game name=G\nmesh name=M\nmodel name=D mesh=M material=Gold\n",
         "Game.txt:3: model 'D' uses the undefined material 'Gold'"},
        {"game name=G\nmaterial name=Glass diffuse=0000FFFF texture=Tint\n",
         "Game.txt:2: material 'Glass' uses the undefined texture 'Tint'"},
        {"game name=G\nmesh name=M\nmodel name=D mesh=M\nscene name=S\nobject name=A model=D at=0,0,0\n"
         "sectors min=4,4,4\nunseen from=A hidden=B\n",
         "Game.txt:7: no object 'B' in scene 'S'"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.game);
        DemoBuilder::GameSource game;
        std::string error;
        ASSERT_TRUE(DemoBuilder::ReadGameDescription(c.game, "Game.txt", game, error)) << error;
        EXPECT_FALSE(DemoBuilder::CheckReferences(game, error));
        EXPECT_EQ(error, c.error);
    }
}

// A string variable's default in double quotes is the text between them.
TEST(DemoSourceDeclarationTest, QuotedStringDefaultIsItsContentSpacesAndEmptyTextIncluded)
{
    const struct
    {
        const char* declaration;
        const char* value; // null: refused
    } cases[] = {
        {"--@ variable t string \"Game over\"", "Game over"},
        {"--@ variable t string \"\"", ""},
        {"--@ variable t string   \"  two  spaces \"  ", "  two  spaces "},
        {"--@ variable t string \"score # 1\"", "score # 1"},
        {"--@ variable t string plain", "plain"},
        {"--@ variable t string \"open", nullptr},
        {"--@ variable t string \"a\" \"b\"", nullptr},
        {"--@ variable t string two words", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.declaration);
        DemoBuilder::AIModelSource model;
        std::string error;
        const bool read = DemoBuilder::ReadAIModelSource(
            "U", std::string(c.declaration) + "\nfunction U.onInit ( )\nend\n", "U.lua", model, error);
        if (!c.value)
        {
            EXPECT_FALSE(read);
            EXPECT_EQ(error, "U.lua:1: variable 't' needs a default of one word or one text in double quotes");
            continue;
        }
        ASSERT_TRUE(read) << error;
        ASSERT_EQ(model.variables.size(), 1u);
        EXPECT_EQ(model.variables[0].type, DemoBuilder::VariableSource::kString);
        EXPECT_EQ(model.variables[0].value, c.value);
    }
}

// A name of an engine package followed by one the engine does not have
// would be nil when the script runs: warned of at its line. Real functions
// and constants, names in strings and comments, fields, other tables and a
// file's own locals of a package's name are not.
// A model's Lua file, U.lua, and the warnings its reading must give.
struct WarningCase
{
    const char* lua;
    std::vector<std::string> warnings;
};

void ExpectWarnings(const std::vector<WarningCase>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.lua);
        DemoBuilder::AIModelSource model;
        std::string error;
        ASSERT_TRUE(DemoBuilder::ReadAIModelSource("U", c.lua, "U.lua", model, error)) << error;
        EXPECT_EQ(model.warnings, c.warnings);
    }
}

TEST(DemoSourceWarningTest, MisspeltEngineFunctionsAreWarnedOfWithFileAndLine)
{
    const std::string unknown = "' is no function or constant of the engine's '";
    const std::vector<WarningCase> cases = {
        {"function U.onInit ( )\n  local h = this.getUser ( )\n  hud.setLabelTxt ( h, \"x\" )\nend\n",
         {"U.lua:3: warning: 'hud.setLabelTxt" + unknown + "hud' package"}},
        {"function U.onInit ( )\n  local t = { }\n  table.insert ( t, 1 )\nend\n",
         {"U.lua:3: warning: 'table.insert" + unknown + "table' package"}},
        {"function U.onInit ( )\n  local x\n  log.message ( \"a\" .. string.nope ( ) )\n  hud\n    .nope2 ( )\nend\n",
         {"U.lua:3: warning: 'string.nope" + unknown + "string' package",
          "U.lua:4: warning: 'hud.nope2" + unknown + "hud' package"}},
        {"function U.onInit ( )\n  local h = hud.newComponent ( this.getUser ( ), hud.kComponentTypeLabel, \"T\" )\n"
         "  hud.setLabelText ( h, string.format ( \"%d\", math.floor ( 1.5 ) ) )\n  table.add ( t, 1 )\nend\n",
         {}},
        {"function U.onInit ( )\n  log.message ( \"hud.setLabelTxt\", 'sound.nope' ) -- hud.nope\n"
         "  --[==[ hud.nope ]] still ]==] log.message ( [[ string.nope ]] )\n  coroutine.yield ( )\n"
         "  this.hud.nope ( )\n  local o = { }\n  o.hud = 1\n  o:sound ( )\n  x = 1 .. 2 .. math.pi\nend\n",
         {"U.lua:9: warning: 'math.pi" + unknown + "math' package"}},
        {"function U.onInit ( )\n  local hud = this.getPanel ( )\n  hud.anything ( )\nend\n", {}},
        {"function U.f ( table )\n  table.anything ( )\nend\n", {}},
        {"function U.onInit ( )\n  for _, sound in pairs ( { } ) do sound.play ( ) end\nend\n", {}},
    };
    ExpectWarnings(cases);
}

// "hud, n = { }, 0" was not taken for an assignment of hud (only a name
// right before '=' was), and "{ math = 1 }" was, hiding "math.sinn": every
// target of an assignment is the script's own, no key of a table is.
TEST(DemoSourceWarningTest, MultipleAssignmentsAndTableKeysWereMisreadAsTheScriptsOwnNames)
{
    const std::string unknown = "' is no function or constant of the engine's '";
    const std::vector<WarningCase> cases = {
        {"function U.onInit ( )\n  hud, n = { }, 0\n  hud.anything ( )\nend\n", {}},
        {"function U.onInit ( )\n  n, t.x, t [ 1 ], sound = 0, 1, 2, { }\n  sound.anything ( )\nend\n", {}},
        {"function U.onInit ( )\n  local t = { math = 1 }\n  math.sinn ( 1 )\nend\n",
         {"U.lua:3: warning: 'math.sinn" + unknown + "math' package"}},
        {"function U.onInit ( )\n  local t = { [ 1 ] = 2, { log = 3 }, f = function ( ) string = 1 end }\n"
         "  log.nope ( string.anything ( ) )\nend\n",
         {"U.lua:3: warning: 'log.nope" + unknown + "log' package"}},
    };
    ExpectWarnings(cases);
}

// A function missing its end was said to open on line 1, the first line of
// the text the compiler was given, where it opens further down the file.
TEST_F(DemoBuilderRefusalTest, UnclosedFunctionWasSaidToOpenOnTheFirstLine)
{
    WriteGame("unclosed", "-- the user\nfunction U.onInit ( )\nend\n\nfunction U.onPoke ( )\n  local n = 1\n");
    EXPECT_EQ(BuildGame("unclosed"), Path("unclosed") + "/AIModels/U.lua:7: onPoke: 'end' expected (to close "
                                                         "'function' at line 5) near '<eof>'");
}

// Sources as an editor may write them, with a UTF-8 byte-order mark and CRLF
// line ends, build; luac, which would stop at the mark, still names the line
// of a fault in the file.
TEST_F(DemoBuilderRefusalTest, ByteOrderMarkAndCrlfLineEndsAreTaken)
{
    const std::string mark = "\xEF\xBB\xBF";
    const std::string game = "# the game\r\ngame name=G user=U\r\n\r\n";
    const std::string lua = "-- the user\r\n--@ variable title string \"Game over\"\r\n\r\nfunction U.onInit ( )\r\n";
    const struct
    {
        std::string game;
        std::string lua;
        const char* result;
    } cases[] = {
        {mark + game, lua + "  this.title ( \"x\" )\r\nend\r\n", "built"},
        {game, mark + lua + "end\r\n", "built"},
        {mark + game, mark + lua + "\r\n  if then\r\nend\r\n", "U.lua:6: onInit: unexpected symbol near 'then'"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.result);
        const std::string folder = "source" + std::to_string(&c - cases);
        Write(folder + "/Game.txt", c.game);
        Write(folder + "/AIModels/U.lua", c.lua);
        DemoBuilder::BuildOptions options;
        const std::string result = BuildFrom(Path(folder), options);
        EXPECT_NE(result.find(c.result), std::string::npos) << result;
    }
}

// The warning does not stop the build, and names the file as it was read.
TEST_F(DemoBuilderRefusalTest, GameWithAMisspeltEngineFunctionIsWarnedOfAndBuilt)
{
    Write("source/Game.txt", "game name=G user=U\n");
    Write("source/AIModels/U.lua", "function U.onInit ( )\n  hud.setLabelTxt ( nil, \"x\" )\nend\n");
    DemoBuilder::GameSource game;
    std::string error;
    ASSERT_TRUE(DemoBuilder::ReadSourceFolder(Path("source"), game, error)) << error;
    const std::vector<std::string> expected = {
        Path("source") + "/AIModels/U.lua:2: warning: 'hud.setLabelTxt' is no function or constant of the engine's "
                         "'hud' package"};
    EXPECT_EQ(game.warnings, expected);
    DemoBuilder::BuildOptions options;
    options.contentFolder = Path("content");
    options.packPath = Path("out/LumoMain.kvk");
    options.luac = LUMO_LUAC;
    EXPECT_TRUE(DemoBuilder::BuildGame(game, options, error)) << error;
    LogCapture::Install();
    EXPECT_TRUE(Exists("out/LumoMain.kvk"));
}

TEST_F(DemoBuilderRefusalTest, ContentFolderOfSomeoneElseIsNotEmptied)
{
    Write("content/keep.txt", "mine");
    DemoBuilder::BuildOptions options;
    const std::string error = BuildFrom(LUMO_DEMO_SOURCE_DIR, options);
    EXPECT_NE(error.find("not a folder this builder made"), std::string::npos) << error;
    EXPECT_EQ(Read("content/keep.txt"), "mine");
    EXPECT_FALSE(Exists("out/LumoMain.kvk"));
}

// Every build removed the old pack first: a build that failed, was refused
// or was stopped left no pack, and a pack path naming a source file deleted
// it, or replaced it with the pack.
TEST_F(DemoBuilderRefusalTest, FailedRefusedOrStoppedBuildLeftNoPack)
{
    WriteGame("game", kGoodModel);
    ASSERT_EQ(BuildGame("game"), "built");
    const std::string pack = Read("out/LumoMain.kvk");
    Write("bad/Game.txt", "game name=G user=U\n");
    Write("bad/AIModels/U.lua", "function U.onInit ( )\n  if then\nend\n");
    Write("foreign/keep.txt", "mine");
    EXPECT_NE(BuildGame("bad").find("unexpected symbol"), std::string::npos);
    EXPECT_NE(BuildGame("game", "foreign").find("not touched (give --content a new or empty folder)"),
              std::string::npos);
    EXPECT_EQ(Read("out/LumoMain.kvk"), pack);
    // Stopped while it compiles: the compiler signals the builder.
    for (const char* signal : {"KILL", "INT"})
    {
        SCOPED_TRACE(signal);
        const std::string luac = Path(std::string("stop-") + signal);
        Write(std::string("stop-") + signal, std::string("#!/bin/sh\nkill -") + signal + " $PPID\nexit 1\n");
        std::filesystem::permissions(luac, std::filesystem::perms::owner_all);
        int status = 0;
        CommandOracle::Run("'" LUMO_DEMO_BUILDER "' --source '" + Path("game") + "' --content '" + Path("content") +
                               "' --pack '" + Path("out/LumoMain.kvk") + "' --luac '" + luac + "' 2>&1",
                           &status);
        EXPECT_NE(status, 0);
        EXPECT_EQ(Read("out/LumoMain.kvk"), pack);
        // The next build takes up the stopped build's folder.
        EXPECT_EQ(BuildGame("game"), "built");
        EXPECT_EQ(Read("out/LumoMain.kvk"), pack);
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(Path("content")))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".demo-builder-content", "Pack"}));

    // A pack path that names a source, a folder or another file.
    Write("notes.txt", "the user's notes, longer than a pack's header");
    const struct
    {
        const char* pack;
        const char* reason;
    } refused[] = {
        {"game/Game.txt", "is one of the game's sources; not overwritten"},
        {"game/AIModels/U.lua", "is one of the game's sources; not overwritten"},
        {"game/AIModels", "is a folder, not a pack file"},
        {"notes.txt", "is not a pack; not overwritten"},
        {"content/Pack/LumoMain.kvk", "lies in the content folder's Pack folder"},
        // The mark, written over the pack: no pack anywhere, and a zero status.
        {"content/.demo-builder-content", "is one of the builder's own files of the content folder"},
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.pack);
        const bool folder = std::filesystem::is_directory(Path(c.pack));
        const std::string before = folder ? std::string() : Read(c.pack);
        DemoBuilder::BuildOptions options;
        options.contentFolder = Path("content");
        options.packPath = Path(c.pack);
        options.luac = LUMO_LUAC;
        const std::string said = BuildWith(Path("game"), options);
        EXPECT_EQ(said.find(Path(c.pack) + ": " + c.reason), 0u) << said;
        EXPECT_EQ(folder ? std::string() : Read(c.pack), before);
        EXPECT_EQ(std::filesystem::is_directory(Path(c.pack)), folder);
    }
}

// A build under a file-size limit (ulimit -f) that every built file fits
// under and the pack does not was killed by the limit's signal while it
// wrote the pack, with no line of its own, and left a copy of the pack
// beside it. It says the pack and the reason, leaves nothing beside the
// old pack, and the old pack whole.
TEST_F(DemoBuilderRefusalTest, ABuildAboveTheFileSizeLimitWasKilledWithNoLineOfItsOwn)
{
    if (!CommandOracle::HasTool("prlimit"))
        GTEST_SKIP() << "prlimit (util-linux) is not installed";
    WriteGame("game", kGoodModel);
    ASSERT_EQ(BuildGame("game"), "built");
    const std::string pack = Read("out/LumoMain.kvk");
    uintmax_t largest = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Path("content")))
        largest = entry.is_regular_file() ? std::max(largest, entry.file_size()) : largest;
    ASSERT_LT(largest, pack.size() - 1);
    int status = -1;
    const std::string said = CommandOracle::Run(
        "exec prlimit --fsize=" + std::to_string(pack.size() - 1) + " '" LUMO_DEMO_BUILDER "' --source '" +
            Path("game") + "' --content '" + Path("content") + "' --pack '" + Path("out/LumoMain.kvk") +
            "' --luac '" LUMO_LUAC "' 2>&1",
        &status);
    EXPECT_EQ(status, 1) << said;
    EXPECT_EQ(said, "lumo-demo-builder: " + Path("out/LumoMain.kvk") + ": cannot be written (" +
                        std::strerror(EFBIG) + ")\n");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Path("out")))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"LumoMain.kvk"});
    EXPECT_EQ(Read("out/LumoMain.kvk"), pack);
    EXPECT_EQ(BuildGame("game"), "built");
    EXPECT_EQ(Read("out/LumoMain.kvk"), pack);
}

// A content folder the builder had marked was emptied whole on every
// build, whatever the user had put in it since: only what the builder
// wrote goes; a file of the user's in the builder's Pack folder stops the
// build, untouched.
TEST_F(DemoBuilderRefusalTest, ContentFolderWasEmptiedOfTheUsersFiles)
{
    WriteGame("game", kGoodModel);
    ASSERT_EQ(BuildGame("game"), "built");
    const std::string pack = Read("out/LumoMain.kvk");
    Write("content/notes.txt", "mine");
    Write("content/art/sky.tga", "art");
    Write("content/src/Game.txt", "game name=G user=U\n");
    EXPECT_EQ(BuildGame("game"), "built");
    EXPECT_TRUE(Exists("content/Pack/Games/G.gam"));
    EXPECT_EQ(Read("out/LumoMain.kvk"), pack);
    Write("content/Pack/extra.txt", "mine too");
    EXPECT_EQ(BuildGame("game"), Path("content/Pack/extra.txt") + ": not written by this builder; move it out of " +
                                     Path("content/Pack") + " (nothing was touched)");
    EXPECT_EQ(Read("content/Pack/extra.txt"), "mine too");
    EXPECT_TRUE(Exists("content/Pack/Games/G.gam"));
    for (const char* file : {"content/notes.txt", "content/art/sky.tga", "content/src/Game.txt"})
        EXPECT_TRUE(Exists(file)) << file;

    // A folder marked by the builders before the list: its Pack folder was
    // theirs alone.
    Write("older/.demo-builder-content", "\n");
    Write("older/Pack/Games/Old.gam", "old");
    Write("older/notes.txt", "mine");
    EXPECT_EQ(BuildGame("game", "older"), "built");
    EXPECT_FALSE(Exists("older/Pack/Games/Old.gam"));
    EXPECT_TRUE(Exists("older/Pack/Games/G.gam"));
    EXPECT_EQ(Read("older/notes.txt"), "mine");

    // A mark edited by hand to list a file outside the Pack folder.
    Write("edited/.demo-builder-content", "lumo-demo-builder content folder\nwritten Pack/../notes.txt\n");
    Write("edited/notes.txt", "mine");
    EXPECT_NE(BuildGame("game", "edited").find("damaged (line 'written Pack/../notes.txt')"), std::string::npos);
    EXPECT_EQ(Read("edited/notes.txt"), "mine");
}

// A build whose content folder's disk filled up said only "cannot save the
// material M14": the engine's warning, with the file and "No space left on
// device", was never shown. The builder's line gives the file and the
// system's reason, on a full disk (a small file system of its own, where
// the system lets a test mount one) as under a file-size limit. A script's
// save answered true there with nothing written, and the compiler was
// blamed: "U.lua: 'luac' could not compile it (cannot open U_Handler_onInit.lua".
TEST_F(DemoBuilderRefusalTest, AFullDiskGaveNoReasonForAFailedSave)
{
    if (ForkedRun::RanInFreshProcess())
        return;
    std::string materials = "game name=G\nmesh name=Box box=1,1,1\n";
    for (int i = 0; i < 40; ++i)
        materials += "material name=M" + std::to_string(i) + " diffuse=FF0000FF\n";
    std::string script = "function U.onInit ( )\n";
    for (int i = 0; i < 20; ++i)
        script += "    log.message ( \"line " + std::to_string(i) + "\" )\n";
    script += "end\n";
    const struct
    {
        const char* limit;
        unsigned long diskBytes;
        rlim_t fileBytes;
        std::string game;
        std::string model; // none when empty
        std::string failed;
        int reason;
    } cases[] = {{"a full disk", 16384, RLIM_INFINITY, materials, "", "the material M[0-9]+", ENOSPC},
                 // The mark fits, the mesh does not.
                 {"a file-size limit", 0, 256, materials, "", "the mesh Box", EFBIG},
                 // The mark and the model fit, the script's source does not.
                 {"a file-size limit on a script", 0, 256, "game name=G user=U\n", script,
                  "the script U_Handler_onInit", EFBIG}};
    bool mountless = false;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.limit);
        std::filesystem::remove_all(Path("game"));
        std::filesystem::remove_all(Path("content"));
        std::filesystem::create_directories(Path("content"));
        std::filesystem::create_directories(Path("game/AIModels"));
        Write("game/Game.txt", c.game);
        if (!c.model.empty())
            Write("game/AIModels/U.lua", c.model);
        const LimitedBuild record = BuildUnderLimits(c.fileBytes, c.diskBytes);
        if (!record.ready)
        {
            mountless = true;
            continue;
        }
        EXPECT_NE(record.status, 0);
        const std::string content = std::regex_replace(Path("content"), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
        const std::string pattern = "lumo-demo-builder: cannot save " + c.failed + ": Could not write file '" +
                                    content + "/\\.building-[0-9]+/Resources/[A-Za-z]+/[A-Za-z0-9_]+\\.[a-z]+' \\(" +
                                    std::strerror(c.reason) + "\\)\n";
        EXPECT_TRUE(std::regex_match(record.said, std::regex(pattern))) << record.said;
        EXPECT_FALSE(Exists("out/LumoMain.kvk"));
    }
    if (mountless)
        GTEST_SKIP() << "this system lets a test mount no file system of its own: no full disk was tried";
}

// Scripts compiled into a folder that could take no more said only
// "U.lua: 'luac' could not compile it", as if the script were at fault: the
// compiler's own reason ("File too large", "No space left on device") was
// dropped. The source fits under the file-size limit, its compiled chunk
// does not.
TEST_F(DemoBuilderRefusalTest, ACompileIntoAFullFolderBlamedTheScript)
{
    if (ForkedRun::RanInFreshProcess())
        return;
    std::string lua = "function U.onInit ( )\n    local t = { ";
    for (int i = 0; i < 60; ++i)
        lua += std::to_string(1000 + i) + ", ";
    lua += "}\nend\n";
    WriteGame("game", lua);
    std::filesystem::create_directories(Path("content"));
    const LimitedBuild record = BuildUnderLimits(700);
    ASSERT_TRUE(record.ready);
    EXPECT_NE(record.status, 0);
    const std::string expected =
        "lumo-demo-builder: " + Path("game") + "/AIModels/U.lua: '" LUMO_LUAC "' could not compile it (cannot ";
    const std::string said = record.said;
    EXPECT_EQ(said.compare(0, expected.size(), expected), 0) << said;
    EXPECT_NE(said.find(": " + std::string(std::strerror(EFBIG)) + ")\n"), std::string::npos) << said;
    EXPECT_FALSE(Exists("out/LumoMain.kvk"));
}

// Two builds sharing a content folder failed with "cannot read ..." as
// one emptied what the other wrote: the second is told another build
// holds the folder.
TEST_F(DemoBuilderRefusalTest, TwoBuildsSharingAContentFolderBrokeEachOther)
{
    WriteGame("game", kGoodModel);
    ASSERT_EQ(BuildGame("game"), "built");
    const std::string pack = Read("out/LumoMain.kvk");
    const int held = open(Path("content").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    EXPECT_EQ(BuildGame("game"), Path("content") + ": another build is using this content folder; wait for it to end, "
                                                   "or give each build its own --content folder");
    close(held);
    EXPECT_EQ(Read("out/LumoMain.kvk"), pack);
    EXPECT_TRUE(Exists("content/Pack/Games/G.gam"));
}

// Each function of a model was padded with its line number's newlines and
// compiled by a luac run of its own: a model of many functions took minutes
// and gigabytes. One run compiles them, and a function's errors still name
// the model file's lines.
TEST_F(DemoGameTest, ModelOfManyFunctionsTookALuacRunEach)
{
    const int kFunctions = 300;
    // Line 1 declares, lines 2-4 are onInit, then each function takes 3
    // lines; the last one fails in an inner function on its second line.
    std::string lua = "--@ variable n number 0\nfunction U.onInit ( )\n    this.f" + std::to_string(kFunctions - 1) +
                      " ( )\nend\n";
    for (int i = 0; i < kFunctions - 1; ++i)
        lua += "function U.f" + std::to_string(i) + " ( )\n    this.n ( " + std::to_string(i) + " )\nend\n";
    lua += "function U.f" + std::to_string(kFunctions - 1) + " ( )\n    ( function ( ) error ( \"boom\" ) end ) ( )\nend\n";
    const int failing = 5 + 3 * (kFunctions - 1) + 1;
    DemoBuilder::GameSource game;
    std::string error;
    ASSERT_TRUE(DemoBuilder::ReadGameDescription("game name=G user=U\n", "Game.txt", game, error)) << error;
    game.aiModels.emplace_back();
    ASSERT_TRUE(DemoBuilder::ReadAIModelSource("U", lua, "U.lua", game.aiModels.back(), error)) << error;
    Write("count-luac", "#!/bin/sh\necho run >> '" + Path("runs") + "'\nexec '" LUMO_LUAC "' \"$@\"\n");
    std::filesystem::permissions(Path("count-luac"), std::filesystem::perms::owner_all);
    DemoBuilder::BuildOptions options = Options("Many");
    options.luac = Path("count-luac");
    ASSERT_NO_FATAL_FAILURE(Build(game, options));
    EXPECT_EQ(Read("runs"), "run\n");
    ASSERT_NO_FATAL_FAILURE(Play(Path("Many/LumoMain.kvk")));
    if (IsSkipped())
        return;
    ASSERT_NO_FATAL_FAILURE(StartGame());
    ASSERT_EQ(LumoClient_StepFrame(), 1);
    const std::string expected =
        "W [Function] U.f" + std::to_string(kFunctions - 1) + " (line " + std::to_string(failing) + "): boom";
    EXPECT_EQ(Faults(), std::vector<std::string>{expected});
}

} // namespace
