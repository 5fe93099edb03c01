/*
 * Builds AI model files byte by byte in format versions 1 to 10, loads them through the resource
 * factory and checks what the model holds. ModelFile writes the same small model in the layout of
 * the version asked for, and Load stores the bytes under the home directory, creates the resource
 * and keeps the result of loading in m_loaded, to be checked before the model is used. A saved
 * model is loaded again and compared with the first. The other tests cover a count larger than the
 * file, the choice of scripts for an older file, and records without names.
 */
#include "EngineCore/HighLevel/AI/AIModel.h"

#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/ContentDamage.h"
#include "BinaryWriter.h"
#include "ResourceFixture.h"
#include "ScriptFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Orrery::EngineCore;

namespace {

typedef BinaryWriter Writer;

// Versions from 5 on put both simple and table variables in one list. Older ones keep the table
// variable in a list of its own after the initial state, so the two layouts are written
// separately.
std::string ModelFile(uint8_t version)
{
    Writer w;
    w.bytes = ResourceFixture::Header("RkX", version);
    // The extra word exists from version 4 on. Older files load with 0 in its place.
    if (version >= 4)
        w.U32(77);
    if (version >= 5)
    {
        w.U32(3);
        w.Section([&](Writer& r) { r.Str("speed"); r.U32(1); r.Str("a"); r.F32(2.5f); if (version >= 7) { r.U8(1); r.U8(2); r.Str("b"); } });
        // The table's contents are stored from version 6 on, here a single entry. In older
        // versions the table loads empty.
        w.Section([&](Writer& r) { r.Str("list"); r.U32(4); r.Str(""); if (version >= 6) { r.U32(1); r.Section([](Writer& e) { e.U8(1); e.F32(9.0f); }); } if (version >= 7) { r.U8(0); r.U8(0); r.Str(""); } });
        w.Section([&](Writer& r) { r.Str("doc"); r.U32(7); r.Str(""); if (version >= 8) r.Str("<a/>"); if (version >= 7) { r.U8(0); r.U8(0); r.Str(""); } });
        w.U32(1);
        w.Section([](Writer& r) { r.Str("jump"); });
        w.U32(2);
        w.Section([&](Writer& r) { r.Str("Idle"); if (version >= 9) r.U8(2); });
        // A second Idle with other flags. The load must keep 2 from the first record, not 4 from
        // this one.
        w.Section([&](Writer& r) { r.Str("Idle"); if (version >= 9) r.U8(4); });
        w.Str("Idle");
        w.U32(1);
        w.Section([](Writer& r) { r.Str("onHit"); r.U8(2); });
        return w.bytes;
    }
    w.U32(1);
    w.Section([](Writer& r) { r.Str("speed"); r.U32(1); r.Str("a"); r.U8(0); r.F32(2.5f); });
    w.U32(1);
    // Version 1 stores an extra string after a function's name, four after a state's and one after
    // a handler's. Later versions have none of them.
    w.Section([&](Writer& r) { r.Str("jump"); r.U8(0); if (version == 1) r.Str("x"); });
    w.U32(1);
    w.Section([&](Writer& r) { r.Str("Idle"); if (version == 1) for (int i = 0; i < 4; ++i) r.Str("x"); });
    w.Str("Idle");
    w.U32(1);
    w.Section([](Writer& r) { r.Str("list"); r.U32(4); r.Str(""); r.U8(0); });
    w.U32(0);
    w.U32(2);
    // Handler flags are stored from version 3 on. For versions 1 and 2 the loader has to arrive at
    // the same values itself: 2 for onHit, which is no engine event, and 0 for onEnterFrame.
    w.Section([&](Writer& r) { r.Str("onHit"); if (version == 1) r.Str("x"); if (version >= 3) r.U8(2); });
    w.Section([&](Writer& r) { r.Str("onEnterFrame"); if (version == 1) r.Str("x"); if (version >= 3) r.U8(0); });
    return w.bytes;
}

class AIModelFileTest : public ResourceFixture::Test
{
protected:
    // Each call overwrites the same Boss file. The caller owns the returned model and releases it.
    AIModel* Load(const std::string& bytes)
    {
        WriteHomeFile("Resources/AIModels/Boss.aim", bytes);
        AIModel* model = static_cast<AIModel*>(m_factory->CreateResource(kResourceTypeAIModel, String("Boss"), false));
        // Kept in a member because a fatal gtest assertion cannot be used in a function that
        // returns a value. The tests assert it themselves.
        m_loaded = model->Load();
        return model;
    }
    bool m_loaded = false;
};

TEST_F(AIModelFileTest, EveryVersionLoadsAndASaveReloadsEqual)
{
    for (uint8_t version = 1; version <= 10; ++version)
    {
        SCOPED_TRACE(version);
        AIModel* model = Load(ModelFile(version));
        ASSERT_TRUE(m_loaded);
        EXPECT_EQ(model->GetStoredWord(), version >= 4 ? 77u : 0u);
        uint32_t index;
        ASSERT_TRUE(model->GetVariables().SearchIndex(String("speed"), index));
        EXPECT_FLOAT_EQ(model->GetVariables().GetValueAt(index).defaultValue.GetNumberValue(), 2.5f);
        ASSERT_TRUE(model->GetVariables().SearchIndex(String("list"), index));
        const AIVariable::Table* table = model->GetVariables().GetValueAt(index).defaultValue.GetTableValue();
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->GetCount(), version >= 6 ? 1u : 0u);
        EXPECT_EQ(model->GetFunctions().GetCount(), 1u);
        ASSERT_EQ(model->GetStates().GetCount(), 1u) << "the later duplicate is dropped";
        EXPECT_EQ(model->GetStates().GetValueAt(0).flags, version >= 9 ? 2 : 0);
        EXPECT_STREQ(model->GetInitialState().GetBuffer(), "Idle");
        ASSERT_TRUE(model->GetHandlers().SearchIndex(String("onHit"), index));
        EXPECT_EQ(model->GetHandlers().GetValueAt(index).flags, 2);
        if (version < 5)
        {
            ASSERT_TRUE(model->GetHandlers().SearchIndex(String("onEnterFrame"), index));
            EXPECT_EQ(model->GetHandlers().GetValueAt(index).flags, 0);
        }

        String path((m_home + "saved.aim").c_str());
        ASSERT_TRUE(model->Save(path));
        // The byte at offset 7 is the format version. Whatever version was loaded, saving writes
        // 10.
        std::string saved = CommandOracle::ReadFile(path.GetBuffer());
        ASSERT_GT(saved.size(), 8u);
        EXPECT_EQ(static_cast<uint8_t>(saved[7]), 10);
        // The first model is still held while its saved copy loads, so the two can be compared.
        // Both are released before the next version.
        AIModel* again = Load(saved);
        ASSERT_TRUE(m_loaded);
        EXPECT_EQ(again->GetVariables().GetCount(), model->GetVariables().GetCount());
        EXPECT_EQ(again->GetStates().GetValueAt(0).flags, model->GetStates().GetValueAt(0).flags);
        EXPECT_EQ(again->GetHandlers().GetCount(), model->GetHandlers().GetCount());
        EXPECT_EQ(again->GetStoredWord(), model->GetStoredWord());
        again->Release();
        model->Release();
    }
}

// A hostile count used to drive the reader far past the end of the file.
TEST_F(AIModelFileTest, CountsBeyondTheBytesLeftWereTrusted)
{
    // The header and a zero stored word are followed by a variable count of 0x7FFFFFFF, low byte
    // first, and then the file ends.
    std::string bytes = ResourceFixture::Header("RkX", 10);
    // The explicit length is needed because the literal consists of zero bytes, which would
    // otherwise end the string at once.
    bytes += std::string("\0\0\0\0", 4);
    bytes += std::string("\xff\xff\xff\x7f", 4);
    AIModel* model = Load(bytes);
    // The load still succeeds, with no variables.
    EXPECT_TRUE(m_loaded);
    EXPECT_EQ(model->GetVariables().GetCount(), 0u);
    model->Release();
}

// An older file's scripts are taken as stored by the player; the editor
// (client mode 0) asks for copies under the current names instead, which
// this platform's file copy cannot make, so its entries stay without scripts.
TEST_F(AIModelFileTest, TheEditorCopiesAnOlderModelsScriptsUnderTheCurrentNames)
{
    const char* stored[] = {"Boss_BaseFunction_jump", "Boss_BaseState_Idle_onLoop", "Boss_MetaHandler_onHit"};
    for (int32_t mode : {1, 0})
    {
        SCOPED_TRACE(mode);
        // The client mode is given to Init, so the kernel is restarted for each mode. The home
        // directory and the factory pointer have to be set again afterwards.
        m_kernel->Shutdown();
        ASSERT_TRUE(m_kernel->Init(mode));
        m_kernel->SetHomeDirectory(String(m_home.c_str()));
        m_factory = m_kernel->GetResourceFactory();
        // Scripts exist on disk under both the stored and the current names, so a missing file
        // cannot be what decides the result in either mode.
        for (const char* name : {"Boss_BaseFunction_jump", "Boss_BaseState_Idle_onLoop", "Boss_MetaHandler_onHit",
                                 "Boss_Function_jump", "Boss_State_Idle_onLoop", "Boss_Handler_onHit"})
            WriteHomeFile(std::string("Resources/Scripts/") + name + ".lub", ScriptFixture::CompileChunk(""));
        AIModel* model = Load(ModelFile(4));
        ASSERT_TRUE(m_loaded);
        uint32_t index;
        ASSERT_TRUE(model->GetFunctions().SearchIndex(String("jump"), index));
        const Script* function = model->GetFunctions().GetValueAt(index).script;
        ASSERT_TRUE(model->GetStates().SearchIndex(String("Idle"), index));
        const Script* loop = model->GetStates().GetValueAt(index).onLoop;
        ASSERT_TRUE(model->GetHandlers().SearchIndex(String("onHit"), index));
        const Script* handler = model->GetHandlers().GetValueAt(index).script;
        if (mode == 1)
        {
            EXPECT_EQ(function, m_factory->FindResource(kResourceTypeScript, String(stored[0]), String()));
            EXPECT_EQ(loop, m_factory->FindResource(kResourceTypeScript, String(stored[1]), String()));
            EXPECT_EQ(handler, m_factory->FindResource(kResourceTypeScript, String(stored[2]), String()));
            // Without this check two null pointers would compare equal above and the test would
            // pass with no script loaded.
            EXPECT_NE(function, nullptr);
        }
        else
        {
            EXPECT_EQ(function, nullptr);
            EXPECT_EQ(loop, nullptr);
            EXPECT_EQ(handler, nullptr);
            // The scripts under the stored names must not have been loaded on the way either.
            for (const char* name : stored)
                EXPECT_EQ(m_factory->FindResource(kResourceTypeScript, String(name), String()), nullptr) << name;
        }
        model->Release();
    }
}

// A file could declare a handler and a state named "", whose call crashed.
TEST_F(AIModelFileTest, EmptyHandlerAndStateNamesInAFileWereDeclared)
{
    Writer w;
    w.bytes = ResourceFixture::Header("RkX", 10);
    // Three zeros stand for the stored word, the variable count and the function count. States,
    // initial state and handlers follow.
    w.U32(0);
    w.U32(0);
    w.U32(0);
    w.U32(2);
    // The nameless record comes first in both lists, so the named one after it loads only if the
    // refused record is stepped over whole.
    w.Section([](Writer& r) { r.Str(""); r.U8(0); });
    w.Section([](Writer& r) { r.Str("Idle"); r.U8(0); });
    w.Str("");
    w.U32(2);
    w.Section([](Writer& r) { r.Str(""); r.U8(2); });
    w.Section([](Writer& r) { r.Str("onHit"); r.U8(2); });
    // The damage account is static. It is emptied first so that item 0 belongs to this load.
    ContentDamage::Reset();
    AIModel* model = Load(w.bytes);
    ASSERT_TRUE(m_loaded);
    ASSERT_EQ(model->GetStates().GetCount(), 1u);
    EXPECT_STREQ(model->GetStates().GetKeyAt(0).GetBuffer(), "Idle");
    ASSERT_EQ(model->GetHandlers().GetCount(), 1u);
    EXPECT_STREQ(model->GetHandlers().GetKeyAt(0).GetBuffer(), "onHit");
    EXPECT_TRUE(model->GetInitialState().IsEmpty());
    EXPECT_TRUE(Logged('W', "Refused an AI model handler with an empty name in 'Boss'"));
    EXPECT_TRUE(Logged('W', "Refused an AI model state with an empty name in 'Boss'"));
    // The refused records are damage the run's account is told of.
    ContentDamage::Item item;
    // States come before handlers in the file, so the first item is the refused state record.
    ASSERT_TRUE(ContentDamage::GetItem(0, item));
    EXPECT_EQ(item.kind, ContentDamage::kResourceDamaged);
    EXPECT_STREQ(item.what, "a state record without a name was refused");
    ContentDamage::Reset();
    model->Release();
}

} // namespace
