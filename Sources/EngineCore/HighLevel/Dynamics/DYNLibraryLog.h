// The physics library's own messages, errors and internal errors, written
// into the engine's log instead of the console, naming the object and joint
// being made or changed when the library spoke. The handlers are installed
// once for the process, when the library starts; a Scope names what the
// main thread works on (dynamics runs there) and nests.
#pragma once

#include <string>

namespace Orrery {
namespace EngineCore {

class Object;

class DYNLibraryLog
{
public:
    // Idempotent: later calls change nothing.
    static void Install();

    // While it lives, a library message names the object (by its tag, else
    // its identifier) and the joint (by name, when it has one). Both may be
    // null; the texts are borrowed and must outlive the scope.
    class Scope
    {
    public:
        Scope(const Object* object, const char* joint);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        const Scope* m_outer;
        const Object* m_object;
        const char* m_joint;
        friend class DYNLibraryLog;
    };

    // The line the engine logs for a library message (kind "message",
    // "error" or "internal error"), with the current scope's names.
    static void Say(bool error, const char* kind, int number, const char* text);
    // The current scope's names as " (object 'A', joint 'J3')"; empty
    // outside any scope.
    static std::string DescribeScope();
    // "object 'Flap'" by the object's tag in its scene, else "object 12" by
    // its identifier.
    static std::string NameObject(const Object* object);

private:
    static thread_local const Scope* s_current;
};

} // namespace EngineCore
} // namespace Orrery
