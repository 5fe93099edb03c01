#include "HUDCursor.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Orrery {
namespace EngineCore {

namespace {
const uint32_t kSaveCapacity = 0x100000;
} // namespace

HUDCursor::HUDCursor() : Resource(kResourceTypeCursor) {}

void HUDCursor::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

// Cursor files carry nothing the engine uses.
bool HUDCursor::Load() { return false; }

bool HUDCursor::Reload() { return Load() && OnReloaded(); }

bool HUDCursor::Save(const String& path)
{
    OnWillSave();
    String target = path.IsEmpty() ? GetFullPath() : path;
    File file;
    if (!file.OpenForSave(target.GetBuffer(), true, kSaveCapacity))
    {
        Log::WarningF(kLogCategoryLoadSave, "Counld not save HUDCursor '%s'", target.GetBuffer());
        OnSaved();
        return false;
    }
    file.Close();
    return OnSaved();
}

} // namespace EngineCore
} // namespace Orrery
