// One HUD component and its subtree inside the HUD's 2D pass: its rectangle
// from position, size, origin and parent frame, its opacity with the
// parents', its clipping against the nearest clipping container, and the
// draws of its kind through the device's 2D services.
#include "RendererHUDManager.h"

#include "Renderer.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Waveform.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// Most tests against it are written so that NaN fails along with tiny values: !(x >=
// kHUDDrawSmallest) is true for NaN where x < kHUDDrawSmallest is not.
const float kHUDDrawSmallest = 1e-6f;
// Clip fractions that leave less than this much of a side draw nothing.
const float kHUDDrawClippedAway = 0.999f;
// Does double duty in DrawText: as the cursor index it means no cursor, as the end of the display
// range it means no limit.
const uint32_t kHUDNoTextMark = 0xFFFF;
const int32_t kHUDAddressClamp = 1;
const int32_t kHUDFilterPlain = 4;
// The low byte is the alpha, here 255. DrawCheck tints its icon with this instead of one of the
// component's own colours.
const GFXColor kHUDNeutralColor = 0x808080FF;
const float kHUDTwoPi = 6.2831853f;

// NaN fails both comparisons and comes out as 0, so callers need no check of their own.
float HUDClamp01(float value) { return value > 1.0f ? 1.0f : (value > 0.0f ? value : 0.0f); }

// min(255, trunc(255 x weight)), 0 for NaN and below.
uint8_t HUDAlphaByte(float weight)
{
    // Both limits are tested before the cast because converting an out-of-range float to uint8_t
    // is undefined. A weight of 0.5 gives 127.5 and is cut to 127.
    const float scaled = 255.0f * weight;
    return scaled >= 255.0f ? 255 : (scaled > 0.0f ? static_cast<uint8_t>(scaled) : 0);
}

// Replaces the low byte outright; the alpha already in the colour is lost, so callers must have
// folded it into the new one.
GFXColor HUDWithAlpha(GFXColor color, uint8_t alpha) { return (color & 0xFFFFFF00u) | alpha; }

float HUDAlphaOf(GFXColor color) { return GFXColorAlpha(color) / 255.0f; }

// The wave's value at the given time. A type outside the known range becomes 0xFF before the
// narrowing cast, so a large value cannot wrap round into a valid type.
float HUDEvaluateOpacityWave(const HUDElement::WaveModifier& wave, float time)
{
    Waveform w;
    w.type = wave.type < Waveform::kTypeCount ? static_cast<uint8_t>(wave.type) : 0xFF;
    w.base = wave.base, w.amplitude = wave.amplitude, w.phase = wave.phase, w.frequency = wave.frequency;
    return EvaluateWaveform(w, time);
}

// The edge moved to the nearest pixel centre of a span of pixels pixels.
float HUDSnapEdge(float edge, float pixels)
{
    // A span of zero or NaN leaves the edge alone, which also keeps the division in the return
    // statement away from zero.
    if (!(pixels > kHUDDrawSmallest))
        return edge;
    // From the -1 to 1 span to pixels counted from the centre: on 100 pixels an edge at 0.5
    // becomes 25.
    const float scaled = edge * pixels * 0.5f;
    float n = std::floor(scaled);
    if (scaled - n > 0.5f)
        n += 1.0f;
    return (n + 0.5f) * 2.0f / pixels;
}
} // namespace

// Returns false when nothing of the component can show; f may then be only partly filled and must
// not be used. Coordinates run from -1 to 1 with y upwards. parentOffset is the parent's centre
// and parentScale its half size, so with a parent centred on 0.5 and half width 0.25, position -1
// lands on its left edge at 0.25, and a size of 2 spans it fully.
bool RendererHUDManager::MakeFrame(HUDElement* c, const Vector2& parentOffset, const Vector2& parentScale,
                                   float parentOpacity, const float* clipRect, const float (&clipFractions)[4],
                                   Frame& f) const
{
    // The stored opacity runs from 0 to 255. The product goes into f.opacity, which DrawChildren
    // hands down, so a faded container fades its whole subtree.
    float o = c->m_opacity / 255.0f * parentOpacity;
    if (c->m_opacityWave)
    {
        // The wave scales the product with the parents' opacity and may leave the 0 to 1 range,
        // hence the clamp. Without a tree its time stands at 0.
        const HUDTree* tree = c->GetTree();
        o = HUDClamp01(o * HUDEvaluateOpacityWave(*c->m_opacityWave, tree ? tree->GetWaveTime() : 0.0f));
    }
    if (!(o >= kHUDDrawSmallest))
        return false;
    f.opacity = o;
    f.centre = Vector2(c->m_position.x * parentScale.x + parentOffset.x, c->m_position.y * parentScale.y + parentOffset.y);
    f.height = c->m_size.y * parentScale.y;
    f.width = c->m_size.x * parentScale.x;
    // Width is derived from the height alone, so the parent's horizontal scale drops out: a 3 by 1
    // size with height 0.2 and m_inverseAspect 0.5 gives width 0.3. A size without height gets
    // ratio 0 instead of a division by zero.
    if (c->HasFlags(HUDElement::kFlagAspectInvariant))
    {
        const float ratio = std::fabs(c->m_size.y) < kHUDDrawSmallest ? 0.0f : c->m_size.x / c->m_size.y;
        f.width = f.height * ratio * m_inverseAspect;
    }
    // So far centre holds the position of the origin point, and the switch moves it by half a size
    // to the real centre. A top left origin at (-1, 1) with a 0.5 by 0.5 frame ends up centred on
    // (-0.75, 0.75). Other origin values mean the position already is the centre.
    const float hw = f.width * 0.5f, hh = f.height * 0.5f;
    switch (c->m_origin)
    {
    case HUDElement::kOriginLeft: f.centre.x += hw; break;
    case HUDElement::kOriginRight: f.centre.x -= hw; break;
    case HUDElement::kOriginTop: f.centre.y -= hh; break;
    case HUDElement::kOriginBottom: f.centre.y += hh; break;
    case HUDElement::kOriginTopLeft: f.centre.x += hw, f.centre.y -= hh; break;
    case HUDElement::kOriginTopRight: f.centre.x -= hw, f.centre.y -= hh; break;
    case HUDElement::kOriginBottomLeft: f.centre.x += hw, f.centre.y += hh; break;
    case HUDElement::kOriginBottomRight: f.centre.x -= hw, f.centre.y += hh; break;
    default: break;
    }
    // Edges are needed by the test below, which drops frames lying wholly outside the -1 to 1
    // screen; one that merely touches its border is kept.
    f.left = f.centre.x - hw, f.right = f.centre.x + hw, f.bottom = f.centre.y - hh, f.top = f.centre.y + hh;
    // NaN from any input lands here too.
    if (!(f.right >= -1.0f && f.left <= 1.0f && f.top >= -1.0f && f.bottom <= 1.0f) ||
        !std::isfinite(f.width + f.height))
        return false;
    // Shares of the frame's own width or height cut off at left, right, top and bottom, in that
    // order. The draw calls take them in the same order.
    f.clip[0] = f.clip[1] = f.clip[2] = f.clip[3] = 0.0f;
    // Kept as received, because a container that does not clip must pass its children the outer
    // rectangle and not its own. The pointer is borrowed: DrawChildren and DrawListCells point it
    // at an array on their stack, which lives until the nested RenderComponent call returns.
    f.parentClipRect = clipRect;
    for (uint32_t i = 0; i < 4; ++i)
        f.parentClip[i] = clipFractions[i];
    if (clipRect)
    {
        // Without area the fractions would divide by zero: nothing to draw.
        if (!(std::fabs(f.width) >= kHUDDrawSmallest && std::fabs(f.height) >= kHUDDrawSmallest))
            return false;
        // The rectangle is ordered left, bottom, right, top but the fractions left, right, top,
        // bottom, which is why index 3 belongs to the bottom edge below.
        const float cw = clipRect[2] - clipRect[0], ch = clipRect[3] - clipRect[1];
        // The visible box is the clipping rectangle less what outer containers already cut from
        // it: a rectangle from 0 to 1 with a right fraction of 0.25 ends at 0.75.
        const float boxLeft = clipRect[0] + cw * clipFractions[0], boxRight = clipRect[2] - cw * clipFractions[1];
        const float boxBottom = clipRect[1] + ch * clipFractions[3], boxTop = clipRect[3] - ch * clipFractions[2];
        // The overlap is turned into shares of this frame: with left 0.2, width 0.4 and a box
        // starting at 0.3, a quarter is cut on the left. An edge inside the box gives a negative
        // share, clamped to 0.
        f.clip[0] = HUDClamp01((boxLeft - f.left) / f.width);
        f.clip[1] = HUDClamp01((f.right - boxRight) / f.width);
        f.clip[2] = HUDClamp01((f.top - boxTop) / f.height);
        f.clip[3] = HUDClamp01((boxBottom - f.bottom) / f.height);
        // Opposite cuts adding up to about 1 leave nothing between them on that axis.
        if (f.clip[0] + f.clip[1] > kHUDDrawClippedAway || f.clip[2] + f.clip[3] > kHUDDrawClippedAway)
            return false;
    }
    return true;
}

// Moves only the four edges. Centre, width, height and clip shares keep their layout values, and
// DrawSliderThumb and DrawChildren work from those.
void RendererHUDManager::SnapToPixels(Frame& f) const
{
    const GFXDevice* device = GetDevice();
    if (!device)
        return;
    const float w = device->GetInputDatas().viewportWidth, h = device->GetInputDatas().viewportHeight;
    f.left = HUDSnapEdge(f.left, w), f.right = HUDSnapEdge(f.right, w);
    f.bottom = HUDSnapEdge(f.bottom, h), f.top = HUDSnapEdge(f.top, h);
}

// Entry point for one component and, through DrawChildren and DrawListCells, the recursive step
// for its subtree. A frame refused by MakeFrame ends the whole branch, so children of a component
// that is off screen, clipped away or transparent are not visited. The visible flag is not tested
// here; both of those callers test it first.
void RendererHUDManager::RenderComponent(HUDElement* c, const Vector2& parentOffset, const Vector2& parentScale,
                                         float parentOpacity, const float* clipRect, const float (&clipFractions)[4])
{
    Frame f;
    if (!c || !GetDevice() || !MakeFrame(c, parentOffset, parentScale, parentOpacity, clipRect, clipFractions, f))
        return;
    if (c->HasFlags(HUDElement::kFlagPixelAdjusted))
        SnapToPixels(f);
    const float o = f.opacity;
    const float a = HUDAlphaOf(c->m_backgroundColor), fa = HUDAlphaOf(c->m_foregroundColor);
    const float ba = HUDAlphaOf(c->m_borderColor);
    const HUDTree* tree = c->GetTree();
    const GFXColor shadowColor = tree ? tree->GetDefaultTextShadowColor() : 0;
    const float sa = HUDAlphaOf(shadowColor);
    // Each alpha a becomes min(255, trunc(255 x o x a^2)): the squared alpha
    // is how these components have always blended.
    f.background = HUDWithAlpha(c->m_backgroundColor, HUDAlphaByte(o * a * a));
    // At full opacity a foreground alpha of 128 becomes 64: 128 / 255 squared is about 0.252,
    // times 255 about 64.2, then truncated.
    f.foreground = HUDWithAlpha(c->m_foregroundColor, HUDAlphaByte(o * fa * fa));
    f.border = HUDWithAlpha(c->m_borderColor, HUDAlphaByte(o * ba * ba));
    // Includes the foreground's alpha once, so the shadow fades together with the text that casts
    // it.
    f.shadow = HUDWithAlpha(shadowColor, HUDAlphaByte(o * fa * sa * sa));
    // The flags test the product before squaring. An alpha of 10 at full opacity therefore still
    // counts as present, although its blended byte truncates to 0.
    f.hasBackground = o * a > kHUDDrawSmallest;
    f.hasForeground = o * fa > kHUDDrawSmallest;
    f.hasBorder = o * ba > kHUDDrawSmallest;
    f.hasShadow = o * fa * sa > kHUDDrawSmallest;

    // Order decides what covers what. A slider's border goes under its thumb, while for other
    // kinds the border is drawn over the contents. Children of a container come last, on top of
    // its border.
    DrawBackground(c, f);
    const bool slider = c->m_kind == HUDElement::kComponentTypeSlider;
    if (slider)
        DrawBorder(c, f);
    DrawKindContents(c, f);
    if (!slider)
        DrawBorder(c, f);
    if (c->m_kind == HUDElement::kComponentTypeContainer)
        DrawChildren(c, f);
}

// Picks the device call by shape type; an unknown type draws nothing. filled selects between the
// solid shape and its border. The device pointer is used unchecked, so callers must come through
// RenderComponent, which tests it.
void RendererHUDManager::DrawShape(const HUDElement* c, const Vector2& min, const Vector2& max, float rotation,
                                   bool filled, GFXColor color, GFXTexture* texture, const float (&clip)[4],
                                   const Vector2& uvOffset, const Vector2& uvScale, int32_t clampU, int32_t clampV,
                                   int32_t filtering) const
{
    GFXDevice* device = GetDevice();
    const int32_t fill = filled ? 1 : 0;
    switch (c->m_shapeType)
    {
    case 0:
        device->DrawRectangle2D(min, max, rotation, fill, color, c->m_blendMode, texture, clip[0], clip[1], clip[2],
                                clip[3], uvOffset.x, uvOffset.y, uvScale.x, uvScale.y, clampU, clampV, filtering);
        break;
    case 1:
        device->DrawRoundRectangle2D(min, max, rotation, fill, color, c->m_blendMode, texture, clip[0], clip[1],
                                     clip[2], clip[3], uvOffset.x, uvOffset.y, uvScale.x, uvScale.y, clampU, clampV,
                                     filtering, c->m_cornerRadius);
        break;
    case 2:
        device->DrawEllipse2D(min, max, rotation, fill, color, c->m_blendMode, texture, clip[0], clip[1], clip[2],
                              clip[3], uvOffset.x, uvOffset.y, uvScale.x, uvScale.y, clampU, clampV, filtering,
                              c->m_ellipseMinAngle, c->m_ellipseMaxAngle);
        break;
    default: break;
    }
}

void RendererHUDManager::DrawBackground(const HUDElement* c, const Frame& f) const
{
    if (!f.hasBackground)
        return;
    // A copy, because the progress cut below must not reach f.clip: DrawBorder uses that
    // afterwards and still frames the full bar.
    float clip[4] = {f.clip[0], f.clip[1], f.clip[2], f.clip[3]};
    if (c->m_kind == HUDElement::kComponentTypeProgress)
    {
        // The side the bar grows towards loses what is not reached yet.
        static const uint8_t kOppositeSide[4] = {1, 0, 2, 3};
        // Directions of 4 and above have no table entry; the bar is then drawn at full length.
        if (c->m_progressType < 4)
        {
            // The larger of the container's cut and the bar's own wins, since both are measured
            // from the same side. A value of 64 cuts about 0.749 of the length; a value of 0 cuts
            // everything, and the test below then returns.
            float& side = clip[kOppositeSide[c->m_progressType]];
            side = std::fmax(side, 1.0f - c->m_progressValue / 255.0f);
        }
        if (clip[0] + clip[1] > kHUDDrawClippedAway || clip[2] + clip[3] > kHUDDrawClippedAway)
            return;
    }
    DrawShape(c, f.Min(), f.Max(), c->m_rotation, true, f.background, c->m_backgroundImage, clip, c->m_uvOffset,
              c->m_uvScale, c->m_addressingU, c->m_addressingV, c->m_filteringMode);
}

// The outline takes no texture and ignores the component's texture offset, scale and addressing,
// which belong to the background image.
void RendererHUDManager::DrawBorder(const HUDElement* c, const Frame& f) const
{
    if (f.hasBorder)
        DrawShape(c, f.Min(), f.Max(), c->m_rotation, false, f.border, nullptr, f.clip, Vector2(0.0f, 0.0f),
                  Vector2(1.0f, 1.0f), kHUDAddressClamp, kHUDAddressClamp, kHUDFilterPlain);
}

// The component's own font comes first, then the tree's default. The result is null if neither
// exists, in which case a label draws no text.
GFXFont* RendererHUDManager::FontOf(const HUDElement* c) const
{
    if (c->m_font)
        return c->m_font;
    const HUDTree* tree = c->GetTree();
    return tree ? tree->GetDefaultFont() : nullptr;
}

// The shadow first, shifted by a few pixels, then the text itself.
void RendererHUDManager::DrawText(const HUDElement* c, const Frame& f, const Vector2& min, const Vector2& max,
                                  const char* text, bool displayRange, uint32_t cursor, GFXColor cursorColor) const
{
    GFXDevice* device = GetDevice();
    GFXFont* font = FontOf(c);
    // These defaults select the whole text. With displayRange and a count of kHUDNoTextMark only
    // the start applies, and the text runs on to its end.
    uint32_t first = 0, end = kHUDNoTextMark;
    if (displayRange && c->m_textDisplayCount != kHUDNoTextMark)
    {
        // The device takes the end of the range, not its length.
        first = c->m_textDisplayStart;
        // Start 10 with count 5 ends at 15. A sum reaching 0xFFFF is held there, where it reads as
        // no limit.
        end = first + c->m_textDisplayCount < kHUDNoTextMark ? first + c->m_textDisplayCount : kHUDNoTextMark;
    }
    else if (displayRange)
        first = c->m_textDisplayStart;
    const int32_t utf8 = c->m_textEncoding != 0, rtl = c->m_textDirection != 0, fixedCase = c->m_textCase != 0;
    const int32_t antialias = c->HasFlags(HUDElement::kFlagTextAntialiasing) ? 1 : 0;
    // The device takes a plain void pointer, hence the cast. Shadow and text pass the same one.
    void* layout = const_cast<HUDElement*>(c);
    if (f.hasShadow)
    {
        // Both corners move by the same amount, so the text box keeps its size. The shadow call
        // passes no cursor, which leaves a single cursor, drawn with the text.
        const Vector2 shift(m_textShadowOffsetX, m_textShadowOffsetY);
        device->DrawText2D(min + shift, max + shift, c->m_rotation, text, utf8, rtl, font, f.shadow, c->m_blendMode,
                           c->m_textHeight, c->m_hAlignment, c->m_vAlignment, fixedCase, c->m_letterSpacing,
                           c->m_lineSpacing, kHUDNoTextMark, 0, first, end, kHUDNoTextMark, kHUDNoTextMark, f.clip[0],
                           f.clip[1], f.clip[2], f.clip[3], antialias, 0, layout);
    }
    if (f.hasForeground)
        device->DrawText2D(min, max, c->m_rotation, text, utf8, rtl, font, f.foreground, c->m_blendMode,
                           c->m_textHeight, c->m_hAlignment, c->m_vAlignment, fixedCase, c->m_letterSpacing,
                           c->m_lineSpacing, cursor, cursorColor, first, end, kHUDNoTextMark, kHUDNoTextMark,
                           f.clip[0], f.clip[1], f.clip[2], f.clip[3], antialias, 0, layout);
}

// One "*" per byte for secure edits; the cursor blinks on the focused one.
void RendererHUDManager::DrawEdit(const HUDElement* c, const Frame& f)
{
    // An empty edit is skipped unless it has the focus, when the cursor still has to appear.
    const HUDTree* tree = c->GetTree();
    const bool focused = tree && tree->GetFocusedElement() == c;
    if (c->m_text.IsEmpty() && !focused)
        return;
    uint32_t cursor = kHUDNoTextMark;
    GFXColor cursorColor = 0;
    if (focused)
    {
        // The negative half of the sine is clamped to 0, so the cursor is hidden for half of each
        // period and fades in and out during the other: full at time 0.25, gone at 0.75. Its peak
        // is the foreground's already faded alpha.
        const float blink = std::sin(kHUDTwoPi * GetBlinkTime());
        const float fa = GFXColorAlpha(f.foreground) / 255.0f;
        cursorColor = HUDWithAlpha(c->m_foregroundColor, HUDAlphaByte(HUDClamp01(blink * fa)));
        cursor = c->m_editCursor;
    }
    if (!(c->m_kindFlags & HUDElement::kEditSecure))
    {
        DrawText(c, f, f.Min(), f.Max(), c->m_text.IsEmpty() ? "" : c->m_text.GetBuffer(), true, cursor, cursorColor);
        return;
    }
    // As many stars as GetCharCount reports, so the display range and cursor index pass on
    // unchanged. The string must outlive the DrawText call, which receives its raw buffer.
    String stars;
    for (uint32_t i = 0; i < c->m_text.GetCharCount(); ++i)
        stars += '*';
    DrawText(c, f, f.Min(), f.Max(), stars.IsEmpty() ? "" : stars.GetBuffer(), true, cursor, cursorColor);
}

// Shared by movie, camera, render map and pixel map. A null texture is accepted and draws nothing,
// so callers may pass one on untested. The foreground colour tints the picture, and the
// component's shape and clipping apply.
void RendererHUDManager::DrawTexturedContents(const HUDElement* c, const Frame& f, GFXTexture* texture,
                                              const Vector2& uvScale) const
{
    if (texture && f.hasForeground)
        DrawShape(c, f.Min(), f.Max(), c->m_rotation, true, f.foreground, texture, f.clip, Vector2(0.0f, 0.0f),
                  uvScale, kHUDAddressClamp, kHUDAddressClamp, kHUDFilterPlain);
}

// The share of the texture a frame of width x height fills.
static Vector2 HUDFrameShare(float width, float height, const GFXTexture* texture)
{
    // A picture can fill just part of its texture: a 640 wide frame in a 1024 wide texture gives
    // 0.625, which keeps the unused rest out of view. A texture without size gives 0.
    const float tw = static_cast<float>(texture->GetWidth()), th = static_cast<float>(texture->GetHeight());
    return Vector2(tw > 0.0f ? width / tw : 0.0f, th > 0.0f ? height / th : 0.0f);
}

// One row per kind; kinds 1, 5, 8, 9, 13 and any above 15 have no contents.
void RendererHUDManager::DrawKindContents(HUDElement* c, const Frame& f)
{
    // Null for an empty text, which lets the button and label cases skip drawing with one test.
    const char* text = c->m_text.IsEmpty() ? nullptr : c->m_text.GetBuffer();
    switch (c->m_kind)
    {
    case HUDElement::kComponentTypeButton:
        if (text)
            DrawText(c, f, f.Min(), f.Max(), text, false, kHUDNoTextMark, 0);
        break;
    case HUDElement::kComponentTypeList: DrawList(c, f); break;
    case HUDElement::kComponentTypeLabel:
        if (text && FontOf(c))
            DrawText(c, f, f.Min(), f.Max(), text, true, kHUDNoTextMark, 0);
        break;
    case HUDElement::kComponentTypeEdit: DrawEdit(c, f); break;
    case HUDElement::kComponentTypeMovie:
        if (c->m_movie)
        {
            // Runs before the foreground is tested, so the movie's texture is updated even while
            // the foreground is transparent, though not when MakeFrame has refused the component.
            if (GFXTexture* texture = c->m_movie->UpdateTexture())
                DrawTexturedContents(c, f, texture,
                                     HUDFrameShare(c->m_movie->GetVideoWidth(), c->m_movie->GetVideoHeight(), texture));
        }
        break;
    case HUDElement::kComponentTypeCamera:
    {
        // Each step may yield null and passes it on. A texture implies a video device, so the size
        // query needs no further test, and nothing is drawn unless that query succeeds.
        Kernel* kernel = Kernel::GetInstance();
        VIDDevice* video = kernel ? kernel->GetVIDDevice() : nullptr;
        GFXTexture* texture = video ? video->GetCaptureTexture() : nullptr;
        uint16_t width = 0, height = 0;
        if (texture && video->GetCaptureSize(width, height))
            DrawTexturedContents(c, f, texture, HUDFrameShare(width, height, texture));
        break;
    }
    case HUDElement::kComponentTypeSlider: DrawSliderThumb(c, f); break;
    case HUDElement::kComponentTypeRenderMap:
    {
        GFXTexture* texture = c->m_renderMap ? c->m_renderMap->GetColorTexture() : nullptr;
        // Never sized, it holds nothing.
        if (texture && texture->GetWidth() != 0 && texture->GetHeight() != 0)
            DrawTexturedContents(c, f, texture, Vector2(1.0f, 1.0f));
        break;
    }
    case HUDElement::kComponentTypePixelMap:
        DrawTexturedContents(c, f, c->m_pixelMap ? c->m_pixelMap->GetTexture() : nullptr, Vector2(1.0f, 1.0f));
        break;
    case HUDElement::kComponentTypeCheck: DrawCheck(c, f); break;
    default: break;
    }
}

// A thumb as tall as the slider and square in pixels, placed by the value.
void RendererHUDManager::DrawSliderThumb(const HUDElement* c, const Frame& f) const
{
    if (!f.hasForeground)
        return;
    // The thumb's share of the slider's width when it is square on screen: height 0.1, width 0.8
    // and m_inverseAspect 0.5 give 0.0625.
    const float r = f.height / f.width * m_inverseAspect;
    const int32_t range = static_cast<int32_t>(c->m_sliderMax) - c->m_sliderMin;
    // The value's place in the range: 50 between 0 and 200 gives 0.25. An empty range puts the
    // thumb at the start rather than dividing by zero.
    float v = range == 0 ? 0.0f : (static_cast<float>(c->m_sliderValue) - c->m_sliderMin) / range;
    const uint8_t type = c->m_progressType;
    // The share counts from the left or the bottom, so the two opposite directions are mirrored.
    if (type == HUDElement::kRightToLeft || type == HUDElement::kTopToBottom)
        v = 1.0f - v;
    // In shares of the frame, with 0 at the centre and 0.5 at an edge. Unless a direction below
    // replaces them, these values cover the whole slider.
    float cx = 0.0f, cy = 0.0f, hx = 0.5f, hy = 0.5f;
    if (type <= HUDElement::kTopToBottom)
    {
        // A thumb without width share (or NaN) has nowhere to go.
        if (!(r >= kHUDDrawSmallest) || !std::isfinite(r))
            return;
        // The thumb's centre travels only 1 - r of the width, so it stays inside for shares from 0
        // to 1: with r 0.2, cx runs from -0.4 to 0.4 and the thumb's edges just meet the frame's.
        if (type <= HUDElement::kRightToLeft)
            cx = r * 0.5f + (1.0f - r) * v - 0.5f, hx = r * 0.5f;
        else
        {
            // Vertically the thumb is as wide as the slider and 1 / r of its height; q is half of
            // that. With r 4, q is 0.125 and the thumb takes a quarter of the height.
            const float q = 0.5f / r;
            cy = q + (1.0f - 2.0f * q) * v - 0.5f, hy = q;
        }
    }
    const Vector2 min((cx - hx) * f.width + f.centre.x, (cy - hy) * f.height + f.centre.y);
    const Vector2 max((cx + hx) * f.width + f.centre.x, (cy + hy) * f.height + f.centre.y);
    GetDevice()->DrawRectangle2D(min, max, 0.0f, 1, f.foreground, c->m_blendMode, c->m_icon, 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, 1.0f, 1.0f, kHUDAddressClamp, kHUDAddressClamp, kHUDFilterPlain);
}

void RendererHUDManager::DrawCheck(const HUDElement* c, const Frame& f) const
{
    // Checked and unchecked have separate icons. If the one for the current state is missing, the
    // text starts at the left edge.
    GFXTexture* icon = (c->m_kindFlags & HUDElement::kCheckChecked) ? c->m_icon : c->m_secondIcon;
    float textLeft = f.left;
    if (icon)
    {
        // The width cancels out again in the next line: height 0.1 and m_inverseAspect 0.5 make
        // the icon 0.05 wide, square on screen, with the text starting right after it.
        const float share = std::fabs(f.width) < kHUDDrawSmallest ? 0.0f : f.height / f.width * m_inverseAspect;
        textLeft = f.left + share * f.width;
        // The opacity is applied directly here and not squared: 0.5 gives an alpha of 127.
        const GFXColor color = f.opacity < 1.0f ? HUDWithAlpha(kHUDNeutralColor, HUDAlphaByte(f.opacity))
                                                : kHUDNeutralColor;
        GetDevice()->DrawRectangle2D(f.Min(), Vector2(textLeft, f.top), 0.0f, 1, color, c->m_blendMode, icon, 0.0f,
                                     0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, kHUDAddressClamp, kHUDAddressClamp,
                                     kHUDFilterPlain);
    }
    if (!c->m_text.IsEmpty())
        DrawText(c, f, Vector2(textLeft, f.bottom), f.Max(), c->m_text.GetBuffer(), false, kHUDNoTextMark, 0);
}

void RendererHUDManager::DrawChildren(HUDElement* c, const Frame& f)
{
    const bool clips = (c->m_kindFlags & HUDElement::kContainerClipChildren) != 0;
    // The layout frame, not the snapped one, places the children.
    const float hw = f.width * 0.5f, hh = f.height * 0.5f;
    // Ordered left, bottom, right, top, as MakeFrame reads it. It lives on this stack frame, which
    // is enough because the children are finished before the function returns.
    const float rect[4] = {f.centre.x - hw, f.centre.y - hh, f.centre.x + hw, f.centre.y + hh};
    // Later children are drawn over earlier ones.
    for (uint32_t i = 0; i < c->m_children.GetCount(); ++i)
    {
        HUDElement* child = c->m_children[i];
        if (!child->HasFlags(HUDElement::kFlagVisible) || child->m_opacity == 0)
            continue;
        // A clipping container passes its own rectangle with f.clip, which already holds the cuts
        // of outer containers, so nested clipping adds up. Otherwise the children get exactly the
        // clipping their parent received and may reach beyond it.
        if (clips)
            RenderComponent(child, f.centre, Vector2(hw, hh), f.opacity, rect, f.clip);
        else
            RenderComponent(child, f.centre, Vector2(hw, hh), f.opacity, f.parentClipRect, f.parentClip);
    }
}

} // namespace EngineCore
} // namespace Orrery
