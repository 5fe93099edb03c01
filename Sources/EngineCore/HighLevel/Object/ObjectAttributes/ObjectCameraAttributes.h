// Attributes of a camera: turns the object's place in the world into the
// projection, view and frustum the renderer draws with, and carries the
// camera's render map, blur and distortion settings and the occlusion data
// the renderer keeps per camera. Object layer; owned by its object (type bit
// 0x1). The renderer calls UpdateProjectionMatrix before drawing through it.
#pragma once

#include "EngineCore/HighLevel/Object/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/PointerHashTable.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Sphere;

class GFXMesh;
class GFXPixelMap;
class GFXRenderMap;
class GFXTexture;
class Resource;

class ObjectCameraAttributes : public ObjectAttributes
{
public:
    enum Flag : uint32_t
    {
        kFlagProjectionDirty = 0x1,
        kFlagViewDirty = 0x2
    };
    enum DistortionMapKind : uint8_t
    {
        kDistortionMapNone = 0,
        kDistortionMapTexture = 1,
        kDistortionMapPixelMap = 5
    };
    enum AddressingMode : uint8_t
    {
        kAddressingModeRepeat = 0,
        kAddressingModeClamp = 1
    };
    // Records of these versions and later carry the field.
    enum : uint8_t
    {
        kRecordVersionWithProjection = 19,
        kRecordVersionWithRenderMap = 27,
        kRecordVersionWithEffects = 36,
        kRecordVersionWithVelocityBlur = 39
    };

    // Filled and read by the renderer's occlusion manager.
    struct OcclusionData
    {
        uint8_t flags[2] = {0, 0};
        uint32_t count = 0;
        PointerHashTable<uint32_t, kMemCategoryObjects> objectResults;
        PointerHashTable<void*, kMemCategoryObjects> objectData;
        Array<Object*, kMemCategoryObjects> objects;
        Array<uint32_t, kMemCategoryObjects> queryIds;
    };

    // Read by the renderer; the script package clamps what it writes.
    struct EffectSettings
    {
        float velocityBlurFactor = 0.0f;
        float motionBlurFactor = 0.0f;
        float depthBlurFactor = 0.0f;
        float depthBlurFocusRangeMin = 0.0f;
        float depthBlurFocusRangeMax = 9999.0f;
        float distortionFactor = 0.0f;
        float distortionAmplitude = 0.01f;
        float distortionFrequency = 0.15f;
        float distortionTiling = 1.0f;
        float distortionMapFactor = 0.0f;
        float distortionMapAmplitude = 0.01f;
        float distortionMapUVOffset[2] = {0.0f, 0.0f};
        float distortionMapUVScale[2] = {1.0f, 1.0f};
        uint8_t distortionMapAddressingU = kAddressingModeRepeat;
        uint8_t distortionMapAddressingV = kAddressingModeRepeat;
        uint8_t distortionMeshEnabled = 1;
        uint8_t distortionMeshClear = 0;
        uint8_t distortionMeshClearColor[3] = {0, 0, 0};
    };

    enum : uint32_t { kStereoLensParameterCount = 12 };
    static constexpr float kMaxFocusRange = 9999.0f;
    // A box whose centre is nearer the eye than this has no screen size.
    static constexpr float kScreenSizeMinDistance = 1e-6f;

    ObjectCameraAttributes();
    // Drops the maps and the mesh and empties the occlusion data.
    ~ObjectCameraAttributes() override;

    bool Load(File& file, uint8_t recordVersion) override;
    bool Save(File& file) override;
    // The projection and effect values, not the distortion map or mesh.
    bool Copy(const Object& source) override;
    bool SearchReferencedResources(uint32_t type, ResourceRefList& out, bool modifiedOnly, bool skipModel) override;
    void OnObjectSceneChanged() override;
    // Rebuilds the view when the owner moved, then what derives from it.
    void OnObjectUpdate() override;
    // The empty box at the origin; true.
    bool GetBoundingBox(Box& box) override;

    // aspect is viewport height over width; rotation is the screen rotation
    // in degrees (0, 90, 180 or -90). A degenerate projection (far at near,
    // a field of view without tangent, an empty window) keeps the previous
    // matrices and warns once.
    void UpdateProjectionMatrix(float aspect, int16_t rotation);
    // How much of the screen the box covers, 0 to 1, from its diagonal over
    // its distance; 0 when the box centre is at the camera.
    float ComputeScreenSize(const Box& box) const;
    // The same, with the camera's global position already at hand (a pass
    // that sizes many boxes).
    float ComputeScreenSize(const Box& box, const Vector3& eye) const;
    // The same from the box's diagonal and its centre's distance to the eye,
    // for a caller that has them (an object's bounding sphere holds both).
    float ComputeScreenSizeOfDiagonal(float diagonal, float distance) const
    {
        if (distance < kScreenSizeMinDistance)
            return 0.0f;
        const float size = diagonal / distance * m_screenSizeFactor;
        return size < 0.0f ? 0.0f : (size > 1.0f ? 1.0f : size);
    }
    // The same for a sphere, from its diameter over its distance.
    float ComputeScreenSize(const Sphere& sphere) const;
    // Query ids go back to the device (which keeps nothing per id) and the
    // containers are emptied.
    void ClearOcclusionData();

    uint32_t GetFlags() const { return m_flags; }
    // Radians, half the vertical angle. Each setter marks the projection
    // and the view for rebuilding when the value changes.
    float GetFieldOfView() const { return m_fieldOfView; }
    void SetFieldOfView(float radians) { SetProjectionValue(m_fieldOfView, radians); }
    float GetNearDistance() const { return m_nearDistance; }
    void SetNearDistance(float distance) { SetProjectionValue(m_nearDistance, distance); }
    float GetFarDistance() const { return m_farDistance; }
    void SetFarDistance(float distance) { SetProjectionValue(m_farDistance, distance); }
    float GetAspectRatioScale() const { return m_aspectRatioScale; }
    void SetAspectRatioScale(float scale) { SetProjectionValue(m_aspectRatioScale, scale); }
    // Fractions of the full view window: left, bottom, right, top.
    void SetProjectionWindow(float left, float bottom, float right, float top);
    // Written by the renderer's stereoscopic pass.
    void SetStereo(float eyeOffset, float convergenceDistance);
    float GetStereoEyeOffset() const { return m_stereoEyeOffset; }
    float GetStereoConvergenceDistance() const { return m_stereoConvergenceDistance; }
    const float* GetProjectionCenterOffset() const { return m_projectionCenterOffset; }
    void SetProjectionCenterOffset(float x, float y);
    float* GetStereoLensParameters() { return m_stereoLensParameters; }
    // Stored now, in effect at the next view rebuild.
    void SetFrustumMargins(float left, float right, float top, float bottom);

    const Matrix44& GetProjectionMatrix() const { return m_projection; }
    const Matrix44& GetFarProjectionMatrix() const { return m_farProjection; }
    const Matrix44& GetViewMatrix() const { return m_view; }
    const Matrix44& GetInverseViewMatrix() const { return m_inverseView; }
    const Matrix44& GetViewProjectionMatrix() const { return m_viewProjection; }
    const Matrix44& GetInverseViewProjectionMatrix() const { return m_inverseViewProjection; }
    const Frustum& GetFrustum() const { return m_frustum; }
    float GetViewHeightAtUnitDistance() const { return m_viewHeightAtUnitDistance; }
    float GetScreenSizeFactor() const { return m_screenSizeFactor; }
    float GetAspectRatioInUse() const { return m_aspectRatioInUse; }
    int16_t GetViewRotationInUse() const { return m_viewRotationInUse; }

    EffectSettings& GetEffectSettings() { return m_effects; }
    const EffectSettings& GetEffectSettings() const { return m_effects; }
    OcclusionData& GetOcclusionData() { return m_occlusion; }

    // Each holds one reference on what it keeps and drops what it replaces.
    GFXRenderMap* GetRenderMap() const { return m_renderMap; }
    void SetRenderMap(GFXRenderMap* renderMap);
    uint8_t GetDistortionMapKind() const { return m_distortionMapKind; }
    // The texture or pixel map of the kind; null without one.
    Resource* GetDistortionMap() const { return m_distortionMap; }
    void SetDistortionMapTexture(GFXTexture* texture);
    void SetDistortionMapPixelMap(GFXPixelMap* pixelMap);
    GFXMesh* GetDistortionMesh() const { return m_distortionMesh; }
    void SetDistortionMesh(GFXMesh* mesh);

private:
    void SetProjectionValue(float& field, float value);
    void SetDistortionMap(Resource* map, uint8_t kind);
    // False when the inputs give no usable projection.
    bool BuildProjection(float farDistance, Matrix44& out) const;
    bool BuildFrustumProjection(float left, float right, float bottom, float top, float farDistance,
                                Matrix44& out) const;
    // View-projection, its inverse, the screen-size values and the planes.
    void RebuildDerived();
    void LoadRenderMap(const String& name);

    uint32_t m_flags = kFlagProjectionDirty | kFlagViewDirty;
    Frustum m_frustum;
    float m_fieldOfView = 0.3839724f;
    float m_aspectRatioScale = 1.0f;
    float m_nearDistance = 0.1f;
    float m_farDistance = 1000.0f;
    Matrix44 m_projection;
    Matrix44 m_view;
    Matrix44 m_inverseView;
    Matrix44 m_viewProjection;
    Matrix44 m_inverseViewProjection;
    Matrix44 m_farProjection;
    float m_viewHeightAtUnitDistance = 2.0f;
    float m_screenSizeFactor = 2.0f;
    GFXRenderMap* m_renderMap = nullptr;
    OcclusionData m_occlusion;
    EffectSettings m_effects;
    uint8_t m_distortionMapKind = kDistortionMapNone;
    Resource* m_distortionMap = nullptr;
    GFXMesh* m_distortionMesh = nullptr;
    float m_projectionWindow[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float m_stereoEyeOffset = 0.0f;
    float m_stereoConvergenceDistance = 0.0f;
    float m_projectionCenterOffset[2] = {0.0f, 0.0f};
    float m_frustumMargins[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // left, right, top, bottom
    float m_aspectRatioInUse = 1.0f;
    int16_t m_viewRotationInUse = 0;
    Quaternion m_cachedRotation;
    Vector3 m_cachedTranslation;
    Vector3 m_cachedScale = Vector3(1.0f, 1.0f, 1.0f);
    float m_stereoLensParameters[kStereoLensParameterCount] = {};
    // Set by the first degenerate projection, cleared by the next good one.
    bool m_degenerateWarned = false;
};

} // namespace EngineCore
} // namespace Orrery
