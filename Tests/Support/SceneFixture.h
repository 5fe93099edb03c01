// An ObjectFixture with one scene, "Level", taken from the Kernel's scene
// factory for the test and released at its end. Tests only.
#pragma once

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "ObjectFixture.h"

namespace SceneFixture {

class Test : public ObjectFixture::Test
{
protected:
    void SetUp() override
    {
        ObjectFixture::Test::SetUp();
        m_scene = m_kernel->GetSceneFactory()->GetScene(Orrery::EngineCore::String("Level"),
                                                        Orrery::EngineCore::String(""));
    }
    void TearDown() override
    {
        m_scene->Release();
        ObjectFixture::Test::TearDown();
    }

    Orrery::EngineCore::Scene* m_scene = nullptr;
};

} // namespace SceneFixture
