// The frame tick's own cost, without client work (the client is destroyed, so
// its frame returns at once): notification flush, the run loop's 2 ms slice,
// bind, resolve, discard and present of a 1280 x 720 view on llvmpipe, with and
// without 4x multisampling; and the frame timer's period error over 10 s.
#include "Platform/Linux/Host/Display/HostGLContext.h"
#include "Platform/Linux/Host/Process/HostRunLoop.h"
#include "Platform/Linux/Host/Process/HostShellConfig.h"
#include "Platform/Linux/Host/Process/HostSystemLog.h"
#include "Platform/Linux/LumoEngineGlue.h"
#include "Platform/Linux/LumoEngine_EAGLView.h"

#include "EngineCore/LowLevel/Core/Log.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

using namespace Orrery::Platform;

namespace {
const float kWidth = 1280.0f;
const float kHeight = 720.0f;
const double kTick = 1.0 / 120.0;

void Quiet(const char*) {}

// The view laid out in landscape gets a kWidth x kHeight backing.
LumoEngine_EAGLView* MakeView(int samples)
{
    Orrery::EngineCore::Log::SetEnabled(0);
    HostSystemLog::SetSink(&Quiet);
    HostShellConfig::Reset();
    HostShellConfig::SetHeadless(true);
    LumoEngine_EAGLView::ResetShellValues();
    setenv("LUMO_DATA_HOME", "/tmp/lumo-bench-shell", 1);
    HostShellConfig::SetLaunchKey(HostShellConfig::kKeyMSAASamples, samples ? "4" : "0");
    if (!HostGLContext::GetEGLDisplay())
        return nullptr;
    LumoEngine_EAGLView* view = LumoEngine_EAGLView::Create(0, 0, kHeight, kWidth);
    LumoEngine_DestroyClient();
    return view;
}

void BM_ShellTickOverhead(benchmark::State& state)
{
    LumoEngine_EAGLView* view = MakeView(static_cast<int>(state.range(0)));
    if (!view)
    {
        state.SkipWithError("no OpenGL ES view on this machine");
        return;
    }
    for (auto _ : state)
        view->DrawView();
    state.counters["share_of_tick"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kTick,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    LumoEngine_EAGLView::Destroy(view);
    HostSystemLog::SetSink(nullptr);
}
BENCHMARK(BM_ShellTickOverhead)->Arg(0)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// Mean and worst distance of the timer's periods from 1/120 s, as shares of it.
void BM_ShellTimerJitter(benchmark::State& state)
{
    LumoEngine_EAGLView* view = MakeView(0);
    if (!view)
    {
        state.SkipWithError("no OpenGL ES view on this machine");
        return;
    }
    static std::vector<double> s_ticks;
    for (auto _ : state)
    {
        s_ticks.clear();
        uint32_t timer = HostRunLoop::GetMain()->AddTimer(
            kTick, [](void*) { s_ticks.push_back(HostRunLoop::GetMain()->Now()); }, nullptr);
        view->StartAnimation();
        HostRunLoop::GetMain()->Run(10.0);
        view->StopAnimation();
        HostRunLoop::GetMain()->RemoveTimer(timer);
    }
    double total = 0.0;
    double worst = 0.0;
    for (size_t i = 1; i < s_ticks.size(); ++i)
    {
        double error = std::fabs((s_ticks[i] - s_ticks[i - 1]) - kTick);
        total += error;
        worst = std::max(worst, error);
    }
    size_t periods = s_ticks.size() > 1 ? s_ticks.size() - 1 : 1;
    state.counters["periods"] = static_cast<double>(periods);
    state.counters["mean_error_share"] = total / periods / kTick;
    state.counters["worst_error_share"] = worst / kTick;
    LumoEngine_EAGLView::Destroy(view);
    HostSystemLog::SetSink(nullptr);
}
BENCHMARK(BM_ShellTimerJitter)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
} // namespace
