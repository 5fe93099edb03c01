// The natives of the script package "shape": per-object vertex colour
// buffers, thin readers around the routines the Lua bindings share.
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Shape.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace ShapeColorNatives {

// Bridges script calls to the ShapeAPI routines for a mesh subset's vertex colour buffer. A native
// wraps the raw Value array in AINativeArguments and reads it by position: the object at 0, the
// subset at 1, and anything more after that. It then makes one ShapeAPI call. Natives with an
// answer write it through AINativeResults and return the result count; the others leave the
// results parameter unnamed and return 0. No state is kept here between calls. The functions reach
// the engine through the kEntries table, which GetNativesShapeColors hands out.
typedef LumoX::AIVariable Value;

int32_t GetMeshSubsetVertexColorCount(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Unsigned(ShapeAPI::GetMeshSubsetVertexColorCount(in.ReadObject(0), in.Index(1)));
    return out.Count();
}

// The Boolean from ShapeAPI goes back to the script unchanged, so the script is the one that has
// to act on a false answer.
int32_t CreateMeshSubsetVertexColorBuffer(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Boolean(ShapeAPI::CreateMeshSubsetVertexColorBuffer(in.ReadObject(0), in.Index(1)));
    return out.Count();
}

int32_t DestroyMeshSubsetVertexColorBuffer(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    ShapeAPI::DestroyMeshSubsetVertexColorBuffer(in.ReadObject(0), in.Index(1));
    return 0;
}

// Takes one more index than the unlock native, at position 2, and passes it on uninterpreted. The
// Boolean answer tells the script how the lock went.
int32_t LockMeshSubsetVertexColorBuffer(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Boolean(ShapeAPI::LockMeshSubsetVertexColorBuffer(in.ReadObject(0), in.Index(1), in.Index(2)));
    return out.Count();
}

int32_t UnlockMeshSubsetVertexColorBuffer(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    ShapeAPI::UnlockMeshSubsetVertexColorBuffer(in.ReadObject(0), in.Index(1));
    return 0;
}

int32_t SetMeshSubsetVertexColor(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // The four channels sit at positions 3 to 6, after object, subset and vertex, and are passed
    // on as floats without scaling or clamping here.
    const float channels[4] = {in.Number(3), in.Number(4), in.Number(5), in.Number(6)};
    ShapeAPI::SetMeshSubsetVertexColor(in.ReadObject(0), in.Index(1), in.Index(2), channels);
    return 0;
}

int32_t GetMeshSubsetVertexColor(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    uint8_t channels[4];
    if (!ShapeAPI::GetMeshSubsetVertexColor(in.ReadObject(0), in.Index(1), in.Index(2), channels))
    {
        // One "v" stands for each of the four channels. Returning here also keeps the
        // uninitialised channels array from being read after a failed call.
        out.Defaults("vvvv");
        return out.Count();
    }
    // Channels go out in array order as whole bytes, not fractions: a stored 255 reaches the
    // script as 255, not as 1.0.
    for (uint8_t channel : channels)
        out.Unsigned(channel);
    return out.Count();
}

// Reached only from native code: no script twin.
int32_t SetMeshSubsetVertexColors(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    // Position 5 is read as a raw address, and this function does not look at what it points to.
    // The four indices before it are forwarded in the order they arrive.
    ShapeAPI::SetMeshSubsetVertexColors(in.ReadObject(0), in.Index(1), in.Index(2), in.Index(3), in.Index(4),
                                        in.Address(5));
    return 0;
}

int32_t SetMeshSubsetVertexColorBufferDynamic(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    ShapeAPI::SetMeshSubsetVertexColorBufferDynamic(in.ReadObject(0), in.Index(1), in.Boolean(2));
    return 0;
}

int32_t IsMeshSubsetVertexColorBufferDynamic(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Boolean(ShapeAPI::IsMeshSubsetVertexColorBufferDynamic(in.ReadObject(0), in.Index(1)));
    return out.Count();
}

int32_t ComputeMeshSubsetVertexColors(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Boolean(ShapeAPI::ComputeMeshSubsetVertexColors(in.ReadObject(0), in.Index(1)));
    return out.Count();
}

// A new native needs a row here, or GetNativesShapeColors will not include it. The functions all
// share one signature, so a slot paired with the wrong function still compiles.
const AINativeEntry kEntries[] = {
    {kSlot_shape_getMeshSubsetVertexColorCount, &GetMeshSubsetVertexColorCount},
    {kSlot_shape_createMeshSubsetVertexColorBuffer, &CreateMeshSubsetVertexColorBuffer},
    {kSlot_shape_destroyMeshSubsetVertexColorBuffer, &DestroyMeshSubsetVertexColorBuffer},
    {kSlot_shape_lockMeshSubsetVertexColorBuffer, &LockMeshSubsetVertexColorBuffer},
    {kSlot_shape_unlockMeshSubsetVertexColorBuffer, &UnlockMeshSubsetVertexColorBuffer},
    {kSlot_shape_setMeshSubsetVertexColor, &SetMeshSubsetVertexColor},
    {kSlot_shape_getMeshSubsetVertexColor, &GetMeshSubsetVertexColor},
    {kSlot_shape_setMeshSubsetVertexColors, &SetMeshSubsetVertexColors},
    {kSlot_shape_setMeshSubsetVertexColorBufferDynamic, &SetMeshSubsetVertexColorBufferDynamic},
    {kSlot_shape_isMeshSubsetVertexColorBufferDynamic, &IsMeshSubsetVertexColorBufferDynamic},
    {kSlot_shape_computeMeshSubsetVertexColors, &ComputeMeshSubsetVertexColors},
};

} // namespace ShapeColorNatives

// The table has static storage, so it is still there after this call returns.
AINativeEntryList GetNativesShapeColors() { return MakeNativeEntryList(ShapeColorNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery
