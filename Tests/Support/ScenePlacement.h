#pragma once

// Objects placed in a test scene, shared by the script and native fixtures
// of the scene package: a quad collider of a given surface and a sphere
// sensor. Base is ScriptAPIFixture::Test or a fixture built on it.
#include "ColliderFixture.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"

#include <gtest/gtest.h>

#include <string>

namespace ScenePlacement {

// The quad mesh maker of the collider tests, reached without their fixture.
struct QuadMeshes : ColliderFixture::Test
{
    using ColliderFixture::Test::AddQuad;
};

template <class Base>
class Test : public Base
{
protected:
    // A collider of one quad facing +Z at height z, centred on the Z axis,
    // of a material with that surface id.
    Orrery::EngineCore::Object* PlaceQuadCollider(uint32_t id, float z, uint8_t surfaceID)
    {
        using namespace Orrery::EngineCore;
        GFXMesh* mesh = this->template Named<GFXMesh>(kResourceTypeMesh, "Quad" + std::to_string(id));
        QuadMeshes::AddQuad(mesh, 1.0f);
        GFXMaterial* material = this->template Named<GFXMaterial>(kResourceTypeMaterial, "Rock" + std::to_string(id));
        material->SetSurfaceID(surfaceID);
        Object* object =
            this->m_kernel->GetObjectFactory()->CreateObject(Object::kTypeShape | Object::kTypeCollider, id);
        this->m_objects.push_back(object);
        object->GetTransform().SetTranslation(Vector3(0.0f, 0.0f, z), kSpaceGlobal);
        object->Update(true);
        auto* shape = static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
        EXPECT_TRUE(shape->SetMesh(mesh));
        EXPECT_TRUE(shape->GetMeshInstance()->SetSubsetMaterial(0, material));
        EXPECT_TRUE(m_scene->RegisterObject(object, false));
        return object;
    }
    // An active object of the scene with one tested sphere sensor of radius 1.
    Orrery::EngineCore::Object* PlaceSensor(uint32_t id, const Orrery::EngineCore::Vector3& at, uint8_t sensorID)
    {
        using namespace Orrery::EngineCore;
        Object* object = this->NewObject(id, {}, m_scene);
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

    Orrery::EngineCore::Scene* m_scene = nullptr;
};

} // namespace ScenePlacement
