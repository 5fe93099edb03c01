// Attributes of a texture projector: casts a map (texture, texture clip,
// render map, movie or pixel map) with a colour and opacity through a
// perspective or orthographic projection placed at the object, and keeps
// that projection and its world-space frustum current. Object layer; owned
// by its object (type bit 0x200); holds one reference on its map.
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Resource;

class ObjectProjectorAttributes : public ObjectAttributes
{
public:
    enum Flag : uint32_t
    {
        kFlagOrthographic = 0x1,
        kFlagParentOnly = 0x2,        // reaches only the owner's parent
        kFlagBelowParentOnly = 0x4,   // reaches only objects below the owner's parent
        kFlagSwitchedOff = 0x8
    };
    enum MapType : uint8_t
    {
        kMapTypeNone = 0,
        kMapTypeTexture = 1,
        kMapTypeTextureClip = 2,
        kMapTypeRenderMap = 3,
        kMapTypeMovie = 4,
        kMapTypePixelMap = 5,
        kMapTypeCount
    };
    // Older records have no projector section; records after the second
    // carry the clip mask.
    enum : uint8_t
    {
        kRecordVersionWithoutSection = 37,
        kRecordVersionWithoutClipMask = 46
    };
    static constexpr float kMinClipDistance = 0.001f;
    static constexpr float kMinFieldOfView = 0.001f;
    static constexpr float kMaxFieldOfView = 6.2831855f;

    ObjectProjectorAttributes();
    ~ObjectProjectorAttributes() override;

    // Versions up to 37 read nothing and keep every value.
    bool Load(File& file, uint8_t recordVersion) override;
    bool Save(File& file) override;
    bool Copy(const Object& source) override;
    bool SearchReferencedResources(uint32_t type, ResourceRefList& out, bool modifiedOnly, bool skipModel) override;
    // The frustum follows the owner's placement.
    void OnObjectUpdate() override;
    void OnObjectChanged() override;
    // The box around the frustum's eight corners; always true.
    bool GetBoundingBox(Box& box) override;

    // Nothing when the resource is the map already; otherwise the map is
    // replaced (null clears it).
    void SetTextureMap(Resource* texture) { SetMap(texture, kMapTypeTexture); }
    void SetTextureClipMap(Resource* clip) { SetMap(clip, kMapTypeTextureClip); }
    void SetRenderMap(Resource* renderMap) { SetMap(renderMap, kMapTypeRenderMap); }
    void SetMovieMap(Resource* movie) { SetMap(movie, kMapTypeMovie); }
    void SetPixelMap(Resource* pixelMap) { SetMap(pixelMap, kMapTypePixelMap); }
    void ClearMap();
    Resource* GetMap() const { return m_map; }
    uint8_t GetMapType() const { return m_mapType; }
    // The resource type of a map type; 0 outside 1 to 5.
    static uint32_t GetMapResourceType(uint8_t mapType);

    // Each clamps (near at least 0.001, field of view 0.001 to 2 pi, far
    // unbounded), rebuilds the projection and marks the owner's volumes stale.
    void SetMinClipDistance(float distance);
    void SetMaxClipDistance(float distance);
    void SetFieldOfView(float radians);
    // Packed colour, opacity in the least significant byte.
    void SetColor(uint32_t color) { m_color = color; }
    uint32_t GetColor() const { return m_color; }

    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    // The byte after the colour; the renderer hands it to the device as the
    // projector's blend mode.
    uint8_t GetExtraByte() const { return m_extraByte; }
    uint16_t GetClipMask() const { return m_clipMask; }
    void SetClipMask(uint16_t mask) { m_clipMask = mask; }
    float GetMinClipDistance() const { return m_nearClipDistance; }
    float GetMaxClipDistance() const { return m_farClipDistance; }
    float GetAspectRatio() const { return m_aspectRatio; }
    float GetFieldOfView() const { return m_fieldOfView; }
    float GetOrthographicSize() const { return m_orthographicSize; }
    const Matrix44& GetProjectionMatrix() const { return m_projection; }
    const Frustum& GetFrustum() const { return m_frustum; }

    // Rebuilds the projection, then the frustum.
    void UpdateProjection();

private:
    void SetMap(Resource* map, uint8_t mapType);
    void UpdateFrustum();
    void OnGeometryChanged();

    uint32_t m_flags = 0;
    uint16_t m_clipMask = 1;
    uint8_t m_extraByte = 0; // carried in records and copies
    uint8_t m_mapType = kMapTypeNone;
    float m_nearClipDistance = 0.1f;
    float m_farClipDistance = 50.0f;
    float m_aspectRatio = 1.0f;
    float m_fieldOfView = 0.5235988f;
    float m_orthographicSize = 2.0f;
    uint32_t m_color = 0x7F7F7FFF;
    Resource* m_map = nullptr;
    Matrix44 m_projection;
    Frustum m_frustum;
};

} // namespace EngineCore
} // namespace Orrery
