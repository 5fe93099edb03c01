// What the message queue tests share: the AI fixture's game as the current
// game, objects and users carrying traced AI models, frames of ageing and
// delivery, and a reader of the record format written from its layout
// alone (not from the engine's reader). Tests only.
#pragma once

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIFixture.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"

#include <cstring>
#include <string>
#include <vector>

namespace MessagesFixture {

using namespace Orrery::EngineCore;

// Lua that appends each handler argument as [value] to the trace.
const char* const kTraceArguments =
    "for i = 1, select('#', ...) do trace = trace .. '[' .. tostring((select(i, ...))) .. ']' end";

// Gives two lowercase digits per byte, high half first, so the bytes 0x0a 0xff become "0aff". The
// output width is fixed, which lets Unhex cut the text into pairs again.
inline std::string Hex(const uint8_t* bytes, uint32_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint32_t i = 0; i < size; ++i)
    {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Reverses Hex by parsing the text two digits at a time. The test on i + 1 drops an odd last digit
// and keeps the arithmetic unsigned for an empty text. A pair that does not start as a hex number
// makes std::stoi throw, which ends the test.
inline std::string Unhex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// One record decoded field by field from the documented layout.
struct Decoded
{
    bool ok = false;
    uint32_t size = 0;
    uint32_t kind = 0;
    std::vector<uint32_t> target;
    std::string model;
    // Each argument as "type:value".
    std::vector<std::string> arguments;
};

// Walks the record with one cursor, p, that the two lambdas advance, so the statement order below
// is the layout itself: size, kind, target, model name, argument count, arguments. Moving one read
// shifts the meaning of those after it.
inline Decoded Decode(const std::string& bytes)
{
    Decoded out;
    size_t p = 0;
    // Past the end this yields 0 and leaves p in place, so a cut-off record can still finish with
    // p at the end. The size comparison on the last lines is what exposes it.
    auto u8 = [&]() { return p < bytes.size() ? static_cast<uint8_t>(bytes[p++]) : 0u; };
    // Least significant byte first, whatever the host's byte order: 01 02 00 00 reads as 0x0201,
    // which is 513.
    auto u32 = [&]() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(u8()) << (8 * i);
        return v;
    };
    out.size = u8();
    out.size |= u8() << 8;
    out.kind = u8();
    // A kind with none of the target mask bits set is followed by two target words, the others by
    // one. A wrong choice here would misread the name size and what follows.
    for (int i = 0; i < ((out.kind & Orrery::EngineCore::MessageRecord::kKindTargetMask) == 0 ? 2 : 1); ++i)
        out.target.push_back(u32());
    // The stored size counts the terminator: "Hero" is stored with size 5 and read back as 4
    // characters, while p moves on by 5. Size 0 means no name bytes at all.
    uint32_t nameSize = u32();
    out.model = bytes.substr(p, nameSize ? nameSize - 1 : 0);
    p += nameSize;
    uint32_t count = u8();
    for (uint32_t i = 0; i < count; ++i)
    {
        // The type decides how many bytes follow: one for 1 and 3, a word for 7, 8 and 10, a
        // counted text for 9. Other types carry nothing and give an empty value, as in "2:".
        uint32_t type = u8();
        std::string value;
        if (type == 1 || type == 3)
            value = std::to_string(u8());
        else if (type == 7 || type == 10)
            value = std::to_string(u32());
        else if (type == 8)
        {
            // The word is assembled first and then copied as bits into the float, because the
            // record holds the float's raw pattern. std::to_string prints six decimals, so 1.5
            // appears as "8:1.500000".
            uint32_t bits = u32();
            float f;
            std::memcpy(&f, &bits, 4);
            value = std::to_string(f);
        }
        else if (type == 9)
        {
            uint32_t size = u32();
            value = bytes.substr(p, size ? size - 1 : 0);
            p += size;
        }
        out.arguments.push_back(std::to_string(type) + ":" + value);
    }
    // Both conditions matter: the first finds bytes left over, the second a stored size that
    // disagrees. The stored size leaves out its own two bytes, hence the + 2.
    out.ok = p == bytes.size() && out.size + 2 == bytes.size();
    return out;
}

class Test : public AIFixture::Test
{
protected:
    // The base fixture runs first because it provides m_game. The manager belongs to the game and
    // is not released here.
    void SetUp() override
    {
        AIFixture::Test::SetUp();
        m_messages = m_game->GetMessageManager();
        ASSERT_NE(m_messages, nullptr);
    }
    void TearDown() override
    {
        // Gives back the references collected by NewObject and NewScene while the base fixture's
        // kernel and game still exist.
        for (Object* object : m_objects)
            object->Release();
        for (Scene* scene : m_scenes)
            scene->Release();
        AIFixture::Test::TearDown();
    }

    // An active object with the models attached, registered as a runtime
    // object (scene 0) or placed in a loaded scene.
    Object* NewObject(uint32_t id, std::vector<AIModel*> models, Scene* scene = nullptr)
    {
        // The controller has to be created before the loop below, which adds the models through
        // it. The expectations do not stop the helper, so the object reaches m_objects and is
        // released even when registration fails.
        Object* object = m_kernel->GetObjectFactory()->CreateObject(id);
        EXPECT_TRUE(object->CreateAIController());
        for (AIModel* model : models)
            object->GetAIController()->AddAIInstance(model);
        object->SetStateFlag(Object::kStateActive);
        if (scene)
            EXPECT_TRUE(scene->AddObject(object));
        else
            EXPECT_TRUE(m_game->RegisterRuntimeObject(id, object));
        m_objects.push_back(object);
        return object;
    }

    Scene* NewScene(const char* name)
    {
        Scene* scene = m_kernel->GetSceneFactory()->GetScene(String(name), String());
        // Marked loaded by hand, since this helper reads no scene data.
        scene->SetLoaded(true);
        // Objects are found through the game's scene references.
        EXPECT_TRUE(m_game->AddSceneRef(String(name), 0));
        m_scenes.push_back(scene);
        return scene;
    }

    // Users go into no release list, unlike objects and scenes. The two flags passed are the same
    // runtime object flag.
    GamePlayer* NewUser(uint32_t id, std::vector<AIModel*> models)
    {
        GamePlayer* user = m_game->CreatePlayer(id, Game::kRuntimeObjectIDFlag, Game::kRuntimeObjectIDFlag);
        for (AIModel* model : models)
            user->GetAIController()->AddAIInstance(model);
        return user;
    }

    // Name first, then the numbers.
    void Send(const Object* target, const char* model, const char* handler, std::vector<float> numbers = {})
    {
        // Arguments gather in the manager until the send call uses them, so the pushes must come
        // first and in this order, with the handler name at the front.
        m_messages->PushMessageArgumentString(handler);
        for (float n : numbers)
            m_messages->PushMessageArgumentNumber(n);
        m_messages->SendAIMessage(target, model, MessageRecord::kKindObjectEvent);
    }
    void Post(const Object* target, const char* model, const char* handler, float delay)
    {
        // Carries the handler name without further arguments. The delay counts in the same unit as
        // the elapsed time given to Frame.
        m_messages->PushMessageArgumentString(handler);
        m_messages->PostAIMessage(target, model, MessageRecord::kKindObjectEvent, delay);
    }

    void Frame(float elapsed)
    {
        // Ageing comes before the flush, so what it releases into the queue is delivered within
        // the same call. With 0 elapsed a frame simply delivers what was already sent.
        m_messages->UpdateDelayedMessages(elapsed);
        m_messages->FlushMessages();
    }

    std::string Queue(const CommandBuffer& queue) { return Hex(queue.GetData(), queue.GetSize()); }

    MessageManager* m_messages = nullptr;
    std::vector<Object*> m_objects;
    std::vector<Scene*> m_scenes;
};

} // namespace MessagesFixture
