// The fixture of the shell's tests that draw through EGL: the shell is
// configured headless, and a machine on which no EGL display can be made
// skips the test. Tests only.
#pragma once

#include "Platform/Linux/Host/Display/HostEAGLContext.h"
#include "Platform/Linux/Host/Display/HostGLContext.h"
#include "Platform/Linux/Host/Process/HostShellConfig.h"

#include <gtest/gtest.h>

class HeadlessShellGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Orrery::Platform::HostShellConfig::Reset();
        Orrery::Platform::HostShellConfig::SetHeadless(true);
        if (!Orrery::Platform::HostGLContext::GetEGLDisplay())
            GTEST_SKIP() << "no EGL display can be created on this machine";
    }
    void TearDown() override
    {
        Orrery::Platform::HostEAGLContext::SetCurrent(nullptr);
        Orrery::Platform::HostShellConfig::Reset();
    }
};
