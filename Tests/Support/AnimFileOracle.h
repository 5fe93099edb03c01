// Animation clip and bank files written by a python3 struct script
// (Tests/Data/Animation/anim_files.py) from their layouts alone, into the
// home folder of a started Kernel, for the clip and bank tests. Tests only.
#pragma once

#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "ResourceFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

// Releases the reference it holds when the test ends.
template <typename T>
struct Held
{
    explicit Held(T* resource) : p(resource) {}
    ~Held()
    {
        if (p)
            p->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* operator->() const { return p; }
    T* p;
};

class AnimFileTest : public ResourceFixture::Test
{
protected:
    void SetUp() override
    {
        ResourceFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        int status = -1;
        std::istringstream lines(CommandOracle::Run(
            "/usr/bin/python3 '" LUMO_TEST_DATA_DIR "/Animation/anim_files.py' '" + m_home + "'", &status));
        ASSERT_EQ(status, 0) << "the fixture script failed";
        std::string name;
        uint32_t crc;
        while (lines >> name >> crc)
            m_nameCRCs[name] = crc;
    }

    void TearDown() override
    {
        Orrery::EngineCore::AnimClip::SetBakeOnLoad(true);
        ResourceFixture::Test::TearDown();
    }

    // A named resource of the type, created and loaded apart from the
    // factory's tables so that a failed load can still be looked at; the
    // caller releases it.
    template <typename T>
    T* LoadUnregistered(uint32_t type, const char* name, bool& loaded)
    {
        Orrery::EngineCore::Resource* resource =
            m_factory->CreateResource(type, Orrery::EngineCore::String(name), false);
        EXPECT_NE(resource, nullptr);
        loaded = resource && resource->Load();
        return static_cast<T*>(resource);
    }

    // Through the factory, as objects get them; null when loading failed.
    Orrery::EngineCore::AnimClip* GetClip(const char* name)
    {
        return static_cast<Orrery::EngineCore::AnimClip*>(
            m_factory->GetResource(Orrery::EngineCore::kResourceTypeAnimClip, Orrery::EngineCore::String(name),
                                   Orrery::EngineCore::String(), false));
    }
    Orrery::EngineCore::AnimBank* GetBank(const char* name)
    {
        return static_cast<Orrery::EngineCore::AnimBank*>(
            m_factory->GetResource(Orrery::EngineCore::kResourceTypeAnimBank, Orrery::EngineCore::String(name),
                                   Orrery::EngineCore::String(), false));
    }

    // zlib's CRC-32 of the version 1 clip's channel names.
    std::map<std::string, uint32_t> m_nameCRCs;
};
