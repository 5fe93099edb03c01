/*
 * Steps particle system instances frame by frame and checks what their particles do: emission,
 * ageing, motion, colour, collisions, fields, bounds and the saved record. System makes a
 * parameter set, free of random variation before the test edits it, Make binds an instance to it
 * and spends one frame of zero length, and Run advances it by chosen time steps. Each frame gets
 * the fixture's TestContext, which answers for ambient colour, colliders and terrain, so a test
 * changes the surroundings by writing to its fields. Instances and systems are recorded in the
 * fixture, which frees them in TearDown.
 */
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"

#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Core/Noise.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleContext.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"

#include "ResourceFixture.h"

#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace Orrery::EngineCore;

namespace {

const float kPi = 3.14159265f;
typedef GFXParticleSystemInstance Instance;

// A scene stand-in: a real ODE world holding a floor plane y = 0 for the ray
// casts, and a flat terrain at terrainHeight.
class TestContext : public GFXParticleContext
{
public:
    // The library has to be initialized before the space and the plane are made, and the
    // destructor undoes this in reverse order.
    TestContext()
    {
        // The engine's way in, so that the library's blocks always come
        // from the allocator the Kernel installs.
        SceneDynamicsManager::InitializeLibrary();
        m_space = dSimpleSpaceCreate(nullptr);
        m_floor = dCreatePlane(m_space, 0, 1, 0, 0);
    }
    ~TestContext() override
    {
        // Destroying the space also destroys the geoms in it, so the floor needs no call of its
        // own.
        dSpaceDestroy(m_space);
        SceneDynamicsManager::ShutdownLibrary();
    }
    GFXColor GetAmbientColor() const override { return ambient; }
    float GetParticleFrameTimeFactor() const override { return 1.0f; }
    bool HasColliders() const override { return colliders; }
    Mutex* GetDynamicsMutex() override { return &dynamicsMutex; }
    // Tests the ray against the floor alone and asks for one contact. On a miss the normal is left
    // as the caller had it.
    bool RayCastAnyCollider(const Vector3& origin, const Vector3& direction, float length, Vector3& normal) override
    {
        // Counted before the outcome is known, so a test can tell that a cast was made even when
        // nothing was hit.
        ++rayCasts;
        dGeomID ray = dCreateRay(nullptr, length);
        dGeomRaySet(ray, origin.x, origin.y, origin.z, direction.x, direction.y, direction.z);
        dContactGeom contact;
        const int hits = dCollide(ray, m_floor, 1, &contact, sizeof(contact));
        dGeomDestroy(ray);
        if (hits == 0)
            return false;
        // ODE's plane normal faces the side the ray came from.
        normal = Vector3(static_cast<float>(contact.normal[0]), static_cast<float>(contact.normal[1]),
                         static_cast<float>(contact.normal[2]));
        return true;
    }
    bool HasTerrain() const override { return terrain; }
    // Ignores the position: the ground has the same height and an upward normal wherever it is
    // asked for.
    bool GetTerrainHeightAndNormal(float, float, float& height, Vector3& normal) const override
    {
        height = terrainHeight;
        normal = Vector3(0, 1, 0);
        return true;
    }

    GFXColor ambient = kOpaqueWhite;
    bool colliders = false, terrain = false;
    float terrainHeight = 0.0f;
    int rayCasts = 0;
    Mutex dynamicsMutex;

private:
    dSpaceID m_space;
    dGeomID m_floor;
};

// Settings without randomness: no variations, no burst, long lives.
void Plain(GFXParticleSystem::Parameters& p)
{
    // Assigns the whole flag word. Edits run after this and use |= to add a flag, since a plain
    // assignment would drop the automatic start.
    p.flags = GFXParticleSystem::kFlagAutomaticStart;
    p.speedVariation = p.lifeVariation = p.gravityVariation = p.rotationSpeedVariation = 0;
    p.sizeVariation = p.forceVariation = 0;
    p.initialCount = 0;
    p.generationRate = 0;
    // The life unit is an eighth of a second, as the tests with life 8 show, so 255 lasts about
    // 31.9 seconds, longer than the tests that keep it run.
    p.life = 255;
    p.maxParticles = 16;
}

// One particle at once from a line emitter of zero length, aimed at angle
// from -z towards +y (pi/2: along +y), at speed 8.
void OneFromLine(GFXParticleSystem::Parameters& p, float angle)
{
    // The burst is a share of maxParticles, with 255 meaning the full number: 255 with a maximum
    // of 1 gives one particle, and 128 with a maximum of 16 gives 8.
    p.initialCount = 255;
    p.maxParticles = 1;
    p.speed = 255;
    p.emitterShape = GFXParticleSystem::kShapeLine;
    p.shapeParamA = angle;
}

class GFXParticleSystemInstanceTest : public ResourceFixture::Test
{
protected:
    void SetUp() override
    {
        ResourceFixture::Test::SetUp();
        // A fixed seed makes the random draws, such as the start of the emission, the same in each
        // run.
        Math::SetRandomSeed(12345);
    }
    void TearDown() override
    {
        // Instances go first because they refer to the systems released after them. The base class
        // comes last, mirroring SetUp.
        for (Instance* instance : m_instances)
            Memory::Delete(instance);
        for (GFXParticleSystem* system : m_systems)
            system->Release();
        ResourceFixture::Test::TearDown();
    }

    // Plain runs before the edit, so a test states just what differs. The fixture keeps the
    // reference and releases it; callers must not.
    GFXParticleSystem* System(const std::function<void(GFXParticleSystem::Parameters&)>& edit)
    {
        GFXParticleSystem* system = Memory::New<GFXParticleSystem>(kMemCategoryParticles);
        Plain(system->GetParameters());
        edit(system->GetParameters());
        m_systems.push_back(system);
        return system;
    }
    // An instance stepping on the main thread, just drawn, its buffers made.
    Instance* Make(GFXParticleSystem* system, Transform* transform = nullptr)
    {
        Instance* instance = Memory::New<Instance>(kMemCategoryParticles, transform);
        instance->SetUpdater(nullptr);
        instance->MarkRendered();
        instance->SetParticleSystem(system);
        // Uses up the set-up frame, so that the first Run of a test already emits. A null system
        // is accepted here, which the record test relies on.
        instance->RunOneFrame(0.0f, false, &m_context);
        m_instances.push_back(instance);
        return instance;
    }
    // Drops the result of RunOneFrame; a test that cares whether a frame did anything calls it
    // directly.
    void Run(Instance* instance, float dt, int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
            instance->RunOneFrame(dt, false, &m_context);
    }

    // Shared by the instances of a test, so a change made for one case stays in force until it is
    // written again.
    TestContext m_context;
    std::vector<Instance*> m_instances;
    std::vector<GFXParticleSystem*> m_systems;
};

TEST_F(GFXParticleSystemInstanceTest, FastSineAndCosineStayWithinTwoThousandths)
{
    for (int i = 0; i <= 2000; ++i)
    {
        // Covers -pi to pi in 2001 points about 0.003 apart, both ends included.
        const float x = -kPi + 2.0f * kPi * static_cast<float>(i) / 2000.0f;
        ASSERT_NEAR(Instance::FastSin(x), std::sin(x), 0.002f) << x;
        ASSERT_NEAR(Instance::FastCos(x), std::cos(x), 0.002f) << x;
        // Emitter angles from files reach beyond one turn.
        ASSERT_NEAR(Instance::FastSin(x + 4.0f * kPi), std::sin(x), 0.002f) << x;
    }
}

TEST_F(GFXParticleSystemInstanceTest, WithoutAutomaticStartNothingShowsUntilStartThenTheBurst)
{
    GFXParticleSystem* system = System([](GFXParticleSystem::Parameters& p) {
        // Takes away the automatic start that Plain sets, so the instance has to wait for Start.
        p.flags = 0;
        p.initialCount = 255;
    });
    Instance* instance = Make(system);
    EXPECT_TRUE(instance->HasFlag(Instance::kFlagStopped));
    Run(instance, 0.1f, 3);
    EXPECT_EQ(instance->GetParticleCount(), 0);
    EXPECT_EQ(instance->GetCapacity(), 0); // nothing allocated while stopped
    // Start asks for a reset, and that costs a frame: the first one clears the request and returns
    // false, the second emits the burst of 16.
    instance->Start();
    EXPECT_FALSE(instance->RunOneFrame(0.1f, false, &m_context)); // the reset
    EXPECT_FALSE(instance->HasFlag(Instance::kFlagResetRequested));
    EXPECT_TRUE(instance->RunOneFrame(0.1f, false, &m_context));
    EXPECT_EQ(instance->GetParticleCount(), 16);
    EXPECT_TRUE(instance->HasFlag(Instance::kFlagInitialBurstDone));
}

// A negative delay runs the system ahead by that time, so -2 shows as 2 seconds elapsed. The run
// is bounded at 60 seconds, which is what a delay of -1000000 gets, along with a warning.
TEST_F(GFXParticleSystemInstanceTest, NegativeStartDelayPreRunsBoundedAndWarnsOnce)
{
    struct Case
    {
        float delay, elapsed;
        bool warned;
    };
    for (const Case& c : {Case{-2.0f, 2.0f, false}, Case{-1e6f, 60.0f, true}})
    {
        LogCapture::Clear();
        GFXParticleSystem* system = System([&](GFXParticleSystem::Parameters& p) {
            p.startDelay = c.delay;
            p.generationRate = 255;
        });
        Instance* a = Make(system);
        Run(a, 0.05f);
        EXPECT_NEAR(a->GetElapsed(), c.elapsed + 0.05f, 1e-3f);
        EXPECT_GT(a->GetParticleCount(), 0);
        // A second instance of the same system must not warn again, so the count below stays at 1
        // in the long case.
        Run(Make(system), 0.05f);
        EXPECT_EQ(LogCapture::Warnings().size(), c.warned ? 1u : 0u);
    }
}

TEST_F(GFXParticleSystemInstanceTest, PauseMovesParticlesWithoutEmittingAndStopsTheClocksWhenEmpty)
{
    GFXParticleSystem* system = System([](GFXParticleSystem::Parameters& p) {
        // About half of the 16 particles allowed: a burst of 8, which is the count asserted below.
        p.initialCount = 128;
        p.generationRate = 255;
        p.life = 8;
    });
    Instance* instance = Make(system);
    Run(instance, 0.1f);
    const uint16_t count = instance->GetParticleCount();
    ASSERT_EQ(count, 8);
    const Vector3 before = instance->GetParticles()[0].position;
    instance->Pause();
    // The generation rate is at its highest, so an unchanged count shows that the pause holds
    // emission back while the particles go on moving.
    Run(instance, 0.1f);
    EXPECT_EQ(instance->GetParticleCount(), count);
    EXPECT_NE(instance->GetParticles()[0].position, before);
    Run(instance, 0.1f, 10); // every particle outlives its second
    EXPECT_EQ(instance->GetParticleCount(), 0);
    // With no particle left, further paused frames must leave the elapsed time at 0 instead of
    // adding to it.
    Run(instance, 0.1f, 3);
    EXPECT_EQ(instance->GetElapsed(), 0.0f);
    EXPECT_EQ(instance->GetParticleCount(), 0);
}

TEST_F(GFXParticleSystemInstanceTest, ContinuousEmissionSpawnsOnePerIntervalNeverAboveCapacity)
{
    GFXParticleSystem* system = System([](GFXParticleSystem::Parameters& p) {
        p.generationRate = 255;
        p.maxParticles = 128;
    });
    Instance* instance = Make(system);
    Run(instance, 1.0f); // the random start lies within the first second
    EXPECT_EQ(instance->GetParticleCount(), 0);
    // A frame emits what earlier frames have left owing, so a step of zero length is needed to see
    // it.
    Run(instance, 0.0f); // one second owed at 1/128 s each, the last one not yet due
    EXPECT_EQ(instance->GetParticleCount(), 127);
    // Ten seconds would owe 1280 particles at this rate, but the capacity of 128 caps the count.
    // With a life of about 31.9 seconds, none has died to make room.
    Run(instance, 10.0f);
    Run(instance, 0.0f);
    EXPECT_EQ(instance->GetParticleCount(), 128);
}

TEST_F(GFXParticleSystemInstanceTest, LifeGravityAndDragFollowTheirUnits)
{
    GFXParticleSystem* system = System([](GFXParticleSystem::Parameters& p) {
        p.initialCount = 255;
        p.maxParticles = 1;
        p.life = 8;
        p.gravity = -16;
        p.speed = 0;
    });
    Instance* instance = Make(system);
    // Sixteen steps of 1/16 add up to exactly 1 in binary, so the age equals the life. A particle
    // dies when its age exceeds its life, which takes the one step more that follows.
    Run(instance, 1.0f / 16.0f, 16);
    ASSERT_EQ(instance->GetParticleCount(), 1); // one second old: still alive
    // Negative gravity lifts: -16 gives +0.5 units per second after one second, so a unit is worth
    // 1/32.
    EXPECT_NEAR(instance->GetParticles()[0].velocity.y, 0.5f, 1e-5f);
    Run(instance, 1.0f / 16.0f);
    EXPECT_EQ(instance->GetParticleCount(), 0);

    GFXParticleSystem* dragging = System([](GFXParticleSystem::Parameters& p) {
        OneFromLine(p, kPi / 2.0f);
        p.speed = 128;
        // Negative friction speeds particles up. At -127 a frame multiplies the speed by 1 + age /
        // life, with no time step in it: after four frames that is 1 + 0.25 / 31.9, or about
        // 1.008.
        p.friction = -127;
    });
    Instance* fast = Make(dragging);
    Run(fast, 1.0f / 16.0f, 3);
    const float speed = fast->GetParticles()[0].velocity.Length();
    Run(fast, 1.0f / 16.0f);
    const Instance::Particle& q = fast->GetParticles()[0];
    EXPECT_NEAR(q.velocity.Length(), speed * (1.0f + q.age / q.life), 1e-4f);
}

TEST_F(GFXParticleSystemInstanceTest, EqualLastKeysKeepTheFirstColourSegment)
{
    GFXParticleSystem* system = System([](GFXParticleSystem::Parameters& p) {
        p.initialCount = 255;
        p.maxParticles = 1;
        p.life = 8;
        // Both middle keys sit at the end of the life, so the stretch from key 0 to key 1 fills it
        // and the stretches towards green have no length.
        p.keyTime1 = p.keyTime2 = 255;
        p.colorKeys[0] = 0x000000FF;
        p.colorKeys[1] = 0xFF0000FF;
        p.colorKeys[2] = p.colorKeys[3] = 0x00FF00FF;
    });
    Instance* instance = Make(system);
    uint8_t red = 0;
    // Stops at 15/16 of the one second of life, while the particle is still there to read. Red
    // climbs by about 16 a frame, from black towards full red.
    for (int i = 0; i < 15; ++i)
    {
        Run(instance, 1.0f / 16.0f);
        const GFXColor c = instance->GetParticles()[0].color;
        EXPECT_EQ(GFXColorGreen(c), 0);
        EXPECT_GT(GFXColorRed(c), red);
        red = GFXColorRed(c);
    }
}

TEST_F(GFXParticleSystemInstanceTest, KillBoxKillsNewParticlesAndEmptyCapacityEmitsNothing)
{
    GFXParticleSystem* system = System([](GFXParticleSystem::Parameters& p) { p.initialCount = 255; });
    Instance* boxed = Make(system);
    boxed->SetOptions(Instance::kOptionKillBox);
    // The box is applied in the frame that emits: 16 particles are due, yet none counts as living
    // or as emitted.
    boxed->SetKillBox(Box(Vector3(1, 1, 1), Vector3(2, 2, 2)));
    Run(boxed, 0.01f);
    EXPECT_EQ(boxed->GetParticleCount(), 0);
    EXPECT_EQ(boxed->GetEmittedThisFrame(), 0);

    Instance* none = Make(System([](GFXParticleSystem::Parameters& p) {
        p.initialCount = 255;
        p.generationRate = 255;
        // With no room at all the particle array stays null, so code that reads it has to look at
        // the count first.
        p.maxParticles = 0;
    }));
    Run(none, 0.1f, 5);
    EXPECT_EQ(none->GetCapacity(), 0);
    EXPECT_EQ(none->GetParticles(), nullptr);
    EXPECT_EQ(none->GetParticleCount(), 0);
}

TEST_F(GFXParticleSystemInstanceTest, UnknownEmitterShapeSpawnsAtTheEmitterWithOneWarning)
{
    GFXParticleSystem* system = System([](GFXParticleSystem::Parameters& p) {
        p.initialCount = 255;
        p.maxParticles = 4;
        // Not one of the known shapes. Such a system still emits, with the emitter's position
        // standing in for the shape.
        p.emitterShape = 9;
        p.speed = 0;
    });
    Instance* instance = Make(system);
    instance->SetEmitterPosition(Vector3(1, 2, 3));
    // With speed 0 and so short a step the particles have no time to drift, which lets the
    // positions be compared exactly.
    Run(instance, 0.0001f);
    ASSERT_EQ(instance->GetParticleCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(instance->GetParticles()[i].position, Vector3(1, 2, 3));
    // Another instance of the same system adds no second warning.
    Run(Make(system), 0.0001f);
    EXPECT_EQ(LogCapture::Warnings().size(), 1u);
}

TEST_F(GFXParticleSystemInstanceTest, EmitterRotationAndTransformPlaceParticles)
{
    Instance* rotated = Make(System([](GFXParticleSystem::Parameters& p) { OneFromLine(p, kPi / 2.0f); }));
    Quaternion quarter;
    Quaternion::SetAxisAngle(quarter, Vector3(0, 0, 1), kPi / 2.0f);
    rotated->SetEmitterRotation(quarter);
    // The step is tiny, so the velocity read below is in effect the one the particle was given at
    // birth.
    Run(rotated, 1e-6f);
    // q v q* turns +y a quarter about +z to -x.
    const Vector3 v = rotated->GetParticles()[0].velocity;
    EXPECT_NEAR(v.x, -8.0f, 1e-2f);
    EXPECT_NEAR(v.y, 0.0f, 1e-2f);

    Transform transform;
    transform.SetTranslation(Vector3(10, 0, 0), kSpaceGlobal);
    struct Case
    {
        uint32_t flags;
        float x;
    };
    // In global space the transform is applied when a particle is placed: 10 + 1 = 11. In local
    // space the stored position stays relative to the object, at 1.
    for (const Case& c : {Case{0, 11.0f}, Case{GFXParticleSystem::kFlagLocalSpace, 1.0f}})
    {
        Instance* placed = Make(System([&](GFXParticleSystem::Parameters& p) {
                                    OneFromLine(p, kPi / 2.0f);
                                    p.speed = 0;
                                    p.flags |= c.flags;
                                }),
                                &transform);
        placed->SetEmitterPosition(Vector3(1, 0, 0));
        Run(placed, 1e-6f);
        EXPECT_NEAR(placed->GetParticles()[0].position.x, c.x, 1e-4f);
    }
}

TEST_F(GFXParticleSystemInstanceTest, CollisionsSlideOrKill)
{
    struct Case
    {
        uint32_t flags;
        bool colliders, terrain;
        int count;
    };
    // The scene and the terrain are each tried with and without death on contact; the count says
    // whether the particle should survive.
    const Case cases[] = {
        {GFXParticleSystem::kFlagSceneCollision, true, false, 1},
        {GFXParticleSystem::kFlagSceneCollision | GFXParticleSystem::kFlagDieOnCollision, true, false, 0},
        {GFXParticleSystem::kFlagTerrainCollision, false, true, 1},
        {GFXParticleSystem::kFlagTerrainCollision | GFXParticleSystem::kFlagDieOnCollision, false, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        // Set before the instance is made, since Make already runs a frame against this context.
        m_context.colliders = c.colliders;
        m_context.terrain = c.terrain;
        m_context.terrainHeight = 0.5f;
        m_context.rayCasts = 0;
        // Falling straight down at 8 units per second from 0.05 above the floor.
        Instance* instance = Make(System([&](GFXParticleSystem::Parameters& p) {
            OneFromLine(p, -kPi / 2.0f);
            p.flags |= c.flags;
        }));
        instance->SetEmitterPosition(Vector3(0, 0.05f, 0));
        Run(instance, 1e-4f); // spawned, not yet at the floor
        // Unhindered, the particle would fall 0.8 and end near -0.75, well below both the floor
        // and the terrain.
        Run(instance, 0.1f);
        ASSERT_EQ(instance->GetParticleCount(), c.count);
        // Ties ray casts to the scene cases: the terrain is asked for its height and must not cost
        // a cast.
        EXPECT_EQ(m_context.rayCasts > 0, c.colliders);
        if (c.count)
        {
            const Instance::Particle& q = instance->GetParticles()[0];
            // Sliding removes the part of the velocity along the normal. The fall was straight
            // down, so nothing is left of it.
            EXPECT_NEAR(q.velocity.y, 0.0f, 1e-3f);
            if (c.terrain)
            {
                // Terrain also lifts the particle onto its surface, here from below to 0.5.
                EXPECT_FLOAT_EQ(q.position.y, 0.5f);
            }
        }
    }
}

TEST_F(GFXParticleSystemInstanceTest, AmbientColourModulatesTheKeys)
{
    // Channels multiply as fractions of 255: red 0xFF by 0x80 gives 0x80, green 0xFF by 0xFF
    // stays, blue by 0 vanishes, and alpha 0x80 by 0xFF stays 0x80.
    m_context.ambient = 0x80FF00FF;
    Instance* instance = Make(System([](GFXParticleSystem::Parameters& p) {
        p.initialCount = 255;
        p.maxParticles = 1;
        p.colorKeys[0] = 0xFFFFFF80;
        p.flags |= GFXParticleSystem::kFlagAmbientModulated;
    }));
    // Next to no time passes, so the colour is still that of key 0.
    Run(instance, 1e-6f);
    EXPECT_EQ(instance->GetParticles()[0].color, 0x80FF0080u);
}

TEST_F(GFXParticleSystemInstanceTest, FieldsPushByTheirOwnSpaceCopies)
{
    // A resting particle one unit along +x from the field's centre, in the
    // object's space and, through the transform, in global space.
    Transform transform;
    transform.SetTranslation(Vector3(10, 0, 0), kSpaceGlobal);
    const float dt = 0.1f;
    const float damped = 1.0f / 1.05f; // each vortex term at distance 1
    struct Case
    {
        GFXParticleField::Kind kind;
        uint8_t attractorShape;
        bool enabled;
        uint32_t space;
        Vector3 velocity;
    };
    // At distance 1 the attractor adds half the time step towards the centre, 0.1 / 2 = 0.05. The
    // vortex terms come to about -0.045, 0.048 and 0.048. Shape 1 and a disabled field must leave
    // the particle at rest.
    const Case cases[] = {
        {GFXParticleField::kKindAttractor, 0, true, 0, Vector3(-0.05f, 0, 0)},
        {GFXParticleField::kKindAttractor, 0, true, GFXParticleSystem::kFlagLocalSpace, Vector3(-0.05f, 0, 0)},
        {GFXParticleField::kKindAttractor, 1, true, 0, Vector3()},
        {GFXParticleField::kKindAttractor, 0, false, 0, Vector3()},
        // Pulled in, lifted along the axis and turned about it towards +z.
        {GFXParticleField::kKindVortex, 0, true, 0, Vector3(-damped * damped, damped, damped) * (dt / 2.0f)},
        {GFXParticleField::kKindVortex, 0, true, GFXParticleSystem::kFlagLocalSpace,
         Vector3(-damped * damped, damped, damped) * (dt / 2.0f)},
    };
    for (const Case& c : cases)
    {
        // The casts make the small integers print as numbers; a uint8_t would be streamed as a
        // character.
        SCOPED_TRACE(testing::Message() << int(c.kind) << " shape " << int(c.attractorShape) << " space " << c.space);
        GFXParticleField* field = GFXParticleField::Create(c.kind);
        // A copy taken from the wrong space would sit ten units away.
        field->SetPosition(Vector3(0, 0, 0), Vector3(10, 0, 0));
        field->SetAttractorShape(c.attractorShape);
        field->SetEnabled(c.enabled);
        Instance* instance = Make(System([&](GFXParticleSystem::Parameters& p) {
                                      OneFromLine(p, 0.0f);
                                      p.speed = 0;
                                      p.flags |= c.space;
                                  }),
                                  &transform);
        // Makes the distance 1 in both spaces: the particle is at 1 with the field at 0 locally,
        // and at 11 with the field at 10 globally.
        instance->SetEmitterPosition(Vector3(1, 0, 0));
        instance->AddField(field);
        // The instance has to keep a reference of its own, since the field is still used by the
        // frame below.
        field->Release();
        Run(instance, dt);
        ASSERT_EQ(instance->GetParticleCount(), 1);
        const Vector3 v = instance->GetParticles()[0].velocity;
        EXPECT_NEAR(v.x, c.velocity.x, 1e-5f);
        EXPECT_NEAR(v.y, c.velocity.y, 1e-5f);
        EXPECT_NEAR(v.z, c.velocity.z, 1e-5f);
    }

    // Turbulence: each axis takes the noise of the other two coordinates.
    GFXParticleField* turbulence = GFXParticleField::Create(GFXParticleField::kKindTurbulence);
    turbulence->SetFrequency(2.0f);
    Instance* stirred = Make(System([](GFXParticleSystem::Parameters& p) {
        OneFromLine(p, 0.0f);
        p.speed = 0;
    }));
    // Three different coordinates, so that a mixed-up axis would change the result.
    stirred->SetEmitterPosition(Vector3(0.3f, 0.6f, 0.9f));
    stirred->AddField(turbulence);
    turbulence->Release();
    Run(stirred, dt);
    const Vector3 v = stirred->GetParticles()[0].velocity;
    EXPECT_NEAR(v.x, ComputeFractalNoise(0.6f, 0.9f, 2.0f) * dt, 1e-6f);
    EXPECT_NEAR(v.y, ComputeFractalNoise(0.3f, 0.9f, 2.0f) * dt, 1e-6f);
    EXPECT_NEAR(v.z, ComputeFractalNoise(0.3f, 0.6f, 2.0f) * dt, 1e-6f);
    // Guards the three checks above, which would also pass if the noise and the velocity were both
    // zero.
    EXPECT_NE(v, Vector3());
}

TEST_F(GFXParticleSystemInstanceTest, BoundingBoxOfOneParticleWidensAtOnceAndShrinksByTheBlend)
{
    // Local space: the box follows the transform while the particle stays put.
    Transform transform;
    Instance* instance = Make(System([](GFXParticleSystem::Parameters& p) {
                                  OneFromLine(p, 0.0f);
                                  p.maxParticles = 2; // one particle, one free slot
                                  // Half of a maximum of 2 is one particle, which leaves a slot in
                                  // the array that holds no live particle.
                                  p.initialCount = 128;
                                  p.speed = 0;
                                  p.flags |= GFXParticleSystem::kFlagLocalSpace;
                              }),
                              &transform);
    instance->SetEmitterPosition(Vector3(1, 2, 3));
    Run(instance, 1e-6f);
    ASSERT_EQ(instance->GetParticleCount(), 1);
    // Largest size key 1.0, times 1.44; the samples must not reach past the one particle.
    instance->UpdateBoundingBox(1.0f);
    // Held by value, because the second update replaces the instance's box and both are compared
    // below.
    const Box wide = instance->GetBoundingBox();
    EXPECT_NEAR(wide.min.x, 1.0f - 1.44f, 1e-5f);
    EXPECT_NEAR(wide.max.y, 2.0f + 1.44f, 1e-5f);
    EXPECT_NEAR(wide.min.z, 3.0f - 1.44f, 1e-5f);

    transform.SetTranslation(Vector3(10, 0, 0), kSpaceGlobal);
    // The box around the moved particle runs from 9.56 to 12.44 in x. The upper side jumps there,
    // while the lower one goes half the way from -0.44, to 4.56.
    instance->UpdateBoundingBox(0.5f);
    const Box& moved = instance->GetBoundingBox();
    EXPECT_NEAR(moved.max.x, 11.0f + 1.44f, 1e-4f); // outward: at once
    EXPECT_NEAR(moved.min.x, wide.min.x + 0.5f * 10.0f, 1e-4f); // inward: half way
    EXPECT_NEAR(moved.min.y, wide.min.y, 1e-5f);
}

TEST_F(GFXParticleSystemInstanceTest, DragOnAParticleWithoutLifeLeftKeepsItsVelocityFinite)
{
    // A life of 0 that is not yet exceeded made the age ratio 0 / 0.
    Instance* instance = Make(System([](GFXParticleSystem::Parameters& p) {
        OneFromLine(p, kPi / 2.0f);
        p.life = 0;
        p.friction = 64;
    }));
    // The age stays at 0, which does not exceed the life of 0, so the particle lives on and the
    // drag has to cope with a zero life.
    instance->SetLifeTimeFactor(std::numeric_limits<float>::infinity()); // ages nothing
    Run(instance, 0.01f, 2);
    ASSERT_EQ(instance->GetParticleCount(), 1);
    const Vector3 v = instance->GetParticles()[0].velocity;
    EXPECT_TRUE(std::isfinite(v.y));
    // The particle set out at 8, so drag must still have slowed it and not merely been skipped.
    EXPECT_LT(v.y, 8.0f);
}

TEST_F(GFXParticleSystemInstanceTest, ObjectRecordRoundTripsTheSystemAndTheEmitter)
{
    GFXParticleSystem* made = System([](GFXParticleSystem::Parameters&) {});
    made->SetName(String("made"));
    WriteHomeFile("Resources/Particles/fire.par", ""); // makes the folder
    ASSERT_TRUE(made->Save(String((m_home + "Resources/Particles/fire.par").c_str())));
    // Loaded through the factory under the file's name, because the record refers to its system by
    // name and loading looks it up again. The reference obtained here is released in TearDown.
    GFXParticleSystem* fire = static_cast<GFXParticleSystem*>(
        m_factory->GetResource(kResourceTypeParticleSystem, String("fire"), String(), false));
    ASSERT_NE(fire, nullptr);
    m_systems.push_back(fire);
    Instance* source = Make(fire);
    source->SetEmitterPosition(Vector3(1, 2, 3));
    // A unit quaternion, as 0.36 + 0.64 = 1, with w as the last argument.
    const Quaternion rotation(0.0f, 0.6f, 0.0f, 0.8f);
    source->SetEmitterRotation(rotation);

    // Copies the saved bytes into the buffer of a second file and loads from that; with /dev/null
    // as the target nothing reaches the disk. EXPECT is used because ASSERT cannot stand in a
    // function that returns a value.
    auto roundTrip = [](const Instance& from, Instance& to) {
        File file;
        EXPECT_TRUE(file.OpenForSave("/dev/null", true, 64));
        EXPECT_TRUE(from.Save(file));
        File back;
        EXPECT_TRUE(back.OpenForSave("/dev/null", true, 64));
        back.GetBuffer().SetSize(0);
        back.GetBuffer().AddData(file.GetSize(), file.GetData());
        return to.Load(back);
    };
    Instance* copy = Make(nullptr);
    EXPECT_TRUE(roundTrip(*source, *copy));
    // Compares pointers: the name must lead back to the same loaded system and not to a second
    // copy of it.
    EXPECT_EQ(copy->GetParticleSystem(), fire);
    EXPECT_EQ(copy->GetEmitterPosition(), Vector3(1, 2, 3));
    EXPECT_EQ(copy->GetEmitterRotation().w, 0.8f);
    ResourceRefList refs;
    EXPECT_TRUE(copy->GetReferencedResources(kResourceTypeAll, refs, false));
    ASSERT_EQ(refs.GetCount(), 1u);
    EXPECT_EQ(refs[0].type, kResourceTypeParticleSystem);

    // Without a system the record names none, and reading it sets none.
    Instance* empty = Make(nullptr);
    // Load reports false when the record names no system, although the bytes themselves were
    // written and read as usual.
    EXPECT_FALSE(roundTrip(*Make(nullptr), *empty));
    EXPECT_EQ(empty->GetParticleSystem(), nullptr);
}

} // namespace
