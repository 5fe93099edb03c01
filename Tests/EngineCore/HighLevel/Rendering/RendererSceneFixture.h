// A scene seen by a camera at the origin looking down -z, on a small ES 2.0
// window with a renderer over the kernel's device: what the renderer's pass
// tests share. Tests only.
#pragma once

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "GLESFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace RendererSceneFixture {

using namespace Orrery::EngineCore;

class Test : public GLESFixture::Test
{
protected:
    void SetUp() override
    {
        GLESFixture::Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        GFXRenderTarget* target = MakeMainWindow(GFXDevice::kDriverTypeGLES2, 16, 16);
        ASSERT_NE(target, nullptr);
        m_device = m_kernel->GetGFXDevice();
        m_device->SetCurrentRenderTarget(target);
        ASSERT_TRUE(m_device->LogDriverInfos());
        m_renderer = new Renderer(m_device);
        m_scene = m_kernel->GetSceneFactory()->GetScene(String("Level"), String(""));
        m_camera = Add(Object::kTypeCamera, Vector3());
        m_scene->SetActiveCamera(m_camera);
    }
    void TearDown() override
    {
        delete m_renderer;
        if (m_scene)
            m_scene->Release();
        for (Resource* r : m_resources)
            r->Release();
        GLESFixture::Test::TearDown();
    }

public:
    // A visible object of the type at the position, owned by the scene.
    // Public for the rows of table tests, which build through a reference.
    Object* Add(uint32_t type, const Vector3& position)
    {
        Object* object = m_kernel->GetObjectFactory()->CreateObject(type, 0x80000000u + ++m_nextID);
        object->SetFlags(object->GetFlags() | Object::kFlagVisible);
        object->GetTransform().SetTranslation(position, kSpaceGlobal);
        object->Update(true);
        EXPECT_TRUE(m_scene->AddObject(object));
        object->Release();
        return object;
    }

protected:
    GFXDevice* m_device = nullptr;
    Renderer* m_renderer = nullptr;
    Scene* m_scene = nullptr;
    Object* m_camera = nullptr;
    // Released at tear-down.
    std::vector<Resource*> m_resources;
    uint32_t m_nextID = 0;
};

} // namespace RendererSceneFixture
