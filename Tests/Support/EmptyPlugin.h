// A native plug-in of a given interface version that offers nothing: no
// engine API, no packages, no audio back-ends. In-process test plug-ins
// derive from it and override what they watch. Tests only.
#pragma once

#include "EngineCore/LumoX/LumoX.h"

#include <cstdint>

class EmptyPlugin : public LumoX::Plugin
{
public:
    explicit EmptyPlugin(uint32_t version = 0x01090200) : m_version(version) {}
    uint32_t GetVersion() const override { return m_version; }
    void SetContentsDirectory(const char*) override {}
    LumoX::AIEngineAPI* GetEngineAPI() override { return nullptr; }
    uint32_t GetPackageCount() const override { return 0; }
    LumoX::AIPackage* GetPackageAt(uint32_t) const override { return nullptr; }

private:
    uint32_t m_version;
};
