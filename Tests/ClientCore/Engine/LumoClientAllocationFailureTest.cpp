// Fails engine allocations of the demo game played end to end through the
// client host, as the shell plays it (engine made, demo pack loaded, game,
// scene, objects, meshes, materials and HUD made, the renderer's first
// frames on a headless surface, shutdown), one allocation per run, each run
// in a child process. No run may crash, exit on its own or leak; a run
// either ends as one without the failure (same frames, same picture) or has
// logged an error.
//
// Every allocation point is swept when LUMO_FULL_ALLOCATION_SWEEP=1 (make
// fuzz); otherwise every kSampleStride-th one from kSampleOffset, the same
// points on every run.
#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Engine/LumoClient.h"
#include "CommandOracle.h"
#include "ForkedRun.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFrameClock.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESWindow.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "LogCapture.h"
#include "Platform/Linux/Host/Display/HostGLContext.h"
#include "SoundFixture.h"

#include <gtest/gtest.h>


#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace LumoClientAllocationSweep {

// The sampled sweep: under AddressSanitizer on one core it stays within
// about three minutes.
const int kSampleStride = 7;
const int kSampleOffset = 3;
const int kParallel = 4;
// No run comes near it, even under AddressSanitizer on a loaded machine.
const int kChildLimitSeconds = 300;

const uint16_t kViewWidth = 64, kViewHeight = 48;
// Frames after the one that begins loading: the first makes the game.
const int kFrames = 4;

float FixedFrameStep(void*) { return 1.0f / 60.0f; }
void NoSleep(uint32_t, void*) {}

// What a child reports to the parent through a pipe: what the player would
// have seen, and what went wrong.
struct Outcome
{
    bool noDisplay;      // no EGL display here: nothing was run
    bool created;        // LumoClient_CreateEngine said 1
    int frameResults;    // bit n: frame n went on (StepFrame said 1)
    bool quitRequested;  // the engine asked the shell to end the run
    uint32_t gameFrames; // frames the game counted
    uint32_t sceneObjects; // objects of the local user's scene
    uint32_t userModels; // AI instances of the local user
    uint32_t pictureHash; // FNV-1a of the last frame's pixels (0: none read)
    uint64_t allocations; // engine allocations made from creation to shutdown
    bool fired;          // the injected failure happened
    bool faultLogged;    // a warning or an error was logged
    bool leaked;         // LeakSanitizer found unreachable blocks
    int64_t liveDelta;   // engine blocks alive after shutdown, minus before
    char firstFault[200];
};

// Same for the player: every frame went as in the run without a failure and
// left the same picture.
bool SameRun(const Outcome& a, const Outcome& b)
{
    return a.created == b.created && a.frameResults == b.frameResults && a.quitRequested == b.quitRequested &&
           a.gameFrames == b.gameFrames && a.sceneObjects == b.sceneObjects && a.userModels == b.userModels &&
           a.pictureHash == b.pictureHash;
}

std::string Describe(const Outcome& o)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "created %d, frames 0x%x, quit %d, game frames %u, scene objects %u, user models %u, picture %08x",
                  o.created, o.frameResults, o.quitRequested, o.gameFrames, o.sceneObjects, o.userModels,
                  o.pictureHash);
    return text;
}

Game* CurrentGame()
{
    Orrery::ClientCore::ClientEngine* engine = Orrery::ClientCore::GetClientEngine();
    return engine ? engine->GetCurrentGame() : nullptr;
}

// The picture of the engine's last frame, hashed; 0 when none can be read.
// Reads into a buffer of its own: nothing here allocates from the engine.
uint32_t PictureHash()
{
    GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    GFXRenderTarget* target = device ? device->GetCurrentRenderTarget() : nullptr;
    GLESWindow* window = target ? target->GetWindow() : nullptr;
    std::vector<uint8_t> pixels(size_t(kViewWidth) * kViewHeight * 4);
    if (!window || !window->ReadPixels(0, 0, kViewWidth, kViewHeight, GLESWindow::kReadRGBA, pixels.data(),
                                       uint32_t(kViewWidth) * 4))
        return 0;
    uint32_t hash = 2166136261u;
    for (uint8_t byte : pixels)
        hash = (hash ^ byte) * 16777619u;
    return hash ? hash : 1;
}

// What the game holds after its frames, read through getters that allocate nothing.
void ReadGame(Outcome& outcome)
{
    Game* game = CurrentGame();
    if (!game)
        return;
    outcome.gameFrames = game->GetFrameCounter();
    GamePlayer* user = game->FindPlayer(game->GetLocalUserID());
    if (user && user->GetScene())
        outcome.sceneObjects = user->GetScene()->GetObjectCount();
    if (user && user->GetAIController())
        outcome.userModels = user->GetAIController()->GetAIInstanceCount();
}

// The shell's run: engine, demo pack, frames, shutdown.
void Play(Outcome& outcome, const std::string& packPath, const std::string& home)
{
    outcome.created = LumoClient_CreateEngine(home.c_str()) == 1;
    if (outcome.created)
    {
        LumoClient_SetViewRect(nullptr, 0, 0, kViewWidth, kViewHeight);
        LumoClient_SetStandaloneMode(1);
        LumoClient_OpenPacks(nullptr, packPath.c_str(), nullptr);
        // The first frame begins loading and says 0 whatever happens.
        LumoClient_StepFrame();
        bool clockSet = false;
        for (int frame = 0; frame < kFrames; ++frame)
        {
            if (LumoClient_StepFrame() == 1)
                outcome.frameResults |= 1 << frame;
            // The game's clock steps alike on any machine from its second frame on.
            if (!clockSet && CurrentGame())
            {
                GameFrameClock::TimeSource fixed;
                fixed.elapsed = FixedFrameStep;
                fixed.sleep = NoSleep;
                CurrentGame()->GetFrameClock().SetTimeSource(fixed);
                clockSet = true;
            }
        }
        outcome.quitRequested = LumoClient_IsQuitRequested() == 1;
        ReadGame(outcome);
        outcome.pictureHash = PictureHash();
    }
    LumoClient_DestroyEngine();
    Kernel::GetInstance()->Shutdown();
}

// Runs the game with successes allocations allowed before one fails (-1:
// none fails). Runs in the child.
Outcome Workload(const std::string& packPath, const std::string& home, int successes)
{
    Outcome outcome{};
    // Mesa's software renderer draws on the calling thread: the same pixels
    // and no worker threads to start in every child.
    setenv("LP_NUM_THREADS", "0", 1);
    Orrery::Platform::HostGLContext::Install();
    if (!GLESWindow::IsAvailable())
    {
        outcome.noDisplay = true;
        return outcome;
    }
    LogCapture::Install();
    const int64_t before = Memory::GetAllocationCount();
    const uint64_t madeBefore = Memory::GetAllocationsMade();
    const uint32_t failedBefore = Memory::GetFailedAllocationCount();
    Memory::FailAllocationsAfter(successes, 1);

    Play(outcome, packPath, home);

    Memory::FailAllocationsAfter(-1);
    outcome.allocations = Memory::GetAllocationsMade() - madeBefore;
    // Every engine thread has stopped: a failure on any of them is gone from
    // the count of successes the run made.
    outcome.fired = successes >= 0 && Memory::GetFailedAllocationCount() != failedBefore;
    if (successes >= 0 && !outcome.fired)
        outcome.fired = outcome.allocations > static_cast<uint64_t>(successes);
    outcome.liveDelta = static_cast<int64_t>(Memory::GetAllocationCount()) - before;
    for (const LogCapture::Line& line : LogCapture::Lines())
    {
        if (line.kind != 'M' && !outcome.faultLogged)
        {
            outcome.faultLogged = true;
            std::snprintf(outcome.firstFault, sizeof outcome.firstFault, "%c %s", line.kind, line.text.c_str());
        }
    }
    Log::SetLogFile(nullptr);
    LogCapture::Uninstall();
    outcome.leaked = ForkedRun::Leaked();
    return outcome;
}

using ForkedRun::Child;

Child StartChild(const std::string& packPath, const std::string& home, int successes)
{
    return ForkedRun::Start<Outcome>([&] { return Workload(packPath, home, successes); });
}

bool FinishChild(const Child& child, Outcome& outcome, std::string& failure)
{
    return ForkedRun::Finish(child, outcome, failure, kChildLimitSeconds);
}

bool FullSweep()
{
    const char* full = std::getenv("LUMO_FULL_ALLOCATION_SWEEP");
    return full && std::strcmp(full, "1") == 0;
}

TEST(LumoClientAllocationFailureTest, EveryFailedAllocationOfTheDemoGameFailsCleanlyOrChangesNothing)
{
    if (ForkedRun::RanInFreshProcess())
        return;
    CommandOracle::ScratchFolder scratch;
    ASSERT_TRUE(scratch.IsValid());
    // The build's demo pack, copied: the runs read nothing beside the build's own.
    const std::string packPath = scratch.File("Demo/LumoMain.kvk");
    std::filesystem::create_directories(scratch.File("Demo"));
    std::error_code copyError;
    ASSERT_TRUE(std::filesystem::copy_file(LUMO_DEMO_PACK, packPath, copyError)) << copyError.message();
    const std::string home = scratch.File("home");
    // OpenAL's null driver, chosen before any child opens a device.
    SoundFixture::SelectDriver("null");

    // Two runs without a failure: the sweep relies on runs being alike.
    Outcome reference, again;
    std::string failure;
    ASSERT_TRUE(FinishChild(StartChild(packPath, home, -1), reference, failure)) << failure;
    if (reference.noDisplay)
        GTEST_SKIP() << "no EGL display can be created on this machine";
    ASSERT_TRUE(FinishChild(StartChild(packPath, home, -1), again, failure)) << failure;
    ASSERT_FALSE(reference.faultLogged) << reference.firstFault;
    ASSERT_FALSE(reference.leaked);
    ASSERT_EQ(reference.frameResults, (1 << kFrames) - 1) << Describe(reference);
    ASSERT_FALSE(reference.quitRequested);
    ASSERT_NE(reference.pictureHash, 0u);
    ASSERT_GT(reference.sceneObjects, 0u);
    ASSERT_TRUE(SameRun(reference, again)) << Describe(reference) << "\n" << Describe(again);
    ASSERT_EQ(reference.allocations, again.allocations);
    ASSERT_GT(reference.allocations, 100u);

    const int total = static_cast<int>(reference.allocations);
    const bool full = FullSweep();
    const int stride = full ? 1 : kSampleStride;
    const int offset = full ? 0 : kSampleOffset;
    std::vector<int> points;
    for (int point = offset; point < total; point += stride)
        points.push_back(point);

    std::printf("[ sweep    ] %zu of %d allocation points (stride %d, offset %d)\n", points.size(), total, stride,
                offset);

    int changed = 0;
    for (size_t first = 0; first < points.size(); first += kParallel)
    {
        const size_t count = std::min(points.size() - first, static_cast<size_t>(kParallel));
        Child children[kParallel];
        for (size_t i = 0; i < count; ++i)
            children[i] = StartChild(packPath, home, points[first + i]);
        for (size_t i = 0; i < count; ++i)
        {
            Outcome outcome;
            std::string why;
            const bool reported = FinishChild(children[i], outcome, why);
            SCOPED_TRACE("allocation " + std::to_string(points[first + i] + 1) + " fails");
            EXPECT_TRUE(reported) << why;
            if (!reported)
                continue;
            EXPECT_TRUE(outcome.fired) << "the run allocated less than the run without a failure";
            EXPECT_FALSE(outcome.leaked);
            EXPECT_LE(outcome.liveDelta, reference.liveDelta) << "engine blocks left alive";
            if (SameRun(outcome, reference))
                continue;
            ++changed;
            // A run that went otherwise (a game that could not be made, a
            // frame that stopped the run, a picture that lacks something)
            // says why.
            EXPECT_TRUE(outcome.faultLogged) << "the run changed and nothing was logged: " << Describe(outcome);
        }
    }
    std::printf("[ sweep    ] %d runs went otherwise than the run without a failure\n", changed);
}

} // namespace LumoClientAllocationSweep
