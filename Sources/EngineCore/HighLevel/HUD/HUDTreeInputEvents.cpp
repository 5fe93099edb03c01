/*
 * Turns the input state held in m_input into script events for AI models. SendMappedInputEvents
 * picks the route: with no mappings, SendInputEventsToUser walks the state and the SendOn methods
 * pack float arrays that leave through SendToUser. Once a mapping exists, SendMappedEvent instead
 * tests each mapping against the same state and messages one named model on the user, its main
 * object or its main camera. The routes share handler names but not argument lists, so a handler
 * written for one can misread the other. The state must be filled in before either route runs,
 * since both only read it.
 */
#include "HUDTree.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/AI/MessageRecord.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/INPDevice.h"
#include "EngineCore/Kernel/Kernel.h"

#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// These values travel in the top byte of a mapping's kindAndFilter, so they must fit in eight
// bits. Value 3 has no entry, and SendMappedEvent drops it through its default case.
enum HUDInputEventKind : uint32_t
{
    kHUDEventMouseMove = 0,
    kHUDEventMouseButtonDown = 1,
    kHUDEventMouseButtonUp = 2,
    kHUDEventKeyDown = 4,
    kHUDEventKeyUp = 5,
    kHUDEventJoypadStickMove = 6,
    kHUDEventJoypadButtonDown = 7,
    kHUDEventJoypadButtonUp = 8
};
// A destination outside these three finds no model in SendMappedEvent, so its event is dropped.
enum HUDInputDestination : uint32_t
{
    kHUDDestinationMainCamera = 0,
    kHUDDestinationMainObject = 1,
    kHUDDestinationUser = 255
};
const uint32_t kHUDEventButtonsSent = 5;
// Each slot takes three numbers, so a touch change carries 15.
const uint32_t kHUDTouchSlotsSent = 5;
const float kHUDEventSmallestPressure = 1e-6f;
// Compared with the squared length, so a ray no longer than about 1e-5 counts as having no
// direction.
const float kHUDEventRaySmallest = 1e-10f;

// The unit direction of the ray, zero when it has no length.
Vector3 HUDRayDirection(const Vector3& start, const Vector3& end)
{
    const Vector3 d = end - start;
    const float squared = d.LengthSquared();
    return squared > kHUDEventRaySmallest ? d * (1.0f / std::sqrt(squared)) : Vector3();
}

// The handler exists and the engine may call it.
bool HUDHandlesEvent(const AIModel* model, const char* handler)
{
    // The index has no value until the search succeeds; the order of the && tests keeps it from
    // being read before that.
    uint32_t index;
    // The length counts the terminating zero: "onMouseMove" gives 12.
    const uint32_t length = static_cast<uint32_t>(std::strlen(handler)) + 1;
    return model && model->SearchHandlerIndex(handler, length, index) &&
           (model->GetHandlers().GetValueAt(index).flags & AIHandler::kFlagCustomEvent) == 0;
}

// Returns the first model whose name matches, skipping instances that have no model. A missing
// controller or an unknown name gives null.
const AIModel* HUDFindModel(const AIController* controller, const String& name)
{
    if (!controller)
        return nullptr;
    for (uint32_t i = 0; i < controller->GetAIInstanceCount(); ++i)
    {
        const AIModel* model = controller->GetAIInstanceAt(i)->GetModel();
        if (model && model->GetName() == name)
            return model;
    }
    return nullptr;
}

// Pointer position, then the ray: what button and move events carry.
uint32_t HUDPutRay(float* out, const Vector3& start, const Vector3& end)
{
    // The caller must leave room for six floats at out. The returned 6 lets it add the ray to its
    // own count.
    const Vector3 d = HUDRayDirection(start, end);
    out[0] = start.x, out[1] = start.y, out[2] = start.z;
    out[3] = d.x, out[4] = d.y, out[5] = d.z;
    return 6;
}
} // namespace

// Each mapping ties one kind of event to one model. No check is made here for an equal mapping
// already added.
bool HUDTree::AddInputEventMapping(uint32_t kind, uint32_t filter, uint32_t destination, const char* model)
{
    InputEventMapping mapping;
    // Kind sits in the top 8 bits and filter in the lower 24: kind 4 with filter 65 packs to
    // 0x04000041. The mask keeps a large filter from spilling into the kind.
    mapping.kindAndFilter = (kind << 24) | (filter & 0x00FFFFFFu);
    mapping.destination = destination;
    mapping.model = String(model ? model : "");
    // A negative result from Add is reported to the caller as false.
    return m_inputMappings.Add(mapping) >= 0;
}

// The common exit of the unmapped route. Without a current game or an owner the event is dropped,
// not kept for later.
void HUDTree::SendToUser(const char* handler, uint32_t count, const float* numbers)
{
    if (!Kernel::GetInstance()->GetCurrentGame() || !m_owner)
        return;
    m_owner->SendEventToAIModels(handler, count, numbers, false);
}

void HUDTree::SendOnMouseMove()
{
    // Position and movement since the previous position fill slots 0 to 3. The ray fills 4 to 9,
    // which makes the ten numbers sent.
    float a[10] = {m_cursorPosition.x, m_cursorPosition.y, m_cursorPosition.x - m_previousCursorPosition.x,
                   m_cursorPosition.y - m_previousCursorPosition.y};
    HUDPutRay(a + 4, m_input.rayStart, m_input.rayEnd);
    SendToUser("onMouseMove", 10, a);
}

void HUDTree::SendOnMouseButtonDown(uint32_t button)
{
    // The button index comes first here, so the ray starts at slot 3. The mapped form of this
    // event has no index.
    float a[9] = {static_cast<float>(button), m_cursorPosition.x, m_cursorPosition.y};
    HUDPutRay(a + 3, m_input.rayStart, m_input.rayEnd);
    SendToUser("onMouseButtonDown", 9, a);
}

void HUDTree::SendOnMouseButtonUp(uint32_t button)
{
    float a[9] = {static_cast<float>(button), m_cursorPosition.x, m_cursorPosition.y};
    HUDPutRay(a + 3, m_input.rayStart, m_input.rayEnd);
    SendToUser("onMouseButtonUp", 9, a);
}

void HUDTree::SendOnMouseWheel()
{
    // Only the sign is sent: a delta of 3 gives 1 and a delta of -3 gives -1. Zero would also give
    // -1, so the caller tests for it first.
    const float delta = m_input.wheelDelta > 0 ? 1.0f : -1.0f;
    SendToUser("onMouseWheel", 1, &delta);
}

void HUDTree::SendOnKeyboardKeyDown(uint32_t key)
{
    const float k = static_cast<float>(key);
    SendToUser("onKeyboardKeyDown", 1, &k);
}

void HUDTree::SendOnKeyboardKeyUp(uint32_t key)
{
    const float k = static_cast<float>(key);
    SendToUser("onKeyboardKeyUp", 1, &k);
}

void HUDTree::SendOnJoypadStickMove(uint32_t joypad, uint32_t stick)
{
    // The indices are not checked here; the loops in SendInputEventsToUser keep them in range.
    const Vector2& s = m_input.joypads[joypad].sticks[stick];
    const float a[4] = {static_cast<float>(joypad), static_cast<float>(stick), s.x, s.y};
    SendToUser("onJoypadStickMove", 4, a);
}

void HUDTree::SendOnJoypadMove(uint32_t joypad, uint32_t vector)
{
    const Vector3& v = m_input.joypads[joypad].vectors[vector];
    const float a[5] = {static_cast<float>(joypad), static_cast<float>(vector), v.x, v.y, v.z};
    SendToUser("onJoypadMove", 5, a);
}

void HUDTree::SendOnJoypadIRMove(uint32_t joypad)
{
    // Two leading numbers, the second left at zero, then three per dot. The count of 14 passed
    // below matches four dots, so it has to change together with kDotCount.
    float a[2 + 3 * HUDInputState::kDotCount] = {static_cast<float>(joypad), 0.0f};
    for (uint32_t d = 0; d < HUDInputState::kDotCount; ++d)
    {
        const Vector3& dot = m_input.joypads[joypad].dots[d];
        a[2 + 3 * d] = dot.x, a[3 + 3 * d] = dot.y, a[4 + 3 * d] = dot.z;
    }
    SendToUser("onJoypadIRMove", 14, a);
}

void HUDTree::SendOnJoypadIRPointerMove(uint32_t joypad)
{
    const HUDInputState::Joypad& pad = m_input.joypads[joypad];
    // Slot 1 stays zero. The ray written from slot 6 is the joypad's own, not the mouse ray.
    float a[12] = {static_cast<float>(joypad), 0.0f, pad.pointer.x, pad.pointer.y,
                   pad.pointer.x - pad.previousPointer.x, pad.pointer.y - pad.previousPointer.y};
    HUDPutRay(a + 6, pad.rayStart, pad.rayEnd);
    SendToUser("onJoypadIRPointerMove", 12, a);
}

void HUDTree::SendOnJoypadButtonDown(uint32_t joypad, uint32_t button)
{
    const float a[2] = {static_cast<float>(joypad), static_cast<float>(button)};
    SendToUser("onJoypadButtonDown", 2, a);
}

void HUDTree::SendOnJoypadButtonUp(uint32_t joypad, uint32_t button)
{
    const float a[2] = {static_cast<float>(joypad), static_cast<float>(button)};
    SendToUser("onJoypadButtonUp", 2, a);
}

void HUDTree::SendOnJoypadButtonPressureChange(uint32_t joypad, uint32_t button)
{
    // The third number is the new pressure, not the difference from the previous one.
    const float a[3] = {static_cast<float>(joypad), static_cast<float>(button),
                        m_input.joypads[joypad].pressures[button]};
    SendToUser("onJoypadButtonPressureChange", 3, a);
}

void HUDTree::SendOnTouchSequenceBegin() { SendToUser("onTouchSequenceBegin", 0, nullptr); }

void HUDTree::SendOnTouchSequenceChange()
{
    // All five slots are sent whatever their tap count, so a slot's place is fixed: slot 2 is
    // always at 6 to 8.
    float a[3 * kHUDTouchSlotsSent];
    for (uint32_t t = 0; t < kHUDTouchSlotsSent; ++t)
    {
        const HUDInputState::Touch& touch = m_input.touches[t];
        a[3 * t] = touch.taps, a[3 * t + 1] = touch.x, a[3 * t + 2] = touch.y;
    }
    SendToUser("onTouchSequenceChange", 3 * kHUDTouchSlotsSent, a);
}

void HUDTree::SendOnTouchSequenceEnd() { SendToUser("onTouchSequenceEnd", 0, nullptr); }

// Sends in a fixed order: mouse, wheel, joypads, keyboard, touch.
void HUDTree::SendInputEventsToUser()
{
    const HUDInputState& in = m_input;
    if (in.cursorMoved)
        SendOnMouseMove();
    for (uint32_t b = 0; b < kHUDEventButtonsSent; ++b)
    {
        // Down is tested before up, so a button pressed and released within one state reports
        // both, in that order.
        if (in.buttonsWentDown & (1u << b))
            SendOnMouseButtonDown(b);
        if (in.buttonsWentUp & (1u << b))
            SendOnMouseButtonUp(b);
    }
    if (in.wheelDelta != 0)
        SendOnMouseWheel();
    for (uint32_t j = 0; j < HUDInputState::kJoypadCount; ++j)
    {
        const HUDInputState::Joypad& pad = in.joypads[j];
        for (uint32_t s = 0; s < HUDInputState::kStickCount; ++s)
        {
            // The shift relies on the stick change bits being consecutive, starting at
            // kChangeStick0. The vector bits below follow the same rule.
            if (pad.changes & (HUDInputState::kChangeStick0 << s))
                SendOnJoypadStickMove(j, s);
        }
        for (uint32_t v = 0; v < HUDInputState::kVectorCount; ++v)
        {
            if (pad.changes & (HUDInputState::kChangeVector0 << v))
                SendOnJoypadMove(j, v);
        }
        if (pad.changes & HUDInputState::kChangeDots)
            SendOnJoypadIRMove(j);
        if (pad.changes & HUDInputState::kChangePointer)
            SendOnJoypadIRPointerMove(j);
        // Equal bits: no button went down or up and no pressure moved.
        if (pad.buttons == pad.previousButtons &&
            std::memcmp(pad.pressures, pad.previousPressures, sizeof(pad.pressures)) == 0)
            continue;
        // The continue above skips the rest of this joypad's pass, so a step added after this loop
        // would be skipped with it.
        for (uint32_t b = 0; b < HUDInputState::kJoypadButtonCount; ++b)
        {
            const uint32_t bit = 1u << b;
            // An event needs a change of the bit. With buttons 0110 and previous 0011, bit 2 goes
            // down, bit 0 goes up and bit 1, still held, sends nothing.
            if ((pad.buttons & bit) && !(pad.previousButtons & bit))
                SendOnJoypadButtonDown(j, b);
            if (!(pad.buttons & bit) && (pad.previousButtons & bit))
                SendOnJoypadButtonUp(j, b);
            // Tested apart from the button bits, so one press can send both a down and a pressure
            // event. The byte comparison above lets tiny differences through; this threshold drops
            // them.
            if (std::fabs(pad.pressures[b] - pad.previousPressures[b]) >= kHUDEventSmallestPressure)
                SendOnJoypadButtonPressureChange(j, b);
        }
    }
    INPDevice* input = Kernel::GetInstance()->GetINPDevice();
    if (input && input->AreKeyboardEventsEnabled())
    {
        // Walking the recorded events keeps the order in which they are stored, which the bit
        // masks alone cannot give.
        for (uint32_t i = 0; i < in.keyboardEvents.GetCount(); ++i)
        {
            // A repeat is typing, no press: it shares a frame with its press.
            const INPDevice::KeyboardEvent& event = in.keyboardEvents[i];
            // The event must also agree with the transition bits. A repeat fails here and then
            // fails the !event.down test, so it sends nothing.
            if (event.down && event.repeats == 0 && HUDInputState::TestKey(in.keysWentDown, event.keyCode))
                SendOnKeyboardKeyDown(event.keyCode);
            else if (!event.down && HUDInputState::TestKey(in.keysWentUp, event.keyCode))
                SendOnKeyboardKeyUp(event.keyCode);
        }
    }
    else
    {
        // A word of keys with no transition is passed over whole.
        for (uint32_t word = 0; word < HUDInputState::kKeyWordCount; ++word)
        {
            if (!(in.keysWentDown[word] | in.keysWentUp[word]))
                continue;
            // Word 2 covers keys 64 to 95. On this path events come out in key code order, with
            // down before up for the same key.
            for (uint32_t key = word * 32; key < word * 32 + 32; ++key)
            {
                if (HUDInputState::TestKey(in.keysWentDown, key))
                    SendOnKeyboardKeyDown(key);
                if (HUDInputState::TestKey(in.keysWentUp, key))
                    SendOnKeyboardKeyUp(key);
            }
        }
    }
    // The end is tested first and wins over the other two flags. The last slot values go out
    // before the end event, so the script has them when the sequence closes.
    if (in.touchEnd)
    {
        SendOnTouchSequenceChange();
        SendOnTouchSequenceEnd();
    }
    else if (in.touchBegin)
    {
        // Here the begin goes first, so the script can set up before the first slot values arrive.
        SendOnTouchSequenceBegin();
        SendOnTouchSequenceChange();
    }
    else if (in.touchChange)
        SendOnTouchSequenceChange();
}

// Works in three stages: test the kind against the input state and build the arguments, find the
// receiving model, then send. Any failed test returns without sending.
void HUDTree::SendMappedEvent(const InputEventMapping& mapping)
{
    const HUDInputState& in = m_input;
    const uint32_t kind = mapping.kindAndFilter >> 24;
    const uint32_t filter = mapping.kindAndFilter & 0x00FFFFFFu;
    const char* handler = nullptr;
    // Sized for the longest list, the mouse move with 4 + 6 numbers. A longer event needs a larger
    // array.
    float a[10];
    uint32_t count = 0;
    switch (kind)
    {
    case kHUDEventMouseMove:
        if (!in.cursorMoved)
            return;
        handler = "onMouseMove";
        a[0] = m_cursorPosition.x, a[1] = m_cursorPosition.y;
        a[2] = m_cursorPosition.x - m_previousCursorPosition.x, a[3] = m_cursorPosition.y - m_previousCursorPosition.y;
        count = 4 + HUDPutRay(a + 4, in.rayStart, in.rayEnd);
        break;
    case kHUDEventMouseButtonDown:
    case kHUDEventMouseButtonUp:
    {
        const bool down = kind == kHUDEventMouseButtonDown;
        // Only bit 0 is tested and the filter is ignored, so other buttons never reach a mapping.
        if (!((down ? in.buttonsWentDown : in.buttonsWentUp) & 0x01))
            return;
        handler = down ? "onMouseButtonDown" : "onMouseButtonUp";
        a[0] = m_cursorPosition.x, a[1] = m_cursorPosition.y;
        count = 2 + HUDPutRay(a + 2, in.rayStart, in.rayEnd);
        break;
    }
    case kHUDEventKeyDown:
    case kHUDEventKeyUp:
    {
        const bool down = kind == kHUDEventKeyDown;
        // The range test comes first so that TestKey is not asked about a code above 255.
        if (filter > 255 || !HUDInputState::TestKey(down ? in.keysWentDown : in.keysWentUp, filter))
            return;
        handler = down ? "onKeyboardKeyDown" : "onKeyboardKeyUp";
        a[0] = static_cast<float>(filter);
        count = 1;
        break;
    }
    case kHUDEventJoypadStickMove:
        // The filter is the stick number, 0 or 1. Mapped joypad events read joypad 0 and send no
        // joypad number.
        if (filter > 1 || !(in.joypads[0].changes & (HUDInputState::kChangeStick0 << filter)))
            return;
        handler = "onJoypadStickMove";
        a[0] = static_cast<float>(filter), a[1] = in.joypads[0].sticks[filter].x, a[2] = in.joypads[0].sticks[filter].y;
        count = 3;
        break;
    case kHUDEventJoypadButtonDown:
    case kHUDEventJoypadButtonUp:
    {
        // Shifting a 32-bit value by 32 or more is undefined, so larger filters are turned away
        // before the shift.
        if (filter > 31)
            return;
        const uint32_t bit = 1u << filter;
        const bool nowDown = (in.joypads[0].buttons & bit) != 0, before = (in.joypads[0].previousButtons & bit) != 0;
        const bool down = kind == kHUDEventJoypadButtonDown;
        if (down ? !(nowDown && !before) : !(!nowDown && before))
            return;
        handler = down ? "onJoypadButtonDown" : "onJoypadButtonUp";
        a[0] = static_cast<float>(filter);
        count = 1;
        break;
    }
    default: return;
    }

    GamePlayer* user = m_owner;
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    MessageManager* messages = game ? game->GetMessageManager() : nullptr;
    if (!user || !messages)
        return;
    // Stays null for the user destination; the choice of receiver at the end depends on that.
    Object* object = nullptr;
    const AIModel* model = nullptr;
    if (mapping.destination == kHUDDestinationUser)
        model = HUDFindModel(user->GetAIController(), mapping.model);
    else if (mapping.destination == kHUDDestinationMainObject || mapping.destination == kHUDDestinationMainCamera)
    {
        object = mapping.destination == kHUDDestinationMainObject ? user->GetMainObject() : user->GetMainCamera();
        // The flag is checked before the object is asked for its controller.
        if (!object || !(object->GetFlags() & Object::kFlagHasAIController))
            return;
        model = HUDFindModel(object->GetAIController(), mapping.model);
    }
    // The last test before arguments are pushed. Keep any new early return above the pushes, or
    // arguments would be left behind without their message.
    if (!model || !HUDHandlesEvent(model, handler))
        return;
    // The handler name goes in first, followed by the numbers in array order.
    messages->PushMessageArgumentString(handler);
    for (uint32_t i = 0; i < count; ++i)
        messages->PushMessageArgumentNumber(a[i]);
    if (object)
        messages->SendAIMessage(object, model->GetName().GetBuffer(), MessageRecord::kKindObjectEvent);
    else
        messages->SendAIMessage(user, model->GetName().GetBuffer(), MessageRecord::kKindUserEvent);
}

void HUDTree::SendMappedInputEvents()
{
    // A single mapping switches off the whole unmapped route. Wheel, touch and pressure events
    // have no mapping kind, so they are not sent while any mapping exists.
    if (m_inputMappings.GetCount() == 0)
    {
        SendInputEventsToUser();
        return;
    }
    // Mappings are tried in index order and independently, so two that match the same input each
    // send their own message.
    for (uint32_t i = 0; i < m_inputMappings.GetCount(); ++i)
        SendMappedEvent(m_inputMappings[i]);
}

} // namespace EngineCore
} // namespace Orrery
