/*
 * Drives the renderer's HUD pass and checks the 2D draws it asks of the device by place, colour,
 * clip and text. A test builds elements in the fixture's tree, DrawTree hands that tree to the HUD
 * manager and runs one pass, and Record copies each draw into m_draws meanwhile. Positions and
 * sizes count in the parent's units, where the parent spans -1 to 1 each way, so a size of 2 fills
 * it. The last tests render whole frames or an offscreen output and compare pixels.
 */
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDOutput.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "GLESFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Twice as wide as high. The slider, icon and pixel snapping expectations rest on these numbers.
const uint16_t kHUDWidth = 16, kHUDHeight = 8;
// Colours run red, green, blue, alpha from the top byte down, so this is black with full alpha.
const GFXColor kOpaqueBlack = 0x000000FF;

// One 2D draw as the HUD asked it of the device.
struct HUDDraw
{
    uint8_t kind;
    Vector2 min, max;
    int32_t filled;
    GFXColor color;
    GFXTexture* texture;
    // Shares of the element's own size that are cut off, from 0 to 1. Index 1 is the right side
    // and index 3 the bottom.
    float clip[4];
    std::string text;
    uint32_t cursor;
    GFXColor cursorColor;
    uint32_t rangeFirst, rangeEnd;
};

// A renderer over a 16 x 8 ES 2.0 main window (aspect 2), a HUD tree of no
// user, and every 2D draw recorded; a scene is open on a black frame.
class RendererHUDManagerTest : public GLESFixture::DeviceTest
{
protected:
    RendererHUDManagerTest() : DeviceTest(GFXDevice::kDriverTypeGLES2, kHUDWidth, kHUDHeight) {}
    void SetUp() override
    {
        DeviceTest::SetUp();
        // Returning here does not keep the test body from running, which is why each test asks
        // IsSetUp again.
        if (!IsSetUp())
            return;
        m_device->SetCurrentRenderTarget(m_window);
        m_renderer = new Renderer(m_device);
        m_tree = Memory::New<HUDTree>(kMemCategoryHUD, nullptr);
        ASSERT_NE(m_tree, nullptr);
        m_device->SetOverlayDrawObserverForTests(&Record, this);
        m_device->GetInputDatas().clearColor = kOpaqueBlack;
        ASSERT_TRUE(m_device->BeginScene(true, true, true));
    }
    void TearDown() override
    {
        if (m_device)
        {
            // The observer was given this fixture as its user pointer, so it goes first.
            m_device->SetOverlayDrawObserverForTests(nullptr, nullptr);
            if (m_device->GetInputDatas().sceneBegun)
                m_device->EndScene();
        }
        // The renderer goes first because its HUD manager may still hold the tree. The tree
        // follows, then the textures its elements were given, and the device last.
        delete m_renderer;
        if (m_tree)
            m_tree->Release();
        for (GFXTexture* texture : m_textures)
            texture->Release();
        DeviceTest::TearDown();
    }
    static void Record(void* user, const GFXDevice::OverlayDrawRecord& r)
    {
        // The text is copied into a string, so the draw can be checked after the pass whatever
        // becomes of the pointer; a null text is kept as an empty one.
        HUDDraw d{r.kind, r.min, r.max, r.filled, r.color, r.texture, {r.clip[0], r.clip[1], r.clip[2], r.clip[3]},
                  r.text ? r.text : "", r.cursor, r.cursorColor, r.rangeFirst, r.rangeEnd};
        static_cast<RendererHUDManagerTest*>(user)->m_draws.push_back(d);
    }
    RendererHUDManager& HUD() { return m_renderer->GetHUDManager(); }
    // The tree's draws of one HUD pass.
    std::vector<HUDDraw> DrawTree()
    {
        m_draws.clear();
        HUD().AddHUDTree(m_tree);
        // true makes the manager let go of the tree after the pass, which is why DrawTree adds it
        // anew on each call.
        HUD().RenderHUDTrees(true);
        return m_draws;
    }
    // Opaque black background, no border.
    HUDElement* New(uint8_t kind, const Vector2& position, const Vector2& size, HUDElement* parent = nullptr)
    {
        HUDElement* element = m_tree->CreateElement(kind);
        EXPECT_NE(element, nullptr);
        element->SetPosition(position);
        element->SetSize(size);
        element->SetBackgroundColor(kOpaqueBlack);
        element->SetBorderColor(0);
        // An element without a parent stays a root of the tree; the output tests take it off the
        // roots again before giving it to an output.
        if (parent)
            parent->AddChild(element);
        return element;
    }
    // width x 1 RGB texels.
    GFXTexture* NewTexture(const std::vector<uint8_t>& rgb, bool alpha = false)
    {
        GFXTexture* texture = Memory::New<GFXTexture>(kMemCategoryTextures);
        // Listed before it is filled, so TearDown releases it even when creation fails.
        m_textures.push_back(texture);
        // One row of texels at 3 or 4 bytes each, so the byte count gives the width.
        const uint32_t width = static_cast<uint32_t>(rgb.size() / (alpha ? 4 : 3));
        EXPECT_TRUE(alpha ? texture->CreateRGBA(width, 1, 1, 0, 0, 0, rgb.data(), GFXTexture::kFormatRGBA, 1)
                          : texture->CreateRGB(width, 1, 1, 0, 0, 0, rgb.data(), GFXTexture::kFormatRGB, 1));
        return texture;
    }
    std::vector<uint8_t> ReadFrame()
    {
        // Filled with 0xAB beforehand, so a read that writes nothing cannot pass for a drawn
        // frame.
        std::vector<uint8_t> pixels(kHUDWidth * kHUDHeight * 4, 0xAB);
        glReadPixels(0, 0, kHUDWidth, kHUDHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    Renderer* m_renderer = nullptr;
    HUDTree* m_tree = nullptr;
    std::vector<HUDDraw> m_draws;
    std::vector<GFXTexture*> m_textures;
};

// The tolerance only takes up float rounding: one pixel of the window is 0.125 wide and 0.25 high
// in these units.
void ExpectRect(const HUDDraw& d, float x0, float y0, float x1, float y1, const std::string& what)
{
    EXPECT_NEAR(d.min.x, x0, 1e-5f) << what;
    EXPECT_NEAR(d.min.y, y0, 1e-5f) << what;
    EXPECT_NEAR(d.max.x, x1, 1e-5f) << what;
    EXPECT_NEAR(d.max.y, y1, 1e-5f) << what;
}

TEST_F(RendererHUDManagerTest, OnlyAnOpaqueFullScreenRectangleRootCoversTheScreen)
{
    if (!IsSetUp())
        return;
    GFXTexture* alphaTexture = NewTexture({1, 2, 3, 4}, true);
    GFXTexture* opaqueTexture = NewTexture({1, 2, 3});
    struct Row
    {
        const char* what;
        // A plain function pointer, so the lambdas cannot capture; both textures are passed to
        // each row instead.
        void (*change)(HUDElement*, GFXTexture*, GFXTexture*);
        bool covered;
    };
    // A 2 x 2 root at the centre spans exactly -1 to 1, the least that covers. 2.5 wide at 0.2
    // runs from -1.05 to 1.45 and still covers, while 1.998 wide stops at 0.999 and a root lowered
    // by 0.01 leaves the top open.
    const Row rows[] = {
        {"2 x 2 at the centre", [](HUDElement*, GFXTexture*, GFXTexture*) {}, true},
        {"texture without alpha", [](HUDElement* e, GFXTexture*, GFXTexture* t) { e->SetBackgroundImage(t); }, true},
        {"texture of format 3", [](HUDElement* e, GFXTexture* t, GFXTexture*) { e->SetBackgroundImage(t); }, false},
        {"round rectangle", [](HUDElement* e, GFXTexture*, GFXTexture*) { e->SetShapeType(1); }, false},
        {"opacity 254", [](HUDElement* e, GFXTexture*, GFXTexture*) { e->SetOpacity(254); }, false},
        {"background alpha 254", [](HUDElement* e, GFXTexture*, GFXTexture*) { e->SetBackgroundColor(0xFE); }, false},
        {"aspect-invariant",
         [](HUDElement* e, GFXTexture*, GFXTexture*) { e->SetFlag(HUDElement::kFlagAspectInvariant, true); }, false},
        {"opacity wave", [](HUDElement* e, GFXTexture*, GFXTexture*) { e->SetOpacityWaveModifier(0, 1, 0, 0, 0); },
         false},
        {"hidden", [](HUDElement* e, GFXTexture*, GFXTexture*) { e->SetVisible(false); }, false},
        {"origin ignored", [](HUDElement* e, GFXTexture*, GFXTexture*) { e->SetOrigin(HUDElement::kOriginLeft); },
         true},
        {"larger and off centre",
         [](HUDElement* e, GFXTexture*, GFXTexture*) { e->SetPosition(Vector2(0.2f, 0)), e->SetSize(Vector2(2.5f, 2)); },
         true},
        {"1.998 wide", [](HUDElement* e, GFXTexture*, GFXTexture*) { e->SetSize(Vector2(1.998f, 2)); }, false},
        {"1.998 wide, moved left",
         [](HUDElement* e, GFXTexture*, GFXTexture*) { e->SetSize(Vector2(1.998f, 2)), e->SetPosition(Vector2(-0.5f, 0)); },
         false},
        {"short of the top", [](HUDElement* e, GFXTexture*, GFXTexture*) { e->SetPosition(Vector2(0, -0.01f)); }, false},
    };
    // Added once for the whole table: asking whether the screen is covered keeps the tree, and the
    // rows only exchange its root.
    HUD().AddHUDTree(m_tree);
    for (const Row& row : rows)
    {
        HUDElement* root = New(HUDElement::kComponentTypePicture, Vector2(0, 0), Vector2(2, 2));
        row.change(root, alphaTexture, opaqueTexture);
        EXPECT_EQ(HUD().IsScreenCovered(), row.covered) << row.what;
        // A covering root left behind would make the rows after it read as covered too.
        m_tree->DestroyElement(root);
    }
    // Only roots count.
    HUDElement* panel = New(HUDElement::kComponentTypeContainer, Vector2(0, 0), Vector2(1, 1));
    // A size of 4 is twice the panel, thus 2 on the screen: this child would cover it if it were
    // asked.
    New(HUDElement::kComponentTypePicture, Vector2(0, 0), Vector2(4, 4), panel);
    EXPECT_FALSE(HUD().IsScreenCovered());
}

TEST_F(RendererHUDManagerTest, ATreeIsHeldOnceUntilAReleasingPassAndTheCameraSurvivesIt)
{
    if (!IsSetUp())
        return;
    New(HUDElement::kComponentTypePicture, Vector2(0, 0), Vector2(1, 1));
    // The second call finds the tree already held, and null is ignored. The count stays 1 with two
    // references, the test's own and the manager's.
    HUD().AddHUDTree(m_tree);
    HUD().AddHUDTree(m_tree);
    HUD().AddHUDTree(nullptr);
    EXPECT_EQ(HUD().GetHUDTreeCount(), 1u);
    EXPECT_EQ(m_tree->GetReferenceCount(), 2u);

    Matrix44 view;
    // The 5 here and the 3 in the projection are marks: the pass sets up its own camera, and the
    // checks below look for these values after it.
    view.m[12] = 5.0f;
    m_device->SetCamera(view, nullptr);
    m_device->GetInputDatas().projection.m[0] = 3.0f;
    m_draws.clear();
    HUD().RenderHUDTrees(false);
    EXPECT_EQ(m_draws.size(), 1u) << "drawn once";
    EXPECT_EQ(HUD().GetHUDTreeCount(), 1u);
    EXPECT_EQ(m_tree->GetReferenceCount(), 2u);
    EXPECT_FLOAT_EQ(m_device->GetInputDatas().view.m[12], 5.0f);
    EXPECT_FLOAT_EQ(m_device->GetInputDatas().secondCamera.m[12], 5.0f);
    EXPECT_FLOAT_EQ(m_device->GetInputDatas().projection.m[0], 3.0f);

    m_draws.clear();
    // The releasing pass still draws the tree once before letting it go.
    HUD().RenderHUDTrees(true);
    EXPECT_EQ(m_draws.size(), 1u);
    EXPECT_EQ(HUD().GetHUDTreeCount(), 0u);
    EXPECT_EQ(m_tree->GetReferenceCount(), 1u);
}

TEST_F(RendererHUDManagerTest, TreesAreReleasedWhenNothingIsDrawnOrThePassCannotOpen)
{
    if (!IsSetUp())
        return;
    HUDElement* hidden = New(HUDElement::kComponentTypePicture, Vector2(0, 0), Vector2(1, 1));
    hidden->SetVisible(false);
    // One root is hidden and this one has opacity 0, so two different reasons leave the pass with
    // nothing to draw.
    New(HUDElement::kComponentTypePicture, Vector2(0, 0), Vector2(1, 1))->SetOpacity(0);
    EXPECT_TRUE(DrawTree().empty());
    EXPECT_EQ(m_tree->GetReferenceCount(), 1u);

    // Without a current context the 2D pass cannot open.
    hidden->SetVisible(true);
    m_device->EndScene();
    m_device->SetCurrentRenderTarget(nullptr);
    EXPECT_TRUE(DrawTree().empty());
    // The tree must be let go even though the pass never opened; otherwise it would stay held and
    // turn up in a later pass.
    EXPECT_EQ(HUD().GetHUDTreeCount(), 0u);
    EXPECT_EQ(m_tree->GetReferenceCount(), 1u);
    // The window is made current again for TearDown.
    m_device->SetCurrentRenderTarget(m_window);
}

TEST_F(RendererHUDManagerTest, AnOutputWithoutTextureIsSkippedWithTheViewportUntouched)
{
    if (!IsSetUp())
        return;
    // Memory runs out right after the map itself is made.
    Memory::FailAllocationsAfter(1);
    GFXRenderMap* map = Memory::New<GFXRenderMap>(kMemCategoryTextures);
    Memory::FailAllocationsAfter(-1);
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->GetColorTexture(), nullptr);
    HUDOutput* output = m_tree->CreateOutput(map);
    map->Release();
    ASSERT_NE(output, nullptr);
    output->SetEnabled(true);
    HUDElement* root = New(HUDElement::kComponentTypePicture, Vector2(0, 0), Vector2(2, 2));
    // Taken off the roots first, so that the element belongs to the output alone.
    m_tree->RemoveRoot(root);
    output->AddElement(root);
    m_device->EndScene();
    // These values are exact in binary, so the viewport can be compared with plain equality
    // afterwards.
    const GFXRenderTarget::Viewport odd{0.25f, 0.125f, 0.5f, 0.75f};
    m_window->SetViewport(odd);
    HUD().AddHUDTree(m_tree);
    m_draws.clear();
    // The result is 1 even though the tree's one output is passed over and nothing is drawn.
    EXPECT_EQ(HUD().RenderHUDOutputs(), 1);
    EXPECT_EQ(m_draws.size(), 0u);
    const GFXRenderTarget::Viewport after = m_window->GetViewport();
    EXPECT_EQ(after.x, odd.x);
    EXPECT_EQ(after.y, odd.y);
    EXPECT_EQ(after.width, odd.width);
    EXPECT_EQ(after.height, odd.height);
}

TEST_F(RendererHUDManagerTest, TheOriginMovesTheRectangleAndTheChildrenFollowIt)
{
    if (!IsSetUp())
        return;
    // Size 0.5 x 0.4 at (0.2, 0.1): the corners each origin gives.
    const float rows[10][4] = {
        {-0.05f, -0.1f, 0.45f, 0.3f}, {0.2f, -0.1f, 0.7f, 0.3f},  {-0.3f, -0.1f, 0.2f, 0.3f},
        {-0.05f, -0.3f, 0.45f, 0.1f}, {-0.05f, 0.1f, 0.45f, 0.5f}, {0.2f, -0.3f, 0.7f, 0.1f},
        {-0.3f, -0.3f, 0.2f, 0.1f},   {0.2f, 0.1f, 0.7f, 0.5f},    {-0.3f, 0.1f, 0.2f, 0.5f},
        {-0.05f, -0.1f, 0.45f, 0.3f},
    };
    // The origin says which point of the rectangle stands at the position. Origin 0 centres it,
    // 0.2 - 0.25 = -0.05; origin 1 puts the left edge at 0.2; origin 2 the right edge. Value 9
    // lies past the known origins and must act like 0.
    for (uint8_t origin = 0; origin < 10; ++origin)
    {
        HUDElement* root = New(HUDElement::kComponentTypeContainer, Vector2(0.2f, 0.1f), Vector2(0.5f, 0.4f));
        root->SetOrigin(origin);
        // Its right half, in the parent's units.
        New(HUDElement::kComponentTypePicture, Vector2(0.5f, 0), Vector2(1, 2), root);
        const std::vector<HUDDraw> draws = DrawTree();
        ASSERT_EQ(draws.size(), 2u);
        const float* r = rows[origin];
        ExpectRect(draws[0], r[0], r[1], r[2], r[3], "origin " + std::to_string(origin));
        // The child is half as wide as its parent and lies against its right edge, so its left
        // edge is the parent's middle wherever the origin has moved the parent.
        const float middle = (r[0] + r[2]) * 0.5f;
        ExpectRect(draws[1], middle, r[1], r[2], r[3], "child of origin " + std::to_string(origin));
        m_tree->DestroyElement(root);
    }
}

TEST_F(RendererHUDManagerTest, ARootLeftOfTheScreenDrawsNothingChildrenIncluded)
{
    if (!IsSetUp())
        return;
    // With this origin the left edge stands at the position: at 1.05 the root lies wholly past the
    // screen's edge at 1, while at 0.95 a strip of 0.05 remains. The child alone would be visible,
    // its centre being 1.3 - 3 x 0.25 = 0.55.
    HUDElement* root = New(HUDElement::kComponentTypeContainer, Vector2(1.05f, 0), Vector2(0.5f, 0.5f));
    root->SetOrigin(HUDElement::kOriginLeft);
    // Would land on the screen by itself.
    New(HUDElement::kComponentTypePicture, Vector2(-3, 0), Vector2(1, 1), root);
    EXPECT_TRUE(DrawTree().empty());
    root->SetPosition(Vector2(0.95f, 0));
    EXPECT_EQ(DrawTree().size(), 2u);
}

TEST_F(RendererHUDManagerTest, AClippedChildIsCutByTheShareOutsideItsContainer)
{
    if (!IsSetUp())
        return;
    HUDElement* panel = New(HUDElement::kComponentTypeContainer, Vector2(0, 0), Vector2(1, 1));
    panel->SetContainerClipChildren(true);
    // A background of 0 draws nothing, so the panel adds no draw to the count.
    panel->SetBackgroundColor(0);
    // The panel spans -0.5 to 0.5 and one of its units is 0.5. This child is centred on the
    // panel's right edge, from 0.25 to 0.75, so half of it is outside; the next one starts at 0.75
    // and is outside altogether.
    HUDElement* half = New(HUDElement::kComponentTypePicture, Vector2(1, 0), Vector2(1, 1), panel);
    HUDElement* outside = New(HUDElement::kComponentTypePicture, Vector2(2, 0), Vector2(1, 1), panel);
    HUDElement* flat = New(HUDElement::kComponentTypePicture, Vector2(0, 0), Vector2(0, 1), panel);
    // A grandchild sticking out below its unclipped parent, still inside the panel's clip.
    HUDElement* inner = New(HUDElement::kComponentTypeContainer, Vector2(-1, 0), Vector2(1, 1), panel);
    inner->SetBackgroundColor(0);
    HUDElement* low = New(HUDElement::kComponentTypePicture, Vector2(0, -1), Vector2(2, 2), inner);
    (void)outside, (void)flat;
    const std::vector<HUDDraw> draws = DrawTree();
    ASSERT_EQ(draws.size(), 2u) << "the outside and the zero-width child draw nothing";
    // The draw keeps the element's whole rectangle; the cut is handed over beside it as shares,
    // here 0.5 from the right.
    ExpectRect(draws[0], 0.25f, -0.25f, 0.75f, 0.25f, "half outside");
    EXPECT_FLOAT_EQ(draws[0].clip[0], 0.0f);
    EXPECT_FLOAT_EQ(draws[0].clip[1], 0.5f);
    EXPECT_FLOAT_EQ(draws[0].clip[2], 0.0f);
    EXPECT_FLOAT_EQ(draws[0].clip[3], 0.0f);
    ExpectRect(draws[1], -0.75f, -0.5f, -0.25f, 0.0f, "grandchild");
    EXPECT_FLOAT_EQ(draws[1].clip[3], 0.0f) << "inside the panel";
    // One unit of inner is 0.25, so -2 moves the picture to -0.75 to -0.25. The panel ends at
    // -0.5, which cuts off the lower half.
    low->SetPosition(Vector2(0, -2));
    const std::vector<HUDDraw> lower = DrawTree();
    ASSERT_EQ(lower.size(), 2u);
    EXPECT_FLOAT_EQ(lower[1].clip[3], 0.5f) << "cut by the panel through its unclipped parent";
    (void)half;
}

TEST_F(RendererHUDManagerTest, OpacityMultipliesDownAndAlphasAreSquared)
{
    if (!IsSetUp())
        return;
    HUDElement* panel = New(HUDElement::kComponentTypeContainer, Vector2(0, 0), Vector2(1, 1));
    // The panel and its child have 128 each, while the second root gets its 0x80 through the
    // background alpha. The two ways to 0x40 are thus tried apart, and red, green and blue must
    // come through unscaled.
    panel->SetOpacity(128);
    panel->SetBackgroundColor(0);
    HUDElement* child = New(HUDElement::kComponentTypePicture, Vector2(0, 0), Vector2(1, 1), panel);
    child->SetOpacity(128);
    child->SetBackgroundColor(0x204060FF);
    HUDElement* half = New(HUDElement::kComponentTypePicture, Vector2(0, 0), Vector2(1, 1));
    half->SetBackgroundColor(0x20406080);
    const std::vector<HUDDraw> draws = DrawTree();
    ASSERT_EQ(draws.size(), 2u);
    // o = (128 / 255)^2 = 0.252 gives trunc(64.25); so does a = 128 / 255 squared.
    EXPECT_EQ(draws[0].color, 0x20406040u);
    EXPECT_EQ(draws[1].color, 0x20406040u);
}

TEST_F(RendererHUDManagerTest, PixelSnappingMovesEdgesToPixelCentresTiesGoingDown)
{
    if (!IsSetUp())
        return;
    // The viewport is 16 x 8 pixels: x steps of 0.125, y steps of 0.25.
    struct Row
    {
        float x, width, y, height;
        float left, right, bottom, top;
    };
    // In the first row the left edge, -0.1, lies 0.9 / 0.125 = 7.2 steps in from the screen's
    // left. It goes to 7, and half a step more gives 7.5 x 0.125 - 1 = -0.0625. In the second row
    // the edges lie at 7.5 and 8.5 steps, ties that go down to 7 and 8.
    const Row rows[] = {
        {0.0f, 0.2f, 0.0f, 0.6f, -0.0625f, 0.1875f, -0.125f, 0.375f},
        {0.0f, 0.125f, 0.0f, 0.25f, -0.0625f, 0.0625f, -0.125f, 0.125f},
        {0.5f, 0.2f, 0.5f, 0.3f, 0.4375f, 0.6875f, 0.375f, 0.875f},
    };
    for (const Row& row : rows)
    {
        HUDElement* root = New(HUDElement::kComponentTypePicture, Vector2(row.x, row.y), Vector2(row.width, row.height));
        root->SetFlag(HUDElement::kFlagPixelAdjusted, true);
        const std::vector<HUDDraw> draws = DrawTree();
        ASSERT_EQ(draws.size(), 1u);
        ExpectRect(draws[0], row.left, row.bottom, row.right, row.top, std::to_string(row.width));
        m_tree->DestroyElement(root);
    }
}

TEST_F(RendererHUDManagerTest, AProgressBarShortensItsBackgroundTowardsItsGrowth)
{
    if (!IsSetUp())
        return;
    struct Row
    {
        uint8_t type, value;
        int side; // the clipped side, -1 for none drawn
    };
    // A value of 51 is a fifth of 255, so 0.8 of the bar is cut from the side it grows towards.
    // 255 cuts nothing and 0 draws nothing. Side 4 matches no side, so the unknown type 9 is
    // expected to draw uncut.
    const Row rows[] = {{0, 0, -1}, {0, 255, 1}, {0, 51, 1}, {1, 51, 0}, {2, 51, 2}, {3, 51, 3}, {9, 51, 4}};
    for (const Row& row : rows)
    {
        HUDElement* bar = New(HUDElement::kComponentTypeProgress, Vector2(0, 0), Vector2(1, 1));
        bar->SetProgressType(row.type);
        bar->SetProgressValue(row.value);
        const std::vector<HUDDraw> draws = DrawTree();
        const std::string what = std::to_string(row.type) + " at " + std::to_string(row.value);
        if (row.side < 0)
            EXPECT_TRUE(draws.empty()) << what;
        else
        {
            ASSERT_EQ(draws.size(), 1u) << what;
            for (int side = 0; side < 4; ++side)
                EXPECT_NEAR(draws[0].clip[side], side == row.side ? 1.0f - row.value / 255.0f : 0.0f, 1e-6f) << what;
        }
        m_tree->DestroyElement(bar);
    }
}

TEST_F(RendererHUDManagerTest, TheSliderThumbStandsWhereItsValueSays)
{
    if (!IsSetUp())
        return;
    // 1 x 0.5 on a 2:1 screen: the square thumb takes r = 0.25 of the width;
    // standing 0.25 x 1 it takes 0.25 of the height.
    struct Row
    {
        uint8_t type;
        int16_t minimum, maximum, value;
        float width, height;
        bool thumb;
        float x0, y0, x1, y1;
    };
    // The thumb travels over what its own width leaves free, 0.75: a value of 50 in 100 puts its
    // left edge at -0.5 + 0.375 = -0.125. Type 1 runs the other way. The empty range 7 to 7 stands
    // at the start with no division by zero, a slider without width or height has no thumb, and
    // the unknown type 7 gets one that fills it.
    const Row rows[] = {
        {0, 0, 100, 50, 1, 0.5f, true, -0.125f, -0.25f, 0.125f, 0.25f},
        {0, 0, 100, 0, 1, 0.5f, true, -0.5f, -0.25f, -0.25f, 0.25f},
        {1, 0, 100, 0, 1, 0.5f, true, 0.25f, -0.25f, 0.5f, 0.25f},
        {0, 7, 7, 7, 1, 0.5f, true, -0.5f, -0.25f, -0.25f, 0.25f},
        {2, 0, 100, 50, 0.25f, 1, true, -0.125f, -0.25f, 0.125f, 0.25f},
        {3, 0, 100, 100, 0.25f, 1, true, -0.125f, -0.5f, 0.125f, 0.0f},
        {0, 0, 100, 50, 1, 0.0f, false, 0, 0, 0, 0},
        {2, 0, 100, 50, 1, 0.0f, false, 0, 0, 0, 0},
        {3, 0, 100, 50, 0.0f, 1, false, 0, 0, 0, 0},
        {7, 0, 100, 50, 1, 0.5f, true, -0.5f, -0.25f, 0.5f, 0.25f},
    };
    for (const Row& row : rows)
    {
        HUDElement* slider = New(HUDElement::kComponentTypeSlider, Vector2(0, 0), Vector2(row.width, row.height));
        // Without a background the thumb is the only draw left.
        slider->SetBackgroundColor(0);
        slider->SetSliderType(row.type);
        slider->SetSliderRange(row.minimum, row.maximum);
        slider->SetSliderValue(row.value);
        const std::vector<HUDDraw> draws = DrawTree();
        const std::string what = std::to_string(row.type) + " at " + std::to_string(row.value);
        ASSERT_EQ(draws.size(), row.thumb ? 1u : 0u) << what;
        if (row.thumb)
            ExpectRect(draws[0], row.x0, row.y0, row.x1, row.y1, what);
        m_tree->DestroyElement(slider);
    }
}

TEST_F(RendererHUDManagerTest, ASecureEditDrawsOneStarPerByteAndTheFocusedCursorBlinks)
{
    if (!IsSetUp())
        return;
    HUDElement* edit = New(HUDElement::kComponentTypeEdit, Vector2(0, 0), Vector2(1, 0.5f));
    edit->SetBackgroundColor(0);
    edit->SetEditText(String("abc"));
    edit->SetEditSecure(true);
    std::vector<HUDDraw> draws = DrawTree();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].text, "***");
    // 0xFFFF stands for no cursor.
    EXPECT_EQ(draws[0].cursor, 0xFFFFu) << "not focused";
    // Two characters of two UTF-8 bytes each: the stars follow the bytes, not the characters.
    edit->SetEditText(String("\xC3\xA9\xC3\xA8"));
    draws = DrawTree();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].text, "****");

    edit->SetEditSecure(false);
    edit->SetEditText(String("abc"));
    // The edit is made active and focusable before it is given the focus, and the result is
    // asserted since the cursor is drawn only with focus.
    edit->SetActive(true);
    edit->SetFlag(HUDElement::kFlagFocusable, true);
    ASSERT_TRUE(m_tree->SetFocus(edit));
    edit->SetForegroundColor(0x102030FF);
    // Static, so that the lambda can read it without a capture; the clock is passed together with
    // a separate user pointer.
    static float now = 0.0f;
    HUD().SetBlinkClockForTests([](void*) { return now; }, nullptr);
    // The alphas follow 255 x sin(2 pi t): 1 at a quarter second, 0.707 x 255 = 180 at an eighth,
    // and the negative half at 0.75 held at 0.
    const std::pair<float, uint8_t> blinks[] = {{0.25f, 255}, {0.125f, 180}, {0.0f, 0}, {0.75f, 0}};
    for (const auto& blink : blinks)
    {
        now = blink.first;
        draws = DrawTree();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].text, "abc");
        // The cursor stands behind the three bytes of the text. Its colour is the foreground's,
        // with the alpha replaced by the blink.
        EXPECT_EQ(draws[0].cursor, 3u);
        EXPECT_EQ(draws[0].cursorColor, 0x10203000u | blink.second) << blink.first;
    }
}

// The component keeps first and count; the device takes first and end.
TEST_F(RendererHUDManagerTest, TheDisplayRangeReachesTheDeviceAsFirstAndEnd)
{
    if (!IsSetUp())
        return;
    HUDElement* edit = New(HUDElement::kComponentTypeEdit, Vector2(0, 0), Vector2(1, 0.5f));
    edit->SetBackgroundColor(0);
    edit->SetEditText(String("abcdef"));
    // Each row is first and count, then the expected first and end: 2 and 3 give 2 and 5. A count
    // of 0xFFFF means up to the end and is passed on as it is; 4 added to it would no longer fit
    // in 16 bits.
    const uint16_t ranges[3][4] = {{0, 0xFFFF, 0, 0xFFFF}, {2, 3, 2, 5}, {4, 0xFFFF, 4, 0xFFFF}};
    for (const auto& range : ranges)
    {
        edit->SetTextDisplayRange(range[0], range[1]);
        const std::vector<HUDDraw> draws = DrawTree();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].rangeFirst, range[2]) << range[0] << "+" << range[1];
        EXPECT_EQ(draws[0].rangeEnd, range[3]) << range[0] << "+" << range[1];
    }
}

TEST_F(RendererHUDManagerTest, ACheckBoxTextStartsAtItsLeftEdgeOrRightOfItsIcon)
{
    if (!IsSetUp())
        return;
    HUDElement* check = New(HUDElement::kComponentTypeCheck, Vector2(0, 0), Vector2(1, 0.5f));
    check->SetBackgroundColor(0);
    // The edit's is the only text setter yet.
    check->SetKind(HUDElement::kComponentTypeEdit);
    check->SetEditText(String("on"));
    check->SetKind(HUDElement::kComponentTypeCheck);
    std::vector<HUDDraw> draws = DrawTree();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].kind, GFXDevice::OverlayDrawRecord::kText);
    ExpectRect(draws[0], -0.5f, -0.25f, 0.5f, 0.25f, "without icons");

    GFXTexture* icon = NewTexture({255, 255, 255});
    check->SetCheckUncheckedIcon(icon);
    draws = DrawTree();
    ASSERT_EQ(draws.size(), 2u);
    // As tall as the check and square in pixels: 0.25 wide at aspect 2.
    ExpectRect(draws[0], -0.5f, -0.25f, -0.25f, 0.25f, "icon");
    EXPECT_EQ(draws[0].texture, icon);
    // A neutral tint: 0x80 in a channel stands for full strength, as the red screen test shows by
    // reading 255 back from it.
    EXPECT_EQ(draws[0].color, 0x808080FFu);
    ExpectRect(draws[1], -0.25f, -0.25f, 0.5f, 0.25f, "text after the icon");
    // Only the unchecked icon was set, so the checked state draws its text alone.
    check->SetCheckState(true);
    EXPECT_EQ(DrawTree().size(), 1u) << "no checked icon";
}

TEST_F(RendererHUDManagerTest, TheListScrollBarIsLaidOutFromRowsArrowsAndPosition)
{
    if (!IsSetUp())
        return;
    // N = 10 rows of R = 0.125 (maximum 0.2), A = 0.1, B = 0.2, s = 0.1.
    HUDElement* list = New(HUDElement::kComponentTypeList, Vector2(0, 0), Vector2(2, 2));
    list->SetBackgroundColor(0);
    for (int i = 0; i < 10; ++i)
        list->AddListItem(String(), nullptr);
    list->SetListItemsHeight(0.125f);
    list->SetListVerticalScrollBarArrowHeight(0.1f);
    list->SetListVerticalScrollBarWidth(0.2f);
    // Ten rows of 0.125 are 1.25 list heights, so the furthest scroll is 0.25 / 1.25 = 0.2. The
    // arrows leave a track of 0.8, on which the thumb takes 0.8 / 1.25 = 0.64; scrolled to 0.1, it
    // starts 0.1 x 0.8 = 0.08 below the top arrow.
    list->SetListVerticalScrollPos(0.1f);
    list->SetListScrollBarBackgroundColor(0x111111FF);
    list->SetListScrollBarArrowColor(0x222222FF);
    list->SetListScrollBarForegroundColor(0x333333FF);
    std::vector<HUDDraw> draws = DrawTree();
    // The scroll bar's four parts come first; draws after them belong to the rows.
    ASSERT_GE(draws.size(), 4u);
    // Local (p - 0.5) x 2 on a list filling the screen.
    ExpectRect(draws[0], 0.6f, -0.8f, 1.0f, 0.8f, "track");
    EXPECT_EQ(draws[0].color, 0x111111FFu);
    ExpectRect(draws[1], 0.6f, 0.8f, 1.0f, 1.0f, "top arrow");
    ExpectRect(draws[2], 0.6f, -1.0f, 1.0f, -0.8f, "bottom arrow");
    EXPECT_EQ(draws[2].color, 0x222222FFu);
    // Thumb from 0.9 - 0.64 - 0.08 to 0.9 - 0.08.
    ExpectRect(draws[3], 0.6f, -0.64f, 1.0f, 0.64f, "thumb");
    EXPECT_EQ(draws[3].color, 0x333333FFu);

    // Caps: the track's middle gives way to them, the thumb's ends are capped.
    GFXTexture* cap = NewTexture({255, 255, 255});
    list->SetListScrollBarBackgroundTopImage(cap);
    list->SetListScrollBarForegroundBottomImage(cap);
    draws = DrawTree();
    // Each cap is a draw of its own after its middle part, so the track takes indices 0 and 1, the
    // arrows 2 and 3, and the thumb moves from 3 to 4 and 5.
    ASSERT_GE(draws.size(), 6u);
    ExpectRect(draws[0], 0.6f, -0.8f, 1.0f, 0.6f, "track middle");
    ExpectRect(draws[1], 0.6f, 0.6f, 1.0f, 0.8f, "track top cap");
    ExpectRect(draws[4], 0.6f, -0.44f, 1.0f, 0.64f, "thumb middle");
    ExpectRect(draws[5], 0.6f, -0.64f, 1.0f, -0.44f, "thumb bottom cap");
    EXPECT_EQ(draws[5].texture, cap);
}

TEST_F(RendererHUDManagerTest, ListRowsStackDownFromTheTopInTheirColours)
{
    if (!IsSetUp())
        return;
    HUDElement* list = New(HUDElement::kComponentTypeList, Vector2(0, 0), Vector2(2, 2));
    list->SetBackgroundColor(0);
    list->SetListItemsHeight(0.25f);
    list->SetListVerticalScrollBarWidth(0.25f);
    list->SetListItemsBackgroundColorOdd(0x010101FF);
    list->SetListItemsBackgroundColorEven(0x020202FF);
    list->AddListItem(String(), nullptr);
    list->AddListItem(String(), nullptr);
    GFXTexture* icon = NewTexture({255, 255, 255});
    list->AddListItem(String(), icon);
    std::vector<HUDDraw> draws = DrawTree();
    // Four parts of the scroll bar, then three rows and one icon.
    ASSERT_EQ(draws.size(), 4u + 4u);
    // A row height of 0.25 is 0.5 on a list 2 high, and the scroll bar takes a quarter of the
    // width, leaving -1 to 0.5. Counting starts at 0, so the first row has the even colour.
    ExpectRect(draws[4], -1.0f, 0.5f, 0.5f, 1.0f, "row 0");
    EXPECT_EQ(draws[4].color, 0x020202FFu);
    ExpectRect(draws[5], -1.0f, 0.0f, 0.5f, 0.5f, "row 1");
    EXPECT_EQ(draws[5].color, 0x010101FFu);
    ExpectRect(draws[6], -1.0f, -0.5f, 0.5f, 0.0f, "row 2");
    // The icon is as tall as the row and square in pixels (2 x 2), centred.
    ExpectRect(draws[7], -0.375f, -0.5f, -0.125f, 0.0f, "icon");
    EXPECT_EQ(draws[7].texture, icon);
}

TEST_F(RendererHUDManagerTest, ListCellComponentsAreCutWhereAClippingContainerCutsTheList)
{
    if (!IsSetUp())
        return;
    // The list sticks out of the panel by half its width; its one row holds
    // a picture filling the row.
    HUDElement* panel = New(HUDElement::kComponentTypeContainer, Vector2(0, 0), Vector2(1, 1));
    panel->SetContainerClipChildren(true);
    panel->SetBackgroundColor(0);
    HUDElement* list = New(HUDElement::kComponentTypeList, Vector2(1, 0), Vector2(1, 1), panel);
    list->SetBackgroundColor(0);
    // One row as high as the list, and below a scroll bar of no width, so the cell's rectangle is
    // that of the list itself.
    list->SetListItemsHeight(1.0f);
    list->SetListVerticalScrollBarWidth(0.0f);
    list->AddListItem(String(), nullptr);
    HUDElement* cell = New(HUDElement::kComponentTypePicture, Vector2(0, 0), Vector2(2, 2));
    list->SetListItemChildAt(0, 0, cell);
    const std::vector<HUDDraw> draws = DrawTree();
    ASSERT_FALSE(draws.empty());
    // The cell is the last draw. The list spans 0.25 to 0.75 and the panel ends at 0.5, so the
    // cell keeps its whole rectangle and must carry the same right cut of 0.5.
    ExpectRect(draws.back(), 0.25f, -0.25f, 0.75f, 0.25f, "cell");
    EXPECT_FLOAT_EQ(draws.back().clip[0], 0.0f);
    EXPECT_FLOAT_EQ(draws.back().clip[1], 0.5f);
}

TEST_F(RendererHUDManagerTest, BadComponentsDrawWhatTheyCanWithoutHarm)
{
    if (!IsSetUp())
        return;
    struct Row
    {
        const char* what;
        uint8_t kind;
        void (*change)(HUDElement*);
        size_t draws;
    };
    // The counts show what is left of each component: unknown kinds and an unknown wave still draw
    // their background, while a NaN position, an unknown shape and a constant wave of -1 draw
    // nothing. A list without usable rows keeps its background and the four parts of its scroll
    // bar.
    const Row rows[] = {
        {"zero size", HUDElement::kComponentTypePicture, [](HUDElement* e) { e->SetSize(Vector2(0, 0)); }, 1},
        {"NaN position", HUDElement::kComponentTypePicture,
         [](HUDElement* e) { e->SetPosition(Vector2(std::nanf(""), 0)); }, 0},
        {"kind 16", 16, [](HUDElement*) {}, 1},
        {"kind 200", 200, [](HUDElement*) {}, 1},
        {"shape 3", HUDElement::kComponentTypePicture, [](HUDElement* e) { e->SetShapeType(3); }, 0},
        {"round rectangle", HUDElement::kComponentTypePicture, [](HUDElement* e) { e->SetShapeType(1); }, 1},
        {"ellipse", HUDElement::kComponentTypePicture, [](HUDElement* e) { e->SetShapeType(2); }, 1},
        {"negative wave", HUDElement::kComponentTypePicture,
         [](HUDElement* e) { e->SetOpacityWaveModifier(HUDElement::kWaveTypeConstant, -1, 0, 0, 0); }, 0},
        {"huge wave", HUDElement::kComponentTypePicture,
         [](HUDElement* e) { e->SetOpacityWaveModifier(HUDElement::kWaveTypeConstant, 1e30f, 0, 0, 0); }, 1},
        {"unknown wave", HUDElement::kComponentTypePicture,
         [](HUDElement* e) { e->SetOpacityWaveModifier(99, 0.5f, 0, 0, 0); }, 1},
        {"list without rows", HUDElement::kComponentTypeList, [](HUDElement*) {}, 1 + 4},
        {"list of rows 0 high", HUDElement::kComponentTypeList,
         [](HUDElement* e) { e->AddListItem(String("a"), nullptr), e->SetListItemsHeight(0); }, 1 + 4},
        {"label without font", HUDElement::kComponentTypeLabel,
         [](HUDElement* e) {
             // Borrows the edit's text setter, as the check box test does. Without a font only the
             // label's background is drawn.
             e->SetKind(HUDElement::kComponentTypeEdit);
             e->SetEditText(String("text"));
             e->SetKind(HUDElement::kComponentTypeLabel);
         },
         1},
    };
    for (const Row& row : rows)
    {
        HUDElement* root = New(row.kind, Vector2(0, 0), Vector2(1, 1));
        row.change(root);
        EXPECT_EQ(DrawTree().size(), row.draws) << row.what;
        m_tree->DestroyElement(root);
    }
}

TEST_F(RendererHUDManagerTest, AnOpaqueRedScreenReadsRedEverywhere)
{
    if (!IsSetUp())
        return;
    // Render runs a whole frame of its own, so the scene opened by SetUp is ended first.
    m_device->EndScene();
    New(HUDElement::kComponentTypePicture, Vector2(0, 0), Vector2(2, 2))->SetBackgroundColor(0x800000FF);
    HUD().AddHUDTree(m_tree);
    // With a null scene the frame consists of the HUD alone, and the tree is released at its end,
    // as the reference count shows.
    ASSERT_TRUE(m_renderer->Render(nullptr, true));
    EXPECT_EQ(ReadFrame(), GLESFixture::Expected(kHUDWidth, kHUDHeight, {{0, 0, kHUDWidth, kHUDHeight, 255, 0, 0, 255}}));
    EXPECT_EQ(m_tree->GetReferenceCount(), 1u);
}

TEST_F(RendererHUDManagerTest, AClippedTexturedChildShowsACropOfItsImage)
{
    if (!IsSetUp())
        return;
    m_device->EndScene();
    HUDElement* panel = New(HUDElement::kComponentTypeContainer, Vector2(0, 0), Vector2(2, 2));
    panel->SetContainerClipChildren(true);
    panel->SetBackgroundColor(0x008000FF);
    // Three red texels, then blue: the visible left half holds red only, a
    // squeezed image would show the blue.
    HUDElement* picture = New(HUDElement::kComponentTypePicture, Vector2(1, 0), Vector2(2, 2), panel);
    picture->SetBackgroundColor(0x808080FF);
    picture->SetBackgroundImage(NewTexture({255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 255}));
    HUD().AddHUDTree(m_tree);
    ASSERT_TRUE(m_renderer->Render(nullptr, true));
    EXPECT_EQ(ReadFrame(), GLESFixture::Expected(kHUDWidth, kHUDHeight,
                                                 {{0, 0, kHUDWidth / 2, kHUDHeight, 0, 255, 0, 255},
                                                  {kHUDWidth / 2, 0, kHUDWidth / 2, kHUDHeight, 255, 0, 0, 255}}));
}

// The map was never drawn into before: the output sizes it itself.
TEST_F(RendererHUDManagerTest, AnOffscreenOutputFillsItsFreshRenderMap)
{
    if (!IsSetUp())
        return;
    m_device->EndScene();
    GFXRenderMap* map = Memory::New<GFXRenderMap>(kMemCategoryTextures);
    map->SetDesiredWidth(8);
    map->SetDesiredHeight(8);
    ASSERT_NE(map->GetColorTexture(), nullptr);
    ASSERT_EQ(map->GetColorTexture()->GetWidth(), 0u);
    HUDOutput* output = m_tree->CreateOutput(map);
    // The output keeps the map alive from here on; the test goes on reading it through the plain
    // pointer.
    map->Release();
    ASSERT_NE(output, nullptr);
    output->SetEnabled(true);
    // Spans -1 to 0, the left half: 4 of the map's 8 columns.
    HUDElement* root = New(HUDElement::kComponentTypePicture, Vector2(-0.5f, 0), Vector2(1, 2));
    root->SetBackgroundColor(0x000080FF);
    m_tree->RemoveRoot(root);
    output->AddElement(root);
    HUD().AddHUDTree(m_tree);
    EXPECT_EQ(HUD().RenderHUDOutputs(), 1);
    GFXTexture* depth = Memory::New<GFXTexture>(kMemCategoryTextures);
    // Kept with the other textures so that TearDown releases it.
    m_textures.push_back(depth);
    const std::vector<uint8_t> pixels = ReadTexturePixels(map->GetColorTexture(), depth);
    EXPECT_EQ(pixels, GLESFixture::Expected(8, 8, {{0, 0, 4, 8, 0, 0, 255, 255}}));
    HUD().Clear();
}

} // namespace
