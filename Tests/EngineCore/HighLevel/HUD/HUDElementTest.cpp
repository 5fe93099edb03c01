#include "EngineCore/HighLevel/HUD/HUDElement.h"

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"
#include "HUDFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

class HUDElementTest : public HUDFixture::Test
{
};

void ExpectPoint(const Vector2& actual, float x, float y)
{
    EXPECT_NEAR(actual.x, x, 1e-5f);
    EXPECT_NEAR(actual.y, y, 1e-5f);
}

TEST_F(HUDElementTest, NewElementIsVisibleInactiveAndTakesItsDefaults)
{
    HUDElement element;
    EXPECT_EQ(element.GetFlags(), uint32_t(HUDElement::kFlagVisible));
    EXPECT_EQ(element.GetKind(), 0);
    EXPECT_EQ(element.GetZOrder(), 127);
    EXPECT_EQ(element.GetOpacity(), 255);
    EXPECT_EQ(element.GetBackgroundColor(), 0x444444CCu);
    EXPECT_EQ(element.GetForegroundColor(), 0xFFFFFFFFu);
    EXPECT_EQ(element.GetBorderColor(), 0x000000FFu);
    EXPECT_EQ(element.GetListItemsForegroundColorSelected(), 0xFFFF00FFu);
    EXPECT_EQ(element.GetEditMaxLength(), 1024);
    EXPECT_EQ(element.GetEditCursor(), 0);
    EXPECT_EQ(element.GetTextDisplayCount(), 0xFFFF);
    EXPECT_FLOAT_EQ(element.GetCornerRadius(), 0.05f);
    EXPECT_FLOAT_EQ(element.GetEllipseMaxAngle(), 6.2831855f);
    EXPECT_FLOAT_EQ(element.GetTextHeight(), 0.5f);
    EXPECT_FLOAT_EQ(element.GetListItemsHeight(), 0.125f);
    EXPECT_EQ(element.GetAddressingModeU(), 1);
    EXPECT_EQ(element.GetFilteringMode(), 4);
    ExpectPoint(element.GetBackgroundUVScale(), 1.0f, 1.0f);
    EXPECT_EQ(element.GetListColumnCount(), 0u);
    EXPECT_EQ(element.GetTree(), nullptr);
}

TEST_F(HUDElementTest, SetKindAddsTheFlagsOfInteractiveKindsAndKeepsEarlierOnes)
{
    const uint32_t active = HUDElement::kFlagActive, focusable = active | HUDElement::kFlagFocusable;
    struct Case
    {
        uint8_t kind;
        uint32_t added;
    } cases[] = {{1, active}, {2, focusable}, {3, focusable}, {4, 0}, {5, 0}, {6, focusable}, {7, 0},
                 {8, 0},      {11, focusable}, {12, 0},        {14, 0}, {15, focusable}, {9, 0}, {200, 0}};
    for (const Case& c : cases)
    {
        HUDElement element;
        element.SetKind(c.kind);
        EXPECT_EQ(element.GetFlags(), HUDElement::kFlagVisible | c.added) << int(c.kind);
    }
    HUDElement button;
    button.SetKind(HUDElement::kComponentTypeButton);
    button.SetKind(HUDElement::kComponentTypeLabel);
    EXPECT_TRUE(button.HasFlags(focusable));
}

TEST_F(HUDElementTest, ListKindHasOneColumnAndLosesRowsAndColumnsWhenLeft)
{
    HUDElement* list = New(HUDElement::kComponentTypeList);
    ASSERT_EQ(list->GetListColumnCount(), 1u);
    EXPECT_FLOAT_EQ(list->GetListColumnAt(0).width, 1.0f);
    EXPECT_TRUE(list->HasFlags(HUDElement::kFlagActive | HUDElement::kFlagFocusable));
    list->AddListColumn();
    HUDElement* cell = New(HUDElement::kComponentTypeLabel);
    ASSERT_EQ(list->AddListItem("a", nullptr), 0);
    list->SetListItemChildAt(0, 1, cell);
    EXPECT_EQ(cell->GetParent(), list);

    list->SetKind(HUDElement::kComponentTypeLabel);
    EXPECT_EQ(list->GetListItemCount(), 0u);
    EXPECT_EQ(list->GetListColumnCount(), 0u);
    // Removing the row destroyed its cell child.
    EXPECT_FALSE(m_tree->IsElementRegistered(cell));
    EXPECT_EQ(list->GetChildCount(), 0u);
    list->SetKind(HUDElement::kComponentTypeList);
    EXPECT_EQ(list->GetListColumnCount(), 1u);
}

TEST_F(HUDElementTest, SetListColumnWidthAtPastTheLastColumnChangesNothing)
{
    // The index comes from script data; writing past the array corrupted memory.
    HUDElement* list = New(HUDElement::kComponentTypeList);
    list->SetListColumnWidthAt(1, 0.5f);
    list->SetListColumnWidthAt(0xFFFFFFFFu, 0.5f);
    list->SetListColumnHAlignmentAt(3, 2);
    ASSERT_EQ(list->GetListColumnCount(), 1u);
    EXPECT_FLOAT_EQ(list->GetListColumnAt(0).width, 1.0f);
    list->SetListColumnWidthAt(0, 0.25f);
    EXPECT_FLOAT_EQ(list->GetListColumnAt(0).width, 0.25f);
}

struct VideoCalls
{
    bool answer = true;
    std::vector<bool> calls; // true: AddTextureUser, false: RemoveTextureUser
};

bool RecordVideoCall(bool add, void* data)
{
    VideoCalls* calls = static_cast<VideoCalls*>(data);
    calls->calls.push_back(add);
    return calls->answer;
}

TEST_F(HUDElementTest, CameraKindCountsAsAVideoUserWhileItHasThatKind)
{
    VideoCalls calls;
    VIDDevice::SetTextureUserCallRecorder(RecordVideoCall, &calls);
    VIDDevice* video = m_kernel->GetVIDDevice();
    HUDElement* camera = New(HUDElement::kComponentTypeCamera);
    EXPECT_TRUE(camera->IsVideoUser());
    EXPECT_EQ(video->GetTextureUserCount(), 1u);
    EXPECT_TRUE(video->IsCaptureRunning());
    camera->SetKind(HUDElement::kComponentTypePicture);
    EXPECT_EQ(video->GetTextureUserCount(), 0u);
    EXPECT_FALSE(video->IsCaptureRunning());
    camera->SetKind(HUDElement::kComponentTypeCamera);
    m_tree->DestroyElement(camera);
    EXPECT_EQ(calls.calls, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(video->GetTextureUserCount(), 0u);

    // A refused user is not removed later.
    calls = VideoCalls();
    calls.answer = false;
    m_tree->DestroyElement(New(HUDElement::kComponentTypeCamera));
    EXPECT_EQ(calls.calls, std::vector<bool>{true});
    VIDDevice::SetTextureUserCallRecorder(nullptr, nullptr);
    // The device alone has no camera.
    EXPECT_FALSE(video->AddTextureUser());
    EXPECT_EQ(video->GetTextureUserCount(), 0u);
}

TEST_F(HUDElementTest, AddChildOnANonContainerWarnsAndChangesNothing)
{
    HUDElement* label = New(HUDElement::kComponentTypeLabel);
    HUDElement* other = New(HUDElement::kComponentTypePicture);
    LogCapture::Clear();
    label->AddChild(other);
    label->RemoveChild(other);
    EXPECT_EQ(Warnings(),
              (std::vector<std::string>{"Trying to add a child to an element that is not a container",
                                        "Trying to remove a child from an element that is not a container"}));
    EXPECT_EQ(label->GetChildCount(), 0u);
    EXPECT_EQ(other->GetParent(), nullptr);
    EXPECT_EQ(Roots(), (std::vector<HUDElement*>{label, other}));
}

TEST_F(HUDElementTest, AddChildMovesAChildOnceAndRemoveChildMakesItARootByZOrder)
{
    HUDElement* first = New(HUDElement::kComponentTypeContainer);
    HUDElement* second = New(HUDElement::kComponentTypeList);
    HUDElement* low = New(HUDElement::kComponentTypeLabel);
    HUDElement* child = New(HUDElement::kComponentTypeLabel);
    low->SetZOrder(10);
    first->AddChild(child);
    second->AddChild(child);
    second->AddChild(child);
    EXPECT_EQ(first->GetChildCount(), 0u);
    ASSERT_EQ(second->GetChildCount(), 1u);
    EXPECT_EQ(child->GetParent(), second);
    EXPECT_EQ(Roots(), (std::vector<HUDElement*>{low, first, second}));

    child->SetZOrder(50);
    second->RemoveChild(child);
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(second->GetChildCount(), 0u);
    EXPECT_EQ(Roots(), (std::vector<HUDElement*>{low, child, first, second}));
}

TEST_F(HUDElementTest, AddingAnAncestorAsAChildIsRefused)
{
    // Script data could loop the tree; the walks up the parents never ended.
    HUDElement* outer = New(HUDElement::kComponentTypeContainer);
    HUDElement* inner = New(HUDElement::kComponentTypeContainer);
    outer->AddChild(inner);
    inner->AddChild(outer);
    inner->AddChild(inner);
    EXPECT_EQ(outer->GetParent(), nullptr);
    EXPECT_EQ(inner->GetChildCount(), 0u);
    EXPECT_EQ(Roots(), std::vector<HUDElement*>{outer});
}

// Drawing, input, sorting and destruction took a stack frame per level, so a
// script that nested containers a million deep crashed the runtime.
TEST_F(HUDElementTest, NestingStopsAtTheDepthLimitWithAWarning)
{
    HUDElement* root = New(HUDElement::kComponentTypeContainer);
    HUDElement* deepest = root;
    LogCapture::Clear();
    for (uint32_t level = 2; level <= HUDElement::kMaxDepth + 10; ++level)
    {
        HUDElement* child = New(HUDElement::kComponentTypeContainer);
        deepest->AddChild(child);
        if (child->GetParent() != deepest)
        {
            EXPECT_EQ(level, HUDElement::kMaxDepth + 1u);
            m_tree->DestroyElement(child);
            break;
        }
        deepest = child;
    }
    EXPECT_EQ(Warnings(), std::vector<std::string>{"Trying to nest HUD components deeper than 256 levels"});

    // Two levels that would hang below the deepest but one, whole: refused
    // by the height of what is moved.
    HUDElement* pair = New(HUDElement::kComponentTypeContainer);
    HUDElement* leaf = New(HUDElement::kComponentTypeLabel);
    pair->AddChild(leaf);
    deepest->GetParent()->AddChild(pair);
    EXPECT_EQ(pair->GetParent(), nullptr);
    deepest->GetParent()->AddChild(leaf);
    EXPECT_EQ(leaf->GetParent(), deepest->GetParent());
    m_tree->DestroyElement(root);
    EXPECT_EQ(Roots(), std::vector<HUDElement*>{pair});
}

TEST_F(HUDElementTest, AChildTakenOutOfAListLeavesItsCell)
{
    HUDElement* list = New(HUDElement::kComponentTypeList);
    HUDElement* child = New(HUDElement::kComponentTypeLabel);
    ASSERT_EQ(list->AddListItem("row", nullptr), 0);
    list->SetListItemChildAt(0, 0, child);
    list->RemoveChild(child);
    // The row's removal must not destroy an element that is a root now.
    list->RemoveListItemAt(0);
    EXPECT_TRUE(m_tree->IsElementRegistered(child));
    EXPECT_EQ(child->GetParent(), nullptr);
}

TEST_F(HUDElementTest, HidingDeactivatingEmptyingOrFadingTheFocusedElementDropsTheFocus)
{
    struct Case
    {
        const char* name;
        void (*change)(HUDElement*);
        bool dropped;
    } cases[] = {
        {"hidden", [](HUDElement* e) { e->SetVisible(false); }, true},
        {"inactive", [](HUDElement* e) { e->SetActive(false); }, true},
        {"opacity 0", [](HUDElement* e) { e->SetOpacity(0); }, true},
        {"size (0, 0)", [](HUDElement* e) { e->SetSize(Vector2(0.0f, 0.0f)); }, true},
        {"size (0, 0.1)", [](HUDElement* e) { e->SetSize(Vector2(0.0f, 0.1f)); }, false},
        {"opacity 1", [](HUDElement* e) { e->SetOpacity(1); }, false},
        {"shown", [](HUDElement* e) { e->SetVisible(true); }, false},
    };
    for (const Case& c : cases)
    {
        HUDElement* button = New(HUDElement::kComponentTypeButton);
        button->SetSize(Vector2(0.5f, 0.5f));
        ASSERT_TRUE(m_tree->SetFocus(button));
        c.change(button);
        EXPECT_EQ(m_tree->GetFocusedElement() == nullptr, c.dropped) << c.name;
        // The same change to another element leaves the focus alone.
        HUDElement* focused = New(HUDElement::kComponentTypeButton);
        ASSERT_TRUE(m_tree->SetFocus(focused));
        HUDElement* other = New(HUDElement::kComponentTypeButton);
        other->SetSize(Vector2(0.5f, 0.5f));
        c.change(other);
        EXPECT_EQ(m_tree->GetFocusedElement(), focused) << c.name;
    }
}

TEST_F(HUDElementTest, ResourceSettersHoldOneReferenceAndShareTheIconField)
{
    GFXTexture* a = Memory::New<GFXTexture>(kMemCategoryTextures);
    GFXTexture* b = Memory::New<GFXTexture>(kMemCategoryTextures);
    HUDElement* check = New(HUDElement::kComponentTypeCheck);
    check->SetBackgroundImage(a);
    check->SetBackgroundImage(a);
    check->SetCheckCheckedIcon(a);
    EXPECT_EQ(a->GetReferenceCount(), 3u);
    check->SetSliderThumbImage(b);
    EXPECT_EQ(check->GetIcon(), b);
    EXPECT_EQ(a->GetReferenceCount(), 2u);
    check->SetListScrollBarImage(HUDElement::kScrollThumbBottom, b);
    check->SetListScrollBarImage(HUDElement::kScrollBarImageCount, b);
    EXPECT_EQ(b->GetReferenceCount(), 3u);
    m_tree->DestroyElement(check);
    EXPECT_EQ(a->GetReferenceCount(), 1u);
    EXPECT_EQ(b->GetReferenceCount(), 1u);
    a->Release();
    b->Release();
}

TEST_F(HUDElementTest, EditSettersInvalidateTheLayoutOnlyOnRealChanges)
{
    HUDElement* edit = New(HUDElement::kComponentTypeEdit);
    edit->SetLayoutValid();
    edit->SetEditSecure(false);
    edit->SetEditTextEncoding(HUDElement::kEncodingASCII);
    edit->SetSize(Vector2(0.0f, 0.0f));
    EXPECT_TRUE(edit->IsLayoutValid());
    edit->SetEditSecure(true);
    EXPECT_FALSE(edit->IsLayoutValid());
    EXPECT_EQ(edit->GetKindFlags(), HUDElement::kEditSecure);
    edit->SetLayoutValid();
    edit->SetEditTextEncoding(HUDElement::kEncodingUTF8);
    EXPECT_FALSE(edit->IsLayoutValid());
}

TEST_F(HUDElementTest, OpacityWaveModifierIsMadeOnFirstUseAndOverwritten)
{
    HUDElement* label = New(HUDElement::kComponentTypeLabel);
    EXPECT_EQ(label->GetOpacityWaveModifier(), nullptr);
    label->SetOpacityWaveModifier(HUDElement::kWaveTypeSinus, 0.5f, 0.25f, 0.0f, 2.0f);
    const HUDElement::WaveModifier* wave = label->GetOpacityWaveModifier();
    ASSERT_NE(wave, nullptr);
    label->SetOpacityWaveModifier(HUDElement::kWaveTypeSquare, 1.0f, 0.5f, 0.1f, 3.0f);
    EXPECT_EQ(label->GetOpacityWaveModifier(), wave);
    EXPECT_EQ(wave->type, uint32_t(HUDElement::kWaveTypeSquare));
    EXPECT_FLOAT_EQ(wave->frequency, 3.0f);

    HUDElement* other = New(HUDElement::kComponentTypeLabel);
    Memory::FailAllocationsAfter(0);
    other->SetOpacityWaveModifier(HUDElement::kWaveTypeSinus, 0.5f, 0.25f, 0.0f, 2.0f);
    Memory::FailAllocationsAfter(-1);
    EXPECT_EQ(other->GetOpacityWaveModifier(), nullptr);
}

TEST_F(HUDElementTest, FingerScrollingInertiaIsClamped)
{
    HUDElement list;
    const float cases[][2] = {{-1.0f, 0.0f}, {20000.0f, 9999.0f}, {12.5f, 12.5f}, {NAN, 0.0f}};
    for (const auto& c : cases)
    {
        list.SetListFingerScrollingInertia(c[0]);
        EXPECT_FLOAT_EQ(list.GetListFingerScrollingInertia(), c[1]);
    }
}

TEST_F(HUDElementTest, RotationStaysInsideTwoPi)
{
    HUDElement element;
    const float cases[][2] = {{7.0f, 7.0f - 6.2831855f}, {-7.0f, -7.0f + 6.2831855f}, {1.0f, 1.0f}, {6.2831855f, 0.0f}};
    for (const auto& c : cases)
    {
        element.SetRotation(c[0]);
        EXPECT_NEAR(element.GetRotation(), c[1], 1e-5f) << c[0];
    }
}

TEST_F(HUDElementTest, OriginOffsetsPointToTheCentre)
{
    const float cases[][3] = {{0, 0, 0},  {1, 1, 0},  {2, -1, 0}, {3, 0, -1}, {4, 0, 1},
                              {5, 1, -1}, {6, -1, -1}, {7, 1, 1},  {8, -1, 1}, {9, 0, 0}};
    for (const auto& c : cases)
    {
        HUDElement element;
        element.SetOrigin(static_cast<uint8_t>(c[0]));
        ExpectPoint(element.GetOriginOffset(), c[1], c[2]);
    }
}

TEST_F(HUDElementTest, RootMapsItsLocalFrameToTheScreenAndBack)
{
    HUDElement* root = New(HUDElement::kComponentTypePicture);
    root->SetSize(Vector2(1.0f, 0.5f));
    root->SetOrigin(HUDElement::kOriginBottomLeft);
    ExpectPoint(root->ComputeScreenSpacePoint(Vector2(1.0f, 1.0f), 1.0f), 1.0f, 0.5f);
    ExpectPoint(root->ComputeScreenSpacePoint(Vector2(0.0f, 0.0f), 1.0f), 0.5f, 0.25f);
    float k = 1.0f;
    ExpectPoint(root->ComputeLocalPoint(Vector2(0.5f, 0.25f), 1.0f, k), 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(k, 0.5f);
}

TEST_F(HUDElementTest, AspectInvariantWidthIsMeasuredInHeightUnits)
{
    HUDElement* root = New(HUDElement::kComponentTypePicture);
    root->SetSize(Vector2(0.5f, 0.5f));
    auto span = [&](float r) {
        return root->ComputeScreenSpacePoint(Vector2(1.0f, 0.0f), r).x -
               root->ComputeScreenSpacePoint(Vector2(-1.0f, 0.0f), r).x;
    };
    EXPECT_NEAR(span(0.75f), 0.5f, 1e-6f);
    root->SetFlag(HUDElement::kFlagAspectInvariant, true);
    EXPECT_NEAR(span(0.75f), 0.375f, 1e-6f);
    EXPECT_NEAR(root->ComputeAspectFactor(0.75f), 0.5f / 0.375f, 1e-5f);
}

TEST_F(HUDElementTest, NestedFramesMapBackToTheSameLocalPoint)
{
    HUDElement* outer = New(HUDElement::kComponentTypeContainer);
    outer->SetPosition(Vector2(0.2f, -0.3f));
    outer->SetSize(Vector2(1.2f, 0.8f));
    outer->SetFlag(HUDElement::kFlagAspectInvariant, true);
    HUDElement* inner = New(HUDElement::kComponentTypeContainer);
    outer->AddChild(inner);
    inner->SetPosition(Vector2(-0.5f, 0.25f));
    inner->SetSize(Vector2(0.5f, 1.5f));
    inner->SetOrigin(HUDElement::kOriginTopRight);
    inner->SetFlag(HUDElement::kFlagAspectInvariant, true);
    const float r = 0.75f;
    const Vector2 points[] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {-1.0f, 0.5f}, {0.3f, -0.9f}};
    for (const Vector2& q : points)
    {
        float k = 1.0f;
        ExpectPoint(inner->ComputeLocalPoint(inner->ComputeScreenSpacePoint(q, r), r, k), q.x, q.y);
    }
    // A zero size maps to 0 rather than to infinity.
    inner->SetSize(Vector2(0.0f, 0.0f));
    float k = 1.0f;
    ExpectPoint(inner->ComputeLocalPoint(Vector2(0.5f, 0.5f), r, k), 0.0f, 0.0f);
}

TEST_F(HUDElementTest, ListChildrenInCellsMapThroughTheLastCellsColumn)
{
    HUDElement* list = New(HUDElement::kComponentTypeList);
    list->SetSize(Vector2(2.0f, 2.0f));
    list->AddListColumn();
    list->SetListColumnWidthAt(0, 0.5f);
    list->SetListColumnWidthAt(1, 0.5f);
    HUDElement* child = New(HUDElement::kComponentTypeLabel);
    child->SetSize(Vector2(2.0f, 2.0f));
    list->AddChild(child);
    // A child outside the cells is placed in the list frame itself.
    ExpectPoint(child->ComputeScreenSpacePoint(Vector2(0.0f, 0.0f), 1.0f), 0.0f, 0.0f);
    ASSERT_EQ(list->AddListItem("a", nullptr), 0);
    ASSERT_EQ(list->AddListItem("b", nullptr), 1);
    list->SetListItemChildAt(1, 1, child);
    // x: (1 - 0.05) (2 x 0.5 + 0.5 (0 + 1)) - 1; y: 0.125 (0 + 1), unscrolled.
    ExpectPoint(child->ComputeScreenSpacePoint(Vector2(0.0f, 0.0f), 1.0f), 0.425f, 0.125f);
}

TEST_F(HUDElementTest, MatchingPlacesTheOriginPointOnTheOthersPoint)
{
    HUDElement* target = New(HUDElement::kComponentTypePicture);
    target->SetPosition(Vector2(0.4f, -0.2f));
    target->SetSize(Vector2(0.6f, 0.4f));
    HUDElement* mover = New(HUDElement::kComponentTypePicture);
    mover->SetSize(Vector2(0.2f, 0.2f));
    mover->SetOrigin(HUDElement::kOriginTopLeft);
    mover->MatchScreenSpaceCenter(target);
    ExpectPoint(mover->ComputeScreenSpacePoint(Vector2(-1.0f, 1.0f), 1.0f), 0.4f, -0.2f);

    // Inside a container the point is taken into the parent's frame.
    HUDElement* box = New(HUDElement::kComponentTypeContainer);
    box->SetPosition(Vector2(-0.5f, 0.5f));
    box->SetSize(Vector2(0.5f, 0.5f));
    box->AddChild(mover);
    mover->MatchScreenSpaceTopRightCorner(target);
    ExpectPoint(mover->ComputeScreenSpacePoint(Vector2(-1.0f, 1.0f), 1.0f), 0.7f, 0.0f);
    mover->MatchScreenSpaceWidth(target);
    mover->MatchScreenSpaceHeight(target);
    ExpectPoint(mover->GetSize(), 0.6f / 0.25f, 0.4f / 0.25f);

    // An element of no tree of ours is not matched.
    HUDElement stranger;
    const Vector2 before = mover->GetPosition();
    mover->MatchScreenSpaceCenter(&stranger);
    ExpectPoint(mover->GetPosition(), before.x, before.y);
}

TEST_F(HUDElementTest, EachMatchTakesItsOwnPointOfTheOther)
{
    HUDElement* target = New(HUDElement::kComponentTypePicture);
    target->SetPosition(Vector2(0.4f, -0.2f));
    target->SetSize(Vector2(0.6f, 0.4f));
    HUDElement* mover = New(HUDElement::kComponentTypePicture);
    struct Case
    {
        void (HUDElement::*match)(const HUDElement*);
        float x, y;
    } cases[] = {
        {&HUDElement::MatchScreenSpaceBottomLeftCorner, 0.1f, -0.4f},
        {&HUDElement::MatchScreenSpaceTopLeftCorner, 0.1f, 0.0f},
        {&HUDElement::MatchScreenSpaceBottomRightCorner, 0.7f, -0.4f},
        {&HUDElement::MatchScreenSpaceTopRightCorner, 0.7f, 0.0f},
        {&HUDElement::MatchScreenSpaceCenter, 0.4f, -0.2f},
    };
    for (const Case& c : cases)
    {
        (mover->*c.match)(target);
        ExpectPoint(mover->GetPosition(), c.x, c.y);
    }
}

TEST_F(HUDElementTest, SliderThumbFollowsTheValueInEachDirection)
{
    struct Case
    {
        uint8_t type;
        int16_t value;
        Vector2 bottomLeft, topRight;
    } cases[] = {
        {HUDElement::kLeftToRight, 100, {0.375f, 0.0f}, {0.625f, 1.0f}},
        {HUDElement::kRightToLeft, 100, {0.375f, 0.0f}, {0.625f, 1.0f}},
        {HUDElement::kLeftToRight, 0, {0.0f, 0.0f}, {0.25f, 1.0f}},
        {HUDElement::kRightToLeft, 0, {0.75f, 0.0f}, {1.0f, 1.0f}},
        {HUDElement::kBottomToTop, 200, {0.0f, -3.0f}, {1.0f, 1.0f}},
        {HUDElement::kTopToBottom, 200, {0.0f, 0.0f}, {1.0f, 4.0f}},
        {9, 100, {0.0f, 0.0f}, {1.0f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        HUDElement slider;
        slider.SetSliderRange(0, 200);
        slider.SetSliderType(c.type);
        slider.SetSliderValue(c.value);
        ExpectPoint(slider.GetSliderThumbBottomLeft(0.25f), c.bottomLeft.x, c.bottomLeft.y);
        ExpectPoint(slider.GetSliderThumbTopRight(0.25f), c.topRight.x, c.topRight.y);
    }
}

TEST_F(HUDElementTest, SliderWithAnEmptyRangePutsItsThumbAtTheStart)
{
    // Minimum equal to maximum divided by zero and placed the thumb nowhere.
    for (uint8_t type : {HUDElement::kLeftToRight, HUDElement::kRightToLeft})
    {
        HUDElement slider;
        slider.SetSliderRange(40, 40);
        slider.SetSliderValue(40);
        slider.SetSliderType(type);
        ExpectPoint(slider.GetSliderThumbBottomLeft(0.25f), 0.0f, 0.0f);
        ExpectPoint(slider.GetSliderThumbTopRight(0.25f), 0.25f, 1.0f);
    }
}

TEST_F(HUDElementTest, TextLineCountBreaksTheTextForTheElementsBox)
{
    GFXFont* font = Memory::New<GFXFont>(kMemCategoryTextures);
    font->SetBitmap(GFXFont::kKindBitmap, nullptr, nullptr, 1.0f);
    HUDElement* label = New(HUDElement::kComponentTypeLabel);
    label->SetSize(Vector2(1.0f, 1.0f));
    label->SetEditText("ab ab ab");
    EXPECT_EQ(label->GetTextTotalLineCount(), 0u);
    label->SetLabelFont(font);
    EXPECT_EQ(font->GetReferenceCount(), 2u);
    // Glyphs a full line unit wide: a square box fits three at this height.
    label->SetTextLetterSpacing(0.0f);
    label->SetTextHeight(1.0f / 3.0f);
    EXPECT_EQ(label->GetTextTotalLineCount(), 3u);
    label->SetSize(Vector2(10.0f, 1.0f));
    EXPECT_EQ(label->GetTextTotalLineCount(), 1u);
    label->SetEditText("");
    EXPECT_EQ(label->GetTextTotalLineCount(), 0u);
    m_tree->DestroyElement(label);
    EXPECT_EQ(font->GetReferenceCount(), 1u);
    font->Release();
}

} // namespace
