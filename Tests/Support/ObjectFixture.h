// A started Kernel (for its object factory) and a record of the calls that
// objects make into their attributes and controllers. Tests only.
#pragma once

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "BinaryWriter.h"
#include "ResourceFixture.h"

#include <cstdio>
#include <string>
#include <vector>

namespace ObjectFixture {

inline std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}

// "Call" for a controller, "Call:0x10" for the attribute of that type bit.
inline void RecordCall(const Orrery::EngineCore::Object*, const char* call, uint32_t typeBit)
{
    char text[96];
    if (typeBit)
        std::snprintf(text, sizeof(text), "%s:0x%x", call, typeBit);
    else
        std::snprintf(text, sizeof(text), "%s", call);
    Calls().push_back(text);
}

class Test : public ResourceFixture::Test
{
protected:
    void SetUp() override
    {
        ResourceFixture::Test::SetUp();
        m_objects = m_kernel->GetObjectFactory();
        Calls().clear();
    }
    void TearDown() override
    {
        Orrery::EngineCore::ObjectCallTrace::hook = nullptr;
        Orrery::EngineCore::Memory::FailAllocationsAfter(-1);
        ResourceFixture::Test::TearDown();
    }

    Orrery::EngineCore::Object* New(uint32_t typeMask = 0, uint32_t id = 0)
    {
        return m_objects->CreateObject(typeMask, id);
    }
    // The calls made from here on.
    void StartTrace()
    {
        Calls().clear();
        Orrery::EngineCore::ObjectCallTrace::hook = RecordCall;
    }
    std::vector<std::string> StopTrace()
    {
        Orrery::EngineCore::ObjectCallTrace::hook = nullptr;
        return Calls();
    }
    // An attribute section of the given payload bytes, read at a record version.
    static bool LoadSection(Orrery::EngineCore::ObjectAttributes& attributes, const BinaryWriter& body,
                            uint8_t version)
    {
        BinaryWriter record;
        record.Section([&](BinaryWriter& w) { w.bytes = body.bytes; });
        Orrery::EngineCore::File file;
        EXPECT_TRUE(file.OpenForSave("/dev/null", true, 64));
        file.GetBuffer().SetSize(0);
        file.GetBuffer().AddData(static_cast<uint32_t>(record.bytes.size()), record.bytes.data());
        return attributes.Load(file, version);
    }
    // A registered render map that loads by its name, one reference.
    Orrery::EngineCore::GFXRenderMap* NewRenderMap(const char* name)
    {
        return static_cast<Orrery::EngineCore::GFXRenderMap*>(m_factory->CreateResource(
            Orrery::EngineCore::kResourceTypeRenderMap, Orrery::EngineCore::String(name), true));
    }
    // Whether an object of that serial number is still alive.
    static bool Alive(uint32_t serial) { return Orrery::EngineCore::Object::FindBySerialNumber(serial) != nullptr; }

    Orrery::EngineCore::ObjectFactory* m_objects = nullptr;
};

} // namespace ObjectFixture
