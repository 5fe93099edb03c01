// Engine String against std::string on the same work: building from text,
// appending byte by byte, comparing and searching.
#include "BenchmarkRatio.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <benchmark/benchmark.h>

#include <string>
#include <type_traits>

using Orrery::EngineCore::String;

namespace {
const char kShortText[] = "Scenes/Level01/Object_042";
const char kLongText[] =
    "The quick brown fox jumps over the lazy dog while the runtime loads "
    "Resources/Textures/Environment/Sky_Daylight_Clouds_01 and friends";

int Compare(const String& a, const String& b) { return a.Compare(b); }
int Compare(const std::string& a, const std::string& b) { return a.compare(b); }
int Find(const String& s, const char* t) { return s.Find(t); }
int Find(const std::string& s, const char* t) { return static_cast<int>(s.find(t)); }

// One unit of each kind of work on a string type S.
template <typename S>
struct BuildShortWork
{
    void operator()() const
    {
        S s(kShortText);
        benchmark::DoNotOptimize(s);
    }
};
template <typename S>
struct BuildLongWork
{
    void operator()() const
    {
        S s(kLongText);
        benchmark::DoNotOptimize(s);
    }
};
template <typename S>
struct AppendWork
{
    void operator()() const
    {
        S s;
        for (int i = 0; i < 64; ++i)
            s += static_cast<char>('a' + i % 26);
        benchmark::DoNotOptimize(s);
    }
};
template <typename S>
struct CompareWork
{
    S a{kLongText}, b{kLongText};
    void operator()() const { benchmark::DoNotOptimize(Compare(a, b)); }
};
template <typename S>
struct FindWork
{
    S s{kLongText};
    void operator()() const { benchmark::DoNotOptimize(Find(s, "Clouds")); }
};

const int kStringRatioRounds = 7;
const int kStringRatioUnits = 20000;

// The time column is one unit of S's work; the engine's runs also report its
// ratio to std::string from alternate rounds of the same work.
template <template <typename> class Work, typename S>
void Run(benchmark::State& state)
{
    const Work<S> work;
    for (auto _ : state)
        work();
    if (!std::is_same<S, String>::value)
        return;
    const Work<std::string> reference;
    // Floor: building takes a String's text from the string manager (instance, size class and owner-thread checks before its pool); Compare is strcmp over the terminated texts, as a String may hold a zero byte where the result must stop, where std::string compares known lengths; Find checks range, case and whole-word options around the same memchr/memcmp scan; and a String holds exactly its text (no spare room), so each append takes a new block.
    state.counters["ratio_to_std_string"] = AlternateRoundsRatio(
        kStringRatioRounds,
        [&] {
            for (int i = 0; i < kStringRatioUnits; ++i)
                work();
        },
        [&] {
            for (int i = 0; i < kStringRatioUnits; ++i)
                reference();
        });
}
} // namespace

BENCHMARK_TEMPLATE(Run, BuildShortWork, String)->Name("String/Build/short");
BENCHMARK_TEMPLATE(Run, BuildShortWork, std::string)->Name("std::string/Build/short");
BENCHMARK_TEMPLATE(Run, BuildLongWork, String)->Name("String/Build/long");
BENCHMARK_TEMPLATE(Run, BuildLongWork, std::string)->Name("std::string/Build/long");
BENCHMARK_TEMPLATE(Run, AppendWork, String)->Name("String/Append64");
BENCHMARK_TEMPLATE(Run, AppendWork, std::string)->Name("std::string/Append64");
BENCHMARK_TEMPLATE(Run, CompareWork, String)->Name("String/Compare");
BENCHMARK_TEMPLATE(Run, CompareWork, std::string)->Name("std::string/Compare");
BENCHMARK_TEMPLATE(Run, FindWork, String)->Name("String/Find");
BENCHMARK_TEMPLATE(Run, FindWork, std::string)->Name("std::string/Find");
