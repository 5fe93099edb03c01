#include "EngineCore/LowLevel/Core/OptionalLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Orrery::EngineCore::OptionalLibrary;

typedef const char* (*VersionFunction)();

// The failure names the first function missing, and later finds leave it;
// a missing library fails every find and is named itself.
TEST(OptionalLibraryTest, TheFailureNamesTheMissingLibraryOrItsFirstMissingFunction)
{
    OptionalLibrary zlib("libz.so.1", "the compression library");
    VersionFunction version = nullptr, missing = nullptr, alsoMissing = nullptr;
    zlib.Find("zlibVersion", version);
    EXPECT_EQ(zlib.GetFailure(), "");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version()[0], '1');
    zlib.Find("zlibNoSuchFunction", missing);
    zlib.Find("zlibNoOtherFunction", alsoMissing);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(zlib.GetFailure(), "the compression library lacks zlibNoSuchFunction");

    OptionalLibrary absent("libLumoNoSuchLibrary.so.9", "the absent library");
    VersionFunction none = nullptr;
    absent.Find("zlibVersion", none);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(absent.GetFailure().rfind("the absent library cannot be loaded (libLumoNoSuchLibrary.so.9", 0), 0u)
        << absent.GetFailure();
}

} // namespace
