// Engine String against std::string on the same work: building from text,
// appending byte by byte, comparing and searching.
#include "EngineCore/LowLevel/Core/String.h"

#include <benchmark/benchmark.h>

#include <string>

using Orrery::EngineCore::String;

namespace {
const char kShortText[] = "Scenes/Level01/Object_042";
const char kLongText[] =
    "The quick brown fox jumps over the lazy dog while the runtime loads "
    "Resources/Textures/Environment/Sky_Daylight_Clouds_01 and friends";

template <typename S>
void Build(benchmark::State& state, const char* text)
{
    for (auto _ : state)
    {
        S s(text);
        benchmark::DoNotOptimize(s);
    }
}

template <typename S>
void BuildShort(benchmark::State& state) { Build<S>(state, kShortText); }
template <typename S>
void BuildLong(benchmark::State& state) { Build<S>(state, kLongText); }

template <typename S>
void Append(benchmark::State& state)
{
    for (auto _ : state)
    {
        S s;
        for (int i = 0; i < 64; ++i)
            s += static_cast<char>('a' + i % 26);
        benchmark::DoNotOptimize(s);
    }
}

int Compare(const String& a, const String& b) { return a.Compare(b); }
int Compare(const std::string& a, const std::string& b) { return a.compare(b); }
int Find(const String& s, const char* t) { return s.Find(t); }
int Find(const std::string& s, const char* t) { return static_cast<int>(s.find(t)); }

template <typename S>
void CompareEqual(benchmark::State& state)
{
    S a(kLongText), b(kLongText);
    for (auto _ : state)
        benchmark::DoNotOptimize(Compare(a, b));
}

template <typename S>
void FindWord(benchmark::State& state)
{
    S s(kLongText);
    for (auto _ : state)
        benchmark::DoNotOptimize(Find(s, "Clouds"));
}
} // namespace

BENCHMARK_TEMPLATE(BuildShort, String)->Name("String/Build/short");
BENCHMARK_TEMPLATE(BuildShort, std::string)->Name("std::string/Build/short");
BENCHMARK_TEMPLATE(BuildLong, String)->Name("String/Build/long");
BENCHMARK_TEMPLATE(BuildLong, std::string)->Name("std::string/Build/long");
BENCHMARK_TEMPLATE(Append, String)->Name("String/Append64");
BENCHMARK_TEMPLATE(Append, std::string)->Name("std::string/Append64");
BENCHMARK_TEMPLATE(CompareEqual, String)->Name("String/Compare");
BENCHMARK_TEMPLATE(CompareEqual, std::string)->Name("std::string/Compare");
BENCHMARK_TEMPLATE(FindWord, String)->Name("String/Find");
BENCHMARK_TEMPLATE(FindWord, std::string)->Name("std::string/Find");
