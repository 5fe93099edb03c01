#pragma once

// The animated object shared by the script and native fixtures of the
// animation package: object 2 (m_animated) carries a controller whose bank
// holds the clip "Walk" at index 3 (key frames 10 to 40, a channel "hip"
// with translation and rotation tracks, a channel "head" with none). Base is
// ScriptAPIFixture::Test or a fixture built on it.
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimChannel.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Animation/AnimTrack.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/CRC32.h"

#include <gtest/gtest.h>

namespace AnimatedObject {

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
        m_animated = this->NewObject(2, {});
        ASSERT_TRUE(m_animated->CreateAnimController());
        m_controller = m_animated->GetAnimController();
        m_bank = static_cast<AnimBank*>(this->m_factory->CreateResource(kResourceTypeAnimBank, String("Bank"), true));
        m_clip = static_cast<AnimClip*>(this->m_factory->CreateResource(kResourceTypeAnimClip, String("Walk"), true));
        ASSERT_TRUE(m_clip->AddChannel(ComputeCRC32OfString("hip"), String("hip")));
        ASSERT_TRUE(m_clip->AddChannel(ComputeCRC32OfString("head"), String("head")));
        AnimChannel* hip = m_clip->GetChannel(ComputeCRC32OfString("hip"));
        ASSERT_TRUE(hip->AddTrack(AnimTrack::kTrackTranslation));
        ASSERT_TRUE(hip->AddTrack(AnimTrack::kTrackRotation));
        AnimTrack* translation = hip->GetTrack(AnimTrack::kTrackTranslation);
        translation->SetType(AnimCurve::kValueVector3);
        ASSERT_TRUE(translation->AddKey(10, Vector3(0, 0, 0)));
        ASSERT_TRUE(translation->AddKey(40, Vector3(1, 0, 0)));
        m_clip->ComputeKeyFrameRange();
        ASSERT_TRUE(m_bank->SetClip(3, m_clip));
        m_controller->SetAnimBank(m_bank);
    }
    // The bank and the controller keep what they hold; the fixture lets go of its own.
    void TearDown() override
    {
        if (m_clip)
            m_clip->Release();
        if (m_bank)
            m_bank->Release();
        Base::TearDown();
    }

    const Orrery::EngineCore::AnimController::BlendLayer& Layer(uint32_t layer)
    {
        return *m_controller->GetBlendLayer(layer);
    }

    Orrery::EngineCore::Object* m_animated = nullptr;
    Orrery::EngineCore::AnimController* m_controller = nullptr;
    Orrery::EngineCore::AnimBank* m_bank = nullptr;
    Orrery::EngineCore::AnimClip* m_clip = nullptr;
};

} // namespace AnimatedObject
