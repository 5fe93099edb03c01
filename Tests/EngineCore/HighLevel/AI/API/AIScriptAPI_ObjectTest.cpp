/*
 * Exercises the script package "object" by running short Lua lines against native objects and
 * comparing the outcome. A test publishes objects as Lua globals, runs calls on them, and reads
 * the effect back either through another script call or from the native object, so both directions
 * of a binding are covered. One separate test checks the package's table of functions and
 * constants. Queued events reach their handler when a frame is run, while immediate ones arrive
 * inside the call. Tables of cases often share one object and run in order, so a row may depend on
 * the state the previous one left.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Object.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_User.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "ScriptAPIFixture.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Object 1 runs the model "Hero" (handler onEvent traces its arguments);
// scripts reach it as the global o. Plain objects are made on demand.
class AIScriptAPI_ObjectTest : public ScriptAPIFixture::Test
{
protected:
    // The package is registered before Begin, and the global o is set after it. The log is cleared
    // last, so tests that expect no warnings, or an exact list of errors, see just what their own
    // calls produce.
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Object::GetInstance()));
        Begin();
        SetHandle("o", AIScriptHost::kHandleObject, m_object);
        LogCapture::Clear();
    }

    // A plain object of the kinds, reachable from scripts as the global.
    Object* NewPlain(const char* global, uint32_t typeMask = 0, uint32_t id = 100)
    {
        // The mask may combine several kinds, and 0 makes an object of no kind. Calls that leave
        // out the id share 100, so tests that look at ids pass their own.
        Object* object = m_kernel->GetObjectFactory()->CreateObject(typeMask, id);
        m_objects.push_back(object);
        SetHandle(global, AIScriptHost::kHandleObject, object);
        return object;
    }
};

void ExpectNear(const std::vector<float>& actual, const std::vector<float>& expected, const std::string& what,
                float tolerance = 1e-4f)
{
    // The size check keeps the loop from reading past the shorter list, for instance when a script
    // returned fewer numbers than expected. It is fatal for this helper alone: the calling test
    // carries on.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " [" << i << "]";
}

TEST(AIScriptAPI_ObjectEntriesTest, NinetyFunctionsAndTwentyFiveConstantsInOrder)
{
    // The position in this list is the function's index in the package. The table of texts further
    // down relies on the same numbers, so a function inserted in the middle shifts both.
    const char* const names[] = {
        "getHashCode", "isEqualTo", "isKindOf", "hasController", "getScene", "getParent", "setParent",
        "getModelName", "getChildCount", "getChildAt", "enableDistanceClipping", "setDistanceClippingThresholds",
        "setDistanceClippingFadeTime", "enableDistanceActivation", "setDistanceActivationThresholds",
        "enableFrustumActivation", "enableZoneActivation", "setCanBeReflected", "setCanBeRefracted",
        "setCanBeOccluded", "canBeReflected", "canBeRefracted", "canBeOccluded", "sendEvent", "sendEventImmediate",
        "postEvent", "setTransformOption", "getTransformOption", "bindTransformToParentSkeletonJoint",
        "unbindTransformFromParentSkeletonJoint", "getTranslation", "getRotation", "getRotationQuaternion",
        "getScale", "getDirection", "getXAxis", "getYAxis", "getZAxis", "resetTranslation", "matchTranslation",
        "setTranslation", "translate", "translateTo", "resetRotation", "matchRotation", "setRotation",
        "setRotationYPR", "setRotationAxisAngle", "setRotationQuaternion", "rotate", "rotateYPR", "rotateAxisAngle",
        "rotateQuaternion", "rotateTo", "rotateToYPR", "rotateToAxisAngle", "rotateToQuaternion", "rotateAround",
        "rotateAroundTo", "lookAt", "lookAtWithUp", "setUniformScale", "setScale", "setVisible", "isVisible",
        "isActive", "forceInactive", "getDistanceToObject", "getBoundingSphereRadius", "getBoundingSphereCenter",
        "getBoundingBoxMin", "getBoundingBoxMax", "addAIModel", "removeAIModel", "enableAIModel", "getAIModelCount",
        "getAIModelNameAt", "hasAIModel", "hasAIEventHandler", "getAIVariable", "setAIVariable", "getAIState",
        "setReceivesCustomAIEventsWhenInactive", "getReceivesCustomAIEventsWhenInactive", "setSoundBank",
        "setAnimBank", "transformVector", "transformPoint", "interpolateTranslation", "interpolateRotation",
    };
    const ScriptAPIPackage& package = AIScriptAPI_Object::GetInstance();
    EXPECT_STREQ(package.GetName(), "object");
    ASSERT_EQ(package.GetFunctionCount(), sizeof(names) / sizeof(names[0]));
    for (uint32_t i = 0; i < package.GetFunctionCount(); ++i)
    {
        const ScriptAPIFunction& entry = *package.GetFunctionAt(i);
        const std::string name = names[i];
        EXPECT_EQ(entry.name, name) << i;
        EXPECT_NE(entry.function, nullptr) << name;
        // Flag 1 is not the same as deprecated: rotateAroundTo carries the flag too, but keeps its
        // argument text and has an empty remark.
        const bool deprecated = name == "interpolateTranslation" || name == "interpolateRotation";
        EXPECT_EQ(entry.flags, deprecated || name == "rotateAroundTo" ? 1u : 0u) << name;
        EXPECT_STREQ(entry.remark, deprecated ? "Deprecated : do not use" : "") << name;
        // Deprecated entries show no arguments or results. For the others rfind with position 0
        // acts as a starts-with test, so each one must take the object handle as its first
        // argument.
        if (deprecated)
        {
            EXPECT_STREQ(entry.arguments, "") << name;
            EXPECT_STREQ(entry.returns, "") << name;
        }
        else
            EXPECT_EQ(std::string(entry.arguments).rfind("hObject", 0), 0u) << name;
    }
    // A few texts as scripts' documentation shows them.
    const struct
    {
        // Index into the list of names above: 24 is sendEventImmediate, 58 is rotateAroundTo and
        // 86 is transformVector.
        uint32_t index;
        const char* returns;
        const char* arguments;
    } texts[] = {
        {0, "sHashCode", "hObject"},
        {6, "", "hObject, hParent, bKeepGlobalTransform"},
        {24, "...", "hObject, sAIModelName, sEventName, ..."},
        {25, "", "hObject, nDelay, sAIModelName, sEventName, ..."},
        {32, "x, y, z, w", "hObject, kSpace"},
        {58, "", "hObject, nPx, nPy, nPz, nRx, nRy, nRz, kSpace, nFactor"},
        {67, "nDistance", "hObject, hOtherObject"},
        {86, "x, y, z", "hObject, nVx, nVy, nVz, kSrcSpace, kDstSpace"},
    };
    for (const auto& t : texts)
    {
        EXPECT_STREQ(package.GetFunctionAt(t.index)->returns, t.returns) << t.index;
        EXPECT_STREQ(package.GetFunctionAt(t.index)->arguments, t.arguments) << t.index;
    }

    // The object kinds other than dummy are single bits, so scripts can add them to ask for
    // several at once: shape 16 plus light 4 gives 20. Controller types and transform options are
    // plain consecutive numbers and can't be combined that way.
    const std::pair<const char*, float> constants[] = {
        {"kGlobalSpace", 0},
        {"kParentSpace", 1},
        {"kLocalSpace", 2},
        {"kTypeDummy", 0},
        {"kTypeCamera", 1},
        {"kTypeGroup", 2},
        {"kTypeLight", 4},
        {"kTypeSfx", 8},
        {"kTypeShape", 16},
        {"kTypeSensor", 32},
        {"kTypeOccluder", 64},
        {"kTypeCollider", 128},
        {"kTypeReflector", 256},
        {"kTypeProjector", 512},
        {"kControllerTypeAny", 0},
        {"kControllerTypeAI", 1},
        {"kControllerTypeAnimation", 2},
        {"kControllerTypeDynamics", 3},
        {"kControllerTypeNavigation", 4},
        {"kControllerTypeSound", 5},
        {"kTransformOptionInheritsParentTranslation", 0},
        {"kTransformOptionInheritsParentRotation", 1},
        {"kTransformOptionInheritsParentScale", 2},
        {"kTransformOptionTranslationAffectedByParentRotation", 3},
        {"kTransformOptionTranslationAffectedByParentScale", 4},
    };
    ASSERT_EQ(package.GetConstantCount(), sizeof(constants) / sizeof(constants[0]));
    for (uint32_t i = 0; i < package.GetConstantCount(); ++i)
    {
        const ScriptAPIConstant& constant = *package.GetConstantAt(i);
        EXPECT_STREQ(constant.name, constants[i].first) << i;
        EXPECT_EQ(constant.kind, ScriptAPIConstant::kKindNumber) << constant.name;
        EXPECT_EQ(constant.value.number, constants[i].second) << constant.name;
        // The occluder kind is the one constant that carries a flag.
        EXPECT_EQ(constant.flags, std::string(constant.name) == "kTypeOccluder" ? 1u : 0u) << constant.name;
    }
}

TEST_F(AIScriptAPI_ObjectTest, KindsIdsAndControllers)
{
    // Ids are chosen to test the hash text, which is the id as eight hexadecimal digits: 42
    // becomes 0000002a, and 0x8000000C keeps its top bit. For kinds, one shared bit is enough:
    // camera 1 shares none with the mask 20, while shape and light each do. The dummy value 0
    // matches an object with no kind at all, but not a nil handle.
    NewPlain("plain", 0, 42);
    NewPlain("runtime", 0, 0x8000000Cu);
    NewPlain("shape", Object::kTypeShape);
    NewPlain("light", Object::kTypeLight);
    NewPlain("both", Object::kTypeShape | Object::kTypeLight);
    NewPlain("camera", Object::kTypeCamera);
    const struct
    {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"object.getHashCode(plain)", "0000002a"},
        {"object.getHashCode(runtime)", "8000000c"},
        {"object.getHashCode(nil)", "00000000"},
        {"object.isEqualTo(nil, nil)", "true"},
        {"object.isEqualTo(plain, nil)", "false"},
        {"object.isEqualTo(plain, plain)", "true"},
        {"object.isEqualTo(plain, runtime)", "false"},
        {"object.isKindOf(plain, object.kTypeDummy)", "true"},
        {"object.isKindOf(shape, object.kTypeDummy)", "false"},
        {"object.isKindOf(shape, object.kTypeShape + object.kTypeLight)", "true"},
        {"object.isKindOf(light, object.kTypeShape + object.kTypeLight)", "true"},
        {"object.isKindOf(both, object.kTypeShape + object.kTypeLight)", "true"},
        {"object.isKindOf(camera, object.kTypeShape + object.kTypeLight)", "false"},
        {"object.isKindOf(nil, object.kTypeDummy)", "false"},
        {"object.hasController(o, object.kControllerTypeAny)", "true"},
        {"object.hasController(o, object.kControllerTypeAI)", "true"},
        {"object.hasController(o, object.kControllerTypeSound)", "false"},
        {"object.hasController(o, 6)", "false"},
        {"object.hasController(plain, object.kControllerTypeAny)", "false"},
        {"object.getScene(o)", "nil"},
        {"object.getModelName(o)", ""},
        {"object.getParent(plain)", "nil"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Result(c.expression), c.expected) << c.expression;

    // A scene gives a scene handle of its own kind.
    Scene* scene = NewScene("Level");
    // Object o belongs to no scene and gave nil above, so a second object is placed in one to get
    // a real scene handle.
    SetHandle("placed", AIScriptHost::kHandleObject, NewObject(5, {}, scene));
    // A handle prints as the letter h followed by its number. Cutting off the letter gives the
    // value the host can look up, which shows what kind of handle it is and what it points to.
    const std::string handle = Result("object.getScene(placed)");
    ASSERT_EQ(handle[0], 'h');
    const AIScriptHost::Handle* entry = m_host->GetHandle(std::stoull(handle.substr(1)));
    ASSERT_NE(entry, nullptr);
    // The mask is applied because the kind field can hold more than the kind itself.
    EXPECT_EQ(entry->kind & AIScriptHost::kHandleKindMask, AIScriptHost::kHandleScene);
    EXPECT_EQ(entry->pointer, scene);
}

TEST_F(AIScriptAPI_ObjectTest, FlagsAndThresholds)
{
    Object* plain = NewPlain("plain");
    Run("object.enableDistanceClipping(plain, true) object.setDistanceClippingThresholds(plain, 5, -7) "
        "object.setDistanceClippingFadeTime(plain, 2) object.enableDistanceActivation(plain, true) "
        "object.setDistanceActivationThresholds(plain, 9, 3) object.enableFrustumActivation(plain, true) "
        "object.enableZoneActivation(plain, 1) object.setReceivesCustomAIEventsWhenInactive(plain, true)");
    // These are the five flags the calls above turn on. Masking with them ignores whatever other
    // flags the object has, and comparing with the whole mask demands that none of the five is
    // left out.
    const uint32_t on = Object::kFlagDistanceClipping | Object::kFlagDistanceActivation |
                        Object::kFlagFrustumActivation | Object::kFlagZoneActivation |
                        Object::kFlagReceivesEventsWhenInactive;
    EXPECT_EQ(plain->GetFlags() & on, on);
    // Stored unchanged, even a negative distance.
    EXPECT_EQ(plain->GetClippingNearDistance(), 5.0f);
    EXPECT_EQ(plain->GetClippingFarDistance(), -7.0f);
    EXPECT_EQ(plain->GetFadeTime(), 2.0f);
    EXPECT_EQ(plain->GetActivationInDistance(), 9.0f);
    // The out distance 3 is below the in distance 9, and both are kept as given: the binding
    // neither sorts nor rejects them.
    EXPECT_EQ(plain->GetActivationOutDistance(), 3.0f);
    EXPECT_EQ(Result("object.getReceivesCustomAIEventsWhenInactive(plain)"), "true");
    Run("object.enableDistanceClipping(plain, nil) object.enableZoneActivation(plain, false) "
        "object.setVisible(plain, false)");
    // Enabling took a plain 1 as true, and here nil counts as false, so these calls follow Lua's
    // idea of truth and don't insist on a boolean.
    EXPECT_EQ(plain->GetFlags() & (Object::kFlagDistanceClipping | Object::kFlagZoneActivation), 0u);
    // Hiding an object does not deactivate it: plain is invisible but still active. A nil handle
    // answers false to both questions.
    EXPECT_EQ(Results("object.isVisible(plain), object.isActive(plain), object.isVisible(nil), object.isActive(nil)"),
              (std::vector<std::string>{"false", "true", "false", "false"}));
    Run("object.forceInactive(plain, true, false)");
    EXPECT_NE(plain->GetFlags() & Object::kFlagForcedInactive, 0u);
}

// Three generations: grandparent g, parent p, child c.
TEST_F(AIScriptAPI_ObjectTest, HierarchyWalksAndReparenting)
{
    Object* g = NewPlain("g");
    Object* p = NewPlain("p");
    Object* c = NewPlain("c");
    Object* d = NewPlain("d");
    Run("object.setParent(p, g, false) object.setParent(c, p, false) object.setParent(d, p, false)");
    // Becoming a parent turned p, created with no kind, into a group. The negative index -1 reads
    // as 0 and gives the first child, c, whereas index 2 lies past the two children and gives nil.
    EXPECT_EQ(Results("object.getChildCount(p), object.isKindOf(p, object.kTypeGroup), "
                      "object.isEqualTo(object.getParent(c), p), object.isEqualTo(object.getChildAt(p, -1), c)"),
              (std::vector<std::string>{"2", "true", "true", "true"}));
    EXPECT_EQ(Result("object.getChildAt(p, 2)"), "nil");

    // The same parent again: removed and appended, so c moves to the end.
    Run("object.setParent(c, p, false)");
    EXPECT_EQ(p->GetGroupAttributes()->GetChildAt(0), d);
    EXPECT_EQ(p->GetGroupAttributes()->GetChildAt(1), c);

    // Reflection and refraction ask every ancestor; occlusion the object only; visibility all.
    Run("object.setVisible(c, true) object.setVisible(p, true) object.setCanBeReflected(g, false) "
        "object.setCanBeOccluded(p, false) object.setVisible(g, false)");
    // The refusals sit on different levels to tell the rules apart. Reflection is refused by g,
    // two levels above c, and still counts for c. Occlusion is refused by p, yet c answers true
    // for itself. Visibility is false for c although c and p are visible, because g is not.
    EXPECT_EQ(Results("object.canBeReflected(c), object.canBeRefracted(c), object.canBeOccluded(c), "
                      "object.canBeOccluded(p), object.isVisible(c)"),
              (std::vector<std::string>{"false", "true", "true", "false", "false"}));
    // Now the refusals change places: g allows reflection again while p forbids refraction, so the
    // two answers for c swap.
    Run("object.setCanBeReflected(g, true) object.setCanBeRefracted(p, false) object.setVisible(g, true)");
    EXPECT_EQ(Results("object.canBeReflected(c), object.canBeRefracted(c), object.isVisible(c)"),
              (std::vector<std::string>{"true", "false", "true"}));

    // Detaching by pointing at itself; the last child leaving takes the group attribute away.
    Run("object.setParent(d, d, true) object.setParent(c, nil, true)");
    EXPECT_EQ(Results("object.getParent(d), object.getParent(c), object.getChildCount(p), "
                      "object.isKindOf(p, object.kTypeGroup)"),
              (std::vector<std::string>{"nil", "nil", "0", "false"}));
    // Losing its last child changes what p is, not where it hangs: its own link to g stays.
    EXPECT_EQ(p->GetParent(), g);
    EXPECT_EQ(c->GetParent(), nullptr);
}

// setParent onto a descendant: the object was detached first and AddChild then
// refused, so the object silently lost its parent.
TEST_F(AIScriptAPI_ObjectTest, SetParentOntoADescendantKeepsTheOldParent)
{
    Object* g = NewPlain("g");
    Object* p = NewPlain("p");
    Object* c = NewPlain("c");
    Run("object.setParent(p, g, false) object.setParent(c, p, false)");
    Run("object.setParent(p, c, false)");
    // The hierarchy must look untouched after the refused call: g still holds p and p still holds
    // c. In addition c must not have gained an empty group attribute from the attempt, which would
    // have made it a group without children.
    EXPECT_EQ(p->GetParent(), g);
    EXPECT_EQ(c->GetParent(), p);
    EXPECT_EQ(c->GetGroupAttributes(), nullptr);
    EXPECT_EQ(Results("object.getChildCount(g), object.getChildCount(p), object.getChildCount(c)"),
              (std::vector<std::string>{"1", "1", "0"}));
}

TEST_F(AIScriptAPI_ObjectTest, BoundingVolumesIncludeAMoveMadeJustBefore)
{
    NewPlain("plain");
    // The box is read once before the move, so the test needs no knowledge of the default size.
    // After moving 10 along x, the minimum must shift by exactly that much.
    const std::vector<float> before = Numbers("object.getBoundingBoxMin(plain)");
    Run("object.setTranslation(plain, 10, 0, 0, object.kGlobalSpace)");
    // No frame runs between the move and this query, so the binding has to bring the volumes up to
    // date itself; a cached box would still show the old place.
    const std::vector<float> after = Numbers("object.getBoundingBoxMin(plain)");
    ASSERT_EQ(after.size(), 3u);
    ExpectNear(after, {before[0] + 10.0f, before[1], before[2]}, "moved box");
    const std::vector<float> center = Numbers("object.getBoundingSphereCenter(plain)");
    ASSERT_EQ(center.size(), 3u);
    EXPECT_NEAR(center[0], 10.0f, 1.0f);
    // An invalid handle gives an empty box: the minimum above the maximum.
    EXPECT_EQ(Results("object.getBoundingBoxMin(nil)"), (std::vector<std::string>(3, "3.4028234663853e+38")));
    // The value is the largest float with its sign reversed, printed with Lua's 14 digits. Text is
    // compared here because the exact printed form is what scripts see.
    EXPECT_EQ(Results("object.getBoundingBoxMax(nil)"), (std::vector<std::string>(3, "-3.4028234663853e+38")));
    EXPECT_EQ(Result("object.getBoundingSphereRadius(nil)"), "0");
}

TEST_F(AIScriptAPI_ObjectTest, RotationsFollowTheScriptsConvention)
{
    // The rows share this object and run in order. A row with an empty set call reads the state
    // left by the one before, or, for the nil handle, needs none.
    NewPlain("plain");
    const struct
    {
        const char* set;
        const char* get;
        // Quaternions are compared component by component, so the sign counts: q and -q are the
        // same turn but would not match here. The components come from half the angle. A turn of
        // 90 about y gives sin 45 and cos 45, both 0.7071, and a turn of 30 gives sin 15 = 0.2588
        // and cos 15 = 0.9659, with w negated in the yaw case.
        std::vector<float> expected;
    } cases[] = {
        {"object.setRotation(plain, 0, 90, 0, object.kParentSpace)", "object.getRotation(plain, object.kParentSpace)",
         {0, 90, 0}},
        {"object.setRotation(plain, 0, 90, 0, object.kParentSpace)",
         "object.getRotationQuaternion(plain, object.kParentSpace)",
         {0, std::sqrt(0.5f), 0, std::sqrt(0.5f)}},
        // Scaled to unit length: (0, 0, 0, 2) is the identity.
        {"object.setRotationQuaternion(plain, 0, 0, 0, 2, object.kParentSpace)",
         "object.getRotationQuaternion(plain, object.kParentSpace)",
         {0, 0, 0, 1}},
        {"", "object.getRotationQuaternion(plain, object.kLocalSpace)", {0, 0, 0, -1}},
        {"", "object.getRotationQuaternion(nil, object.kParentSpace)", {0, 0, 0, 1}},
        // Yaw is the engine's own sign: the same yaw reads back through Euler angles with w negated.
        {"object.setRotationYPR(plain, 30, 0, 0, object.kParentSpace)",
         "object.getRotationQuaternion(plain, object.kParentSpace)",
         {0, std::sin(15.0f * 0.017453292f), 0, -std::cos(15.0f * 0.017453292f)}},
        {"object.setRotation(plain, 0, 30, 0, object.kParentSpace)",
         "object.getRotationQuaternion(plain, object.kParentSpace)",
         {0, std::sin(15.0f * 0.017453292f), 0, std::cos(15.0f * 0.017453292f)}},
    };
    for (const auto& c : cases)
    {
        Run(c.set);
        ExpectNear(Numbers(c.get), c.expected, std::string(c.set) + " -> " + c.get);
    }
}

// GLM turns the point, ODE builds the quaternion: the script's axis-angle rotation
// is the one both references give, with the script's (x, y, z, w) order.
TEST_F(AIScriptAPI_ObjectTest, AxisAngleAgreesWithOutsideReferences)
{
    NewPlain("plain");
    // The axis has length 3 on purpose, so the binding has to normalize it. ODE does that itself,
    // while GLM expects a unit axis and gets one through normalize below.
    const float axis[3] = {1.0f, 2.0f, 2.0f};
    const float degrees = 70.0f;
    Run("object.setRotationAxisAngle(plain, 1, 2, 2, 70, object.kParentSpace)");
    // ODE stores w first, the scripts put it last, which is why element 0 moves to the end in the
    // comparison.
    dQuaternion ode;
    dQFromAxisAndAngle(ode, axis[0], axis[1], axis[2], degrees * M_PI / 180.0);
    ExpectNear(Numbers("object.getRotationQuaternion(plain, object.kParentSpace)"),
               {float(ode[1]), float(ode[2]), float(ode[3]), float(ode[0])}, "ODE quaternion");

    // This checks the direction of the turn by its effect on a point, independent of how any
    // library orders or signs its quaternions. The object has been given no translation or scale,
    // so going from local to parent space is the rotation alone.
    const glm::vec3 turned = glm::angleAxis(glm::radians(degrees), glm::normalize(glm::vec3(1, 2, 2))) *
                             glm::vec3(1.0f, 0.0f, 0.0f);
    ExpectNear(Numbers("object.transformPoint(plain, 1, 0, 0, object.kLocalSpace, object.kParentSpace)"),
               {turned.x, turned.y, turned.z}, "GLM point");
}

TEST_F(AIScriptAPI_ObjectTest, InterpolatedMovesAndTurns)
{
    // The rows build on each other. A factor of 2 is held to 1 and lands on 4; -1 and the
    // not-a-number 0/0 act as 0 and leave the object at 4; a quarter of the way from 4 to 0 then
    // gives 3. The deprecated interpolateTranslation starts from its own first point, not from the
    // object's position: halfway from 0 to 8 is 4, whereas starting at 3 would give 5.5.
    NewPlain("plain");
    const struct
    {
        const char* set;
        const char* get;
        std::vector<float> expected;
    } cases[] = {
        {"object.setTranslation(plain, 0, 0, 0, object.kParentSpace) "
         "object.translateTo(plain, 4, 0, 0, object.kParentSpace, 2)",
         "object.getTranslation(plain, object.kParentSpace)",
         {4, 0, 0}},
        {"object.translateTo(plain, 0, 0, 0, object.kParentSpace, -1)",
         "object.getTranslation(plain, object.kParentSpace)",
         {4, 0, 0}},
        {"object.translateTo(plain, 0, 0, 0, object.kParentSpace, 0/0)",
         "object.getTranslation(plain, object.kParentSpace)",
         {4, 0, 0}},
        {"object.translateTo(plain, 0, 0, 0, object.kParentSpace, 0.25)",
         "object.getTranslation(plain, object.kParentSpace)",
         {3, 0, 0}},
        {"object.interpolateTranslation(plain, 0, 0, 0, 99, 8, 0, 0, object.kParentSpace, 0.5)",
         "object.getTranslation(plain, object.kParentSpace)",
         {4, 0, 0}},
        // Equal rotations stay as they are at any factor.
        {"object.setRotation(plain, 0, 40, 0, object.kParentSpace) "
         "object.rotateTo(plain, 0, 40, 0, object.kParentSpace, 0.3)",
         "object.getRotation(plain, object.kParentSpace)",
         {0, 40, 0}},
        // 170 to -170 about Y goes the 20 degrees through 180, not the 340 back.
        {"object.setRotation(plain, 0, 170, 0, object.kParentSpace) "
         "object.rotateToAxisAngle(plain, 0, 1, 0, -170, object.kParentSpace, 0.5)",
         "object.getRotationQuaternion(plain, object.kParentSpace)",
         {0, 1, 0, 0}},
        {"object.interpolateRotation(plain, 0, 0, 0, 99, 0, 90, 0, object.kParentSpace, 1)",
         "object.getRotation(plain, object.kParentSpace)",
         {0, 90, 0}},
    };
    for (const auto& c : cases)
    {
        Run(c.set);
        // The tolerance is wider than the default since some rows compare angles in degrees that
        // have passed through quaternions. In the row from 170 to -170, half of the 20 degrees
        // ends at 180 about y, so the quaternion is sin 90 = 1 in y and cos 90 = 0 in w.
        ExpectNear(Numbers(c.get), c.expected, c.set, 1e-3f);
    }
}

TEST_F(AIScriptAPI_ObjectTest, TransformOptionsFormAChain)
{
    Object* plain = NewPlain("plain");
    const uint32_t translation = Transform::kFlagInheritTranslation, rotation = Transform::kFlagInheritRotation,
                   scale = Transform::kFlagInheritMatrix;
    // The rows spell out the chain: translation, then rotation, then scale. Rotation can be turned
    // on once translation is on, and scale once rotation is on. Going back, neither translation
    // nor rotation may be turned off while scale is on. Options 3 and 4 stand outside the chain
    // and are accepted from an empty state; 5 does not exist and is refused.
    const struct
    {
        uint32_t before;
        int option;
        bool enable;
        bool expected;
    } cases[] = {
        {translation | rotation | scale, 0, false, false},
        {translation | rotation, 0, false, true},
        {0, 0, true, true},
        {0, 1, true, false},
        {translation, 1, true, true},
        {translation | rotation | scale, 1, false, false},
        {translation, 2, true, false},
        {translation | rotation, 2, true, true},
        {translation | rotation | scale, 2, false, true},
        {0, 3, true, true},
        {0, 4, true, true},
        {0, 5, true, false},
        // A negative option reads as 0.
        {0, -1, true, true},
    };
    for (const auto& c : cases)
    {
        // The starting flags are set on the transform directly, which bypasses the binding's rules
        // and makes each row independent of the one before.
        plain->GetTransform().SetInheritanceFlags(c.before);
        const std::string call = "object.setTransformOption(plain, " + std::to_string(c.option) + ", " +
                                 (c.enable ? "true" : "false") + ")";
        EXPECT_EQ(Result(call), c.expected ? "true" : "false") << call;
        const uint32_t option = c.option < 0 ? 0 : static_cast<uint32_t>(c.option);
        // Option 5 is left out because there is no flag to read back for it; the refusal itself
        // was checked above.
        if (option <= 4)
        {
            const std::string get = "object.getTransformOption(plain, " + std::to_string(option) + ")";
            // The options map to neighbouring bits, so shifting the translation flag by the option
            // number gives the bit to test. An accepted call must read back as requested and a
            // refused one as it was: in the first row translation may not go, so it still reads
            // true.
            const bool wasOn = (c.before & (translation << option)) != 0;
            EXPECT_EQ(Result(get), (c.expected ? c.enable : wasOn) ? "true" : "false") << call;
        }
    }
}

TEST_F(AIScriptAPI_ObjectTest, SpacesDistancesAndConversions)
{
    NewPlain("a");
    NewPlain("b");
    Run("object.setTranslation(a, 1, 2, 3, object.kGlobalSpace) object.setTranslation(b, 4, 6, 3, "
        "object.kGlobalSpace) object.setUniformScale(a, 2) object.setRotation(a, 0, 90, 0, object.kGlobalSpace)");
    // The offset between the two points is (3, 4, 0), which gives a distance of exactly 5 and
    // allows an exact comparison.
    EXPECT_EQ(Numbers("object.getDistanceToObject(a, b)"), std::vector<float>{5});
    EXPECT_EQ(Results("object.getDistanceToObject(a, nil)"), std::vector<std::string>{"nil"});
    EXPECT_EQ(Numbers("object.getScale(a)"), (std::vector<float>{2, 2, 2}));
    // A nil object reads as unscaled, 1 on each axis, and not as 0; the distance to a nil object,
    // in contrast, is nil and not a number.
    EXPECT_EQ(Numbers("object.getScale(nil)"), (std::vector<float>{1, 1, 1}));

    // A direction is turned, not scaled; a point takes the whole placement.
    const std::vector<float> v = Numbers("object.transformVector(a, 1, 0, 0, object.kLocalSpace, object.kGlobalSpace)");
    ASSERT_EQ(v.size(), 3u);
    // Object a is scaled by 2, so a vector that took the scale along would come out with length 2.
    EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1.0f, 1e-5f);
    // The local origin maps to the object's own translation, whatever its rotation and scale.
    ExpectNear(Numbers("object.transformPoint(a, 0, 0, 0, object.kLocalSpace, object.kGlobalSpace)"), {1, 2, 3},
               "origin");
    // A space number past the known three leaves this global point unchanged, and so does a nil
    // handle in the next check.
    ExpectNear(Numbers("object.transformPoint(a, 1, 2, 3, object.kGlobalSpace, 5)"), {1, 2, 3}, "space 5");
    ExpectNear(Numbers("object.transformPoint(nil, 1, 2, 3, 0, 2)"), {1, 2, 3}, "bad handle");
    // Without a parent, parent and global space are one.
    ExpectNear(Numbers("object.transformPoint(a, 7, 8, 9, object.kParentSpace, object.kGlobalSpace)"), {7, 8, 9},
               "no parent");
    // Measured in its own space an object sits at the origin, although a was moved to (1, 2, 3).
    ExpectNear(Numbers("object.getTranslation(a, object.kLocalSpace)"), {0, 0, 0}, "local translation");

    // rotateAroundTo ignores its factor.
    Run("object.rotateAround(b, 0, 0, 0, 0, 90, 0, object.kGlobalSpace)");
    // The full turn by rotateAround is kept as the reference. Object b is then put back to the
    // same start, so a factor of 0.1 that was honoured would end at a different place.
    const std::vector<float> around = Numbers("object.getTranslation(b, object.kGlobalSpace)");
    Run("object.setTranslation(b, 4, 6, 3, object.kGlobalSpace) "
        "object.rotateAroundTo(b, 0, 0, 0, 0, 90, 0, object.kGlobalSpace, 0.1)");
    ExpectNear(Numbers("object.getTranslation(b, object.kGlobalSpace)"), around, "rotateAroundTo");

    // A local-space reset or match passes zero or the identity: nothing moves.
    const std::vector<float> t = Numbers("object.getTranslation(a, object.kParentSpace)");
    const std::vector<float> q = Numbers("object.getRotationQuaternion(a, object.kParentSpace)");
    // Both kinds of call are made in local space, where b's placement must not reach a. The two
    // sets of values read just before show whether anything moved.
    Run("object.resetTranslation(a, object.kLocalSpace) object.resetRotation(a, object.kLocalSpace) "
        "object.matchTranslation(a, b, object.kLocalSpace) object.matchRotation(a, b, object.kLocalSpace)");
    ExpectNear(Numbers("object.getTranslation(a, object.kParentSpace)"), t, "local translation kept");
    ExpectNear(Numbers("object.getRotationQuaternion(a, object.kParentSpace)"), q, "local rotation kept");
    Run("object.matchTranslation(a, b, object.kGlobalSpace)");
    // In global space the match does copy: a ends where b was left by the turn above.
    ExpectNear(Numbers("object.getTranslation(a, object.kGlobalSpace)"), around, "matched");
}

TEST_F(AIScriptAPI_ObjectTest, JointsAreFoundByTheCRCOfTheirNames)
{
    Object* body = NewPlain("body", Object::kTypeShape);
    Object* hat = NewPlain("hat");
    auto* mesh = static_cast<GFXMesh*>(m_factory->CreateResource(kResourceTypeMesh, String("Body"), true));
    auto* skeleton = static_cast<GFXSkeleton*>(m_factory->CreateResource(kResourceTypeSkeleton, String("Bones"), true));
    // The mesh, its skeleton with one joint, and the shape are linked by hand, since the binding
    // looks for joints through the parent's shape, its mesh and that mesh's skeleton.
    ASSERT_NE(mesh->AddSubset(), nullptr);
    GFXSkeleton::Joint joint;
    ASSERT_TRUE(skeleton->AddJoint("head", joint));
    mesh->SetSkinned(true);
    mesh->SetSkeleton(skeleton);
    auto& shape = *static_cast<ObjectShapeAttributes*>(body->GetAttributes(Object::kTypeShape));
    ASSERT_TRUE(shape.SetMesh(mesh));

    // Without a parent nothing binds.
    EXPECT_EQ(Result("object.bindTransformToParentSkeletonJoint(hat, 'head')"), "false");
    Run("object.setParent(hat, body, false)");
    // The skeleton has a joint called head but none called foot. A name that isn't found must
    // leave the object unbound, not store a key that matches nothing.
    EXPECT_EQ(Result("object.bindTransformToParentSkeletonJoint(hat, 'foot')"), "false");
    EXPECT_EQ(hat->GetSkeletonJointID(), Object::kNoSkeletonJoint);
    EXPECT_EQ(Result("object.bindTransformToParentSkeletonJoint(hat, 'head')"), "true");
    // The object keeps the checksum of the name, not the name or an index into the skeleton.
    EXPECT_EQ(hat->GetSkeletonJointID(), ComputeCRC32OfString("head"));
    Run("object.unbindTransformFromParentSkeletonJoint(hat)");
    EXPECT_EQ(hat->GetSkeletonJointID(), Object::kNoSkeletonJoint);
    // A mesh that is not skinned has no joints to offer.
    mesh->SetSkinned(false);
    EXPECT_EQ(Result("object.bindTransformToParentSkeletonJoint(hat, 'head')"), "false");

    // The links are undone from the outside in: the shape drops its mesh instance, then the mesh
    // its skeleton, and after that the test gives back the two resources it created.
    shape.DestroyMeshInstance();
    mesh->SetSkeleton(nullptr);
    mesh->Release();
    skeleton->Release();
}

TEST_F(AIScriptAPI_ObjectTest, AIModelsAreFoundByShortOrResourceName)
{
    // The resource name has a folder part, the short name is Hero. Having them differ is what
    // makes it possible to see which of the two a binding expects.
    AIModel* filed = NewModel("Common/Hero", {});
    Script* script = TraceScript("Hero", "CommonHero_Handler_onEvent", "onEvent", GameFixture::kTraceArguments);
    filed->AddHandler(String("onEvent"), script, 0);
    // The test gives up its own hold on the script once the model has it; the handler still runs
    // further down.
    script->Release();
    Object* plain = NewPlain("plain");
    ASSERT_TRUE(plain->CreateAIController());
    plain->GetAIController()->AddAIInstance(filed);
    // The rows run in order, as some write the variable that later ones read. The variable n holds
    // a number: true is refused and leaves it at 1, while the text '4.5' is converted and stored.
    // Looking a model up takes the short name, but asking for its name gives the resource name.
    const struct
    {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"object.hasAIModel(plain, 'Hero')", "true"},
        {"object.hasAIModel(plain, 'Common/Hero')", "false"},
        {"object.getAIModelNameAt(plain, 0)", "Common/Hero"},
        {"object.getAIModelNameAt(plain, 1)", ""},
        {"object.getAIModelCount(plain)", "1"},
        {"object.hasAIEventHandler(plain, 'Hero', 'onEvent')", "true"},
        {"object.hasAIEventHandler(plain, 'Hero', 'onOther')", "false"},
        {"object.getAIVariable(o, 'Hero', 's')", "text"},
        {"object.setAIVariable(o, 'Hero', 'n', true)", "false"},
        {"object.getAIVariable(o, 'Hero', 'n')", "1"},
        {"object.setAIVariable(o, 'Hero', 'n', '4.5')", "true"},
        {"object.getAIVariable(o, 'Hero', 'n')", "4.5"},
        {"object.getAIVariable(o, 'Hero', 'missing')", "nil"},
        {"object.getAIState(o, 'Hero')", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Result(c.expression), c.expected) << c.expression;

    Trace();
    Run("object.sendEventImmediate(plain, 'Hero', 'onEvent', 1) "
        "object.sendEventImmediate(plain, 'Common/Hero', 'onEvent', 2)");
    // Immediate events accept either name, and both calls are traced without a frame being run.
    EXPECT_EQ(Trace(), "onEvent;[1]onEvent;[2]");
    Run("object.enableAIModel(plain, 'Hero', false)");
    // The short name has no effect here: enabling and disabling go by the resource name. The next
    // call uses that one, and the disabled model no longer receives the event.
    EXPECT_TRUE(plain->GetAIController()->GetAIInstanceAt(0)->IsEnabled());
    Run("object.enableAIModel(plain, 'Common/Hero', false) object.sendEventImmediate(plain, 'Hero', 'onEvent', 3)");
    EXPECT_EQ(Trace(), "");

    // The resource name removes; removing the last model takes the controller away.
    Run("object.removeAIModel(plain, 'Hero')");
    EXPECT_EQ(Result("object.getAIModelCount(plain)"), "1");
    Run("object.removeAIModel(plain, 'Common/Hero')");
    // The count for an object without a controller is 0, so the second question is needed to show
    // that the controller itself is gone.
    EXPECT_EQ(Results("object.getAIModelCount(plain), object.hasController(plain, object.kControllerTypeAI)"),
              (std::vector<std::string>{"0", "false"}));

    // Added twice, kept once; a missing model is refused, leaving the new controller empty.
    EXPECT_EQ(Results("object.addAIModel(plain, 'Common/Hero'), object.addAIModel(plain, 'Common/Hero'), "
                      "object.getAIModelCount(plain)"),
              (std::vector<std::string>{"true", "true", "1"}));
    NewPlain("bare");
    EXPECT_EQ(Results("object.addAIModel(bare, 'Missing'), object.hasController(bare, object.kControllerTypeAI)"),
              (std::vector<std::string>{"false", "true"}));
}

// The binding leaves a running instance alone without asking the controller,
// which would refuse it too but with a warning.
TEST_F(AIScriptAPI_ObjectTest, AModelRemovingItselfKeepsRunning)
{
    Run("object.removeAIModel(o, 'Hero')");
    EXPECT_EQ(Result("object.getAIModelCount(o)"), "1");
    EXPECT_EQ(m_object->GetAIController()->GetAIInstanceCount(), 1u);
    // This relies on SetUp having cleared the log; an empty list means the binding decided by
    // itself and did not pass the request on.
    EXPECT_TRUE(LogCapture::Texts('W').empty());
}

TEST_F(AIScriptAPI_ObjectTest, EventsLeaveOutOtherHandlesAndCapImmediateArguments)
{
    ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_User::GetInstance()));
    GamePlayer* user = NewUser(1, {});
    SetHandle("u", AIScriptHost::kHandleUser, user);
    // Empties the trace, so what is compared below comes from this test's events.
    Trace();
    Run("object.sendEvent(o, 'Hero', 'onEvent', 1, u, 'x')");
    // The user handle is reported and left out, but the event still goes: the handler receives 1
    // and 'x' as if they had been next to each other.
    EXPECT_EQ(LogCapture::Texts('E'),
              std::vector<std::string>{"object.sendEvent: Unsupported handle argument type : only use object handles"});
    // A sent event waits in a queue, so the handler runs in this frame and not during the call
    // above.
    Frame(0.0f);
    EXPECT_EQ(Trace(), "onEvent;[1][x]");

    LogCapture::Clear();
    Run("object.postEvent(o, 0.5, 'Hero', 'onEvent', u, {})");
    EXPECT_EQ(LogCapture::Texts('E'),
              (std::vector<std::string>{"Unsupported handle argument type : only use object handles",
                                        "Unsupported argument : please contact support (because it should be)"}));
    // With a delay of 0.5 the event is not yet due in a frame of length 0; the frame of 1.0
    // further down passes the mark. Both of its arguments were refused, so the handler runs with
    // none.
    Frame(0.0f);
    EXPECT_EQ(Trace(), "");
    Frame(1.0f);
    EXPECT_EQ(Trace(), "onEvent;");

    // 65 arguments: 64 reach the handler.
    std::string arguments;
    for (int i = 1; i <= 65; ++i)
        arguments += ", " + std::to_string(i);
    Run("object.sendEventImmediate(o, 'Hero', 'onEvent'" + arguments + ")");
    const std::string trace = Trace();
    // The trace puts each argument in brackets, so counting the opening ones counts the arguments.
    // Finding [64] but not [65] shows that the surplus one at the end is dropped.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '['), 64) << trace;
    EXPECT_NE(trace.find("[64]"), std::string::npos);
    EXPECT_EQ(trace.find("[65]"), std::string::npos);
}

TEST_F(AIScriptAPI_ObjectTest, BanksRemoveTheirControllerWhenEmptyOrMissing)
{
    Object* plain = NewPlain("plain");
    // This reference is held throughout the test and given back at its end, so setSoundBank finds
    // the bank by name although nothing was loaded from disk.
    Resource* bank = m_factory->CreateResource(kResourceTypeSoundBank, String("Bank"), true);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(Result("object.setSoundBank(plain, 'Bank')"), "true");
    ASSERT_NE(plain->GetSoundController(), nullptr);
    EXPECT_EQ(static_cast<Resource*>(plain->GetSoundController()->GetSoundBank()), bank);
    // An empty name is a valid request to have no bank: it succeeds and takes the controller with
    // it.
    EXPECT_EQ(Results("object.setSoundBank(plain, ''), object.hasController(plain, object.kControllerTypeSound)"),
              (std::vector<std::string>{"true", "false"}));
    Run("object.setSoundBank(plain, 'Bank')");
    // A bank that can't be found gives false, but the effect on the object is the same: the
    // earlier bank and its controller are gone, not kept.
    EXPECT_EQ(Results("object.setSoundBank(plain, 'Missing'), "
                      "object.hasController(plain, object.kControllerTypeSound)"),
              (std::vector<std::string>{"false", "false"}));
    // Leaving the name out altogether counts as an empty one and succeeds, while a nil object
    // fails even with an empty name.
    EXPECT_EQ(Results("object.setAnimBank(plain, 'Missing'), object.hasController(plain, "
                      "object.kControllerTypeAnimation), object.setAnimBank(plain), object.setSoundBank(nil, '')"),
              (std::vector<std::string>{"false", "false", "true", "false"}));
    bank->Release();
}

TEST_F(AIScriptAPI_ObjectTest, EveryFunctionTakesHostileArgumentsAfterAValidObject)
{
    // Giving o a child provides a real parent and child pair for the functions that walk or change
    // the hierarchy.
    NewPlain("child");
    Run("object.setParent(child, o, false)");
    // The lists cover too few arguments, nil, not-a-number, zeros, infinities, numbers beyond 32
    // bits, wrong types, and object handles in places meant for numbers or names.
    const char* const lists[] = {
        "o",
        "o, nil, nil, nil, nil, nil, nil, nil, nil, nil",
        "o, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0",
        "o, 0, 0, 0, 0, 0, 0, 0, 0, 0",
        "o, 1e30, -1e30, 1e30, -1e30, 1/0, -1/0, 2^32, -2^32, 1e300",
        "o, {}, print, handle(0), handle(4096), true, false, 'x', '', '/'",
        "o, o, o, o, o, o, o, o, o, o",
        "child, o, true, child, o, child, o, child, o, 0/0",
        "o, child, true",
        "o, 4294967295, 4294967295, 4294967295, 4294967295, 4294967295, 4294967295",
    };
    const ScriptAPIPackage& package = AIScriptAPI_Object::GetInstance();
    // The object is not restored between calls, so each function meets whatever state the earlier
    // ones left, for example after its models or its parent were changed. Results don't matter
    // here; a Lua error counts as a failure, and a crash ends the run.
    for (uint32_t f = 0; f < package.GetFunctionCount(); ++f)
    {
        for (const char* list : lists)
        {
            // The arguments are evaluated before pcall starts, so it protects the function under
            // test alone. Its first result, true when no error was raised, lands in the global
            // __ok.
            const std::string line =
                std::string("__ok = pcall(object.") + package.GetFunctionAt(f)->name + ", " + list + ")";
            Run(line);
            EXPECT_EQ(Global("__ok"), "true") << line;
        }
    }
}

} // namespace

namespace {

// What Tests/Data/Scripts/AIScriptAPIObject.lua reports, in order.
std::vector<std::pair<std::string, std::string>> g_objectReports;

// Called from Lua with a name and a value. The value goes through Lua's own tostring, so nil and
// booleans become text too; a name that has no string form is recorded as empty. Both texts are
// copied before the pop, because Lua may free a string once it is off the stack.
int ReportObjectInOrder(lua_State* state)
{
    lua_getglobal(state, "tostring");
    lua_pushvalue(state, 2);
    lua_call(state, 1, 1);
    g_objectReports.emplace_back(lua_tostring(state, 1) ? lua_tostring(state, 1) : "", lua_tostring(state, -1));
    lua_pop(state, 1);
    return 0;
}

TEST_F(AIScriptAPI_ObjectTest, ScriptedObjectPackage)
{
    // Ends what SetUp began, so that the handler below runs as a real handler of its own object
    // and not inside the test's open context. The matching Begin at the end restores the state the
    // fixture started the test with.
    End();
    std::ifstream file(LUMO_TEST_DATA_DIR "/Scripts/AIScriptAPIObject.lua");
    std::stringstream source;
    source << file.rdbuf();
    const std::string chunk = ScriptFixture::CompileChunk(source.str(), "Mover_Handler_onTest");
    ASSERT_FALSE(chunk.empty());
    // The compiled chunk is stored under the name of the script resource. This has to happen
    // before GetResource, which loads the script by that name.
    WriteHomeFile("Resources/Scripts/Mover_Handler_onTest.lub", chunk);
    AIModel* model = static_cast<AIModel*>(m_factory->CreateResource(kResourceTypeAIModel, String("Mover"), true));
    m_models.push_back(model);
    model->AddVariable(String("count"))->defaultValue.SetNumberValue(1.0f);
    Script* script = static_cast<Script*>(
        m_factory->GetResource(kResourceTypeScript, String("Mover_Handler_onTest"), String(), false));
    ASSERT_NE(script, nullptr);
    model->AddHandler(String("onTest"), script, 0);
    // Both events share the one script, so the same chunk answers the test call and the pings it
    // sends to itself.
    model->AddHandler(String("onPing"), script, 0);
    script->Release();
    Object* mover = NewObject(2, {model});
    // The id shows up in the first report as 80000007.
    Object* child = m_kernel->GetObjectFactory()->CreateObject(0, 0x80000007u);
    m_objects.push_back(child);
    ASSERT_TRUE(mover->CreateAttributes(Object::kTypeGroup, true));
    // The group attribute is created first because the child is added natively, without the script
    // call that would turn the parent into a group.
    ASSERT_TRUE(mover->GetGroupAttributes()->AddChild(child, false, -1));
    // The function must be registered and the list emptied before the handler is called, since the
    // handler reports as it runs.
    lua_register(m_host->GetLuaState(), "report", ReportObjectInOrder);
    g_objectReports.clear();
    // Calls the handler directly, so its reports are complete when this returns. The frame after
    // it delivers the event the script queued, which is why the last ping comes after the other
    // entries.
    ASSERT_TRUE(mover->GetAIController()->GetAIInstanceAt(0)->CallHandler("onTest", 0, nullptr));
    Frame(0.0f);

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"kinds", "1,true,true,80000007"},
        {"childGlobal", "2,2,3"},
        {"distance", "1,nil"},
        {"rotation", "0,90,0"},
        {"localQuaternion", "0,0,0,-1"},
        {"translateTo", "6,2,3"},
        // All three inherited: translation may not go; scale may, and then
        // translation may (rotation alone does not hold it).
        {"option", "false,true,true"},
        {"cycle", "nil,true"},
        {"models", "1,Mover,true,true,3"},
        {"kept", "1"},
        // Inside an argument list each call but the last gives its first result.
        {"bad", "0,0,nil,1,false"},
        // The immediate event's handler ran before sendEventImmediate returned;
        // the queued one after the handler, with the table left out.
        {"ping", "now,1"},
        {"afterImmediate", "true"},
        {"ping", "queued,nil"},
    };
    EXPECT_EQ(g_objectReports, expected);
    // Handles the handler was given or obtained must be gone once the frame is over.
    EXPECT_EQ(m_host->GetHandleCount(), 0u);
    Begin();
}

} // namespace
