// The main-thread side of the scene's ocean: the frame's surface step, the
// height and normal queries, the settings and the scene file's ocean section.
#include "Scene.h"
#include "SceneOceanUpdater.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// Magnitude below which an amplitude, a wave frequency, a cell size or a distance counts as zero.
// The divisions guarded by it then use a factor of 0 instead of a huge reciprocal.
const float kOceanSurfaceEpsilon = 1e-6f;
const float kOceanMaxDepthAttenuation = 32.0f;
// Scene file versions that added the last three fields of the section.
const uint8_t kOceanVersionReflectorBias = 33;
// LoadOcean reads each of these fields only from a file at least this new. A file of version 36,
// for example, carries the reflector bias and the attenuation but not the flags.
const uint8_t kOceanVersionDepthAttenuation = 36;
const uint8_t kOceanVersionFlags = 40;

// The grid cell that value falls in, in 0 .. n - 1; 0 for a value that is
// not finite or too large to be a cell number.
uint32_t OceanGridOffset(float value, uint32_t n)
{
    // The limit lies just under 2^63, about 9.22e18, because converting a larger float to int64_t
    // is undefined.
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e18f)
        return 0;
    // The remainder takes the sign of the value, so a negative one is lifted by n: with n = 128,
    // -3 gives -3 and then 125. n must not be 0.
    const int64_t remainder = static_cast<int64_t>(value) % static_cast<int64_t>(n);
    return static_cast<uint32_t>(remainder < 0 ? remainder + n : remainder);
}

// The buffer must be locked. Vertices are interleaved, so the position is copied out from its
// offset within the stride. It is relative to the ocean's centre, not a world position.
Vector3 OceanVertexPosition(const GFXVertexBuffer* buffer, size_t index)
{
    Vector3 position;
    std::memcpy(&position, buffer->locked + index * buffer->stride + buffer->positionOffset, sizeof(position));
    return position;
}

// (a - b) made unit length, or zero when it has none.
Vector3 OceanUnitDifference(const Vector3& a, const Vector3& b)
{
    // The test is on the squared length, so vectors up to 1e-5 long count as having no direction
    // and the division never meets zero.
    const Vector3 d = a - b;
    const float squared = d.LengthSquared();
    return squared > 1e-10f ? d * (1.0f / std::sqrt(squared)) : Vector3(0.0f, 0.0f, 0.0f);
}

// The central-difference normal of an inner vertex (i, j) of an n x n grid.
Vector3 OceanInnerNormal(const GFXVertexBuffer* buffer, uint32_t n, uint32_t i, uint32_t j)
{
    // Both indices must lie in 1 .. n - 2, or the neighbours fall outside the grid. Rows run along
    // x and columns along z, so a points along x and b along z.
    const size_t row = static_cast<size_t>(i) * n;
    const Vector3 a = OceanUnitDifference(OceanVertexPosition(buffer, row + n + j), OceanVertexPosition(buffer, row - n + j));
    const Vector3 b = OceanUnitDifference(OceanVertexPosition(buffer, row + j + 1), OceanVertexPosition(buffer, row + j - 1));
    // The order of the product makes the normal point up: on flat water b = (0, 0, 1) and a = (1,
    // 0, 0) give (0, 1, 0). The result is not scaled again, so it gets shorter where both
    // directions slope: with a slope of 1 in each it is (-0.5, 0.5, -0.5), about 0.87 long.
    return b.Cross(a);
}

uint32_t OceanClampIndex(float value, uint32_t n)
{
    // Written as a negation so that NaN ends up at index 0 together with the negative values.
    if (!(value > 0.0f))
        return 0;
    // The upper bound is tested before the conversion, so a float too large for uint32_t is never
    // cast.
    return value >= static_cast<float>(n - 1) ? n - 1 : static_cast<uint32_t>(value);
}
} // namespace

// Gives null as soon as one link is absent, be it the instance, its mesh, the first subset or the
// buffer. The callers take null to mean that there is no surface to work on.
GFXVertexBuffer* Scene::GetOceanVertexBuffer() const
{
    const GFXMesh* mesh = m_ocean.meshInstance ? m_ocean.meshInstance->GetMesh() : nullptr;
    const GFXMeshSubset* subset = mesh && mesh->GetSubsetCount() != 0 ? mesh->GetSubsetAt(0) : nullptr;
    return subset ? subset->GetVertexBuffer() : nullptr;
}

// One frame's step. It shows the grid that the last finished job left and then queues the next
// one, so the visible waves trail the simulated time by at least one job. While a job runs only
// the reflector and the time move on.
void Scene::UpdateOcean(float dt)
{
    SceneOcean& o = m_ocean;
    GFXVertexBuffer* buffer = GetOceanVertexBuffer();
    if (!buffer)
        return;
    // The device changed its programs since the mesh was made.
    if (GFXVertexBuffer::HasAttribute(buffer->normalOffset) != OceanDeviceHasPrograms())
    {
        // The second call finishes this frame on the new mesh. It relies on CreateOcean making a
        // buffer that agrees with the device, since a buffer that still differed would lead back
        // here again.
        if (CreateOcean(o.gridSize, o.unitSize, o.wavesTiling))
            UpdateOcean(dt);
        return;
    }
    // Without an active camera the whole step is skipped, the simulated time included.
    Object* camera = m_activeCamera;
    if (!camera)
        return;
    Vector3 eye;
    camera->GetTransform().GetGlobalTranslation(eye);
    if (o.reflector)
        PlaceOceanReflector(camera, eye);
    // Load and store are separate steps, which is enough as long as only one thread advances the
    // time. This comes before the pending test so that the time keeps running during a slow job.
    o.time.store(o.time.load(std::memory_order_relaxed) + dt * o.wavesFrequency, std::memory_order_relaxed);
    if (IsOceanGridJobPending())
        return;
    // fmod keeps the sign of the position; a unit of 0 leaves the centre on the eye.
    const float cell = 2.0f * o.unitSize;
    // Snapping to two cells keeps the vertices on the same world grid points while the camera
    // moves, so the waves do not slide with it. With a unit of 1, an eye at 5.3 gives 5.3 - 1.3 =
    // 4 and one at -5.3 gives -4.
    const float snapX = std::fmod(eye.x, cell), snapZ = std::fmod(eye.z, cell);
    o.center.x = std::isnan(snapX) ? eye.x : eye.x - snapX;
    o.center.z = std::isnan(snapZ) ? eye.z : eye.z - snapZ;
    // A frequency near zero, or NaN, stops here: nothing is uploaded, written or queued, and the
    // surface keeps its last shape.
    if (!(std::fabs(o.wavesFrequency) >= kOceanSurfaceEpsilon))
        return;
    // Past the pending test no job is writing these pixels. They hold all the levels one after
    // another, so a single call hands over the whole chain.
    if (o.normalMapPixels && o.normalMap)
        o.normalMap->UpdateData(o.normalMapPixels, 0, 0, 0, 0, o.normalMap->GetMipLevelCount());
    // The lock is the last condition, so it is taken only when there is something to write, and a
    // failed lock skips the matching Unlock. With no amplitude the vertices stay as FlattenOcean
    // left them.
    if (std::fabs(o.wavesAmplitude) >= kOceanSurfaceEpsilon && o.heightFFT &&
        buffer->Lock(GFXVertexBuffer::kLockReadWrite, 0, 0, 0))
    {
        // Heights go first because the normals and the colours are both derived from the
        // neighbouring positions in this same buffer.
        WriteOceanHeights(buffer, eye);
        if (GFXVertexBuffer::HasAttribute(buffer->normalOffset))
            WriteOceanNormals(buffer);
        else if (GFXVertexBuffer::HasAttribute(buffer->colorOffset))
            WriteOceanColors(buffer, eye);
        buffer->Unlock();
    }
    // Queued last: once the job is pending, the arrays read above belong to the updater thread.
    if (SceneOceanUpdater* updater = Kernel::GetInstance()->GetOceanUpdater())
        updater->PushJob(this, eye);
}

void Scene::PlaceOceanReflector(Object* camera, const Vector3& eye)
{
    const SceneOcean& o = m_ocean;
    Transform& transform = o.reflector->GetTransform();
    transform.SetTranslation(Vector3(o.center.x, o.center.y + o.reflectorBias, o.center.z), kSpaceParent);
    Quaternion rotation;
    // The quarter turn changes sign with the side of the mean height the eye is on. An eye exactly
    // at that height counts as above.
    Quaternion::SetEulerAngles(rotation, eye.y < o.center.y ? SceneOcean::kHalfPi : -SceneOcean::kHalfPi, 0.0f,
                               0.0f);
    transform.SetRotation(rotation, kSpaceParent);
    auto* reflector = static_cast<ObjectReflectorAttributes*>(o.reflector->GetAttributes(Object::kTypeReflector));
    if (!reflector)
        return;
    if (const auto* view = static_cast<const ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera)))
        reflector->SetRefractionViewDistance(view->GetFarDistance());
    reflector->SetReflectionClipOffset(o.reflectedObjectsMaxSurfaceDistance);
}

void Scene::WriteOceanHeights(GFXVertexBuffer* buffer, const Vector3& eye) const
{
    const SceneOcean& o = m_ocean;
    const uint32_t n = o.gridSize;
    // Distance from the eye at which the waves have faded out. With 128 cells of size 1 it is 96,
    // so a vertex 48 away keeps half its height and one 96 or more away is flat. A reach of 0
    // gives a fade of 0, which means no fading.
    const float reach = 0.75f * static_cast<float>(n) * o.unitSize;
    const float fade = std::fabs(reach) >= kOceanSurfaceEpsilon ? 1.0f / reach : 0.0f;
    // The centre's cell number ties the waves to the world instead of the mesh. With a centre at
    // 4, row 10 reads grid row 14; when the centre moves to 6, row 8 takes the same world place
    // and still reads row 14. A unit of 0 makes the quotient infinite or NaN, which yields offset
    // 0.
    const uint32_t ox = OceanGridOffset(o.center.x / o.unitSize, n);
    const uint32_t oz = OceanGridOffset(o.center.z / o.unitSize, n);
    const float* grid = o.heightFFT->GetReal();
    for (uint32_t i = 0; i < n; ++i)
    {
        // The wave patch is periodic, so indices past the last row or column wrap to the start.
        const size_t gridRow = static_cast<size_t>((ox + i) % n) * n;
        for (uint32_t j = 0; j < n; ++j)
        {
            uint8_t* vertex = buffer->locked + (static_cast<size_t>(i) * n + j) * buffer->stride;
            Vector3 p;
            std::memcpy(&p, vertex + buffer->positionOffset, sizeof(p));
            const float s = grid[gridRow + (oz + j) % n];
            // Measured to the mean plane, without p.y: that still holds the height of an earlier
            // frame and is about to be replaced.
            const float d = Vector3(eye.x - o.center.x - p.x, eye.y - o.center.y, eye.z - o.center.z - p.z).Length();
            const float a = std::max(0.0f, 1.0f - d * fade);
            // A sample of 0.5 is the mean level. With amplitude 2, a sample of 0.75 at half fade
            // gives 0.5 * 2 * 0.25 = 0.25 above it.
            p.y = a * o.wavesAmplitude * (s - 0.5f);
            std::memcpy(vertex + buffer->positionOffset, &p, sizeof(p));
        }
    }
}

void Scene::WriteOceanNormals(GFXVertexBuffer* buffer) const
{
    const uint32_t n = m_ocean.gridSize;
    // Border vertices lack a neighbour on one side and keep the normal they have. Writing i + 1 <
    // n instead of i < n - 1 avoids unsigned wrap-around for n = 0.
    for (uint32_t i = 1; i + 1 < n; ++i)
    {
        for (uint32_t j = 1; j + 1 < n; ++j)
        {
            const Vector3 normal = OceanInnerNormal(buffer, n, i, j);
            std::memcpy(buffer->locked + (static_cast<size_t>(i) * n + j) * buffer->stride + buffer->normalOffset,
                        &normal, sizeof(normal));
        }
    }
}

// The colour the fixed-function draw lays the reflection over: the
// underwater colour, its alpha the share of the reflection. That share is
// the programs' fresnel term, from how squarely the surface faces the eye
// (from above, a steep view sees into the water, a grazing one the
// reflection), plus the distance term.
void Scene::WriteOceanColors(GFXVertexBuffer* buffer, const Vector3& eye) const
{
    const SceneOcean& o = m_ocean;
    const uint32_t n = o.gridSize;
    // A maximum distance of about zero switches the distance term off.
    const float fade =
        std::fabs(o.surfaceColorMaxDistance) >= kOceanSurfaceEpsilon ? 1.0f / o.surfaceColorMaxDistance : 0.0f;
    const GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    const bool swap = device && device->GetCapabilities().colorByteSwap;
    const GFXColor fog = o.underwaterFogColor;
    for (uint32_t i = 1; i + 1 < n; ++i)
    {
        for (uint32_t j = 1; j + 1 < n; ++j)
        {
            const size_t index = static_cast<size_t>(i) * n + j;
            const Vector3 normal = OceanInnerNormal(buffer, n, i, j);
            const Vector3 p = OceanVertexPosition(buffer, index);
            const float d = Vector3(eye.x - o.center.x - p.x, eye.y - o.center.y, eye.z - o.center.z - p.z).Length();
            // Vertex positions are relative to the centre, so it is added before comparing with
            // the eye, which is in world space.
            const Vector3 toEye = OceanUnitDifference(eye, o.center + p);
            const float facing = std::max(0.0f, normal.Dot(toEye));
            // Facing the eye squarely leaves just the bias; edge on gives 1. With power 8 and bias
            // 0.1, a facing of 0.5 gives t = 0.0039 and f = 0.1035. At a quarter of the maximum
            // distance e adds 0.25, and the alpha comes to about 90.
            const float t = std::pow(1.0f - facing, o.fresnelPower);
            const float f = std::max(0.0f, o.fresnelBias + (1.0f - o.fresnelBias) * t);
            const float e = std::min(1.0f, d * fade);
            // The two terms can add up to more than 1, so the product is limited to 0 .. 255
            // before it is narrowed to a byte.
            const int32_t alpha = std::min(255, std::max(0, Math::SaturateToInteger<int32_t>((f + e) * 255.0f)));
            const uint8_t red = GFXColorRed(fog), blue = GFXColorBlue(fog);
            // Laid out byte by byte, so the order in memory does not depend on the processor; only
            // the device's capability decides whether red and blue trade places.
            const uint8_t bytes[4] = {swap ? blue : red, GFXColorGreen(fog), swap ? red : blue,
                                      static_cast<uint8_t>(alpha)};
            std::memcpy(buffer->locked + index * buffer->stride + buffer->colorOffset, bytes, sizeof(bytes));
        }
    }
}

// Blends the four vertices around a world position, either their positions or their normals. It
// returns false and leaves out untouched when there is no buffer, the point lies outside the grid,
// the wanted attribute is absent or the lock fails.
bool Scene::SampleOceanGrid(float x, float z, bool normals, Vector3& out)
{
    const SceneOcean& o = m_ocean;
    GFXVertexBuffer* buffer = GetOceanVertexBuffer();
    const uint32_t n = o.gridSize;
    const float h = o.unitSize * static_cast<float>(n / 2);
    const float cx = o.center.x, cz = o.center.z;
    // The bounds are strict, and the negated form also turns away NaN coordinates.
    if (!buffer || !(cx - h < x && x < cx + h && cz - h < z && z < cz + h))
        return false;
    if (normals && !GFXVertexBuffer::HasAttribute(buffer->normalOffset))
        return false;
    if (!buffer->Lock(GFXVertexBuffer::kLockRead, 0, 0, 0))
        return false;
    const float u = std::fabs(o.unitSize) < kOceanSurfaceEpsilon ? 0.0f : 1.0f / o.unitSize;
    // Moves the point into cell units counted from vertex 0, which lies at cx - h. With 128 cells
    // of size 1 and a centre at 4, x = 5.25 gives 65.25: vertices 65 and 66, with a weight of 0.25
    // for the second.
    const float fx = u * (h + x - cx), fz = u * (h + z - cz);
    // The last row is fx up to N: its far neighbour is the row itself.
    const uint32_t x0 = OceanClampIndex(std::floor(fx), n), x1 = OceanClampIndex(std::ceil(fx), n);
    const uint32_t z0 = OceanClampIndex(std::floor(fz), n), z1 = OceanClampIndex(std::ceil(fz), n);
    const float tx = fx - std::floor(fx), tz = fz - std::floor(fz);
    // Positions and normals are both a Vector3, so changing the offset is all it takes for one
    // reader to serve both.
    const uint8_t offset = normals ? buffer->normalOffset : buffer->positionOffset;
    auto at = [&](uint32_t a, uint32_t b) {
        Vector3 v;
        std::memcpy(&v, buffer->locked + (static_cast<size_t>(a) * n + b) * buffer->stride + offset, sizeof(v));
        return v;
    };
    // Blends along z first, then along x. For normals the result is a weighted mean that is not
    // made unit length again.
    out = (at(x1, z1) * tz + at(x1, z0) * (1.0f - tz)) * tx + (at(x0, z1) * tz + at(x0, z0) * (1.0f - tz)) * (1.0f - tx);
    buffer->Unlock();
    return true;
}

float Scene::GetOceanHeight(float x, float z)
{
    Vector3 sample;
    // Vertex heights are offsets from the mean height the mesh is drawn at.
    return SampleOceanGrid(x, z, false, sample) ? m_ocean.center.y + sample.y : m_ocean.center.y;
}

Vector3 Scene::GetOceanNormal(float x, float z)
{
    Vector3 sample;
    // Where nothing can be sampled the water counts as level, so the normal points straight up.
    return SampleOceanGrid(x, z, true, sample) ? sample : Vector3(0.0f, 1.0f, 0.0f);
}

void Scene::FlattenOcean()
{
    // Covers every vertex, the border included, and changes only the height, so the grid keeps its
    // x and z layout.
    GFXVertexBuffer* buffer = GetOceanVertexBuffer();
    if (!buffer || !buffer->Lock(GFXVertexBuffer::kLockReadWrite, 0, 0, 0))
        return;
    const Vector3 up(0.0f, 1.0f, 0.0f);
    const uint8_t white[4] = {255, 255, 255, 255};
    for (uint32_t v = 0; v < buffer->vertexCount; ++v)
    {
        uint8_t* vertex = buffer->locked + static_cast<size_t>(v) * buffer->stride;
        float& y = *reinterpret_cast<float*>(vertex + buffer->positionOffset + sizeof(float));
        y = 0.0f;
        if (GFXVertexBuffer::HasAttribute(buffer->normalOffset))
            std::memcpy(vertex + buffer->normalOffset, &up, sizeof(up));
        if (GFXVertexBuffer::HasAttribute(buffer->colorOffset))
            std::memcpy(vertex + buffer->colorOffset, white, sizeof(white));
    }
    buffer->Unlock();
}

void Scene::SetOceanWavesAmplitude(float amplitude)
{
    if (amplitude == m_ocean.wavesAmplitude)
        return;
    m_ocean.wavesAmplitude = amplitude;
    // UpdateOcean stops writing vertices below this amplitude, so without flattening here the last
    // waves would stay frozen in the mesh.
    if (std::fabs(amplitude) < kOceanSurfaceEpsilon)
        FlattenOcean();
}

void Scene::SetOceanUnderwaterFogDensity(float density)
{
    m_ocean.underwaterFogDensity = density;
    if (!m_ocean.reflector)
        return;
    if (auto* reflector =
            static_cast<ObjectReflectorAttributes*>(m_ocean.reflector->GetAttributes(Object::kTypeReflector)))
        reflector->SetRefractionFogDensity(density);
}

void Scene::SetOceanUnderwaterFogColor(GFXColor color)
{
    // The alpha is forced to 255 whatever the caller passes: 0x40506010 is stored as 0x405060FF.
    m_ocean.underwaterFogColor = (color & 0xFFFFFF00u) | 0xFFu;
    if (!m_ocean.reflector)
        return;
    if (auto* reflector =
            static_cast<ObjectReflectorAttributes*>(m_ocean.reflector->GetAttributes(Object::kTypeReflector)))
    {
        reflector->SetRefractionBackgroundColor(m_ocean.underwaterFogColor);
        reflector->SetRefractionFogColor(m_ocean.underwaterFogColor);
    }
}

void Scene::SetOceanSurfaceColor(GFXColor color)
{
    auto* reflector = m_ocean.reflector ? static_cast<ObjectReflectorAttributes*>(
                                              m_ocean.reflector->GetAttributes(Object::kTypeReflector))
                                        : nullptr;
    // Without a reflector the colour is not stored either, unlike the fog colour above.
    // SetOceanSurfaceColorFactor goes through here and follows the same rule.
    if (!reflector)
        return;
    m_ocean.surfaceColor = color;
    reflector->SetReflectionBackgroundColor(color);
}

void Scene::SetOceanSurfaceColorFactor(float factor)
{
    const float clamped = factor < 0.0f ? 0.0f : (factor > 1.0f ? 1.0f : factor);
    const uint8_t low = Math::SaturateToInteger<uint8_t>(clamped * 255.0f);
    // Only the low byte is replaced; red, green and blue stay as they are. A factor of 1 gives
    // 255.
    SetOceanSurfaceColor((m_ocean.surfaceColor & 0xFFFFFF00u) | low);
}

void Scene::SetOceanSurfaceColorMaxDistance(float distance)
{
    if (HasOcean())
        m_ocean.surfaceColorMaxDistance = distance;
}

bool Scene::SetOceanFoamTexture(const String& name)
{
    // Cleared before the load, even if that then fails. LoadOcean relies on this order and puts
    // the name back afterwards.
    m_missingOceanFoamName.Empty();
    GFXTexture* texture = name.IsEmpty() ? nullptr : LoadSceneTexture(name);
    if (!name.IsEmpty() && !texture)
    {
        // A failed load leaves the present foam map in place, whereas an empty name removes it and
        // counts as success.
        Log::Warning(kLogCategoryLoadSave, "Could not load ocean foam texture");
        return false;
    }
    // The scene takes its own reference here, so the one obtained by loading is released right
    // after.
    SetOceanFoamMap(texture);
    if (texture)
        texture->Release();
    return true;
}

void Scene::SetOceanFoamMap(GFXTexture* texture)
{
    // The map chosen now replaces whatever name the file held.
    m_missingOceanFoamName.Empty();
    ReplaceReference(m_ocean.foamMap, texture);
}

void Scene::SetOceanDepthAttenuationFactor(float factor)
{
    // Keeps the factor in 0 .. 32: 50 becomes 32 and -1 becomes 0. NaN fails the first comparison
    // and also becomes 0.
    m_ocean.depthAttenuationFactor =
        factor > 0.0f ? (factor < kOceanMaxDepthAttenuation ? factor : kOceanMaxDepthAttenuation) : 0.0f;
}

void Scene::SetOceanUseFramebufferAsRefractionMap(bool on)
{
    SceneOcean& o = m_ocean;
    // An unchanged setting returns early, so the refraction map is not attached a second time.
    if (((o.flags & SceneOcean::kFlagFramebufferRefraction) != 0) == on)
        return;
    if (o.reflector)
    {
        auto* reflector = static_cast<ObjectReflectorAttributes*>(o.reflector->GetAttributes(Object::kTypeReflector));
        // Refraction from the framebuffer needs no map of its own, so the reflector lets go of it.
        // Switching back attaches one only if the device has programs.
        if (on && reflector)
            reflector->SetRefractionRenderMap(nullptr);
        else if (!on && OceanDeviceHasPrograms())
            AttachOceanRefractionMap();
    }
    if (on)
        o.flags |= SceneOcean::kFlagFramebufferRefraction;
    else
        o.flags &= static_cast<uint16_t>(~SceneOcean::kFlagFramebufferRefraction);
}

bool Scene::CollectOceanResources(uint32_t resourceType, ResourceRefList& list, bool onlyFlagged) const
{
    return HasOcean() && CollectSceneResource(m_ocean.foamMap, kResourceTypeTexture, resourceType, list, onlyFlagged);
}

bool Scene::LoadOcean(File& file, uint8_t version)
{
    // Everything is read into locals first and copied to the scene once the whole section is known
    // to be complete. The result is false only when the section cannot be opened.
    FileReadSection section(file);
    if (!section.IsOpened())
        return false;
    // An empty section stands for no ocean and default settings: nothing to read.
    if (!section.HasContent())
        return true;
    SceneOcean& o = m_ocean;
    uint8_t exists = 0;
    Vector3 center;
    uint16_t gridSize = 0;
    // Cell size, amplitude, tiling and frequency, in the order SaveOcean writes them. This array
    // and the one of eight below must change together with that function.
    float values[4] = {};
    Vector2 wind;
    GFXColor surfaceColor = 0, fogColor = 0;
    float more[8] = {};
    String foamName;
    file.ReadUInt8(exists).ReadVector3(center).ReadUInt16(gridSize);
    for (float& value : values)
        file.ReadFloat(value);
    file.ReadVector2(wind).ReadColor(surfaceColor).ReadColor(fogColor);
    for (float& value : more)
        file.ReadFloat(value);
    file.ReadString(foamName);
    // They start from the scene's current values, so a file too old to hold a field leaves that
    // setting as it was.
    float reflectorBias = o.reflectorBias, depthAttenuation = o.depthAttenuationFactor;
    uint16_t flags = o.flags;
    if (version >= kOceanVersionReflectorBias)
        file.ReadFloat(reflectorBias);
    if (version >= kOceanVersionDepthAttenuation)
        file.ReadFloat(depthAttenuation);
    if (version >= kOceanVersionFlags)
        file.ReadUInt16(flags);
    // A section cut short changes nothing.
    if (file.HasOverrun())
        return true;
    // The grids are sized by the current grid size: they go before it changes.
    DestroyOcean(true);
    o.center = center;
    o.gridSize = gridSize;
    o.unitSize = values[0];
    o.wavesAmplitude = values[1];
    o.wavesTiling = values[2];
    o.wavesFrequency = values[3];
    o.windDirection = wind;
    o.surfaceColor = surfaceColor;
    o.underwaterFogColor = fogColor;
    o.underwaterFogDensity = more[0];
    o.reflectionNoiseScale = more[1];
    o.refractionNoiseScale = more[2];
    o.surfaceColorMaxDistance = more[3];
    o.normalMapTiling = more[4];
    o.foamMapTiling = more[5];
    o.fresnelPower = more[6];
    o.fresnelBias = more[7];
    o.reflectorBias = reflectorBias;
    o.depthAttenuationFactor = depthAttenuation;
    o.flags = flags;
    // SetOceanFoamTexture empties the stored name, so it can only be set after the failed load.
    // SaveOcean then writes it back, and a texture that is absent now is not lost from the scene
    // file.
    if (!foamName.IsEmpty() && !SetOceanFoamTexture(foamName))
        m_missingOceanFoamName = foamName;
    // Comes last so that the ocean is built with the settings just loaded. These are kept even
    // when the file says there is no ocean.
    if (exists)
        CreateOcean(o.gridSize, o.unitSize, o.wavesTiling);
    return true;
}

// Writes the newest layout whatever version was loaded. A new field belongs at the end, behind its
// own version test in LoadOcean, or older files would be read out of step.
bool Scene::SaveOcean(File& file) const
{
    const SceneOcean& o = m_ocean;
    file.BeginWriteSection();
    file.WriteUInt8(HasOcean() ? 1 : 0).WriteVector3(o.center).WriteUInt16(o.gridSize);
    file.WriteFloat(o.unitSize).WriteFloat(o.wavesAmplitude).WriteFloat(o.wavesTiling).WriteFloat(o.wavesFrequency);
    file.WriteVector2(o.windDirection).WriteColor(o.surfaceColor).WriteColor(o.underwaterFogColor);
    file.WriteFloat(o.underwaterFogDensity).WriteFloat(o.reflectionNoiseScale).WriteFloat(o.refractionNoiseScale);
    file.WriteFloat(o.surfaceColorMaxDistance).WriteFloat(o.normalMapTiling).WriteFloat(o.foamMapTiling);
    file.WriteFloat(o.fresnelPower).WriteFloat(o.fresnelBias);
    file.WriteString(o.foamMap ? GetStoredRenderResourceName(o.foamMap->GetName()) : m_missingOceanFoamName);
    file.WriteFloat(o.reflectorBias).WriteFloat(o.depthAttenuationFactor).WriteUInt16(o.flags);
    return file.EndWriteSection();
}

} // namespace EngineCore
} // namespace Orrery
