/*
 * Runs the sfx script package against real objects: short script snippets go through Run, Result,
 * Results and Numbers, and the outcome is compared with the C++ state of the same particle
 * emitters, fields and trails. Most checks go both ways, written by script and read in C++ or
 * stepped in C++ and read by script, so a setter and getter that share a mistake do not hide it.
 * SetUp builds the scene afresh for each test, and the handles f, e and b tie script names to its
 * objects. Particles appear or change only when Step runs the emitters, so tests about live
 * particles call it before they read.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Sfx.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPIBinding.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleAttractorField.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleTurbulenceField.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleVortexField.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "ScriptAPIFixture.h"
#include "ScriptFileChecks.h"
#include "SfxScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

typedef GFXParticleSystemInstance Instance;

// Scripts reach: f, an sfx object with two emitters of the particle system
// "Sparks" and one trail of "Smoke", the child of a moved, rotated and
// scaled parent, itself rotated and scaled; e, an sfx object with nothing in
// it; b, a bare object.
class AIScriptAPI_SfxTest : public SfxScene::Test<ScriptAPIFixture::Test>
{
protected:
    // Builds in a fixed order: base scene, package, objects, script, handles. The names are bound
    // last, when the objects they point at exist and the script is open.
    void SetUp() override
    {
        SfxScene::Test<ScriptAPIFixture::Test>::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so without this test
        // the code would go on with a half-built scene.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Sfx::GetInstance()));
        m_sfx = NewTurnedSfx(100, 101);
        ASSERT_NE(m_sfx, nullptr);
        // Two emitters of one system, so that a test can show that a call with an index changes
        // one of them and leaves its neighbour as it was.
        for (int i = 0; i < 2; ++i)
        {
            Instance* instance = Sfx().CreateParticleSystemInstance(m_system);
            ASSERT_NE(instance, nullptr);
            instance->SetUpdater(nullptr);
        }
        ASSERT_NE(Sfx().CreatePolygonTrailInstance(m_trail), nullptr);
        m_empty = NewPlainObject(102, Object::kTypeSfx);
        // No type is passed here, so the object has no sfx attributes;
        // BadCallsGiveTheDefaultsOfEachRow relies on its type mask staying 0.
        m_bare = NewPlainObject(103);
        OpenWithUser();
        SetHandle("f", AIScriptHost::kHandleObject, m_sfx);
        SetHandle("e", AIScriptHost::kHandleObject, m_empty);
        SetHandle("b", AIScriptHost::kHandleObject, m_bare);
    }
    // Hides the base's Sfx(object) and fixes its argument to m_sfx, which is why the base version
    // has to be named in full.
    ObjectSfxAttributes& Sfx() { return SfxScene::Test<ScriptAPIFixture::Test>::Sfx(m_sfx); }
    // Dereferences the looked-up pointer without a test, so the index must be below the emitter
    // count, here 0 or 1.
    Instance& Emitter(uint32_t index) { return *Sfx().GetParticleSystemInstanceAt(index); }
    // One drawn frame of every emitter, stepping on the main thread.
    void Step()
    {
        for (uint32_t i = 0; i < Sfx().GetParticleSystemInstanceCount(); ++i)
        {
            Emitter(i).MarkRendered();
            Emitter(i).RunOneFrame(0.1f, false, nullptr);
        }
    }
    // The expressions must give exactly three numbers, in the order x, y, z. The size is asserted
    // first because the lines after it index the vector; on a mismatch only this helper returns
    // and the calling test goes on.
    void ExpectNear(const std::string& expressions, const Vector3& v, float tolerance = 1e-4f)
    {
        const std::vector<float> got = Numbers(expressions);
        ASSERT_EQ(got.size(), 3u) << expressions;
        EXPECT_NEAR(got[0], v.x, tolerance) << expressions;
        EXPECT_NEAR(got[1], v.y, tolerance) << expressions;
        EXPECT_NEAR(got[2], v.z, tolerance) << expressions;
    }

    // Sfx() and, through it, Emitter() and Step() work on m_sfx, so they may be called only after
    // SetUp has made the object.
    Object* m_sfx = nullptr;
    Object* m_empty = nullptr;
    Object* m_bare = nullptr;
};

TEST_F(AIScriptAPI_SfxTest, EmittersStartPauseAndStopOneOrAll)
{
    const uint16_t kStoppedOrPaused = Instance::kFlagStopped | Instance::kFlagPaused;
    // Writes the two state bits of both emitters as "first,second" and masks off the other flags,
    // so that these cannot disturb the comparison. Pausing alone reads as 2 and stopping as 3, so
    // a stopped emitter carries the paused bit as well.
    auto states = [&]() {
        return std::to_string(Emitter(0).GetFlags() & kStoppedOrPaused) + "," +
               std::to_string(Emitter(1).GetFlags() & kStoppedOrPaused);
    };
    Run("sfx.stopAllParticleEmitters(f)");
    EXPECT_EQ(states(), "3,3");
    // Starting clears both bits, from 3 to 0, and emitter 0 must stay at 3.
    Run("sfx.startParticleEmitterAt(f, 1)");
    EXPECT_EQ(states(), "3,0");
    Run("sfx.playParticleEmitterAt(f, 0)");
    EXPECT_EQ(states(), "0,0") << "play is start";
    Run("sfx.pauseParticleEmitterAt(f, 0)");
    EXPECT_EQ(states(), "2,0");
    // Emitter 0 is already paused at this point; pausing it again must leave it at 2 and not
    // toggle it.
    Run("sfx.pauseAllParticleEmitters(f)");
    EXPECT_EQ(states(), "2,2");
    // The last call uses index 2, which equals the emitter count. It must do nothing: emitter 1,
    // stopped just before, still reads 3.
    Run("sfx.startAllParticleEmitters(f) sfx.stopParticleEmitterAt(f, 1) sfx.startParticleEmitterAt(f, 2)");
    EXPECT_EQ(states(), "0,3");
    EXPECT_EQ(Result("sfx.getParticleEmitterCount(f)"), "2");

    // Stopping drops the live particles, pausing keeps them.
    Run("sfx.startAllParticleEmitters(f)");
    // Both emitters were started above, emitter 1 out of the stopped state, and after two frames
    // each must have 8 live particles.
    Step();
    Step();
    EXPECT_EQ(Results("sfx.getParticleEmitterAliveParticleCountAt(f, 0), sfx.getParticleEmitterAliveParticleCountAt(f, 1)"),
              (std::vector<std::string>{"8", "8"}));
    // No Step follows, so the drop from 8 to 0 on the stopped emitter must come from the stop call
    // itself and not from a later frame.
    Run("sfx.pauseParticleEmitterAt(f, 0) sfx.stopParticleEmitterAt(f, 1)");
    EXPECT_EQ(Results("sfx.getParticleEmitterAliveParticleCountAt(f, 0), sfx.getParticleEmitterAliveParticleCountAt(f, 1)"),
              (std::vector<std::string>{"8", "0"}));
}

TEST_F(AIScriptAPI_SfxTest, FactorsAreClampedAndReadBackAsWritten)
{
    // Each row writes a value and names the getter and the number it must then give. Factors are
    // held to a range, such as 2 to 1 for the generation rate, but the count limit is cut to 16
    // bits instead: 70000 - 65536 = 4464, -1 becomes 65535, and 100.9 loses its fraction.
    const struct
    {
        const char* set;
        const char* get;
        const char* read;
    } cases[] = {
        {"setParticleEmitterGenerationRateAt(f, 0, 2)", "getParticleEmitterGenerationRateAt(f, 0)", "1"},
        {"setParticleEmitterGenerationRateAt(f, 0, -1)", "getParticleEmitterGenerationRateAt(f, 0)", "0"},
        {"setParticleEmitterGenerationRateAt(f, 0, 0.25)", "getParticleEmitterGenerationRateAt(f, 0)", "0.25"},
        {"setParticleEmitterLifeTimeFactorAt(f, 0, 0)", "getParticleEmitterLifeTimeFactorAt(f, 0)", "0.0001"},
        {"setParticleEmitterLifeTimeFactorAt(f, 0, 3)", "getParticleEmitterLifeTimeFactorAt(f, 0)", "3"},
        {"setParticleEmitterInitialSpeedFactorAt(f, 0, 0.5)", "getParticleEmitterInitialSpeedFactorAt(f, 0)", "0.5"},
        {"setParticleEmitterInitialSpeedFactorAt(f, 0, -2)", "getParticleEmitterInitialSpeedFactorAt(f, 0)", "0"},
        {"setParticleEmitterInitialCountFactorAt(f, 0, -2)", "getParticleEmitterInitialCountFactorAt(f, 0)", "0"},
        {"setParticleEmitterInitialCountFactorAt(f, 0, 4)", "getParticleEmitterInitialCountFactorAt(f, 0)", "4"},
        {"setParticleEmitterUniformScaleAt(f, 0, -1)", "getParticleEmitterUniformScaleAt(f, 0)", "0"},
        {"setParticleEmitterUniformScaleAt(f, 0, 2.5)", "getParticleEmitterUniformScaleAt(f, 0)", "2.5"},
        {"setParticleEmitterMaxCountLimitAt(f, 0, 70000)", "getParticleEmitterMaxCountLimitAt(f, 0)", "4464"},
        {"setParticleEmitterMaxCountLimitAt(f, 0, -1)", "getParticleEmitterMaxCountLimitAt(f, 0)", "65535"},
        {"setParticleEmitterMaxCountLimitAt(f, 0, 100.9)", "getParticleEmitterMaxCountLimitAt(f, 0)", "100"},
        {"setParticleEmitterOpacityAt(f, 0, 2)", "getParticleEmitterOpacityAt(f, 0)", "1"},
        {"setParticleEmitterOpacityAt(f, 0, -2)", "getParticleEmitterOpacityAt(f, 0)", "0"},
        // NaN goes to the bound.
        {"setParticleEmitterLifeTimeFactorAt(f, 0, 0/0)", "getParticleEmitterLifeTimeFactorAt(f, 0)", "0.0001"},
        {"setParticleEmitterUniformScaleAt(f, 0, 0/0)", "getParticleEmitterUniformScaleAt(f, 0)", "0"},
    };
    for (const auto& c : cases)
    {
        Run(std::string("sfx.") + c.set);
        // The expected text is parsed to a float with strtof, so a value such as 0.0001 is rounded
        // to float before the exact comparison.
        EXPECT_EQ(Numbers(std::string("sfx.") + c.get), std::vector<float>{std::strtof(c.read, nullptr)}) << c.set;
    }
    // The last life time row wrote NaN, so this reads the lower bound from the C++ side and shows
    // that the bound itself is stored, not just reported by the getter.
    EXPECT_FLOAT_EQ(Emitter(0).GetLifeTimeFactor(), 0.0001f);
    Run("sfx.setParticleEmitterInitialSpeedFactorAt(f, 0, 0.5)");
    // 0.5 * 8 = 4. Emitter 1 was not written, and its 8 is the script's default factor of 1 times
    // the same eight.
    EXPECT_FLOAT_EQ(Emitter(0).GetSpeedFactor(), 4.0f) << "kept eight times the script's factor";
    EXPECT_FLOAT_EQ(Emitter(1).GetSpeedFactor(), 8.0f) << "the other emitter keeps its own";
}

// A bad handle, an object without sfx attributes or an index at the count:
// each getter gives its own default with the same number of results.
TEST_F(AIScriptAPI_SfxTest, BadCallsGiveTheDefaultsOfEachRow)
{
    // In each call % stands for the handle and # for the index. The defaults differ by kind:
    // emitter factors fall back to a neutral 1, field getters to nil, and getters with several
    // results repeat the default for each, as in nil,nil,nil for a position.
    const std::vector<std::pair<std::string, std::string>> getters = {
        {"getParticleEmitterUniformScaleAt(%, #)", "1"},
        {"getParticleEmitterGenerationRateAt(%, #)", "1"},
        {"getParticleEmitterLifeTimeFactorAt(%, #)", "1"},
        {"getParticleEmitterInitialSpeedFactorAt(%, #)", "1"},
        {"getParticleEmitterInitialCountFactorAt(%, #)", "1"},
        {"getParticleEmitterMaxCountLimitAt(%, #)", "1"},
        {"getParticleEmitterAliveParticleCountAt(%, #)", "0"},
        {"getParticleEmitterAliveParticlePositionAt(%, #, 0)", "nil,nil,nil"},
        {"getParticleEmitterAliveParticleSizeAt(%, #, 0)", "nil"},
        {"getParticleEmitterOpacityAt(%, #)", "1"},
        {"getParticleEmitterNameAt(%, #)", ""},
        {"getParticleEmitterKillBoxAt(%, #)", "-9999,-9999,-9999,9999,9999,9999"},
        {"getParticleEmitterUseKillBoxAt(%, #)", "false"},
        {"getParticleEmitterUseCustomForce(%, #)", "false"},
        {"getParticleEmitterCustomForce(%, #)", "0,0,0"},
        {"getParticleAttractorFieldShapeType(%, #)", "nil"},
        {"getParticleAttractorFieldStrength(%, #)", "nil"},
        {"getParticleAttractorFieldPointPosition(%, #, 0)", "nil,nil,nil"},
        {"getParticleVortexFieldStrength(%, #)", "nil"},
        {"getParticleVortexFieldOrbitalSpeed(%, #)", "nil"},
        {"getParticleVortexFieldOrbitalSpeedDamping(%, #)", "nil"},
        {"getParticleVortexFieldRadialPull(%, #)", "nil"},
        {"getParticleVortexFieldRadialPullDamping(%, #)", "nil"},
        {"getParticleVortexFieldAxialDrop(%, #)", "nil"},
        {"getParticleVortexFieldAxialDropDamping(%, #)", "nil"},
        {"getParticleTurbulenceFieldStrength(%, #)", "nil"},
        {"getParticleTurbulenceFieldFrequency(%, #)", "nil"},
        {"getTrailOpacityAt(%, #)", "1"},
    };
    // Takes the call by value, so the table row keeps its placeholders for the next handle. The
    // loops end because no handle or index text contains % or # itself.
    auto with = [](std::string call, const char* h, const char* index) {
        for (size_t at; (at = call.find('%')) != std::string::npos;)
            call.replace(at, 1, h);
        for (size_t at; (at = call.find('#')) != std::string::npos;)
            call.replace(at, 1, index);
        // joined folds the results into one string, so a wrong number of results fails the
        // comparison as well as a wrong value.
        return "joined(sfx." + call + ")";
    };
    // f has two emitters and one trail, no fields: index 2 is past every list.
    for (const auto& [h, index] : std::vector<std::pair<const char*, const char*>>{
             {"nil", "0"}, {"b", "0"}, {"u", "0"}, {"handle(999)", "0"}, {"e", "0"}, {"f", "2"}, {"f", "4e9"}})
    {
        // For e the attributes exist but the lists are empty, so index 0 is already at the count;
        // for f, 2 is just past the emitters and 4e9 far past them.
        for (const auto& getter : getters)
            EXPECT_EQ(Result(with(getter.first, h, index)), getter.second) << h << " " << index << " " << getter.first;
    }
    // These calls take no index, so only the handle can be bad. Counts give 0 and the add
    // functions report false.
    for (const char* h : {"nil", "b", "u"})
    {
        const std::string args = std::string("(") + h + ")";
        EXPECT_EQ(Results("sfx.getParticleEmitterCount" + args + ", sfx.getParticleAttractorFieldCount" + args +
                          ", sfx.getTrailCount" + args + ", sfx.addParticleVortexField" + args +
                          ", sfx.addParticleTurbulenceField" + args + ", sfx.addParticleAttractorField" + args),
                  (std::vector<std::string>{"0", "0", "0", "false", "false", "false"}))
            << h;
    }
    EXPECT_EQ(Result("sfx.getTrailCount(f)"), "1");
    // The add calls above were also made on b; a mask other than 0 would mean that one of them had
    // given the bare object a type.
    EXPECT_EQ(m_bare->GetTypeMask(), 0u) << "nothing creates the attributes";
}

TEST_F(AIScriptAPI_SfxTest, NamesKillBoxesOptionsAndCustomForce)
{
    EXPECT_EQ(Results("sfx.getParticleEmitterNameAt(f, 0), sfx.getParticleEmitterNameAt(f, 1)"),
              (std::vector<std::string>{"Sparks", "Sparks"}));
    EXPECT_EQ(Result("joined(sfx.getParticleEmitterKillBoxAt(f, 0))"), "-9999,-9999,-9999,9999,9999,9999");
    // The first corner is larger than the second on every axis, for example 1 against -4 in x, yet
    // the six numbers must come back in the order given, neither swapped nor sorted.
    Run("sfx.setParticleEmitterKillBoxAt(f, 0, 1, 2, 3, -4, -5, -6)");
    EXPECT_EQ(Result("joined(sfx.getParticleEmitterKillBoxAt(f, 0))"), "1,2,3,-4,-5,-6") << "stored without a test";

    // The second switch is given the number 1 instead of true and must still turn the option on.
    // Both options share one flag word, which is compared whole, so a stray bit would fail too.
    Run("sfx.setParticleEmitterUseKillBoxAt(f, 1, true) sfx.setParticleEmitterUseCustomForce(f, 1, 1)");
    EXPECT_EQ(Emitter(1).GetOptions(), Instance::kOptionKillBox | Instance::kOptionCustomForce);
    EXPECT_EQ(Emitter(0).GetOptions(), 0);
    // Clearing one option must leave the other bit of the same word set.
    Run("sfx.setParticleEmitterUseKillBoxAt(f, 1, false)");
    EXPECT_EQ(Results("sfx.getParticleEmitterUseKillBoxAt(f, 1), sfx.getParticleEmitterUseCustomForce(f, 1)"),
              (std::vector<std::string>{"false", "true"}));

    // The force is a direction: no translation, in local space.
    const Vector3 force(0.0f, -9.0f, 1.0f);
    // The last argument is the space, and 0 is global. The getter has no space argument and gives
    // the force as stored, which is the local one.
    Run("sfx.setParticleEmitterCustomForce(f, 0, 0, -9, 1, 0)");
    const Vector3 local = AIScriptAPIBinding::DirectionToLocal(*m_sfx, force, kSpaceGlobal);
    ExpectNear("sfx.getParticleEmitterCustomForce(f, 0)", local);
    Vector3 back = local;
    // Turning the stored force back to global must give y = -9 again, so the check does not rest
    // on DirectionToLocal alone.
    m_sfx->GetTransform().LocalToGlobal(back, false, true, true, true);
    EXPECT_NEAR(back.y, -9.0f, 1e-4f);
    // 7 is not a known space; the force is then stored unconverted, just as if it were local.
    Run("sfx.setParticleEmitterCustomForce(f, 0, 0, -9, 1, 7)");
    ExpectNear("sfx.getParticleEmitterCustomForce(f, 0)", force);
}

// Points set in a space come back from the same space; rotations are stored
// as the local inverse rotation.
TEST_F(AIScriptAPI_SfxTest, PlacementsInEachSpace)
{
    const Vector3 at(4.0f, -1.0f, 2.5f);
    // 0 is global, 1 parent and 2 local; 9 stands for an unknown space. Each pass appends one
    // field, so the fields get the indices 0 to 3, and space 9 goes with field 3.
    for (int space : {0, 1, 2, 9})
    {
        const std::string s = std::to_string(space);
        Run("sfx.addParticleAttractorField(f, sfx.kShapeTypePoint)");
        Run("sfx.setParticleAttractorFieldPointPosition(f, " + std::to_string(space == 9 ? 3 : space) + ", 4, -1, 2.5, " +
            s + ")");
    }
    // The field number serves as the space too. Field 3 was written in space 9 and is read in
    // space 3; both are unknown and must be treated alike for the point to come back.
    for (int field = 0; field < 4; ++field)
        ExpectNear("sfx.getParticleAttractorFieldPointPosition(f, " + std::to_string(field) + ", " +
                       std::to_string(field) + ")",
                   at, 1e-4f);
    // Global: the local point the object's own conversion gives.
    const Vector3 local = AIScriptAPIBinding::PointToLocal(*m_sfx, at, kSpaceGlobal);
    // The round trip above would also succeed if neither the setter nor the getter converted
    // anything, so the stored value is compared with the converted point.
    EXPECT_NEAR(Sfx().GetParticleAttractorFieldAt(0)->GetValues().localPosition.x, local.x, 1e-4f);
    // Reading field 3 in space 2 gives the same point, which shows that an unknown space means
    // local.
    ExpectNear("sfx.getParticleAttractorFieldPointPosition(f, 3, 2)", at);

    Run("sfx.setParticleEmitterTranslationAt(f, 0, 4, -1, 2.5, 0)");
    EXPECT_NEAR(Emitter(0).GetEmitterPosition().z, local.z, 1e-4f);
    Run("sfx.setParticleEmitterTranslationAt(f, 1, 4, -1, 2.5, 1)");
    const Vector3 fromParent = AIScriptAPIBinding::PointToLocal(*m_sfx, at, kSpaceParent);
    EXPECT_NEAR(Emitter(1).GetEmitterPosition().y, fromParent.y, 1e-5f);
    Run("sfx.setParticleEmitterPositionAt(f, 1, 4, -1, 2.5)");
    // Nothing is converted in local space, so the comparison can be exact where the others need a
    // tolerance.
    EXPECT_EQ(Emitter(1).GetEmitterPosition(), at) << "the old form takes local space";

    // There is no vortex field yet, so this write has no target and must pass without error; the
    // add after it still succeeds.
    Run("sfx.setParticleVortexFieldPosition(f, 0, 1, 2, 3, 0)");
    EXPECT_TRUE(Results("sfx.addParticleVortexField(f)") == std::vector<std::string>{"true"});
    Run("sfx.setParticleVortexFieldPosition(f, 0, 1, 2, 3, 2)");
    EXPECT_EQ(Sfx().GetParticleVortexFieldAt(0)->GetValues().localPosition, Vector3(1.0f, 2.0f, 3.0f));

    // Rotations: Euler degrees with w negated; the parent space takes off the
    // object's own rotation on the right.
    const Quaternion euler = AIScriptAPIBinding::FromEulerDegrees(Vector3(10.0f, 20.0f, 30.0f));
    Run("sfx.setParticleEmitterRotationAt(f, 0, 10, 20, 30, 2)");
    EXPECT_EQ(Emitter(0).GetEmitterRotation(), euler);
    Run("sfx.setParticleEmitterOrientationAt(f, 1, 10, 20, 30)");
    EXPECT_EQ(Emitter(1).GetEmitterRotation(), euler);
    Run("sfx.setParticleEmitterRotationAt(f, 0, 10, 20, 30, 1)");
    // The stored value times the object's rotation must give the Euler rotation, so the setter has
    // to multiply by the inverse on the right; the other order would give a different rotation.
    const Quaternion q = Emitter(0).GetEmitterRotation() * m_rotation;
    // q and -q are the same rotation, so the absolute dot product is compared with 1 instead of
    // comparing the components.
    EXPECT_NEAR(std::fabs(q.Dot(euler)), 1.0f, 1e-5f);
    Run("sfx.setParticleEmitterRotationAt(f, 0, 10, 20, 30, 0)");
    Quaternion global = Emitter(0).GetEmitterRotation();
    m_sfx->GetTransform().LocalToGlobal(global);
    EXPECT_NEAR(std::fabs(global.Dot(euler)), 1.0f, 1e-5f);
}

TEST_F(AIScriptAPI_SfxTest, LiveParticlesAreReadFromTheFrontBufferUpToTheAliveCount)
{
    Step();
    Step();
    const Instance& emitter = Emitter(0);
    ASSERT_EQ(emitter.GetParticleCount(), 8);
    // The first and the last of the 8 particles, so both ends of the readable range are covered.
    for (uint32_t i : {0u, 7u})
    {
        const GFXParticle& particle = emitter.GetParticles()[i];
        const std::string n = std::to_string(i);
        ExpectNear("sfx.getParticleEmitterAliveParticlePositionAt(f, 0, " + n + ")", particle.position);
        EXPECT_NEAR(Numbers("sfx.getParticleEmitterAliveParticleSizeAt(f, 0, " + n + ")")[0], particle.size, 1e-5f);
    }
    // 8 is the alive count and so the first index out of range. 65536 would turn into 0 if cut to
    // 16 bits and would wrongly read the first particle; 1e30 and infinity do not fit an integer
    // at all.
    for (const char* past : {"8", "9", "65536", "1e30", "1/0"})
    {
        EXPECT_EQ(Result(std::string("joined(sfx.getParticleEmitterAliveParticlePositionAt(f, 0, ") + past + "))"),
                  "nil,nil,nil")
            << past;
        EXPECT_EQ(Result(std::string("sfx.getParticleEmitterAliveParticleSizeAt(f, 0, ") + past + ")"), "nil") << past;
    }
    // NaN and negative numbers read as particle 0.
    ExpectNear("sfx.getParticleEmitterAliveParticlePositionAt(f, 0, 0/0)", emitter.GetParticles()[0].position);
    // Stopping empties the emitter, so even index 0 is now past the alive count.
    Run("sfx.stopParticleEmitterAt(f, 0)");
    EXPECT_EQ(Result("joined(sfx.getParticleEmitterAliveParticlePositionAt(f, 0, 0))"), "nil,nil,nil");
}

// A new field is attached to every emitter the object has; removing one
// detaches it and moves the later ones down, and each list keeps to itself.
TEST_F(AIScriptAPI_SfxTest, FieldsAreAttachedToEveryEmitterAndRemovedByList)
{
    EXPECT_EQ(Result("sfx.addParticleVortexField(f)"), "true");
    // An added field may still wait in the emitter's pending list, so the two counts are summed;
    // the sum is 1 whether or not the field has been taken over yet.
    EXPECT_EQ(Emitter(0).GetFieldCount() + Emitter(0).GetPendingFieldAddCount(), 1u);
    EXPECT_EQ(Emitter(1).GetFieldCount() + Emitter(1).GetPendingFieldAddCount(), 1u);
    EXPECT_EQ(Numbers("sfx.getParticleVortexFieldOrbitalSpeedDamping(f, 0), sfx.getParticleVortexFieldRadialPullDamping(f, 0), "
                      "sfx.getParticleVortexFieldAxialDropDamping(f, 0), sfx.getParticleVortexFieldStrength(f, 0)"),
              (std::vector<float>{0.05f, 0.05f, 0.05f, 1.0f}));

    // The rows depend on their order: the turbulence and attractor rows first add the field that
    // the rows after them use. Dampings are held to 0 to 1, so 3 reads back as 1, while speeds,
    // pulls and strengths keep their sign. The last row writes to index 1, which does not exist,
    // and then checks that field 0 still has shape 3.
    const struct
    {
        const char* set;
        const char* get;
        const char* read;
    } cases[] = {
        {"setParticleVortexFieldRadialPullDamping(f, 0, 3)", "getParticleVortexFieldRadialPullDamping(f, 0)", "1"},
        {"setParticleVortexFieldOrbitalSpeedDamping(f, 0, -1)", "getParticleVortexFieldOrbitalSpeedDamping(f, 0)", "0"},
        {"setParticleVortexFieldAxialDropDamping(f, 0, 0.5)", "getParticleVortexFieldAxialDropDamping(f, 0)", "0.5"},
        {"setParticleVortexFieldOrbitalSpeed(f, 0, -7)", "getParticleVortexFieldOrbitalSpeed(f, 0)", "-7"},
        {"setParticleVortexFieldRadialPull(f, 0, 12)", "getParticleVortexFieldRadialPull(f, 0)", "12"},
        {"setParticleVortexFieldAxialDrop(f, 0, -3)", "getParticleVortexFieldAxialDrop(f, 0)", "-3"},
        {"setParticleVortexFieldStrength(f, 0, 40)", "getParticleVortexFieldStrength(f, 0)", "40"},
        {"addParticleTurbulenceField(f) sfx.setParticleTurbulenceFieldFrequency(f, 0, 0)",
         "getParticleTurbulenceFieldFrequency(f, 0)", "1e-06"},
        {"setParticleTurbulenceFieldStrength(f, 0, -2)", "getParticleTurbulenceFieldStrength(f, 0)", "-2"},
        {"addParticleAttractorField(f, 3) sfx.setParticleAttractorFieldStrength(f, 0, -5)",
         "getParticleAttractorFieldStrength(f, 0)", "-5"},
        {"setParticleAttractorFieldStrength(f, 1, 9)", "getParticleAttractorFieldShapeType(f, 0)", "3"},
    };
    for (const auto& c : cases)
    {
        Run(std::string("sfx.") + c.set);
        EXPECT_EQ(Numbers(std::string("sfx.") + c.get), std::vector<float>{std::strtof(c.read, nullptr)}) << c.set;
    }

    Run("sfx.addParticleVortexField(f) sfx.setParticleVortexFieldStrength(f, 1, 2)");
    // Kept for its address: after field 0 is removed, index 0 must hold this same object and not a
    // copy of it.
    const GFXParticleVortexField* second = Sfx().GetParticleVortexFieldAt(1);
    Run("sfx.removeParticleVortexField(f, 0)");
    EXPECT_EQ(Results("sfx.getParticleVortexFieldStrength(f, 0), sfx.getParticleVortexFieldStrength(f, 1)"),
              (std::vector<std::string>{"2", "nil"}));
    EXPECT_EQ(Sfx().GetParticleVortexFieldAt(0), second);
    EXPECT_EQ(Sfx().GetParticleTurbulenceFieldCount(), 1u) << "a vortex removal leaves the turbulence";
    // Both indices are past their lists, so one vortex and one turbulence field remain, 2 in all.
    Run("sfx.removeParticleVortexField(f, 5) sfx.removeParticleTurbulenceField(f, 3)");
    EXPECT_EQ(Sfx().GetParticleVortexFieldCount() + Sfx().GetParticleTurbulenceFieldCount(), 2u);
    Run("sfx.addParticleTurbulenceField(f) sfx.removeParticleTurbulenceField(f, 0)");
    EXPECT_EQ(Sfx().GetParticleVortexFieldCount(), 1u) << "a turbulence removal leaves the vortex";
    EXPECT_EQ(Sfx().GetParticleTurbulenceFieldCount(), 1u);
    Run("sfx.removeAllParticleVortexFields(f)");
    EXPECT_EQ(Sfx().GetParticleVortexFieldCount(), 0u);
    EXPECT_EQ(Sfx().GetParticleTurbulenceFieldCount(), 1u);
    Run("sfx.removeAllParticleTurbulenceFields(f) sfx.removeParticleAttractorField(f, 0)");
    EXPECT_EQ(Sfx().GetParticleTurbulenceFieldCount() + Sfx().GetParticleAttractorFieldCount(), 0u);
    Run("sfx.addParticleAttractorField(f, 0) sfx.addParticleAttractorField(f, 0) sfx.removeAllParticleAttractorFields(f)");
    EXPECT_EQ(Result("sfx.getParticleAttractorFieldCount(f)"), "0");
    // Every emitter has let go of every field.
    Step();
    // Checked after a frame has been run, because field changes can be pending until then. The
    // counts are unsigned, so a sum of 0 means that both emitters are free of fields.
    EXPECT_EQ(Emitter(0).GetFieldCount() + Emitter(1).GetFieldCount(), 0u);
}

TEST_F(AIScriptAPI_SfxTest, TrailsTakeAnchorsInASpaceOpacityAndStates)
{
    GFXPolygonTrailInstance& trail = *Sfx().GetPolygonTrailInstanceAt(0);
    // A copy, taken before any anchor is set, so it can show that writing anchor 0 moves edge
    // point A and leaves B alone.
    const Vector3 b = trail.GetEdgePointB();
    Run("sfx.setTrailAnchor0At(f, 0, 4, 5, 6, 2)");
    EXPECT_EQ(trail.GetEdgePointA(), Vector3(4.0f, 5.0f, 6.0f));
    EXPECT_EQ(trail.GetEdgePointB(), b);
    Run("sfx.setTrailAnchor1At(f, 0, 4, 5, 6, 0)");
    const Vector3 local = AIScriptAPIBinding::PointToLocal(*m_sfx, Vector3(4.0f, 5.0f, 6.0f), kSpaceGlobal);
    EXPECT_NEAR(trail.GetEdgePointB().x, local.x, 1e-4f);
    EXPECT_NEAR(trail.GetEdgePointB().y, local.y, 1e-4f);
    // The same check the other way round: writing anchor 1 must not disturb edge point A.
    EXPECT_EQ(trail.GetEdgePointA(), Vector3(4.0f, 5.0f, 6.0f));

    EXPECT_EQ(Result("sfx.getTrailOpacityAt(f, 0)"), "1");
    Run("sfx.setTrailOpacityAt(f, 0, 0.25)");
    EXPECT_EQ(Result("sfx.getTrailOpacityAt(f, 0)"), "0.25");
    Run("sfx.setTrailOpacityAt(f, 0, 4)");
    EXPECT_EQ(Result("sfx.getTrailOpacityAt(f, 0)"), "1");

    Run("sfx.pauseTrailAt(f, 0)");
    EXPECT_NE(trail.GetFlags() & GFXPolygonTrailInstance::kFlagPaused, 0u);
    Run("sfx.startAllTrails(f)");
    EXPECT_EQ(trail.GetFlags() & GFXPolygonTrailInstance::kFlagPaused, 0u);
    // Stopping a trail shows as a request to reset, not as the paused flag.
    Run("sfx.stopAllTrails(f)");
    EXPECT_NE(trail.GetFlags() & GFXPolygonTrailInstance::kFlagResetRequested, 0u);
    // Starting first and then pausing them all leaves the trail paused, which the check on index 1
    // below needs.
    Run("sfx.startTrailAt(f, 0) sfx.pauseAllTrails(f)");
    EXPECT_NE(trail.GetFlags() & GFXPolygonTrailInstance::kFlagPaused, 0u);
    Run("sfx.startTrailAt(f, 1) sfx.stopTrailAt(f, 1)");
    // Had the start call fallen back to trail 0, it would have cleared the paused flag.
    EXPECT_NE(trail.GetFlags() & GFXPolygonTrailInstance::kFlagPaused, 0u) << "index 1 is past the list";
}

// NaN and huge numbers in every slot: nothing is reached past a list and
// nothing crashes.
TEST_F(AIScriptAPI_SfxTest, HostileNumbersInEverySlot)
{
    Run("sfx.addParticleVortexField(f) sfx.addParticleTurbulenceField(f) sfx.addParticleAttractorField(f, 0/0)");
    // NaN, both infinities, two values far outside the integer range, and 2^32, which would turn
    // into 0 if cut to 32 bits.
    for (const char* n : {"0/0", "1/0", "-1/0", "1e30", "-1e30", "2^32"})
    {
        const std::string a(n);
        // With the two added in the call this makes seven numbers after the handle, enough for the
        // longest function, the kill box with an index and six coordinates. The shorter ones
        // simply get more arguments than they use.
        const std::string five = a + ", " + a + ", " + a + ", " + a + ", " + a;
        for (const char* call :
             {"setParticleEmitterTranslationAt", "setParticleEmitterRotationAt", "setParticleEmitterCustomForce",
              "setParticleAttractorFieldPointPosition", "setParticleVortexFieldPosition", "setTrailAnchor0At",
              "setParticleEmitterKillBoxAt", "setParticleEmitterPositionAt", "setParticleEmitterOrientationAt"})
            Run(std::string("sfx.") + call + "(f, " + five + ", " + a + ", " + a + ")");
        for (const char* call :
             {"setParticleEmitterMaxCountLimitAt", "setParticleEmitterGenerationRateAt", "setParticleVortexFieldStrength",
              "setParticleTurbulenceFieldFrequency", "setTrailOpacityAt", "removeParticleVortexField",
              "setParticleVortexFieldRadialPullDamping"})
            Run(std::string("sfx.") + call + "(f, " + a + ", " + a + ")");
        // Asks only that some result comes back, since which one depends on how the number is read
        // as an index.
        EXPECT_FALSE(Results("sfx.getParticleEmitterAliveParticlePositionAt(f, " + a + ", " + a + ")").empty());
        EXPECT_FALSE(Results("sfx.getParticleAttractorFieldPointPosition(f, " + a + ", " + a + ")").empty());
    }
    Step();
    // The loop has put these numbers into the count limit and the generation rate, so a frame is
    // run to show that the particle count still stays within the capacity.
    EXPECT_LE(Emitter(0).GetParticleCount(), Emitter(0).GetCapacity());
    EXPECT_EQ(Result("sfx.getParticleEmitterCount(f)"), "2");
}

TEST_F(AIScriptAPI_SfxTest, ScriptedSfxPackage)
{
    const ScriptFileChecks::Outcome outcome = ScriptFileChecks::Run(*m_host, "AIScriptAPISfx.lua");
    // A script that stopped early or checked little would report no failures either, so a minimum
    // number of checks is required.
    EXPECT_GT(outcome.checks, 10);
    // Compared with an empty list instead of testing its size, so that a failing run prints the
    // messages themselves.
    EXPECT_EQ(outcome.failures, std::vector<std::string>{});
}

} // namespace
