#pragma once

// The music set-up shared by the script and native fixtures of the music
// package: the scene "main" (m_scene) whose music table holds "a" at 0 and
// "b" at 1 (four seconds of tone each), and "c", a music of the factory
// outside the table. The sound device runs on the null driver with its
// mixer held, so that positions stay where a play put them. Base is
// ScriptAPIFixture::Test or a fixture built on it.
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneMusicManager.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "SoundFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace MusicScene {

template <class Base>
class Test : public Base
{
protected:
    void SetUp() override
    {
        using namespace Orrery::EngineCore;
        Base::SetUp();
        if (this->HasFatalFailure())
            return;
        ASSERT_TRUE(SoundFixture::InitOnNullDriver(this->m_kernel->GetSNDDevice()));
        ASSERT_TRUE(SoundFixture::HoldMixing(true));
        const std::string ogg = SoundFixture::MakeOgg(this->m_scratch, 22050, 1, 4 * 22050);
        ASSERT_FALSE(ogg.empty());
        for (const char* name : {"a", "b", "c"})
        {
            this->WriteHomeFile(std::string("Resources/Musics/") + name + ".mus", ogg);
            m_musics.push_back(static_cast<SNDMusic*>(
                this->m_factory->GetResource(kResourceTypeMusic, String(name), String(), false)));
            ASSERT_NE(m_musics.back(), nullptr);
        }
        m_scene = this->NewScene("main");
        ASSERT_NE(m_scene, nullptr);
        m_manager = m_scene->GetMusicManager();
        m_manager->SetMusicAt(0, m_musics[0]);
        m_manager->SetMusicAt(1, m_musics[1]);
    }
    void TearDown() override
    {
        if (m_manager)
            m_manager->Clear();
        for (Orrery::EngineCore::SNDMusic* music : m_musics)
            music->Release();
        SoundFixture::HoldMixing(false);
        Base::TearDown();
    }

    Orrery::EngineCore::Scene* m_scene = nullptr;
    Orrery::EngineCore::SceneMusicManager* m_manager = nullptr;
    std::vector<Orrery::EngineCore::SNDMusic*> m_musics;
};

} // namespace MusicScene
