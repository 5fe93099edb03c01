// Cursor resources (type 15, "cur" files in "Cursors/"): kept so that cursor
// files are recognised by the resource factory; a cursor loads nothing. HUD
// layer; created by the ResourceFactory, destroyed by its last Release.
#pragma once

#include "EngineCore/Kernel/Resource.h"

namespace Orrery {
namespace EngineCore {

class HUDCursor : public Resource
{
public:
    HUDCursor();
    // A new cursor with one reference; false (logged) when memory runs out.
    static bool Create(HUDCursor*& out);
    void Release() override;
    // Reads nothing: false.
    bool Load() override;
    bool Reload() override;
    // Writes an empty file; false when it cannot be opened.
    bool Save(const String& path) override;
};

} // namespace EngineCore
} // namespace Orrery
