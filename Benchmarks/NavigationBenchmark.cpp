// The navigation mesh's path search corner to corner on a 128 x 128 open
// grid and on a maze of walls with alternating gaps: time per search, nodes
// the search reached and engine allocations per search after the first,
// against Boost Graph's A* over the same links, costs and estimate. And the
// rebuild of a 100k-node mesh from unsorted positions.
#include "BenchmarkRatio.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>

#include <cmath>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Both path benchmarks build the same mesh from the same arguments and search it from node 0 to
// the last node. The mesh is filled and rebuilt first, and only then is its link table copied into
// a Boost graph whose vertex numbers are the mesh's node indices. The Boost side keeps a pointer
// to the mesh for its estimate, so the mesh has to outlive it and stay unchanged. The engine's
// counters are read before the ratio rounds, which run further searches on the same mesh and path
// list.
const uint32_t kNavBenchSide = 128;

// Open grid, or walls on every fourth column with a gap at alternating ends.
void BuildNavBenchMesh(SceneNavigationManager& mesh, bool maze, uint32_t side)
{
    // The test comes before the decrement, so the body sees side * side - 1 down to 0 and the
    // unsigned counter never wraps inside it. Positions therefore go in with z and x descending.
    for (uint32_t n = side * side; n-- > 0;)
    {
        const uint32_t x = n % side, z = n / side;
        // Column 2 has x / 4 = 0, so its only gap is at z = side - 1; column 6 has x / 4 = 1 and
        // its gap is at z = 0. A path must cross the grid's depth between one wall and the next.
        // With side 128 the corner columns 0 and 127 are never walls, so both ends of the search
        // exist.
        const bool wall = maze && x % 4 == 2 && ((x / 4) % 2 ? z != 0 : z != side - 1);
        if (!wall)
            mesh.AddNode(Vector3(float(x), 0.0f, float(z)));
    }
    Log::SetEnabled(0);
    mesh.RebuildMesh();
}

// Counts nodes whose mark equals one of the mesh's two current marks, so it describes the latest
// search and has to be read before another one.
uint32_t CountReached(const SceneNavigationManager& mesh)
{
    uint32_t reached = 0;
    for (uint32_t i = 0; i < mesh.GetNodeCount(); ++i)
    {
        const uint8_t mark = mesh.GetNode(i)->searchMark;
        reached += mark == mesh.GetOpenMark() || mark == mesh.GetClosedMark();
    }
    return reached;
}

// With vecS vertices the descriptors are plain indices, which lets node indices and array
// positions be used directly. Edges are directed because each node lists its own links.
typedef boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                              boost::property<boost::edge_weight_t, float>>
    NavBenchGraph;

// Thrown to leave astar_search early, as the algorithm has no other way to stop at a goal.
struct NavBenchFound
{
};

struct NavBenchVisitor : boost::default_astar_visitor
{
    uint32_t goal;
    explicit NavBenchVisitor(uint32_t g) : goal(g) {}
    // Boost calls this when a vertex is taken from the queue, so the search ends when the goal is
    // expanded, not when it is first seen.
    void examine_vertex(uint32_t u, const NavBenchGraph&)
    {
        if (u == goal)
            throw NavBenchFound();
    }
};

// Boost Graph's A* over the mesh's links, costs and estimate.
struct NavBenchBoost
{
    // Members are initialised in the order of their declaration, so count has to stay declared
    // ahead of goal, the graph and the vectors. The mesh needs at least one node, or count - 1
    // would wrap.
    explicit NavBenchBoost(const SceneNavigationManager& mesh)
        : count(mesh.GetNodeCount()), goal(count - 1), graph(count), predecessors(count), distances(count)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            for (uint32_t slot = 0; slot < SceneNavigationManager::kSlotCount; ++slot)
            {
                // A negative neighbour means no link and must be tested before the conversion to
                // unsigned.
                const int32_t n = mesh.GetNode(i)->neighbours[slot];
                if (n >= 0)
                    boost::add_edge(i, uint32_t(n), slot < 4 ? 10.0f : 14.0f, graph);
            }
        }
        heuristic.mesh = &mesh;
        heuristic.target = mesh.GetNode(goal)->position;
    }

    struct Heuristic : boost::astar_heuristic<NavBenchGraph, float>
    {
        const SceneNavigationManager* mesh;
        Vector3 target;
        float operator()(uint32_t v) const
        {
            const Vector3& p = mesh->GetNode(v)->position;
            // Ten per unit along x and z, with height ignored: from (0, 0) to (127, 127) this
            // gives 2540.
            return 10.0f * (std::fabs(p.x - target.x) + std::fabs(p.z - target.z));
        }
    };

    // astar_search initialises the distances and predecessors itself, so calls can be repeated
    // without a reset. If the goal cannot be reached it returns normally, without the exception.
    void Search()
    {
        try
        {
            boost::astar_search(graph, 0, heuristic,
                                boost::predecessor_map(&predecessors[0]).distance_map(&distances[0]).visitor(
                                    NavBenchVisitor(goal)));
        }
        catch (const NavBenchFound&)
        {
        }
        benchmark::DoNotOptimize(distances[goal]);
    }

    uint32_t count;
    uint32_t goal;
    NavBenchGraph graph;
    Heuristic heuristic;
    std::vector<uint32_t> predecessors;
    std::vector<float> distances;
};

void BM_NavigationFindPath(benchmark::State& state)
{
    SceneNavigationManager mesh;
    BuildNavBenchMesh(mesh, state.range(0) != 0, kNavBenchSide);
    const uint32_t goal = mesh.GetNodeCount() - 1;
    SceneNavigationManager::NodeIndexList path;
    mesh.FindPath(0, goal, path); // warm-up: the open list grows once
    const uint32_t allocationsBefore = Memory::GetAllocationCount();
    for (auto _ : state)
    {
        path.RemoveAll(false);
        benchmark::DoNotOptimize(mesh.FindPath(0, goal, path));
    }
    // The difference over all the timed searches together, not divided by their number.
    state.counters["allocations"] = double(Memory::GetAllocationCount() - allocationsBefore);
    state.counters["reached"] = CountReached(mesh);
    state.counters["path"] = path.GetCount();
    state.SetLabel(state.range(0) ? "maze" : "open grid");
    // Also the ratio to Boost from alternate rounds.
    NavBenchBoost boost(mesh);
    // Both sides make the same number of searches per round, so the ratio of the rounds is also
    // the ratio per search.
    const int kSearchesPerRound = 10;
    state.counters["ratio_to_boost"] = AlternateRoundsRatio(
        7,
        [&] {
            for (int n = 0; n < kSearchesPerRound; ++n)
            {
                path.RemoveAll(false);
                benchmark::DoNotOptimize(mesh.FindPath(0, goal, path));
            }
        },
        [&] {
            for (int n = 0; n < kSearchesPerRound; ++n)
                boost.Search();
        });
}
BENCHMARK(BM_NavigationFindPath)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_NavigationBoostAStar(benchmark::State& state)
{
    SceneNavigationManager mesh;
    BuildNavBenchMesh(mesh, state.range(0) != 0, kNavBenchSide);
    NavBenchBoost boost(mesh);
    for (auto _ : state)
        boost.Search();
    state.SetLabel(state.range(0) ? "maze" : "open grid");
}
BENCHMARK(BM_NavigationBoostAStar)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_NavigationRebuild100k(benchmark::State& state)
{
    const uint32_t side = 317; // about 100k nodes
    for (auto _ : state)
    {
        // Each iteration needs a fresh mesh in unsorted order, and filling it is kept out of the
        // time.
        state.PauseTiming();
        SceneNavigationManager mesh;
        for (uint32_t n = side * side; n-- > 0;)
            mesh.AddNode(Vector3(float(n % side), 0.0f, float(n / side)));
        Log::SetEnabled(0);
        state.ResumeTiming();
        mesh.RebuildMesh();
        benchmark::DoNotOptimize(mesh.GetClusterCount());
    }
    state.counters["nodes"] = side * side;
}
BENCHMARK(BM_NavigationRebuild100k)->Unit(benchmark::kMillisecond);

} // namespace
