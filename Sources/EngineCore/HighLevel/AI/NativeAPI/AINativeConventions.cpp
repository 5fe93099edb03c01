/*
 * Typed readers and writers between a native's raw LumoX values and the engine's types, plus the
 * table of native packages. The readers fetch their argument through the bounds-aware operator[],
 * so a missing position ends as the reader's ordinary result for nil. Results pass through Next,
 * which advances the count, so the order of the write calls is the order of the returned values.
 * The package table is generated from LUMO_NATIVE_PACKAGES and is read by index.
 */
#include "AINativeConventions.h"

#include "AINativeValues.h"

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Math.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

uint32_t AINativeArguments::Index(int32_t index) const { return Math::SaturateToInteger<uint32_t>(Number(index)); }

int32_t AINativeArguments::Integer(int32_t index) const { return Math::SaturateToInteger<int32_t>(Number(index)); }

const char* AINativeArguments::Text(int32_t index) const
{
    const char* text = TextOrNull(index);
    return text ? text : "";
}

AINativeTextPair AINativeArguments::TextPair(int32_t index) const
{
    const char* text = TextOrNull(index);
    if (!text)
        return {0, nullptr};
    // strlen leaves out the terminator, hence the added 1: "abc" gives 4 and "" gives 1, so an
    // empty text stays distinct from no text at all.
    return {static_cast<uint32_t>(std::strlen(text) + 1), text};
}

Vector3 AINativeArguments::ReadVector3(int32_t first) const
{
    return Vector3(Number(first), Number(first + 1), Number(first + 2));
}

Space AINativeArguments::ReadSpace(int32_t index) const
{
    const uint32_t space = Index(index);
    // Compared value by value instead of cast, so 7 ends as local; -1 has already saturated to 0
    // and reads as global.
    return space == kSpaceGlobal ? kSpaceGlobal : space == kSpaceParent ? kSpaceParent : kSpaceLocal;
}

String AINativeArguments::ResourceName(int32_t index) const
{
    return AIScriptAPIBinding::ResolveResourceName(ReadString(index));
}

void* AINativeArguments::Handle(int32_t index, uint32_t kind) const
{
    return AINativeValues::ReadHandle((*this)[index], kind);
}

Object* AINativeArguments::ReadObject(int32_t index) const
{
    return HandleAs<Object>(index, AIScriptHost::kHandleObject);
}

void* AINativeArguments::Address(int32_t index) const
{
    // No table lookup happens here: use it only where the argument is native memory, since
    // ReadHandle treats the same field as a 32-bit number.
    const LumoX::AIVariable& value = (*this)[index];
    return value.type == LumoX::AIVariable::kTypeHandle ? reinterpret_cast<void*>(static_cast<uintptr_t>(value.handle))
                                                        : nullptr;
}

GamePlayer* AINativeArguments::User(int32_t index, bool acceptDistant) const
{
    GamePlayer* user = HandleAs<GamePlayer>(index, AIScriptHost::kHandleUser);
    // A distant user that is not accepted ends as null, exactly like a bad handle, so callers
    // cannot tell the two apart.
    return user && (acceptDistant || user->IsLocal()) ? user : nullptr;
}

ObjectAttributes* AINativeArguments::Attributes(int32_t index, uint32_t typeBit) const
{
    Object* object = ReadObject(index);
    // Pass a single bit: with several, one match would satisfy the test, and AttributesAs casts
    // the result to the type the bit stands for.
    return object && (object->GetTypeMask() & typeBit) ? object->GetAttributes(typeBit) : nullptr;
}

Object* AINativeArguments::ObjectWithController(int32_t index, uint32_t controllerFlag) const
{
    Object* object = ReadObject(index);
    return object && (object->GetFlags() & controllerFlag) ? object : nullptr;
}

void AINativeResults::Text(const String& text)
{
    // The length is known: no second scan of the text. A String's length
    // counts its terminator already, as the pool's count does.
    LumoX::AIVariable& result = Next();
    if (text.GetLength() == 0)
        result.WriteString("");
    else
        result.WriteCountedString(text.GetLength(), text.GetBuffer());
}

void AINativeResults::Vector(const Vector3& value)
{
    Number(value.x);
    Number(value.y);
    Number(value.z);
}

void AINativeResults::UnitColor(GFXColor color, bool withAlpha)
{
    Number(AIScriptAPIBinding::ByteToUnit(GFXColorRed(color)));
    Number(AIScriptAPIBinding::ByteToUnit(GFXColorGreen(color)));
    Number(AIScriptAPIBinding::ByteToUnit(GFXColorBlue(color)));
    if (withAlpha)
        Number(AIScriptAPIBinding::ByteToUnit(GFXColorAlpha(color)));
}

void AINativeResults::Handle(uint32_t kind, void* thing)
{
    // Each path writes exactly one result, so the results after it keep their positions.
    if (thing)
        AINativeValues::WriteHandle(Next(), kind, thing, false);
    else
        Nil();
}

void AINativeResults::Defaults(const char* kinds)
{
    // "nsb" writes 0, "" and false and raises the count by 3; the letters must follow the order of
    // the getter's successful results.
    for (const char* kind = kinds; *kind; ++kind)
    {
        switch (*kind)
        {
        case 'n':
            Number(0.0f);
            break;
        case 's':
            Text("");
            break;
        case 'b':
            Boolean(false);
            break;
        default:
            Nil();
            break;
        }
    }
}

namespace {
#define LUMO_LIST_NATIVE_PACKAGE(Name) &GetNatives##Name,
// Holds the getters themselves, not their lists, so a list is fetched only when its package is
// asked for.
AINativeEntryList (*const kNativePackages[])() = {LUMO_NATIVE_PACKAGES(LUMO_LIST_NATIVE_PACKAGE)};
#undef LUMO_LIST_NATIVE_PACKAGE
} // namespace

uint32_t GetNativePackageCount() { return sizeof(kNativePackages) / sizeof(kNativePackages[0]); }

AINativeEntryList GetNativePackageAt(uint32_t index)
{
    return index < GetNativePackageCount() ? kNativePackages[index]() : AINativeEntryList{nullptr, 0};
}

} // namespace EngineCore
} // namespace Orrery
