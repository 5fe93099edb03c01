/*
 * Routes ODE's message, error and debug handlers into the engine log. Each handler formats the
 * library's text and hands it to Say, which adds the names from the current Scope and logs a
 * warning or an error. Scopes are linked through m_outer from a thread-local head, so they must
 * end in the reverse order of their creation, as locals on the stack do.
 */
#include "DYNLibraryLog.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <ode/ode.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace Orrery {
namespace EngineCore {

thread_local const DYNLibraryLog::Scope* DYNLibraryLog::s_current = nullptr;

namespace {
std::string FormatLibraryText(const char* format, va_list arguments)
{
    // Text beyond 1023 characters is cut, since vsnprintf keeps the last byte for the terminator.
    // A null format gives an empty text.
    char text[1024];
    std::vsnprintf(text, sizeof(text), format ? format : "", arguments);
    return text;
}

// The library goes on after a message; after an error or an internal error
// it ends the process, so those are logged as errors first.
void OnLibraryMessage(int number, const char* format, va_list arguments)
{
    DYNLibraryLog::Say(false, "message", number, FormatLibraryText(format, arguments).c_str());
}
void OnLibraryError(int number, const char* format, va_list arguments)
{
    DYNLibraryLog::Say(true, "error", number, FormatLibraryText(format, arguments).c_str());
}
void OnLibraryDebug(int number, const char* format, va_list arguments)
{
    DYNLibraryLog::Say(true, "internal error", number, FormatLibraryText(format, arguments).c_str());
}
} // namespace

std::string DYNLibraryLog::NameObject(const Object* object)
{
    const Scene* scene = object->GetScene();
    const String* tag = scene ? scene->GetObjectTag(object) : nullptr;
    if (tag && !tag->IsEmpty())
        return std::string("object '") + tag->GetBuffer() + "'";
    return "object " + std::to_string(object->GetID());
}

void DYNLibraryLog::Install()
{
    static std::atomic<bool> installed{false};
    // exchange returns the previous value, so a single caller gets past this line even when two
    // threads arrive together.
    if (installed.exchange(true))
        return;
    dSetMessageHandler(OnLibraryMessage);
    dSetErrorHandler(OnLibraryError);
    dSetDebugHandler(OnLibraryDebug);
}

DYNLibraryLog::Scope::Scope(const Object* object, const char* joint) : m_outer(s_current), m_object(object), m_joint(joint)
{
    s_current = this;
}

DYNLibraryLog::Scope::~Scope() { s_current = m_outer; }

std::string DYNLibraryLog::DescribeScope()
{
    std::string where;
    // Just the innermost scope is read: a nested scope with a null object hides the outer object's
    // name instead of falling back to it.
    if (const Scope* scope = s_current)
    {
        if (scope->m_object)
            where = NameObject(scope->m_object);
        if (scope->m_joint && *scope->m_joint)
            where += std::string(where.empty() ? "" : ", ") + "joint '" + scope->m_joint + "'";
    }
    return where.empty() ? where : " (" + where + ")";
}

void DYNLibraryLog::Say(bool error, const char* kind, int number, const char* text)
{
    const std::string where = DescribeScope();
    if (error)
        Log::ErrorF(kLogCategoryDebug, "Physics library %s %d: %s%s", kind, number, text, where.c_str());
    else
        Log::WarningF(kLogCategoryDebug, "Physics library %s %d: %s%s", kind, number, text, where.c_str());
}

} // namespace EngineCore
} // namespace Orrery
