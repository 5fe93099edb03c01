// Fails every engine allocation of the end-to-end game in turn (Kernel start,
// pack, game, start, four frames, stop, shutdown), each run in a child
// process, and checks that no run crashes, exits, leaks, or goes on silently
// broken: a run either behaves as one without the failure, or has logged an
// error and failed an operation (or a script call, which the game survives).
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "CommandOracle.h"
#include "ForkedRun.h"
#include "LogCapture.h"
#include "PilotPack.h"

#include <gtest/gtest.h>

#include <lua.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

using namespace Orrery::EngineCore;

namespace {

// The operations of the workload, in order; the first that failed is kept.
enum Step : int
{
    kStepNone = 0,
    kStepInit,
    kStepMount,
    kStepCreateGame,
    kStepStart,
    kStepFrame1,
    kStepFrame4 = kStepFrame1 + 3,
};

// What a child reports to the parent through a pipe.
struct Outcome
{
    bool fired;          // the injected failure happened
    int failedStep;      // Step
    bool harnessFailed;  // the test's own stand-in for the host could not allocate
    bool errorLogged;
    bool scriptCallFailed; // a logged error is a failed script call
    bool leaked;         // LeakSanitizer found unreachable blocks
    int64_t liveDelta;   // engine blocks alive after shutdown, minus before start
    char trace[128];
    char firstError[160];
};

// A hang guard: no run comes near it, even under the sanitizers.
const int kChildLimitSeconds = 300;
const char* const kReferenceTrace = "enter;hit10=10;loop;hit1=11;hit100=111;loop;loop;";

// Reads the global "trace" without allocating: a walk of the global table.
std::string ReadTrace(AIScriptHost* host)
{
    lua_State* state = host ? host->GetLuaState() : nullptr;
    if (!state)
        return std::string();
    std::string trace;
    int top = lua_gettop(state);
    lua_pushnil(state);
    while (lua_next(state, LUA_GLOBALSINDEX) != 0)
    {
        if (lua_type(state, -2) == LUA_TSTRING && std::strcmp(lua_tostring(state, -2), "trace") == 0 &&
            lua_type(state, -1) == LUA_TSTRING)
            trace = lua_tostring(state, -1);
        lua_pop(state, 1);
    }
    lua_settop(state, top);
    return trace;
}

// A script call that failed is the one failure a running game carries on
// after: its handler did not run, and the host or the instance said so.
bool IsScriptCallError(const std::string& text)
{
    return text.rfind("Could not call a script function", 0) == 0 || text == "A script call ran out of memory" ||
           text.rfind("Could not run a script of AIModel", 0) == 0;
}

bool LoggedError()
{
    for (const LogCapture::Line& line : LogCapture::Lines())
    {
        if (line.kind == 'E')
            return true;
    }
    return false;
}

void Fail(Outcome& outcome, int step)
{
    if (outcome.failedStep == kStepNone)
        outcome.failedStep = step;
}

// Mounts the pack, makes the game, starts it and runs four frames.
void RunGame(Outcome& outcome, const std::string& packPath)
{
    Kernel* kernel = Kernel::GetInstance();
    Game* game = nullptr;
    String name = PilotPack::Mount(packPath, &outcome.harnessFailed);
    if (name.IsEmpty())
        Fail(outcome, kStepMount);
    else if (!kernel->GetGameFactory() || !(game = kernel->GetGameFactory()->CreateGame(name)))
        Fail(outcome, kStepCreateGame);
    if (game)
    {
        GameFrameClock::TimeSource clock;
        clock.elapsed = [](void*) { return 0.03f; };
        clock.sleep = [](uint32_t, void*) {};
        game->GetFrameClock().SetTimeSource(clock);
        if (!game->Start())
            Fail(outcome, kStepStart);
        else
        {
            for (int frame = 0; frame < 4; ++frame)
            {
                if (!kernel->RunOneFrame())
                    Fail(outcome, kStepFrame1 + frame);
            }
        }
        std::snprintf(outcome.trace, sizeof outcome.trace, "%s", ReadTrace(game->GetScriptHost()).c_str());
        game->Stop();
        game->Release();
    }
}

// Runs the game with successes allocations allowed before one fails (-1:
// none fails). Runs in the child.
Outcome Workload(const std::string& packPath, const std::string& home, int successes)
{
    Outcome outcome{};
    Kernel* kernel = Kernel::GetInstance();
    LogCapture::Install();
    int64_t before = Memory::GetAllocationCount();
    // The render target stands in for the host's, made before the count starts.
    GFXRenderTarget* target = Memory::New<GFXRenderTarget>(kMemCategoryNone);
    target->SetSize(320, 240);
    Memory::FailAllocationsAfter(successes, 1);

    // The Kernel starts without what it could not make, and says so: its
    // start counts as failed once it has logged an error.
    if (!kernel->Init(1) || LoggedError())
        Fail(outcome, kStepInit);
    kernel->SetHomeDirectory(String(home.c_str()));
    if (kernel->GetGFXDevice())
        kernel->GetGFXDevice()->SetInitialized(true);
    kernel->SetMainRenderTarget(target);
    target->Release();

    RunGame(outcome, packPath);
    kernel->Shutdown();

    // One that did not fire is still waiting: one of the next successes + 1 fails.
    outcome.fired = true;
    for (int i = 0; successes >= 0 && i <= successes; ++i)
    {
        void* block = Memory::Alloc(16, kMemCategoryNone, __FILE__, __LINE__);
        if (!block)
        {
            outcome.fired = false;
            break;
        }
        Memory::Free(block, 16);
    }
    if (successes < 0)
        outcome.fired = false;
    Memory::FailAllocationsAfter(-1);
    outcome.liveDelta = static_cast<int64_t>(Memory::GetAllocationCount()) - before;
    for (const LogCapture::Line& line : LogCapture::Lines())
    {
        if (line.kind != 'E')
            continue;
        if (IsScriptCallError(line.text))
            outcome.scriptCallFailed = true;
        if (!outcome.errorLogged)
        {
            outcome.errorLogged = true;
            std::snprintf(outcome.firstError, sizeof outcome.firstError, "%s", line.text.c_str());
        }
    }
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

TEST(GameAllocationFailureTest, EveryFailedAllocationOfTheEndToEndGameFailsCleanlyOrChangesNothing)
{
    if (ForkedRun::RanInFreshProcess())
        return;
    CommandOracle::ScratchFolder scratch;
    ASSERT_TRUE(scratch.IsValid());
    std::string home = scratch.File("");
    std::string packPath = scratch.File("LumoMain.kvk");
    std::string error;
    ASSERT_TRUE(PilotPack::Write(packPath, error)) << error;

    Outcome reference;
    std::string failure;
    ASSERT_TRUE(FinishChild(StartChild(packPath, home, -1), reference, failure)) << failure;
    ASSERT_EQ(reference.failedStep, kStepNone);
    ASSERT_STREQ(reference.trace, kReferenceTrace);
    ASSERT_FALSE(reference.errorLogged) << reference.firstError;
    ASSERT_FALSE(reference.leaked);

    // A few children run at once (each waits on its own process and leak
    // check); their outcomes are judged in order, up to the first run in
    // which nothing failed.
    const int kParallel = 4;
    int runs = 0;
    bool done = false;
    for (int first = 0; !done; first += kParallel)
    {
        Child children[kParallel];
        for (int i = 0; i < kParallel; ++i)
            children[i] = StartChild(packPath, home, first + i);
        Outcome outcomes[kParallel];
        std::string failures[kParallel];
        bool reported[kParallel];
        for (int i = 0; i < kParallel; ++i)
            reported[i] = FinishChild(children[i], outcomes[i], failures[i]);
        for (int i = 0; i < kParallel && !done; ++i)
        {
            const int successes = first + i;
            const Outcome& outcome = outcomes[i];
            SCOPED_TRACE("allocation " + std::to_string(successes + 1) + " fails");
            ASSERT_TRUE(reported[i]) << failures[i];
            EXPECT_FALSE(outcome.leaked);
            EXPECT_LE(outcome.liveDelta, reference.liveDelta) << "engine blocks left alive";
            if (!outcome.fired)
            {
                EXPECT_EQ(outcome.failedStep, kStepNone);
                EXPECT_STREQ(outcome.trace, kReferenceTrace);
                done = true;
                continue;
            }
            ++runs;
            bool same = outcome.failedStep == kStepNone && std::strcmp(outcome.trace, kReferenceTrace) == 0;
            if (same || outcome.harnessFailed)
                continue;
            EXPECT_TRUE(outcome.errorLogged) << "step " << outcome.failedStep << " failed, trace '"
                                             << outcome.trace << "', and nothing was logged";
            // A game that went on with less than it should have must have
            // failed an operation, unless a script call failed and said so.
            EXPECT_TRUE(outcome.failedStep != kStepNone || outcome.scriptCallFailed)
                << "every step succeeded with trace '" << outcome.trace << "' after the error '"
                << outcome.firstError << "'";
            ASSERT_LT(successes, 100000);
        }
    }
    EXPECT_GT(runs, 100);
}

} // namespace
