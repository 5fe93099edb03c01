// One HUD component of a user's tree: panel, button, list, label, picture,
// edit box, movie, progress bar, slider, render-map or pixel-map view, check
// box or camera view; the kind decides which fields matter. HUD layer;
// created, registered and destroyed only through its HUDTree, which owns it.
// An element owns its children, rows, columns and text, and holds one
// reference on each resource it points to; none on actions, parent or tree.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"

#include <cstdint>
#include <cstring>

namespace Orrery {
namespace EngineCore {

class GFXFont;
class GFXPixelMap;
class GFXRenderMap;
class GFXTexture;
class HUDAction;
class HUDTree;
class MOVMovie;

class HUDElement
{
public:
    enum ComponentType : uint8_t
    {
        kComponentTypeContainer = 1,
        kComponentTypeButton = 2,
        kComponentTypeList = 3,
        kComponentTypeLabel = 4,
        kComponentTypePicture = 5,
        kComponentTypeEdit = 6,
        kComponentTypeMovie = 7,
        kComponentTypeProgress = 8,
        // No script constant: a camera view.
        kComponentTypeCamera = 10,
        kComponentTypeSlider = 11,
        kComponentTypeRenderMap = 12,
        kComponentTypePixelMap = 14,
        kComponentTypeCheck = 15
    };
    enum Flag : uint32_t
    {
        kFlagVisible = 0x01,
        kFlagActive = 0x02,
        kFlagFocusable = 0x04,
        kFlagAspectInvariant = 0x08,
        kFlagTextAntialiasing = 0x10,
        kFlagIgnoredByMouse = 0x20,
        kFlagPixelAdjusted = 0x40
    };
    // The kind flags byte: its bits mean different things per kind.
    enum KindFlag : uint8_t
    {
        kListSingleSelection = 0x02,
        kListSmoothScrolling = 0x04,
        kListSelectionDisabled = 0x08,
        kListMouseWheel = 0x10,
        kListToggleDisabled = 0x20,
        kListFingerScrolling = 0x40,
        kCheckChecked = 0x02,
        kEditSecure = 0x02,
        kContainerClipChildren = 0x02
    };
    enum Origin : uint8_t
    {
        kOriginCenter = 0,
        kOriginLeft = 1,
        kOriginRight = 2,
        kOriginTop = 3,
        kOriginBottom = 4,
        kOriginTopLeft = 5,
        kOriginTopRight = 6,
        kOriginBottomLeft = 7,
        kOriginBottomRight = 8
    };
    // Progress and slider directions.
    enum Direction : uint8_t
    {
        kLeftToRight = 0,
        kRightToLeft = 1,
        kBottomToTop = 2,
        kTopToBottom = 3
    };
    enum EventType : uint8_t
    {
        kEventTypeKeyUp = 1,
        kEventTypeKeyDown = 2,
        kEventTypeKeyRight = 3,
        kEventTypeKeyLeft = 4,
        kEventTypeMouseEnter = 5,
        kEventTypeMouseLeave = 6,
        kEventTypeGainFocus = 7,
        kEventTypeLooseFocus = 8,
        kEventTypeCount = 8
    };
    enum WaveType : uint32_t
    {
        kWaveTypeConstant = 0,
        kWaveTypeSinus = 1,
        kWaveTypeTriangle = 2,
        kWaveTypeSquare = 3,
        kWaveTypeSawtooth = 4,
        kWaveTypeSawtoothInv = 5,
        kWaveTypeSinusNoise = 6
    };
    enum ScrollBarImage : uint8_t
    {
        kScrollArrowTop,
        kScrollArrowBottom,
        kScrollBackgroundTop,
        kScrollBackgroundMiddle,
        kScrollBackgroundBottom,
        kScrollThumbTop,
        kScrollThumbMiddle,
        kScrollThumbBottom,
        kScrollBarImageCount
    };
    enum : uint16_t
    {
        kDefaultEditMaxLength = 1024,
        kAllCharacters = 0xFFFF,
        kNoTextMark = 0xFFFF,
        kNoEditCursor = 0xFFFF
    };
    enum : uint8_t
    {
        kEncodingASCII = 0,
        kEncodingUTF8 = 1,
        kDefaultZOrder = 127,
        kFilteringModeBilinearNoMipmaps = 4,
        kAddressingModeClamp = 1
    };
    static constexpr float kTwoPi = 6.2831855f;

    enum ListItemFlag : uint32_t
    {
        kListItemSelected = 0x02,
        kListItemSelectionDisabled = 0x04
    };
    // The parts of a list for GetListPartCorner.
    enum ListPart : uint8_t
    {
        kListPartItems,
        kListPartArrowTop,
        kListPartArrowBottom,
        kListPartTrack,
        kListPartThumb
    };
    enum ListCorner : uint8_t
    {
        kListCornerBottomLeft,
        kListCornerTopRight
    };
    struct ListItem
    {
        uint32_t flags = 0;
        Array<String, kMemCategoryHUD> texts;
        Array<GFXTexture*, kMemCategoryHUD> icons; // held
        Array<HUDElement*, kMemCategoryHUD> children;
    };
    struct ListColumn
    {
        float width;
        uint8_t hAlignment;
        uint8_t vAlignment;
    };
    struct WaveModifier
    {
        uint32_t type;
        float base, amplitude, phase, frequency;
    };

    // Visible, inactive, kind 0, without tree; the tree sets itself, then
    // the kind.
    explicit HUDElement(HUDTree* tree = nullptr);
    // Detaches from the parent, releases what it holds and destroys its
    // children through the tree, last first.
    ~HUDElement();
    HUDElement(const HUDElement&) = delete;
    HUDElement& operator=(const HUDElement&) = delete;

    HUDTree* GetTree() const { return m_tree; }
    void SetTree(HUDTree* tree) { m_tree = tree; }
    uint8_t GetKind() const { return m_kind; }
    // Flags added for an earlier kind stay; leaving the list kind drops rows
    // and columns.
    void SetKind(uint8_t kind);
    bool IsEdit() const { return m_kind == kComponentTypeEdit; }
    bool IsContainer() const { return (m_kind | 2) == kComponentTypeList; }
    bool IsVideoUser() const { return m_videoUser; }

    uint32_t GetFlags() const { return m_flags; }
    bool HasFlags(uint32_t flags) const { return (m_flags & flags) == flags; }
    // For the flags without a setter of their own (0x08 to 0x40).
    void SetFlag(uint32_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }
    uint8_t GetKindFlags() const { return m_kindFlags; }
    uint32_t GetSortIndex() const { return m_sortIndex; }
    void SetSortIndex(uint32_t index) { m_sortIndex = index; }

    // Hiding, deactivating, opacity 0 and size (0, 0) drop the tree's focus
    // when this element holds it.
    void SetVisible(bool visible);
    void SetActive(bool active);
    uint8_t GetOpacity() const { return m_opacity; }
    void SetOpacity(uint8_t opacity) { SetOpacity(opacity, opacity == 0); }
    // transparent: whether the caller's own value meant 0, which drops the
    // focus; a wider value cut to the byte may store 0 without meaning it.
    void SetOpacity(uint8_t opacity, bool transparent);
    const Vector2& GetSize() const { return m_size; }
    void SetSize(const Vector2& size);
    uint8_t GetZOrder() const { return m_zOrder; }
    // Moves the element among its siblings.
    void SetZOrder(uint8_t zOrder);

    const Vector2& GetPosition() const { return m_position; }
    void SetPosition(const Vector2& position) { m_position = position; }
    float GetRotation() const { return m_rotation; }
    // Radians, kept inside (-2π, 2π).
    void SetRotation(float radians);
    uint8_t GetOrigin() const { return m_origin; }
    void SetOrigin(uint8_t origin) { m_origin = origin; }
    GFXColor GetBackgroundColor() const { return m_backgroundColor; }
    void SetBackgroundColor(GFXColor color) { m_backgroundColor = color; }
    GFXColor GetForegroundColor() const { return m_foregroundColor; }
    void SetForegroundColor(GFXColor color) { m_foregroundColor = color; }
    GFXColor GetBorderColor() const { return m_borderColor; }
    void SetBorderColor(GFXColor color) { m_borderColor = color; }
    float GetCornerRadius() const { return m_cornerRadius; }
    // Radians, as given.
    float GetEllipseMinAngle() const { return m_ellipseMinAngle; }
    void SetEllipseMinAngle(float radians) { m_ellipseMinAngle = radians; }
    float GetEllipseMaxAngle() const { return m_ellipseMaxAngle; }
    void SetEllipseMaxAngle(float radians) { m_ellipseMaxAngle = radians; }
    uint8_t GetAddressingModeU() const { return m_addressingU; }
    uint8_t GetAddressingModeV() const { return m_addressingV; }
    uint8_t GetFilteringMode() const { return m_filteringMode; }
    void SetFilteringMode(uint8_t mode) { m_filteringMode = mode; }
    const Vector2& GetBackgroundUVScale() const { return m_uvScale; }
    uint16_t GetTextDisplayCount() const { return m_textDisplayCount; }

    // Resources: no effect when the same; else the old is released and the
    // new retained. Icon, check "on" icon and slider thumb share a field.
    void SetBackgroundImage(GFXTexture* texture);
    GFXTexture* GetBackgroundImage() const { return m_backgroundImage; }
    void SetLabelIcon(GFXTexture* texture);
    void SetCheckCheckedIcon(GFXTexture* texture) { SetLabelIcon(texture); }
    void SetSliderThumbImage(GFXTexture* texture) { SetLabelIcon(texture); }
    GFXTexture* GetIcon() const { return m_icon; }
    void SetCheckUncheckedIcon(GFXTexture* texture);
    GFXTexture* GetSecondIcon() const { return m_secondIcon; }
    void SetMovie(MOVMovie* movie);
    MOVMovie* GetMovie() const { return m_movie; }
    void SetRenderMap(GFXRenderMap* map);
    GFXRenderMap* GetRenderMap() const { return m_renderMap; }
    void SetPixelMap(GFXPixelMap* map);
    GFXPixelMap* GetPixelMap() const { return m_pixelMap; }
    void SetListItemsBackgroundImage(GFXTexture* texture);
    void SetListItemsBackgroundImageSelected(GFXTexture* texture);
    // Any of the eight scroll bar images; an index past them is ignored.
    void SetListScrollBarImage(uint8_t which, GFXTexture* texture);
    void SetListScrollBarArrowTopImage(GFXTexture* t) { SetListScrollBarImage(kScrollArrowTop, t); }
    void SetListScrollBarArrowBottomImage(GFXTexture* t) { SetListScrollBarImage(kScrollArrowBottom, t); }
    void SetListScrollBarBackgroundTopImage(GFXTexture* t) { SetListScrollBarImage(kScrollBackgroundTop, t); }
    void SetListScrollBarBackgroundMiddleImage(GFXTexture* t) { SetListScrollBarImage(kScrollBackgroundMiddle, t); }
    void SetListScrollBarBackgroundBottomImage(GFXTexture* t) { SetListScrollBarImage(kScrollBackgroundBottom, t); }
    void SetListScrollBarForegroundTopImage(GFXTexture* t) { SetListScrollBarImage(kScrollThumbTop, t); }
    void SetListScrollBarForegroundMiddleImage(GFXTexture* t) { SetListScrollBarImage(kScrollThumbMiddle, t); }
    void SetListScrollBarForegroundBottomImage(GFXTexture* t) { SetListScrollBarImage(kScrollThumbBottom, t); }

    // One shared font field; each setter then prepares the text's glyphs.
    void SetFont(GFXFont* font);
    void SetLabelFont(GFXFont* font) { SetFont(font); }
    void SetEditFont(GFXFont* font) { SetFont(font); }
    void SetCheckFont(GFXFont* font) { SetFont(font); }
    void SetButtonFont(GFXFont* font) { SetFont(font); }
    void SetListTextFont(GFXFont* font) { SetFont(font); }
    GFXFont* GetFont() const { return m_font; }
    uint8_t GetTextEncoding() const { return m_textEncoding; }
    void SetListTextEncoding(uint8_t encoding);
    void SetEditTextEncoding(uint8_t encoding);
    void SetEditSecure(bool secure);
    // Asks a dynamic font to cache the glyphs of a non-empty text.
    void PrepareTextGlyphs();
    bool IsLayoutValid() const { return m_layoutValid; }
    // The text drawing pass marks its layout current again.
    void SetLayoutValid() { m_layoutValid = true; }

    const String& GetText() const { return m_text; }
    // Keeps at most the maximum length in bytes, cut before a character
    // that would not fit whole, and puts the cursor at the end; nothing when
    // the text is equal.
    void SetEditText(const String& text);
    uint16_t GetEditMaxLength() const { return m_editMaxLength; }
    void SetEditMaxLength(uint16_t length) { m_editMaxLength = length; }
    // Byte offset into the text; 0 for a new element, kNoEditCursor for none.
    uint16_t GetEditCursor() const { return m_editCursor; }
    // Typing: one byte, or the bytes of one character; nothing when the
    // text would pass the maximum length. The cursor moves past them.
    void EditInsertCharacter(uint8_t byte);
    void EditInsertText(const char* bytes, uint32_t count);
    // Remove the character at or before the cursor.
    void EditDeleteAtCursor();
    void EditBackspace();
    // By one character (a UTF-8 sequence with that encoding).
    void EditMoveCursorLeft();
    void EditMoveCursorRight();
    // In bytes, or in characters (UTF-8 encoding only).
    void SetEditCursorPosition(uint32_t position, bool inCharacters);
    uint32_t GetEditCursorPosition(bool inCharacters) const;
    String GetEditTextBeforeCursor() const;
    String GetEditTextAfterCursor() const;
    // The index of the character nearest a screen point (the character
    // count past the last one's centre); the byte cursor without a font or
    // text.
    uint32_t GetEditCursorPositionAtPoint(const Vector2& point) const;

    void SetOpacityWaveModifier(uint32_t type, float base, float amplitude, float phase, float frequency);
    // Null until first set.
    const WaveModifier* GetOpacityWaveModifier() const { return m_opacityWave; }

    // Fields their users (scripts, actions, template instancing) write
    // directly; a text or encoding change also makes the layout stale.
    void SetFillMode(uint8_t mode) { m_fillMode = mode; }
    uint8_t GetFillMode() const { return m_fillMode; }
    uint8_t GetBlendMode() const { return m_blendMode; }
    void SetBlendMode(uint8_t mode) { m_blendMode = mode; }
    void SetShapeType(uint8_t type) { m_shapeType = type; }
    uint8_t GetShapeType() const { return m_shapeType; }
    void SetCornerRadius(float radius) { m_cornerRadius = radius; }
    void SetBackgroundUVOffset(const Vector2& offset) { m_uvOffset = offset; }
    const Vector2& GetBackgroundUVOffset() const { return m_uvOffset; }
    void SetBackgroundUVScale(const Vector2& scale) { m_uvScale = scale; }
    void SetAddressingModes(uint8_t u, uint8_t v) { m_addressingU = u, m_addressingV = v; }
    uint8_t GetHorizontalAlignment() const { return m_hAlignment; }
    void SetTextAlignment(uint8_t horizontal, uint8_t vertical) { m_hAlignment = horizontal, m_vAlignment = vertical; }
    void SetProgressValue(uint8_t value) { m_progressValue = value; }
    uint8_t GetProgressValue() const { return m_progressValue; }
    void SetProgressType(uint8_t type) { m_progressType = type; }
    int16_t GetSliderValue() const { return m_sliderValue; }
    void SetText(const String& text);
    void SetTextEncoding(uint8_t encoding);
    uint8_t GetTextDirection() const { return m_textDirection; }
    float GetTextLineSpacing() const { return m_lineSpacing; }
    void SetAspectInvariant(bool on);

    // Plain stores.
    void SetListItemsHeight(float height) { m_listItemsHeight = height; }
    float GetListItemsHeight() const { return m_listItemsHeight; }
    void SetListItemsBackgroundColorOdd(GFXColor c) { m_listOddColor = c; }
    void SetListItemsBackgroundColorEven(GFXColor c) { m_listEvenColor = c; }
    void SetListItemsBackgroundColorSelected(GFXColor c) { m_listSelectedColor = c; }
    void SetListItemsForegroundColorSelected(GFXColor c) { m_listSelectedTextColor = c; }
    GFXColor GetListItemsForegroundColorSelected() const { return m_listSelectedTextColor; }
    void SetTextLeftMargin(float margin) { m_textLeftMargin = margin; }
    void SetTextRightMargin(float margin) { m_textRightMargin = margin; }
    void SetListIconsHeight(float height) { m_listIconsHeight = height; }
    void SetTextHeight(float height) { m_textHeight = height; }
    float GetTextHeight() const { return m_textHeight; }
    void SetTextLetterSpacing(float spacing) { m_letterSpacing = spacing; }
    void SetTextLineSpacing(float spacing) { m_lineSpacing = spacing; }
    void SetTextCase(uint8_t textCase) { m_textCase = textCase; }
    void SetTextDirection(uint8_t direction) { m_textDirection = direction; }
    uint8_t GetVerticalAlignment() const { return m_vAlignment; }
    uint8_t GetTextCase() const { return m_textCase; }
    float GetTextLetterSpacing() const { return m_letterSpacing; }
    uint16_t GetTextDisplayStart() const { return m_textDisplayStart; }
    float GetTextLeftMargin() const { return m_textLeftMargin; }
    float GetTextRightMargin() const { return m_textRightMargin; }
    // The text setters of labels, edits, checks and buttons: an equal value
    // changes nothing, another is stored and makes the layout stale (the
    // plain stores above leave the layout alone, as lists want).
    void ChangeTextHeight(float height) { ChangeLayoutField(m_textHeight, height); }
    void ChangeTextLetterSpacing(float spacing) { ChangeLayoutField(m_letterSpacing, spacing); }
    void ChangeTextLineSpacing(float spacing) { ChangeLayoutField(m_lineSpacing, spacing); }
    void ChangeTextAlignment(uint8_t horizontal, uint8_t vertical)
    {
        ChangeLayoutField(m_hAlignment, horizontal);
        ChangeLayoutField(m_vAlignment, vertical);
    }
    void ChangeTextCase(uint8_t textCase) { ChangeLayoutField(m_textCase, textCase); }
    void ChangeTextDirection(uint8_t direction) { ChangeLayoutField(m_textDirection, direction); }
    void ChangeTextDisplayRange(uint16_t first, uint16_t count)
    {
        ChangeLayoutField(m_textDisplayStart, first);
        ChangeLayoutField(m_textDisplayCount, count);
    }
    // The current text is not cut.
    void ChangeEditMaxLength(uint16_t length) { ChangeLayoutField(m_editMaxLength, length); }
    // The kind flag bit that means secure for an edit and checked for a check.
    bool IsEditSecure() const { return (m_kindFlags & kEditSecure) != 0; }
    bool GetCheckState() const { return (m_kindFlags & kCheckChecked) != 0; }
    GFXTexture* GetListItemsBackgroundImage() const { return m_listItemsImage; }
    GFXTexture* GetListItemsBackgroundImageSelected() const { return m_listSelectedImage; }
    GFXColor GetListItemsBackgroundColorOdd() const { return m_listOddColor; }
    GFXColor GetListItemsBackgroundColorEven() const { return m_listEvenColor; }
    GFXColor GetListItemsBackgroundColorSelected() const { return m_listSelectedColor; }
    void SetListVerticalScrollBarWidth(float width) { m_scrollBarWidth = width; }
    float GetListVerticalScrollBarWidth() const { return m_scrollBarWidth; }
    void SetListVerticalScrollBarArrowHeight(float height) { m_scrollArrowHeight = height; }
    void SetListScrollBarBackgroundColor(GFXColor c) { m_scrollBackgroundColor = c; }
    void SetListScrollBarForegroundColor(GFXColor c) { m_scrollThumbColor = c; }
    void SetListScrollBarArrowColor(GFXColor c) { m_scrollArrowColor = c; }
    void SetListOnSelectionChangedAction(HUDAction* action) { m_kindAction1 = action; }
    void SetListFingerScrollVelocity(float velocity) { m_listScrollVelocity = velocity; }
    // Clamped to [0, 9999].
    void SetListFingerScrollingInertia(float inertia);
    float GetListFingerScrollingInertia() const { return m_listScrollInertia; }
    void EnableListSingleSelection(bool on) { SetKindFlag(kListSingleSelection, on); }
    void EnableListSmoothScrolling(bool on) { SetKindFlag(kListSmoothScrolling, on); }
    void EnableListMouseWheelHandling(bool on) { SetKindFlag(kListMouseWheel, on); }
    void EnableListSingleSelectionToggling(bool on) { SetKindFlag(kListToggleDisabled, !on); }
    // Disabling also deselects every row.
    void EnableListSelection(bool on);
    void EnableListFingerScrolling(bool on) { SetKindFlag(kListFingerScrolling, on); }
    void SetCheckState(bool checked) { SetKindFlag(kCheckChecked, checked); }
    void SetContainerClipChildren(bool clip) { SetKindFlag(kContainerClipChildren, clip); }

    // Actions: kind action 1 (button on-click, list selection, check on),
    // kind action 2 (button on-clicked, edit and slider on-changed, check
    // off) and the eight event actions by kEventType.
    HUDAction* GetKindAction(uint32_t which) const
    {
        return which == 1 ? m_kindAction1 : (which == 2 ? m_kindAction2 : nullptr);
    }
    void SetKindAction(uint32_t which, HUDAction* action);
    // Null for a type outside 1..8.
    HUDAction* GetEventAction(uint8_t type) const;
    void SetEventAction(uint8_t type, HUDAction* action);

    // Slider settings, thumb corners in the slider's unit frame for r, its
    // height-to-width ratio in pixels.
    void SetSliderRange(int16_t minimum, int16_t maximum) { m_sliderMin = minimum, m_sliderMax = maximum; }
    void SetSliderValue(int16_t value) { m_sliderValue = value; }
    void SetSliderType(uint8_t type) { m_progressType = type; }
    uint8_t GetSliderType() const { return m_progressType; }
    int16_t GetSliderMinimum() const { return m_sliderMin; }
    int16_t GetSliderMaximum() const { return m_sliderMax; }
    Vector2 GetSliderThumbBottomLeft(float r) const;
    Vector2 GetSliderThumbTopRight(float r) const;

    // Rows and columns; the list operations proper come with the list.
    uint32_t GetListItemCount() const { return m_listItems.GetCount(); }
    uint32_t GetListColumnCount() const { return m_listColumns.GetCount(); }
    const ListColumn& GetListColumnAt(uint32_t column) const { return m_listColumns[column]; }
    // 0 for a column at or past the count.
    float GetListColumnWidthAt(uint32_t column) const
    {
        return column < m_listColumns.GetCount() ? m_listColumns[column].width : 0.0f;
    }
    // The new column's index; -1 when the array cannot grow.
    int32_t AddListColumn();
    // Out-of-range columns are ignored.
    void SetListColumnWidthAt(uint32_t column, float width);
    void SetListColumnHAlignmentAt(uint32_t column, uint8_t alignment);
    void SetListColumnVAlignmentAt(uint32_t column, uint8_t alignment);
    // A row of one cell; its index, -1 when the array cannot grow.
    int32_t AddListItem(const String& text, GFXTexture* icon);
    // Out of range: ignored. Cell children are destroyed through the tree.
    void RemoveListItemAt(uint32_t row);
    void RemoveAllListItems();
    // Cells one row may have. Columns come from scripts as any 32-bit value;
    // without a bound the last one wrapped the count and a large one asked
    // for billions of cells.
    enum : uint32_t { kListMaxCells = 4096 };
    // Grows one of a row's cell arrays so that the column exists (empty
    // texts, null icons, null children). False, the cells as they were, for a
    // column at or past kListMaxCells or when memory runs out.
    template <typename T>
    static bool GrowListCells(Array<T, kMemCategoryHUD>& cells, uint32_t column)
    {
        const uint32_t count = cells.GetCount();
        if (column < count)
            return true;
        if (column >= kListMaxCells)
            return false;
        if (cells.AddEmpty(column + 1 - count, true) >= 0)
            return true;
        cells.RemoveAt(count, cells.GetCount() - count);
        return false;
    }
    // Cell setters: out-of-range rows are ignored, the row's cells grow up
    // to the column (at most kListMaxCells: a column past it changes
    // nothing), an equal value changes nothing. The child setter gives the old
    // child back to the roots; it refuses this list, one of its parents and
    // an element of another tree.
    void SetListItemTextAt(uint32_t row, uint32_t column, const String& text);
    void SetListItemIconAt(uint32_t row, uint32_t column, GFXTexture* icon);
    void SetListItemChildAt(uint32_t row, uint32_t column, HUDElement* child);
    // Empty for a missing row or cell.
    String GetListItemTextAt(uint32_t row, uint32_t column) const;
    // Null for a missing row or cell, or a cell without an icon.
    GFXTexture* GetListItemIconAt(uint32_t row, uint32_t column) const;
    // Whether the selection changed. Single selection clears the other rows
    // when selecting; a row whose selection is disabled is never selected.
    bool SelectListItemAt(uint32_t row, bool select);
    bool ToggleListItemSelectionAt(uint32_t row);
    void SelectAllListItems(bool select);
    // Disabling deselects the row.
    void SetListItemDisabledAt(uint32_t row, bool disabled);
    bool IsListItemSelectedAt(uint32_t row) const;
    uint32_t GetListSelectedItemCount() const;
    // The row of the (n+1)-th selected row, -1 when there is none.
    int32_t GetListSelectedItemAt(uint32_t n) const;
    float GetListFingerScrollVelocity() const { return m_listScrollVelocity; }
    // One row up or down, when the rows overflow the list.
    void ScrollListUp();
    void ScrollListDown();
    // A corner of one part of the list, in its unit frame (y up).
    Vector2 GetListPartCorner(uint8_t part, uint8_t corner) const;
    // Every cell referring to the child forgets it.
    void ClearListCellChild(HUDElement* child);
    float GetListVerticalScrollPos() const { return m_listScrollPosition; }
    float GetListVerticalScrollTarget() const { return m_listScrollTarget; }
    // 1 - 1 / (rows x row height) when the rows overflow the list, else 0.
    float GetListVerticalScrollMax() const;
    // Clamped to 0..maximum; the position follows at once unless smooth
    // scrolling is on. Stops finger inertia.
    void SetListVerticalScrollPos(float position);
    // The drawn frame's smooth-scrolling and finger-inertia step, timed by
    // the list's own clock; Advance takes the elapsed seconds instead.
    void UpdateListScrolling();
    void AdvanceListScrolling(float elapsed);
    // The first and last rows in view and the share of their height cut off
    // (fraction); -1 without rows.
    int32_t GetListFirstVisibleItem(float& fraction) const;
    int32_t GetListLastVisibleItem(float& fraction) const;

    void SetTextDisplayRange(uint16_t first, uint16_t count) { m_textDisplayStart = first, m_textDisplayCount = count; }

    HUDElement* GetParent() const { return m_parent; }
    uint32_t GetChildCount() const { return m_children.GetCount(); }
    HUDElement* GetChildAt(uint32_t index) const { return m_children[index]; }
    // For the tree's sorting.
    Array<HUDElement*, kMemCategoryHUD>& GetChildren() { return m_children; }
    // The walks over a tree (drawing, input, sorting, destruction) take a
    // stack frame per level, so no element sits deeper than this under its
    // root (a root is at level 1).
    enum : uint32_t { kMaxDepth = 256 };
    // Containers and lists only: elsewhere a warning and no change. A child
    // whose subtree would reach past kMaxDepth stays where it is, with a warning.
    void AddChild(HUDElement* child);
    void RemoveChild(HUDElement* child);

    // Lines of the text broken for the element's screen box; 0 without a
    // font, text or glyphs.
    uint32_t GetTextTotalLineCount() const;
    // From the origin point to the centre, in half sizes.
    Vector2 GetOriginOffset() const;
    // r: the tree's inverse viewport aspect (height over width).
    float ComputeAspectFactor(float r) const;
    Vector2 ComputeScreenSpacePoint(const Vector2& local, float r) const;
    // k starts at 1 and carries the aspect factor down the parents.
    Vector2 ComputeLocalPoint(const Vector2& screen, float r, float& k) const;

    // Each acts only with a tree that registers other.
    void MatchScreenSpaceCenter(const HUDElement* other);
    void MatchScreenSpaceBottomLeftCorner(const HUDElement* other);
    void MatchScreenSpaceTopLeftCorner(const HUDElement* other);
    void MatchScreenSpaceBottomRightCorner(const HUDElement* other);
    void MatchScreenSpaceTopRightCorner(const HUDElement* other);
    void MatchScreenSpaceWidth(const HUDElement* other);
    void MatchScreenSpaceHeight(const HUDElement* other);

private:
    // The HUD drawing reads the fields as they are.
    friend class RendererHUDManager;

    void SetKindFlag(uint8_t flag, bool on) { m_kindFlags = on ? (m_kindFlags | flag) : (m_kindFlags & ~flag); }
    // The furthest the cursor may stand: the text's end, but below the
    // 16-bit mark that means none (a text may be longer, or end on it).
    uint32_t EditCursorEnd() const
    {
        const uint32_t length = m_text.GetCharCount();
        return length < kNoEditCursor ? length : kNoEditCursor - 1u;
    }
    // Texts are equal by length and bytes: a script text may hold zero bytes.
    static bool SameText(const String& a, const String& b)
    {
        return a.GetCharCount() == b.GetCharCount() && std::memcmp(a.GetBuffer(), b.GetBuffer(), a.GetCharCount()) == 0;
    }
    // Floats compare exactly.
    template <typename T>
    void ChangeLayoutField(T& field, T value)
    {
        if (field == value)
            return;
        field = value;
        m_layoutValid = false;
    }
    void DropFocusIfFocused();
    void StopBeingVideoUser();
    void ReleaseResources();
    float GetInverseAspect() const;
    bool CanMatch(const HUDElement* other) const;
    void MatchScreenSpacePoint(const HUDElement* other, const Vector2& local);
    // A screen point in the parent's frame (the screen for a root).
    Vector2 ScreenToParentFrame(const Vector2& screen, float r) const;
    // The other's (1, 1) corner less its (-1, -1) corner, in the parent's
    // frame.
    Vector2 ScreenSpaceSpanOf(const HUDElement* other) const;
    // From the frame of the last cell holding a child to the list frame;
    // unchanged when no cell holds one.
    Vector2 CellToList(const Vector2& point) const;
    float GetSliderFraction() const;
    // -1 when it is not a child.
    int32_t FindChild(const HUDElement* child) const;
    // Takes the child out of the array only; false when it was not there.
    bool RemoveFromSiblings(HUDElement* child);
    // Through the tree that registers it, else only detached.
    void DestroyChild(HUDElement* child);

    uint32_t m_sortIndex = 0;
    uint32_t m_flags = kFlagVisible;
    Vector2 m_position;
    Vector2 m_size;
    float m_rotation = 0.0f;
    uint8_t m_origin = kOriginCenter;
    uint8_t m_kind = 0;
    uint8_t m_opacity = 255;
    uint8_t m_fillMode = 0;
    uint8_t m_blendMode = 0;
    uint8_t m_shapeType = 0;
    uint16_t m_editCursor = 0;
    float m_cornerRadius = 0.05f;
    float m_ellipseMinAngle = 0.0f;
    float m_ellipseMaxAngle = kTwoPi;
    String m_text;
    GFXTexture* m_backgroundImage = nullptr; // held
    GFXTexture* m_icon = nullptr;            // held
    GFXTexture* m_secondIcon = nullptr;      // held
    HUDElement* m_parent = nullptr;
    HUDTree* m_tree;
    Array<HUDElement*, kMemCategoryHUD> m_children;
    GFXColor m_backgroundColor = 0x444444CC;
    GFXColor m_foregroundColor = 0xFFFFFFFF;
    GFXColor m_borderColor = 0x000000FF;
    MOVMovie* m_movie = nullptr; // held
    Vector2 m_uvOffset;
    Vector2 m_uvScale = Vector2(1.0f, 1.0f);
    uint8_t m_addressingU = kAddressingModeClamp;
    uint8_t m_addressingV = kAddressingModeClamp;
    uint8_t m_progressValue = 0;
    uint8_t m_progressType = kLeftToRight;
    uint8_t m_hAlignment = 0;
    uint8_t m_vAlignment = 0;
    int16_t m_sliderMin = 0;
    int16_t m_sliderMax = 255;
    int16_t m_sliderValue = 0;
    float m_listIconsHeight = 1.0f;
    float m_textHeight = 0.5f;
    float m_letterSpacing = 0.05f;
    float m_lineSpacing = 0.05f;
    float m_textLeftMargin = 0.0f;
    float m_textRightMargin = 0.0f;
    uint16_t m_textDisplayStart = 0;
    uint16_t m_textDisplayCount = kAllCharacters;
    uint16_t m_editMaxLength = kDefaultEditMaxLength;
    uint8_t m_textCase = 0;
    uint8_t m_zOrder = kDefaultZOrder;
    uint16_t m_textMarks[2] = {kNoTextMark, kNoTextMark};
    GFXFont* m_font = nullptr;                     // held
    GFXTexture* m_listItemsImage = nullptr;         // held
    GFXColor m_listOddColor = 0x444444CC;
    GFXColor m_listEvenColor = 0x444444CC;
    GFXTexture* m_listSelectedImage = nullptr;      // held
    GFXColor m_listSelectedColor = 0x444444FF;
    GFXColor m_listSelectedTextColor = 0xFFFF00FF;
    float m_listItemsHeight = 0.125f;
    Array<ListItem, kMemCategoryHUD> m_listItems;
    Array<ListColumn, kMemCategoryHUD> m_listColumns;
    float m_listScrollTarget = 0.0f;
    float m_listScrollPosition = 0.0f;
    float m_listScrollVelocity = 0.0f;
    float m_scrollBarWidth = 0.05f;
    float m_scrollArrowHeight = 0.05f;
    GFXTexture* m_scrollBarImages[kScrollBarImageCount] = {}; // held
    float m_listScrollInertia = 0.0f;
    uint8_t m_kindFlags = 0;
    uint8_t m_textEncoding = kEncodingASCII;
    uint8_t m_textDirection = 0;
    uint8_t m_filteringMode = kFilteringModeBilinearNoMipmaps;
    GFXColor m_scrollBackgroundColor = 0x000000FF;
    GFXColor m_scrollThumbColor = 0x666666FF;
    GFXColor m_scrollArrowColor = 0x555555FF;
    Timer m_listScrollClock;
    GFXRenderMap* m_renderMap = nullptr; // held
    GFXPixelMap* m_pixelMap = nullptr;   // held
    // Stands for the renderer's layout record: whether it is still current.
    bool m_layoutValid = false;
    HUDAction* m_kindAction1 = nullptr;
    HUDAction* m_kindAction2 = nullptr;
    HUDAction* m_eventActions[kEventTypeCount] = {};
    WaveModifier* m_opacityWave = nullptr;
    // AddUser succeeded: only then does leaving kind 10 remove a user.
    bool m_videoUser = false;
};

} // namespace EngineCore
} // namespace Orrery
