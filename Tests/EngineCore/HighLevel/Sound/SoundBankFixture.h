// What the sound bank and sound controller tests share: the Kernel's sound
// device on the null driver with its mixer held still (no sound ends on its
// own), sounds written as small WAV files, and bank files written from
// their layout. Tests only.
#pragma once

#include "BinaryWriter.h"
#include "ObjectFixture.h"
#include "SoundFileBytes.h"
#include "SoundFixture.h"

#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

#include <string>
#include <utility>
#include <vector>

namespace SoundBankFixture {

// A resource released at the end of the scope.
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

typedef std::vector<std::pair<uint32_t, std::string>> EntryList;

// A bank file: version 1 writes the names only (positions are the indices).
inline std::string BankFile(uint8_t version, const EntryList& entries, const char* tag = "RkX")
{
    BinaryWriter w;
    w.bytes = ResourceFixture::Header(tag, version);
    w.U32(static_cast<uint32_t>(entries.size()));
    for (const auto& entry : entries)
    {
        if (version >= 2)
            w.U32(entry.first);
        w.Str(entry.second);
    }
    return w.bytes;
}

// Index and sound name of every entry, in table order.
inline EntryList Entries(const Orrery::EngineCore::SoundBank* bank)
{
    EntryList entries;
    for (uint32_t i = 0; i < bank->GetSounds().GetCount(); ++i)
        entries.emplace_back(bank->GetSounds().GetKeyAt(i), bank->GetSounds().GetValueAt(i)->GetName().GetBuffer());
    return entries;
}

class Test : public ObjectFixture::Test
{
protected:
    void SetUp() override
    {
        ObjectFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        m_device = m_kernel->GetSNDDevice();
        ASSERT_TRUE(SoundFixture::InitOnNullDriver(m_device));
        ASSERT_TRUE(SoundFixture::HoldMixing(true));
    }
    void TearDown() override
    {
        SoundFixture::HoldMixing(false);
        ObjectFixture::Test::TearDown();
    }

    // A mono 16-bit sound of that many seconds at 22050 Hz.
    void WriteSound(const std::string& name, float seconds = 1.0f)
    {
        const std::vector<int16_t> pcm =
            SoundFixture::Tone(static_cast<uint32_t>(seconds * 22050), 1, 22050, 440.0, 0.5);
        WriteHomeFile("Resources/Sounds/" + name + ".snd",
                      SoundFileBytes::MonoWave(std::string(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2)));
    }
    void WriteBank(const std::string& name, const std::string& bytes)
    {
        WriteHomeFile("Resources/SoundBanks/" + name + ".snb", bytes);
    }
    // Through the factory, as objects get them; null when loading failed.
    Orrery::EngineCore::SoundBank* GetBank(const std::string& name)
    {
        return static_cast<Orrery::EngineCore::SoundBank*>(
            m_factory->GetResource(Orrery::EngineCore::kResourceTypeSoundBank, Orrery::EngineCore::String(name.c_str()),
                                   Orrery::EngineCore::String(), false));
    }
    Orrery::EngineCore::SNDSound* GetSound(const std::string& name)
    {
        return static_cast<Orrery::EngineCore::SNDSound*>(
            m_factory->GetResource(Orrery::EngineCore::kResourceTypeSound, Orrery::EngineCore::String(name.c_str()),
                                   Orrery::EngineCore::String(), false));
    }

    Orrery::EngineCore::SNDDevice* m_device = nullptr;
};

} // namespace SoundBankFixture
