/*
 * Checks how ScriptAPI registers packages and how packages hand out their functions and constants.
 * The list keeps the order of adding and refuses a repeated or null package, and reading past its
 * end gives null.
 */
#include "EngineCore/HighLevel/Scripting/ScriptAPI.h"

#include "ScriptFixture.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

namespace {

TEST(ScriptAPITest, ListsPackagesInOrderAndOnceEach)
{
    ScriptFixture::AIPackage ai;
    ScriptFixture::ObjectPackage object;
    ScriptAPI api;
    EXPECT_TRUE(api.AddPackage(&ai));
    EXPECT_TRUE(api.AddPackage(&object));
    EXPECT_FALSE(api.AddPackage(&ai));
    EXPECT_FALSE(api.AddPackage(nullptr));
    // The two refused calls above must leave the count at 2, not 4.
    ASSERT_EQ(api.GetPackageCount(), 2u);
    EXPECT_EQ(api.GetPackageAt(0), &ai);
    EXPECT_EQ(api.GetPackageAt(1), &object);
    EXPECT_EQ(api.GetPackageAt(2), nullptr);
}

TEST(ScriptAPITest, PackagesAnswerTheirEntriesAndAnEmptyText)
{
    ScriptFixture::AIPackage ai;
    ScriptFixture::ObjectPackage object;
    EXPECT_STREQ(ai.GetExtraText(), "");
    EXPECT_EQ(ai.GetConstantCount(), 0u);
    EXPECT_EQ(ai.GetConstantAt(0), nullptr);

    // Entries are static: the same address every time.
    EXPECT_EQ(object.GetFunctionAt(0), object.GetFunctionAt(0));
    EXPECT_STREQ(object.GetFunctionAt(2)->remark, "Deprecated : do not use");
    const ScriptAPIConstant* text = object.GetConstantAt(1);
    // The kind says which member of the value is in use, so it is checked before the text is read,
    // and a mismatch stops the test there.
    ASSERT_EQ(text->kind, ScriptAPIConstant::kKindText);
    EXPECT_STREQ(text->value.text, "Linux");
    EXPECT_EQ(object.GetConstantAt(2)->name, nullptr);
    static_assert(sizeof(ScriptAPIConstant::Value) == sizeof(void*), "a text pointer fits the value");
}

} // namespace
