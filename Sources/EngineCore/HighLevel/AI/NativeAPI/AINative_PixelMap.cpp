// The natives of the script package "pixelmap", with the two native-only
// ones that hand the pixel memory itself to native code.
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_PixelMap.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace PixelMapNatives {

// The alias lives inside PixelMapNatives, so in a unity build it cannot clash with a Value
// declared by another package.
typedef LumoX::AIVariable Value;

// Argument 0 is the pixel map in each native here except GetResourceHandle, which makes the
// handle. The result can be null, so a caller must test it or pass it to a PixelMapAPI routine
// that takes the pointer.
GFXPixelMap* Map(const AINativeArguments& in) { return in.HandleAs<GFXPixelMap>(0, AIScriptHost::kHandlePixelMap); }

// The result is signed. GetPixel and SetBrushOrigin cast it to uint32_t, where a negative value
// would wrap to a very large one: -1 becomes 4294967295.
int32_t Coordinate(const AINativeArguments& in, int32_t index) { return PixelMapAPI::Coordinate(in.Integer(index)); }

// Reads four consecutive integers beginning at first. SetPixel passes 3 and so uses arguments 3 to
// 6; SetColor passes 1 and uses 1 to 4. No component is range-checked here.
GFXColor Color(const AINativeArguments& in, int32_t first)
{
    return PackGFXColorUnclamped(in.Integer(first), in.Integer(first + 1), in.Integer(first + 2),
                                 in.Integer(first + 3));
}

int32_t GetResourceHandle(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The lookup hands over a reference along with the pointer, so the branch that gets a map has
    // to release it.
    if (Resource* map = PixelMapAPI::GetLoadedPixelMap(in.ReadString(0)))
    {
        out.Handle(AIScriptHost::kHandlePixelMap, map);
        // Must stay after out.Handle: the map has to be alive while its handle is being made, and
        // this may be the reference that keeps it so.
        map->Release();
    }
    else
    {
        out.Nil();
    }
    // A native returns how many result values it wrote. AINativeResults keeps that count, and
    // natives without results return 0 directly.
    return out.Count();
}

// The getter is a template argument, so one body serves both width and height. Without a map the
// script gets nil, which it can tell apart from a side of 0.
template <uint32_t (GFXPixelMap::*Side)() const>
int32_t GetSide(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    if (const GFXPixelMap* map = Map(AINativeArguments(count, arguments)))
        out.Unsigned((map->*Side)());
    else
        out.Nil();
    return out.Count();
}

int32_t Lock(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    GFXPixelMap* map = Map(AINativeArguments(count, arguments));
    // The && skips the lock when there is no map, so false means either a bad handle or a lock
    // that failed.
    out.Boolean(map && map->Lock());
    return out.Count();
}

int32_t Unlock(int32_t count, const Value* arguments, Value*)
{
    if (GFXPixelMap* map = Map(AINativeArguments(count, arguments)))
        map->Unlock(true);
    return 0;
}

int32_t SetPixel(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // Argument order is map, two coordinates, then the four colour components in 3 to 6. Without a
    // map the call does nothing and the script is not told.
    if (GFXPixelMap* map = Map(in))
        map->SetPixel(Coordinate(in, 1), Coordinate(in, 2), Color(in, 3));
    return 0;
}

int32_t GetPixel(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    const GFXPixelMap* map = Map(in);
    // The zero is a mere starting value: color is read further down only after map->GetPixel has
    // returned true and filled it.
    GFXColor color = 0;
    // Nothing is read outside the map.
    if (!map || !map->GetPixel(static_cast<uint32_t>(Coordinate(in, 1)), static_cast<uint32_t>(Coordinate(in, 2)), color))
    {
        // Four letters for the four values of the success path, so a script that assigns four
        // variables gets the same number of results either way.
        out.Defaults("vvvv");
        return out.Count();
    }
    // The script receives the components in the order red, green, blue, alpha, as four separate
    // results.
    out.Unsigned(GFXColorRed(color));
    out.Unsigned(GFXColorGreen(color));
    out.Unsigned(GFXColorBlue(color));
    out.Unsigned(GFXColorAlpha(color));
    return out.Count();
}

// The caller's memory block travels as a type-0x80 value holding its
// address (all 64 bits here), never as a script handle.
int32_t SetPixels(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    GFXPixelMap* map = Map(in);
    const void* data = in.Address(1);
    // The copy needs a map, existing pixel memory and a non-null source; if one is absent the call
    // is dropped. No size travels with the address, so the caller must supply a block at least as
    // large as SetPixels reads.
    if (map && map->GetPixels() && data)
        map->SetPixels(static_cast<const uint8_t*>(data));
    return 0;
}

int32_t GetPixels(int32_t count, const Value* arguments, Value* results)
{
    const GFXPixelMap* map = Map(AINativeArguments(count, arguments));
    // Here failure means no result at all, not nil as in GetSide, so a native caller has to look
    // at the returned count before reading results[0].
    if (!map || !map->GetPixels())
        return 0;
    // The order matters. WriteHandle sets the value up as a handle, then the next line replaces
    // the stored number with the address; swapped, the address would be overwritten.
    results[0].WriteHandle(0);
    results[0].handle = reinterpret_cast<uintptr_t>(map->GetPixels());
    return 1;
}

int32_t SaveToTexture(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    GFXPixelMap* map = Map(in);
    out.Boolean(map && map->SaveToTexture(in.ReadString(1)));
    return out.Count();
}

int32_t CreateBrushFromTexture(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The map goes on untested, so PixelMapAPI has to cope with null, whereas
    // CreateBrushFromRectangle tests it here because it calls a member function directly.
    out.Boolean(PixelMapAPI::CreateBrushFromTexture(Map(in), in.ReadString(1), in.ReadString(2)));
    return out.Count();
}

int32_t CreateBrushFromRectangle(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    GFXPixelMap* map = Map(in);
    // Argument 1 is the text that identifies the brush, and 2 to 5 are the rectangle's four
    // numbers, passed on in script order.
    out.Boolean(map && map->CreateBrushFromRectangle(in.ReadString(1), Coordinate(in, 2), Coordinate(in, 3),
                                                     Coordinate(in, 4), Coordinate(in, 5)));
    return out.Count();
}

int32_t DestroyBrush(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (GFXPixelMap* map = Map(in))
        map->DestroyBrush(in.ReadString(1));
    return 0;
}

int32_t GetBrushCount(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    const GFXPixelMap* map = Map(AINativeArguments(count, arguments));
    // A missing map gives 0 and not nil, so a script cannot tell it from a map without brushes.
    out.Unsigned(map ? map->GetBrushCount() : 0u);
    return out.Count();
}

// Shared by the brush getters, with the map in argument 0 and the brush's name in 1. The result
// may be null and is not owned; both callers read it at once and do not keep it.
const GFXPixelMap::Brush* FindBrush(const AINativeArguments& in)
{
    return PixelMapAPI::FindBrush(Map(in), in.ReadString(1));
}

int32_t GetBrushOrigin(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    if (const GFXPixelMap::Brush* brush = FindBrush(AINativeArguments(count, arguments)))
    {
        out.Unsigned(brush->originX);
        out.Unsigned(brush->originY);
    }
    else
    {
        // Two letters match the two values written for a brush that was found.
        out.Defaults("vv");
    }
    return out.Count();
}

int32_t SetBrushOrigin(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (GFXPixelMap* map = Map(in))
        map->SetBrushOrigin(in.ReadString(1), static_cast<uint32_t>(Coordinate(in, 2)),
                            static_cast<uint32_t>(Coordinate(in, 3)));
    return 0;
}

// Takes a pointer to a data member, not to a function, since width and height are plain 16-bit
// fields of Brush. An unknown brush gives nil.
template <uint16_t GFXPixelMap::Brush::*Side>
int32_t GetBrushSide(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    if (const GFXPixelMap::Brush* brush = FindBrush(AINativeArguments(count, arguments)))
        out.Unsigned(brush->*Side);
    else
        out.Nil();
    return out.Count();
}

// Pen and fill colour share this body. The colour starts at argument 1, right after the map.
template <void (GFXPixelMap::*Set)(GFXColor)>
int32_t SetColor(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (GFXPixelMap* map = Map(in))
        (map->*Set)(Color(in, 1));
    return 0;
}

template <void (GFXPixelMap::*Set)(const String&)>
int32_t SetBrush(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (GFXPixelMap* map = Map(in))
        (map->*Set)(in.ReadString(1));
    return 0;
}

// Serves the pen, fill and blend modes. PixelMapAPI::Mode turns the script's integer into the
// uint8_t the setters take, so all three convert it alike.
template <void (GFXPixelMap::*Set)(uint8_t)>
int32_t SetMode(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (GFXPixelMap* map = Map(in))
        (map->*Set)(PixelMapAPI::Mode(in.Integer(1)));
    return 0;
}

int32_t DrawPoint(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (GFXPixelMap* map = Map(in))
        map->DrawPoint(Coordinate(in, 1), Coordinate(in, 2));
    return 0;
}

// Lines and rectangles both take four signed numbers, so one template covers them; DrawPoint takes
// two and needs its own function.
template <void (GFXPixelMap::*Draw)(int32_t, int32_t, int32_t, int32_t)>
int32_t DrawShape(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (GFXPixelMap* map = Map(in))
        (map->*Draw)(Coordinate(in, 1), Coordinate(in, 2), Coordinate(in, 3), Coordinate(in, 4));
    return 0;
}

// Ties each script slot to its function, and the templates are instantiated here. A new native
// needs a row in this table, or GetNativesPixelMap will not report it.
const AINativeEntry kEntries[] = {
    {kSlot_pixelmap_getResourceHandle, &GetResourceHandle},
    {kSlot_pixelmap_getWidth, &GetSide<&GFXPixelMap::GetWidth>},
    {kSlot_pixelmap_getHeight, &GetSide<&GFXPixelMap::GetHeight>},
    {kSlot_pixelmap_lock, &Lock},
    {kSlot_pixelmap_unlock, &Unlock},
    {kSlot_pixelmap_setPixel, &SetPixel},
    {kSlot_pixelmap_getPixel, &GetPixel},
    {kSlot_pixelmap_setPixels, &SetPixels},
    {kSlot_pixelmap_getPixels, &GetPixels},
    {kSlot_pixelmap_createBrushFromTexture, &CreateBrushFromTexture},
    {kSlot_pixelmap_createBrushFromRectangle, &CreateBrushFromRectangle},
    {kSlot_pixelmap_destroyBrush, &DestroyBrush},
    {kSlot_pixelmap_getBrushCount, &GetBrushCount},
    {kSlot_pixelmap_getBrushOrigin, &GetBrushOrigin},
    {kSlot_pixelmap_setBrushOrigin, &SetBrushOrigin},
    {kSlot_pixelmap_getBrushWidth, &GetBrushSide<&GFXPixelMap::Brush::width>},
    {kSlot_pixelmap_getBrushHeight, &GetBrushSide<&GFXPixelMap::Brush::height>},
    {kSlot_pixelmap_setPenColor, &SetColor<&GFXPixelMap::SetPenColor>},
    {kSlot_pixelmap_setPenBrush, &SetBrush<&GFXPixelMap::SetPenBrush>},
    {kSlot_pixelmap_setPenMode, &SetMode<&GFXPixelMap::SetPenMode>},
    {kSlot_pixelmap_setFillColor, &SetColor<&GFXPixelMap::SetFillColor>},
    {kSlot_pixelmap_setFillBrush, &SetBrush<&GFXPixelMap::SetFillBrush>},
    {kSlot_pixelmap_setFillMode, &SetMode<&GFXPixelMap::SetFillMode>},
    {kSlot_pixelmap_setBlendMode, &SetMode<&GFXPixelMap::SetBlendMode>},
    {kSlot_pixelmap_drawPoint, &DrawPoint},
    {kSlot_pixelmap_drawLine, &DrawShape<&GFXPixelMap::DrawLine>},
    {kSlot_pixelmap_drawRectangle, &DrawShape<&GFXPixelMap::DrawRectangle>},
    {kSlot_pixelmap_saveToTexture, &SaveToTexture},
};

} // namespace PixelMapNatives

// The table has static storage, so it stays valid however long the returned list is in use.
AINativeEntryList GetNativesPixelMap() { return MakeNativeEntryList(PixelMapNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
