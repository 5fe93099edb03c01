// The scene's physics world: steps per second (items/s) with 100 and 500
// falling spheres over a ground plane, against a bare loop over the physics
// library with identical bodies, world and contact surface, so that the
// wrapper's overhead shows (aim: under about 15 %); the same with 50 joints
// of the five kinds between neighbours of the pile, against the library
// with the same joints set up as the controllers set them up; and the
// longest frame that catches up a one-second stall (121 steps at most).
// The jointed case also reports ratio_to_raw: engine over library, over
// rounds stepped alternately on the same two piles, so that a shared
// machine's load weighs on both alike.
#include "BenchmarkGame.h"
#include "BenchmarkRatio.h"
#include "../Tests/Support/RawDynamicsWorld.h"

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <limits>
#include <vector>

#include <ode/ode.h>

using namespace Orrery::EngineCore;

namespace {

const float kDynamicsBenchStep = 1.0f / 120.0f;
const int kDynamicsBenchJoints = 50;
const int kDynamicsBenchRatioRounds = 4;
const int kDynamicsBenchRatioSteps = 30;
// Slider pairs keep within this of where they started, so that joined
// spheres never touch: the engine skips contacts of joined bodies, the bare
// loop does not.
const float kDynamicsBenchSliderTravel = 0.05f;

// Setting a universal joint's first axis to Y while its second still has the
// library's default Y makes the library print a zero-vector message (twice
// per joint, in the engine as in the bare loop); the second axis is set right
// after and the joint ends up right. Kept quiet while the joints are made.
struct QuietJointSetUp
{
    dMessageFunction* previous = dGetMessageHandler();
    QuietJointSetUp() { dSetMessageHandler(&QuietJointSetUp::Ignore); }
    ~QuietJointSetUp() { dSetMessageHandler(previous); }
    QuietJointSetUp(const QuietJointSetUp&) = delete;
    QuietJointSetUp& operator=(const QuietJointSetUp&) = delete;
    static void Ignore(int, const char*, va_list) {}
};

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

    // Joint j joins sphere 2j to its neighbour 2j + 1; its kind cycles
    // through ball, hinge, hinge-2, slider and universal, at their defaults.
    explicit DynamicsBenchScene(int bodies, int joints = 0)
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
        // The world joints are made by the first stepped frame.
        QuietJointSetUp quiet;
        for (int j = 0; j < joints && 2 * j + 1 < bodies; ++j)
            AddJoint(j);
        manager->Update(kDynamicsBenchStep);
    }
    void AddJoint(int j)
    {
        DYNController* dyn = scene->FindObject(static_cast<uint32_t>(2 * j + 1))->GetDYNController();
        Object* other = scene->FindObject(static_cast<uint32_t>(2 * j + 2));
        const uint32_t id = static_cast<uint32_t>(j + 1);
        switch (j % 5)
        {
        case 0: dyn->CreateBallJoint(id, other); break;
        case 1: dyn->CreateHingeJoint(id, other); break;
        case 2: dyn->CreateHinge2Joint(id, other); break;
        case 3:
            dyn->CreateSliderJoint(id, other);
            dyn->SetSliderJointAxisExtensionLimitMin(id, -kDynamicsBenchSliderTravel);
            dyn->SetSliderJointAxisExtensionLimitMax(id, kDynamicsBenchSliderTravel);
            break;
        default: dyn->CreateUniversalJoint(id, other); break;
        }
    }
    ~DynamicsBenchScene()
    {
        dGeomDestroy(ground);
        scene->Release();
    }
};

// The same pile through the library alone.
struct RawPile : RawDynamicsWorld
{
    explicit RawPile(int bodies)
    {
        for (int i = 0; i < bodies; ++i)
        {
            const Vector3 at = PileSlot(i);
            spheres.push_back(AddSphere(at.x, at.y, at.z, 0.5f));
        }
    }
    std::vector<dBodyID> spheres;
};

// Stops of one axis as a controller pushes them.
void RawJointStops(void (*set)(dJointID, int, dReal), dJointID joint, int group, dReal low, dReal high)
{
    set(joint, group + dParamLoStop, low);
    set(joint, group + dParamHiStop, high);
    set(joint, group + dParamStopERP, 0.5);
    set(joint, group + dParamStopCFM, 0.01);
}

// The pile with the scene's joints made by hand: the same kinds, anchors,
// axes and stops, and each hinge-2 wheel turning in finite rotation about
// its current axle before every step.
struct RawJointedPile : RawPile
{
    RawJointedPile(int bodies, int joints) : RawPile(bodies)
    {
        const dReal open = std::numeric_limits<dReal>::infinity();
        QuietJointSetUp quiet;
        for (int j = 0; j < joints && 2 * j + 1 < bodies; ++j)
        {
            dBodyID a = spheres[2 * j], b = spheres[2 * j + 1];
            dWorldID world = dBodyGetWorld(a);
            const Vector3 at = PileSlot(2 * j), middle = (at + PileSlot(2 * j + 1)) * 0.5f;
            dJointID joint = nullptr;
            switch (j % 5)
            {
            case 0:
                joint = dJointCreateBall(world, nullptr);
                dJointAttach(joint, a, b);
                dJointSetBallAnchor(joint, at.x, at.y, at.z);
                break;
            case 1:
                joint = dJointCreateHinge(world, nullptr);
                dJointAttach(joint, a, b);
                dJointSetHingeAnchor(joint, at.x, at.y, at.z);
                dJointSetHingeAxis(joint, 0, 1, 0);
                RawJointStops(dJointSetHingeParam, joint, dParamGroup1, -open, open);
                break;
            case 2:
            {
                joint = dJointCreateHinge2(world, nullptr);
                dJointAttach(joint, a, b);
                dJointSetHinge2Anchor(joint, middle.x, middle.y, middle.z);
                const dReal axis1[3] = {0, 1, 0}, axis2[3] = {1, 0, 0};
                dJointSetHinge2Axes(joint, axis1, axis2);
                dBodySetFiniteRotationMode(b, 1);
                RawJointStops(dJointSetHinge2Param, joint, dParamGroup1, -open, open);
                dJointSetHinge2Param(joint, dParamSuspensionERP, 0.5);
                dJointSetHinge2Param(joint, dParamSuspensionCFM, 0);
                dJointSetHinge2Param(joint, dParamVel2, 0);
                dJointSetHinge2Param(joint, dParamFMax2, 0);
                hinge2s.push_back(joint);
                wheels.push_back(b);
                break;
            }
            case 3:
                joint = dJointCreateSlider(world, nullptr);
                dJointAttach(joint, a, b);
                dJointSetSliderAxis(joint, 1, 0, 0);
                RawJointStops(dJointSetSliderParam, joint, dParamGroup1, -kDynamicsBenchSliderTravel,
                              kDynamicsBenchSliderTravel);
                dJointSetSliderParam(joint, dParamBounce, 0);
                break;
            default:
                joint = dJointCreateUniversal(world, nullptr);
                dJointAttach(joint, a, b);
                dJointSetUniversalAnchor(joint, middle.x, middle.y, middle.z);
                dJointSetUniversalAxis1(joint, 0, 1, 0);
                dJointSetUniversalAxis2(joint, 1, 0, 0);
                RawJointStops(dJointSetUniversalParam, joint, dParamGroup1, -open, open);
                RawJointStops(dJointSetUniversalParam, joint, dParamGroup2, -open, open);
                break;
            }
        }
    }
    void StepWithAxles(float step)
    {
        for (size_t i = 0; i < hinge2s.size(); ++i)
        {
            dVector3 axis;
            dJointGetHinge2Axis2(hinge2s[i], axis);
            dBodySetFiniteRotationAxis(wheels[i], axis[0], axis[1], axis[2]);
        }
        Step(step);
    }
    std::vector<dJointID> hinge2s;
    std::vector<dBodyID> wheels;
};

// kDynamicsBenchRatioSteps frames of one step each.
template <typename Step>
void DynamicsBenchSteps(Step&& step)
{
    for (int i = 0; i < kDynamicsBenchRatioSteps; ++i)
        step();
}

void BM_DynamicsStep(benchmark::State& state)
{
    DynamicsBenchScene bench(static_cast<int>(state.range(0)));
    {
        // Both piles fall from the same start, round by round.
        RawPile pile(static_cast<int>(state.range(0)));
        state.counters["ratio_to_raw"] = AlternateRoundsRatio(
            kDynamicsBenchRatioRounds, [&] { DynamicsBenchSteps([&] { bench.manager->Update(kDynamicsBenchStep); }); },
            [&] { DynamicsBenchSteps([&] { pile.Step(kDynamicsBenchStep); }); });
    }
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
        pile.Step(kDynamicsBenchStep);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DynamicsStepRawLibrary)->Arg(100)->Arg(500);

// The same piles with 50 joints.
void BM_DynamicsStepJoints(benchmark::State& state)
{
    DynamicsBenchScene bench(static_cast<int>(state.range(0)), kDynamicsBenchJoints);
    int joined = 0;
    for (int j = 0; j < kDynamicsBenchJoints; ++j)
    {
        const DYNController* dyn = bench.scene->FindObject(static_cast<uint32_t>(2 * j + 1))->GetDYNController();
        const DYNController::Joint* joint = dyn->GetJoint(static_cast<uint32_t>(j + 1));
        joined += joint && joint->worldJoint;
    }
    if (joined != kDynamicsBenchJoints)
    {
        state.SkipWithError("not every joint reached the world");
        return;
    }
    {
        RawJointedPile pile(static_cast<int>(state.range(0)), kDynamicsBenchJoints);
        state.counters["ratio_to_raw"] = AlternateRoundsRatio(
            kDynamicsBenchRatioRounds, [&] { DynamicsBenchSteps([&] { bench.manager->Update(kDynamicsBenchStep); }); },
            [&] { DynamicsBenchSteps([&] { pile.StepWithAxles(kDynamicsBenchStep); }); });
    }
    for (auto _ : state)
        bench.manager->Update(kDynamicsBenchStep);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DynamicsStepJoints)->Arg(100)->Arg(500);

void BM_DynamicsStepJointsRawLibrary(benchmark::State& state)
{
    BenchmarkGame game{nullptr};
    RawJointedPile pile(static_cast<int>(state.range(0)), kDynamicsBenchJoints);
    for (auto _ : state)
        pile.StepWithAxles(kDynamicsBenchStep);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DynamicsStepJointsRawLibrary)->Arg(100)->Arg(500);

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
