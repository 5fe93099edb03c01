// A DynamicsFixture with meshes built in code and collider objects that
// carry them: square quads in the XY plane, facing +Z. Tests only.
#pragma once

#include "DynamicsFixture.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstring>
#include <vector>

namespace ColliderFixture {

class Test : public DynamicsFixture::Test
{
protected:
    typedef Orrery::EngineCore::Vector3 V3;

    void TearDown() override
    {
        for (Orrery::EngineCore::Resource* resource : m_resources)
            resource->Release();
        DynamicsFixture::Test::TearDown();
    }

    // An empty mesh, released by the fixture.
    Orrery::EngineCore::GFXMesh* NewMesh(const char* name)
    {
        using namespace Orrery::EngineCore;
        auto* mesh = static_cast<GFXMesh*>(m_factory->CreateResource(kResourceTypeMesh, String(name), true));
        m_resources.push_back(mesh);
        return mesh;
    }
    // A material of that surface id, released by the fixture.
    Orrery::EngineCore::GFXMaterial* NewMaterial(const char* name, uint8_t surfaceID)
    {
        using namespace Orrery::EngineCore;
        auto* material = static_cast<GFXMaterial*>(m_factory->CreateResource(kResourceTypeMaterial, String(name), true));
        material->SetSurfaceID(surfaceID);
        m_resources.push_back(material);
        return material;
    }
    // A subset of those positions; indices of indexSize bytes (0: none).
    static Orrery::EngineCore::GFXMeshSubset* AddSubset(Orrery::EngineCore::GFXMesh* mesh, const std::vector<V3>& at,
                                                        const std::vector<uint32_t>& indices, uint8_t indexSize = 2,
                                                        uint32_t primitive = 0)
    {
        using namespace Orrery::EngineCore;
        GFXMeshSubset* subset = mesh->AddSubset();
        subset->SetPrimitiveType(primitive);
        GFXVertexBuffer* vb = nullptr;
        EXPECT_TRUE(GFXVertexBuffer::Create(1, 1, 0, static_cast<uint32_t>(at.size()), vb));
        EXPECT_TRUE(vb->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0));
        for (size_t i = 0; i < at.size(); ++i)
            std::memcpy(vb->locked + i * vb->stride + vb->positionOffset, &at[i], sizeof(V3));
        vb->Unlock();
        subset->SetVertexBuffer(vb);
        vb->Release();
        if (indexSize == 0)
            return subset;
        GFXIndexBuffer* ib = nullptr;
        EXPECT_TRUE(GFXIndexBuffer::Create(indexSize == 2 ? 2 : 4, 1, 0, static_cast<uint32_t>(indices.size()), ib));
        // Any other size stands for a buffer of an unknown index size.
        ib->indexSize = indexSize;
        for (size_t i = 0; i < indices.size(); ++i)
        {
            if (indexSize == 2)
            {
                const uint16_t v = static_cast<uint16_t>(indices[i]);
                std::memcpy(ib->memory + i * 2, &v, 2);
            }
            else if (indexSize == 4)
                std::memcpy(ib->memory + i * 4, &indices[i], 4);
        }
        subset->SetIndexBuffer(ib);
        ib->Release();
        return subset;
    }
    // Two triangles covering [-half, half] squared at depth z.
    static Orrery::EngineCore::GFXMeshSubset* AddQuad(Orrery::EngineCore::GFXMesh* mesh, float half = 1.0f,
                                                      float z = 0.0f)
    {
        return AddSubset(mesh, {V3(-half, -half, z), V3(half, -half, z), V3(half, half, z), V3(-half, half, z)},
                         {0, 1, 2, 0, 2, 3});
    }
    // A registered object with shape and collider showing the mesh, at the point.
    Orrery::EngineCore::Object* PlaceCollider(uint32_t id, Orrery::EngineCore::GFXMesh* mesh, const V3& at = V3(),
                                              bool withCollider = true)
    {
        using namespace Orrery::EngineCore;
        Object* object = New(Object::kTypeShape | (withCollider ? +Object::kTypeCollider : 0), id);
        object->GetTransform().SetTranslation(at, kSpaceGlobal);
        object->Update(true);
        EXPECT_TRUE(Shape(object).SetMesh(mesh));
        EXPECT_TRUE(m_scene->RegisterObject(object, false));
        object->Release();
        return object;
    }
    static Orrery::EngineCore::ObjectShapeAttributes& Shape(Orrery::EngineCore::Object* object)
    {
        return *static_cast<Orrery::EngineCore::ObjectShapeAttributes*>(
            object->GetAttributes(Orrery::EngineCore::Object::kTypeShape));
    }
    static Orrery::EngineCore::ObjectColliderAttributes& Collider(Orrery::EngineCore::Object* object)
    {
        return *static_cast<Orrery::EngineCore::ObjectColliderAttributes*>(
            object->GetAttributes(Orrery::EngineCore::Object::kTypeCollider));
    }
    // The collider hit by a ray straight down the Z axis from z = 10 over
    // (x, y); null without hit.
    Orrery::EngineCore::Object* HitFromAbove(float x = 0.0f, float y = 0.0f, float* distance = nullptr)
    {
        Orrery::EngineCore::Object* object = nullptr;
        V3 point, normal;
        float d = 0.0f;
        uint8_t surface = 0;
        if (!Manager().RayCastFirstCollider(V3(x, y, 10), V3(x, y, -10), object, point, normal, d, surface))
            return nullptr;
        if (distance)
            *distance = d;
        return object;
    }
    // Whether every collider record of the object is enabled in the world.
    bool GeometryEnabled(Orrery::EngineCore::Object* object)
    {
        Orrery::EngineCore::ObjectColliderAttributes& collider = Collider(object);
        bool all = collider.GetStaticGeomKeyCount() != 0;
        for (uint32_t i = 0; i < collider.GetStaticGeomKeyCount(); ++i)
            all = all && dGeomIsEnabled(Manager().FindColliderGeom(collider.GetStaticGeomKeyAt(i))->geometry);
        return all;
    }

    std::vector<Orrery::EngineCore::Resource*> m_resources;
};

} // namespace ColliderFixture
