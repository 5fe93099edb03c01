/*
 * Carries Lua calls on a user's HUD to that user's HUDTree and to the components, actions and
 * timers in it. A typical binding in HUDPackage resolves the handle in slot 1, reads its values
 * from the slots after it, calls the engine and returns how many results it pushed. HUDAPI holds
 * rules that work on engine pointers without a Lua state; bindings pass them null for a bad
 * handle, and the ones here answer with false, null, a default or no action. A handle that does
 * not resolve raises no script error here. The bindings share no variables of their own: what
 * persists lives in the tree, the script host's handles and the current user. The generated table
 * is included last, inside the same namespace, so that the bindings are declared before it.
 */
#include "AIScriptAPI_HUD.h"

#include "AIScriptAPIBinding.h"
#include "AIScriptAPI_Application.h"
#include "AIScriptAPI_HUDBindings.h"
#include "AIScriptAPI_HUDRoutines.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

#include <lua.h>

#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

// Named, not anonymous: unity builds put packages into one file.
namespace HUDPackage {

// ---------------------------------------------------------------------------
// Shared rules

using namespace HUDAPI;

// "user": the handle in slot 1 must give a local user.
HUDTree* FindTree(lua_State* state) { return TreeOf(ResolveUser(state, 1)); }

// "user or current": a handle that does not give a user falls back to the
// game's current user. remoteToo keeps a remote user.
HUDTree* FindTreeOrCurrent(lua_State* state, bool remoteToo = false)
{
    // The fallback comes before the test for a local user. A handle to a remote user is therefore
    // not replaced by the current user: without remoteToo it gives no tree at all.
    return TreeOf(UserOrCurrent(ResolveUser(state, 1)), remoteToo);
}

// The kind asked for and the class cast to must stay a pair, because static_cast checks nothing at
// run time. Null is a normal result, which callers turn into a default or into doing nothing.
HUDElement* ResolveComponent(lua_State* state, int slot)
{
    return static_cast<HUDElement*>(ResolveHandle(state, slot, AIScriptHost::kHandleHUDComponent));
}

// Null when the slot gives no action. Bindings that link an action then leave the old link alone,
// except addComponentEventHandler, for which null means clearing.
HUDAction* ResolveAction(lua_State* state, int slot)
{
    return static_cast<HUDAction*>(ResolveHandle(state, slot, AIScriptHost::kHandleHUDAction));
}

// The same pairing of kind and class as in ResolveComponent; the timer bindings do nothing on
// null.
HUDTimer* ResolveTimer(lua_State* state, int slot)
{
    return static_cast<HUDTimer*>(ResolveHandle(state, slot, AIScriptHost::kHandleHUDTimer));
}

// Takes four slots in a row, red, green, blue and alpha: a first slot of 2 reads slots 2 to 5. The
// integers are handed on as read, with no range check here.
GFXColor ReadPackedColor(lua_State* state, int slot)
{
    return PackGFXColorUnclamped(ReadInteger(state, slot), ReadInteger(state, slot + 1), ReadInteger(state, slot + 2),
                                 ReadInteger(state, slot + 3));
}

// Lua returns results in the order they were pushed, so this order is the one scripts see, and it
// matches the order ReadPackedColor takes. The 4 returned is meant for check.Return.
int PushColor(lua_State* state, GFXColor color)
{
    PushUnsigned(state, GFXColorRed(color));
    PushUnsigned(state, GFXColorGreen(color));
    PushUnsigned(state, GFXColorBlue(color));
    PushUnsigned(state, GFXColorAlpha(color));
    return 4;
}

// Pushes two numbers; returns 2.
int PushPair(lua_State* state, float x, float y)
{
    // The order matters: x becomes the script's first result and y its second.
    PushNumber(state, x);
    PushNumber(state, y);
    return 2;
}

bool ReadNamedResource(lua_State* state, int slot, uint32_t type, Resource*& out)
{
    return FindNamedResource(ReadString(state, slot), type, out);
}

// The resource's name; "" for none.
void PushResourceName(lua_State* state, const Resource* resource)
{
    // A missing resource and a resource with an empty name look the same to the script.
    PushText(state, resource ? resource->GetName() : String());
}

// The tag in the slot as the tree's tag tables hold it; nil reads as "".
const char* ReadTag(lua_State* state, int slot) { return ReadText(state, slot); }

// ---------------------------------------------------------------------------
// Trees, templates and HUD objects

// hud.checkValidity ( hUser )
int CheckValidity(lua_State* state)
{
    // Lua takes the number a binding returns as the count of results on top of the stack. The
    // count given to check.Return must therefore equal the pushes on that path; the same holds for
    // the bindings below.
    LuaStackCheck check(state);
    const HUDTree* tree = FindTree(state);
    // False also stands for a user without a tree, so a script cannot tell the two cases apart.
    PushBoolean(state, tree && tree->CheckValidity());
    return check.Return(1);
}

} // namespace HUDPackage

namespace HUDAPI {

// Looks the template up by name, has the tree build the instance under the prefix and gives the
// lookup's reference back. False without a tree, for an empty or unknown name, or when the tree
// refuses.
bool NewTemplateInstance(HUDTree* tree, const String& name, const char* prefix)
{
    Resource* found = nullptr;
    // The last test is needed besides the second: FindNamedResource returns true with a null
    // resource for an empty name, and null must reach neither the cast nor Release.
    if (!tree || !FindNamedResource(name, kResourceTypeHUDTemplate, found) || !found)
        return false;
    // The cast relies on the resource type asked for in the lookup. The result is kept in a
    // variable so that the release below happens whether or not the instance was made.
    const bool created = tree->CreateTemplateInstance(static_cast<HUDTemplate*>(found), prefix);
    // Gives back the reference the lookup returned. It must stay after the creation, which still
    // works on the template.
    found->Release();
    return created;
}

// A null tree stops the expression before the lookup, so the lambda never runs with a null
// capture. A negative result of SetNamedResource counts as failure, zero and above as success.
bool SetDefaultFont(HUDTree* tree, const String& name)
{
    return tree && SetNamedResource<GFXFont>(name, kResourceTypeFont,
                                             [tree](GFXFont* font) { tree->SetDefaultFont(font); }) >= 0;
}

} // namespace HUDAPI

namespace HUDPackage {

// hud.newTemplateInstance ( hUser, sTemplate, sPrefix )
int NewTemplateInstance(lua_State* state)
{
    // The HUDAPI qualifier in the call below is required: inside this namespace the plain name
    // finds the binding itself, which hides the engine function. The same goes for the other
    // bindings that share a name with one.
    LuaStackCheck check(state);
    PushBoolean(state, HUDAPI::NewTemplateInstance(FindTree(state), ReadString(state, 2), ReadText(state, 3)));
    return check.Return(1);
}

// hud.destroyTemplateInstance ( hUser, sPrefix )
int DestroyTemplateInstance(lua_State* state)
{
    LuaStackCheck check(state);
    // Works on the user given, without falling back to the current one. The script gets no result,
    // so it cannot see whether an instance had that prefix.
    if (HUDTree* tree = FindTree(state))
        tree->DestroyTemplateInstance(ReadText(state, 2));
    return check.Return(0);
}

// hud.newComponent ( hUser, kType, sOptionalTag )
int NewComponent(lua_State* state)
{
    LuaStackCheck check(state);
    HUDTree* tree = FindTreeOrCurrent(state);
    // A tag that was not passed goes to the tree as null, which is different from an empty tag.
    // Slot 3 is tested here, while newAction and newTimer go by the argument count.
    const char* tag = HasArgument(state, 3) ? ReadTag(state, 3) : nullptr;
    HUDElement* element = tree ? tree->CreateElement(static_cast<uint8_t>(ReadIndex(state, 2)), tag) : nullptr;
    // The handle is pushed on the failing path too, with a null pointer, so the call has one
    // result in either case.
    PushHandle(state, AIScriptHost::kHandleHUDComponent, element);
    return check.Return(1);
}

// The tag of newAction and newTimer: only with exactly two arguments.
const char* ReadOptionalTag(lua_State* state) { return GetArgumentCount(state) == 2 ? ReadTag(state, 2) : nullptr; }

// hud.newAction ( hUser, sOptionalTag )
int NewAction(lua_State* state)
{
    LuaStackCheck check(state);
    HUDTree* tree = FindTreeOrCurrent(state);
    // With three arguments the tag in slot 2 is passed over and CreateAction gets null, as
    // ReadOptionalTag wants exactly two.
    PushHandle(state, AIScriptHost::kHandleHUDAction, tree ? tree->CreateAction(ReadOptionalTag(state)) : nullptr);
    return check.Return(1);
}

// hud.newTimer ( hUser, sOptionalTag )
int NewTimer(lua_State* state)
{
    LuaStackCheck check(state);
    HUDTree* tree = FindTreeOrCurrent(state);
    // The tag is read only when there is a tree, and follows the same two-argument rule as for
    // actions.
    PushHandle(state, AIScriptHost::kHandleHUDTimer, tree ? tree->CreateTimer(ReadOptionalTag(state)) : nullptr);
    return check.Return(1);
}

// hud.destroyComponent, destroyAction, destroyTimer ( h ): the tree's
// destroy operations clear every script handle to what they destroy.
template <typename T, void (HUDTree::*Destroy)(T*), uint32_t Kind>
int DestroyOwned(lua_State* state)
{
    // T, Destroy and Kind must describe the same class. The compiler checks Destroy against T, but
    // nothing checks Kind, and a wrong one would make the cast below misread the object.
    LuaStackCheck check(state);
    T* thing = static_cast<T*>(ResolveHandle(state, 1, Kind));
    // The object's own tree destroys it, as the script names no user in this call. An object
    // without a tree is left alone. The pointer must not be used after the call, so nothing may be
    // added behind it that reads it.
    if (thing && thing->GetTree())
        (thing->GetTree()->*Destroy)(thing);
    return check.Return(0);
}

// The destroy bindings are thin functions around the template, giving the entry table a plain name
// for each script function.
int DestroyComponent(lua_State* state)
{
    return DestroyOwned<HUDElement, &HUDTree::DestroyElement, AIScriptHost::kHandleHUDComponent>(state);
}
int DestroyAction(lua_State* state)
{
    return DestroyOwned<HUDAction, &HUDTree::DestroyAction, AIScriptHost::kHandleHUDAction>(state);
}
int DestroyTimer(lua_State* state)
{
    return DestroyOwned<HUDTimer, &HUDTree::DestroyTimer, AIScriptHost::kHandleHUDTimer>(state);
}

// hud.getComponentCount, getActionCount, getTimerCount ( hUser )
template <uint32_t (HUDTree::*Count)() const>
int GetRegisteredCount(lua_State* state)
{
    LuaStackCheck check(state);
    const HUDTree* tree = FindTree(state);
    // Zero stands both for an empty registry and for a handle without a local user.
    PushUnsigned(state, tree ? (tree->*Count)() : 0);
    return check.Return(1);
}

int GetComponentCount(lua_State* state) { return GetRegisteredCount<&HUDTree::GetElementCount>(state); }
int GetActionCount(lua_State* state) { return GetRegisteredCount<&HUDTree::GetActionCount>(state); }
int GetTimerCount(lua_State* state) { return GetRegisteredCount<&HUDTree::GetTimerCount>(state); }

// hud.getComponentAt, getActionAt, getTimerAt ( hUser, nIndex ): in the
// registry's own order.
template <typename T, T* (HUDTree::*At)(uint32_t) const, uint32_t Kind>
int GetRegisteredAt(lua_State* state)
{
    // Finds the tree the same way as the count getters, so that a count and the indices a script
    // walks with it refer to the same user's registry.
    LuaStackCheck check(state);
    const HUDTree* tree = FindTree(state);
    PushHandle(state, Kind, tree ? (tree->*At)(ReadIndex(state, 2)) : nullptr);
    return check.Return(1);
}

int GetComponentAt(lua_State* state)
{
    return GetRegisteredAt<HUDElement, &HUDTree::GetElementAt, AIScriptHost::kHandleHUDComponent>(state);
}
int GetActionAt(lua_State* state)
{
    return GetRegisteredAt<HUDAction, &HUDTree::GetActionAt, AIScriptHost::kHandleHUDAction>(state);
}
int GetTimerAt(lua_State* state)
{
    return GetRegisteredAt<HUDTimer, &HUDTree::GetTimerAt, AIScriptHost::kHandleHUDTimer>(state);
}

// hud.setInitialAction ( hUser, hAction )
int SetInitialAction(lua_State* state)
{
    LuaStackCheck check(state);
    HUDTree* tree = FindTreeOrCurrent(state);
    HUDAction* action = ResolveAction(state, 2);
    // Both must resolve. A nil or stale action leaves the initial action as it was, so this call
    // cannot be used to clear it.
    if (tree && action)
        tree->SetInitialAction(action);
    return check.Return(0);
}

// hud.setDefaultFont ( hUser, sFont ): serves a remote user too.
int SetDefaultFont(lua_State* state)
{
    LuaStackCheck check(state);
    // The extra true keeps a remote user's tree. The getter below does not pass it, so for a
    // remote user the font can be set here while the name reads back as "".
    PushBoolean(state, HUDAPI::SetDefaultFont(FindTreeOrCurrent(state, true), ReadString(state, 2)));
    return check.Return(1);
}

// hud.getDefaultFontName ( hUser )
int GetDefaultFontName(lua_State* state)
{
    LuaStackCheck check(state);
    const HUDTree* tree = FindTreeOrCurrent(state);
    // No tree and no default font both give an empty name.
    PushResourceName(state, tree ? tree->GetDefaultFont() : nullptr);
    return check.Return(1);
}

// hud.setDefaultTextShadowColor ( hUser, nRed, nGreen, nBlue, nAlpha )
int SetDefaultTextShadowColor(lua_State* state)
{
    LuaStackCheck check(state);
    // The colour takes slots 2 to 5, straight after the user.
    if (HUDTree* tree = FindTreeOrCurrent(state))
        tree->SetDefaultTextShadowColor(ReadPackedColor(state, 2));
    return check.Return(0);
}

// hud.getDefaultTextShadowColor ( hUser )
int GetDefaultTextShadowColor(lua_State* state)
{
    LuaStackCheck check(state);
    const HUDTree* tree = FindTreeOrCurrent(state);
    // PushColor returns 4, which goes straight on as the result count. Without a tree the packed
    // colour 0 is split up instead, so the script still gets four numbers.
    return check.Return(PushColor(state, tree ? tree->GetDefaultTextShadowColor() : 0));
}

// hud.getComponent, getAction, getTimer ( hUser, sTag ): exact tags.
template <typename T, T* (HUDTree::*Find)(const char*) const, uint32_t Kind>
int GetTagged(lua_State* state)
{
    // Unlike the count and index getters, a lookup by tag falls back to the current user, so a
    // script may pass nil for its own user.
    LuaStackCheck check(state);
    const HUDTree* tree = FindTreeOrCurrent(state);
    PushHandle(state, Kind, tree ? (tree->*Find)(ReadTag(state, 2)) : nullptr);
    return check.Return(1);
}

int GetComponent(lua_State* state)
{
    return GetTagged<HUDElement, &HUDTree::GetElement, AIScriptHost::kHandleHUDComponent>(state);
}
int GetAction(lua_State* state)
{
    return GetTagged<HUDAction, &HUDTree::GetAction, AIScriptHost::kHandleHUDAction>(state);
}
int GetTimer(lua_State* state) { return GetTagged<HUDTimer, &HUDTree::GetTimer, AIScriptHost::kHandleHUDTimer>(state); }

// hud.getComponentTag, getActionTag, getTimerTag ( h ): nil when untagged.
template <typename T, const char* (HUDTree::*Tag)(const T*) const, uint32_t Kind>
int GetTagOf(lua_State* state)
{
    LuaStackCheck check(state);
    const T* thing = static_cast<const T*>(ResolveHandle(state, 1, Kind));
    // The tag is stored by the tree, not by the object, so an object without a tree has none. Null
    // here covers a bad handle, a missing tree and an untagged object.
    const char* tag = thing && thing->GetTree() ? (thing->GetTree()->*Tag)(thing) : nullptr;
    // Tests the pointer and not the text: an object tagged with "" returns "", and only a null tag
    // becomes nil.
    if (tag)
        PushText(state, tag);
    else
        lua_pushnil(state);
    return check.Return(1);
}

int GetComponentTag(lua_State* state)
{
    return GetTagOf<HUDElement, &HUDTree::GetElementTag, AIScriptHost::kHandleHUDComponent>(state);
}
int GetActionTag(lua_State* state)
{
    return GetTagOf<HUDAction, &HUDTree::GetActionTag, AIScriptHost::kHandleHUDAction>(state);
}
int GetTimerTag(lua_State* state)
{
    return GetTagOf<HUDTimer, &HUDTree::GetTimerTag, AIScriptHost::kHandleHUDTimer>(state);
}

// hud.enableOffscreenOutput ( hUser, sRenderMap, bEnabled ): the name as the
// script gives it, not put under the model's folders.
int EnableOffscreenOutput(lua_State* state)
{
    LuaStackCheck check(state);
    HUDTree* tree = FindTree(state);
    // False either for a user without a tree or because the tree refused. Compare
    // setComponentOffscreenOutput, which does resolve the name it is given.
    PushBoolean(state, tree && tree->EnableOutput(ReadText(state, 2), ReadBoolean(state, 3)));
    return check.Return(1);
}

// hud.setDefaultOnClickAction, setDefaultOnClickedAction ( hUser, hAction )
template <void (HUDTree::*Set)(HUDAction*)>
int SetDefaultAction(lua_State* state)
{
    LuaStackCheck check(state);
    HUDTree* tree = FindTreeOrCurrent(state);
    HUDAction* action = ResolveAction(state, 2);
    // As with the initial action, a handle that gives no action keeps the present default instead
    // of removing it.
    if (tree && action)
        (tree->*Set)(action);
    return check.Return(0);
}

int SetDefaultOnClickAction(lua_State* state) { return SetDefaultAction<&HUDTree::SetDefaultOnClickAction>(state); }
int SetDefaultOnClickedAction(lua_State* state)
{
    return SetDefaultAction<&HUDTree::SetDefaultOnClickedAction>(state);
}

// The retired default key actions.
int DoNothing(lua_State*) { return 0; }

// hud.setDefault{Hilighted,Focused,Clicked}{Background,Foreground,Border}Color
// ( hUser, nRed, nGreen, nBlue, nAlpha ): retired; the colour is let go.
int SetRetiredDefaultColor(lua_State* state)
{
    LuaStackCheck check(state);
    // One letter for each of the five arguments of the signature, starting at slot 1. The call
    // names what is dropped and changes no HUD state.
    IgnoreArguments(state, 1, "hnnnn");
    return check.Return(0);
}

// ---------------------------------------------------------------------------
// Placement, hierarchy and state

// A getter of one component value; byDefault for a bad handle.
template <typename Get>
int ReturnComponentValue(lua_State* state, Get get, float byDefault)
{
    // The getter is called only for a resolved component, so the functions passed in can take a
    // reference and need no null test. The caller picks a default that suits its own unit.
    LuaStackCheck check(state);
    const HUDElement* element = ResolveComponent(state, 1);
    PushNumber(state, element ? get(*element) : byDefault);
    return check.Return(1);
}

// The boolean counterpart of ReturnComponentValue: a bad handle reads as false, just like a flag
// that is not set.
template <typename Get>
int ReturnComponentFlag(lua_State* state, Get get)
{
    LuaStackCheck check(state);
    const HUDElement* element = ResolveComponent(state, 1);
    PushBoolean(state, element && get(*element));
    return check.Return(1);
}

// A byte, or nil for a bad handle.
int ReturnByteOrNil(lua_State* state, const HUDElement* element, uint8_t (HUDElement::*get)() const)
{
    // The nil keeps a bad handle apart from a real value of 0. There is no stack check in here:
    // the caller holds it and passes the returned 1 to check.Return.
    if (element)
        PushUnsigned(state, (element->*get)());
    else
        lua_pushnil(state);
    return 1;
}

// hud.getComponentType ( hComponent )
int GetComponentType(lua_State* state)
{
    LuaStackCheck check(state);
    return check.Return(ReturnByteOrNil(state, ResolveComponent(state, 1), &HUDElement::GetKind));
}

// hud.setComponentZOrder ( hComponent, nZOrder )
int SetComponentZOrder(lua_State* state)
{
    LuaStackCheck check(state);
    // The Z order is one byte and the cast keeps the low eight bits: 256 stores 0 and -1 stores
    // 255.
    if (HUDElement* element = ResolveComponent(state, 1))
        element->SetZOrder(static_cast<uint8_t>(ReadInteger(state, 2)));
    return check.Return(0);
}

// hud.getComponentZOrder ( hComponent )
int GetComponentZOrder(lua_State* state)
{
    LuaStackCheck check(state);
    return check.Return(ReturnByteOrNil(state, ResolveComponent(state, 1), &HUDElement::GetZOrder));
}

} // namespace HUDPackage

namespace HUDAPI {

// Moves a component into a container or, with a null container, out of the one it is in. True
// means that the hierarchy is now as asked.
bool SetComponentContainer(HUDElement* element, HUDElement* container)
{
    // Null comes from nil and equally from a stale handle, so through the script binding either
    // one takes the component out of its container.
    if (!container)
    {
        // A component that is already a root has nothing to leave; this reports false, not
        // success.
        if (!element || !element->GetParent())
            return false;
        // After this the component has no parent, which is what setComponentOffscreenOutput
        // demands of it.
        element->GetParent()->RemoveChild(element);
        return true;
    }
    // A component of another user's HUD would stay a root of its own tree
    // while drawn inside this one.
    if (!element || element == container || container->GetKind() != HUDElement::kComponentTypeContainer ||
        element->GetTree() != container->GetTree())
        return false;
    // The outcome is read back from the parent and not from the call. With B inside A, asking for
    // A inside B passes the tests above, AddChild refuses, A's parent is still not B and the
    // result is false.
    container->AddChild(element);
    // The engine refuses a loop (the container inside the component).
    return element->GetParent() == container;
}

// Gives a root component its own render map. A child is refused: it has to be taken out of its
// container first.
bool SetComponentOffscreenOutput(HUDElement* element, const String& name)
{
    if (!element || element->GetParent() || !element->GetTree())
        return false;
    // Only a real name is resolved. An empty one must stay empty, or resolving could turn it into
    // something that looks like a name. The String is held in a variable because its buffer has to
    // outlive the call below.
    const String resolved = name.IsEmpty() ? String() : ResolveResourceName(name);
    return element->GetTree()->SetElementOutput(element, resolved.IsEmpty() ? "" : resolved.GetBuffer());
}

// Turns a point in the component's own frame into percent of the HUD. On false the two outputs are
// left untouched, so callers have to test the result before using them.
bool GetScreenSpacePoint(const HUDElement* element, float x, float y, float& percentX, float& percentY)
{
    if (!element || !element->GetTree())
        return false;
    // The tree supplies the inverse aspect ratio for the computation, which is why a component
    // without a tree has no answer.
    const Vector2 point = element->ComputeScreenSpacePoint(Vector2(x, y), element->GetTree()->GetInverseAspectRatio());
    // Maps -1..1 to 0..100: -1 gives 0, 0 gives 50 and 0.5 gives 75. Nothing is clamped, so a
    // point off the screen at -1.2 gives about -10.
    percentX = (point.x + 1.0f) * 50.0f;
    percentY = (point.y + 1.0f) * 50.0f;
    return true;
}

// Tests the index against the child count before asking the component: with 3 children, index 2 is
// the last and 3 gives null.
HUDElement* GetContainerChildAt(const HUDElement* element, uint32_t index)
{
    return element && index < element->GetChildCount() ? element->GetChildAt(index) : nullptr;
}

} // namespace HUDAPI

namespace HUDPackage {

// hud.setComponentContainer ( hComponent, hContainer )
int SetComponentContainer(lua_State* state)
{
    LuaStackCheck check(state);
    // Either handle may have failed; HUDAPI treats the two cases differently, refusing a null
    // component but taking a null container as the wish to detach.
    PushBoolean(state, HUDAPI::SetComponentContainer(ResolveComponent(state, 1), ResolveComponent(state, 2)));
    return check.Return(1);
}

// hud.getComponentContainer ( hComponent )
int GetComponentContainer(lua_State* state)
{
    LuaStackCheck check(state);
    const HUDElement* element = ResolveComponent(state, 1);
    // A root component and a bad handle both give a null pointer here, so the script sees no
    // difference between them.
    PushHandle(state, AIScriptHost::kHandleHUDComponent, element ? element->GetParent() : nullptr);
    return check.Return(1);
}

// hud.setComponentOrigin ( hComponent, kOrigin )
int SetComponentOrigin(lua_State* state)
{
    LuaStackCheck check(state);
    if (HUDElement* element = ResolveComponent(state, 1))
        element->SetOrigin(static_cast<uint8_t>(ReadIndex(state, 2)));
    return check.Return(0);
}

// hud.getComponentOrigin ( hComponent )
int GetComponentOrigin(lua_State* state)
{
    // A bad handle reads as 0, which a script cannot tell from an origin stored as 0.
    return ReturnComponentValue(state, [](const HUDElement& e) { return static_cast<float>(e.GetOrigin()); }, 0.0f);
}

// hud.setComponentOffscreenOutput ( hComponent, sRenderMap ): roots only.
int SetComponentOffscreenOutput(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, HUDAPI::SetComponentOffscreenOutput(ResolveComponent(state, 1), ReadString(state, 2)));
    return check.Return(1);
}

// hud.setComponentPosition ( hComponent, nPosX, nPosY )
int SetComponentPosition(lua_State* state)
{
    LuaStackCheck check(state);
    // Scripts speak in percent while the component holds its position in the HUD's frame.
    // PercentToPosition here and PositionToPercent in the getter must stay inverses, or reading a
    // position and setting it again would move the component.
    if (HUDElement* element = ResolveComponent(state, 1))
        element->SetPosition(Vector2(PercentToPosition(ReadNumber(state, 2)), PercentToPosition(ReadNumber(state, 3))));
    return check.Return(0);
}

// hud.getComponentPosition ( hComponent ): 50, 50 for a bad handle.
int GetComponentPosition(lua_State* state)
{
    LuaStackCheck check(state);
    const HUDElement* element = ResolveComponent(state, 1);
    // The default goes through the same conversion as a real position. A component in the centre
    // therefore returns the same pair as a bad handle.
    const Vector2 position = element ? element->GetPosition() : Vector2();
    return check.Return(PushPair(state, PositionToPercent(position.x), PositionToPercent(position.y)));
}

// hud.setComponentSize ( hComponent, nSizeX, nSizeY )
int SetComponentSize(lua_State* state)
{
    LuaStackCheck check(state);
    // Sizes have their own pair of conversions and must not use those for positions, in which 50
    // percent stands for 0.
    if (HUDElement* element = ResolveComponent(state, 1))
        element->SetSize(Vector2(PercentToSize(ReadNumber(state, 2)), PercentToSize(ReadNumber(state, 3))));
    return check.Return(0);
}

// hud.getComponentSize ( hComponent )
int GetComponentSize(lua_State* state)
{
    LuaStackCheck check(state);
    const HUDElement* element = ResolveComponent(state, 1);
    const Vector2 size = element ? element->GetSize() : Vector2();
    return check.Return(PushPair(state, SizeToPercent(size.x), SizeToPercent(size.y)));
}

// hud.setComponentRotation ( hComponent, nAngle ): kept below a turn.
int SetComponentRotation(lua_State* state)
{
    LuaStackCheck check(state);
    // Scripts use degrees and the component uses radians: 90 is stored as about 1.5708.
    if (HUDElement* element = ResolveComponent(state, 1))
        element->SetRotation(ReadNumber(state, 2) * kDegreesToRadians);
    return check.Return(0);
}

// hud.getComponentRotation ( hComponent )
int GetComponentRotation(lua_State* state)
{
    // Converts the stored radians back to degrees. The two float conversions can leave the value
    // slightly off the one that was set.
    return ReturnComponentValue(state, [](const HUDElement& e) { return e.GetRotation() * kRadiansToDegrees; }, 0.0f);
}

// Setters of one boolean of the component.
template <void (HUDElement::*Set)(bool)>
int SetComponentSwitch(lua_State* state)
{
    // For switches that have a setter of their own on the component. Using it instead of writing
    // the flag bit keeps whatever else the setter does, such as dropping the focus.
    LuaStackCheck check(state);
    if (HUDElement* element = ResolveComponent(state, 1))
        (element->*Set)(ReadBoolean(state, 2));
    return check.Return(0);
}

// Writes the flag bit directly, for switches that need no more than that. Visibility and activity
// must not be moved to this template, because hiding would then no longer drop the focus.
template <uint32_t Flag>
int SetComponentFlag(lua_State* state)
{
    LuaStackCheck check(state);
    if (HUDElement* element = ResolveComponent(state, 1))
        element->SetFlag(Flag, ReadBoolean(state, 2));
    return check.Return(0);
}

// Flag is a template argument, so the lambda can use it without a capture.
template <uint32_t Flag>
int IsComponentFlagSet(lua_State* state)
{
    return ReturnComponentFlag(state, [](const HUDElement& e) { return e.HasFlags(Flag); });
}

// hud.setComponentVisible, setComponentActive: hiding or deactivating the
// focused component drops the focus.
int SetComponentVisible(lua_State* state) { return SetComponentSwitch<&HUDElement::SetVisible>(state); }
int SetComponentActive(lua_State* state) { return SetComponentSwitch<&HUDElement::SetActive>(state); }
int SetComponentAspectInvariant(lua_State* state) { return SetComponentSwitch<&HUDElement::SetAspectInvariant>(state); }
int IsComponentAspectInvariant(lua_State* state) { return IsComponentFlagSet<HUDElement::kFlagAspectInvariant>(state); }
int SetComponentIgnoredByMouse(lua_State* state) { return SetComponentFlag<HUDElement::kFlagIgnoredByMouse>(state); }
int IsComponentIgnoredByMouse(lua_State* state) { return IsComponentFlagSet<HUDElement::kFlagIgnoredByMouse>(state); }
int SetComponentAdjustedToNearestPixels(lua_State* state)
{
    return SetComponentFlag<HUDElement::kFlagPixelAdjusted>(state);
}
int IsComponentVisible(lua_State* state) { return IsComponentFlagSet<HUDElement::kFlagVisible>(state); }
int IsComponentActive(lua_State* state) { return IsComponentFlagSet<HUDElement::kFlagActive>(state); }

// hud.addComponentEventHandler ( hComponent, kEventType, hAction ): nil clears.
int AddComponentEventHandler(lua_State* state)
{
    LuaStackCheck check(state);
    // An event type out of range is ignored further down. A stale action handle resolves to null
    // just as nil does, so it clears the handler too.
    HUDAPI::SetComponentEventHandler(ResolveComponent(state, 1), ReadIndex(state, 2), ResolveAction(state, 3));
    return check.Return(0);
}

// hud.removeComponentEventHandler ( hComponent, kEventType )
int RemoveComponentEventHandler(lua_State* state)
{
    LuaStackCheck check(state);
    // Removing is the same operation with a null action, so it obeys the same range check on the
    // event type.
    HUDAPI::SetComponentEventHandler(ResolveComponent(state, 1), ReadIndex(state, 2), nullptr);
    return check.Return(0);
}

// A local point of the component (each -1, 0 or 1) on the user's HUD, in
// percent; nil, nil for a bad handle.
template <int X, int Y>
int GetScreenSpacePoint(lua_State* state)
{
    // The corner comes in as int template arguments, since C++ before C++20 allows no float ones;
    // hence the casts in the call below.
    LuaStackCheck check(state);
    float x = 0.0f, y = 0.0f;
    // On failure x and y are not used. PushDefaults takes one letter for each result, so the
    // script gets two results on either path.
    if (!HUDAPI::GetScreenSpacePoint(ResolveComponent(state, 1), static_cast<float>(X), static_cast<float>(Y), x, y))
        return check.Return(PushDefaults(state, "vv"));
    return check.Return(PushPair(state, x, y));
}

int GetComponentScreenSpaceCenter(lua_State* state) { return GetScreenSpacePoint<0, 0>(state); }
// The signs show the component's frame: x grows to the right and y upwards, with the centre at 0,
// 0 and the edges at -1 and 1.
int GetComponentScreenSpaceBottomLeftCorner(lua_State* state) { return GetScreenSpacePoint<-1, -1>(state); }
int GetComponentScreenSpaceTopLeftCorner(lua_State* state) { return GetScreenSpacePoint<-1, 1>(state); }
int GetComponentScreenSpaceBottomRightCorner(lua_State* state) { return GetScreenSpacePoint<1, -1>(state); }
int GetComponentScreenSpaceTopRightCorner(lua_State* state) { return GetScreenSpacePoint<1, 1>(state); }

// Changes the first component to fit the second, which is const and only read. Both handles must
// resolve, otherwise nothing happens and the script is not told.
template <void (HUDElement::*Match)(const HUDElement*)>
int MatchScreenSpace(lua_State* state)
{
    LuaStackCheck check(state);
    HUDElement* element = ResolveComponent(state, 1);
    const HUDElement* other = ResolveComponent(state, 2);
    if (element && other)
        (element->*Match)(other);
    return check.Return(0);
}

int MatchComponentScreenSpaceCenter(lua_State* state)
{
    return MatchScreenSpace<&HUDElement::MatchScreenSpaceCenter>(state);
}
int MatchComponentScreenSpaceBottomLeftCorner(lua_State* state)
{
    return MatchScreenSpace<&HUDElement::MatchScreenSpaceBottomLeftCorner>(state);
}
int MatchComponentScreenSpaceTopLeftCorner(lua_State* state)
{
    return MatchScreenSpace<&HUDElement::MatchScreenSpaceTopLeftCorner>(state);
}
int MatchComponentScreenSpaceBottomRightCorner(lua_State* state)
{
    return MatchScreenSpace<&HUDElement::MatchScreenSpaceBottomRightCorner>(state);
}
int MatchComponentScreenSpaceTopRightCorner(lua_State* state)
{
    return MatchScreenSpace<&HUDElement::MatchScreenSpaceTopRightCorner>(state);
}

// hud.getContainerChildCount ( hComponent )
int GetContainerChildCount(lua_State* state)
{
    // The count passes through a float, which holds whole numbers exactly up to 16777216.
    return ReturnComponentValue(state, [](const HUDElement& e) { return static_cast<float>(e.GetChildCount()); }, 0.0f);
}

// hud.getContainerChildAt ( hComponent, nIndex )
int GetContainerChildAt(lua_State* state)
{
    LuaStackCheck check(state);
    // An index at or past the child count gives a null pointer, the same as a bad handle, so a
    // script can walk the children until no handle comes back.
    PushHandle(state, AIScriptHost::kHandleHUDComponent,
               HUDAPI::GetContainerChildAt(ResolveComponent(state, 1), ReadIndex(state, 2)));
    return check.Return(1);
}

// hud.setContainerClipChildren ( hComponent, bClip )
int SetContainerClipChildren(lua_State* state)
{
    return SetComponentSwitch<&HUDElement::SetContainerClipChildren>(state);
}

// hud.getContainerClipChildren ( hComponent )
int GetContainerClipChildren(lua_State* state)
{
    // The clip bit is among the flags of the component's kind, a separate set from the one
    // HasFlags tests, so IsComponentFlagSet cannot serve here.
    return ReturnComponentFlag(
        state, [](const HUDElement& e) { return (e.GetKindFlags() & HUDElement::kContainerClipChildren) != 0; });
}

// Units other than percent are not offered.
int SetComponentPositionUnits(lua_State*) { return 0; }
int SetComponentSizeUnits(lua_State*) { return 0; }

// ---------------------------------------------------------------------------
// Appearance

// hud.setComponentOpacity ( hComponent, nOpacity ): the low byte is kept; only
// a script value of 0 drops the focus (256 stores 0 and keeps it).
int SetComponentOpacity(lua_State* state)
{
    LuaStackCheck check(state);
    // The whole integer is handed on, not its low byte: HUDAPI needs the script's own value to
    // tell 0 from 256.
    HUDAPI::SetComponentOpacity(ResolveComponent(state, 1), ReadInteger(state, 2));
    return check.Return(0);
}

// hud.getComponentOpacity ( hComponent )
int GetComponentOpacity(lua_State* state)
{
    // A bad handle reads as 0, the same as a fully transparent component.
    return ReturnComponentValue(state, [](const HUDElement& e) { return static_cast<float>(e.GetOpacity()); }, 0.0f);
}

// hud.setComponentBackgroundImage ( hComponent, sImageName )
int SetComponentBackgroundImage(lua_State* state)
{
    LuaStackCheck check(state);
    // False for a bad handle as well as for an image that could not be set.
    PushBoolean(state, HUDAPI::SetComponentBackgroundImage(ResolveComponent(state, 1), ReadString(state, 2)));
    return check.Return(1);
}

// hud.getComponentBackgroundImageName ( hComponent )
int GetComponentBackgroundImageName(lua_State* state)
{
    LuaStackCheck check(state);
    const HUDElement* element = ResolveComponent(state, 1);
    PushResourceName(state, element ? element->GetBackgroundImage() : nullptr);
    return check.Return(1);
}

// Shared by the background, foreground and border colours, which differ only in the setter. The
// channels come from slots 2 to 5.
template <void (HUDElement::*Set)(GFXColor)>
int SetComponentColor(lua_State* state)
{
    LuaStackCheck check(state);
    if (HUDElement* element = ResolveComponent(state, 1))
        (element->*Set)(ReadPackedColor(state, 2));
    return check.Return(0);
}

// The getter counterpart, with four results in either case; a bad handle yields the channels of
// packed colour 0.
template <GFXColor (HUDElement::*Get)() const>
int GetComponentColor(lua_State* state)
{
    LuaStackCheck check(state);
    const HUDElement* element = ResolveComponent(state, 1);
    return check.Return(PushColor(state, element ? (element->*Get)() : 0));
}

int SetComponentBackgroundColor(lua_State* state) { return SetComponentColor<&HUDElement::SetBackgroundColor>(state); }
int GetComponentBackgroundColor(lua_State* state) { return GetComponentColor<&HUDElement::GetBackgroundColor>(state); }
int SetComponentForegroundColor(lua_State* state) { return SetComponentColor<&HUDElement::SetForegroundColor>(state); }
int GetComponentForegroundColor(lua_State* state) { return GetComponentColor<&HUDElement::GetForegroundColor>(state); }
int SetComponentBorderColor(lua_State* state) { return SetComponentColor<&HUDElement::SetBorderColor>(state); }
int GetComponentBorderColor(lua_State* state) { return GetComponentColor<&HUDElement::GetBorderColor>(state); }

// Modes: the signed value's low byte.
template <void (HUDElement::*Set)(uint8_t)>
int SetComponentMode(lua_State* state)
{
    LuaStackCheck check(state);
    if (HUDElement* element = ResolveComponent(state, 1))
        (element->*Set)(static_cast<uint8_t>(ReadInteger(state, 2)));
    return check.Return(0);
}

// ByDefault is pushed for a bad handle. The users of this template pass 0, so a script cannot tell
// a bad handle from mode 0.
template <uint8_t (HUDElement::*Get)() const, uint8_t ByDefault>
int GetComponentMode(lua_State* state)
{
    LuaStackCheck check(state);
    const HUDElement* element = ResolveComponent(state, 1);
    PushUnsigned(state, element ? (element->*Get)() : ByDefault);
    return check.Return(1);
}

int SetComponentFillMode(lua_State* state) { return SetComponentMode<&HUDElement::SetFillMode>(state); }
int GetComponentFillMode(lua_State* state) { return GetComponentMode<&HUDElement::GetFillMode, 0>(state); }
int SetComponentBlendMode(lua_State* state) { return SetComponentMode<&HUDElement::SetBlendMode>(state); }
int GetComponentBlendMode(lua_State* state) { return GetComponentMode<&HUDElement::GetBlendMode, 0>(state); }
int SetComponentShapeType(lua_State* state) { return SetComponentMode<&HUDElement::SetShapeType>(state); }
int GetComponentShapeType(lua_State* state) { return GetComponentMode<&HUDElement::GetShapeType, 0>(state); }
int SetComponentBackgroundImageFilteringMode(lua_State* state)
{
    return SetComponentMode<&HUDElement::SetFilteringMode>(state);
}
int GetComponentBackgroundImageFilteringMode(lua_State* state)
{
    LuaStackCheck check(state);
    // Does not use GetComponentMode because the answer for a bad handle is a named mode that
    // HUDAPI supplies, not a plain 0.
    PushUnsigned(state, HUDAPI::GetFilteringMode(ResolveComponent(state, 1)));
    return check.Return(1);
}

// hud.setComponentShapeRoundRectangleCornerRadius ( hComponent, nRadius ):
// the integer percent read unsigned (a negative one becomes huge), as a
// fraction at most 0.5.
int SetComponentShapeRoundRectangleCornerRadius(lua_State* state)
{
    LuaStackCheck check(state);
    // The step through uint32_t turns -1 into 4294967295 before it becomes a float, so a negative
    // radius ends at the upper limit of 0.5 and not at 0.
    HUDAPI::SetCornerRadius(ResolveComponent(state, 1),
                            static_cast<float>(static_cast<uint32_t>(ReadInteger(state, 2))));
    return check.Return(0);
}

// hud.getComponentShapeRoundRectangleCornerRadius ( hComponent )
int GetComponentShapeRoundRectangleCornerRadius(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, HUDAPI::GetCornerRadius(ResolveComponent(state, 1)));
    return check.Return(1);
}

// The setter for the minimum or maximum angle is fixed at compile time and passed on as an
// ordinary argument, so that HUDAPI does the conversion from degrees in one place.
template <void (HUDElement::*Set)(float)>
int SetComponentAngle(lua_State* state)
{
    LuaStackCheck check(state);
    HUDAPI::SetEllipseAngle(ResolveComponent(state, 1), Set, ReadNumber(state, 2));
    return check.Return(0);
}

int SetComponentShapeEllipseMinAngle(lua_State* state)
{
    return SetComponentAngle<&HUDElement::SetEllipseMinAngle>(state);
}
int SetComponentShapeEllipseMaxAngle(lua_State* state)
{
    return SetComponentAngle<&HUDElement::SetEllipseMaxAngle>(state);
}
int GetComponentShapeEllipseMinAngle(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, HUDAPI::GetEllipseMinAngle(ResolveComponent(state, 1)));
    return check.Return(1);
}
int GetComponentShapeEllipseMaxAngle(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, HUDAPI::GetEllipseMaxAngle(ResolveComponent(state, 1)));
    return check.Return(1);
}

// hud.setComponentOpacityWaveModifier ( hComponent, kWaveType, nWaveBase,
// nWaveAmplitude, nWavePhase, nWaveFrequency )
int SetComponentOpacityWaveModifier(lua_State* state)
{
    LuaStackCheck check(state);
    // The wave type goes from signed to unsigned, so a negative one becomes very large. The four
    // wave numbers go on as the script gives them, with no conversion from percent or degrees
    // here.
    if (HUDElement* element = ResolveComponent(state, 1))
        element->SetOpacityWaveModifier(static_cast<uint32_t>(ReadInteger(state, 2)), ReadNumber(state, 3),
                                        ReadNumber(state, 4), ReadNumber(state, 5), ReadNumber(state, 6));
    return check.Return(0);
}

// UV values are passed on as given, unlike positions and sizes, which are converted from percent.
template <void (HUDElement::*Set)(const Vector2&)>
int SetComponentUV(lua_State* state)
{
    LuaStackCheck check(state);
    if (HUDElement* element = ResolveComponent(state, 1))
        (element->*Set)(Vector2(ReadNumber(state, 2), ReadNumber(state, 3)));
    return check.Return(0);
}

// Scale picks which of the two pairs is read: true the UV scale, false the UV offset.
template <bool Scale>
int GetComponentUV(lua_State* state)
{
    LuaStackCheck check(state);
    float u = 0.0f, v = 0.0f;
    HUDAPI::GetBackgroundUV(ResolveComponent(state, 1), Scale, u, v);
    return check.Return(PushPair(state, u, v));
}

int SetComponentBackgroundImageUVOffset(lua_State* state)
{
    return SetComponentUV<&HUDElement::SetBackgroundUVOffset>(state);
}
int GetComponentBackgroundImageUVOffset(lua_State* state)
{
    return GetComponentUV<false>(state);
}
int SetComponentBackgroundImageUVScale(lua_State* state)
{
    return SetComponentUV<&HUDElement::SetBackgroundUVScale>(state);
}
int GetComponentBackgroundImageUVScale(lua_State* state)
{
    return GetComponentUV<true>(state);
}

// hud.setComponentBackgroundImageAddressingMode ( hComponent, kU, kV )
int SetComponentBackgroundImageAddressingMode(lua_State* state)
{
    LuaStackCheck check(state);
    // Each mode is cut to its low byte on its own; slot 2 is for U and slot 3 for V.
    if (HUDElement* element = ResolveComponent(state, 1))
        element->SetAddressingModes(static_cast<uint8_t>(ReadInteger(state, 2)),
                                    static_cast<uint8_t>(ReadInteger(state, 3)));
    return check.Return(0);
}

// hud.getComponentBackgroundImageAddressingMode ( hComponent )
int GetComponentBackgroundImageAddressingMode(lua_State* state)
{
    LuaStackCheck check(state);
    uint8_t u = 0, v = 0;
    HUDAPI::GetAddressingModes(ResolveComponent(state, 1), u, v);
    // U is pushed before V, in the order the setter takes them.
    PushUnsigned(state, u);
    PushUnsigned(state, v);
    return check.Return(2);
}

} // namespace HUDPackage

namespace HUDAPI {

// The second argument of SetOpacity decides on dropping the focus. Traced: 0 stores 0 and passes
// true, 256 stores 0 and passes false, -1 stores 255 and passes false.
void SetComponentOpacity(HUDElement* element, int32_t opacity)
{
    // 256 stores 0 but was not meant as transparent: the focus stays.
    if (element)
        element->SetOpacity(static_cast<uint8_t>(opacity), opacity == 0);
}

// Takes a whole percent and stores a fraction held between 0 and 0.5, where 0.5 is half of the
// whole.
void SetCornerRadius(HUDElement* element, float wholePercent)
{
    const float kLargestCornerRadius = 0.5f;
    if (!element)
        return;
    // 30 becomes about 0.3 and is kept; 80 becomes about 0.8 and is cut to 0.5 below.
    const float radius = wholePercent * kPercentToFraction;
    // The lower limit matters for callers that pass a negative float: -10 gives 0 here. The script
    // binding cannot reach it, since its value has already been made unsigned.
    element->SetCornerRadius(radius < 0.0f ? 0.0f : (radius < kLargestCornerRadius ? radius : kLargestCornerRadius));
}

float GetCornerRadius(const HUDElement* element)
{
    // A whole percent kept as a float fraction reads back a hair off it (30
    // as 29.999998), so that a script's "== 30" failed: within that error
    // it is the whole percent set. A template's radius between two wholes
    // reads as stored.
    const float kWholePercentError = 0.001f;
    if (!element)
        return 0.0f;
    // Traced: a stored 0.3 gives about 29.999998, which rounds to 30; the gap is far below 0.001,
    // so 30 is returned. A stored 0.125 gives 12.5, which rounds to 13; the gap of 0.5 is too
    // large and 12.5 is returned.
    const float percent = element->GetCornerRadius() * kFractionToPercent;
    const float whole = std::round(percent);
    return std::fabs(percent - whole) < kWholePercentError ? whole : percent;
}

// The caller chooses the setter, so the minimum and maximum angle share one conversion: 180
// degrees are passed on as about 3.14159. No range is imposed here.
void SetEllipseAngle(HUDElement* element, void (HUDElement::*set)(float), float degrees)
{
    if (element)
        (element->*set)(degrees * kDegreesToRadians);
}

float GetEllipseMinAngle(const HUDElement* element)
{
    return element ? element->GetEllipseMinAngle() * kRadiansToDegrees : 0.0f;
}

// The default without a component differs from that of the minimum: together 0 and 360 describe a
// full ellipse.
float GetEllipseMaxAngle(const HUDElement* element)
{
    const float kNoComponentMaxAngle = 360.0f;
    return element ? element->GetEllipseMaxAngle() * kRadiansToDegrees : kNoComponentMaxAngle;
}

// The template argument and the resource type constant must name the same class. As with the
// default font, a negative result means failure, and a null component ends the call before any
// lookup.
bool SetComponentBackgroundImage(HUDElement* element, const String& name)
{
    return element && SetNamedResource<GFXTexture>(name, kResourceTypeTexture, [element](GFXTexture* image)
                                                   { element->SetBackgroundImage(image); }) >= 0;
}

void GetBackgroundUV(const HUDElement* element, bool scale, float& u, float& v)
{
    // The null test comes first, so neither getter is called without a component. In that case the
    // answer is 1, 1 whichever pair was asked for.
    const Vector2 uv = !element ? Vector2(1.0f, 1.0f)
                                : (scale ? element->GetBackgroundUVScale() : element->GetBackgroundUVOffset());
    u = uv.x;
    v = uv.y;
}

void GetAddressingModes(const HUDElement* element, uint8_t& u, uint8_t& v)
{
    // Without a component both directions read as clamp, so the outputs are set on either path and
    // callers need no test.
    u = element ? element->GetAddressingModeU() : static_cast<uint8_t>(HUDElement::kAddressingModeClamp);
    v = element ? element->GetAddressingModeV() : static_cast<uint8_t>(HUDElement::kAddressingModeClamp);
}

// Without a component the answer is bilinear filtering without mipmaps, so the script always gets
// a real mode and not nil.
uint8_t GetFilteringMode(const HUDElement* element)
{
    return element ? element->GetFilteringMode() : static_cast<uint8_t>(HUDElement::kFilteringModeBilinearNoMipmaps);
}

// A null action clears the event's handler. Types are numbered from key up, which is 1, so the
// count is itself the last valid type and the upper test has to be <= and not <.
void SetComponentEventHandler(HUDElement* element, uint32_t type, HUDAction* action)
{
    // Checked before the cut to a byte: 257 must not select key up.
    if (element && type >= HUDElement::kEventTypeKeyUp && type <= HUDElement::kEventTypeCount)
        element->SetEventAction(static_cast<uint8_t>(type), action);
}

} // namespace HUDAPI

namespace HUDPackage {

// ---------------------------------------------------------------------------
// Building, calling and controlling actions; timers

// hud.beginActionCommand ( hAction, kCommandType )
int BeginActionCommand(lua_State* state)
{
    LuaStackCheck check(state);
    // Opens a command on the action. Scripts build one by calling begin, then pushing arguments,
    // then end, each as a separate call, so the half-built command is held by the action in
    // between.
    if (HUDAction* action = ResolveAction(state, 1))
        action->BeginCommand(static_cast<uint8_t>(ReadIndex(state, 2)));
    return check.Return(0);
}

// What a handle of any kind in the slot stands for in a command.
const void* ReadCommandReference(lua_State* state, int slot)
{
    // There may be no current host, and the handle may be unknown to it; both give null. The kind
    // goes along with the pointer because CommandReference needs to know what the untyped pointer
    // is.
    const AIScriptHost* host = AIScriptHost::GetCurrent();
    const AIScriptHost::Handle* handle = host ? host->GetHandle(ReadHandle(state, slot)) : nullptr;
    return handle ? CommandReference(handle->kind, handle->pointer) : nullptr;
}

// A number, text or boolean in the slot as an action holds it; type empty
// for any other value.
HUDAction::Argument ReadValueArgument(lua_State* state, int slot)
{
    HUDAction::Argument argument;
    // Goes by the value's actual Lua type. Tests such as lua_isnumber also accept text that looks
    // like a number, and "5" would then be stored as a number instead of a string.
    switch (lua_type(state, slot))
    {
    case LUA_TBOOLEAN:
        argument.type = HUDAction::kValueTypeBoolean;
        argument.boolean = lua_toboolean(state, slot) != 0;
        break;
    // The type and its matching field are set together; whoever reads the argument must go by the
    // type to know which field counts.
    case LUA_TNUMBER:
        argument.type = HUDAction::kValueTypeNumber;
        argument.number = ReadNumber(state, slot);
        break;
    case LUA_TSTRING:
        argument.type = HUDAction::kValueTypeString;
        argument.string = ReadText(state, slot);
        break;
    // Nil, tables, functions, userdata and a slot past the last argument end here with the type
    // left as constructed.
    default:
        break;
    }
    return argument;
}

// hud.pushActionCommandArgument ( hAction, vArgument ): by the Lua type; nil
// and values without a command form push a null reference.
int PushActionCommandArgument(lua_State* state)
{
    LuaStackCheck check(state);
    if (HUDAction* action = ResolveAction(state, 1))
    {
        HUDAction::Argument argument = ReadValueArgument(state, 2);
        // Empty means that the slot held no plain value. The argument is then turned into a
        // pointer, so one is pushed in any case and the later arguments keep their positions.
        if (argument.type == HUDAction::kValueTypeEmpty)
        {
            argument.type = HUDAction::kValueTypePointer;
            // Script handles are light userdata, so only those are looked up. A component's handle
            // gives its command reference, while nil or a table gives null.
            argument.pointer = lua_type(state, 2) == LUA_TLIGHTUSERDATA ? ReadCommandReference(state, 2) : nullptr;
        }
        // A locked action refuses it and says so itself.
        action->PushCommandArgument(argument);
    }
    return check.Return(0);
}

// hud.pushActionCommandRuntimeArgument ( hAction, kRuntimeArgument )
int PushActionCommandRuntimeArgument(lua_State* state)
{
    LuaStackCheck check(state);
    if (HUDAction* action = ResolveAction(state, 1))
        action->PushCommandRuntimeArgument(static_cast<uint8_t>(ReadIndex(state, 2)));
    return check.Return(0);
}

// hud.endActionCommand ( hAction )
int EndActionCommand(lua_State* state)
{
    LuaStackCheck check(state);
    if (HUDAction* action = ResolveAction(state, 1))
    {
        // Ending takes two engine calls, and PostEndCommand has to follow EndCommand. Scripts make
        // one call for both, so the two must stay together here.
        action->EndCommand();
        action->PostEndCommand();
    }
    return check.Return(0);
}

// hud.setTimerOnTickAction ( hTimer, hAction )
int SetTimerOnTickAction(lua_State* state)
{
    LuaStackCheck check(state);
    HUDTimer* timer = ResolveTimer(state, 1);
    HUDAction* action = ResolveAction(state, 2);
    // A handle that gives no action leaves the timer's present tick action in place.
    if (timer && action)
        timer->SetOnTickAction(action);
    return check.Return(0);
}

// hud.setTimerTickTime ( hTimer, nTime ): seconds.
int SetTimerTickTime(lua_State* state)
{
    LuaStackCheck check(state);
    if (HUDTimer* timer = ResolveTimer(state, 1))
        timer->SetTickTime(ReadNumber(state, 2));
    return check.Return(0);
}

// hud.startTimer ( hTimer ): a paused timer goes on where it stopped.
int StartTimer(lua_State* state)
{
    LuaStackCheck check(state);
    if (HUDTimer* timer = ResolveTimer(state, 1))
        timer->Start();
    return check.Return(0);
}

// hud.stopTimer ( hTimer )
int StopTimer(lua_State* state)
{
    LuaStackCheck check(state);
    if (HUDTimer* timer = ResolveTimer(state, 1))
        timer->Stop();
    return check.Return(0);
}

// The values after the tag: strings, numbers and booleans; any other type
// reads as unsupported.
class LuaCallArguments : public CallArguments
{
public:
    // Keeps only the Lua state and reads a slot when asked for it. The object is therefore valid
    // just for the binding call whose arguments it reads, and those slots must not be changed
    // meanwhile.
    explicit LuaCallArguments(lua_State* state) : m_state(state) {}

    uint32_t GetCount() const override
    {
        // Slots 1 and 2 hold the user and the tag. A call with two further values has 4 arguments
        // and gives 2. The test guards the subtraction: a call with 1 argument gives 0 and not -1
        // made into a huge unsigned number.
        const int count = GetArgumentCount(m_state);
        return count > 2 ? static_cast<uint32_t>(count - 2) : 0;
    }
    HUDAction::Argument GetAt(uint32_t index) const override
    {
        // Index 0 is slot 3, the first value after the tag.
        return ReadValueArgument(m_state, static_cast<int>(index) + 3);
    }

private:
    // Borrowed from the running call; this class does not close or keep it.
    lua_State* m_state;
};

// hud.callAction ( hUser, sActionTag, ... ): scripts fill the four call
// arguments; the registers are the action's own.
int CallAction(lua_State* state)
{
    LuaStackCheck check(state);
    // The temporary argument reader lives until the end of this statement, so it outlasts the call
    // that reads from it. The last argument is the limit for values that come from a script.
    PushBoolean(state, HUDAPI::CallAction(FindTreeOrCurrent(state), ReadTag(state, 2), LuaCallArguments(state),
                                          HUDAction::kCallArgumentCount));
    return check.Return(1);
}

// hud.stopAction, pauseAction, resumeAction, finishAction ( hUser, sActionTag )
template <ActionControl Control>
int ControlTaggedAction(lua_State* state)
{
    // Falls back to the current user and reports nothing back, unlike callAction, which returns
    // whether it worked.
    LuaStackCheck check(state);
    HUDAPI::ControlAction(FindTreeOrCurrent(state), ReadTag(state, 2), Control);
    return check.Return(0);
}

int StopAction(lua_State* state) { return ControlTaggedAction<kActionStop>(state); }
int PauseAction(lua_State* state) { return ControlTaggedAction<kActionPause>(state); }
int ResumeAction(lua_State* state) { return ControlTaggedAction<kActionResume>(state); }
int FinishAction(lua_State* state) { return ControlTaggedAction<kActionFinish>(state); }

// hud.isActionRunning, isActionPaused ( hUser, sActionTag ): no value at all
// without a user.
template <bool (*Test)(HUDTree&, const char*)>
int TestAction(lua_State* state)
{
    LuaStackCheck check(state);
    HUDTree* tree = FindTreeOrCurrent(state);
    // No results is not the same as nil in Lua: an assignment or condition sees nil, but as the
    // last argument of another call it adds no argument at all. Past this test the tree can be
    // passed by reference.
    if (!tree)
        return check.Return(0);
    PushBoolean(state, Test(*tree, ReadTag(state, 2)));
    return check.Return(1);
}

int IsActionRunning(lua_State* state) { return TestAction<HUDAPI::IsActionRunning>(state); }
int IsActionPaused(lua_State* state) { return TestAction<HUDAPI::IsActionPaused>(state); }

// hud.stopAllActions, pauseAllActions, resumeAllActions, finishAllActions ( hUser )
template <void (*Control)(HUDTree&)>
int ControlAllActions(lua_State* state)
{
    LuaStackCheck check(state);
    // Here the handle has to give a local user. The versions that take a tag fall back to the
    // current user, but a bad handle must not stop or finish everything on that user's HUD.
    if (HUDTree* tree = FindTree(state))
        Control(*tree);
    return check.Return(0);
}

// These four give the tree's operations one common signature, which ControlAllActions needs for
// its template argument. Stop and finish take a flag, so their member functions could not be
// passed in directly.
void StopAllNow(HUDTree& tree) { tree.StopAllActions(false); }
void PauseAll(HUDTree& tree) { tree.PauseAllActions(); }
void ResumeAll(HUDTree& tree) { tree.ResumeAllActions(); }
void FinishAllNow(HUDTree& tree) { tree.FinishAllActions(false); }

int StopAllActions(lua_State* state) { return ControlAllActions<StopAllNow>(state); }
int PauseAllActions(lua_State* state) { return ControlAllActions<PauseAll>(state); }
int ResumeAllActions(lua_State* state) { return ControlAllActions<ResumeAll>(state); }
int FinishAllActions(lua_State* state) { return ControlAllActions<FinishAllNow>(state); }

// ---------------------------------------------------------------------------
// Focus, modal mode, cursor, picking and HUD sounds

// hud.setFocus ( hComponent ): false for a component that cannot take it.
int SetFocus(lua_State* state)
{
    LuaStackCheck check(state);
    HUDElement* element = ResolveComponent(state, 1);
    // The component's own tree takes the focus, so no user is needed. A bad handle or a component
    // without a tree gives false before the tree is asked.
    PushBoolean(state, element && element->GetTree() && element->GetTree()->SetFocus(element));
    return check.Return(1);
}

// hud.killFocus ( hUser )
int KillFocus(lua_State* state)
{
    LuaStackCheck check(state);
    HUDTree* tree = FindTree(state);
    // Focusing null is how the focus is dropped. The result tells whether a user's tree was found,
    // so it is true even when nothing had the focus.
    if (tree)
        tree->SetFocus(nullptr);
    PushBoolean(state, tree != nullptr);
    return check.Return(1);
}

// hud.enterModalMode ( hComponent ): false when already modal.
int EnterModalMode(lua_State* state)
{
    LuaStackCheck check(state);
    HUDElement* element = ResolveComponent(state, 1);
    // The component's own tree holds the modal state, so the mode is entered for the user the
    // component belongs to.
    PushBoolean(state, element && element->GetTree() && element->GetTree()->EnterModalMode(element));
    return check.Return(1);
}

// hud.leaveModalMode ( hComponent ): wherever it stands on the stack.
int LeaveModalMode(lua_State* state)
{
    LuaStackCheck check(state);
    HUDElement* element = ResolveComponent(state, 1);
    // Without a result: a component that is not modal and a bad handle look the same to the
    // script.
    if (element && element->GetTree())
        element->GetTree()->LeaveModalMode(element);
    return check.Return(0);
}

// A component the user's tree names by get; nil without a user.
template <HUDElement* (HUDTree::*Get)() const>
int ReturnTreeComponent(lua_State* state)
{
    // The member pointer selects which component is asked for, so the focus and cursor getters
    // cannot differ in how they treat a bad handle.
    LuaStackCheck check(state);
    const HUDTree* tree = FindTree(state);
    PushHandle(state, AIScriptHost::kHandleHUDComponent, tree ? (tree->*Get)() : nullptr);
    return check.Return(1);
}

// hud.getFocusedComponent ( hUser )
int GetFocusedComponent(lua_State* state) { return ReturnTreeComponent<&HUDTree::GetFocusedElement>(state); }

// hud.getUnderCursorComponent ( hUser )
int GetUnderCursorComponent(lua_State* state) { return ReturnTreeComponent<&HUDTree::GetUnderCursorElement>(state); }

// hud.setCursorVisible ( hUser, bVisible )
int SetCursorVisible(lua_State* state)
{
    LuaStackCheck check(state);
    if (HUDTree* tree = FindTree(state))
        tree->SetCursorVisible(ReadBoolean(state, 2));
    return check.Return(0);
}

// The point of slots 2 and 3, percent of the HUD, in the HUD's frame.
Vector2 ReadHUDPoint(lua_State* state)
{
    // The slots are fixed, so this fits only calls that take the user first and the point next.
    // The point 50, 50 becomes 0, 0, the centre. Using it for both the cursor and picking keeps
    // the two in the same frame.
    return Vector2(PercentToPosition(ReadNumber(state, 2)), PercentToPosition(ReadNumber(state, 3)));
}

// hud.setCursorPosition ( hUser, nPosX, nPosY ): moves the device's cursor too.
int SetCursorPosition(lua_State* state)
{
    LuaStackCheck check(state);
    if (HUDTree* tree = FindTree(state))
        tree->SetCursorPosition(ReadHUDPoint(state));
    return check.Return(0);
}

// hud.getCursorPosition ( hUser ): the centre without a user.
int GetCursorPosition(lua_State* state)
{
    LuaStackCheck check(state);
    const HUDTree* tree = FindTree(state);
    // The default vector is converted like a real position and comes out as 50, 50.
    const Vector2 position = tree ? tree->GetCursorPosition() : Vector2();
    return check.Return(PushPair(state, PositionToPercent(position.x), PositionToPercent(position.y)));
}

// hud.forceCursorShape ( hUser, kCursorShape )
int ForceCursorShape(lua_State* state)
{
    LuaStackCheck check(state);
    // The low byte of the script's number is used, as for the component modes.
    if (HUDTree* tree = FindTree(state))
        tree->SetForcedCursorShape(static_cast<uint8_t>(ReadInteger(state, 2)));
    return check.Return(0);
}

// hud.getUnderCursorListItem ( hUser ): nil unless a list's row is there.
int GetUnderCursorListItem(lua_State* state)
{
    LuaStackCheck check(state);
    const HUDTree* tree = FindTree(state);
    // The -1 stands for no user, and the test below treats any negative row the same way. Row 0 is
    // a real row, so testing for non-zero would lose the first one.
    const int32_t row = tree ? tree->GetUnderCursorListItem() : -1;
    if (row >= 0)
        PushInteger(state, row);
    else
        lua_pushnil(state);
    return check.Return(1);
}

// hud.getComponentAtPoint ( hUser, nPointX, nPointY )
int GetComponentAtPoint(lua_State* state)
{
    LuaStackCheck check(state);
    const HUDTree* tree = FindTree(state);
    // The point is read only when there is a tree. It is in the units of getCursorPosition, so a
    // script can pass that result straight in.
    PushHandle(state, AIScriptHost::kHandleHUDComponent, tree ? tree->GetElementAtPoint(ReadHUDPoint(state)) : nullptr);
    return check.Return(1);
}

} // namespace HUDPackage

namespace HUDAPI {

// The same pattern as for the default font: no tree ends the call before the lookup, and a
// negative result is failure.
bool SetSoundBank(HUDTree* tree, const String& name)
{
    return tree && SetNamedResource<SoundBank>(name, kResourceTypeSoundBank,
                                               [tree](SoundBank* bank) { tree->SetSoundBank(bank); }) >= 0;
}

// Scales a script volume to 0..1 and cuts what lies outside. The comparisons are written so that a
// value that is not a number fails both and gives 0, not an undefined volume.
float SoundVolumeToUnit(float volume)
{
    volume *= kByteToUnit;
    return volume > 1.0f ? 1.0f : (volume > 0.0f ? volume : 0.0f);
}

// Null without a tree or without a bank. The binding only reads the name and gives nothing back,
// so callers should not release the result.
const Resource* GetSoundAt(const HUDTree* tree, uint32_t index)
{
    const SoundBank* bank = tree ? tree->GetSoundBank() : nullptr;
    return bank ? bank->GetSound(index) : nullptr;
}

} // namespace HUDAPI

namespace HUDPackage {

// hud.setSoundBank ( hUser, sSoundBank ): the old bank's sounds stop.
int SetSoundBank(lua_State* state)
{
    LuaStackCheck check(state);
    // Falls back to the current user, while the playback calls below do not: with nil for the user
    // a bank can be set, but playSound then does nothing.
    PushBoolean(state, HUDAPI::SetSoundBank(FindTreeOrCurrent(state), ReadString(state, 2)));
    return check.Return(1);
}

// hud.getSoundBankName ( hUser )
int GetSoundBankName(lua_State* state)
{
    LuaStackCheck check(state);
    const HUDTree* tree = FindTreeOrCurrent(state);
    PushResourceName(state, tree ? tree->GetSoundBank() : nullptr);
    return check.Return(1);
}

// Used for playing and for later changes alike, so the same script number means the same loudness
// in both.
float ReadSoundVolume(lua_State* state, int slot) { return SoundVolumeToUnit(ReadNumber(state, slot)); }

// The fade of the slot in seconds; none when the call does not pass it.
float ReadSoundFade(lua_State* state, int slot) { return ReadNumber(state, slot) * kSoundFadeToSeconds; }

// hud.playSound ( hUser, nSoundIndex, nVolume, bLoop, nFadeTime = 0 )
int PlaySound(lua_State* state)
{
    LuaStackCheck check(state);
    // Slots 2 to 5 are index, volume, loop and fade. The call returns nothing, so a script has to
    // ask isSoundPlaying for the outcome.
    if (HUDTree* tree = FindTree(state))
        tree->PlaySound(ReadIndex(state, 2), ReadSoundVolume(state, 3), ReadBoolean(state, 4), ReadSoundFade(state, 5));
    return check.Return(0);
}

// hud.pauseSound, resumeSound, stopSound ( hUser, nSoundIndex, nFadeTime = 0 )
template <void (HUDTree::*Control)(uint32_t, float)>
int ControlSound(lua_State* state)
{
    // The fade is in slot 3 here, since these calls have no volume or loop argument before it.
    LuaStackCheck check(state);
    if (HUDTree* tree = FindTree(state))
        (tree->*Control)(ReadIndex(state, 2), ReadSoundFade(state, 3));
    return check.Return(0);
}

int PauseSound(lua_State* state) { return ControlSound<&HUDTree::PauseSound>(state); }
int ResumeSound(lua_State* state) { return ControlSound<&HUDTree::ResumeSound>(state); }
int StopSound(lua_State* state) { return ControlSound<&HUDTree::StopSound>(state); }

// hud.stopAllSounds ( hUser, nFadeTime = 0 )
int StopAllSounds(lua_State* state)
{
    LuaStackCheck check(state);
    if (HUDTree* tree = FindTree(state))
        tree->StopAllSounds(ReadSoundFade(state, 2));
    return check.Return(0);
}

// hud.setSoundVolume ( hUser, nSoundIndex, nVolume, nFadeTime = 0 ): the fade
// has no effect; the tree sets volumes at once (a running fade goes on).
int SetSoundVolume(lua_State* state)
{
    LuaStackCheck check(state);
    if (HUDTree* tree = FindTree(state))
        tree->SetSoundVolume(ReadIndex(state, 2), ReadSoundVolume(state, 3));
    // The fade is still part of the script signature, so it is named here as dropped and old calls
    // with four arguments go on working.
    IgnoreArguments(state, 4, "n");
    return check.Return(0);
}

// hud.getSoundPlaybackProgress ( hUser, nSoundIndex ): 0..255.
int GetSoundPlaybackProgress(lua_State* state)
{
    LuaStackCheck check(state);
    const HUDTree* tree = FindTree(state);
    // The tree's progress is scaled to the script's range. A bad handle gives 0, the same as a
    // sound at its start.
    PushNumber(state, tree ? tree->GetSoundPlaybackProgress(ReadIndex(state, 2)) * kSoundProgressToScript : 0.0f);
    return check.Return(1);
}

// hud.isSoundPlaying, isSoundPaused ( hUser, nSoundIndex )
template <bool (HUDTree::*Test)(uint32_t) const>
int TestSound(lua_State* state)
{
    LuaStackCheck check(state);
    const HUDTree* tree = FindTree(state);
    // False without a user, so neither playing nor paused is claimed for a bad handle.
    PushBoolean(state, tree && (tree->*Test)(ReadIndex(state, 2)));
    return check.Return(1);
}

int IsSoundPlaying(lua_State* state) { return TestSound<&HUDTree::IsSoundPlaying>(state); }
int IsSoundPaused(lua_State* state) { return TestSound<&HUDTree::IsSoundPaused>(state); }

// hud.getSoundName ( hUser, nSoundIndex ): the bank's sound at the index.
int GetSoundName(lua_State* state)
{
    LuaStackCheck check(state);
    // An empty name covers a bad handle, a user without a bank and an index that gives no sound.
    PushResourceName(state, HUDAPI::GetSoundAt(FindTree(state), ReadIndex(state, 2)));
    return check.Return(1);
}

} // namespace HUDPackage

namespace HUDAPI {

// The one place that decides whose HUD a script may reach: a remote user gives null unless
// remoteToo is set. A null user is accepted, so a failed lookup can be passed straight in.
HUDTree* TreeOf(GamePlayer* user, bool remoteToo)
{
    return user && (remoteToo || user->IsLocal()) ? user->GetHUDTree() : nullptr;
}

// The current user can be missing as well, so the result may still be null; TreeOf takes that.
GamePlayer* UserOrCurrent(GamePlayer* given) { return given ? given : ApplicationAPI::FindCurrentUser(); }

// Has three outcomes: an empty name is true with a null resource, a known name is true with a
// resource, and an unknown name is false with null. Callers that need a resource must test both
// the result and the pointer, and release what they got.
bool FindNamedResource(const String& name, uint32_t type, Resource*& out)
{
    // Set before any return, so the caller never reads a leftover pointer on the empty-name path.
    out = nullptr;
    if (name.IsEmpty())
        return true;
    // The script's name is resolved first, so that lookups through this function follow the same
    // naming rule as the offscreen output of a component.
    out = GetResourceByName(ResolveResourceName(name), type);
    return out != nullptr;
}

} // namespace HUDAPI

#include "Generated/AIScriptAPI_HUDTable.inc"

} // namespace EngineCore
} // namespace Orrery
