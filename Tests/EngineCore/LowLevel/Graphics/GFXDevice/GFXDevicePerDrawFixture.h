// A started device over a window of each OpenGL ES driver type with a
// current context, and the materials, vertex buffers and inputs the tests of
// the per-draw set-up (render states, vertex streams, skinning) build on.
// Everything made here is released at the end of the test. Tests only.
#pragma once

#include "GFXDeviceResourcesFixture.h"

#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <GLES/gl.h>
#include <GLES2/gl2.h>

#include <string>
#include <vector>

class GFXDevicePerDrawTest : public GFXDeviceResourcesTest
{
protected:
    typedef Orrery::EngineCore::GFXDeviceContext Ctx;

    void TearDown() override
    {
        if (m_device)
        {
            // The inputs hold references to what the test made.
            m_device->ReleaseInputDatas();
            m_device->GetInputDatas().passLights[0].RemoveAll(false);
            m_device->GetInputDatas().passLights[1].RemoveAll(false);
            m_device->GetInputDatas().passLights[2].RemoveAll(false);
        }
        for (auto* resource : m_held)
            resource->Release();
        m_held.clear();
        GFXDeviceResourcesTest::TearDown();
    }

    bool IsES2() const { return GetParam() == Orrery::EngineCore::GFXDevice::kDriverTypeGLES2; }
    Orrery::EngineCore::GFXDevice::InputDatas& Inputs() { return m_device->GetInputDatas(); }
    uint32_t Requested(Ctx::StateWord word) const { return m_context->GetRequested(word); }
    float RequestedFloat(Ctx::StateWord word) const { return m_context->GetRequestedFloat(word); }

    // A material that no factory list holds; the test keeps its reference.
    Orrery::EngineCore::GFXMaterial* NewMaterial()
    {
        using namespace Orrery::EngineCore;
        const std::string name = "PerDraw" + std::to_string(m_held.size());
        auto* material =
            static_cast<GFXMaterial*>(m_factory->CreateResource(kResourceTypeMaterial, String(name.c_str()), false));
        if (material)
            m_held.push_back(material);
        return material;
    }
    // Memory-only, zeroed vertices of the format.
    Orrery::EngineCore::GFXVertexBuffer* NewBuffer(uint8_t format, uint32_t count)
    {
        using namespace Orrery::EngineCore;
        GFXVertexBuffer* buffer = nullptr;
        if (GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageMemoryOnly, 0, count, buffer))
            m_held.push_back(buffer);
        return buffer;
    }
    // Stores the object in a held input slot, taking the slot's reference.
    template <typename T>
    static void Hold(T*& slot, T* object)
    {
        if (object)
            object->AddRef();
        if (slot)
            slot->Release();
        slot = object;
    }
    void SetMaterial(Orrery::EngineCore::GFXMaterial* material) { m_device->SetMaterial(material); }

    static GLint Integer(GLenum name)
    {
        GLint value = 0;
        glGetIntegerv(name, &value);
        return value;
    }
    static GLfloat Float(GLenum name)
    {
        GLfloat value = 0.0f;
        glGetFloatv(name, &value);
        return value;
    }

    std::vector<Orrery::EngineCore::RefCounter*> m_held;
};
