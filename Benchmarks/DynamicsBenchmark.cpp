// The scene's physics world: steps per second (items/s) with 100 and 500
// falling spheres over a ground plane, against a bare loop over the physics
// library with identical bodies, world and contact surface, so that the
// wrapper's overhead shows (aim: under about 15 %); and the longest frame
// that catches up a one-second stall (121 steps at most).
#include "BenchmarkGame.h"

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include <ode/ode.h>

using namespace Orrery::EngineCore;

namespace {

const float kDynamicsBenchStep = 1.0f / 120.0f;

// Where sphere i of a pile starts: a 10-wide grid, layer over layer.
Vector3 PileSlot(int i)
{
    return Vector3(static_cast<float>(i % 10) * 1.1f, 1.0f + static_cast<float>(i / 100) * 1.1f,
                   static_cast<float>((i / 10) % 10) * 1.1f);
}

struct DynamicsBenchScene
{
    BenchmarkGame game{nullptr};
    Scene* scene = game.kernel->GetSceneFactory()->GetScene(String("Physics"), String());
    SceneDynamicsManager* manager = scene->GetDynamicsManager();
    dGeomID ground = dCreatePlane(manager->GetSpace(), 0, 1, 0, 0);

    explicit DynamicsBenchScene(int bodies)
    {
        for (int i = 0; i < bodies; ++i)
        {
            Object* object = game.kernel->GetObjectFactory()->CreateObject(0, static_cast<uint32_t>(i + 1));
            object->GetTransform().SetTranslation(PileSlot(i), kSpaceGlobal);
            object->Update(true);
            object->CreateDYNController();
            scene->RegisterObject(object, false);
            object->Release();
            DYNController* dyn = object->GetDYNController();
            dyn->CreateSphereBody(0.5f);
            dyn->EnableDynamics(true);
            dyn->EnableCollisions(true);
            // The bare loop damps nothing either.
            dyn->SetLinearDamping(0, 0, 0);
            dyn->SetAngularDamping(0, 0, 0);
        }
        manager->Update(kDynamicsBenchStep);
    }
    ~DynamicsBenchScene()
    {
        dGeomDestroy(ground);
        scene->Release();
    }
};

// The same pile through the library alone.
struct RawPile
{
    dWorldID world = dWorldCreate();
    dSpaceID space = dHashSpaceCreate(nullptr);
    dJointGroupID group = dJointGroupCreate(0);

    explicit RawPile(int bodies)
    {
        dWorldSetGravity(world, 0, -9.81f, 0);
        dWorldSetContactSurfaceLayer(world, 0.001);
        dWorldSetQuickStepNumIterations(world, 10);
        dCreatePlane(space, 0, 1, 0, 0);
        for (int i = 0; i < bodies; ++i)
        {
            dBodyID body = dBodyCreate(world);
            dMass mass;
            dMassSetSphereTotal(&mass, 75, 0.5);
            dBodySetMass(body, &mass);
            const Vector3 at = PileSlot(i);
            dBodySetPosition(body, at.x, at.y, at.z);
            dGeomSetBody(dCreateSphere(space, 0.5), body);
        }
    }
    ~RawPile()
    {
        dJointGroupDestroy(group);
        dSpaceDestroy(space);
        dWorldDestroy(world);
    }
    static void Near(void* data, dGeomID g1, dGeomID g2)
    {
        RawPile& pile = *static_cast<RawPile*>(data);
        dBodyID b1 = dGeomGetBody(g1), b2 = dGeomGetBody(g2);
        if (b1 == b2)
            return;
        dContact contacts[16];
        std::memset(contacts, 0, sizeof(contacts));
        const int n = dCollide(g1, g2, 16, &contacts[0].geom, sizeof(dContact));
        for (int i = 0; i < n; ++i)
        {
            contacts[i].surface.mode = dContactBounce | dContactSoftCFM | dContactApprox1;
            contacts[i].surface.mu = 1.0;
            contacts[i].surface.soft_cfm = 1e-5f;
            dJointAttach(dJointCreateContact(pile.world, pile.group, &contacts[i]), b1, b2);
        }
    }
    void Step()
    {
        dSpaceCollide(space, this, &RawPile::Near);
        dWorldQuickStep(world, kDynamicsBenchStep);
        dJointGroupEmpty(group);
    }
};

void BM_DynamicsStep(benchmark::State& state)
{
    DynamicsBenchScene bench(static_cast<int>(state.range(0)));
    for (auto _ : state)
        bench.manager->Update(kDynamicsBenchStep);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DynamicsStep)->Arg(100)->Arg(500);

void BM_DynamicsStepRawLibrary(benchmark::State& state)
{
    BenchmarkGame game{nullptr}; // the library started with the engine's hooks, as in the engine
    RawPile pile(static_cast<int>(state.range(0)));
    for (auto _ : state)
        pile.Step();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DynamicsStepRawLibrary)->Arg(100)->Arg(500);

// One frame after a stall catches up a whole second; the longest such frame.
void BM_DynamicsStallFrame(benchmark::State& state)
{
    DynamicsBenchScene bench(100);
    double worst = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        bench.manager->Update(1.0f + 0.99f * kDynamicsBenchStep);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        worst = std::max(worst, took.count());
    }
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_DynamicsStallFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
