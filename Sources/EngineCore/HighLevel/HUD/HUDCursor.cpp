/*
 * Gives cursor files a resource object whose lifetime runs from Create, through counted
 * references, to the Release that drops the last one; loading yields nothing and saving writes no
 * content.
 */
#include "HUDCursor.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace EngineCore {

namespace {
const uint32_t kHUDCursorSaveCapacity = 0x100000;
} // namespace

HUDCursor::HUDCursor() : Resource(kResourceTypeCursor) {}

bool HUDCursor::Create(HUDCursor*& out)
{
    out = Memory::New<HUDCursor>(kMemCategoryHUD);
    if (out)
        return true;
    Log::Error(kLogCategoryNone, "Not enough memory to allocate HUDCursor");
    return false;
}

void HUDCursor::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

// Cursor files carry nothing the engine uses.
bool HUDCursor::Load() { return false; }

// Load returns false, so the && stops there and OnReloaded is not called.
bool HUDCursor::Reload() { return Load() && OnReloaded(); }

bool HUDCursor::Save(const String& path)
{
    OnWillSave();
    String target = path.IsEmpty() ? GetFullPath() : path;
    File file;
    if (!file.OpenForSave(target.GetBuffer(), true, kHUDCursorSaveCapacity))
    {
        Log::WarningF(kLogCategoryLoadSave, "Counld not save HUDCursor '%s'", target.GetBuffer());
        OnSaved();
        return false;
    }
    const bool written = file.Close();
    // OnSaved stands first so that it runs even when Close failed, pairing with OnWillSave as the
    // early return does.
    return OnSaved() && written;
}

} // namespace EngineCore
} // namespace Orrery
