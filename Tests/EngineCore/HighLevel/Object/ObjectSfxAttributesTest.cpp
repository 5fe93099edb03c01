/*
 * Checks the effect attributes of an object, which hold particle system instances, polygon trail
 * instances and three kinds of particle field. The fixture saves a small particle system to disk
 * and loads it through the resource factory as m_fire, which most tests then instantiate. Tests
 * drive the attributes by calling OnObjectRunOneFrame directly and then read instance counts,
 * field values, visibility and bounds. Save and load go through Saved and LoadInto, which move
 * whole records as byte strings. The last test lets steps run on the updater thread instead of the
 * calling one.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleAttractorField.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleTurbulenceField.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleVortexField.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "SceneFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Orrery::EngineCore;

namespace {

typedef GFXParticleSystemInstance Instance;

class ObjectSfxAttributesTest : public SceneFixture::Test
{
protected:
    void SetUp() override
    {
        SceneFixture::Test::SetUp();
        // A fixed seed makes the particles the same on every run.
        Math::SetRandomSeed(4242);
        m_object = New(Object::kTypeSfx, 1);
        // "fire" on disk: a burst of 32 long-lived particles.
        GFXParticleSystem* made = Memory::New<GFXParticleSystem>(kMemCategoryParticles);
        GFXParticleSystem::Parameters& p = made->GetParameters();
        // Keeping the steps on the main thread lets tests read particle counts and elapsed time
        // right after a frame call. The updater test builds its own system without this flag.
        p.flags = GFXParticleSystem::kFlagAutomaticStart | GFXParticleSystem::kFlagMainThreadOnly;
        // The burst asks for 255 particles but maxParticles caps it, so 32 are alive after it.
        p.initialCount = 255;
        p.maxParticles = 32;
        p.life = 255;
        // The name differs from the file name on purpose to the lookup: the factory call below
        // asks for "fire", the name of the file.
        made->SetName(String("made"));
        WriteHomeFile("Resources/Particles/fire.par", "");
        EXPECT_TRUE(made->Save(String((m_home + "Resources/Particles/fire.par").c_str())));
        // Dropping the saved object leaves the tests with the system that the factory read from
        // disk.
        made->Release();
        m_fire = static_cast<GFXParticleSystem*>(
            m_factory->GetResource(kResourceTypeParticleSystem, String("fire"), String(), false));
        // A failed assertion returns from SetUp and skips the test body, but TearDown still runs,
        // which is why it checks both pointers for null.
        ASSERT_NE(m_fire, nullptr);
    }
    void TearDown() override
    {
        if (m_object)
            m_object->Release();
        if (m_fire)
            m_fire->Release();
        SceneFixture::Test::TearDown();
    }

    // Requires an object created with kTypeSfx, since the cast pointer is dereferenced unchecked.
    // The reference is valid until that object is released.
    static ObjectSfxAttributes& Sfx(Object* object)
    {
        return *static_cast<ObjectSfxAttributes*>(object->GetAttributes(Object::kTypeSfx));
    }
    ObjectSfxAttributes& Sfx() const { return Sfx(m_object); }

    // Returns the record with its section length in front, ready to be given to LoadInto. EXPECT
    // is used because ASSERT cannot appear in a function that returns a value.
    static std::string Saved(ObjectSfxAttributes& sfx)
    {
        File file;
        EXPECT_TRUE(file.OpenForSave("/dev/null", true, 64));
        EXPECT_TRUE(sfx.Save(file));
        return std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    }
    static bool LoadInto(ObjectSfxAttributes& sfx, const std::string& bytes, uint8_t version)
    {
        File file;
        EXPECT_TRUE(file.OpenForSave("/dev/null", true, 64));
        // The buffer is emptied first so that the given bytes are its whole content when Load
        // reads it.
        file.GetBuffer().SetSize(0);
        file.GetBuffer().AddData(static_cast<uint32_t>(bytes.size()), bytes.data());
        return sfx.Load(file, version);
    }

    Object* m_object = nullptr;
    GFXParticleSystem* m_fire = nullptr;
};

TEST_F(ObjectSfxAttributesTest, FieldsReachOnlyTheInstancesPresentWhenTheyAreAdded)
{
    ObjectSfxAttributes& sfx = Sfx();
    // Each kind of field has its own list and the add calls return the index in that list, so the
    // first attractor and the first vortex are both 0.
    EXPECT_EQ(sfx.AddParticleAttractorField(0), 0);
    EXPECT_EQ(sfx.AddParticleVortexField(), 0);
    Instance* later = sfx.CreateParticleSystemInstance(m_fire);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->GetTransform(), &m_object->GetTransform());
    EXPECT_EQ(later->GetFieldCount(), 0u);

    // Neither loaded nor copied instances receive the fields.
    const std::string record = Saved(sfx);
    // Load appends to what is there: the record holds one instance and sfx already has one, which
    // makes two. The pointer named later stays usable as index 0.
    ASSERT_TRUE(LoadInto(sfx, record, Object::kRecordVersion));
    ASSERT_EQ(sfx.GetParticleSystemInstanceCount(), 2u);
    EXPECT_EQ(sfx.GetParticleSystemInstanceAt(1)->GetParticleSystem(), m_fire);
    EXPECT_EQ(sfx.GetParticleSystemInstanceAt(1)->GetFieldCount(), 0u);
    Object* copy = New(Object::kTypeSfx, 2);
    // The copy takes over both instances but not the field lists, and its instances follow the
    // transform of the copy, not that of the source.
    ASSERT_TRUE(copy->Copy(*m_object, false));
    EXPECT_EQ(Sfx(copy).GetParticleSystemInstanceCount(), 2u);
    EXPECT_EQ(Sfx(copy).GetParticleAttractorFieldCount(), 0u);
    EXPECT_EQ(Sfx(copy).GetParticleSystemInstanceAt(0)->GetFieldCount(), 0u);
    EXPECT_EQ(Sfx(copy).GetParticleSystemInstanceAt(0)->GetTransform(), &copy->GetTransform());
    copy->Release();

    // A field added now reaches both; removing it detaches and frees it.
    EXPECT_EQ(sfx.AddParticleTurbulenceField(), 0);
    EXPECT_EQ(later->GetFieldCount(), 1u);
    EXPECT_EQ(sfx.GetParticleSystemInstanceAt(1)->GetFieldCount(), 1u);
    // Three references: one from the attributes' own list and one from each of the two instances.
    EXPECT_EQ(sfx.GetParticleTurbulenceFieldAt(0)->GetReferenceCount(), 3u);
    sfx.RemoveParticleTurbulenceFieldAt(5); // past the list: nothing
    sfx.RemoveParticleTurbulenceFieldAt(0);
    EXPECT_EQ(sfx.GetParticleTurbulenceFieldCount(), 0u);
    EXPECT_EQ(later->GetFieldCount(), 0u);

    // Index 1, because the vortex added at the start is still listed although no instance ever
    // received it.
    EXPECT_EQ(sfx.AddParticleVortexField(), 1);
    // Clears both vortices, the one that reached no instance and the one just attached to both.
    sfx.RemoveAllParticleVortexFields();
    EXPECT_EQ(sfx.GetParticleVortexFieldCount(), 0u);
    EXPECT_EQ(later->GetFieldCount(), 0u);
}

TEST_F(ObjectSfxAttributesTest, SettersClampDampingsFloorTheFrequencyAndKeepTheRest)
{
    ObjectSfxAttributes& sfx = Sfx();
    sfx.AddParticleAttractorField(7);
    sfx.AddParticleVortexField();
    sfx.AddParticleTurbulenceField();
    // These references point into the live fields, so they show each later setter call without
    // being fetched again. They hold as long as no field is removed.
    const GFXParticleField::Values& a = sfx.GetParticleAttractorFieldAt(0)->GetValues();
    const GFXParticleField::Values& v = sfx.GetParticleVortexFieldAt(0)->GetValues();
    const GFXParticleField::Values& t = sfx.GetParticleTurbulenceFieldAt(0)->GetValues();
    // New fields: kind, enabled, strength 1, vortex defaults, frequency 1.
    EXPECT_EQ(a.kind, GFXParticleField::kKindAttractor);
    EXPECT_EQ(a.attractorShape, 7);
    EXPECT_EQ(v.kind, GFXParticleField::kKindVortex);
    EXPECT_EQ(t.kind, GFXParticleField::kKindTurbulence);
    EXPECT_TRUE(a.enabled && v.enabled && t.enabled);
    EXPECT_EQ(a.strength, 1.0f);
    EXPECT_EQ(v.radialPull, 1.0f);
    EXPECT_EQ(v.axialDamping, 0.05f);
    EXPECT_EQ(v.localAxis, Vector3(0, 1, 0));
    EXPECT_EQ(t.frequency, 1.0f);

    // All the float setters share this signature, so one table can hold them as member pointers.
    typedef void (ObjectSfxAttributes::*Setter)(uint32_t, float);
    struct Case
    {
        const char* name;
        Setter set;
        // Points at the value inside the field that the setter should change, to be read after
        // each call.
        const float* stored;
        float given, expected;
    };
    // Strengths, speeds, pull and drop are stored as given, negative or large. Dampings are
    // clamped to 0..1, so 3 becomes 1, -1 becomes 0 and 0.25 stays. The frequency has a lower
    // bound of 1e-6 that also catches 0 and negative input.
    const Case cases[] = {
        {"attractor strength", &ObjectSfxAttributes::SetParticleAttractorFieldStrength, &a.strength, -40.0f, -40.0f},
        {"vortex strength", &ObjectSfxAttributes::SetParticleVortexFieldStrength, &v.strength, 1e6f, 1e6f},
        {"turbulence strength", &ObjectSfxAttributes::SetParticleTurbulenceFieldStrength, &t.strength, -2.0f, -2.0f},
        {"orbital speed", &ObjectSfxAttributes::SetParticleVortexFieldOrbitalSpeed, &v.orbitalSpeed, -3.0f, -3.0f},
        {"radial pull", &ObjectSfxAttributes::SetParticleVortexFieldRadialPull, &v.radialPull, 50.0f, 50.0f},
        {"axial drop", &ObjectSfxAttributes::SetParticleVortexFieldAxialDrop, &v.axialDrop, -0.5f, -0.5f},
        {"orbital damping high", &ObjectSfxAttributes::SetParticleVortexFieldOrbitalSpeedDamping, &v.orbitalDamping,
         3.0f, 1.0f},
        {"radial damping low", &ObjectSfxAttributes::SetParticleVortexFieldRadialPullDamping, &v.radialDamping, -1.0f,
         0.0f},
        {"axial damping inside", &ObjectSfxAttributes::SetParticleVortexFieldAxialDropDamping, &v.axialDamping, 0.25f,
         0.25f},
        {"frequency floored", &ObjectSfxAttributes::SetParticleTurbulenceFieldFrequency, &t.frequency, -5.0f, 1e-6f},
        {"frequency zero", &ObjectSfxAttributes::SetParticleTurbulenceFieldFrequency, &t.frequency, 0.0f, 1e-6f},
        {"frequency kept", &ObjectSfxAttributes::SetParticleTurbulenceFieldFrequency, &t.frequency, 3.5f, 3.5f},
    };
    // The rows run in order on the same three fields. Each list holds a single field, so index 0
    // is valid and index 1 is just past the end.
    for (const Case& c : cases)
    {
        (sfx.*c.set)(0, c.given);
        EXPECT_EQ(*c.stored, c.expected) << c.name;
        // An index past the list changes nothing.
        (sfx.*c.set)(1, 123.0f);
        EXPECT_EQ(*c.stored, c.expected) << c.name;
    }
    sfx.SetParticleAttractorFieldPointPosition(0, Vector3(1, 2, 3));
    sfx.SetParticleVortexFieldPosition(0, Vector3(4, 5, 6));
    EXPECT_EQ(a.localPosition, Vector3(1, 2, 3));
    EXPECT_EQ(v.localPosition, Vector3(4, 5, 6));
}

TEST_F(ObjectSfxAttributesTest, FieldWorldPointsFollowTheWholePlacementAndTheAxisIgnoresTheMove)
{
    ObjectSfxAttributes& sfx = Sfx();
    sfx.AddParticleAttractorField(0);
    sfx.AddParticleVortexField();
    sfx.AddParticleTurbulenceField();
    // The turbulence field gets no position of its own, so its world point is expected at the
    // object's position.
    sfx.SetParticleAttractorFieldPointPosition(0, Vector3(1, 1, 1));
    sfx.SetParticleVortexFieldPosition(0, Vector3(1, 0, 0));
    // Scale (2, 3, 4), a quarter turn about Z ((x, y) -> (y, -x)), then a move by (10, 20, 30).
    Transform& transform = m_object->GetTransform();
    transform.SetScale(Vector3(2, 3, 4));
    Quaternion turn;
    Quaternion::SetAxisAngle(turn, Vector3(0, 0, 1), 1.5707964f);
    transform.SetRotation(turn, kSpaceGlobal);
    transform.SetTranslation(Vector3(10, 20, 30), kSpaceGlobal);
    // Brings the object's world placement up to date before the frame call derives the field
    // points from it.
    m_object->Update(true);

    sfx.OnObjectRunOneFrame(0.1f);
    // The quarter turn is inexact in float, so the points are compared within 1e-4 per component.
    auto near = [](const Vector3& got, const Vector3& want) {
        return std::fabs(got.x - want.x) < 1e-4f && std::fabs(got.y - want.y) < 1e-4f &&
               std::fabs(got.z - want.z) < 1e-4f;
    };
    const GFXParticleField::Values& a = sfx.GetParticleAttractorFieldAt(0)->GetValues();
    const GFXParticleField::Values& v = sfx.GetParticleVortexFieldAt(0)->GetValues();
    const GFXParticleField::Values& t = sfx.GetParticleTurbulenceFieldAt(0)->GetValues();
    // (1, 1, 1) scaled (2, 3, 4), turned (3, -2, 4), moved.
    EXPECT_TRUE(near(a.globalPosition, Vector3(13, 18, 34)));
    // (1, 0, 0) scales to (2, 0, 0), turns to (0, -2, 0) and moves to (10, 18, 30).
    EXPECT_TRUE(near(v.globalPosition, Vector3(10, 18, 30)));
    EXPECT_TRUE(near(t.globalPosition, Vector3(10, 20, 30)));
    // (0, 1, 0) stretched by 3 and turned onto +x: a unit axis, not moved.
    EXPECT_TRUE(near(v.globalAxis, Vector3(1, 0, 0)));
    // The local values must stay as set, since the next frame computes the world values from them
    // again.
    EXPECT_EQ(v.localAxis, Vector3(0, 1, 0));
    EXPECT_EQ(a.localPosition, Vector3(1, 1, 1));
}

TEST_F(ObjectSfxAttributesTest, TheSceneFactorScalesTheStepAndLiveParticlesMakeTheObjectVisible)
{
    // The object has to be in the scene for the scene's particle time factor to apply to its
    // steps.
    ASSERT_TRUE(m_scene->AddObject(m_object));
    ObjectSfxAttributes& sfx = Sfx();
    // Nothing to run: nothing visible.
    sfx.OnObjectRunOneFrame(0.1f);
    EXPECT_FALSE(sfx.IsVisible());
    Box box;
    EXPECT_FALSE(sfx.GetBoundingBox(box));

    // An instance without a system never shows anything.
    Instance* quiet = sfx.CreateParticleSystemInstance(nullptr);
    // With no particles the instance still adds its emitter position to the bounds, which gives a
    // box of a single point. An object without instances has no box at all.
    quiet->SetEmitterPosition(Vector3(0, 5, 0));
    for (int i = 0; i < 3; ++i)
        sfx.OnObjectRunOneFrame(0.1f);
    EXPECT_FALSE(sfx.IsVisible());
    EXPECT_TRUE(sfx.GetBoundingBox(box));
    EXPECT_EQ(box.min, Vector3(0, 5, 0));
    EXPECT_EQ(box.max, Vector3(0, 5, 0));

    Instance* fire = sfx.CreateParticleSystemInstance(m_fire);
    fire->MarkRendered();
    sfx.OnObjectRunOneFrame(0.1f); // buffers
    sfx.OnObjectRunOneFrame(0.1f); // the burst
    // The first frame only prepares the buffers, so it takes a second one before the burst of 32
    // exists and the object becomes visible.
    EXPECT_EQ(fire->GetParticleCount(), 32);
    EXPECT_TRUE(sfx.IsVisible());

    // Factor 0: the step still runs, at dt 0.
    m_scene->GetRenderSettings().particlesFrameTimeFactor = 0.0f;
    sfx.OnObjectRunOneFrame(0.1f);
    // Still 0.1: the buffer frame added no time, the burst frame added 0.1 and this frame adds 0.1
    // * 0 = 0.
    EXPECT_FLOAT_EQ(fire->GetElapsed(), 0.1f);
    EXPECT_TRUE(fire->HasFlag(Instance::kFlagFrontRefreshed));
    EXPECT_TRUE(sfx.IsVisible());

    m_scene->GetRenderSettings().particlesFrameTimeFactor = 0.5f;
    // Cleared by hand so that finding the flag set again below proves that the step marked the
    // bounds as stale.
    m_object->ClearStateFlag(Object::kStateBoundingVolumesStale);
    sfx.OnObjectRunOneFrame(0.1f);
    // Half of the 0.1 step is added to the previous 0.1, giving 0.15.
    EXPECT_FLOAT_EQ(fire->GetElapsed(), 0.15f);
    EXPECT_TRUE(sfx.IsVisible());
    EXPECT_TRUE(m_object->GetState() & Object::kStateBoundingVolumesStale);
    EXPECT_TRUE(sfx.GetBoundingBox(box));
    // The object's box joins the boxes of its instances: it reaches the fire's minimum x and still
    // covers the quiet instance's point at y = 5.
    EXPECT_TRUE(box.min.x <= fire->GetBoundingBox().min.x && box.max.y >= 5.0f);

    // A reinit empties the instances and clears the flag.
    sfx.OnObjectReinit();
    // The instances themselves survive the reinit, so fire can still be read and reports no
    // particles.
    EXPECT_FALSE(sfx.IsVisible());
    EXPECT_EQ(fire->GetParticleCount(), 0);
    // Undoes AddObject before TearDown releases the object.
    m_scene->RemoveObject(m_object, false);
}

TEST_F(ObjectSfxAttributesTest, RecordsDropMissingResourcesAndReadTrailsFromVersion25)
{
    // A trail of all-zero items and no texture.
    WriteHomeFile("Resources/Trails/smoke.tra", ResourceFixture::Header("RkX", 1) + std::string(35, '\0'));
    GFXPolygonTrail* smoke = static_cast<GFXPolygonTrail*>(
        m_factory->GetResource(kResourceTypePolygonTrail, String("smoke"), String(), false));
    ASSERT_NE(smoke, nullptr);
    // A system whose file does not exist.
    GFXParticleSystem* ghost = Memory::New<GFXParticleSystem>(kMemCategoryParticles);
    // The system has a name to be saved under, but no file with that name is ever written, so a
    // load cannot resolve it.
    ghost->SetName(String("ghost"));
    ObjectSfxAttributes& sfx = Sfx();
    sfx.CreateParticleSystemInstance(ghost);
    // The instance holds its own reference, so the system stays available for the search and the
    // save below. The same goes for the trail released further down.
    ghost->Release();
    sfx.CreateParticleSystemInstance(m_fire)->SetEmitterPosition(Vector3(1, 2, 3));
    GFXPolygonTrailInstance* trail = sfx.CreatePolygonTrailInstance(smoke);
    smoke->Release();
    trail->SetEdgePoints(Vector3(1, 0, 0), Vector3(-1, 0, 0));
    ResourceRefList refs;
    EXPECT_TRUE(sfx.SearchReferencedResources(kResourceTypeAll, refs, false, false));
    // Two particle systems and one trail; the trail has no texture that would add a fourth.
    EXPECT_EQ(refs.GetCount(), 3u);
    const std::string record = Saved(sfx);

    Object* loaded = New(Object::kTypeSfx, 3);
    ObjectSfxAttributes& back = Sfx(loaded);
    // A missing resource does not fail the load. Its instance is dropped, the rest is read on, and
    // the object is marked as having a load problem.
    EXPECT_TRUE(LoadInto(back, record, Object::kRecordVersion));
    ASSERT_EQ(back.GetParticleSystemInstanceCount(), 1u);
    // The fire instance was second in the source and moves up to index 0 because the one before it
    // was dropped.
    EXPECT_EQ(back.GetParticleSystemInstanceAt(0)->GetParticleSystem(), m_fire);
    EXPECT_EQ(back.GetParticleSystemInstanceAt(0)->GetEmitterPosition(), Vector3(1, 2, 3));
    ASSERT_EQ(back.GetPolygonTrailInstanceCount(), 1u);
    EXPECT_EQ(back.GetPolygonTrailInstanceAt(0)->GetEdgePointB(), Vector3(-1, 0, 0));
    // Loaded trails are tied to the transform of the object they were loaded into.
    EXPECT_EQ(back.GetPolygonTrailInstanceAt(0)->GetTransform(), &loaded->GetTransform());
    EXPECT_TRUE(loaded->HasLoadProblem());
    // The same record read as version 24 stops after the systems.
    Object* old = New(Object::kTypeSfx, 4);
    // Reading succeeds although the trail part is left unread, so bytes that remain in a section
    // are no error.
    EXPECT_TRUE(LoadInto(Sfx(old), record, 24));
    EXPECT_EQ(Sfx(old).GetParticleSystemInstanceCount(), 1u);
    EXPECT_EQ(Sfx(old).GetPolygonTrailInstanceCount(), 0u);
    old->Release();
    loaded->Release();

    // A section without its trail count is cut short from version 25 on.
    File file;
    ASSERT_TRUE(file.OpenForSave("/dev/null", true, 64));
    file.BeginWriteSection();
    // A count of zero particle systems is the whole section. Version 24 needs nothing more, while
    // version 25 looks for a trail count and runs out of bytes.
    file.WriteUInt8(0);
    file.EndWriteSection();
    const std::string systemsOnly(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    loaded = New(Object::kTypeSfx, 5);
    EXPECT_TRUE(LoadInto(Sfx(loaded), systemsOnly, 24));
    EXPECT_FALSE(LoadInto(Sfx(loaded), systemsOnly, 25));
    loaded->Release();
}

TEST_F(ObjectSfxAttributesTest, ThreeHundredInstancesSaveAs255WithAWarning)
{
    ObjectSfxAttributes& sfx = Sfx();
    for (int i = 0; i < 300; ++i)
        ASSERT_NE(sfx.CreateParticleSystemInstance(m_fire), nullptr);
    // The instance count takes one byte in the record, so 255 is the most it can state. The
    // remaining 300 - 255 = 45 are left out and named in the warning.
    const std::string record = Saved(sfx);
    EXPECT_TRUE(Logged('W', "Object 1: only 255 of 300 particle systems saved, 45 left out"));
    Object* loaded = New(Object::kTypeSfx, 2);
    EXPECT_TRUE(LoadInto(Sfx(loaded), record, Object::kRecordVersion));
    EXPECT_EQ(Sfx(loaded).GetParticleSystemInstanceCount(), 255u);
    // This also shows that count and content agree. Had the other 45 instances been written as
    // well, the reader would take their bytes for the trail count.
    EXPECT_EQ(Sfx(loaded).GetPolygonTrailInstanceCount(), 0u);
    loaded->Release();
}

// Steps on the Kernel's updater thread while fields go and the object is
// destroyed: clean under the address and thread sanitizers.
TEST_F(ObjectSfxAttributesTest, FieldsAndInstancesGoSafelyWhileStepsRunOnTheUpdater)
{
    GFXParticleSystem* threaded = Memory::New<GFXParticleSystem>(kMemCategoryParticles);
    GFXParticleSystem::Parameters& p = threaded->GetParameters();
    // Without kFlagMainThreadOnly the steps go to the updater thread.
    p.flags = GFXParticleSystem::kFlagAutomaticStart;
    p.initialCount = 255;
    p.generationRate = 255;
    // The limit lies well above the burst of 255, so particles keep being generated over the
    // frames and each step has real work.
    p.maxParticles = 2000;
    p.life = 255;
    GFXParticleSystemUpdater* updater = m_kernel->GetParticleSystemUpdater();
    ASSERT_NE(updater, nullptr);
    // The loop has few checks of its own. Repeating it gives the threads many different timings,
    // and a fault would show as a crash or a sanitizer report.
    for (int round = 0; round < 20; ++round)
    {
        Object* object = New(Object::kTypeSfx, 100 + round);
        ObjectSfxAttributes& sfx = Sfx(object);
        for (int i = 0; i < 3; ++i)
            sfx.CreateParticleSystemInstance(threaded)->MarkRendered();
        sfx.AddParticleAttractorField(0);
        sfx.AddParticleVortexField();
        sfx.AddParticleTurbulenceField();
        for (int frame = 0; frame < 4; ++frame)
        {
            // Moving the object each frame changes the field positions that are passed on to the
            // instances.
            object->GetTransform().SetTranslation(Vector3(static_cast<float>(frame), 0, 0), kSpaceGlobal);
            object->Update(true);
            sfx.OnObjectRunOneFrame(0.05f);
            // Removed while a step may read the instance; re-added for the next frame.
            sfx.RemoveParticleVortexFieldAt(0);
            sfx.AddParticleVortexField();
        }
        sfx.RemoveAllParticleAttractorFields();
        // Odd rounds destroy the middle of the three instances first, and even rounds leave all
        // three to the release of the object, so both ways of ending an instance are exercised.
        if (round % 2)
            sfx.DestroyParticleSystemInstanceAt(1);
        object->Release(); // with steps possibly in flight
    }
    // Waits for steps that are still running before the test gives up its own reference to the
    // system they work on.
    updater->WaitForCompletion();
    threaded->Release();
}

} // namespace
