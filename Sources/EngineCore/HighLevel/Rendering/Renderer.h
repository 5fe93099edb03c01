// The frame renderer: draws one view of a scene (or none) and the HUD trees
// registered for it through the graphics device, with the render maps of
// cameras, the camera pass and its visible sets and draw lists, the opaque
// pass with its per-object draw inputs and batch buffers. Rendering layer;
// owned by the Kernel, created on first need once the graphics device is
// initialised (or handed over by the client host) and deleted at the
// Kernel's shutdown. Owns its sub-managers and batch buffers. Main thread
// only.
#pragma once

#include "GFXLight.h"
#include "RenderInfo.h"
#include "RendererHUDManager.h"
#include "RendererOcclusionManager.h"
#include "RendererReflectionManager.h"
#include "RendererShadowManager.h"

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Box;
class GFXDevice;
class GFXIndexBuffer;
class GFXMaterial;
class GFXMesh;
class GFXRenderMap;
class GFXRenderTarget;
class ObjectCameraAttributes;
class GFXMeshSubset;
class GFXTexture;
class GFXVertexBuffer;
class Matrix44;
class MOVMovie;
class Object;
class Scene;
class Sphere;
class TerrainVegetationLayer;

class Renderer
{
public:
    enum : uint32_t
    {
        kInternalMaterialCount = 6,
        kMaterialSubstitute = 0,
        kMaterialOutline = 1,
        kMaterialTerrain = 3,
        kMaterialSkyBox = 4,
        kMaterialOcean = 5,
        kDrawListReserve = 128,
        kSortedLightLimit = 128,
        kBatchVertexLimit = 32,
        kBatchIndexReserveUnit = 32
    };
    // Full-screen pictures: the bars, and the picture's modulation at the
    // overlay's half scale (0x80 is full intensity).
    static constexpr GFXColor kLetterboxBarColor = 0x000000FF;
    static constexpr GFXColor kLetterboxPictureColor = 0x7F7F7FFF;
    // The screen size from which a subset with a culling tree is culled and
    // drawn through its instance's culled index list.
    static constexpr float kCulledScreenSize = 1.0f;
    // The draw lists, in the order the renderer keeps them.
    enum DrawList : uint32_t
    {
        kListOpaque,
        kListTransparent,
        kListParticlesAcross,
        kListParticlesNear,
        kListTrailsAcross,
        kListTrailsNear,
        kListCurves,
        kDrawListCount
    };
    typedef Array<RenderInfo, kMemCategoryNone> RenderInfoArray;
    typedef int (*RenderInfoCompare)(const RenderInfo& a, const RenderInfo& b);
    // A record's place in a keyed sort: its sort key and distance packed so
    // that integer order is CompareOpaque's order up to ties; moved marks a
    // place written while the records are put in order.
    struct RenderInfoSortKey
    {
        uint64_t key;
        uint32_t index;
        uint32_t moved;
    };
    typedef Array<RenderInfoSortKey, kMemCategoryNone> RenderInfoSortKeyArray;
    // The scene environment of the pass.
    struct SceneEnvironment
    {
        bool distanceFog = false;
        bool heightFog = false;
        bool combinedFog = false;
        float heightFogLevel = 0.0f;
        float heightFogDensityFactor = 1.0f;
        float distanceFogStart = 0.0f;
    };

    // device: the graphics device to draw with; null takes the Kernel's.
    explicit Renderer(GFXDevice* device = nullptr);
    // The aspect ratio cameras are projected with on the device's current
    // target (viewport height over width, over the pixel aspect); false when
    // there is no target or its viewport is too thin to project onto.
    static bool ComputeTargetAspectRatio(const GFXDevice& device, float& ratio);
    virtual ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // One view into the device's current render target; clear asks for the
    // target to be cleared first. False only when nothing could start (stop
    // requested, empty target). Virtual: a host may draw its views its own
    // way (Kernel::SetRenderer). May throw; the Kernel's render guard catches.
    virtual bool Render(Scene* scene, bool clear);
    // One view as a stereoscopic pair (the low 8 bits of mode choose the
    // layout): eye separation and convergence, lens centre offset (x, y),
    // distortion coefficients 0 to 3 and scale (x, y). The and of both eyes'
    // results. May throw, as Render.
    virtual bool RenderStereoscopic(Scene* scene, float separation, float convergence, const float centerOffset[2],
                                    const float distortion[4], const float scale[2], uint32_t mode, bool clear);
    // A movie over the whole target, letterboxed, in place of the views.
    virtual void RenderFullScreenMovie(MOVMovie* movie);
    // The movie player's overlay texture, letterboxed and drawn upside down
    // relative to the movie path.
    void RenderFullScreenTexture(GFXTexture* texture);
    // Every camera of the current scene that has a render map; always true.
    bool RenderRenderMaps();

    // The camera pass; false without camera, camera attributes or target
    // size. clipPlane turns the near plane into that plane, farPlane
    // replaces the far plane of the pass frustum. Virtual so that a test
    // sees each pass with its planes.
    virtual bool RenderCamera(Object* camera, const Plane* clipPlane = nullptr, const Plane* farPlane = nullptr);
    bool SetupCamera(Object* camera, const Plane* clipPlane, const Plane* farPlane);
    void CollectVisibleObjects(Object* camera, bool mainView);
    void CollectTerrainShadowObjects(Object* camera);
    bool IsObjectVisible(const Object* object) const;
    bool IsSubsetVisible(const Box& box, const Matrix44& transform) const;

    void BuildShapeDrawLists(Object* camera);
    void BuildEffectDrawLists(Object* camera);
    void SortLights(Object* camera);
    static int CompareOpaqueByMaterial(const RenderInfo& a, const RenderInfo& b);
    static int CompareOpaque(const RenderInfo& a, const RenderInfo& b);
    static int CompareTransparent(const RenderInfo& a, const RenderInfo& b);
    static int CompareParticles(const RenderInfo& a, const RenderInfo& b);
    static int CompareTrails(const RenderInfo& a, const RenderInfo& b);
    static int CompareLights(const RenderInfo& a, const RenderInfo& b);
    // Unstable quicksort of count records by compare.
    static void SortRenderInfos(RenderInfo* items, uint32_t count, RenderInfoCompare compare);
    // The list in CompareOpaque's order, the order SortRenderInfos gives,
    // through packed keys; keys are the caller's reused space. The keys
    // stay for the next call, which starts from their order when its list
    // is as long.
    static void SortOpaqueByKeys(RenderInfoArray& list, RenderInfoSortKeyArray& keys);
    static bool IsAlphaPixelFormat(uint8_t format);
    // The light's colour scaled by fade, each channel clamped to 0..255.
    static GFXColor FadeLightColor(GFXColor color, float fade);

    // Per-object draw inputs (RendererDrawInputs.cpp), read from the pass's
    // light and projector lists. The lights handed over stay the renderer's
    // and live until the next camera pass.
    // At most maxLightsPerObject lights reaching the object (and the
    // subset's box, for point lights) and sharing a bit with mask. True.
    bool SelectLightsForObject(Object* object, GFXMeshSubset* subset, uint16_t mask);
    // Every light reaching the box (terrain chunks), without limit. True.
    bool SelectLightsForBox(const Vector3& boxMin, const Vector3& boxMax);
    // Whether a projector was handed over.
    bool SelectProjectorsForObject(Object* object, uint16_t mask);
    bool SelectProjectorsForBox(const Vector3& boxMin, const Vector3& boxMax);
    // The joint matrices of a skinned subset, in its joint map's order; the
    // device's list is emptied first and points into the instance's skinning
    // data.
    void SetupSkinning(GFXMesh* mesh, GFXMeshInstance* instance, GFXMeshSubset* subset);
    // The object's matrix, or a billboard towards the camera.
    void SetModelMatrix(Object* camera, Object* object, GFXMeshInstance* instance);

    // The opaque pass (RendererOpaque.cpp): the opaque list in its order,
    // small subsets merged into batches, occlusion queries issued once the
    // occluders are drawn (main view only). True.
    bool RenderOpaque(Object* camera, bool mainView);
    // The transparent pass (RendererTransparent.cpp): the transparent list
    // back to front, blended without depth writes unless the material asks
    // for them; runs of one opacity batched. True.
    bool RenderTransparent(Object* camera);
    // Whether a blended subset is drawn into the depth buffer first: the
    // device asks for it, the subset is big enough and the material wants
    // depth writes and the pre-pass.
    bool NeedsDepthPrePass(const RenderInfo& info) const;

    // The scene's and the camera's post-effect settings into the current
    // render target's effect slots (RendererPostEffects.cpp); every slot off
    // without a scene. Slot 12 is left as it is.
    void SetupPostEffects(Object* camera);

    // The terrain's chosen chunks (RendererTerrain.cpp), before the opaque
    // pass; nothing without a terrain. True.
    bool RenderTerrain(Object* camera, bool mainView);
    // The model matrix, colour writes and fog switches back after the
    // terrain, drawn or not. True.
    bool EndTerrain();

    // The trail and particle lists (RendererEffects.cpp); particles only
    // while the game's option allows them.
    void RenderTrails(Object* camera, DrawList list);
    void RenderParticles(Object* camera, DrawList list, bool mainView);
    // Whether the main view's particles fade by the frame's depth: the
    // option on, particles on and a device with programs to compare depths.
    bool AreSoftParticlesDrawn() const;

    // The scene's ocean (RendererOcean.cpp), after the far side's effects:
    // its material, fog, scrolling maps and textures, then the device's
    // ocean pass for every subset. Nothing in reflection passes. 1.
    int RenderOcean(Object* camera, bool mainView);
    // Whether the ocean reads the frame's depth: the scene has one that
    // fades at the shore or refracts the frame, on a device with depth
    // textures.
    bool OceanReadsFrameDepth() const;

    // The terrain's vegetation layers (RendererVegetation.cpp), after the
    // transparent pass; a reflection pass draws only the layers flagged for
    // it. True.
    bool RenderTerrainVegetation(Object* camera);
    // The bounding sphere of a model instance: the mesh's, moved by the
    // instance matrix's translation over its w (not moved when w is 0) and
    // its radius carried through the matrix.
    static Sphere ComputeVegetationSphere(const Sphere& meshSphere, const Matrix44& instance);

    // The scene's environment and the steps drawn around the opaque pass
    // (RendererEnvironment.cpp). The scene's fog and the camera's range
    // into the device and the pass; nothing while the environment is kept.
    // True.
    bool SetupSceneEnvironment(Object* camera);
    // The scene's background texture and render map over the whole view,
    // behind everything; true when something was drawn.
    bool RenderBackground(bool mainView);
    // The scene's sky box faces around the camera at its far distance;
    // true when a face was set.
    bool RenderSkyBox(Object* camera);
    // The shapes' curves. The subdivisions of a curve grow with its screen
    // size.
    void RenderCurves(Object* camera);
    static uint32_t ComputeCurveSubdivisions(float screenSize);
    // Sky box subsets in drawing order, as the scene's faces.
    static const uint32_t kSkyBoxSubsetFaces[6];

    // The fog switches of one draw.
    struct DrawFog
    {
        bool fog, heightFog, distanceFog, combined;
    };
    // receivesFog: the material's flag; subsetMinY: the subset box's
    // minimum y, tested against the height fog level.
    static DrawFog ComputeDrawFog(bool receivesFog, const SceneEnvironment& environment, float subsetMinY)
    {
        DrawFog fog;
        if (environment.heightFog && !environment.distanceFog)
        {
            fog.fog = fog.heightFog = receivesFog && subsetMinY < environment.heightFogLevel;
            fog.distanceFog = fog.combined = false;
            return fog;
        }
        fog.fog = receivesFog && environment.distanceFog;
        fog.heightFog = receivesFog && environment.heightFog;
        fog.distanceFog = receivesFog && environment.distanceFog;
        fog.combined = receivesFog && environment.combinedFog && environment.heightFog && environment.distanceFog;
        return fog;
    }
    // 1 below the minimum screen size, fading to 0 at the fade size.
    static float ComputeNormalMapFade(float screenSize, float minimum, float fade);
    // The specular override of a draw from the subset's override w and the
    // material's specular colour: black as the subset gets small.
    static GFXColor ComputeSpecularOverride(GFXColor override, GFXColor materialSpecular, float screenSize,
                                            float minimum, float fade);
    // Whether a batching run ends at info: a projector on it, no next
    // record, or a next record that cannot join it.
    static bool EndsBatchRun(const RenderInfo& info, const RenderInfo* next, bool projected);
    // The normal-map fade of the last draw; the device has no slot for it yet.
    float GetDrawNormalMapFade() const { return m_drawNormalMapFade; }

    // Batch buffers (RendererBatch.cpp). Create makes each missing buffer
    // for the device's vertex layout; a failed creation leaves it null and
    // the sources that need it are refused. Always true.
    bool CreateBatchBuffers();
    void DestroyBatchBuffers();
    // Bakes source with the device's current model matrix into the open
    // batch, opening one when none is. colorSource gives one colour per
    // source vertex (the source itself for formats 15 and 18 when null).
    // True when the batch may take more; false when it must be drawn now or
    // the source was refused (a mirroring or NaN matrix, another format,
    // indices past the vertices, no room), the batch then as it was.
    bool AppendToBatch(GFXVertexBuffer* source, GFXIndexBuffer* sourceIndices, GFXVertexBuffer* colorSource,
                       const float texcoordOffset[2], const float texcoordScale[2]);
    // Empties and closes the open batch.
    void ResetBatch();
    bool IsBatchOpen() const { return m_currentBatchVertexBuffer != nullptr; }
    GFXVertexBuffer* GetCurrentBatchVertexBuffer() const { return m_currentBatchVertexBuffer; }
    GFXIndexBuffer* GetCurrentBatchIndexBuffer() const { return m_currentBatchIndexBuffer; }
    GFXIndexBuffer* GetBatchIndexBuffer() const { return m_batchIndexBuffer; }
    GFXVertexBuffer* GetBatchVertexBuffer(bool withColor) const;

    GFXDevice* GetDevice() const { return m_device; }
    Scene* GetScene() const { return m_scene; }
    RendererHUDManager& GetHUDManager() { return *m_hudManager; }
    RendererShadowManager& GetShadowManager() { return *m_shadowManager; }
    RendererOcclusionManager& GetOcclusionManager() { return *m_occlusionManager; }
    RendererReflectionManager& GetReflectionManager() { return *m_reflectionManager; }

private:
    // The managers live inside the renderer, so that making it cannot fail
    // half-way; the pointers keep the owner's view of them.
    RendererShadowManager m_shadowManagerStorage;
    RendererHUDManager m_hudManagerStorage;
    RendererOcclusionManager m_occlusionManagerStorage;
    RendererReflectionManager m_reflectionManagerStorage;

public:
    const Frustum& GetFrustum() const { return m_frustum; }
    // The reflection renderer tests its reflectors against the view's frustum.
    void SetFrustum(const Frustum& frustum)
    {
        m_frustum = frustum;
        RefreshFrustumLanes();
    }
    // Null before CreateInternalResources succeeded.
    GFXMaterial* GetInternalMaterial(uint32_t index) const
    {
        return index < kInternalMaterialCount ? m_materials[index] : nullptr;
    }
    // The sky box cube, its box generated on first use; null without
    // internal resources or when generation fails.
    GFXMesh* GetSkyBoxMesh();

    const Array<Object*, kMemCategoryNone>& GetVisibleShapes() const { return m_visibleShapes; }
    const Array<Object*, kMemCategoryNone>& GetVisibleEffects() const { return m_visibleEffects; }
    const Array<Object*, kMemCategoryNone>& GetLightObjects() const { return m_lightObjects; }
    const Array<GFXLight, kMemCategoryNone>& GetLights() const { return m_lights; }
    const Array<Object*, kMemCategoryNone>& GetProjectorObjects() const { return m_projectorObjects; }
    const Array<float, kMemCategoryNone>& GetProjectorFades() const { return m_projectorFades; }
    RenderInfoArray& GetDrawList(DrawList list) { return m_drawLists[list]; }

    uint8_t GetStereoMode() const { return m_stereoMode; }
    GFXColor GetDefaultClearColor() const { return m_defaultClearColor; }

    // Game options 34, 40, 45 (non-zero is true) and 71 (kept raw).
    void SetUseSoftParticles(bool use) { m_useSoftParticles = use; }
    void SetUseAutomaticRuntimeBatching(bool use) { m_useAutomaticRuntimeBatching = use; }
    void SetUseLowResolutionParticles(bool use) { m_useLowResolutionParticles = use; }
    void SetMaxLightsPerObject(uint32_t count) { m_maxLightsPerObject = count; }
    uint32_t GetMaxLightsPerObject() const { return m_maxLightsPerObject; }
    // The names the game's option table reads and writes.
    bool AreSoftParticlesEnabled() const { return m_useSoftParticles; }
    void SetSoftParticlesEnabled(bool enabled) { SetUseSoftParticles(enabled); }
    bool AreLowResolutionParticlesEnabled() const { return m_useLowResolutionParticles; }
    void SetLowResolutionParticlesEnabled(bool enabled) { SetUseLowResolutionParticles(enabled); }
    bool IsRuntimeBatchingEnabled() const { return m_useAutomaticRuntimeBatching; }
    void SetRuntimeBatchingEnabled(bool enabled) { SetUseAutomaticRuntimeBatching(enabled); }
    uint32_t GetOptionLimit() const { return m_maxLightsPerObject; }
    void SetOptionLimit(uint32_t limit) { SetMaxLightsPerObject(limit); }

    // Pass flags the reflection renderer sets while it renders.
    bool IsReflectionPass() const { return m_reflectionPass; }
    void SetReflectionPass(bool set) { m_reflectionPass = set; }
    bool IsRefractionPass() const { return m_refractionPass; }
    void SetRefractionPass(bool set) { m_refractionPass = set; }
    bool IsKeepEnvironment() const { return m_keepEnvironment; }
    void SetKeepEnvironment(bool set) { m_keepEnvironment = set; }

    const SceneEnvironment& GetSceneEnvironment() const { return m_environment; }
    // Written by the reflection renderer for passes that keep it.
    void SetSceneEnvironment(const SceneEnvironment& environment) { m_environment = environment; }

    // Empties the device's per-draw light lists and projectors.
    void ClearDrawLightsAndProjectors();

    // The instance's own streams for subset index, as the lists and the
    // passes bind them; null where the instance has none. With the device's
    // per-instance copies the instance's combined copy stands for the
    // subset's vertices and for the colour and lightmap streams.
    GFXVertexBuffer* GetSubsetVertices(GFXMeshInstance* instance, uint32_t index) const;
    // The state bit first: most instances have no such streams.
    GFXVertexBuffer* GetSubsetColors(GFXMeshInstance* instance, uint32_t index) const
    {
        if (!(instance->GetStateFlags() & GFXMeshInstance::kStateColorBuffers))
            return nullptr;
        return GetInstanceStream(instance, index, instance->GetSubsetVertexColorBuffer(index));
    }
    GFXVertexBuffer* GetSubsetLightmapCoordinates(GFXMeshInstance* instance, uint32_t index) const
    {
        if (!(instance->GetStateFlags() & GFXMeshInstance::kStateLightmapUVBuffers))
            return nullptr;
        return GetInstanceStream(instance, index, instance->GetSubsetLightmapUVBuffer(index));
    }
    // Whether the instance draws the subset with lightmap coordinates and a
    // lightmap texture of its own: such a subset is never batched.
    static bool UsesReplacementBuffer(const GFXMeshInstance* instance, uint32_t index)
    {
        const uint8_t bits = GFXMeshInstance::kStateLightmapUVBuffers | GFXMeshInstance::kStateLightmapTexture;
        return (instance->GetStateFlags() & bits) == bits && instance->GetSubsetLightmapUVBuffer(index);
    }
    // The instance's overrides of the subset, while it lists any; null without.
    static const GFXMeshInstance::OverriddenParams* GetSubsetOverrides(const GFXMeshInstance* instance,
                                                                       uint32_t index)
    {
        return (instance->GetStateFlags() & GFXMeshInstance::kStateOverrides) ? instance->GetOverriddenParams(index)
                                                                              : nullptr;
    }

protected:
    // The device's lit draw of the current per-draw inputs (outline as
    // wireframe, the material value as depth bias); virtual so that a test
    // sees each draw with its inputs.
    virtual void DrawMesh(bool outline, bool firstFlag, bool secondFlag, float opacity, float materialValue,
                          float lineWidth);

private:
    // What one record of a pass draws with.
    struct SubsetDraw
    {
        Object* object;
        GFXMeshInstance* instance;
        GFXMesh* mesh;
        GFXMeshSubset* subset;
        GFXVertexBuffer* vertices;
        GFXIndexBuffer* indices;
        GFXVertexBuffer* colors;
        GFXVertexBuffer* tangents;
        GFXVertexBuffer* lightmapCoordinates;
        GFXTexture* lightmap;
        // The instance's overrides of the subset; null without.
        const GFXMeshInstance::OverriddenParams* overrides;
        // Drawn from the batch buffers, whose coordinates carry the UV override.
        bool batched;
    };
    enum BatchAppend
    {
        kBatchRefused, // nothing appended: the subset must be drawn alone
        kBatchFull,    // appended; the batch must be drawn now
        kBatchMore     // appended; the batch takes more
    };
    BatchAppend AppendToBatchChecked(GFXVertexBuffer* source, GFXIndexBuffer* sourceIndices,
                                     GFXVertexBuffer* colorSource, const float texcoordOffset[2],
                                     const float texcoordScale[2]);
    GFXVertexBuffer* GetInstanceStream(GFXMeshInstance* instance, uint32_t index, GFXVertexBuffer* own) const;
    // The device's per-instance vertex copies, under which an instance's
    // combined copy stands for its subsets' streams.
    bool HasPerInstanceVertexCopies() const;
    // The per-record steps of the passes, inline (RendererRecordSteps.h).
    inline bool PrepareSubsetDraw(const RenderInfo& info, SubsetDraw& draw);
    // The vertices a record draws; null when PrepareSubsetDraw would skip it.
    static const GFXVertexBuffer* GetDrawableVertices(const RenderInfo& info);
    inline bool SetupDrawLightsAndProjectors(const RenderInfo& info, const SubsetDraw& draw);
    inline void SetupDrawFog(const RenderInfo& info, const SubsetDraw& draw);
    void ApplyDrawFog(const DrawFog& fog);
    // After the terrain and before its vegetation: identity model matrix,
    // colour writes on and the environment's kind of fog.
    void ResetWorldDrawState();
    // Steps of the opaque pass: the batch for one record, its draw, the end.
    void BatchOrDraw(Object* camera, const RenderInfo& info, const RenderInfo* next, SubsetDraw& draw,
                     bool projected, float opacity);
    void UseBatchBuffers(SubsetDraw& draw);
    // withOutline: also the outline draw of materials that ask for one.
    void DrawSubset(const RenderInfo& info, const SubsetDraw& draw, float opacity, bool withOutline = true);
    // The instance's material overrides of the subset into the device's
    // inputs, over the cleared ones.
    void PutMaterialOverrides(const SubsetDraw& draw);
    void PutInstanceOverrides(const GFXMeshInstance::OverriddenParams& overrides, bool batched);
    void IssueOcclusionQueries(Object* camera);
    void EndOpaquePass();
    bool CreateInternalResources();
    void ReleaseInternalResources();
    // Black bars and the picture centred at its aspect over the whole
    // target; without a texture only the bars' colour.
    void DrawLetterboxed(GFXTexture* texture, float pictureWidth, float pictureHeight, float uScale,
                         float vOffset, float vScale);
    void RenderRenderMap(Object* object, ObjectCameraAttributes* camera, GFXRenderMap* map, GFXRenderTarget* target);
    void ResetPassState();
    void ApplyClearColor();
    void EmptyPassLists();
    // Drawing steps of the camera pass that the renderer runs itself, beside
    // those of the pass classes.
    // The shadow frame of a main-view camera, after the opaque pass.
    void RenderShadows(Object* camera, bool mainView);
    // Colour writes, depth test without writes, no fog, material, lights
    // or projectors: what both effect passes draw with.
    void PrepareEffectPass();
    void RenderVegetationModels(Object* camera, const TerrainVegetationLayer& layer);
    void RenderVegetationSprites(const TerrainVegetationLayer& layer);
    bool LightReachesObject(uint32_t light, Object* object, GFXMeshSubset* subset) const;
    void AddProjectorToDevice(uint32_t projector);
    void AppendBatchIndices(GFXIndexBuffer* sourceIndices, uint32_t V, uint32_t U, uint32_t k);
    void AddLight(Object* object, float fade);
    // SetModelMatrix's billboard towards the camera; options are the instance's.
    void SetBillboardMatrix(Object* camera, Object* object, uint32_t options);
    // The visible flag on the object and every ancestor reached through
    // the has-parent flag.
    static bool IsChainVisible(const Object* object);
    // Steps of CollectVisibleObjects, one per kind, in the pass's order.
    inline bool PassesCommonTests(const Object* object) const;
    // The camera's sector for the sector test: the one holding its global
    // position, -1 outside the sectors or without them.
    int32_t FindCameraSector(Object* camera) const;
    // False when the camera's sector sees no part of the object's sector
    // (objects flagged never occluded always pass). Every object passes
    // with the camera outside the sectors, as in most scenes: that case
    // makes no call.
    bool PassesSectorTest(const Object* object, int32_t cameraSector) const
    {
        return cameraSector < 0 || PassesSectorTestInSector(object, cameraSector);
    }
    bool PassesSectorTestInSector(const Object* object, int32_t cameraSector) const;
    // The fade of the first distance-clipping object of the chain; 1 without one.
    static float ComputeChainFade(const Object* object);
    // The camera of one gathering of the visible sets, read once for all
    // its objects.
    struct CollectView
    {
        ObjectCameraAttributes* attributes;
        Vector3 eye;
    };
    inline bool IsOccluded(const CollectView& view, const Object* object) const;
    inline void OfferOcclusionCandidate(const CollectView& view, Object* object);
    void CollectReflectors(const CollectView& view);
    inline void CollectShape(const CollectView& view, Object* object, bool mainView);
    void CollectEffects(const CollectView& view, bool mainView, int32_t cameraSector);
    void CollectLights(const CollectView& view, bool mainView);
    void CollectProjectors(const CollectView& view, bool mainView);
    // What every shape of one list build reads of the camera and the frame.
    struct ShapeListView
    {
        const ObjectCameraAttributes* camera;
        Vector3 eye;
        float time;
        bool perInstanceCopies;
    };
    // The material traits one list build reads once for a run of subsets.
    struct MaterialRun;
    inline void AddShapeSubsets(const ShapeListView& view, MaterialRun& run, Object* object);
    void AddEffectInstances(Object* object, const Vector3& eye, bool across);
    inline bool CullSubsetTriangles(Object* object, GFXMeshInstance* instance, uint32_t index,
                                    float screenSize) const;

    GFXDevice* m_device = nullptr;
    Scene* m_scene = nullptr;
    RendererShadowManager* m_shadowManager = nullptr;
    RendererReflectionManager* m_reflectionManager = nullptr;
    RendererHUDManager* m_hudManager = nullptr;
    RendererOcclusionManager* m_occlusionManager = nullptr;
    Frustum m_frustum;
    // The pass frustum's planes lane by lane, for the sphere and box tests
    // that every object of a pass goes through. Whatever writes m_frustum
    // calls RefreshFrustumLanes.
    void RefreshFrustumLanes();
    // True when the sphere lies wholly behind one of the pass planes.
    inline bool IsSphereOutsideFrustum(const Sphere& sphere) const;
    Frustum::Lanes m_frustumLanes;
    GFXMaterial* m_materials[kInternalMaterialCount] = {};
    GFXMesh* m_skyBoxMesh = nullptr;
    Array<Object*, kMemCategoryNone> m_visibleShapes;
    Array<Object*, kMemCategoryNone> m_visibleEffects;
    Array<Object*, kMemCategoryNone> m_lightObjects;
    Array<GFXLight, kMemCategoryNone> m_lights;
    Array<Object*, kMemCategoryNone> m_projectorObjects;
    Array<float, kMemCategoryNone> m_projectorFades;
    RenderInfoArray m_drawLists[kDrawListCount];
    RenderInfoSortKeyArray m_sortKeys;
    uint32_t m_batchVertexLimit = kBatchVertexLimit;
    uint32_t m_batchIndexReserveUnit = kBatchIndexReserveUnit;
    // Indexed [reversed layout][with colour]: formats 1, 15, 17, 18.
    GFXVertexBuffer* m_batchVertexBuffers[2][2] = {};
    GFXIndexBuffer* m_batchIndexBuffer = nullptr;
    GFXVertexBuffer* m_currentBatchVertexBuffer = nullptr;
    GFXIndexBuffer* m_currentBatchIndexBuffer = nullptr;
    float m_drawNormalMapFade = 0.0f;
    bool m_batchOpen = false;
    uint8_t m_stereoMode = 0;
    GFXColor m_defaultClearColor = 0x000000FF;
    uint32_t m_maxLightsPerObject = 128;
    bool m_useSoftParticles = false;
    bool m_useLowResolutionParticles = false;
    bool m_useAutomaticRuntimeBatching = true;
    bool m_reflectionPass = false;
    bool m_refractionPass = false;
    bool m_keepEnvironment = false;
    SceneEnvironment m_environment;
};

} // namespace EngineCore
} // namespace Orrery
