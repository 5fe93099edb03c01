/*
 * Checks a scene's lightmap manager in three areas: uploading lightmap pixels to textures, reading
 * and writing the lightmaps payload, and lighting vertex colours on the CPU. Tests build small
 * scenes of shapes, lights and groups, call the manager by object id, and read results back from
 * the texture's system copy, a File buffer or the colour buffer's memory. The base fixture owns
 * the scene, an optional game and the temporary resources, and the vertex lighting fixture adds
 * one shape with a lit material on top. Device capabilities and the game's limit are shared state,
 * so they have to be set before the call that depends on them.
 */
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "BinaryWriter.h"
#include "GLESFixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

typedef std::vector<uint8_t> Bytes;

// A scene on a real ES 2.0 device whose texture capabilities each test sets;
// the device keeps a copy of what it was handed, so uploads can be read.
class SceneLightmapManagerTest : public GLESFixture::DeviceTest
{
protected:
    void SetUp() override
    {
        GLESFixture::DeviceTest::SetUp();
        // Without a working base fixture m_scene stays null, which is why every test repeats this
        // check before it touches the scene or the manager.
        if (!IsSetUp())
            return;
        // The scene's name decides the file that the save test opens later, Scenes/Level.scn below
        // the home directory.
        m_scene = m_kernel->GetSceneFactory()->GetScene(String("Level"), String(""));
        SetCaps(2048, true, true);
    }
    void TearDown() override
    {
        if (m_scene)
            m_scene->Release();
        // Drops the creation reference of each resource made by Temporary(), after the scene whose
        // shapes use them has been let go.
        for (Resource* r : m_resources)
            r->Release();
        if (m_game)
        {
            // The kernel is detached from the game first, so that it is not left with a current
            // game whose reference the test has given up.
            m_kernel->SetCurrentGame(nullptr);
            m_game->Release();
        }
        GLESFixture::Test::TearDown();
    }

    SceneLightmapManager& Lightmaps() const { return *m_scene->GetLightmapManager(); }
    // Starts from the device's present capabilities, so fields not named here keep their values.
    // System copies must be on, because Uploaded() reads the pixels back from them and returns
    // nothing otherwise.
    void SetCaps(uint32_t maxSize, bool rgb565, bool luminance)
    {
        GFXDevice::TextureCaps caps = m_device->GetTextureCaps();
        caps.maxTextureSize = maxSize;
        caps.rgb565 = rgb565;
        caps.luminance = luminance;
        caps.systemCopies = true;
        caps.nonPowerOfTwo = true;
        m_device->SetTextureCaps(caps);
    }
    void SetMaxLightmapOption(uint32_t value)
    {
        // The game is made on first use and stays current until tear-down. Cases that need no game
        // therefore have to run before the first call of this method.
        if (!m_game)
        {
            m_game = Memory::New<Game>(kMemCategoryNone);
            m_kernel->SetCurrentGame(m_game);
        }
        m_game->SetOption(kOptionMaxLightmapSize, value, 0);
    }
    // Returns a borrowed pointer: the creation reference is released once the scene has the
    // object, so the pointer is good for as long as the scene keeps the object.
    Object* Add(uint32_t type, uint32_t id)
    {
        Object* object = m_kernel->GetObjectFactory()->CreateObject(type, id);
        object->SetFlags(object->GetFlags() | Object::kFlagVisible);
        EXPECT_TRUE(m_scene->AddObject(object));
        object->Release();
        return object;
    }
    template <typename T>
    T* Temporary(uint32_t type)
    {
        T* resource = static_cast<T*>(m_kernel->GetResourceFactory()->CreateTemporaryResource(type));
        // The list takes over the creation reference and TearDown gives it back, so callers must
        // not release what they get from here.
        m_resources.push_back(resource);
        return resource;
    }
    // A shape with a one-subset mesh around the origin.
    Object* AddShape(uint32_t id, uint32_t moreTypes = 0)
    {
        // The type is a bit set, so one object can be a shape and something else as well; the
        // vertex lighting fixture passes kTypeGroup to hang lights below its shape.
        Object* object = Add(Object::kTypeShape | moreTypes, id);
        GFXMesh* mesh = Temporary<GFXMesh>(kResourceTypeMesh);
        mesh->AddSubset()->SetBoundingBox(Box(Vector3(-1, -1, -1), Vector3(1, 1, 1)));
        mesh->SetBox(Box(Vector3(-1, -1, -1), Vector3(1, 1, 1)));
        // The mesh has to be set before Instance() is of use: a shape without one cannot carry a
        // lightmap, as the bare shape in the format test shows.
        Shape(object)->SetMesh(mesh);
        object->Update(true);
        return object;
    }
    // The cast holds only for objects created with the kTypeShape bit, since the attributes are
    // looked up by that same type.
    static ObjectShapeAttributes* Shape(Object* object)
    {
        return static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
    }
    static GFXMeshInstance* Instance(Object* object) { return Shape(object)->GetMeshInstance(); }
    // What the shape's lightmap texture was made from.
    static Bytes Uploaded(Object* object)
    {
        const GFXTexture* texture = Instance(object)->GetLightmapTexture();
        // A missing texture or system copy gives an empty vector, so a comparison with expected
        // pixels fails instead of reading through null.
        if (!texture || !texture->GetSystemCopy())
            return {};
        // The byte count assumes tightly packed rows, for example 256 x 128 x 3 = 98304 bytes for
        // an RGB texture.
        const uint32_t bytes = texture->GetWidth() * texture->GetHeight() * texture->GetBytesPerPixel();
        return Bytes(texture->GetSystemCopy(), texture->GetSystemCopy() + bytes);
    }
    // Opens the File for saving on /dev/null merely to get a buffer in memory, empties that buffer
    // and puts the given bytes in it for Load to read. The ASSERT leaves this helper alone, not
    // the calling test.
    static void OpenBytes(File& file, const std::string& bytes)
    {
        ASSERT_TRUE(file.OpenForSave("/dev/null", true, 64));
        file.GetBuffer().SetSize(0);
        file.GetBuffer().AddData(static_cast<uint32_t>(bytes.size()), bytes.data());
    }

    Scene* m_scene = nullptr;
    // Null until SetMaxLightmapOption() is first called; TearDown uses that to tell whether there
    // is a game to detach.
    Game* m_game = nullptr;
    std::vector<Resource*> m_resources;
};

// The game's limit rounds to the nearer power of two (ties down) and applies
// when the device allows it; 0 turns lightmap textures off.
TEST_F(SceneLightmapManagerTest, UploadSizeFollowsTheDeviceAndTheGameLimit)
{
    if (!IsSetUp())
        return;
    Object* shape = AddShape(7);
    const uint32_t id = shape->GetID();
    // All bytes are equal, so scaling down by averaging or by picking pixels gives the same value,
    // and the expected content depends on the size alone.
    const Bytes pixels(512 * 128 * 3, 0x5A);
    struct Case
    {
        uint32_t deviceMax;
        int option; // -1: no game
        // Expected size, with 0 for no texture. 300 is 44 from 256 and 212 from 512, so it gives
        // 256; 384 is 128 from both and goes down; 385 goes up to 512. Each side is limited on its
        // own, so 512 x 128 under 256 becomes 256 x 128. With a device maximum of 128 the game's
        // 256 is too large and the device's value holds.
        uint32_t width, height;
    } cases[] = {{2048, -1, 512, 128}, {2048, 300, 256, 128}, {2048, 384, 256, 128},
                 {2048, 385, 512, 128}, {128, 300, 128, 128},  {2048, 1, 1, 1},
                 {2048, 0, 0, 0}};
    for (const Case& c : cases)
    {
        SetCaps(c.deviceMax, true, true);
        // The row without a game comes first in the table, because once an option has been set the
        // game remains for all later rows.
        if (c.option >= 0)
            SetMaxLightmapOption(static_cast<uint32_t>(c.option));
        // Clears the previous row's texture, so that whatever is found below was put there by this
        // call.
        Instance(shape)->SetLightmapTexture(nullptr);
        // Success means that the entry was stored, not that a texture exists: the call also
        // returns true for the row whose limit is 0.
        ASSERT_TRUE(Lightmaps().SetLightmap(id, SceneLightmapManager::kTypeRGB, 512, 128, pixels.data()));
        ASSERT_NE(nullptr, Lightmaps().GetLightmap(id));
        const GFXTexture* texture = Instance(shape)->GetLightmapTexture();
        if (c.width == 0)
        {
            EXPECT_EQ(nullptr, texture) << c.option;
            continue;
        }
        ASSERT_NE(nullptr, texture) << c.option;
        // The manager's entry and the mesh instance must refer to the same texture object, not to
        // two uploads of the same pixels.
        EXPECT_EQ(Lightmaps().GetLightmap(id)->texture, texture);
        EXPECT_EQ(c.width, texture->GetWidth()) << c.option;
        EXPECT_EQ(c.height, texture->GetHeight()) << c.option;
        EXPECT_EQ(Bytes(c.width * c.height * 3, 0x5A), Uploaded(shape)) << c.option;
        EXPECT_TRUE(Instance(shape)->GetStateFlags() & GFXMeshInstance::kStateLightmapTexture);
    }
    // Seven calls with one id leave one entry, so setting a lightmap again replaces the earlier
    // one.
    EXPECT_EQ(1u, Lightmaps().GetLightmapCount());
}

// The upload format by what the device takes: 5-6-5 words widen with low
// bits 0, grey goes to 5-6-5 or to RGB triplets.
TEST_F(SceneLightmapManagerTest, UploadFormatFollowsTheDeviceCapabilities)
{
    if (!IsSetUp())
        return;
    Object* shape = AddShape(3);
    const uint32_t id = shape->GetID();
    // Two pixels of 16 bits, low byte first. The same two bytes per pixel serve as input for the
    // 5-6-5 rows below.
    const Bytes word = {0xFF, 0xFF, 0x12, 0x84}; // 0xFFFF, then 0x8412
    const Bytes grey = {0xFF, 0x84};
    struct Case
    {
        uint8_t type;
        bool rgb565, luminance;
        uint8_t format;
        // 0x8412 splits into red 16, green 32 and blue 18; shifted left by 3, 2 and 3 bits they
        // give 128, 128 and 144. Grey 0x84 goes the other way: 16, 33 and 16 pack to 0x8430,
        // stored as 0x30, 0x84.
        Bytes uploaded;
    } cases[] = {
        {SceneLightmapManager::kTypeRGB565, true, true, GFXTexture::kFormatRGB565, word},
        {SceneLightmapManager::kTypeRGB565, false, true, GFXTexture::kFormatRGB, {248, 252, 248, 128, 128, 144}},
        {SceneLightmapManager::kTypeGrey, true, true, GFXTexture::kFormatLuminance, grey},
        {SceneLightmapManager::kTypeGrey, true, false, GFXTexture::kFormatRGB565, {0xFF, 0xFF, 0x30, 0x84}},
        {SceneLightmapManager::kTypeGrey, false, false, GFXTexture::kFormatRGB, {255, 255, 255, 0x84, 0x84, 0x84}},
    };
    for (const Case& c : cases)
    {
        SetCaps(2048, c.rgb565, c.luminance);
        // Grey input has one byte per pixel and 5-6-5 input two, so each array describes a 2 x 1
        // image in its own type.
        const Bytes& pixels = c.type == SceneLightmapManager::kTypeGrey ? grey : word;
        ASSERT_TRUE(Lightmaps().SetLightmap(id, c.type, 2, 1, pixels.data()));
        ASSERT_NE(nullptr, Instance(shape)->GetLightmapTexture());
        // The format is a uint8_t and would print as a character in the failure message without
        // the cast.
        EXPECT_EQ(c.format, Instance(shape)->GetLightmapTexture()->GetFormat()) << int(c.format);
        EXPECT_EQ(c.uploaded, Uploaded(shape)) << int(c.format);
    }

    // Objects that cannot carry one leave no entry; an unknown type keeps its
    // entry but uploads nothing.
    const uint32_t light = Add(Object::kTypeLight, 4)->GetID();
    // A shape without a mesh, which has nowhere to put a lightmap texture. Id 999 further down was
    // not added to the scene at all.
    const uint32_t bare = Add(Object::kTypeShape, 5)->GetID();
    EXPECT_FALSE(Lightmaps().SetLightmap(light, 0, 2, 1, word.data()));
    EXPECT_FALSE(Lightmaps().SetLightmap(bare, 0, 2, 1, word.data()));
    EXPECT_FALSE(Lightmaps().SetLightmap(999, 0, 2, 1, word.data()));
    EXPECT_EQ(nullptr, Lightmaps().GetLightmap(bare));
    // Removes the texture of the last row, so that the null check after the unknown type shows
    // that nothing was uploaded.
    Instance(shape)->SetLightmapTexture(nullptr);
    EXPECT_TRUE(Lightmaps().SetLightmap(id, 7, 2, 1, word.data()));
    EXPECT_NE(nullptr, Lightmaps().GetLightmap(id));
    EXPECT_EQ(nullptr, Instance(shape)->GetLightmapTexture());
}

// A lightmaps payload: records by object id, S of 0 carrying nothing.
struct StoredLightmap
{
    uint32_t id;
    uint8_t type;
    uint16_t width, height;
    // Kept apart from the pixels so that a record can state a size that does not match its sides,
    // such as 11 for a 2 x 2 RGB image that needs 12.
    uint32_t size; // S as stored
    Bytes pixels;
};

// Builds the byte layout the manager reads: a version byte and a 32-bit count, then per record a
// 32-bit id, a type byte, two 16-bit sides and the 32-bit S. That makes 5 bytes of header and 13
// per record before pixels. Version 1 follows with S raw bytes, version 2 with a 32-bit packed
// length and a zlib stream.
std::string LightmapPayload(uint8_t version, const std::vector<StoredLightmap>& records)
{
    BinaryWriter w;
    w.U8(version);
    w.U32(static_cast<uint32_t>(records.size()));
    for (const StoredLightmap& r : records)
    {
        w.U32(r.id), w.U8(r.type);
        w.bytes.append(reinterpret_cast<const char*>(&r.width), 2);
        w.bytes.append(reinterpret_cast<const char*>(&r.height), 2);
        w.U32(r.size);
        // A record with S of 0 ends here in both versions; version 2 does not even store a packed
        // length for it.
        if (r.size == 0)
            continue;
        if (version < 2)
        {
            w.bytes.append(r.pixels.begin(), r.pixels.end());
            continue;
        }
        // compressBound gives an upper limit for the buffer, and compress overwrites length with
        // the real size. Only that many bytes are appended, as the rest of the buffer is unused.
        uLongf length = compressBound(r.pixels.size());
        Bytes packed(length);
        EXPECT_EQ(Z_OK, compress(packed.data(), &length, r.pixels.data(), r.pixels.size()));
        w.U32(static_cast<uint32_t>(length));
        w.bytes.append(packed.begin(), packed.begin() + length);
    }
    return w.bytes;
}

TEST_F(SceneLightmapManagerTest, LoadUploadsGoodRecordsAndSkipsTheRest)
{
    if (!IsSetUp())
        return;
    Object* first = AddShape(1);
    Object* second = AddShape(2);
    Object* third = AddShape(6);
    const uint32_t light = Add(Object::kTypeLight, 4)->GetID();
    const uint32_t a = first->GetID(), b = second->GetID(), c = third->GetID();
    const Bytes rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (uint8_t version : {1, 2})
    {
        // Both versions run on the same objects, so entries and textures of the first pass are
        // removed before the second; otherwise they could satisfy its checks.
        Lightmaps().Clear();
        for (Object* shape : {first, second, third})
            Instance(shape)->SetLightmapTexture(nullptr);
        const std::string payload = LightmapPayload(
            version, {{a, 0, 2, 2, 12, rgb},
                      {b, 0, 2, 2, 0, {}},             // no pixels
                      {light, 0, 2, 2, 12, rgb},       // no shape
                      {c, 0, 2, 2, 11, Bytes(11, 9)},  // S is not 2 x 2 x 3
                      {999, 2, 2, 1, 2, {0x40, 0x80}}}); // missing object, after the skipped one
        File file;
        OpenBytes(file, payload);
        EXPECT_TRUE(Lightmaps().Load(file));
        EXPECT_FALSE(file.HasOverrun()) << int(version);
        // Only the first record leaves an entry. Those with no pixels, no shape, a wrong size or
        // no object are passed over, yet Load still returns true.
        EXPECT_EQ(1u, Lightmaps().GetLightmapCount()) << int(version);
        EXPECT_EQ(rgb, Uploaded(first)) << int(version);
        EXPECT_EQ(nullptr, Instance(second)->GetLightmapTexture());
        EXPECT_EQ(nullptr, Instance(third)->GetLightmapTexture());
        // The cursor must end exactly at the payload's end, so the pixels of skipped records have
        // to be consumed too. If they were not, the record after them would be read from the wrong
        // place.
        EXPECT_EQ(payload.size(), file.GetCursor()) << int(version);
    }

    // A count the bytes cannot hold reads what is there.
    std::string counted = LightmapPayload(2, {{a, 0, 2, 2, 12, rgb}});
    // Byte 0 is the version and bytes 1 to 4 the count, low byte first, so this turns a count of 1
    // into 0x7F000001, over two thousand million records with data for one.
    counted[4] = '\x7F';
    File file;
    OpenBytes(file, counted);
    Lightmaps().Clear();
    EXPECT_TRUE(Lightmaps().Load(file));
    EXPECT_EQ(1u, Lightmaps().GetLightmapCount());

    // Saving keeps ids, types and sizes only, and prunes entries whose mesh
    // instance has no lightmap coordinates.
    GFXVertexBuffer* uvs = nullptr;
    ASSERT_TRUE(GFXVertexBuffer::Create(7, GFXVertexBuffer::kUsageMemoryOnly, 0, 3, uvs));
    // Gives the first shape the lightmap coordinates that let its entry survive saving; the second
    // shape gets none.
    ASSERT_TRUE(Instance(first)->SetSubsetLightmapUVBuffer(0, uvs));
    uvs->Release();
    // Adds a second entry, so that saving has one to keep and one to prune.
    ASSERT_TRUE(Lightmaps().SetLightmap(b, 0, 2, 2, rgb.data()));
    File saved;
    ASSERT_TRUE(saved.OpenForSave("/dev/null", true, 64));
    EXPECT_TRUE(Lightmaps().Save(saved));
    // The record keeps type 0 and 2 x 2 but has S of 0 and no pixels, which makes the whole
    // payload 5 + 13 = 18 bytes.
    const std::string expected = LightmapPayload(2, {{a, 0, 2, 2, 0, {}}});
    EXPECT_EQ(expected, std::string(reinterpret_cast<const char*>(saved.GetData()), saved.GetSize()));
    // Saving changes the manager as well as the file: the pruned entry is gone from memory, and
    // the count falls from 2 to 1.
    EXPECT_EQ(1u, Lightmaps().GetLightmapCount());
}

// A loaded scene writes its lightmaps section back as it was read: the
// pixels are not kept in memory, and dropping them would lose them.
TEST_F(SceneLightmapManagerTest, ASavedSceneKeepsTheLightmapsItLoaded)
{
    if (!IsSetUp())
        return;
    const uint32_t id = AddShape(1)->GetID();
    ASSERT_TRUE(m_scene->Save(String()));
    const std::string path = m_home + "Scenes/Level.scn";
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Swap the empty lightmaps section ("2 0") for one with pixels.
    const std::string empty = std::string("\x05\x00\x00\x00\x02\x00\x00\x00\x00", 9);
    // The pattern is the section's 32-bit size, 5, followed by its five bytes: version 2 and a
    // count of 0. It contains zero bytes, hence the explicit length of 9 when the string is made.
    const size_t at = bytes.find(empty);
    ASSERT_NE(std::string::npos, at);
    // Type 2 takes one byte per pixel, so 4 x 4 needs 16 bytes and the record is well formed; it
    // is dropped on reload for want of a mesh, not for its size.
    const std::string payload = LightmapPayload(2, {{id, 2, 4, 4, 16, Bytes(16, 0x33)}});
    const uint32_t size = static_cast<uint32_t>(payload.size());
    // The size prefix is replaced together with the payload, since the two must agree for the
    // sections behind it to be found.
    bytes.replace(at, empty.size(), std::string(reinterpret_cast<const char*>(&size), 4) + payload);
    // The stream is a temporary that closes at the end of the statement, so the bytes are on file
    // before the scene is loaded again.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    // The shape's mesh was made at run time and is not stored, so the reload
    // drops the record; the section is written back all the same.
    m_scene->Unload();
    ASSERT_TRUE(m_scene->Load(false));
    // No entry is left in the manager, so a section rebuilt from entries would be empty. This is
    // what gives the final search its meaning.
    EXPECT_EQ(0u, Lightmaps().GetLightmapCount());
    ASSERT_TRUE(m_scene->Save(String()));
    std::ifstream in(path, std::ios::binary);
    const std::string again((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Looks for the size and the payload byte for byte, including the zlib stream.
    EXPECT_NE(std::string::npos, again.find(std::string(reinterpret_cast<const char*>(&size), 4) + payload));
}

// Vertex lighting of one vertex at the origin facing +y, with ambient
// 0x404040 and a material whose emissive is 0x10203040: the base colour is
// (80, 96, 112). Lights are white-diffuse lit; alpha is never written.
class SceneVertexLightingTest : public SceneLightmapManagerTest
{
protected:
    void SetUp() override
    {
        SceneLightmapManagerTest::SetUp();
        if (!IsSetUp())
            return;
        // Colours are 0xRRGGBBAA. Ambient adds 64 to each channel through the material's white
        // ambient colour, and emissive adds 16, 32 and 48, which gives 80, 96 and 112.
        m_scene->GetRenderSettings().ambientColor = 0x404040FF;
        // A group too, so that lights can hang below it.
        m_shape = AddShape(1, Object::kTypeGroup);
        GFXMesh* mesh = Instance(m_shape)->GetMesh();
        GFXVertexBuffer* source = nullptr;
        ASSERT_TRUE(GFXVertexBuffer::Create(1, GFXVertexBuffer::kUsageMemoryOnly, 0, 1, source));
        const float normal[3] = {0, 1, 0};
        // The buffer holds a single vertex, so the offset of the normal is enough and no stride
        // comes into it.
        std::memcpy(source->memory + source->normalOffset, normal, sizeof(normal));
        mesh->GetSubsetAt(0)->SetVertexBuffer(source);
        source->Release();
        ASSERT_TRUE(GFXVertexBuffer::Create(3, GFXVertexBuffer::kUsageMemoryOnly, 0, 1, m_colors));
        ASSERT_TRUE(Instance(m_shape)->SetSubsetVertexColorBuffer(0, m_colors));
        // The mesh instance keeps the buffer alive from here on, so m_colors is a borrowed pointer
        // that must not be released again.
        m_colors->Release();
        m_material = Temporary<GFXMaterial>(kResourceTypeMaterial);
        m_material->SetFlags(GFXMaterial::kFlagVertexColors);
        m_material->SetColor(GFXMaterial::kColorEmissive, 0x10203040);
        m_material->SetColor(GFXMaterial::kColorAmbient, 0xFFFFFFFF);
        m_material->SetColor(GFXMaterial::kColorDiffuse, 0xFFFFFFFF);
        ASSERT_TRUE(Instance(m_shape)->SetSubsetMaterial(0, m_material));
        // All 16 bits are set here and in the clip mask of each light, so the masks let every
        // light through unless a test changes one.
        Instance(m_shape)->SetLightMask(0xFFFF);
    }
    Object* AddLight(uint32_t id, uint16_t kind, const Vector3& position, float range, uint32_t flags,
                     uint32_t color = 0xFF64FFFF)
    {
        Object* object = Add(Object::kTypeLight, id);
        auto* light = static_cast<ObjectLightAttributes*>(object->GetAttributes(Object::kTypeLight));
        light->SetKind(kind);
        light->SetColor(color);
        light->SetFlags(flags);
        light->SetClipMask(0xFFFF);
        // The reach of a light is taken from its scale, so range 4 means that a point light fades
        // to nothing 4 units away.
        object->GetTransform().SetScale(Vector3(range, range, range));
        object->GetTransform().SetTranslation(position, kSpaceGlobal);
        object->Update(true);
        return object;
    }
    // Red, green, blue and alpha of the vertex after lighting.
    std::vector<int> Lit()
    {
        uint8_t* color = m_colors->memory + m_colors->colorOffset;
        // Marker values that differ from both the base colour and 0: a result of 1, 1, 1 shows
        // that nothing was written, and 77 that alpha was left alone.
        color[0] = color[1] = color[2] = 1;
        color[3] = 77;
        // The return value says nothing about success here, so the outcome has to be read from the
        // buffer's memory.
        EXPECT_FALSE(Lightmaps().ComputeMeshSubsetVertexColors(m_shape->GetID(), 0)) << "false even when written";
        return {color[0], color[1], color[2], color[3]};
    }

    Object* m_shape = nullptr;
    GFXVertexBuffer* m_colors = nullptr;
    GFXMaterial* m_material = nullptr;
};

const uint32_t kActive = ObjectLightAttributes::kFlagActive;

// A point light 3 above the vertex with reach 4: f = 1 - (3/4)^2 = 0.4375,
// so red and blue (255) add 111 and green (100) adds 43.
TEST_F(SceneVertexLightingTest, LightsAddToTheBaseColour)
{
    if (!IsSetUp())
        return;
    struct Case
    {
        const char* what;
        uint16_t kind;
        Vector3 position;
        float range;
        uint32_t flags;
        uint32_t color;
        // Products are cut to whole numbers: 255 x 0.4375 = 111.56 adds 111, so red is 80 + 111 =
        // 191. The subtractive row takes the same amounts away, 80 - 111 stopping at 0 and 96 - 43
        // leaving 53. The last directional row adds the full colour, so red and blue stop at 255
        // and green becomes 96 + 100 = 196.
        std::vector<int> lit;
    } cases[] = {
        {"no light", 0, Vector3(), 0, 0, 0, {80, 96, 112, 77}},
        {"point", 1, Vector3(0, 3, 0), 4, kActive, 0xFF64FFFF, {191, 139, 223, 77}},
        {"point exactly at reach", 1, Vector3(0, 4, 0), 4, kActive, 0xFF64FFFF, {80, 96, 112, 77}},
        {"point behind the face", 1, Vector3(0, -3, 0), 4, kActive, 0xFF64FFFF, {80, 96, 112, 77}},
        {"subtractive, never below 0", 1, Vector3(0, 3, 0), 4, kActive | 0x800, 0xFF64FFFF, {0, 53, 1, 77}},
        {"dynamic", 1, Vector3(0, 3, 0), 4, kActive | ObjectLightAttributes::kFlagDynamic, 0xFF64FFFF,
         {80, 96, 112, 77}},
        {"inactive", 1, Vector3(0, 3, 0), 4, 0, 0xFF64FFFF, {80, 96, 112, 77}},
        {"black", 1, Vector3(0, 3, 0), 4, kActive, 0x000000FF, {80, 96, 112, 77}},
        {"directional edge-on", 2, Vector3(), 1, kActive, 0xFF64FFFF, {80, 96, 112, 77}},
        {"directional, facing ignored", 2, Vector3(), 1, kActive | 0x100, 0xFF64FFFF, {255, 196, 255, 77}},
    };
    uint32_t id = 100;
    for (const Case& c : cases)
    {
        // Kind 0 marks the row that runs without a light. The others get a new id each, and the
        // light is removed after its row so that its share does not add to the next one.
        Object* light = c.kind ? AddLight(++id, c.kind, c.position, c.range, c.flags, c.color) : nullptr;
        EXPECT_EQ(c.lit, Lit()) << c.what;
        if (light)
            m_scene->RemoveObject(light, true);
    }
}

// Scope 0x8 admits the light's parent, 0x10 what lies below the light's
// parent, both either; the shape sits below a group.
TEST_F(SceneVertexLightingTest, ScopedLightsReachTheShapeByParentage)
{
    if (!IsSetUp())
        return;
    Object* above = Add(Object::kTypeGroup, 60);
    // Makes a chain of two groups, with the shape below this one and able to be the parent of a
    // light itself.
    ASSERT_TRUE(above->GetGroupAttributes()->AddChild(m_shape, true, -1));
    const std::vector<int> lit = {191, 139, 223, 77}, base = {80, 96, 112, 77};
    struct Case
    {
        uint32_t scope;
        Object* parent;
        // A light below the shape reaches it with 0x8, as the shape is its parent, but not with
        // 0x10, as the shape is not below itself. A light below the upper group is the reverse.
        // With no parent, any scope bit shuts the shape out, while scope 0 needs no parent.
        bool lit;
    } cases[] = {{0, nullptr, true},     {0x8, nullptr, false}, {0x10, nullptr, false}, {0x18, nullptr, false},
                 {0, m_shape, true},     {0x8, m_shape, true},  {0x10, m_shape, false}, {0x18, m_shape, true},
                 {0x8, above, false},    {0x10, above, true},   {0x18, above, true}};
    uint32_t id = 100;
    for (const Case& c : cases)
    {
        Object* light = AddLight(++id, 1, Vector3(0, 3, 0), 4, kActive | c.scope);
        if (c.parent)
        {
            ASSERT_TRUE(c.parent->GetGroupAttributes()->AddChild(light, true, -1));
        }
        EXPECT_EQ(c.lit ? lit : base, Lit()) << c.scope << " below " << (c.parent ? c.parent->GetID() : 0);
        // The light is taken out of its group before it leaves the scene, so that the group is not
        // left with a child that has been removed.
        if (c.parent)
            c.parent->GetGroupAttributes()->RemoveChild(light);
        m_scene->RemoveObject(light, true);
    }
}

TEST_F(SceneVertexLightingTest, NothingIsWrittenWhenAPreconditionFails)
{
    if (!IsSetUp())
        return;
    // This light would change the colour if it were applied, so the results below tell unwritten,
    // base only and lit apart.
    AddLight(50, 1, Vector3(0, 3, 0), 4, kActive);
    m_material->SetFlags(0);
    EXPECT_EQ((std::vector<int>{1, 1, 1, 77}), Lit()) << "material not lit by vertices";
    m_material->SetFlags(GFXMaterial::kFlagVertexColors);
    // Unlike the other conditions this one does not stop the write: the vertex still gets its base
    // colour, just without the light.
    Instance(m_shape)->SetLightMask(0);
    EXPECT_EQ((std::vector<int>{80, 96, 112, 77}), Lit()) << "light mask shares no bit: base only";
    Instance(m_shape)->SetLightMask(0xFFFF);
    EXPECT_FALSE(Lightmaps().ComputeMeshSubsetVertexColors(m_shape->GetID(), 1)) << "no such subset";
    EXPECT_FALSE(Lightmaps().ComputeMeshSubsetVertexColors(999, 0)) << "no such object";
    // A lock held for reading blocks the write. It is released again at the end, so the buffer is
    // not locked when the fixture is torn down.
    m_colors->Lock(GFXVertexBuffer::kLockRead, 0, 0, 0);
    EXPECT_EQ((std::vector<int>{1, 1, 1, 77}), Lit()) << "colours locked for reading";
    m_colors->Unlock();
}

} // namespace
