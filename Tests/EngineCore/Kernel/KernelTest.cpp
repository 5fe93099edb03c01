#include "EngineCore/Kernel/Kernel.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

TEST(KernelTest, OneInstanceForTheWholeRun)
{
    Kernel* kernel = Kernel::GetInstance();
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(Kernel::GetInstance(), kernel);
    EXPECT_TRUE(kernel->GetHomeDirectory().IsEmpty());
}

TEST(KernelTest, HomeDirectoryEndsInASeparator)
{
    const char* cases[][2] = {{"/data/game", "/data/game/"}, {"/data/game/", "/data/game/"},
                              {"C:\\game\\", "C:\\game\\"},  {"", ""},
                              {"/", "/"}};
    Kernel* kernel = Kernel::GetInstance();
    for (const auto& c : cases)
    {
        kernel->SetHomeDirectory(String(c[0]));
        EXPECT_STREQ(kernel->GetHomeDirectory().GetBuffer(), c[1]) << c[0];
    }
    kernel->SetHomeDirectory(String());
}
