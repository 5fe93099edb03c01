// A resource of any type number that loads, reloads and refuses to save
// without touching a file, and whose asynchronous load finishes after a
// given number of unfinished polls (never when that number is negative).
// Made with new; the last Release deletes it. Tests only.
#pragma once

#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

class FakeResource : public Orrery::EngineCore::Resource
{
public:
    explicit FakeResource(uint32_t type, int pendingPolls = 0) : Resource(type), m_pendingPolls(pendingPolls) {}
    void Release() override
    {
        if (DropReference())
            delete this;
    }
    bool Load() override { return true; }
    bool Reload() override { return true; }
    bool Save(const Orrery::EngineCore::String&) override { return false; }
    bool UpdateAsynchronousLoading() override
    {
        if (m_pendingPolls < 0)
            return false;
        if (m_pendingPolls == 0)
            return true;
        --m_pendingPolls;
        return false;
    }

private:
    int m_pendingPolls;
};
