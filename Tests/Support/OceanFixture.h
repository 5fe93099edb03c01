// A SceneFixture with a camera made the scene's active camera, the device's
// program capabilities chosen per test, and readers of the ocean's mesh.
// Tests only.
#pragma once

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/SceneOceanUpdater.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "SceneFixture.h"

#include <chrono>
#include <functional>
#include <cstring>
#include <thread>

namespace OceanFixture {

// Puts a test's camera, program capabilities and ocean updater in a known state, then lets it read
// the resulting mesh straight from buffer memory. SetUp starts with programs off. A test usually
// moves the camera, waits for the grid job to end, and then reads vertices, since the readers
// themselves do no waiting.
class Test : public SceneFixture::Test
{
protected:
    void SetUp() override
    {
        SceneFixture::Test::SetUp();
        m_camera = New(Orrery::EngineCore::Object::kTypeCamera, 1);
        m_scene->SetActiveCamera(m_camera);
        // Drops the reference from New; m_camera is used after this, so it relies on another
        // holder keeping the camera alive.
        m_camera->Release();
        SetPrograms(false);
    }
    void TearDown() override
    {
        // A test may end with the updater still parked by PauseUpdater, so it is resumed before
        // the base fixture tears down.
        Updater()->Resume();
        SceneFixture::Test::TearDown();
    }

    // Programs on: vertex format 1 and a normal map; off: format 6.
    void SetPrograms(bool on) { m_kernel->GetGFXDevice()->SetCapabilities(!on, on, on); }
    void PlaceCamera(float x, float y, float z)
    {
        m_camera->GetTransform().SetTranslation(Orrery::EngineCore::Vector3(x, y, z),
                                                Orrery::EngineCore::kSpaceParent);
    }
    Orrery::EngineCore::SceneOceanUpdater* Updater() const { return m_kernel->GetOceanUpdater(); }
    // Guards a failing run only: the updater normally finishes a grid in
    // milliseconds.
    static bool WaitUntil(const std::function<bool()>& done)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done())
        {
            // Checked only after done() has failed, so a condition that already holds returns true
            // without waiting.
            if (std::chrono::steady_clock::now() > limit)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
    bool WaitForGrid()
    {
        return WaitUntil([this] { return !m_scene->IsOceanGridJobPending(); });
    }
    // Running, with its thread parked in its pause.
    bool PauseUpdater()
    {
        Orrery::EngineCore::SceneOceanUpdater* updater = Updater();
        if (!updater->Start())
            return false;
        // This only asks for the pause; the wait below confirms it. On a timeout the request still
        // stands until TearDown resumes the updater.
        updater->RequestPause();
        return WaitUntil([updater] { return updater->IsPaused(); });
    }

    Orrery::EngineCore::GFXVertexBuffer* Vertices() const
    {
        // Needs an ocean whose mesh instance exists; only subset 0 is read.
        return m_scene->GetOcean().meshInstance->GetMesh()->GetSubsetAt(0)->GetVertexBuffer();
    }
    Orrery::EngineCore::GFXIndexBuffer* Indices() const
    {
        return m_scene->GetOcean().meshInstance->GetMesh()->GetSubsetAt(0)->GetIndexBuffer();
    }
    Orrery::EngineCore::Vector3 Attribute(uint32_t vertex, uint8_t offset) const
    {
        const Orrery::EngineCore::GFXVertexBuffer* buffer = Vertices();
        Orrery::EngineCore::Vector3 v;
        // Offset counts bytes within one vertex: with stride 32, vertex 3 and offset 12 the copy
        // starts at byte 108. The caller keeps vertex and offset inside the buffer.
        std::memcpy(&v, buffer->memory + static_cast<size_t>(vertex) * buffer->stride + offset, sizeof(v));
        return v;
    }
    Orrery::EngineCore::Vector3 Position(uint32_t vertex) const
    {
        return Attribute(vertex, Vertices()->positionOffset);
    }

    Orrery::EngineCore::Object* m_camera = nullptr;
};

} // namespace OceanFixture
