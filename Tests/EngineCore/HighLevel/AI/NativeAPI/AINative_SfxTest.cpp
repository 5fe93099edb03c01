// The sfx natives (emitters, fields, trails) through the native table.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleAttractorField.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleTurbulenceField.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleVortexField.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "NativeFixture.h"
#include "SfxScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

typedef GFXParticleSystemInstance Instance;

// Writes a vector as three %g numbers joined by commas, the form in which Call returns three
// results, so the two texts can be compared directly.
std::string Text3(const Vector3& v)
{
    char text[96];
    std::snprintf(text, sizeof(text), "%g,%g,%g", v.x, v.y, v.z);
    return text;
}

// m_moved: sfx, at (0, 5, 0) without parent, rotation or scale, two
// emitters of "Sparks" (stepped on the main thread) and two trails;
// m_turned: sfx, the child of a moved, turned and scaled parent, itself
// turned and scaled, with one emitter; m_empty: sfx with nothing; m_bare: no
// attributes.
class AINative_SfxTest : public SfxScene::Test<NativeFixture::Test>
{
protected:
    // The objects are built after the scene's own SetUp, since m_system and m_trail come from
    // there. A fatal failure in the base returns from the base alone, so it is asked for before
    // going on.
    void SetUp() override
    {
        SfxScene::Test<NativeFixture::Test>::SetUp();
        if (HasFatalFailure())
            return;
        // Passing kTypeSfx gives the object its sfx attributes from the start, so Sfx() can be
        // used on it at once.
        m_moved = NewPlainObject(100, Object::kTypeSfx);
        m_moved->GetTransform().SetTranslation(Vector3(0.0f, 5.0f, 0.0f), kSpaceParent);
        m_moved->GetTransform().Update();
        for (int i = 0; i < 2; ++i)
        {
            // The emitters of m_moved and m_turned are instances of the same m_system, so a change
            // to the system's parameters concerns them all, while the factors set by the natives
            // belong to one instance.
            Instance* instance = Sfx(m_moved).CreateParticleSystemInstance(m_system);
            ASSERT_NE(instance, nullptr);
            // Without an updater the step runs inside RunOneFrame, so its results can be read as
            // soon as the call returns. The threaded test sets an updater of its own.
            instance->SetUpdater(nullptr);
            ASSERT_NE(Sfx(m_moved).CreatePolygonTrailInstance(m_trail), nullptr);
        }

        m_turned = NewTurnedSfx(101, 102);
        ASSERT_NE(m_turned, nullptr);
        Instance* turned = Sfx(m_turned).CreateParticleSystemInstance(m_system);
        ASSERT_NE(turned, nullptr);
        turned->SetUpdater(nullptr);

        m_empty = NewPlainObject(103, Object::kTypeSfx);
        m_bare = NewPlainObject(104);
        Begin();
    }
    // Dereferences without a check, so the index has to be 0 or 1, the two emitters made in SetUp;
    // the same holds for Trail.
    Instance& Emitter(uint32_t index) { return *Sfx(m_moved).GetParticleSystemInstanceAt(index); }
    GFXPolygonTrailInstance& Trail(uint32_t index) { return *Sfx(m_moved).GetPolygonTrailInstanceAt(index); }
    Value Moved() { return ObjectHandle(m_moved); }
    Value Turned() { return ObjectHandle(m_turned); }
    // One drawn frame of every emitter of m_moved, on the main thread.
    void Step()
    {
        // The 2 is the number of emitters made in SetUp.
        for (uint32_t i = 0; i < 2; ++i)
        {
            // The emitter is marked as rendered before it is run, and again for each frame, so
            // that the step counts as one of a visible emitter.
            Emitter(i).MarkRendered();
            Emitter(i).RunOneFrame(0.1f, false, nullptr);
        }
    }
    // What the setters may touch on m_moved, to see that nothing changed.
    std::string Dump()
    {
        std::string text;
        // Emitters and trails share one loop because m_moved has two of each.
        for (uint32_t i = 0; i < 2; ++i)
        {
            const Instance& e = Emitter(i);
            const Quaternion& q = e.GetEmitterRotation();
            char line[512];
            // The values are read from the instance and not through the natives, so they appear as
            // stored: a speed factor that scripts see as 1 is written as 8 here.
            std::snprintf(line, sizeof(line), "%s %g %g %g %g|%g %g %g %g %g %u %u %u|%s %s %s %g|",
                          Text3(e.GetEmitterPosition()).c_str(), q.x, q.y, q.z, q.w, e.GetUniformScale(),
                          e.GetGenerationRateFactor(), e.GetLifeTimeFactor(), e.GetSpeedFactor(),
                          e.GetInitialCountFactor(), e.GetMaxCountLimit(), e.GetOptions(), e.GetFlags(),
                          Text3(e.GetKillBox().min).c_str(), Text3(e.GetKillBox().max).c_str(),
                          Text3(e.GetCustomForce()).c_str(), e.GetOpacity());
            text += line;
            const GFXPolygonTrailInstance& t = Trail(i);
            text += Text3(t.GetEdgePointA()) + " " + Text3(t.GetEdgePointB()) + " " +
                    std::to_string(t.GetFlags()) + "|";
        }
        const ObjectSfxAttributes& sfx = Sfx(m_moved);
        // The three counts stand next to each other without a separator; one field of each kind
        // gives "111".
        text += std::to_string(sfx.GetParticleAttractorFieldCount()) +
                std::to_string(sfx.GetParticleVortexFieldCount()) +
                std::to_string(sfx.GetParticleTurbulenceFieldCount());
        // The loops over fields follow the current counts, so a field added or removed by mistake
        // changes both the counts and the text after them.
        for (uint32_t i = 0; i < sfx.GetParticleVortexFieldCount(); ++i)
        {
            const GFXParticleField::Values& v = sfx.GetParticleVortexFieldAt(i)->GetValues();
            text += " " + std::to_string(v.strength) + Text3(v.localPosition) + std::to_string(v.radialDamping);
        }
        for (uint32_t i = 0; i < sfx.GetParticleAttractorFieldCount(); ++i)
        {
            const GFXParticleField::Values& v = sfx.GetParticleAttractorFieldAt(i)->GetValues();
            text += " " + std::to_string(v.strength) + Text3(v.localPosition);
        }
        for (uint32_t i = 0; i < sfx.GetParticleTurbulenceFieldCount(); ++i)
        {
            const GFXParticleField::Values& v = sfx.GetParticleTurbulenceFieldAt(i)->GetValues();
            text += " " + std::to_string(v.strength) + " " + std::to_string(v.frequency);
        }
        return text;
    }

    Object* m_moved = nullptr;
    Object* m_turned = nullptr;
    Object* m_empty = nullptr;
    Object* m_bare = nullptr;
};

// Each case writes a value to emitter 1 and reads it back through the matching getter. Emitter 0
// is left alone, so its defaults can be checked at the end.
TEST_F(AINative_SfxTest, FactorsAreLimitedAndReadBackAsScriptsSeeThem)
{
    struct Case
    {
        const char* set;
        const char* get;
        Value given;
        const char* read;
    };
    // Generation rate and opacity are held to 0..1. Speed, scale and initial count have a lower
    // bound of 0, and values above 1 pass. Life time stops at 0.0001, and a text that isn't a
    // number counts as 0 and ends there too. The count limit drops the fraction and keeps 16 bits:
    // 70000 - 65536 = 4464, and -1 gives 65535.
    const Case cases[] = {
        {"sfx.setParticleEmitterGenerationRateAt", "sfx.getParticleEmitterGenerationRateAt", Number(2.0f), "1"},
        {"sfx.setParticleEmitterGenerationRateAt", "sfx.getParticleEmitterGenerationRateAt", Number(-1.0f), "0"},
        {"sfx.setParticleEmitterGenerationRateAt", "sfx.getParticleEmitterGenerationRateAt", Number(0.25f), "0.25"},
        {"sfx.setParticleEmitterInitialSpeedFactorAt", "sfx.getParticleEmitterInitialSpeedFactorAt", Number(2.0f),
         "2"},
        {"sfx.setParticleEmitterInitialSpeedFactorAt", "sfx.getParticleEmitterInitialSpeedFactorAt", Number(-2.0f),
         "0"},
        {"sfx.setParticleEmitterLifeTimeFactorAt", "sfx.getParticleEmitterLifeTimeFactorAt", Number(0.0f), "0.0001"},
        {"sfx.setParticleEmitterLifeTimeFactorAt", "sfx.getParticleEmitterLifeTimeFactorAt", Text("abc"), "0.0001"},
        {"sfx.setParticleEmitterLifeTimeFactorAt", "sfx.getParticleEmitterLifeTimeFactorAt", Number(3.0f), "3"},
        {"sfx.setParticleEmitterUniformScaleAt", "sfx.getParticleEmitterUniformScaleAt", Number(-1.0f), "0"},
        {"sfx.setParticleEmitterUniformScaleAt", "sfx.getParticleEmitterUniformScaleAt", Number(2.5f), "2.5"},
        {"sfx.setParticleEmitterInitialCountFactorAt", "sfx.getParticleEmitterInitialCountFactorAt", Number(-2.0f),
         "0"},
        {"sfx.setParticleEmitterInitialCountFactorAt", "sfx.getParticleEmitterInitialCountFactorAt", Number(4.0f), "4"},
        {"sfx.setParticleEmitterOpacityAt", "sfx.getParticleEmitterOpacityAt", Number(2.0f), "1"},
        {"sfx.setParticleEmitterOpacityAt", "sfx.getParticleEmitterOpacityAt", Number(-2.0f), "0"},
        {"sfx.setParticleEmitterMaxCountLimitAt", "sfx.getParticleEmitterMaxCountLimitAt", Number(70000.0f), "4464"},
        {"sfx.setParticleEmitterMaxCountLimitAt", "sfx.getParticleEmitterMaxCountLimitAt", Number(-1.0f), "65535"},
        {"sfx.setParticleEmitterMaxCountLimitAt", "sfx.getParticleEmitterMaxCountLimitAt", Number(100.9f), "100"},
    };
    for (const Case& c : cases)
    {
        Call(c.set, {Moved(), Number(1.0f), c.given});
        EXPECT_EQ(Call(c.get, {Moved(), Number(1.0f)}), c.read) << c.set << " " << Describe(c.given);
    }
    // Set again because the last speed case above left the factor at 0.
    Call("sfx.setParticleEmitterInitialSpeedFactorAt", {Moved(), Number(1.0f), Number(2.0f)});
    // The instance holds 2 * 8 = 16 and the getter divides by 8 again, which is why the case above
    // reads "2".
    EXPECT_EQ(Emitter(1).GetSpeedFactor(), 16.0f) << "kept eight times the factor";
    EXPECT_EQ(Emitter(0).GetSpeedFactor(), 8.0f) << "the other emitter keeps its own";
    // Emitter 0 was never given a limit, so this is the one a new emitter of this system has.
    EXPECT_EQ(Call("sfx.getParticleEmitterMaxCountLimitAt", {Moved(), Number(0.0f)}), "8192");
}

// Points, directions and rotations are each converted differently before they are stored, so each
// kind gets its own check.
TEST_F(AINative_SfxTest, PlacementIsConvertedIntoLocalSpace)
{
    struct Case
    {
        const char* name;
        Value space;
        const char* stored; // translation, then custom force
    };
    // m_moved is only translated: points lose the move, directions keep it all.
    const Case cases[] = {
        {"local", Number(2.0f), "1,6,0"},  {"seven", Number(7.0f), "1,6,0"},
        {"global", Number(0.0f), "1,1,0"}, {"parent", Number(1.0f), "1,1,0"},
        {"nil", Nil(), "1,1,0"},
    };
    // The cases run on one emitter, and each call overwrites both values of the case before.
    for (const Case& c : cases)
    {
        // The point (1,6,0) loses the object's move of (0,5,0) in global and parent space and
        // becomes (1,1,0). In local space it is stored as given. A nil space gives the converted
        // result, and 7 is treated as local.
        Call("sfx.setParticleEmitterTranslationAt",
             {Moved(), Number(0.0f), Number(1.0f), Number(6.0f), Number(0.0f), c.space});
        EXPECT_EQ(Text3(Emitter(0).GetEmitterPosition()), c.stored) << c.name;
        // The force is a direction, so the object's move doesn't apply to it; without rotation or
        // scale it stays (1,6,0) in each space.
        Call("sfx.setParticleEmitterCustomForce",
             {Moved(), Number(0.0f), Number(1.0f), Number(6.0f), Number(0.0f), c.space});
        EXPECT_EQ(Text3(Emitter(0).GetCustomForce()), "1,6,0") << c.name;
        // The getter takes no space and returns the stored local force.
        EXPECT_EQ(Call("sfx.getParticleEmitterCustomForce", {Moved(), Number(0.0f)}), "1,6,0") << c.name;
    }

    Call("sfx.setParticleEmitterRotationAt", {Moved(), Number(0.0f), Number(0.0f), Number(0.0f), Number(0.0f),
                                              Number(2.0f)});
    const Quaternion& q = Emitter(0).GetEmitterRotation();
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    // No rotation is stored with w = -1, not 1. Both signs describe the same rotation, but the
    // sign is part of what the native writes, and the expected value below depends on it.
    EXPECT_EQ(q.w, -1.0f);

    // Parent space takes off only the object's own rotation.
    Quaternion given;
    // The native takes degrees while SetEulerAngles takes radians: 30 * 0.017453292 is about
    // 0.5236.
    Quaternion::SetEulerAngles(given, 30.0f * 0.017453292f, 0.0f, 0.0f);
    // Flipping w alone follows the native's sign, as with the -1 above. For a turn other than zero
    // this isn't just another sign of the same rotation: it stands for the opposite turn.
    given.w = -given.w;
    // The conjugate of a unit quaternion is its inverse, so this product takes off the object's
    // own rotation. The parent's rotation has no part in it, although m_turned has a turned
    // parent.
    const Quaternion expected = given * m_rotation.Conjugate();
    Call("sfx.setParticleEmitterRotationAt", {Turned(), Number(0.0f), Number(30.0f), Number(0.0f), Number(0.0f),
                                              Number(1.0f)});
    const Quaternion& r = Sfx(m_turned).GetParticleSystemInstanceAt(0)->GetEmitterRotation();
    // Compared within a tolerance because the native may round differently, yet component by
    // component, so a result with all signs flipped would fail.
    EXPECT_NEAR(r.x, expected.x, 1e-5f);
    EXPECT_NEAR(r.y, expected.y, 1e-5f);
    EXPECT_NEAR(r.z, expected.z, 1e-5f);
    EXPECT_NEAR(r.w, expected.w, 1e-5f);
}

TEST_F(AINative_SfxTest, EmittersStartPauseAndStopOneOrAll)
{
    // Masks out the instance's other flags. What is left reads 0 for running, 2 for paused and 3
    // for stopped, since stopping sets both bits.
    const uint16_t kStoppedOrPaused = Instance::kFlagStopped | Instance::kFlagPaused;
    // The lambda reads the flags anew at each call, so it shows the state after the latest native.
    auto states = [&]() {
        return std::to_string(Emitter(0).GetFlags() & kStoppedOrPaused) + "," +
               std::to_string(Emitter(1).GetFlags() & kStoppedOrPaused);
    };
    Call("sfx.stopAllParticleEmitters", {Moved()});
    EXPECT_EQ(states(), "3,3");
    Call("sfx.startParticleEmitterAt", {Moved(), Number(1.0f)});
    EXPECT_EQ(states(), "3,0");
    // Index 2 is the count, so neither emitter starts.
    Call("sfx.startParticleEmitterAt", {Moved(), Number(2.0f)});
    EXPECT_EQ(states(), "3,0");
    Call("sfx.startAllParticleEmitters", {Moved()});
    // Both emitters run at this point; pausing the first sets its paused bit and leaves the second
    // at 0.
    Call("sfx.pauseParticleEmitterAt", {Moved(), Number(0.0f)});
    EXPECT_EQ(states(), "2,0");
    Call("sfx.pauseAllParticleEmitters", {Moved()});
    EXPECT_EQ(states(), "2,2");
    // Stopping an emitter that is already paused adds the stopped bit: 2 becomes 3.
    Call("sfx.stopParticleEmitterAt", {Moved(), Number(1.0f)});
    EXPECT_EQ(states(), "2,3");
    // An object with sfx attributes but no emitters is a valid target: there is nothing to start,
    // and the native returns no result.
    EXPECT_EQ(Call("sfx.startAllParticleEmitters", {ObjectHandle(m_empty)}), "");
    EXPECT_EQ(Call("sfx.getParticleEmitterCount", {Moved()}), "2");
    EXPECT_EQ(Call("sfx.getParticleEmitterCount", {ObjectHandle(m_empty)}), "0");
}

TEST_F(AINative_SfxTest, LiveParticlesAreReadBelowTheAliveCountOnly)
{
    Call("sfx.startAllParticleEmitters", {Moved()});
    // Two steps of 0.1 leave eight particles alive in emitter 0, which makes index 7 the last
    // valid one.
    Step();
    Step();
    EXPECT_EQ(Call("sfx.getParticleEmitterAliveParticleCountAt", {Moved(), Number(0.0f)}), "8");
    // The reference points into the emitter's particle array. It is read before any further step
    // or stop, either of which may change the particles.
    const GFXParticle& last = Emitter(0).GetParticles()[7];
    EXPECT_EQ(Call("sfx.getParticleEmitterAliveParticlePositionAt", {Moved(), Number(0.0f), Number(7.0f)}),
              Text3(last.position));
    // Written with %g to match the text form of a number returned by a native.
    char size[32];
    std::snprintf(size, sizeof(size), "%g", last.size);
    EXPECT_EQ(Call("sfx.getParticleEmitterAliveParticleSizeAt", {Moved(), Number(0.0f), Number(7.0f)}), size);
    // 8 is the first index past the living particles and 1e9 lies far beyond them. Both have to
    // give nil, one for each component of the position.
    for (float past : {8.0f, 1e9f})
    {
        EXPECT_EQ(Call("sfx.getParticleEmitterAliveParticlePositionAt", {Moved(), Number(0.0f), Number(past)}),
                  "nil,nil,nil");
        EXPECT_EQ(Call("sfx.getParticleEmitterAliveParticleSizeAt", {Moved(), Number(0.0f), Number(past)}), "nil");
    }
    Call("sfx.stopParticleEmitterAt", {Moved(), Number(0.0f)});
    // After the stop not even index 0 can be read, though it held a living particle just before.
    EXPECT_EQ(Call("sfx.getParticleEmitterAliveParticleSizeAt", {Moved(), Number(0.0f), Number(0.0f)}), "nil");
}

TEST_F(AINative_SfxTest, KillBoxOptionsAndName)
{
    EXPECT_EQ(Call("sfx.getParticleEmitterKillBoxAt", {Moved(), Number(0.0f)}), "-9999,-9999,-9999,9999,9999,9999");
    // The corners are stored as given and not sorted: the minimum x of 5 stays above the maximum x
    // of -5.
    Call("sfx.setParticleEmitterKillBoxAt",
         {Moved(), Number(0.0f), Number(5.0f), Number(1.0f), Number(2.0f), Number(-5.0f), Number(0.0f), Number(3.0f)});
    EXPECT_EQ(Call("sfx.getParticleEmitterKillBoxAt", {Moved(), Number(0.0f)}), "5,1,2,-5,0,3");

    // An option bit that neither native owns is set first, to show that they change their own bit
    // and keep the rest.
    Emitter(0).SetOptions(0x1);
    Call("sfx.setParticleEmitterUseKillBoxAt", {Moved(), Number(0.0f), Boolean(true)});
    Call("sfx.setParticleEmitterUseCustomForce", {Moved(), Number(0.0f), Boolean(true)});
    // 0x1 was there before, the kill box adds 0x2 and the custom force 0x4, which makes 0x7.
    EXPECT_EQ(Emitter(0).GetOptions(), 0x7);
    EXPECT_EQ(Call("sfx.getParticleEmitterUseKillBoxAt", {Moved(), Number(0.0f)}), "true");
    // Nil counts as false and clears the kill box bit: 0x7 becomes 0x5, with the custom force
    // still on.
    Call("sfx.setParticleEmitterUseKillBoxAt", {Moved(), Number(0.0f), Nil()});
    EXPECT_EQ(Emitter(0).GetOptions(), 0x5);
    EXPECT_EQ(Call("sfx.getParticleEmitterUseKillBoxAt", {Moved(), Number(0.0f)}), "false");
    EXPECT_EQ(Call("sfx.getParticleEmitterUseCustomForce", {Moved(), Number(0.0f)}), "true");

    // Call puts string results in single quotes, which tells a name from a number or nil.
    EXPECT_EQ(Call("sfx.getParticleEmitterNameAt", {Moved(), Number(1.0f)}), "'Sparks'");
}

// Attractor, vortex and turbulence fields sit in three separate lists, each with its own indices.
// The test looks at adding, limits, defaults and removal in each.
TEST_F(AINative_SfxTest, FieldListsAddRemoveAndKeepTheirLimits)
{
    const Value at0 = Number(0.0f);
    // The attractor's shape is cut to its low byte like a sensor's: 257 is stored as 1 and -1 as
    // 255.
    EXPECT_EQ(Call("sfx.addParticleAttractorField", {Moved(), Number(257.0f)}), "true");
    EXPECT_EQ(Call("sfx.addParticleAttractorField", {Moved(), Number(-1.0f)}), "true");
    EXPECT_EQ(Call("sfx.getParticleAttractorFieldShapeType", {Moved(), at0}), "1");
    EXPECT_EQ(Call("sfx.getParticleAttractorFieldShapeType", {Moved(), Number(1.0f)}), "255");
    // The strength marks the second field, so that it can be recognised after the first is removed
    // and it has moved to index 0.
    Call("sfx.setParticleAttractorFieldStrength", {Moved(), Number(1.0f), Number(-2.5f)});
    Call("sfx.removeParticleAttractorField", {Moved(), at0});
    EXPECT_EQ(Call("sfx.getParticleAttractorFieldCount", {Moved()}), "1");
    EXPECT_EQ(Call("sfx.getParticleAttractorFieldStrength", {Moved(), at0}), "-2.5");
    EXPECT_EQ(Call("sfx.getParticleAttractorFieldShapeType", {Moved(), at0}), "255");

    // Two fields of each kind make index 1 valid and index 2 the first past the list, as the cases
    // below need.
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(Call("sfx.addParticleVortexField", {Moved()}), "true");
        EXPECT_EQ(Call("sfx.addParticleTurbulenceField", {Moved()}), "true");
    }
    struct Case
    {
        const char* set;
        const char* get;
        float given;
        const char* read;
        // What the getter returns before the setter has been called, that is, the default of a new
        // field.
        const char* fresh;
    };
    // The dampings start at 0.05 and are held to 0..1. The frequency can't fall below 1e-06, so it
    // never reaches 0. Strengths, speed, pull and drop are stored as given, negative values
    // included.
    const Case cases[] = {
        {"sfx.setParticleVortexFieldRadialPullDamping", "sfx.getParticleVortexFieldRadialPullDamping", 3.0f, "1",
         "0.05"},
        {"sfx.setParticleVortexFieldOrbitalSpeedDamping", "sfx.getParticleVortexFieldOrbitalSpeedDamping", -1.0f, "0",
         "0.05"},
        {"sfx.setParticleVortexFieldAxialDropDamping", "sfx.getParticleVortexFieldAxialDropDamping", 0.5f, "0.5",
         "0.05"},
        {"sfx.setParticleVortexFieldStrength", "sfx.getParticleVortexFieldStrength", -3.0f, "-3", "1"},
        {"sfx.setParticleVortexFieldOrbitalSpeed", "sfx.getParticleVortexFieldOrbitalSpeed", 7.0f, "7", "1"},
        {"sfx.setParticleVortexFieldRadialPull", "sfx.getParticleVortexFieldRadialPull", -7.0f, "-7", "1"},
        {"sfx.setParticleVortexFieldAxialDrop", "sfx.getParticleVortexFieldAxialDrop", 9.0f, "9", "1"},
        {"sfx.setParticleTurbulenceFieldFrequency", "sfx.getParticleTurbulenceFieldFrequency", 0.0f, "1e-06", "1"},
        {"sfx.setParticleTurbulenceFieldStrength", "sfx.getParticleTurbulenceFieldStrength", -1.0f, "-1", "1"},
    };
    for (const Case& c : cases)
    {
        // The default has to be read before the set. Each case uses a different value of the
        // field, so an earlier case doesn't disturb it.
        EXPECT_EQ(Call(c.get, {Moved(), Number(1.0f)}), c.fresh) << c.get;
        Call(c.set, {Moved(), Number(1.0f), Number(c.given)});
        EXPECT_EQ(Call(c.get, {Moved(), Number(1.0f)}), c.read) << c.set;
        EXPECT_EQ(Call(c.get, {Moved(), Number(2.0f)}), "nil") << c.get << " at the count";
    }

    // Each list apart: removing a vortex leaves the turbulence fields, and
    // the other way round.
    Call("sfx.removeParticleVortexField", {Moved(), at0});
    // The -3 was set on the vortex at index 1, which moved down to 0 when the first one was
    // removed.
    EXPECT_EQ(Call("sfx.getParticleVortexFieldStrength", {Moved(), at0}), "-3");
    EXPECT_EQ(Call("sfx.getParticleTurbulenceFieldStrength", {Moved(), Number(1.0f)}), "-1");
    Call("sfx.removeAllParticleTurbulenceFields", {Moved()});
    EXPECT_EQ(Sfx(m_moved).GetParticleTurbulenceFieldCount(), 0u);
    EXPECT_EQ(Sfx(m_moved).GetParticleVortexFieldCount(), 1u);
    Call("sfx.removeParticleVortexField", {Moved(), Number(1.0f)});
    EXPECT_EQ(Sfx(m_moved).GetParticleVortexFieldCount(), 1u) << "an index at the count removes nothing";
    Call("sfx.removeAllParticleVortexFields", {Moved()});
    Call("sfx.removeAllParticleAttractorFields", {Moved()});
    // The counts are unsigned, so their sum is 0 only if both lists are empty.
    EXPECT_EQ(Sfx(m_moved).GetParticleVortexFieldCount() + Sfx(m_moved).GetParticleAttractorFieldCount(), 0u);
}

// m_turned has a moved, turned and scaled parent and a rotation and scale of its own, so a
// conversion that left out one of these would show.
TEST_F(AINative_SfxTest, FieldPositionsAreStoredLocallyAndReadInASpace)
{
    Call("sfx.addParticleAttractorField", {Turned(), Number(0.0f)});
    Call("sfx.addParticleVortexField", {Turned()});
    const Vector3 global(4.0f, -2.0f, 7.0f);
    // The position is given in global space, read back in the same space, and then looked at as
    // stored.
    Call("sfx.setParticleAttractorFieldPointPosition",
         {Turned(), Number(0.0f), Number(global.x), Number(global.y), Number(global.z), Number(0.0f)});
    // CallNative returns each result as its own string, so the components can be parsed and
    // compared with a tolerance; going there and back through several transforms doesn't return
    // the exact floats.
    const std::vector<std::string> back =
        CallNative("sfx.getParticleAttractorFieldPointPosition", {Turned(), Number(0.0f), Number(0.0f)});
    // Stops the test before back is indexed if the native returned a different number of results.
    ASSERT_EQ(back.size(), 3u);
    EXPECT_NEAR(std::stof(back[0]), global.x, 1e-3f);
    EXPECT_NEAR(std::stof(back[1]), global.y, 1e-3f);
    EXPECT_NEAR(std::stof(back[2]), global.z, 1e-3f);
    const Vector3 local = Sfx(m_turned).GetParticleAttractorFieldAt(0)->GetValues().localPosition;
    // The round trip above would also succeed if the position were stored unconverted, so the
    // stored value has to differ clearly from the one given.
    EXPECT_GT(std::fabs(local.x - global.x) + std::fabs(local.y - global.y), 0.1f) << "stored converted";
    // Space 2 returns the stored position without a conversion, so the texts match exactly.
    EXPECT_EQ(Call("sfx.getParticleAttractorFieldPointPosition", {Turned(), Number(0.0f), Number(2.0f)}),
              Text3(local));

    // Space 9 is out of range and is treated as local, so the position is stored as given.
    Call("sfx.setParticleVortexFieldPosition",
         {Turned(), Number(0.0f), Number(1.0f), Number(2.0f), Number(3.0f), Number(9.0f)});
    EXPECT_EQ(Text3(Sfx(m_turned).GetParticleVortexFieldAt(0)->GetValues().localPosition), "1,2,3");
    // m_moved has no attractor field, so index 0 is already past its list. The setter must not
    // create a field to hold the position.
    Call("sfx.setParticleAttractorFieldPointPosition",
         {Moved(), Number(0.0f), Number(1.0f), Number(2.0f), Number(3.0f), Number(0.0f)});
    EXPECT_EQ(Sfx(m_moved).GetParticleAttractorFieldCount(), 0u);
}

TEST_F(AINative_SfxTest, TrailsPlaceTheirAnchorsAndStartPauseAndStop)
{
    // Anchor 1 is the trail's edge point B and anchor 0 its edge point A. In local space the point
    // is stored as given.
    Call("sfx.setTrailAnchor1At", {Moved(), Number(0.0f), Number(0.0f), Number(5.0f), Number(0.0f), Number(2.0f)});
    EXPECT_EQ(Text3(Trail(0).GetEdgePointB()), "0,5,0");
    EXPECT_EQ(Text3(Trail(0).GetEdgePointA()), "0,0,0") << "the other anchor stays";
    // The same numbers in parent space name the object's own place: (0,5,0) less the move of
    // (0,5,0) is the origin.
    Call("sfx.setTrailAnchor1At", {Moved(), Number(0.0f), Number(0.0f), Number(5.0f), Number(0.0f), Number(1.0f)});
    EXPECT_EQ(Text3(Trail(0).GetEdgePointB()), "0,0,0");
    // In global space (2,5,0) loses the move and becomes (2,0,0). This is set on the second trail,
    // whose other anchor still has its initial (0,0,-1).
    Call("sfx.setTrailAnchor0At", {Moved(), Number(1.0f), Number(2.0f), Number(5.0f), Number(0.0f), Number(0.0f)});
    EXPECT_EQ(Text3(Trail(1).GetEdgePointA()), "2,0,0");
    EXPECT_EQ(Text3(Trail(1).GetEdgePointB()), "0,0,-1");

    const uint32_t kPaused = GFXPolygonTrailInstance::kFlagPaused;
    Call("sfx.startAllTrails", {Moved()});
    Call("sfx.pauseAllTrails", {Moved()});
    EXPECT_TRUE((Trail(0).GetFlags() & kPaused) && (Trail(1).GetFlags() & kPaused));
    // Index 2 is the count, so both trails stay paused.
    Call("sfx.startTrailAt", {Moved(), Number(2.0f)});
    EXPECT_TRUE((Trail(0).GetFlags() & kPaused) && (Trail(1).GetFlags() & kPaused));
    Call("sfx.startTrailAt", {Moved(), Number(1.0f)});
    EXPECT_EQ(Trail(1).GetFlags() & kPaused, 0u);
    EXPECT_NE(Trail(0).GetFlags() & kPaused, 0u);
    Call("sfx.stopTrailAt", {Moved(), Number(1.0f)});
    // A stopped trail carries the paused flag as well, so this flag alone doesn't tell stopping
    // from pausing.
    EXPECT_NE(Trail(1).GetFlags() & kPaused, 0u);
    Call("sfx.startAllTrails", {Moved()});
    // The flags of both trails are joined with or, so the result is 0 only if neither is paused.
    EXPECT_EQ((Trail(0).GetFlags() | Trail(1).GetFlags()) & kPaused, 0u);
    Call("sfx.stopAllTrails", {Moved()});
    EXPECT_TRUE((Trail(0).GetFlags() & kPaused) && (Trail(1).GetFlags() & kPaused));

    EXPECT_EQ(Call("sfx.getTrailCount", {Moved()}), "2");
    EXPECT_EQ(Call("sfx.getTrailCount", {ObjectHandle(m_bare)}), "0");
}

TEST_F(AINative_SfxTest, BadHandlesBareObjectsAndIndicesPastTheListGiveTheDefaults)
{
    // One field of each kind makes index 0 valid, so the bad handles are tried with an index that
    // would otherwise work, and 1 is the first index past each field list.
    Call("sfx.addParticleAttractorField", {Moved(), Number(0.0f)});
    Call("sfx.addParticleVortexField", {Moved()});
    Call("sfx.addParticleTurbulenceField", {Moved()});
    // Taken after the fields are added. The getters, counters and adders called next must not
    // change it either, since the first setter is already compared with it.
    const std::string before = Dump();
    const Value h = Moved();
    struct Getter
    {
        const char* name;
        const char* defaults;
        float past; // an index at the count of its list
    };
    // The emitter factors fall back to 1, and so does the count limit, although a real emitter
    // here starts at 8192. The kill box falls back to the same box a new emitter has. Field values
    // give nil, so a script can tell a missing field from one that holds 0.
    const Getter getters[] = {
        {"sfx.getParticleEmitterUniformScaleAt", "1", 2},
        {"sfx.getParticleEmitterGenerationRateAt", "1", 2},
        {"sfx.getParticleEmitterLifeTimeFactorAt", "1", 2},
        {"sfx.getParticleEmitterInitialSpeedFactorAt", "1", 2},
        {"sfx.getParticleEmitterInitialCountFactorAt", "1", 2},
        {"sfx.getParticleEmitterMaxCountLimitAt", "1", 2},
        {"sfx.getParticleEmitterOpacityAt", "1", 2},
        {"sfx.getParticleEmitterAliveParticleCountAt", "0", 2},
        {"sfx.getParticleEmitterAliveParticlePositionAt", "nil,nil,nil", 2},
        {"sfx.getParticleEmitterAliveParticleSizeAt", "nil", 2},
        {"sfx.getParticleEmitterKillBoxAt", "-9999,-9999,-9999,9999,9999,9999", 2},
        {"sfx.getParticleEmitterUseKillBoxAt", "false", 2},
        {"sfx.getParticleEmitterUseCustomForce", "false", 2},
        {"sfx.getParticleEmitterCustomForce", "0,0,0", 2},
        {"sfx.getParticleEmitterNameAt", "''", 2},
        {"sfx.getParticleAttractorFieldShapeType", "nil", 1},
        {"sfx.getParticleAttractorFieldStrength", "nil", 1},
        {"sfx.getParticleAttractorFieldPointPosition", "nil,nil,nil", 1},
        {"sfx.getParticleVortexFieldStrength", "nil", 1},
        {"sfx.getParticleVortexFieldOrbitalSpeed", "nil", 1},
        {"sfx.getParticleVortexFieldOrbitalSpeedDamping", "nil", 1},
        {"sfx.getParticleVortexFieldRadialPull", "nil", 1},
        {"sfx.getParticleVortexFieldRadialPullDamping", "nil", 1},
        {"sfx.getParticleVortexFieldAxialDrop", "nil", 1},
        {"sfx.getParticleVortexFieldAxialDropDamping", "nil", 1},
        {"sfx.getParticleTurbulenceFieldStrength", "nil", 1},
        {"sfx.getParticleTurbulenceFieldFrequency", "nil", 1},
    };
    for (const Getter& g : getters)
    {
        // The last number serves as the particle index or the space for the getters that take one.
        ExpectBadHandlesGive(g.name, {h, Number(0.0f), Number(0.0f)}, 0, g.defaults);
        EXPECT_EQ(Call(g.name, {ObjectHandle(m_bare), Number(0.0f), Number(0.0f)}), g.defaults) << g.name;
        EXPECT_EQ(Call(g.name, {h, Number(g.past), Number(0.0f)}), g.defaults) << g.name;
    }
    for (const char* counter :
         {"sfx.getParticleEmitterCount", "sfx.getParticleAttractorFieldCount", "sfx.getTrailCount"})
    {
        ExpectBadHandlesGive(counter, {h}, 0, "0");
        EXPECT_EQ(Call(counter, {ObjectHandle(m_bare)}), "0") << counter;
    }
    // An add has to report false when there is nothing to add to. On an object without sfx
    // attributes it doesn't create them, whereas sensor.add makes the sensor attributes.
    for (const char* adder :
         {"sfx.addParticleAttractorField", "sfx.addParticleVortexField", "sfx.addParticleTurbulenceField"})
    {
        ExpectBadHandlesGive(adder, {h, Number(0.0f)}, 0, "false");
        EXPECT_EQ(Call(adder, {ObjectHandle(m_bare), Number(0.0f)}), "false") << adder;
    }

    // Setters and actions: the past index is the first one past every list
    // here (two emitters and trails, one field of each kind).
    const char* setters[] = {
        "sfx.startParticleEmitterAt", "sfx.startAllParticleEmitters", "sfx.stopParticleEmitterAt",
        "sfx.stopAllParticleEmitters", "sfx.pauseParticleEmitterAt", "sfx.pauseAllParticleEmitters",
        "sfx.setParticleEmitterTranslationAt", "sfx.setParticleEmitterRotationAt",
        "sfx.setParticleEmitterUniformScaleAt", "sfx.setParticleEmitterGenerationRateAt",
        "sfx.setParticleEmitterLifeTimeFactorAt", "sfx.setParticleEmitterInitialSpeedFactorAt",
        "sfx.setParticleEmitterInitialCountFactorAt", "sfx.setParticleEmitterMaxCountLimitAt",
        "sfx.setParticleEmitterOpacityAt", "sfx.setParticleEmitterKillBoxAt", "sfx.setParticleEmitterUseKillBoxAt",
        "sfx.setParticleEmitterUseCustomForce", "sfx.setParticleEmitterCustomForce",
        "sfx.removeParticleAttractorField", "sfx.removeAllParticleAttractorFields",
        "sfx.setParticleAttractorFieldStrength", "sfx.setParticleAttractorFieldPointPosition",
        "sfx.removeParticleVortexField", "sfx.removeAllParticleVortexFields", "sfx.setParticleVortexFieldStrength",
        "sfx.setParticleVortexFieldOrbitalSpeed", "sfx.setParticleVortexFieldOrbitalSpeedDamping",
        "sfx.setParticleVortexFieldRadialPull", "sfx.setParticleVortexFieldRadialPullDamping",
        "sfx.setParticleVortexFieldAxialDrop", "sfx.setParticleVortexFieldAxialDropDamping",
        "sfx.setParticleVortexFieldPosition", "sfx.removeParticleTurbulenceField",
        "sfx.removeAllParticleTurbulenceFields", "sfx.setParticleTurbulenceFieldStrength",
        "sfx.setParticleTurbulenceFieldFrequency", "sfx.setTrailAnchor0At", "sfx.setTrailAnchor1At",
        "sfx.startTrailAt", "sfx.pauseTrailAt", "sfx.stopTrailAt", "sfx.startAllTrails", "sfx.pauseAllTrails",
        "sfx.stopAllTrails"};
    for (const char* setter : setters)
    {
        // Eight arguments are enough for the longest setter, the kill box, which takes the handle,
        // the index and six numbers. The shorter ones get more than they need.
        ExpectBadHandlesGive(setter, {h, Number(0.0f), Number(9.0f), Number(9.0f), Number(9.0f), Number(2.0f),
                                      Number(9.0f), Number(9.0f)},
                             0, "");
        Call(setter, {ObjectHandle(m_bare), Number(0.0f), Number(9.0f), Number(9.0f), Number(9.0f), Number(2.0f)});
        // Natives with "All" in their name take no index and would act on the real lists, so they
        // are tried with bad handles and the bare object alone.
        if (std::string(setter).find("All") == std::string::npos)
        {
            // The field lists hold one entry, and the emitters and trails two each, so the first
            // index past the list follows from the name.
            const float past = std::string(setter).find("Field") != std::string::npos ? 1.0f : 2.0f;
            Call(setter, {h, Number(past), Number(9.0f), Number(9.0f), Number(9.0f), Number(2.0f), Number(9.0f),
                          Number(9.0f)});
        }
        // Compared after each setter, so a failure names the one that changed something.
        EXPECT_EQ(Dump(), before) << setter;
    }
}

// The updater thread steps copies of the emitters' settings and fields taken
// when a step is queued, so natives may write, and add or remove fields,
// while a step is in flight.
TEST_F(AINative_SfxTest, SettersWhileTheUpdaterStepsAreSafe)
{
    // Made with Memory::New, so it has to be released with Memory::Delete at the end of the test.
    GFXParticleSystemUpdater* updater = Memory::New<GFXParticleSystemUpdater>(kMemCategoryNone);
    // The assignment replaces the system's other flags, and it concerns all instances of m_system.
    m_system->GetParameters().flags = GFXParticleSystem::kFlagAutomaticStart;
    // Emitter 0 alone is stepped by the updater; emitter 1 keeps none and isn't run in this test.
    Emitter(0).SetUpdater(updater);
    for (int frame = 0; frame < 20; ++frame)
    {
        Emitter(0).MarkRendered();
        // This queues a step, and the natives below follow without waiting, so they may run while
        // the updater thread is still working on it.
        Emitter(0).RunOneFrame(0.05f, false, nullptr);
        // The frame number is the value written by most of the setters, so after the loop the
        // results have to show the last frame, 19.
        const float f = static_cast<float>(frame);
        // f / 20 runs from 0 to 0.95 and stays within the limit of 1.
        Call("sfx.setParticleEmitterGenerationRateAt", {Moved(), Number(0.0f), Number(f / 20.0f)});
        Call("sfx.setParticleEmitterInitialSpeedFactorAt", {Moved(), Number(0.0f), Number(f)});
        // Switched on in even frames and off in odd ones, so it ends off after frame 19.
        Call("sfx.setParticleEmitterUseKillBoxAt", {Moved(), Number(0.0f), Boolean(frame % 2 == 0)});
        Call("sfx.setParticleEmitterKillBoxAt", {Moved(), Number(0.0f), Number(-f), Number(-f), Number(-f), Number(f),
                                                 Number(f), Number(f)});
        Call("sfx.setParticleEmitterCustomForce",
             {Moved(), Number(0.0f), Number(0.0f), Number(-f), Number(0.0f), Number(2.0f)});
        Call("sfx.setParticleEmitterTranslationAt",
             {Moved(), Number(0.0f), Number(f), Number(0.0f), Number(0.0f), Number(2.0f)});
        // The result isn't compared, because how many particles are alive depends on the steps
        // done so far. The call is here to read while a step may be running.
        Call("sfx.getParticleEmitterAliveParticlePositionAt", {Moved(), Number(0.0f), Number(0.0f)});
        // A field added, changed and removed a few frames later.
        if (frame % 3 == 0)
        {
            // Added in frames 0, 3, up to 18, before the setters below, so that index 0 exists in
            // each frame when they run.
            Call("sfx.addParticleVortexField", {Moved()});
            Call("sfx.addParticleAttractorField", {Moved(), Number(0.0f)});
        }
        Call("sfx.setParticleVortexFieldStrength", {Moved(), Number(0.0f), Number(f)});
        Call("sfx.setParticleAttractorFieldPointPosition",
             {Moved(), Number(0.0f), Number(f), Number(0.0f), Number(0.0f), Number(2.0f)});
        if (frame % 3 == 2)
        {
            // Removed in frames 2, 5, up to 17, after the setters. The fields added in frame 18
            // have no such frame after them, so one vortex and one attractor are left at the end.
            Call("sfx.removeParticleVortexField", {Moved(), Number(0.0f)});
            Call("sfx.removeAllParticleAttractorFields", {Moved()});
        }
    }
    // The order matters: first wait for the queued steps, then detach the emitter, then delete the
    // updater. Deleting earlier could take it away from a running step or leave the emitter with a
    // dangling pointer.
    updater->WaitForCompletion();
    Emitter(0).SetUpdater(nullptr);
    Memory::Delete(updater);
    // The setter stored 19 * 8 = 152 in the last frame, and the getter divides by 8 again.
    EXPECT_EQ(Call("sfx.getParticleEmitterInitialSpeedFactorAt", {Moved(), Number(0.0f)}), "19");
    EXPECT_EQ(Call("sfx.getParticleEmitterUseKillBoxAt", {Moved(), Number(0.0f)}), "false");
    EXPECT_EQ(Call("sfx.getParticleVortexFieldStrength", {Moved(), Number(0.0f)}), "19");
    // Just one vortex is left, the one added in frame 18, so index 1 is past the list.
    EXPECT_EQ(Call("sfx.getParticleVortexFieldStrength", {Moved(), Number(1.0f)}), "nil");
    // The position was given in local space, so it reads back in space 2 as the last frame wrote
    // it, x = 19.
    EXPECT_EQ(Call("sfx.getParticleAttractorFieldPointPosition", {Moved(), Number(0.0f), Number(2.0f)}), "19,0,0");
}

} // namespace
