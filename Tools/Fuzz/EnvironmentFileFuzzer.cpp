// libFuzzer target of the local environment save (".kvs"): each input is
// decoded as a whole file; what decodes must encode again and decode to the
// same variables (names, types and value bits).
#include "ClientCore/Engine/LocalEnvironmentFile.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace Orrery::ClientCore;
using namespace Orrery::EngineCore;

namespace {
bool SameValue(const AIVariable& a, const AIVariable& b)
{
    if (a.GetType() != b.GetType())
        return false;
    switch (a.GetType())
    {
    case AIVariable::kTypeNumber:
    {
        const float x = a.GetNumberValue(), y = b.GetNumberValue();
        return std::memcmp(&x, &y, sizeof(x)) == 0;
    }
    case AIVariable::kTypeString: return a.GetStringValue() == b.GetStringValue();
    case AIVariable::kTypeBoolean: return a.GetBooleanValue() == b.GetBooleanValue();
    default: return true;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::KernelHome({});
    if (size > 0xFFFFFFFFu)
        return 0;
    LocalEnvironmentFile::VariableTable table;
    if (!LocalEnvironmentFile::Decode(data, static_cast<uint32_t>(size), table))
        return 0;
    Buffer body, file;
    if (!LocalEnvironmentFile::BuildBody(table, body) || !LocalEnvironmentFile::Encode(body, file))
        abort();
    LocalEnvironmentFile::VariableTable again;
    if (!LocalEnvironmentFile::Decode(file.GetData(), file.GetSize(), again) || again.GetCount() != table.GetCount())
        abort();
    for (uint32_t i = 0; i < table.GetCount(); ++i)
    {
        if (again.GetKeyAt(i) != table.GetKeyAt(i) || !SameValue(again.GetValueAt(i), table.GetValueAt(i)))
            abort();
    }
    return 0;
}
