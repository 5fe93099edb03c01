/*
 * Holds the HUD trees of a frame and draws them either over the frame or into the render maps of
 * their outputs. Both ways end in DrawRoots, which hands the drawn roots to RenderComponent with
 * the whole screen as parent frame. The list keeps one reference per tree, taken in AddHUDTree and
 * given back by Clear or by RenderHUDTrees with release. That call also empties the list, so
 * RenderHUDOutputs has to run before it to find any tree. RenderHUDTrees refreshes the aspect and
 * the text shadow offsets before it draws.
 */
#include "RendererHUDManager.h"

#include "Renderer.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDOutput.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// Divisors of a smaller magnitude count as zero, here and in the aspect and shadow computations.
const float kHUDManagerSmallest = 1e-6f;
// Pixel offset of text shadows.
const float kHUDShadowPixels = 3.0f;
// A root covers the screen from this size and these edges on.
const float kHUDCoverSize = 1.999f;
// The screen runs from -1 to 1. A centred root of size 1.999 has its edges at 0.9995 and passes; a
// root of size 2 moved right by 0.002 has its left edge at -0.998 and fails.
const float kHUDCoverEdge = 0.999f;
const uint8_t kHUDShapeRectangle = 0;
const GFXColor kHUDTransparentBlack = 0x00000000;

float HUDManagerInverse(float value)
{
    // Zero in gives zero out instead of infinity, so a target without a size yields an empty
    // viewport share.
    return std::fabs(value) < kHUDManagerSmallest ? 0.0f : 1.0f / value;
}

// The one test of whether a root is drawn: the overlay pass is skipped when
// no root passes it.
bool HUDRootIsDrawn(const HUDElement* root)
{
    return root->HasFlags(HUDElement::kFlagVisible) && root->GetOpacity() != 0;
}

// The root qualifies for hiding everything behind it.
bool HUDRootCoversScreen(const HUDElement* root)
{
    // Only the stored position and size are tested below, so a root with the aspect-invariant flag
    // is refused outright.
    if (!root->HasFlags(HUDElement::kFlagVisible) || root->HasFlags(HUDElement::kFlagAspectInvariant))
        return false;
    const GFXTexture* texture = root->GetBackgroundImage();
    // Anything that lets the scene show through disqualifies the root: opacity or background alpha
    // below 255, or a texture format with translucency. An opacity wave modifier does so too, even
    // if the opacity reads 255 now.
    if (root->GetOpacity() != 255 || GFXColorAlpha(root->GetBackgroundColor()) != 255 ||
        root->GetOpacityWaveModifier() || (texture && GFXDevice::IsTranslucentPixelFormat(texture->GetFormat())))
        return false;
    const Vector2& p = root->GetPosition();
    const Vector2& s = root->GetSize();
    return s.x >= kHUDCoverSize && s.y >= kHUDCoverSize && p.x - s.x * 0.5f <= -kHUDCoverEdge &&
           p.x + s.x * 0.5f >= kHUDCoverEdge && p.y - s.y * 0.5f <= -kHUDCoverEdge &&
           p.y + s.y * 0.5f >= kHUDCoverEdge;
}

// The three camera matrices the 2D pass replaces.
struct HUDSavedCamera
{
    // Keeps a reference to the device's input data but copies of the matrices, so the copies
    // survive what the 2D pass writes there.
    explicit HUDSavedCamera(GFXDevice* device) : in(device->GetInputDatas())
    {
        projection = in.projection;
        view = in.view;
        second = in.secondCamera;
    }
    void Restore(GFXDevice* device)
    {
        // SetCamera takes the view and the second matrix; the projection is not among its
        // arguments and is put back by hand.
        device->SetCamera(view, &second);
        in.projection = projection;
    }
    GFXDevice::InputDatas& in;
    Matrix44 projection, view, second;
};
} // namespace

RendererHUDManager::RendererHUDManager() { m_blinkTimer.Reset(); }

RendererHUDManager::~RendererHUDManager() { Clear(); }

GFXDevice* RendererHUDManager::GetDevice() const { return m_renderer ? m_renderer->GetDevice() : nullptr; }

void RendererHUDManager::AddHUDTree(HUDTree* tree)
{
    if (!tree)
        return;
    // A tree listed twice would be drawn twice and hold two references.
    for (uint32_t i = 0; i < m_trees.GetCount(); ++i)
    {
        if (m_trees[i] == tree)
            return;
    }
    // A list that cannot grow leaves the HUD out of this frame; said, so that
    // a frame without its HUD is not taken for a clean one.
    if (m_trees.Add(tree) < 0)
    {
        Log::Warning(kLogCategoryRendering, "HUD : Not enough memory to draw a HUD this frame");
        return;
    }
    // Taken only once the tree has its slot, so the failure path above has no reference to give
    // back.
    tree->AddRef();
}

void RendererHUDManager::Clear()
{
    // Emptied first: a release may run code that looks at the list.
    while (m_trees.GetCount() > 0)
    {
        // The pointer is copied out before its slot goes. The count is read anew each turn, so a
        // tree added during a release is released as well.
        HUDTree* tree = m_trees[m_trees.GetCount() - 1];
        m_trees.RemoveAt(m_trees.GetCount() - 1);
        tree->Release();
    }
}

bool RendererHUDManager::IsScreenCovered() const
{
    for (uint32_t t = 0; t < m_trees.GetCount(); ++t)
    {
        const HUDTree* tree = m_trees[t];
        for (uint32_t i = 0; i < tree->GetRootCount(); ++i)
        {
            const HUDElement* root = tree->GetRootAt(i);
            // One root has to cover the screen alone; several that do so together are not
            // recognised. Other shapes leave the corners open.
            if (root->m_shapeType == kHUDShapeRectangle && HUDRootCoversScreen(root))
                return true;
        }
    }
    return false;
}

// From the main target's viewport in pixels, turned with the screen.
void RendererHUDManager::ComputeAspect()
{
    Kernel* kernel = Kernel::GetInstance();
    const GFXRenderTarget* target = kernel ? kernel->GetMainRenderTarget() : nullptr;
    GFXDevice* device = GetDevice();
    // Without a target or device the aspect of the last successful call stays in use.
    if (!target || !device)
        return;
    const GFXRenderTarget::Viewport& v = target->GetViewport();
    // The viewport is stored as shares of the target. Half the width of a 1920 by 1080 target
    // gives 960 / 1080 = 0.889, and 1080 / 960 = 1.125 when the screen is turned by 90 degrees.
    const float w = v.width * target->GetWidth(), h = v.height * target->GetHeight();
    const int16_t rotation = device->GetRotationAngle();
    const bool turned = rotation == 90 || rotation == -90;
    const float numerator = turned ? h : w, divisor = turned ? w : h;
    m_aspect = std::fabs(divisor) < kHUDManagerSmallest ? 0.0f : numerator / divisor;
    m_inverseAspect = HUDManagerInverse(m_aspect);
}

void RendererHUDManager::DrawRoots(HUDTree* tree, const Array<HUDElement*, kMemCategoryHUD>* outputRoots)
{
    const float noClip[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // A null outputRoots selects the tree's own roots; otherwise the tree itself is not read.
    const uint32_t count = outputRoots ? outputRoots->GetCount() : tree->GetRootCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        HUDElement* root = outputRoots ? (*outputRoots)[i] : tree->GetRootAt(i);
        if (HUDRootIsDrawn(root))
            RenderComponent(root, Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f), 1.0f, nullptr, noClip);
    }
}

bool RendererHUDManager::HasVisibleRoot() const
{
    for (uint32_t t = 0; t < m_trees.GetCount(); ++t)
    {
        const HUDTree* tree = m_trees[t];
        for (uint32_t i = 0; i < tree->GetRootCount(); ++i)
        {
            if (HUDRootIsDrawn(tree->GetRootAt(i)))
                return true;
        }
    }
    return false;
}

int RendererHUDManager::RenderHUDTrees(bool release)
{
    GFXDevice* device = GetDevice();
    if (!device)
        return 1;
    const GFXDevice::InputDatas& in = device->GetInputDatas();
    // Three pixels as a share of the viewport: 3 / 1920 = 0.0015625. The vertical offset has the
    // opposite sign, and a viewport without a size gives no offset.
    m_textShadowOffsetX = in.viewportWidth < kHUDManagerSmallest ? 0.0f : kHUDShadowPixels / in.viewportWidth;
    m_textShadowOffsetY = in.viewportHeight < kHUDManagerSmallest ? -0.0f : -kHUDShadowPixels / in.viewportHeight;
    // Saved before the overlay pass can replace the matrices; the restore at the end runs whether
    // or not the pass opened.
    HUDSavedCamera camera(device);
    ComputeAspect();
    uint32_t released = 0;
    // A frame without a HUD to draw does not set up the overlay pass.
    if (HasVisibleRoot() && device->BeginOverlayPass(false, m_viewportScale))
    {
        device->SetColorWrite(true);
        device->SetDepthTest(false, false);
        for (uint32_t t = 0; t < m_trees.GetCount(); ++t)
        {
            DrawRoots(m_trees[t], nullptr);
            // Released as soon as drawn; the slot is forgotten below.
            if (release)
                m_trees[t]->Release(), ++released;
        }
        device->EndOverlayPass();
    }
    if (release)
    {
        // After a drawn pass released equals the count and this loop does nothing; after a skipped
        // pass it is 0 and all trees are released here. Either way each reference is given back
        // once, and RemoveAll then drops the stale pointers.
        for (uint32_t t = released; t < m_trees.GetCount(); ++t)
            m_trees[t]->Release();
        m_trees.RemoveAll();
    }
    camera.Restore(device);
    return 1;
}

int RendererHUDManager::RenderHUDOutputs()
{
    for (uint32_t t = 0; t < m_trees.GetCount(); ++t)
    {
        HUDTree* tree = m_trees[t];
        for (uint32_t i = 0; i < tree->GetOutputCount(); ++i)
            RenderHUDOutput(tree, tree->GetOutputAt(i));
    }
    return 1;
}

// Straight into the render map's texture through its framebuffer, or into
// the current target and copied out.
void RendererHUDManager::RenderHUDOutput(HUDTree* tree, HUDOutput* output)
{
    GFXRenderMap* map = output->GetRenderMap();
    GFXDevice* device = GetDevice();
    GFXRenderTarget* target = device ? device->GetCurrentRenderTarget() : nullptr;
    // An unsized texture is fine: both paths below size it.
    if (!output->IsEnabled() || !map || !map->GetColorTexture() || !target)
        return;
    bool direct = false;
    // The order matters: resizing comes first, and the texture and framebuffer are looked at only
    // afterwards. Any failure leaves direct false and falls back to the copy.
    if (device->GetCapabilities().framebufferObjects && map->ResizeToDesired() && map->GetColorTexture() &&
        map->GetFramebuffer() != 0)
        direct = device->BindTextureFBO(map->GetFramebuffer());
    if (!direct)
        map->Resize(target->GetWidth(), target->GetHeight());
    // Fetched again because the resize above may have changed what the map holds.
    GFXTexture* texture = map->GetColorTexture();
    if (!texture)
        return;
    const GFXRenderTarget::Viewport saved = target->GetViewport();
    GFXRenderTarget::Viewport viewport{0.0f, 0.0f, 1.0f, 1.0f};
    if (!direct)
    {
        // The copied path draws into a part of the target as large as the texture: 512 in a target
        // 2048 wide gives 0.25. The cap at 1 keeps a larger texture from asking for more than the
        // target has.
        viewport.width = std::fmin(1.0f, texture->GetWidth() * HUDManagerInverse(target->GetWidth()));
        viewport.height = std::fmin(1.0f, texture->GetHeight() * HUDManagerInverse(target->GetHeight()));
    }
    target->SetViewport(viewport);
    if (device->BeginScene(false, false, false))
    {
        if (device->BeginOverlayPass(true, 1.0f))
        {
            device->SetColorWrite(true);
            device->SetDepthTest(false, false);
            // Cleared to zero alpha, so the map stays transparent wherever no root draws.
            device->Clear(true, false, false, false, kHUDTransparentBlack, true, true, true, true);
            DrawRoots(tree, &output->GetElements());
            device->EndOverlayPass();
        }
        device->EndScene();
    }
    // Reached also when the scene or the overlay pass did not open, so the framebuffer does not
    // stay bound and the viewport is put back.
    if (direct)
        device->UnbindTextureFBO();
    else
        target->CopyToTexture(texture);
    target->SetViewport(saved);
}

float RendererHUDManager::GetBlinkTime()
{
    return m_blinkClock ? m_blinkClock(m_blinkClockUser) : m_blinkTimer.Update();
}

} // namespace EngineCore
} // namespace Orrery
