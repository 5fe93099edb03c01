/*
 * Drives the engine's single Kernel through whole lives, from Init through frames and Render to
 * Shutdown, and checks what each step leaves behind. The tests share one process-wide instance, so
 * the fixture shuts it down after each of them and the next starts from an uninitialised Kernel.
 * Drawing tests go through InitDrawing, which installs a renderer that notes the current game;
 * that renderer belongs to the fixture and has to be taken back before Shutdown. Results are read
 * from the Kernel's getters, reference counts, the captured log, the device's present time and the
 * allocator's totals.
 */
#include "EngineCore/Kernel/Kernel.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Object.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/Kernel/INPDevice.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "FakeResource.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
using LogCapture::Line;

bool Logged(char kind, int category, const std::string& text) { return LogCapture::LoggedIn(kind, category, text); }

// Allocates through the engine's Memory, so the object shows up in the totals that the leak checks
// compare. The caller owns the first reference: InitDrawing releases it once the Kernel holds the
// target, while AddGame leaves it to the factory, where a game's count is 1.
template <typename T>
T* NewEngineObject()
{
    return Memory::New<T>(kMemCategoryNone);
}

} // namespace

// Draws nothing; records which game was current at each view, or throws as a
// failing driver would.
class FrameRecordingRenderer : public Renderer
{
public:
    bool Render(Scene*, bool clear) override
    {
        // Throws before the push below, so a failed view leaves no entry in m_drawn.
        if (m_throw)
            throw std::runtime_error("driver fault");
        EXPECT_TRUE(clear);
        m_drawn.push_back(Kernel::GetInstance()->GetCurrentGame());
        return true;
    }
    bool m_throw = false;
    // Entries are for comparison only and hold no reference. They pile up over frames until a test
    // clears them.
    std::vector<Game*> m_drawn;
};

// Captures the log and leaves the Kernel shut down, whatever the test did.
class KernelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LogCapture::Install();
    }
    void TearDown() override
    {
        // The renderer comes back first because Shutdown deletes whatever renderer the Kernel
        // still holds. The log capture goes last, so it is still in place while Shutdown logs.
        TakeBackRenderer();
        m_kernel->Shutdown();
        // Lifts an allocation limit that a test may have left on, as when an ASSERT returns
        // between setting the limit and lifting it.
        Memory::FailAllocationsAfter(-1);
        LogCapture::Uninstall();
    }

    // An initialised Kernel whose device can draw into a main render target,
    // with the recording renderer installed.
    void InitDrawing()
    {
        ASSERT_TRUE(m_kernel->Init(1));
        // Init alone leaves the device unable to draw, and Render then finds no renderer to use.
        m_kernel->GetGFXDevice()->SetInitialized(true);
        GFXRenderTarget* target = NewEngineObject<GFXRenderTarget>();
        m_kernel->SetMainRenderTarget(target);
        // The Kernel took its own reference, so the one from creation is dropped. The main
        // target's count is 1 from here on, which the render failure test relies on.
        target->Release();
        m_renderer = new FrameRecordingRenderer();
        m_kernel->SetRenderer(m_renderer);
    }

    // The Kernel deletes the renderer it holds at shutdown as a plain Renderer.
    void TakeBackRenderer()
    {
        // SetRenderer hands back the previous renderer without deleting it, so swapping in null
        // shows what was held. A renderer that is not the fixture's, such as one the Kernel made
        // itself, goes straight back. If InitDrawing never ran and the Kernel holds none, both
        // pointers are null and nothing changes.
        Renderer* held = m_kernel->SetRenderer(nullptr);
        if (held != m_renderer)
            m_kernel->SetRenderer(held);
        delete m_renderer;
        // Null makes a second call harmless: tests that shut down by themselves call this first,
        // and TearDown calls it again.
        m_renderer = nullptr;
    }

    // Yields a running, paused or idle game. A paused game is started first even when running is
    // false, and paused wins when both flags are set. The returned pointer is borrowed: the
    // factory holds the only reference, so it must not be used after Shutdown.
    Game* AddGame(const char* name, bool running, bool paused)
    {
        Game* game = NewEngineObject<Game>();
        game->SetName(String(name));
        EXPECT_TRUE(m_kernel->GetGameFactory()->AddGame(game));
        if (running || paused)
            game->Start();
        if (paused)
            game->Pause();
        return game;
    }

    Kernel* m_kernel = Kernel::GetInstance();
    FrameRecordingRenderer* m_renderer = nullptr;
};

namespace {

// What Init makes, in the documented order.
std::vector<const void*> Created(const Kernel* kernel)
{
    // The position in this list carries meaning: the failed allocation test reads it as the order
    // of creation, and the second Init test compares two lists entry by entry. An object added to
    // Init needs its getter at the matching place here.
    return {kernel->GetTimer(),       kernel->GetObjectFactory(),         kernel->GetObjectModelFactory(),
            kernel->GetResourceFactory(), kernel->GetSceneFactory(),      kernel->GetGameFactory(),
            kernel->GetGFXDevice(),   kernel->GetINPDevice(),             kernel->GetSNDDevice(),
            kernel->GetMOVPlayer(),   kernel->GetVIDDevice(),             kernel->GetParticleSystemUpdater(),
            kernel->GetOceanUpdater(), kernel->GetScriptAPI(),            kernel->GetNativeAPI(),
            kernel->GetFileManager(), kernel->GetLocationState(),         kernel->GetLocalization(),
            kernel->GetNetworkInfos()};
}
} // namespace

TEST_F(KernelTest, OneInstanceForTheWholeRun)
{
    ASSERT_NE(m_kernel, nullptr);
    EXPECT_EQ(Kernel::GetInstance(), m_kernel);
    // gtest runs tests in the order they are defined unless told otherwise, so these are normally
    // the values before the first Init of the process.
    EXPECT_FALSE(m_kernel->IsInitialized());
    EXPECT_EQ(m_kernel->GetClientMode(), 1);
    EXPECT_EQ(m_kernel->GetSaveTagKind(), 3u);
    EXPECT_TRUE(m_kernel->GetHomeDirectory().IsEmpty());
}

TEST_F(KernelTest, HomeDirectoryEndsInASeparator)
{
    // A slash is added only to a path that is not empty and does not already end in a separator.
    // So "/data/game" gains one, "C:\game\" keeps its backslash, and the empty path stays empty
    // instead of turning into the root.
    const char* cases[][2] = {{"/data/game", "/data/game/"}, {"/data/game/", "/data/game/"},
                              {"C:\\game\\", "C:\\game\\"},  {"", ""},
                              {"/", "/"}};
    for (const auto& c : cases)
    {
        m_kernel->SetHomeDirectory(String(c[0]));
        EXPECT_STREQ(m_kernel->GetHomeDirectory().GetBuffer(), c[1]) << c[0];
    }
    // This test never calls Init, and Shutdown does nothing on a Kernel that is not initialised,
    // so the path is cleared by hand for the tests that follow.
    m_kernel->SetHomeDirectory(String());
}

TEST_F(KernelTest, InitBuildsEverythingAndEndsWithTheInitializedLine)
{
    // Set before Init to show that Init clears it: a home directory only lasts when it is set
    // after Init, as the shutdown test does.
    m_kernel->SetHomeDirectory(String("/before/init"));
    ASSERT_TRUE(m_kernel->Init(0));
    EXPECT_TRUE(m_kernel->IsInitialized());
    EXPECT_EQ(m_kernel->GetClientMode(), 0);
    for (const void* object : Created(m_kernel))
        EXPECT_NE(object, nullptr);
    EXPECT_TRUE(m_kernel->GetHomeDirectory().IsEmpty());
    EXPECT_EQ(m_kernel->GetCurrentGame(), nullptr);
    EXPECT_EQ(m_kernel->GetMainRenderTarget(), nullptr);
    EXPECT_EQ(m_kernel->GetNetworkInfos()->servers.GetCount(), 0u);
    EXPECT_EQ(m_kernel->GetNetworkInfos()->status, 0u);
    // No device can draw yet, so no renderer is made.
    EXPECT_EQ(m_kernel->GetRenderer(), nullptr);
    // These names exist once Init has run; after Shutdown the network category has none and reads
    // back as null.
    EXPECT_STREQ(Log::GetCategoryName(kLogCategoryLoadSave), "Load/Save");
    EXPECT_STREQ(Log::GetCategoryName(kLogCategoryNetwork), "Network");

    ASSERT_FALSE(LogCapture::Lines().empty());
    const Line& last = LogCapture::Lines().back();
    EXPECT_EQ(last.kind, 'M');
    EXPECT_EQ(last.category, kLogCategoryDebug);
    // The total and the thread ID differ from run to run, so only their form is checked. The total
    // must be bare digits, so a minus sign would fail the match.
    EXPECT_TRUE(std::regex_match(last.text, std::regex(R"(LumoKernel initialized \(memory used: \d+, main thread ID: 0x[0-9a-f]+\))")))
        << last.text;
}

// The line printed the 64-bit memory total through an int: past 2 GiB it
// read as a negative number. A block that is never touched costs no memory.
TEST_F(KernelTest, TheInitializedLinePrintsAMemoryTotalPast2GiBWhole)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators refuse or shadow a 3 GiB block";
#else
    // 3 GiB, or 3221225472 bytes, fits a uint32_t but lies above 2147483647, the largest 32-bit
    // int. Read as a signed int it would be -1073741824.
    const uint32_t size = 0xC0000000u;
    void* block = Memory::Alloc(size, kMemCategoryNone, __FILE__, __LINE__);
    if (!block)
        GTEST_SKIP() << "no 3 GiB of address space";
    LogCapture::Clear();
    const bool initialized = m_kernel->Init(0);
    // Freed before the assertions, since a failing ASSERT returns at once and would leave the
    // block counted in later tests.
    Memory::Free(block, size);
    ASSERT_TRUE(initialized);
    ASSERT_FALSE(LogCapture::Lines().empty());
    std::smatch used;
    // A named copy, because the match results keep iterators into the searched string and are read
    // after the search.
    const std::string last = LogCapture::Lines().back().text;
    ASSERT_TRUE(std::regex_search(last, used, std::regex(R"(memory used: (\d+),)"))) << last;
    // At least, not equal: whatever else is allocated by the time the line is logged counts as
    // well.
    EXPECT_GE(std::stoull(used[1].str()), static_cast<unsigned long long>(size)) << last;
#endif
}

TEST_F(KernelTest, InitCreatesInTheDocumentedOrderAndSurvivesFailedAllocations)
{
    // With only k allocations allowed, what exists must be a prefix of the
    // documented order: nothing is built before what precedes it.
    for (int allowed = 0;; ++allowed)
    {
        SCOPED_TRACE(allowed);
        Memory::FailAllocationsAfter(allowed);
        // Init reports success even when some objects could not be made, and the Kernel must then
        // still survive a frame and a Shutdown.
        ASSERT_TRUE(m_kernel->Init(1));
        // Lifted before the frame and the Shutdown, so that only Init runs short of memory.
        Memory::FailAllocationsAfter(-1);
        std::vector<const void*> created = Created(m_kernel);
        // Counts the leading entries that are not null; everything after them must be null. If
        // only the timer and the object factory exist, built is 2, and a scene factory found at
        // index 4 would fail the test.
        size_t built = 0;
        while (built < created.size() && created[built])
            ++built;
        for (size_t i = built; i < created.size(); ++i)
            EXPECT_EQ(created[i], nullptr) << "object " << i << " exists though object " << built << " does not";
        EXPECT_TRUE(m_kernel->RunOneFrame());
        m_kernel->Shutdown();
        // The first allowance large enough to build every object ends the loop; the bound below
        // turns an allowance that never suffices into a failure instead of an endless loop.
        if (built == created.size())
            break;
        ASSERT_LT(allowed, 1000);
    }
}

TEST_F(KernelTest, ASecondInitChangesNothing)
{
    ASSERT_TRUE(m_kernel->Init(1));
    std::vector<const void*> first = Created(m_kernel);
    LogCapture::Lines().clear();
    // Asks for client mode 0 where the first call gave 1, so the unchanged mode shows that the
    // argument was ignored. Equal pointers show that nothing was rebuilt, and the empty log that
    // the call was silent.
    EXPECT_TRUE(m_kernel->Init(0));
    EXPECT_EQ(Created(m_kernel), first);
    EXPECT_EQ(m_kernel->GetClientMode(), 1);
    EXPECT_TRUE(LogCapture::Lines().empty());
}

TEST_F(KernelTest, FramesDoNothingBeforeInit)
{
    EXPECT_FALSE(m_kernel->RunOneFrame());
    // Before Init this returns quietly, with neither a warning nor the failure flag. After Init a
    // missing render target is logged instead.
    m_kernel->Render();
    EXPECT_FALSE(m_kernel->HasRenderFailed());
    EXPECT_TRUE(LogCapture::Lines().empty());
    EXPECT_EQ(m_kernel->GetTimer(), nullptr);
}

TEST_F(KernelTest, AFrameWithoutGamesAdvancesTimeAndInput)
{
    ASSERT_TRUE(m_kernel->Init(1));
    // Halves are exact in binary, so the position can be compared for equality after the frame.
    m_kernel->GetINPDevice()->PushPointerMove(0.5f, -0.5f);
    EXPECT_TRUE(m_kernel->RunOneFrame());
    EXPECT_GT(m_kernel->GetTimer()->GetElapsed(), 0.0f);
    EXPECT_EQ(m_kernel->GetINPDevice()->GetPointerPosition(), Vector2(0.5f, -0.5f));
}

TEST_F(KernelTest, PausedGamesAreSkippedAndRunningOnesUpdatedAndDrawnInOrder)
{
    InitDrawing();
    // The paused and idle games sit between the two running ones, so a record of exactly first and
    // second shows both the skipping and the order.
    Game* first = AddGame("first", true, false);
    Game* paused = AddGame("paused", false, true);
    Game* idle = AddGame("idle", false, false);
    Game* second = AddGame("second", true, false);

    EXPECT_TRUE(m_kernel->RunOneFrame());
    EXPECT_EQ(first->GetFrameCounter(), 1u);
    EXPECT_EQ(second->GetFrameCounter(), 1u);
    EXPECT_EQ(paused->GetFrameCounter(), 0u);
    EXPECT_EQ(idle->GetFrameCounter(), 0u);
    EXPECT_EQ(m_renderer->m_drawn, (std::vector<Game*>{first, second}));
    // The renderer saw each running game as the current one, yet none stays current once the frame
    // is over.
    EXPECT_EQ(m_kernel->GetCurrentGame(), nullptr);
    // Only the factory's reference is left: the Kernel's current-game one went.
    EXPECT_EQ(first->GetReferenceCount(), 1u);
    // A present time above zero is the sign that a frame was presented; the tests of refused or
    // failed frames expect exactly 0.
    EXPECT_GT(m_kernel->GetGFXDevice()->GetPresentTime(), 0.0f);
}

TEST_F(KernelTest, AfterRequestStopFramesReturnFalseAndDrawNothing)
{
    InitDrawing();
    Game* game = AddGame("game", true, false);
    ASSERT_TRUE(m_kernel->RunOneFrame());
    // Drops the game drawn by the frame above, so that anything recorded from here on was drawn
    // after the stop request.
    m_renderer->m_drawn.clear();

    m_kernel->RequestStop();
    // Two frames, so a stop that repeated on each one would show up as a second quit line in the
    // count below.
    for (int frame = 0; frame < 2; ++frame)
    {
        EXPECT_FALSE(m_kernel->RunOneFrame());
        m_kernel->Render();
    }
    EXPECT_TRUE(m_renderer->m_drawn.empty());
    // Still 1, from the frame that ran before the stop request.
    EXPECT_EQ(game->GetFrameCounter(), 1u);
    EXPECT_EQ(m_kernel->GetCurrentGame(), nullptr);
    // The game stopped once, keeping its users for the shutdown: its stop
    // used to repeat on every stopping frame.
    EXPECT_FALSE(game->IsRunning() || game->IsPaused());
    EXPECT_EQ(game->GetLocalUserCount(), 1u);
    size_t quits = 0;
    for (const Line& line : LogCapture::Lines())
        quits += line.text == "Sent application message: onApplicationWillQuit to user: 0";
    EXPECT_EQ(quits, 1u);

    // This Shutdown comes before TearDown's, so the renderer has to be taken back here too.
    TakeBackRenderer();
    m_kernel->Shutdown();
    // A stop request lasts only until Shutdown, so the Kernel runs frames again after a fresh
    // Init.
    EXPECT_FALSE(m_kernel->IsStopRequested());
    ASSERT_TRUE(m_kernel->Init(1));
    EXPECT_TRUE(m_kernel->RunOneFrame());
}

TEST_F(KernelTest, ShutdownRunsInOrderAndLeavesNothingBehind)
{
    // A first run lets the string manager take the pool blocks it keeps,
    // those of a game's script state included.
    ASSERT_TRUE(m_kernel->Init(1));
    NewEngineObject<Game>()->Release();
    m_kernel->Shutdown();
    uint32_t bytesBefore = Memory::GetAllocatedBytes();
    uint32_t blocksBefore = Memory::GetAllocationCount();
    InitDrawing();
    // The running game, the loading path, the default resource path and the home directory are all
    // left in place for Shutdown to drop. The game's name also appears in the factory's dump,
    // where the test looks for it.
    AddGame("left running", true, false);
    m_kernel->PushResourceLoadingPath(String("Models/"));
    m_kernel->SetDefaultResourcePath(String("Profile"));
    m_kernel->SetHomeDirectory(String("/home"));
    ASSERT_TRUE(m_kernel->RunOneFrame());
    TakeBackRenderer();
    ASSERT_NE(m_kernel->GetRenderer(), nullptr); // made by the Kernel now the device draws

    LogCapture::Lines().clear();
    m_kernel->Shutdown();
    const std::vector<std::string> order = {
        "Graphic device shutting down...", "Dumping Game Factory :",        "    -> 'left running' (1)",
        "Dumping Object Factory :",        "Dumping Object Model Factory :", "Dumping Resource Factory :",
        "Dumping Scene Factory :",
    };
    // Matches the expected lines as a subsequence: next advances only when the line it waits for
    // turns up. Other lines may stand in between, but a line that comes too early is passed over,
    // and next then ends below 7.
    size_t next = 0;
    for (const Line& line : LogCapture::Lines())
    {
        if (next < order.size() && line.text == order[next])
            ++next;
    }
    // On failure order[next] is the first line that was not found in its place.
    EXPECT_EQ(next, order.size()) << "missing or out of order: " << order[next < order.size() ? next : 0];

    EXPECT_FALSE(m_kernel->IsInitialized());
    for (const void* object : Created(m_kernel))
        EXPECT_EQ(object, nullptr);
    EXPECT_EQ(m_kernel->GetMainRenderTarget(), nullptr);
    EXPECT_TRUE(m_kernel->GetHomeDirectory().IsEmpty());
    EXPECT_TRUE(m_kernel->GetDefaultResourcePath().IsEmpty());
    EXPECT_TRUE(m_kernel->GetResourceLoadingPath().IsEmpty());
    EXPECT_EQ(Log::GetCategoryName(kLogCategoryNetwork), nullptr);
    EXPECT_EQ(Memory::GetAllocatedBytes(), bytesBefore);
    EXPECT_EQ(Memory::GetAllocationCount(), blocksBefore);

    m_kernel->Shutdown(); // a second one does nothing
    ASSERT_TRUE(m_kernel->Init(1));
    EXPECT_NE(m_kernel->GetGameFactory(), nullptr);
    EXPECT_EQ(m_kernel->GetGameFactory()->GetGameCount(), 0u);
}

// A reference native code acquired and never released would keep its object
// alive past shutdown: one made beyond the factory's pool (as when the pool is
// full) is not taken back with the pool.
TEST_F(KernelTest, ShutdownDropsTheObjectReferencesNativeCodeStillHolds)
{
    // A first run lets the process-wide tables take the blocks they keep.
    ASSERT_TRUE(m_kernel->Init(1));
    NewEngineObject<Object>()->Release();
    m_kernel->Shutdown();
    const uint32_t bytesBefore = Memory::GetAllocatedBytes();
    const uint32_t blocksBefore = Memory::GetAllocationCount();
    ASSERT_TRUE(m_kernel->Init(1));
    Object* object = NewEngineObject<Object>();
    ASSERT_NE(object, nullptr);
    // A second reference besides the one from creation. After the Release below it alone keeps the
    // object alive, which resolving the number confirms.
    const uint32_t reference = ObjectAPI::AcquireReference(object);
    object->Release();
    ASSERT_EQ(ObjectAPI::ResolveReference(reference), object);

    m_kernel->Shutdown();
    // The old number resolves to null instead of a stale pointer, and the unchanged memory totals
    // show that the object itself was freed.
    EXPECT_EQ(ObjectAPI::ResolveReference(reference), nullptr);
    EXPECT_EQ(Memory::GetAllocatedBytes(), bytesBefore);
    EXPECT_EQ(Memory::GetAllocationCount(), blocksBefore);
}

TEST_F(KernelTest, RenderWithoutAMainRenderTargetWarnsAndPresentsNothing)
{
    ASSERT_TRUE(m_kernel->Init(1));
    m_kernel->GetGFXDevice()->SetInitialized(true);
    // The device can draw here, so the missing target alone stops the render, before anything is
    // presented.
    m_kernel->Render();
    EXPECT_TRUE(Logged('W', kLogCategoryRendering, "Kernel::Render ( ) failed : main render target not set"));
    EXPECT_EQ(m_kernel->GetGFXDevice()->GetPresentTime(), 0.0f);

    // A target but no device that can draw: no renderer can be made.
    m_kernel->GetGFXDevice()->SetInitialized(false);
    GFXRenderTarget* target = NewEngineObject<GFXRenderTarget>();
    m_kernel->SetMainRenderTarget(target);
    target->Release();
    // The target is now set, so Render gets past that check and reports the missing renderer
    // instead.
    m_kernel->Render();
    EXPECT_TRUE(Logged('W', kLogCategoryRendering, "Kernel::Render ( ) failed : main renderer not set"));
    EXPECT_EQ(m_kernel->GetGFXDevice()->GetPresentTime(), 0.0f);
}

TEST_F(KernelTest, ARendererThatThrowsIsCaughtFlaggedAndNotPresented)
{
    InitDrawing();
    GFXDevice* device = m_kernel->GetGFXDevice();
    GFXRenderTarget* screen = NewEngineObject<GFXRenderTarget>();
    // Made current before rendering, to check that the Kernel puts it back both after the
    // exception and after a good render.
    device->SetCurrentRenderTarget(screen);
    screen->Release();
    m_renderer->m_throw = true;

    m_kernel->Render();
    EXPECT_TRUE(m_kernel->HasRenderFailed());
    EXPECT_TRUE(Logged('W', kLogCategoryDebug, "Unhandled exception during render... please update your drivers."));
    EXPECT_EQ(device->GetPresentTime(), 0.0f);
    EXPECT_EQ(device->GetCurrentRenderTarget(), screen);
    // A caught exception also switches off shadows on the renderer that threw.
    EXPECT_FALSE(m_renderer->GetShadowManager().IsEnabled());
    // Not a fixed-function-only driver: the shader paths stay (or come) on.
    EXPECT_TRUE(device->GetVertexProgramPath());
    EXPECT_TRUE(device->GetFragmentProgramPath());

    m_renderer->m_throw = false;
    m_kernel->Render();
    // The flag describes the latest render only: one that succeeds clears it.
    EXPECT_FALSE(m_kernel->HasRenderFailed());
    EXPECT_GT(device->GetPresentTime(), 0.0f);
    EXPECT_EQ(device->GetCurrentRenderTarget(), screen);
    // Only the Kernel's reference is left, so neither the render that threw nor the good one kept
    // an extra one on the main target.
    EXPECT_EQ(m_kernel->GetMainRenderTarget()->GetReferenceCount(), 1u);
}

// What the gate function below returns: 0 refuses drawing and 1 allows it. The gate is a plain
// function pointer taking no arguments, so the test steers it through this global.
int32_t s_drawingAllowed = 1;
int32_t DrawingAllowed() { return s_drawingAllowed; }

// A run that is ending draws nothing, from the frame the host's gate says
// so; the gate reopened, frames draw again, and without one every frame does.
TEST_F(KernelTest, AFrameTheDrawingGateRefusesDrawsAndPresentsNothing)
{
    InitDrawing();
    GFXDevice* device = m_kernel->GetGFXDevice();
    m_kernel->SetDrawingGate(&DrawingAllowed);
    s_drawingAllowed = 0;
    m_kernel->Render();
    EXPECT_EQ(device->GetPresentTime(), 0.0f);
    // A refused frame is not a failed one, so the flag stays false although nothing was presented.
    EXPECT_FALSE(m_kernel->HasRenderFailed());

    s_drawingAllowed = 1;
    m_kernel->Render();
    EXPECT_GT(device->GetPresentTime(), 0.0f);
    // The Kernel outlives the test, so the gate is removed again; with none set, drawing is
    // allowed.
    m_kernel->SetDrawingGate(nullptr);
    EXPECT_TRUE(m_kernel->IsDrawingAllowed());
}

// The shutdown abandoned loads after 3 seconds, which a slow machine's real
// decode can take, and did not say which. The guard is a minute; the test
// shortens it.
TEST_F(KernelTest, ShutdownAbandonedSlowLoadsAfterThreeSecondsWithoutNamingThem)
{
    EXPECT_GE(Kernel::kShutdownLoadWaitMilliseconds, 60000u);
    ASSERT_TRUE(m_kernel->Init(1));
    // Shutdown gives up after 200 ms here. The limit stays on the shared Kernel, so the default is
    // put back right after the Shutdown below.
    m_kernel->SetShutdownLoadWaitLimit(200);
    // The load made with -1 is still pending when the limit runs out, while the one made with 1
    // finishes in time. Only the stuck one is therefore counted and named in the warnings.
    FakeResource* stuck = new FakeResource(kResourceTypeTexture, -1);
    stuck->SetName(String("Textures/stuck"));
    FakeResource* slow = new FakeResource(kResourceTypeTexture, 1);
    ASSERT_TRUE(m_kernel->GetResourceFactory()->AddAsyncLoadingResource(stuck));
    ASSERT_TRUE(m_kernel->GetResourceFactory()->AddAsyncLoadingResource(slow));
    m_kernel->Shutdown();
    m_kernel->SetShutdownLoadWaitLimit(Kernel::kShutdownLoadWaitMilliseconds);
    EXPECT_FALSE(m_kernel->IsInitialized());
    std::vector<std::string> warnings;
    for (const Line& line : LogCapture::Lines())
        if (line.kind == 'W')
            warnings.push_back(line.text);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("1 asynchronous resource loads still pending"), std::string::npos) << warnings[0];
    EXPECT_EQ(warnings[1], "Kernel::Shutdown ( ) : abandoned asynchronous load of 'Textures/stuck'");
    // Abandoned, not released: its decoder might still be writing into it.
    EXPECT_EQ(stuck->GetReferenceCount(), 2u);
    // The two references are the test's own and the one taken for loading, which was never given
    // back. The count is copied before the loop, since the last Release may destroy the object and
    // it could not be asked again.
    for (uint32_t references = stuck->GetReferenceCount(); references > 0; --references)
        stuck->Release();
    // This load finished, so the reference taken for it was returned and only the test's is left.
    EXPECT_EQ(slow->GetReferenceCount(), 1u);
    slow->Release();
}

TEST_F(KernelTest, ShutdownWaitsForLoadsThatFinish)
{
    ASSERT_TRUE(m_kernel->Init(1));
    FakeResource* load = new FakeResource(kResourceTypeTexture, 3);
    ASSERT_TRUE(m_kernel->GetResourceFactory()->AddAsyncLoadingResource(load));
    EXPECT_TRUE(m_kernel->GetResourceFactory()->AddAsyncLoadingResource(load)); // held once
    m_kernel->Shutdown();
    // Adding the load twice took a single reference, so one release during Shutdown brings the
    // count back to the test's own.
    EXPECT_EQ(load->GetReferenceCount(), 1u);
    for (const Line& line : LogCapture::Lines())
        EXPECT_NE(line.kind, 'W') << line.text;
    load->Release();
}

TEST_F(KernelTest, ResourceLoadingPathsStackInnermostLast)
{
    ASSERT_TRUE(m_kernel->Init(1));
    EXPECT_TRUE(m_kernel->GetResourceLoadingPath().IsEmpty());
    // Popping an empty stack is allowed and leaves it usable for the pushes below.
    m_kernel->PopResourceLoadingPath(); // nothing to pop
    m_kernel->PushResourceLoadingPath(String("a/"));
    m_kernel->PushResourceLoadingPath(String("a/b/"));
    // The getter returns the innermost path as it was pushed, not joined to the outer one: "a/b/",
    // not "a/a/b/".
    EXPECT_STREQ(m_kernel->GetResourceLoadingPath().GetBuffer(), "a/b/");
    m_kernel->PopResourceLoadingPath();
    EXPECT_STREQ(m_kernel->GetResourceLoadingPath().GetBuffer(), "a/");
    m_kernel->PopResourceLoadingPath();
    m_kernel->PopResourceLoadingPath();
    EXPECT_TRUE(m_kernel->GetResourceLoadingPath().IsEmpty());
}

TEST_F(KernelTest, TheLastFailingScriptIsHeldUntilReplacedOrShutdown)
{
    ASSERT_TRUE(m_kernel->Init(1));
    FakeResource* first = new FakeResource(kResourceTypeTexture, 0);
    FakeResource* second = new FakeResource(kResourceTypeTexture, 0);
    m_kernel->SetLastFailingScript(first);
    // One reference is the test's and one the Kernel's, so the script cannot go away while it is
    // on record. Replacing it below gives the Kernel's back.
    EXPECT_EQ(first->GetReferenceCount(), 2u);
    m_kernel->SetLastFailingScript(second);
    EXPECT_EQ(first->GetReferenceCount(), 1u);
    EXPECT_EQ(m_kernel->GetLastFailingScript(), second);
    m_kernel->Shutdown();
    // Shutdown releases the held script too, leaving the test's reference as the last one.
    EXPECT_EQ(second->GetReferenceCount(), 1u);
    EXPECT_EQ(m_kernel->GetLastFailingScript(), nullptr);
    first->Release();
    second->Release();
}
