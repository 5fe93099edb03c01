// A tree of no user over an initialised Kernel, with the log captured: what
// the HUD element and tree tests share. Tests only.
#pragma once

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "LogCapture.h"
#include "ResourceFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace HUDFixture {

// Starts a kernel and a tree for each test and takes both down again. A derived fixture must run
// this SetUp before it touches m_tree, and must let go of its own objects before it calls this
// TearDown. The helpers fill and read that one tree.
class Test : public ::testing::Test, protected ResourceFixture::KernelHome
{
protected:
    void SetUp() override
    {
        StartKernel();
        m_tree = Orrery::EngineCore::Memory::New<Orrery::EngineCore::HUDTree>(Orrery::EngineCore::kMemCategoryHUD,
                                                                              nullptr);
        ASSERT_NE(m_tree, nullptr);
    }
    void TearDown() override
    {
        // The tree goes while the kernel still runs, the reverse of the order in SetUp.
        m_tree->Release();
        StopKernel();
    }

    Orrery::EngineCore::HUDElement* New(uint8_t kind, const char* tag = nullptr)
    {
        Orrery::EngineCore::HUDElement* element = m_tree->CreateElement(kind, tag);
        // EXPECT marks the test failed but does not stop it, so a null still reaches the caller.
        EXPECT_NE(element, nullptr);
        return element;
    }
    std::vector<Orrery::EngineCore::HUDElement*> Roots() const
    {
        std::vector<Orrery::EngineCore::HUDElement*> roots;
        for (uint32_t i = 0; i < m_tree->GetRootCount(); ++i)
            roots.push_back(m_tree->GetRootAt(i));
        return roots;
    }
    static std::vector<std::string> Warnings() { return LogCapture::Texts('W'); }

    Orrery::EngineCore::HUDTree* m_tree = nullptr;
};

} // namespace HUDFixture
