// Cursor resources: saving writes an empty file, loading reads nothing.
#include "EngineCore/HighLevel/HUD/HUDCursor.h"
#include "ResourceFixture.h"

#include <filesystem>

using namespace Orrery::EngineCore;

namespace {

class HUDCursorTest : public ResourceFixture::Test
{
};

TEST_F(HUDCursorTest, SavingWritesAnEmptyFileThatDoesNotLoad)
{
    HUDCursor* cursor = nullptr;
    ASSERT_TRUE(HUDCursor::Create(cursor));
    cursor->SetName(String("arrow"));
    const std::string path = m_home + "arrow.cur";
    EXPECT_TRUE(cursor->Save(String(path.c_str())));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    EXPECT_FALSE(cursor->Load());
    EXPECT_FALSE(cursor->Reload());

    EXPECT_FALSE(cursor->Save(String((m_home + "missing/folder/x.cur").c_str())));
    EXPECT_TRUE(LoggedIn('W', 3, "Counld not save HUDCursor '" + m_home + "missing/folder/x.cur'"));
    cursor->Release();
}

} // namespace
