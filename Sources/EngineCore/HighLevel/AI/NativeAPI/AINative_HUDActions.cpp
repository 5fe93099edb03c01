// The natives of the script package "hud": action programs, timers, running
// actions, picking and modal mode.
#include "AINativeHUD.h"

#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/LowLevel/Core/Vector2.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace HUDActionNatives {

using namespace HUDNatives;

// Arguments and result slots share this one type, so a native reads and answers in the same value
// format.
typedef LumoX::AIVariable Variable;

// ---------------------------------------------------------------------------
// Action programs and timers

int32_t BeginActionCommand(int32_t count, const Variable* arguments, Variable*)
{
    const AINativeArguments in(count, arguments);
    // Without an action the command number is dropped. The number is cut to its low byte: 258
    // would begin command 2, so only 0 to 255 arrive unchanged.
    if (HUDAction* action = Action(in, 0))
        action->BeginCommand(static_cast<uint8_t>(in.Index(1)));
    return 0;
}

// A handle of any kind names its thing; nil and values without a command
// form push a null reference.
const void* ReadCommandReference(const Variable& value)
{
    // The handle field is taken without looking at the value's type, so a caller has to make sure
    // that it holds a handle.
    const uint32_t number = static_cast<uint32_t>(value.handle);
    // Number 0 stands for no handle and skips the host lookup. A missing host or an unknown number
    // also ends as null below.
    const AIScriptHost* host = number != 0 ? AIScriptHost::GetCurrent() : nullptr;
    const AIScriptHost::Handle* handle = host ? host->GetHandle(number) : nullptr;
    return handle ? HUDAPI::CommandReference(handle->kind, handle->pointer) : nullptr;
}

// A number, text or boolean as an action holds it; type empty for any other
// value.
HUDAction::Argument ValueArgument(const Variable& value)
{
    // The default branch returns this argument untouched. PushActionCommandArgument compares the
    // type with empty afterwards, so a new argument has to start out empty.
    HUDAction::Argument argument;
    switch (value.type)
    {
    case Variable::kTypeBoolean:
        argument.type = HUDAction::kValueTypeBoolean;
        // Only the lowest bit decides: 3 reads as true, 2 as false.
        argument.boolean = (value.boolean & 1) != 0;
        break;
    case Variable::kTypeNumber:
        argument.type = HUDAction::kValueTypeNumber;
        argument.number = value.number;
        break;
    case Variable::kTypeString:
        // A numeric text stays a text.
        argument.type = HUDAction::kValueTypeString;
        // A string value without a text pointer becomes an empty text, so it stays a string and
        // never turns into the pointer form below.
        argument.string = value.string ? value.string : "";
        break;
    default:
        break;
    }
    return argument;
}

// Converts in two steps: plain values through ValueArgument, everything else into a pointer
// argument. One argument is pushed in either case, so a nil still takes its place in the command's
// argument order.
int32_t PushActionCommandArgument(int32_t count, const Variable* arguments, Variable*)
{
    const AINativeArguments in(count, arguments);
    HUDAction* action = Action(in, 0);
    if (!action)
        return 0;
    HUDAction::Argument argument = ValueArgument(in[1]);
    if (argument.type == HUDAction::kValueTypeEmpty)
    {
        argument.type = HUDAction::kValueTypePointer;
        // The type test belongs here because ReadCommandReference does not make one. Nil and other
        // values without a handle get the null pointer directly.
        argument.pointer = in[1].type == Variable::kTypeHandle ? ReadCommandReference(in[1]) : nullptr;
    }
    // A locked action refuses it and says so itself.
    action->PushCommandArgument(argument);
    return 0;
}

int32_t PushActionCommandRuntimeArgument(int32_t count, const Variable* arguments, Variable*)
{
    const AINativeArguments in(count, arguments);
    // Pushes a number instead of a value, cut to its low byte as in BeginActionCommand: 256 would
    // arrive as 0.
    if (HUDAction* action = Action(in, 0))
        action->PushCommandRuntimeArgument(static_cast<uint8_t>(in.Index(1)));
    return 0;
}

int32_t EndActionCommand(int32_t count, const Variable* arguments, Variable*)
{
    if (HUDAction* action = Action(AINativeArguments(count, arguments), 0))
    {
        // The command is ended before its follow-up step runs, both on the same action. Without an
        // action neither happens.
        action->EndCommand();
        action->PostEndCommand();
    }
    return 0;
}

int32_t SetTimerOnTickAction(int32_t count, const Variable* arguments, Variable*)
{
    const AINativeArguments in(count, arguments);
    HUDTimer* timer = HUDNatives::Timer(in, 0);
    HUDAction* action = Action(in, 1);
    // Both handles must resolve. A nil action leaves the timer's present action in place; it does
    // not clear it.
    if (timer && action)
        timer->SetOnTickAction(action);
    return 0;
}

int32_t SetTimerTickTime(int32_t count, const Variable* arguments, Variable*)
{
    const AINativeArguments in(count, arguments);
    // The number reaches the timer as read; no range is applied here.
    if (HUDTimer* timer = HUDNatives::Timer(in, 0))
        timer->SetTickTime(in.Number(1));
    return 0;
}

// The control is a template argument, so each use in the table becomes a function of its own with
// the signature that entries need. Start and Stop share this body.
template <void (HUDTimer::*Control)()>
int32_t ControlTimer(int32_t count, const Variable* arguments, Variable*)
{
    if (HUDTimer* timer = HUDNatives::Timer(AINativeArguments(count, arguments), 0))
        (timer->*Control)();
    return 0;
}

// ---------------------------------------------------------------------------
// Running actions

// The values after the tag: texts, numbers and booleans; nil, handles and
// anything else read as unsupported.
class NativeCallArguments : public HUDAPI::CallArguments
{
public:
    // Keeps a reference to the reader and copies nothing, so the reader has to outlive this
    // object. In CallAction both live until the call returns.
    explicit NativeCallArguments(const AINativeArguments& in) : m_in(in) {}

    // Arguments 0 and 1 are the tree and the tag. Five arguments give 3; a single one gives 0,
    // where a bare subtraction would give -1 and wrap to a huge unsigned count.
    uint32_t GetCount() const override { return m_in.GetCount() > 2 ? static_cast<uint32_t>(m_in.GetCount() - 2) : 0; }
    HUDAction::Argument GetAt(uint32_t index) const override
    {
        // Shifts past tree and tag: index 0 reads script argument 2.
        return ValueArgument(m_in[static_cast<int32_t>(index) + 2]);
    }

private:
    const AINativeArguments& m_in;
};

// Natives fill all eight value slots: the four call arguments, then the
// action's registers.
int32_t CallAction(int32_t count, const Variable* arguments, Variable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The argument adapter is a temporary that ends with this statement, so the called routine may
    // use it during the call but must not keep it.
    out.Boolean(HUDAPI::CallAction(TreeOrCurrentOf(in, 0), in.Text(1), NativeCallArguments(in), HUDAction::kSlotCount));
    return out.Count();
}

// Stop, pause, resume and finish differ only in the constant passed on, so one body serves all
// four table entries.
template <HUDAPI::ActionControl Control>
int32_t ControlTaggedAction(int32_t count, const Variable* arguments, Variable*)
{
    const AINativeArguments in(count, arguments);
    HUDAPI::ControlAction(TreeOrCurrentOf(in, 0), in.Text(1), Control);
    return 0;
}

// No result at all without a user.
template <bool (*Test)(HUDTree&, const char*)>
int32_t TestTaggedAction(int32_t count, const Variable* arguments, Variable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    if (HUDTree* tree = TreeOrCurrentOf(in, 0))
        out.Boolean(Test(*tree, in.Text(1)));
    return out.Count();
}

// These wrappers give the tree's members one common shape for ControlAllActions. Stopping and
// finishing take a flag that a plain member pointer could not carry, so it is fixed to false here.
void StopAllNow(HUDTree& tree) { tree.StopAllActions(false); }
void PauseAll(HUDTree& tree) { tree.PauseAllActions(); }
void ResumeAll(HUDTree& tree) { tree.ResumeAllActions(); }
void FinishAllNow(HUDTree& tree) { tree.FinishAllActions(false); }

template <void (*Control)(HUDTree&)>
int32_t ControlAllActions(int32_t count, const Variable* arguments, Variable*)
{
    // The tree comes from TreeOf, where the natives with a tag use TreeOrCurrentOf. Without a tree
    // nothing is controlled.
    if (HUDTree* tree = TreeOf(AINativeArguments(count, arguments), 0))
        Control(*tree);
    return 0;
}

// ---------------------------------------------------------------------------
// Picking, focus and modal mode

template <HUDElement* (HUDTree::*Get)() const>
int32_t ReturnTreeComponent(int32_t count, const Variable* arguments, Variable* results)
{
    const HUDTree* tree = TreeOf(AINativeArguments(count, arguments), 0);
    AINativeResults out(results);
    // The handle slot is written even without a tree, then from a null component, so the two cases
    // share one path.
    out.Handle(AIScriptHost::kHandleHUDComponent, tree ? (tree->*Get)() : nullptr);
    return out.Count();
}

// Nil unless the cursor is over a row of a list.
int32_t GetUnderCursorListItem(int32_t count, const Variable* arguments, Variable* results)
{
    const HUDTree* tree = TreeOf(AINativeArguments(count, arguments), 0);
    // -1 marks a missing tree the same way as no row. Row 0 is a real row, hence the test for zero
    // or more below.
    const int32_t row = tree ? tree->GetUnderCursorListItem() : -1;
    AINativeResults out(results);
    if (row >= 0)
        out.Integer(row);
    else
        out.Nil();
    return out.Count();
}

int32_t GetComponentAtPoint(int32_t count, const Variable* arguments, Variable* results)
{
    const AINativeArguments in(count, arguments);
    const HUDTree* tree = TreeOf(in, 0);
    // Arguments 1 and 2 are percentages and are converted before the lookup, because the tree is
    // asked with positions.
    const Vector2 point(HUDAPI::PercentToPosition(in.Number(1)), HUDAPI::PercentToPosition(in.Number(2)));
    AINativeResults out(results);
    out.Handle(AIScriptHost::kHandleHUDComponent, tree ? tree->GetElementAtPoint(point) : nullptr);
    return out.Count();
}

int32_t EnterModalMode(int32_t count, const Variable* arguments, Variable* results)
{
    HUDElement* element = Component(AINativeArguments(count, arguments), 0);
    AINativeResults out(results);
    // The checks stop at the first failure: no component or no tree answers false. Otherwise the
    // tree's own answer is returned.
    out.Boolean(element && element->GetTree() && element->GetTree()->EnterModalMode(element));
    return out.Count();
}

int32_t LeaveModalMode(int32_t count, const Variable* arguments, Variable*)
{
    HUDElement* element = Component(AINativeArguments(count, arguments), 0);
    // A component outside any tree has no mode to leave, so the call ends quietly and the script
    // gets no result.
    if (element && element->GetTree())
        element->GetTree()->LeaveModalMode(element);
    return 0;
}

// Ties each script slot to its function. All natives have the same signature, so a function paired
// with the wrong slot would still compile; check both sides of a pair when editing.
const AINativeEntry kEntries[] = {
    {kSlot_hud_beginActionCommand, &BeginActionCommand},
    {kSlot_hud_pushActionCommandArgument, &PushActionCommandArgument},
    {kSlot_hud_pushActionCommandRuntimeArgument, &PushActionCommandRuntimeArgument},
    {kSlot_hud_endActionCommand, &EndActionCommand},
    {kSlot_hud_setTimerOnTickAction, &SetTimerOnTickAction},
    {kSlot_hud_setTimerTickTime, &SetTimerTickTime},
    {kSlot_hud_callAction, &CallAction},
    {kSlot_hud_stopAction, &ControlTaggedAction<HUDAPI::kActionStop>},
    {kSlot_hud_pauseAction, &ControlTaggedAction<HUDAPI::kActionPause>},
    {kSlot_hud_resumeAction, &ControlTaggedAction<HUDAPI::kActionResume>},
    {kSlot_hud_stopAllActions, &ControlAllActions<StopAllNow>},
    {kSlot_hud_pauseAllActions, &ControlAllActions<PauseAll>},
    {kSlot_hud_resumeAllActions, &ControlAllActions<ResumeAll>},
    {kSlot_hud_isActionRunning, &TestTaggedAction<HUDAPI::IsActionRunning>},
    {kSlot_hud_isActionPaused, &TestTaggedAction<HUDAPI::IsActionPaused>},
    {kSlot_hud_getUnderCursorComponent, &ReturnTreeComponent<&HUDTree::GetUnderCursorElement>},
    {kSlot_hud_getUnderCursorListItem, &GetUnderCursorListItem},
    {kSlot_hud_getFocusedComponent, &ReturnTreeComponent<&HUDTree::GetFocusedElement>},
    {kSlot_hud_enterModalMode, &EnterModalMode},
    {kSlot_hud_leaveModalMode, &LeaveModalMode},
    {kSlot_hud_getComponentAtPoint, &GetComponentAtPoint},
    {kSlot_hud_startTimer, &ControlTimer<&HUDTimer::Start>},
    {kSlot_hud_stopTimer, &ControlTimer<&HUDTimer::Stop>},
    {kSlot_hud_finishAction, &ControlTaggedAction<HUDAPI::kActionFinish>},
    {kSlot_hud_finishAllActions, &ControlAllActions<FinishAllNow>},
};

} // namespace HUDActionNatives

// The table has static lifetime, so a list that refers to it stays valid after this returns.
AINativeEntryList GetNativesHUDActions() { return MakeNativeEntryList(HUDActionNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
