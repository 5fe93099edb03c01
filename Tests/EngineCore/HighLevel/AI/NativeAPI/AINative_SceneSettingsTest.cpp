// The scene natives for ray casts, render settings, the ocean and the
// terrain, through the native table.
#include "ColliderFixture.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// The quad mesh maker of the collider tests, reached without their fixture.
struct SceneSettingsQuads : ColliderFixture::Test
{
    using ColliderFixture::Test::AddQuad;
};

class AINative_SceneSettingsTest : public NativeFixture::Test
{
protected:
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        m_scene = NewScene("Level");
        Begin();
    }

    Value S() { return Handle(AIScriptHost::kHandleScene, m_scene); }
    // The call's results with a leading object handle shown as "o<id>".
    std::string CallShowingObject(const char* name, std::initializer_list<Value> arguments)
    {
        std::vector<std::string> results = CallNative(name, arguments);
        if (!results.empty() && results[0][0] == 'h')
        {
            const AIScriptHost::Handle* entry =
                m_host->GetHandle(static_cast<uint32_t>(std::stoul(results[0].substr(1))));
            const Object* object = entry && entry->kind == AIScriptHost::kHandleObject
                                       ? static_cast<Object*>(entry->pointer)
                                       : nullptr;
            results[0] = object ? "o" + std::to_string(object->GetID()) : "?";
        }
        std::string joined;
        for (const std::string& text : results)
            joined += (joined.empty() ? "" : ",") + text;
        return joined;
    }
    // A collider of one quad facing +Z at height z of a material with that
    // surface id.
    Object* PlaceQuadCollider(uint32_t id, float z, uint8_t surfaceID)
    {
        GFXMesh* mesh = Named<GFXMesh>(kResourceTypeMesh, ("Quad" + std::to_string(id)).c_str());
        SceneSettingsQuads::AddQuad(mesh, 1.0f);
        GFXMaterial* material = Named<GFXMaterial>(kResourceTypeMaterial, ("Rock" + std::to_string(id)).c_str());
        material->SetSurfaceID(surfaceID);
        Object* object = m_kernel->GetObjectFactory()->CreateObject(Object::kTypeShape | Object::kTypeCollider, id);
        m_objects.push_back(object);
        object->GetTransform().SetTranslation(Vector3(0.0f, 0.0f, z), kSpaceGlobal);
        object->Update(true);
        auto* shape = static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
        EXPECT_TRUE(shape->SetMesh(mesh));
        EXPECT_TRUE(shape->GetMeshInstance()->SetSubsetMaterial(0, material));
        EXPECT_TRUE(m_scene->RegisterObject(object, false));
        return object;
    }
    // An object with one tested sphere sensor of radius 1.
    Object* PlaceSensor(uint32_t id, const Vector3& at, uint8_t sensorID)
    {
        Object* object = NewObject(id, {}, m_scene);
        object->CreateAttributes(Object::kTypeSensor, true);
        auto* sensors = static_cast<ObjectSensorAttributes*>(object->GetAttributes(Object::kTypeSensor));
        int32_t index = 0;
        EXPECT_TRUE(sensors->AddSensor(index));
        sensors->SetSensorShapeTypeAt(index, ObjectSensorAttributes::kShapeSphere);
        sensors->SetSensorIDAt(index, sensorID);
        sensors->SetSensorKindAt(index, ObjectSensorAttributes::kKindTested);
        sensors->SetSensorSphereAt(index, Sphere(Vector3(0.0f, 0.0f, 0.0f), 1.0f));
        sensors->SetSensorActiveAt(index, true);
        object->GetTransform().SetTranslation(at, kSpaceGlobal);
        object->Update(true);
        return object;
    }

    Scene* m_scene = nullptr;
};

// ---------------------------------------------------------------------------
// Ray casts

TEST_F(AINative_SceneSettingsTest, CollidersAreCastAlongTheNormalisedDirectionAtTheGivenLength)
{
    PlaceQuadCollider(50, 4.0f, 3);
    // From z = 10 down: the quad lies 6 away, whatever the direction's length.
    const struct
    {
        const char* name;
        float length;
        float surfaceID;
        const char* expected;
    } cases[] = {
        {"scene.getFirstHitCollider", 5.0f, 0.0f, "nil,0,0"},
        {"scene.getFirstHitCollider", 7.0f, 0.0f, "o50,6,3"},
        {"scene.getFirstHitColliderEx", 7.0f, 0.0f, "o50,6,3,0,0,4,0,0,1"},
        {"scene.getFirstHitColliderEx", 5.0f, 0.0f, "nil,0,0,0,0,0,0,0,0"},
        {"scene.getFirstHitColliderWithID", 7.0f, 3.9f, "o50,6"},
        {"scene.getFirstHitColliderWithIDEx", 7.0f, 3.0f, "o50,6,0,0,4,0,0,1"},
        {"scene.getFirstHitColliderWithIDEx", 7.0f, 2.0f, "nil,0,0,0,0,0,0,0"},
        // Surface ids are bytes: others match nothing rather than wrap.
        {"scene.getFirstHitColliderWithID", 7.0f, -1.0f, "nil,0"},
        {"scene.getFirstHitColliderWithID", 7.0f, 259.0f, "nil,0"},
        // A negative length casts behind the origin.
        {"scene.getFirstHitCollider", -7.0f, 0.0f, "nil,0,0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CallShowingObject(c.name, {S(), Number(0), Number(0), Number(10), Number(0), Number(0),
                                             Number(-10), Number(c.length), Number(c.surfaceID)}),
                  c.expected)
            << c.name << " " << c.length << " " << c.surfaceID;
    EXPECT_EQ(CallShowingObject("scene.getFirstHitCollider",
                                {S(), Number(0), Number(0), Number(-2), Number(0), Number(0), Number(1), Number(-7)}),
              "nil,0,0");
    EXPECT_EQ(CallShowingObject("scene.getFirstHitCollider",
                                {S(), Number(0), Number(0), Number(10), Number(0), Number(0), Number(1), Number(-7)}),
              "o50,6,3");
}

TEST_F(AINative_SceneSettingsTest, SensorHitsCountOnlyWithinTheGivenLength)
{
    // A sphere of radius 1 whose surface lies 10 along +Z.
    PlaceSensor(60, Vector3(0.0f, 0.0f, 11.0f), 7);
    const struct
    {
        const char* name;
        float length;
        float low;
        float high;
        const char* expected;
    } cases[] = {
        {"scene.getFirstHitSensor", 9.9f, 0, 0, "nil,0,0"},
        {"scene.getFirstHitSensor", 10.0f, 0, 0, "o60,10,7"},
        {"scene.getFirstHitSensorWithID", 20.0f, 7.5f, 0, "o60,10"},
        {"scene.getFirstHitSensorWithID", 20.0f, 8, 0, "nil,0"},
        {"scene.getFirstHitSensorWithID", 20.0f, -249, 0, "nil,0"},
        {"scene.getFirstHitSensorWithIDInRange", 20.0f, -5, 7, "o60,10,7"},
        {"scene.getFirstHitSensorWithIDInRange", 20.0f, 8, 300, "nil,0,0"},
        {"scene.getFirstHitSensorWithIDInRange", 20.0f, 7, -1, "nil,0,0"},
        // The floor of the segment's length does not make a hit farther
        // than asked.
        {"scene.getFirstHitSensor", 0.0f, 0, 0, "nil,0,0"},
        {"scene.getFirstHitSensor", -20.0f, 0, 0, "nil,0,0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CallShowingObject(c.name, {S(), Number(0), Number(0), Number(0), Number(0), Number(0), Number(4),
                                             Number(c.length), Number(c.low), Number(c.high)}),
                  c.expected)
            << c.name << " " << c.length << " " << c.low << " " << c.high;
    // From the sphere's surface a cast of length 0 hits at distance 0.
    EXPECT_EQ(CallShowingObject("scene.getFirstHitSensor", {S(), Number(0), Number(0), Number(10), Number(0),
                                                            Number(0), Number(1), Number(0)}),
              "o60,0,7");
}

TEST_F(AINative_SceneSettingsTest, TerrainChunksAreFoundWithinTheGivenLength)
{
    // One flat chunk at height 1 with a collision mesh, under the origin.
    ASSERT_TRUE(m_scene->CreateTerrain());
    Terrain* terrain = m_scene->GetTerrain();
    terrain->SetFlags(Terrain::kFlagCollisionMeshes);
    uint32_t index = 0;
    ASSERT_TRUE(terrain->AddChunk(index));
    TerrainChunk& chunk = terrain->GetChunkAt(index);
    chunk.SetBox(Box(Vector3(-8.0f, 0.0f, -8.0f), Vector3(8.0f, 2.0f, 8.0f)));
    ASSERT_TRUE(chunk.GetGeometryMap().Resize(2));
    for (uint32_t i = 0; i < 4; ++i)
        chunk.GetGeometryMap().SetHeight(i % 2, i / 2, 1.0f);
    terrain->UpdateBoundingBox();
    m_scene->GetDynamicsManager()->Reset();

    auto cast = [&](float length) {
        return Call("scene.getFirstHitTerrainChunk",
                    {S(), Number(0), Number(10), Number(0), Number(0), Number(-5), Number(0), Number(length)});
    };
    EXPECT_EQ(cast(8.9f), "nil,0,0");
    EXPECT_EQ(cast(9.5f), "0,9,0");
    EXPECT_EQ(cast(-9.5f), "nil,0,0");
}

TEST_F(AINative_SceneSettingsTest, RayCastsGiveTheirMissResultsForBadScenes)
{
    PlaceQuadCollider(50, 4.0f, 3);
    PlaceSensor(60, Vector3(0.0f, 0.0f, 11.0f), 7);
    const std::pair<const char*, const char*> cases[] = {
        {"scene.getFirstHitCollider", "nil,0,0"},
        {"scene.getFirstHitColliderEx", "nil,0,0,0,0,0,0,0,0"},
        {"scene.getFirstHitColliderWithID", "nil,0"},
        {"scene.getFirstHitColliderWithIDEx", "nil,0,0,0,0,0,0,0"},
        {"scene.getFirstHitSensor", "nil,0,0"},
        {"scene.getFirstHitSensorWithID", "nil,0"},
        {"scene.getFirstHitSensorWithIDInRange", "nil,0,0"},
        {"scene.getFirstHitTerrainChunk", "nil,0,0"},
    };
    // Rays that would hit the collider and the sensor through a good handle.
    for (const auto& c : cases)
        ExpectBadHandlesGive(c.first,
                             {S(), Number(0), Number(0), Number(-10), Number(0), Number(0), Number(1), Number(30),
                              Number(3), Number(7)},
                             0, c.second);
}

} // namespace
