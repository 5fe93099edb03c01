#include "Platform/Linux/Host/Display/HostSDLLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Orrery::Platform::HostSDLLibrary;

// The installed library serves every function the table names (a misspelt
// name would leave windowed runs without a window); a missing library is
// named in the reason.
TEST(HostSDLLibraryTest, TheLibraryServesEveryFunctionAndAMissingOneIsNamed)
{
    EXPECT_EQ(HostSDLLibrary::Probe(HostSDLLibrary::kName), "");
    const std::string reason = HostSDLLibrary::Probe("libSDL2-missing.so.0");
    EXPECT_EQ(reason.rfind("the window library cannot be loaded (libSDL2-missing.so.0", 0), 0u) << reason;
}

} // namespace
