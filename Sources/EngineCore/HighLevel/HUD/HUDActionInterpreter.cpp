// HUDAction: the interpreter that runs a command stream over frames, and
// finishing an action at once.
#include "HUDAction.h"

#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/AI/MessageRecord.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

// The command loop over one action; its helpers read the action's stream.
class HUDActionInterpreter
{
public:
    HUDActionInterpreter(HUDAction& action, float dt, bool finishing)
        : m_action(action), m_tree(action.m_tree), m_dt(dt), m_finishing(finishing)
    {
        // While this flag is set, a Finish call on the same action only leaves a request, so a
        // command that finishes its own action cannot start a second interpreter on the same read
        // position.
        m_action.m_interpreting = 1;
    }
    ~HUDActionInterpreter()
    {
        // Both flags belong to one run. Clearing them here covers every return path in Run, so the
        // next Finish from outside interprets the stream itself, and no finish request carries
        // over into a later frame.
        m_action.m_interpreting = 0;
        m_action.m_finishRequested = 0;
    }
    // Runs until the frame's run ends; finished as HUDAction::Run reports.
    void Run(bool& finished);

    // Serves two purposes: slack when comparing elapsed time with a duration in seconds, and the
    // limit below which a divisor counts as zero in ComputeInterpolationFactor.
    static constexpr float kEpsilon = 1e-6f;
    // Durations and fades are milliseconds in the stream and seconds in the code: 250 becomes
    // 0.25.
    static constexpr float kMillisecond = 0.001f;
    // Radians per degree: 90 in the stream becomes about 1.5708.
    static constexpr float kDegree = 0.017453292f;
    // One 255th, so a stream volume of 255 becomes 1.0 and 51 becomes 0.2.
    static constexpr float kVolumeScale = 0.003921569f;
    // A frame time in seconds, large enough that ordinary sleeps and interpolations reach their
    // full duration in one step. Elapsed time is clamped to the duration, so the size of the step
    // does no harm.
    static constexpr float kFinishStep = 9999.0f;
    // Finishing runs at most this many passes, nested at most this deep.
    static constexpr uint32_t kMaxFinishPasses = 4096;
    static constexpr uint32_t kMaxFinishDepth = 16;
    // Shared by all interpreters because it counts nested Finish calls across different actions,
    // as when one action finishes a second that finishes a third.
    static uint32_t s_finishDepth;

private:
    // Each returns true when this frame's run ends.
    bool Execute(uint8_t type, uint32_t start);
    bool ExecuteElementCommand(uint8_t type);
    bool ExecuteTimed(uint8_t type, uint32_t start);
    bool ExecuteSleep(uint32_t start);
    bool ExecuteCall(uint32_t start);
    void ExecuteSendEvent(uint8_t type);
    void ExecuteCopy(uint8_t type);
    void ExecuteSound(uint8_t type);
    void ExecuteMatch(uint8_t type);

    // A component, action or timer argument, null unless registered.
    HUDElement* ReadElement();
    HUDAction* ReadAction();
    HUDTimer* ReadTimer();
    // Objects and users as the stream names them: a stored reference is a
    // serial number (objects) or user ID; a runtime value is resolved now.
    const Object* ReadObject();
    const GamePlayer* ReadUser(const Game* game);
    // The reference to keep in a value slot for a pointer argument.
    const void* ReadSlotPointer();
    // Maps 0 to 100 percent onto -1 to 1: 0 gives -1, 50 gives 0 and 100 gives 1. Values outside
    // that range are not clamped.
    float ReadPercentPosition() { return m_action.CommandRead_Number() * 0.02f - 1.0f; }
    // The same scale as positions without the shift, as the full extent from -1 to 1 is 2 units:
    // 100 gives 2 and 25 gives 0.5.
    float ReadPercentSize() { return m_action.CommandRead_Number() * 0.02f; }
    // Saturation is to the 32-bit range, and the cast then keeps the low eight bits, so 255 stays
    // 255 while 256 becomes 0.
    uint8_t ReadByteValue() { return static_cast<uint8_t>(Math::SaturateToInteger<int32_t>(m_action.CommandRead_Number())); }
    GFXColor ReadColor();
    // Optional trailing argument: absent when the end byte follows.
    bool HasOptional() const;
    // Leaves the read position on the end byte, which the caller still has to pass.
    void SkipArguments();
    void SkipEnd() { m_action.Skip(1); }
    // Moves k of the way from current to target.
    static float Step(float current, float target, float k) { return current + k * (target - current); }
    void WriteRegister(float index, const HUDAction::Argument& value);

    HUDAction& m_action;
    // Can be null. ReadElement, ReadAction and ReadTimer return null without a tree, so a pointer
    // they return also proves that m_tree can be used. Commands that have no such pointer test
    // m_tree themselves.
    HUDTree* m_tree;
    // Seconds to advance in this run; replaced by kFinishStep when a finish request arrives
    // part-way.
    float m_dt;
    // Can turn true in the middle of a run, so helpers test it at the moment they need it.
    bool m_finishing;
};

uint32_t HUDActionInterpreter::s_finishDepth = 0;

namespace {
// Maps progress t, from 0 to 1, to the covered share of the way. The listed curves give 0 at 0 and
// 1 at 1. An unknown type gives 0 throughout, so the value stays put until the duration is over
// and ExecuteTimed then writes the target.
float HUDCurve(uint8_t type, float t)
{
    switch (type)
    {
    case HUDAction::kInterpolatorTypeLinear:
        return t;
    case HUDAction::kInterpolatorTypePower2:
        return t * t;
    case HUDAction::kInterpolatorTypePower3:
        return std::pow(t, 3.0f);
    case HUDAction::kInterpolatorTypePower4:
        return std::pow(t, 4.0f);
    case HUDAction::kInterpolatorTypeRoot2:
        return std::sqrt(t);
    case HUDAction::kInterpolatorTypeRoot3:
        return std::pow(t, 0.33333334f);
    case HUDAction::kInterpolatorTypeRoot4:
        return std::pow(t, 0.25f);
    default:
        break;
    }
    if (type < HUDAction::kInterpolatorTypeSpring1 || type > HUDAction::kInterpolatorTypeSpring6)
        return 0.0f;
    // The spring types have to stay consecutive, as the frequency comes from the distance to the
    // first: 10 for Spring1, 20 for the next, up to 60 for Spring6.
    const float k = 10.0f * static_cast<float>(type - HUDAction::kInterpolatorTypeSpring1 + 1);
    // A damped oscillation around the target. At t = 0 the wave is 1, so the result is 0; at t = 1
    // the damping is 0.00001, so the result is 1 to within rounding. Between them it can
    // overshoot: with k = 10 and t = 0.5 the result is about 1.002.
    float wave = (std::cos(k * t) + std::sin(k * t)) * std::pow(10.0f, -5.0f * t);
    wave = wave < -1.0f ? -1.0f : (wave > 1.0f ? 1.0f : wave);
    return 1.0f - wave;
}

// The first channel goes into the highest byte: 0x11, 0x22, 0x33, 0x44 becomes 0x11223344.
// HUDUnpackColor must use the same order, since ExecuteTimed takes a colour apart with one and
// rebuilds it with the other.
GFXColor HUDPackColor(const uint8_t c[4])
{
    return (static_cast<uint32_t>(c[0]) << 24) | (static_cast<uint32_t>(c[1]) << 16) |
           (static_cast<uint32_t>(c[2]) << 8) | c[3];
}

void HUDUnpackColor(GFXColor color, uint8_t c[4])
{
    for (int i = 0; i < 4; ++i)
        c[i] = static_cast<uint8_t>(color >> (24 - 8 * i));
}
} // namespace

// Returns the share of the remaining distance to cover between times e0 and e1, because the caller
// knows only the current value and not where it started. Linear over 2 s from 0.5 to 1: c = 0.25,
// d = 0.5, and the factor is 0.25 / 0.75, a third. A value at 25 on its way from 0 to 100 then
// moves by a third of 75, to 50.
float HUDAction::ComputeInterpolationFactor(uint8_t type, float e0, float e1, float duration)
{
    // A duration of about zero gives progress 0 at both ends instead of a division by zero.
    const float inverse = std::fabs(duration) >= HUDActionInterpreter::kEpsilon ? 1.0f / duration : 0.0f;
    const float c = HUDCurve(type, e0 * inverse);
    const float d = HUDCurve(type, e1 * inverse);
    // When the curve is already at its end there is no remaining distance to divide by, so the
    // step is zero.
    return std::fabs(1.0f - c) >= HUDActionInterpreter::kEpsilon ? (d - c) * (1.0f / (1.0f - c)) : 0.0f;
}

bool HUDAction::Run(float dt, bool& finished)
{
    // The interpreter is a temporary that is destroyed at the end of this statement, so the
    // action's flags are already cleared when the caller looks at the result. Progress between
    // frames lives in the action: its read position, elapsed time and waiting flag.
    HUDActionInterpreter(*this, dt, false).Run(finished);
    return true;
}

void HUDAction::Finish()
{
    // Has to come first: the run loop returns at once for a paused action, which would leave it
    // unfinished.
    m_paused = 0;
    if (m_interpreting)
    {
        // Finished from inside its own run (directly or through others):
        // that run goes on to the end.
        m_finishRequested = 1;
        return;
    }
    // Actions that finish each other in a circle are caught by the flag above. This limit is for
    // long chains of different actions, each of which takes another level of the call stack.
    if (HUDActionInterpreter::s_finishDepth >= HUDActionInterpreter::kMaxFinishDepth)
    {
        Log::Warning(kLogCategoryScripting, "HUD : Actions finish one another too deeply, action left unfinished");
        return;
    }
    ++HUDActionInterpreter::s_finishDepth;
    bool finished = false;
    HUDActionInterpreter(*this, HUDActionInterpreter::kFinishStep, true).Run(finished);
    --HUDActionInterpreter::s_finishDepth;
    // Reached when the pass limit runs out before the end of the stream. The read position then
    // stays where the last pass left it.
    if (!finished)
        Log::Warning(kLogCategoryScripting, "HUD : Could not finish action, it never reaches its end");
}

void HUDActionInterpreter::Run(bool& finished)
{
    HUDAction::CommandBuffer& commands = m_action.m_commands;
    // An action without commands counts as finished, even when it is paused; a paused action with
    // commands reports unfinished and keeps its place.
    finished = true;
    if (!m_action.HasCommands())
        return;
    finished = false;
    if (m_action.IsPaused())
        return;
    uint32_t passes = 0;
    for (;;)
    {
        // Tested before each command, so a request made by one command takes effect before the
        // next is read. From then on the run behaves as if Finish had started it.
        if (m_action.m_finishRequested)
        {
            m_action.m_finishRequested = 0;
            m_finishing = true;
            m_dt = kFinishStep;
        }
        // Taken before the type byte is read. Commands that need more frames put the read position
        // back to this value so that the next pass reads them again in full.
        const uint32_t start = commands.readPosition;
        // A command still being built is not read half-way: wait for its end
        // (finishing takes it as the end of the program).
        const bool open = m_action.IsUnlocked() && start >= m_action.m_openCommandStart;
        if (start >= commands.data.GetSize() || (open && m_finishing))
        {
            // Rewinding here makes the next run begin with the first command and no time left over
            // from this one.
            finished = true;
            m_action.m_elapsedTime = 0.0f;
            commands.readPosition = 0;
            return;
        }
        // Neither finished nor advanced: the next frame tests the same position again.
        if (open)
            return;
        const uint8_t type = m_action.ReadByte();
        if (type < HUDAction::kCommandTypeCallAction || type > HUDAction::kCommandTypeFinishAction)
            continue; // passes the end bytes between commands too
        if (type == HUDAction::kCommandTypeRestart)
        {
            // Going back to the start also ends this frame's run. A program with no timed commands
            // therefore goes round once per frame instead of spinning here without end.
            m_action.m_elapsedTime = 0.0f;
            commands.readPosition = 0;
            // Finishing would loop forever: the restart ends the program.
            finished = m_finishing;
            return;
        }
        // Finishing goes on where a frame's run would end (a timed command
        // completes on its next pass), for a bounded number of passes.
        if (Execute(type, start) && (!m_finishing || ++passes >= kMaxFinishPasses))
            return;
    }
}

// One case per command type, the commands that take a component first.
bool HUDActionInterpreter::Execute(uint8_t type, uint32_t start)
{
    // Cases that break share the SkipEnd below, so they must have read exactly their arguments,
    // even when the command has no effect. Cases that return deal with the end byte themselves or
    // leave it to the run loop.
    switch (type)
    {
    case HUDAction::kCommandTypeCallAction:
        return ExecuteCall(start);
    case HUDAction::kCommandTypeSendEventToObject:
    case HUDAction::kCommandTypeSendEventToUser:
        // Stops on the end byte without passing it; the run loop then skips it as a byte that is
        // no command type.
        ExecuteSendEvent(type);
        return false;
    case HUDAction::kCommandTypeInterpolatePosition:
    case HUDAction::kCommandTypeInterpolateSize:
    case HUDAction::kCommandTypeInterpolateOpacity:
    case HUDAction::kCommandTypeInterpolateProgressValue:
    case HUDAction::kCommandTypeInterpolateBackgroundColor:
    case HUDAction::kCommandTypeInterpolateForegroundColor:
    case HUDAction::kCommandTypeInterpolateBorderColor:
    case HUDAction::kCommandTypeInterpolateWidth:
    case HUDAction::kCommandTypeInterpolateHeight:
    case HUDAction::kCommandTypeInterpolateRotation:
        return ExecuteTimed(type, start);
    case HUDAction::kCommandTypeSleep:
        return ExecuteSleep(start);
    case HUDAction::kCommandTypeSetCursorVisible:
    {
        const bool visible = m_action.CommandRead_Boolean();
        if (m_tree)
            m_tree->SetCursorVisible(visible);
        break;
    }
    case HUDAction::kCommandTypeStartTimer:
    case HUDAction::kCommandTypePauseTimer:
    case HUDAction::kCommandTypeStopTimer:
        if (HUDTimer* timer = ReadTimer())
        {
            if (type == HUDAction::kCommandTypeStartTimer)
                timer->Start();
            else if (type == HUDAction::kCommandTypePauseTimer)
                timer->Pause();
            else
                timer->Stop();
        }
        break;
    case HUDAction::kCommandTypeSetCursorPosition:
    {
        // Read in separate statements because C++ does not fix the order in which function
        // arguments are evaluated; two reads inside the Vector2 call could swap x and y.
        const float x = m_action.CommandRead_Number();
        const float y = m_action.CommandRead_Number();
        if (m_tree)
            m_tree->SetCursorPosition(Vector2(x, y));
        break;
    }
    case HUDAction::kCommandTypeStopAction:
    case HUDAction::kCommandTypeFinishAction:
    {
        // A null result covers a missing tree too, so m_tree needs no test of its own below.
        HUDAction* other = ReadAction();
        if (!other)
            break;
        if (type == HUDAction::kCommandTypeStopAction)
            m_tree->StopAction(other, true);
        else
            m_tree->FinishAction(other, true);
        break;
    }
    case HUDAction::kCommandTypePlaySound:
    case HUDAction::kCommandTypePlaySoundLoop:
    case HUDAction::kCommandTypeStopSound:
    case HUDAction::kCommandTypePauseSound:
    case HUDAction::kCommandTypeResumeSound:
        ExecuteSound(type);
        break;
    case HUDAction::kCommandTypeCopyEditTextToRegister:
    case HUDAction::kCommandTypeCopyTagToRegister:
    case HUDAction::kCommandTypeCopyCheckStateToRegister:
    case HUDAction::kCommandTypeCopyListItemTextToRegister:
    case HUDAction::kCommandTypeCopyListLastSelectedItemToRegister:
    case HUDAction::kCommandTypeCopyProgressValueToRegister:
    case HUDAction::kCommandTypeCopySliderValueToRegister:
        ExecuteCopy(type);
        break;
    case HUDAction::kCommandTypeMatchScreenSpaceCenter:
    case HUDAction::kCommandTypeMatchScreenSpaceBottomLeftCorner:
    case HUDAction::kCommandTypeMatchScreenSpaceTopLeftCorner:
    case HUDAction::kCommandTypeMatchScreenSpaceBottomRightCorner:
    case HUDAction::kCommandTypeMatchScreenSpaceTopRightCorner:
    case HUDAction::kCommandTypeMatchScreenSpaceWidth:
    case HUDAction::kCommandTypeMatchScreenSpaceHeight:
        ExecuteMatch(type);
        break;
    default:
        return ExecuteElementCommand(type);
    }
    SkipEnd();
    return false;
}

// One case per command on a single component; the component is read first.
bool HUDActionInterpreter::ExecuteElementCommand(uint8_t type)
{
    // Null when not registered: SetFocus then removes the focus.
    HUDElement* e = ReadElement();
    // Each case reads its arguments before it looks at e. With an unregistered component the
    // command does nothing, but the stream still has to move on to the end byte.
    switch (type)
    {
    case HUDAction::kCommandTypeSetVisible:
    {
        const bool on = m_action.CommandRead_Boolean();
        if (e)
            e->SetVisible(on);
        break;
    }
    case HUDAction::kCommandTypeSetActive:
    {
        const bool on = m_action.CommandRead_Boolean();
        if (e)
            e->SetActive(on);
        break;
    }
    case HUDAction::kCommandTypeSetFocus:
        if (m_tree)
            m_tree->SetFocus(e);
        break;
    case HUDAction::kCommandTypeSetPosition:
    {
        const float x = ReadPercentPosition();
        const float y = ReadPercentPosition();
        if (e)
            e->SetPosition(Vector2(x, y));
        break;
    }
    case HUDAction::kCommandTypeSetSize:
    {
        const float w = ReadPercentSize();
        const float h = ReadPercentSize();
        if (e)
            e->SetSize(Vector2(w, h));
        break;
    }
    case HUDAction::kCommandTypeSetWidth:
    case HUDAction::kCommandTypeSetHeight:
    {
        const float value = ReadPercentSize();
        if (!e)
            break;
        // Starts from the present size so that the other dimension is kept.
        Vector2 size = e->GetSize();
        (type == HUDAction::kCommandTypeSetWidth ? size.x : size.y) = value;
        e->SetSize(size);
        break;
    }
    case HUDAction::kCommandTypeSetOpacity:
    {
        const uint8_t opacity = ReadByteValue();
        if (e)
            e->SetOpacity(opacity);
        break;
    }
    case HUDAction::kCommandTypePlayMovie:
    case HUDAction::kCommandTypePauseMovie:
    case HUDAction::kCommandTypeStopMovie:
        if (MOVMovie* movie = e ? e->GetMovie() : nullptr)
        {
            if (type == HUDAction::kCommandTypePlayMovie)
                movie->Play();
            else if (type == HUDAction::kCommandTypePauseMovie)
                movie->Pause();
            else
                movie->Stop();
        }
        break;
    case HUDAction::kCommandTypeSetBackgroundColor:
    case HUDAction::kCommandTypeSetForegroundColor:
    case HUDAction::kCommandTypeSetBorderColor:
    {
        const GFXColor color = ReadColor();
        if (!e)
            break;
        if (type == HUDAction::kCommandTypeSetBackgroundColor)
            e->SetBackgroundColor(color);
        else if (type == HUDAction::kCommandTypeSetForegroundColor)
            e->SetForegroundColor(color);
        else
            e->SetBorderColor(color);
        break;
    }
    case HUDAction::kCommandTypeSetLabelText:
    case HUDAction::kCommandTypeSetButtonText:
    case HUDAction::kCommandTypeSetCheckText:
    case HUDAction::kCommandTypeSetEditText:
    {
        const char* text = m_action.CommandRead_String();
        // Each text command works on one kind of component. On another kind the text is read and
        // dropped, so a label command cannot change a button.
        const uint8_t kind = type == HUDAction::kCommandTypeSetLabelText    ? HUDElement::kComponentTypeLabel
                             : type == HUDAction::kCommandTypeSetButtonText ? HUDElement::kComponentTypeButton
                             : type == HUDAction::kCommandTypeSetCheckText  ? HUDElement::kComponentTypeCheck
                                                                            : HUDElement::kComponentTypeEdit;
        if (!e || e->GetKind() != kind)
            break;
        if (kind == HUDElement::kComponentTypeEdit)
            e->SetEditText(String(text ? text : ""));
        else
            e->SetText(String(text ? text : ""));
        break;
    }
    case HUDAction::kCommandTypeSetBackgroundImage:
    {
        const char* name = m_action.CommandRead_String();
        if (!e)
            break;
        // An empty or null name is the way to remove the image. A name that fails to load takes a
        // different path below and leaves the present image in place.
        if (!name || !*name)
        {
            e->SetBackgroundImage(nullptr);
            break;
        }
        Kernel* kernel = Kernel::GetInstance();
        ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr;
        if (!factory)
            break;
        String path = kernel->GetResourceLoadingPath();
        path += name;
        Resource* texture = factory->GetResource(kResourceTypeTexture, path, String(), false);
        if (texture)
        {
            e->SetBackgroundImage(static_cast<GFXTexture*>(texture));
            // Gives up the reference held here, and only after the component has received the
            // texture; releasing first could destroy it before it is used.
            texture->Release();
        }
        break;
    }
    case HUDAction::kCommandTypeEnterModalMode:
        if (e)
            m_tree->EnterModalMode(e);
        break;
    case HUDAction::kCommandTypeLeaveModalMode:
        if (e)
            m_tree->LeaveModalMode(e);
        break;
    case HUDAction::kCommandTypeSetCheckState:
    {
        const bool on = m_action.CommandRead_Boolean();
        if (e && e->GetKind() == HUDElement::kComponentTypeCheck)
            e->SetCheckState(on);
        break;
    }
    case HUDAction::kCommandTypeSetRotation:
    case HUDAction::kCommandTypeRotate:
    {
        const float radians = m_action.CommandRead_Number() * kDegree;
        // Rotate adds to the present angle and SetRotation replaces it: at 30 degrees, an argument
        // of 15 leads to 45 with the first and 15 with the second.
        if (e)
            e->SetRotation(type == HUDAction::kCommandTypeRotate ? e->GetRotation() + radians : radians);
        break;
    }
    case HUDAction::kCommandTypeSetBackgroundImageUVOffset:
    {
        const float u = m_action.CommandRead_Number();
        const float v = m_action.CommandRead_Number();
        // The flag is read only when it is there. Without it the offset is absolute, and reading
        // anyway would consume the end byte.
        const bool relative = HasOptional() && m_action.CommandRead_Boolean();
        if (e)
            e->SetBackgroundUVOffset(relative ? e->GetBackgroundUVOffset() + Vector2(u, v) : Vector2(u, v));
        break;
    }
    case HUDAction::kCommandTypeSetBackgroundImageUVScale:
    {
        const float u = m_action.CommandRead_Number();
        const float v = m_action.CommandRead_Number();
        if (e)
            e->SetBackgroundUVScale(Vector2(u, v));
        break;
    }
    default:
        break;
    }
    SkipEnd();
    return false;
}

HUDElement* HUDActionInterpreter::ReadElement()
{
    HUDElement* e = static_cast<HUDElement*>(const_cast<void*>(m_action.CommandRead_Pointer()));
    // The pointer in the stream may be out of date, so it is only compared by address here and
    // must not be dereferenced before this test succeeds. ReadAction and ReadTimer follow the same
    // rule.
    return m_tree && m_tree->IsElementRegistered(e) ? e : nullptr;
}

HUDAction* HUDActionInterpreter::ReadAction()
{
    HUDAction* a = static_cast<HUDAction*>(const_cast<void*>(m_action.CommandRead_Pointer()));
    return m_tree && m_tree->IsActionRegistered(a) ? a : nullptr;
}

HUDTimer* HUDActionInterpreter::ReadTimer()
{
    HUDTimer* t = static_cast<HUDTimer*>(const_cast<void*>(m_action.CommandRead_Pointer()));
    return m_tree && m_tree->IsTimerRegistered(t) ? t : nullptr;
}

const Object* HUDActionInterpreter::ReadObject()
{
    // Tag and identifier are peeked first because CommandRead_Pointer moves past them. The
    // identifier has a meaning only when the tag says runtime value.
    const uint8_t tag = m_action.PeekByte(0);
    const uint8_t identifier = m_action.PeekByte(1);
    const void* value = m_action.CommandRead_Pointer();
    if (tag == HUDAction::kArgumentRuntime)
    {
        // The user's main object and camera are live while the tree runs.
        const bool object = identifier == HUDAction::kRuntimeValueCurrentUserMainObject ||
                            identifier == HUDAction::kRuntimeValueCurrentUserMainCamera;
        return object ? static_cast<const Object*>(value) : nullptr;
    }
    uint32_t serial;
    // The serial is set only when the reference is read successfully; the short circuit keeps it
    // from being used otherwise. A plain pointer or a reference to a user gives null.
    if (tag != HUDAction::kArgumentPointer || !HUDAction::ReadStoredReference(value, HUDAction::kStoredObject, serial))
        return nullptr;
    return Object::FindBySerialNumber(serial);
}

const GamePlayer* HUDActionInterpreter::ReadUser(const Game* game)
{
    const uint8_t tag = m_action.PeekByte(0);
    const void* value = m_action.CommandRead_Pointer();
    // Tested after the argument has been read, so that a missing game does not leave the stream on
    // the wrong byte.
    if (!game)
        return nullptr;
    if (tag == HUDAction::kArgumentRuntime)
    {
        // Only a user the game still lists.
        for (uint32_t i = 0; i < game->GetUserCount(); ++i)
        {
            // Compares addresses before the cast, so a pointer that matches no listed user is not
            // dereferenced.
            if (game->GetUserAt(i) == value)
                return static_cast<const GamePlayer*>(value);
        }
        return nullptr;
    }
    uint32_t serial;
    if (tag != HUDAction::kArgumentPointer || !HUDAction::ReadStoredReference(value, HUDAction::kStoredUser, serial))
        return nullptr;
    return game->FindPlayerBySerialNumber(serial);
}

const void* HUDActionInterpreter::ReadSlotPointer()
{
    const uint8_t tag = m_action.PeekByte(0);
    const uint8_t identifier = m_action.PeekByte(1);
    const void* value = m_action.CommandRead_Pointer();
    // Other arguments, including references already in stored form, pass through unchanged, and so
    // does a null runtime value.
    if (tag != HUDAction::kArgumentRuntime || !value)
        return value;
    // Live objects and users go into slots as stored references: their
    // 32-bit number with a mark of their kind above it.
    if (identifier == HUDAction::kRuntimeValueCurrentUser)
        return HUDAction::MakeStoredReference(HUDAction::kStoredUser,
                                             static_cast<const GamePlayer*>(value)->GetSerialNumber());
    // Any runtime pointer that is not the current user is taken to be an Object. A new runtime
    // value of another type needs its own branch before this line, or the cast would be wrong.
    return HUDAction::MakeStoredReference(HUDAction::kStoredObject,
                                         static_cast<const Object*>(value)->GetSerialNumber());
}

GFXColor HUDActionInterpreter::ReadColor()
{
    int32_t c[4];
    for (int32_t& channel : c)
        channel = Math::SaturateToInteger<int32_t>(m_action.CommandRead_Number());
    return PackGFXColorUnclamped(c[0], c[1], c[2], c[3]);
}

bool HUDActionInterpreter::HasOptional() const
{
    const Buffer& data = m_action.m_commands.data;
    const uint32_t position = m_action.m_commands.readPosition;
    // The bounds test comes first, as the position may already be at the end of the data. The
    // comparison relies on no argument beginning with the value of the end byte.
    return position < data.GetSize() && data.GetData()[position] != HUDAction::kCommandEnd;
}

void HUDActionInterpreter::SkipArguments()
{
    while (m_action.PeekArgumentKind() != HUDAction::kArgumentKindEnd)
        m_action.CommandRead_Unknown();
}

bool HUDActionInterpreter::ExecuteSleep(uint32_t start)
{
    // The duration is read again on each pass, so if it comes from a register or runtime value, a
    // change during the sleep takes effect.
    const float duration = m_action.CommandRead_Number() * kMillisecond;
    SkipEnd();
    // Checked before time is added, so a sleep of zero passes at once. With 50 ms and 20 ms
    // frames, elapsed time goes 0.02, 0.04, 0.05, and the fourth frame goes on to the next
    // command. Time beyond the duration is not carried over.
    if (m_action.m_elapsedTime + kEpsilon >= duration)
    {
        m_action.m_elapsedTime = 0.0f;
        return false;
    }
    const float elapsed = m_action.m_elapsedTime + m_dt;
    m_action.m_elapsedTime = elapsed < duration ? elapsed : duration;
    // Back to the type byte, so that the next pass finds this same sleep with the time stored
    // above.
    m_action.m_commands.readPosition = start;
    return true;
}

bool HUDActionInterpreter::ExecuteTimed(uint8_t type, uint32_t start)
{
    void* raw = const_cast<void*>(m_action.CommandRead_Pointer());
    HUDElement* e = static_cast<HUDElement*>(raw);
    const bool registered = m_tree && m_tree->IsElementRegistered(e);
    // Holds up to four numbers so that positions, sizes, single values and colours share one path;
    // count says how many are in use.
    float target[4] = {};
    uint32_t count = 1;
    switch (type)
    {
    case HUDAction::kCommandTypeInterpolatePosition:
        target[0] = ReadPercentPosition();
        target[1] = ReadPercentPosition();
        count = 2;
        break;
    case HUDAction::kCommandTypeInterpolateSize:
        target[0] = ReadPercentSize();
        target[1] = ReadPercentSize();
        count = 2;
        break;
    case HUDAction::kCommandTypeInterpolateWidth:
    case HUDAction::kCommandTypeInterpolateHeight:
        target[0] = ReadPercentSize();
        break;
    case HUDAction::kCommandTypeInterpolateRotation:
        target[0] = m_action.CommandRead_Number() * kDegree;
        break;
    case HUDAction::kCommandTypeInterpolateBackgroundColor:
    case HUDAction::kCommandTypeInterpolateForegroundColor:
    case HUDAction::kCommandTypeInterpolateBorderColor:
        for (uint32_t i = 0; i < 4; ++i)
            target[i] = ReadByteValue();
        count = 4;
        break;
    default: // opacity and progress: whole bytes
        target[0] = ReadByteValue();
        break;
    }
    const uint8_t interpolator = static_cast<uint8_t>(Math::SaturateToInteger<int32_t>(m_action.CommandRead_Number()));
    const float duration = m_action.CommandRead_Number() * kMillisecond;
    SkipEnd();
    if (!raw)
    {
        m_action.m_elapsedTime = 0.0f;
        return false;
    }

    // The current value in the same form as the target.
    float current[4] = {};
    // The component is dereferenced only under this test, since it may have been removed while the
    // interpolation was running.
    if (registered)
    {
        switch (type)
        {
        case HUDAction::kCommandTypeInterpolatePosition:
            current[0] = e->GetPosition().x, current[1] = e->GetPosition().y;
            break;
        case HUDAction::kCommandTypeInterpolateSize:
            current[0] = e->GetSize().x, current[1] = e->GetSize().y;
            break;
        case HUDAction::kCommandTypeInterpolateWidth:
            current[0] = e->GetSize().x;
            break;
        case HUDAction::kCommandTypeInterpolateHeight:
            current[0] = e->GetSize().y;
            break;
        case HUDAction::kCommandTypeInterpolateRotation:
            current[0] = e->GetRotation();
            break;
        case HUDAction::kCommandTypeInterpolateOpacity:
            current[0] = e->GetOpacity();
            break;
        case HUDAction::kCommandTypeInterpolateProgressValue:
            current[0] = e->GetProgressValue();
            break;
        default:
        {
            // Execute sends only the ten interpolation types here, and the cases above take seven
            // of them, so what remains is one of the three colours.
            const GFXColor color = type == HUDAction::kCommandTypeInterpolateBackgroundColor   ? e->GetBackgroundColor()
                                   : type == HUDAction::kCommandTypeInterpolateForegroundColor ? e->GetForegroundColor()
                                                                                               : e->GetBorderColor();
            uint8_t c[4];
            HUDUnpackColor(color, c);
            for (uint32_t i = 0; i < 4; ++i)
                current[i] = c[i];
            break;
        }
        }
    }
    bool equal = true;
    // An exact comparison on purpose of ending early: a value that already sits on its target
    // completes the command even with time left.
    for (uint32_t i = 0; i < count; ++i)
        equal = equal && current[i] == target[i];

    float k = 1.0f;
    // An unregistered component ends the command without writing. A duration of zero counts as
    // done on the first pass, so the target is set at once and the next command runs in the same
    // frame.
    const bool done = !registered || duration <= m_action.m_elapsedTime + kEpsilon || equal;
    if (done)
    {
        m_action.m_elapsedTime = 0.0f;
        if (!registered)
            return false;
    }
    else
    {
        // Example: opacity 0 to 200, linear, 1 s, with frames of 0.5 s. The first pass has k = 0.5
        // and writes 100; the second has c = 0.5 and d = 1, so k = 1 and it writes 200; the third
        // finds the values equal and moves on.
        const float elapsed = m_action.m_elapsedTime + m_dt;
        const float e1 = elapsed < duration ? elapsed : duration;
        k = HUDAction::ComputeInterpolationFactor(interpolator, m_action.m_elapsedTime, e1, duration);
        m_action.m_elapsedTime = e1;
        m_action.m_commands.readPosition = start;
    }

    float next[4];
    // The last pass writes the target itself and not a computed step, so rounding or the remaining
    // swing of a spring leaves no error behind.
    for (uint32_t i = 0; i < count; ++i)
        next[i] = done ? target[i] : Step(current[i], target[i], k);
    switch (type)
    {
    case HUDAction::kCommandTypeInterpolatePosition:
        e->SetPosition(Vector2(next[0], next[1]));
        break;
    case HUDAction::kCommandTypeInterpolateSize:
        e->SetSize(Vector2(next[0], next[1]));
        break;
    case HUDAction::kCommandTypeInterpolateWidth:
        e->SetSize(Vector2(next[0], e->GetSize().y));
        break;
    case HUDAction::kCommandTypeInterpolateHeight:
        e->SetSize(Vector2(e->GetSize().x, next[0]));
        break;
    case HUDAction::kCommandTypeInterpolateRotation:
        e->SetRotation(next[0]);
        break;
    case HUDAction::kCommandTypeInterpolateOpacity:
        // The component holds whole bytes, so the fraction of a step is lost. The next frame reads
        // the stored value and works on the distance that remains, so these losses do not add up.
        e->SetOpacity(static_cast<uint8_t>(Math::SaturateToInteger<int32_t>(next[0])));
        break;
    case HUDAction::kCommandTypeInterpolateProgressValue:
        e->SetProgressValue(static_cast<uint8_t>(Math::SaturateToInteger<int32_t>(next[0])));
        break;
    default:
    {
        uint8_t c[4];
        for (uint32_t i = 0; i < 4; ++i)
            c[i] = static_cast<uint8_t>(Math::SaturateToInteger<int32_t>(next[i]));
        const GFXColor color = HUDPackColor(c);
        if (type == HUDAction::kCommandTypeInterpolateBackgroundColor)
            e->SetBackgroundColor(color);
        else if (type == HUDAction::kCommandTypeInterpolateForegroundColor)
            e->SetForegroundColor(color);
        else
            e->SetBorderColor(color);
        break;
    }
    }
    // An unfinished interpolation ends the frame's run, so interpolations within one action follow
    // one another; running two at once takes two actions.
    return !done;
}

bool HUDActionInterpreter::ExecuteCall(uint32_t start)
{
    HUDAction* called = ReadAction();
    const bool wait = m_action.CommandRead_Boolean();
    // True when an earlier pass already started the called action and this one only checks on it.
    // The arguments are then skipped, as writing them again or starting again would disturb an
    // action in progress.
    const bool resumed = m_action.IsWaiting();
    if (!resumed && called)
    {
        // Empties the slots used by the previous call, so a call with one argument after a call
        // with three does not leave old values in slots 1 and 2.
        for (uint32_t i = 0; i < called->m_callArgumentCount && i < HUDAction::kCallArgumentCount; ++i)
            called->WriteSlot(i, HUDAction::Argument());
        called->m_callArgumentCount = 0;
        for (uint8_t kind; (kind = m_action.PeekArgumentKind()) != HUDAction::kArgumentKindEnd;)
        {
            HUDAction::Argument value;
            value.type = kind;
            switch (kind)
            {
            case HUDAction::kValueTypeBoolean:
                value.boolean = m_action.CommandRead_Boolean();
                break;
            case HUDAction::kValueTypeNumber:
                value.number = m_action.CommandRead_Number();
                break;
            case HUDAction::kValueTypeString:
                value.string = m_action.CommandRead_String();
                break;
            case HUDAction::kValueTypePointer:
                value.pointer = ReadSlotPointer();
                break;
            default:
                // The argument must be consumed even though its value is not used, or the loop
                // would see the same kind again and not end.
                m_action.CommandRead_Unknown();
                break;
            }
            // Only four call-argument slots: further arguments are dropped.
            if (called->m_callArgumentCount < HUDAction::kCallArgumentCount)
                called->WriteSlot(called->m_callArgumentCount++, value);
        }
    }
    else
    {
        SkipArguments();
    }
    SkipEnd();
    // Started only after the slots are filled, so that the called action finds its arguments from
    // its first command on.
    if (!resumed && called)
        m_tree->StartAction(called);
    // Asked after the start, as the called action may already be over, in which case there is
    // nothing to wait for.
    if (wait && called && called->IsRunning())
    {
        if (!m_finishing)
        {
            // The flag and the rewind belong together: the next pass reads this call again, and
            // the flag tells it not to start the action a second time.
            m_action.SetWaiting(true);
            m_action.m_commands.readPosition = start;
            return true;
        }
        // Finishing cannot wait for frames: the called action ends now.
        m_tree->FinishAction(called, true);
    }
    // Also reached when the called action is no longer registered, as ReadAction then gives null;
    // the caller goes on instead of waiting for it forever.
    m_action.SetWaiting(false);
    return false;
}

void HUDActionInterpreter::ExecuteSendEvent(uint8_t type)
{
    Kernel* kernel = Kernel::GetInstance();
    Game* game = kernel ? kernel->GetCurrentGame() : nullptr;
    const Object* object = nullptr;
    const GamePlayer* user = nullptr;
    if (type == HUDAction::kCommandTypeSendEventToObject)
        object = ReadObject();
    else
        user = ReadUser(game);
    const char* model = m_action.CommandRead_String();
    const char* handler = m_action.CommandRead_String();
    MessageManager* messages = game ? game->GetMessageManager() : nullptr;
    bool sent = false;
    // Arguments are pushed only once a manager and a receiver are known, so none are pushed
    // without a send to follow.
    if (messages && (object || user))
    {
        // The handler name goes in ahead of the stream's own arguments and so is the first value
        // of the message.
        messages->PushMessageArgumentString(handler);
        for (uint8_t kind; (kind = m_action.PeekArgumentKind()) != HUDAction::kArgumentKindEnd;)
        {
            switch (kind)
            {
            case HUDAction::kValueTypeBoolean:
                messages->PushMessageArgumentBoolean(m_action.CommandRead_Boolean());
                break;
            case HUDAction::kValueTypeNumber:
                messages->PushMessageArgumentNumber(m_action.CommandRead_Number());
                break;
            case HUDAction::kValueTypeString:
                messages->PushMessageArgumentString(m_action.CommandRead_String());
                break;
            case HUDAction::kValueTypePointer:
                messages->PushMessageArgumentObject(ReadObject());
                break;
            default:
                // Nil stands in for an argument of unknown kind, so the ones after it keep their
                // positions in the message.
                messages->PushMessageArgumentNil();
                m_action.CommandRead_Unknown();
                break;
            }
        }
        sent = object ? messages->SendAIMessage(object, model, MessageRecord::kKindObjectEvent) != 0
                      : messages->SendAIMessage(user, model, MessageRecord::kKindUserEvent) != 0;
    }
    if (!sent)
    {
        Log::WarningF(kLogCategoryScripting, "Could not send message to ai : \"%s\"", model ? model : "nil");
        // Steps over the arguments when none were pushed. After a failed send the loop above has
        // already consumed them, and this does nothing.
        SkipArguments();
    }
}

void HUDActionInterpreter::WriteRegister(float index, const HUDAction::Argument& value)
{
    // Registers 0 to 3 only: other indices would write past the slots.
    const int32_t n = Math::SaturateToInteger<int32_t>(index);
    // The register number is an offset from the first register slot. A number out of range is
    // ignored without a message, and no register changes.
    if (n >= 0 && n < static_cast<int32_t>(HUDAction::kSlotCount - HUDAction::kFirstRegisterSlot))
        m_action.WriteSlot(HUDAction::kFirstRegisterSlot + static_cast<uint32_t>(n), value);
}

void HUDActionInterpreter::ExecuteCopy(uint8_t type)
{
    HUDElement* e = ReadElement();
    HUDAction::Argument value;
    // Declared outside the switch because value.string may point into its buffer, which has to
    // stay alive until WriteRegister at the end.
    String text;
    value.type = HUDAction::kValueTypeString;
    // The fallback for the text commands: a missing component or one of the wrong kind writes an
    // empty string, so the register does not keep an older value.
    value.string = "";
    switch (type)
    {
    case HUDAction::kCommandTypeCopyEditTextToRegister:
        if (e && e->GetKind() == HUDElement::kComponentTypeEdit)
            value.string = e->GetText().GetBuffer() ? e->GetText().GetBuffer() : "";
        break;
    case HUDAction::kCommandTypeCopyTagToRegister:
    {
        const char* tag = e ? m_tree->GetElementTag(e) : nullptr;
        value.string = tag ? tag : "";
        break;
    }
    case HUDAction::kCommandTypeCopyCheckStateToRegister:
        value.type = HUDAction::kValueTypeBoolean;
        value.boolean = e && e->GetKind() == HUDElement::kComponentTypeCheck &&
                        (e->GetKindFlags() & HUDElement::kCheckChecked) != 0;
        break;
    case HUDAction::kCommandTypeCopyListItemTextToRegister:
    {
        const int32_t row = Math::SaturateToInteger<int32_t>(m_action.CommandRead_Number());
        const int32_t column = Math::SaturateToInteger<int32_t>(m_action.CommandRead_Number());
        if (e && e->GetKind() == HUDElement::kComponentTypeList && row >= 0 && column >= 0)
        {
            text = e->GetListItemTextAt(static_cast<uint32_t>(row), static_cast<uint32_t>(column));
            if (!text.IsEmpty())
                value.string = text.GetBuffer();
        }
        break;
    }
    case HUDAction::kCommandTypeCopyListLastSelectedItemToRegister:
    {
        value.type = HUDAction::kValueTypeNumber;
        // Item numbers start at 0, so -1 marks an empty selection, a missing component or one that
        // is not a list.
        value.number = -1.0f;
        if (e && e->GetKind() == HUDElement::kComponentTypeList)
        {
            const uint32_t selected = e->GetListSelectedItemCount();
            // Takes the last entry of the selection: with three items selected, the one at index
            // 2.
            if (selected > 0)
                value.number = static_cast<float>(e->GetListSelectedItemAt(selected - 1));
        }
        break;
    }
    case HUDAction::kCommandTypeCopyProgressValueToRegister:
        value.type = HUDAction::kValueTypeNumber;
        value.number = e && e->GetKind() == HUDElement::kComponentTypeProgress ? e->GetProgressValue() : 0.0f;
        break;
    default:
        value.type = HUDAction::kValueTypeNumber;
        value.number = e && e->GetKind() == HUDElement::kComponentTypeSlider ? e->GetSliderValue() : 0.0f;
        break;
    }
    // The register number is the last argument in the stream, after the row and column of a list
    // command, so it can be read only once the switch is done.
    WriteRegister(m_action.CommandRead_Number(), value);
}

void HUDActionInterpreter::ExecuteSound(uint8_t type)
{
    const uint32_t index = Math::SaturateToInteger<uint32_t>(m_action.CommandRead_Number());
    const bool play = type == HUDAction::kCommandTypePlaySound || type == HUDAction::kCommandTypePlaySoundLoop;
    // Only the two play commands carry a volume. Reading one for stop, pause or resume would take
    // the fade, or the end byte, in its place.
    const float volume = play ? m_action.CommandRead_Number() * kVolumeScale : 0.0f;
    const float fade = HasOptional() ? m_action.CommandRead_Number() * kMillisecond : 0.0f;
    // Comes after the reads, so that Execute can pass the end byte correctly even without a tree.
    if (!m_tree)
        return;
    switch (type)
    {
    case HUDAction::kCommandTypeStopSound:
        m_tree->StopSound(index, fade);
        break;
    case HUDAction::kCommandTypePauseSound:
        m_tree->PauseSound(index, fade);
        break;
    case HUDAction::kCommandTypeResumeSound:
        m_tree->ResumeSound(index, fade);
        break;
    default:
        m_tree->PlaySound(index, volume, type == HUDAction::kCommandTypePlaySoundLoop, fade);
        break;
    }
}

void HUDActionInterpreter::ExecuteMatch(uint8_t type)
{
    HUDElement* e = ReadElement();
    // Both components are read before either is tested; returning after the first would leave the
    // second in the stream where the end byte is expected.
    HUDElement* other = ReadElement();
    if (!e || !other)
        return;
    switch (type)
    {
    case HUDAction::kCommandTypeMatchScreenSpaceCenter:
        e->MatchScreenSpaceCenter(other);
        break;
    case HUDAction::kCommandTypeMatchScreenSpaceBottomLeftCorner:
        e->MatchScreenSpaceBottomLeftCorner(other);
        break;
    case HUDAction::kCommandTypeMatchScreenSpaceTopLeftCorner:
        e->MatchScreenSpaceTopLeftCorner(other);
        break;
    case HUDAction::kCommandTypeMatchScreenSpaceBottomRightCorner:
        e->MatchScreenSpaceBottomRightCorner(other);
        break;
    case HUDAction::kCommandTypeMatchScreenSpaceTopRightCorner:
        e->MatchScreenSpaceTopRightCorner(other);
        break;
    case HUDAction::kCommandTypeMatchScreenSpaceWidth:
        e->MatchScreenSpaceWidth(other);
        break;
    default:
        e->MatchScreenSpaceHeight(other);
        break;
    }
}

} // namespace EngineCore
} // namespace Orrery
