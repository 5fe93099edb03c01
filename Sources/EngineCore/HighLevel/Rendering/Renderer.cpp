/*
 * Draws a whole frame for a scene: first the pictures the scene will use (render maps, HUD
 * outputs, reflections), then the active camera's view and the HUD on top. Stereoscopic drawing
 * runs that same frame twice with the camera shifted and the viewport changed, and full-screen
 * movies and textures take a separate letterboxed path. The passes share the device, its current
 * render target and the camera attributes, so code that changes a viewport or camera setting for a
 * pass puts it back afterwards. BeginScene and EndScene pairs follow one another and are not
 * nested here.
 */
#include "Renderer.h"

#include "RendererFrameMath.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

namespace Orrery {
namespace EngineCore {

// A null device falls back to the Kernel's, which may be null too; the drawing methods test for
// that. The managers are reached through pointers to storage in the renderer and get a pointer
// back to it, so the renderer's address must not change while they are in use.
Renderer::Renderer(GFXDevice* device) : m_device(device)
{
    if (!m_device && Kernel::GetInstance())
        m_device = Kernel::GetInstance()->GetGFXDevice();
    for (Plane& plane : m_frustum.planes)
        plane = Plane(0.0f, 1.0f, 0.0f, 0.0f);
    RefreshFrustumLanes();
    for (uint32_t list = 0; list < kListCurves; ++list)
        m_drawLists[list].Grow(kDrawListReserve);
    // The result is ignored on purpose of the design: the renderer also works without its internal
    // materials and sky box mesh.
    CreateInternalResources();
    m_shadowManager = &m_shadowManagerStorage;
    m_hudManager = &m_hudManagerStorage;
    m_occlusionManager = &m_occlusionManagerStorage;
    m_reflectionManager = &m_reflectionManagerStorage;
    m_shadowManager->SetRenderer(this);
    m_hudManager->SetRenderer(this);
    m_occlusionManager->SetRenderer(this);
    m_reflectionManager->SetRenderer(this);
}

Renderer::~Renderer()
{
    ReleaseInternalResources();
}

// Without a resource factory (no Kernel) the renderer runs without its
// internal resources: the substitute material is then null.
bool Renderer::CreateInternalResources()
{
    // Comes before the factory test, so the batch buffers are created even when there is no
    // Kernel.
    CreateBatchBuffers();
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr;
    if (!factory)
        return false;
    for (uint32_t i = 0; i < kInternalMaterialCount; ++i)
    {
        Resource* resource = factory->CreateTemporaryResource(kResourceTypeMaterial);
        m_materials[i] = static_cast<GFXMaterial*>(resource);
        if (!m_materials[i])
        {
            // All or nothing: a failure part way gives back the materials already made, so no
            // half-filled set remains.
            ReleaseInternalResources();
            return false;
        }
    }
    m_materials[kMaterialSubstitute]->SetColor(GFXMaterial::kColorEmissive, 0xFF00FFFF);
    m_materials[kMaterialOutline]->SetColor(GFXMaterial::kColorAmbient, 0x000000FF);
    m_materials[kMaterialOutline]->SetColor(GFXMaterial::kColorDiffuse, 0x000000FF);
    GFXMaterial* sky = m_materials[kMaterialSkyBox];
    sky->SetColor(GFXMaterial::kColorEmissive, 0x7F7F7FFF);
    sky->SetColor(GFXMaterial::kColorAmbient, 0x000000FF);
    sky->SetColor(GFXMaterial::kColorDiffuse, 0x000000FF);
    sky->SetColor(GFXMaterial::kColorSpecular, 0x000000FF);
    sky->SetEffectCombineMode0(1);
    sky->SetEffectCombineMode1(4);
    sky->SetShadingMode(1);
    // The sky writes no depth, so it cannot hide what is drawn after it, and takes no fog.
    // Two-sided drawing shows the box's faces from the inside as well.
    sky->SetFlags((sky->GetFlags() & ~(GFXMaterial::kFlagDepthWrite | GFXMaterial::kFlagReceivesFog)) |
                  GFXMaterial::kFlagTwoSided);
    // The mesh starts without subsets; GetSkyBoxMesh takes that as the sign that the cube is still
    // to be generated.
    m_skyBoxMesh = static_cast<GFXMesh*>(factory->CreateTemporaryResource(kResourceTypeMesh));
    if (!m_skyBoxMesh)
    {
        ReleaseInternalResources();
        return false;
    }
    return true;
}

// The generator keeps scratch blocks for the process once it has run, so
// the cube is generated when the sky box is first drawn, not at start-up.
GFXMesh* Renderer::GetSkyBoxMesh()
{
    // Having no subsets means not generated yet. A failed attempt removes whatever subsets it
    // left, so the next call tries again instead of returning a partial cube; until then the
    // caller gets null.
    if (m_skyBoxMesh && m_skyBoxMesh->GetSubsetCount() == 0 &&
        !GFXMeshGenerator::GetInstance().GenerateBox(m_skyBoxMesh, Vector3(2.0f, 2.0f, 2.0f)))
    {
        m_skyBoxMesh->RemoveAllSubsets();
        return nullptr;
    }
    return m_skyBoxMesh;
}

// Also runs after a failed creation and again from the destructor. Pointers are set to null once
// released, through a reference to the array slot, so a second run does not release them twice.
void Renderer::ReleaseInternalResources()
{
    for (GFXMaterial*& material : m_materials)
    {
        if (material)
            material->Release();
        material = nullptr;
    }
    if (m_skyBoxMesh)
        m_skyBoxMesh->Release();
    m_skyBoxMesh = nullptr;
    DestroyBatchBuffers();
    for (uint32_t list = 0; list < kListCurves; ++list)
        m_drawLists[list].RemoveAll();
}

// Render calls this at the start of a frame, so that reflection, refraction and environment state
// from an earlier pass does not leak into it.
void Renderer::ResetPassState()
{
    m_reflectionPass = false;
    m_refractionPass = false;
    m_keepEnvironment = false;
    m_environment = SceneEnvironment();
}

// Reads m_scene, so Render must set that first. The device is not tested here; Render has already
// done so.
void Renderer::ApplyClearColor()
{
    m_device->GetInputDatas().clearColor =
        m_scene ? m_scene->GetRenderSettings().backgroundColor : m_defaultClearColor;
}

// False means no frame was possible: no device, a requested stop, or a missing or zero-sized
// target. With a null scene the HUD is still drawn over the default clear colour.
bool Renderer::Render(Scene* scene, bool clear)
{
    Kernel* kernel = Kernel::GetInstance();
    if (!m_device || (kernel && kernel->IsStopRequested()))
        return false;
    GFXRenderTarget* target = m_device->GetCurrentRenderTarget();
    if (!target || target->GetWidth() == 0 || target->GetHeight() == 0)
        return false;
    // Comes before the terrain and the camera passes, which work from the objects' positions.
    if (scene)
        scene->UpdateRootObjects();
    ResetPassState();
    // The terrain reads its level of detail and vegetation from the view
    // cameras, so it needs at least the active one.
    if (scene && scene->GetTerrain() && scene->GetViewCameraCount() == 0 && scene->GetActiveCamera())
        scene->AddViewCamera(scene->GetActiveCamera());
    if (scene && scene->GetTerrain())
        scene->GetTerrain()->Update(scene->GetViewCameras());
    m_scene = scene;
    ApplyClearColor();
    // These three steps produce pictures for the main view and open their own scenes on the
    // device, so they have to finish before the BeginScene below.
    RenderRenderMaps();
    m_hudManager->RenderHUDOutputs();
    m_reflectionManager->Render();
    // Set again so that the main view clears to the scene's colour whatever the steps above left
    // in the device's input data.
    ApplyClearColor();
    // A scene that cannot begin skips the drawing but is not reported as a failure.
    if (!m_device->BeginScene(clear, clear, clear))
        return true;
    // The camera pass is saved when the HUD covers the whole screen; the HUD itself is drawn
    // either way.
    if (m_scene && m_scene->GetActiveCamera() && !m_hudManager->IsScreenCovered())
        RenderCamera(m_scene->GetActiveCamera());
    // Stereo eyes keep the trees; the stereoscopic renderer clears them.
    m_hudManager->RenderHUDTrees(m_device->GetStereoEye() == 0);
    m_device->EndScene();
    return true;
}

namespace {

// Serves both to apply a render map's view and to restore the saved one. The convergence distance
// is passed through unchanged because SetStereo takes both values together.
void RendererSetCameraView(ObjectCameraAttributes* camera, const RendererFrameMath::RenderMapView& view)
{
    camera->SetAspectRatioScale(view.aspectRatioScale);
    camera->SetStereo(view.projectionOffset, camera->GetStereoConvergenceDistance());
}

} // namespace

// A render map is drawn into through its own framebuffer when the device
// can bind it, else into the main target and copied out.
bool Renderer::RenderRenderMaps()
{
    if (!m_scene || !m_device)
        return true;
    GFXRenderTarget* target = m_device->GetCurrentRenderTarget();
    if (!target)
        return true;
    // Looks at all objects of the scene, not only those in view: a map is redrawn when its camera
    // object passes the visibility test, wherever the map is shown.
    for (uint32_t i = 0; i < m_scene->GetObjectCount(); ++i)
    {
        Object* object = m_scene->GetObjectAt(i);
        auto* camera = static_cast<ObjectCameraAttributes*>(object->GetAttributes(Object::kTypeCamera));
        GFXRenderMap* map = camera ? camera->GetRenderMap() : nullptr;
        if (map && IsChainVisible(object) && map->GetColorTexture())
            RenderRenderMap(object, camera, map, target);
    }
    return true;
}

void Renderer::RenderRenderMap(Object* object, ObjectCameraAttributes* camera, GFXRenderMap* map,
                               GFXRenderTarget* target)
{
    // A camera's map gets its texture, and its framebuffer where the device
    // has them, at its first drawing: its desired size within the target's.
    if (!map->Resize(target->GetWidth(), target->GetHeight()))
        return;
    GFXTexture* texture = map->GetColorTexture();
    // Binding comes last in the chain, so a true value means the framebuffer is bound and has to
    // be unbound below. If any test fails, the map is drawn into the main target.
    const bool framebuffer = m_device->GetCapabilities().framebufferObjects && map->GetFramebuffer() != 0 &&
                             m_device->BindTextureFBO(map->GetFramebuffer());
    const GFXRenderTarget::Viewport savedViewport = target->GetViewport();
    // Viewport, aspect scale and eye offset are kept together, because this may run within a
    // stereo eye's frame, whose camera settings must survive.
    const RendererFrameMath::RenderMapView saved{savedViewport, camera->GetAspectRatioScale(),
                                                 camera->GetStereoEyeOffset()};
    const RendererFrameMath::RenderMapView view =
        RendererFrameMath::ComputeRenderMapView(saved, framebuffer, texture->GetWidth(), texture->GetHeight(),
                                                target->GetWidth(), target->GetHeight());
    target->SetViewport(view.viewport);
    RendererSetCameraView(camera, view);
    if (m_device->BeginScene(true, true, true))
    {
        RenderCamera(object);
        m_device->EndScene();
        // Needed only on the path through the main target, and done while the map's picture is
        // still there; the main view is drawn over it later.
        if (!framebuffer)
            target->CopyToTexture(texture);
    }
    if (framebuffer)
        m_device->UnbindTextureFBO();
    // Reached even when BeginScene failed, so the main view does not inherit the map's viewport or
    // aspect.
    target->SetViewport(savedViewport);
    RendererSetCameraView(camera, saved);
}

// Sets up each eye's viewport, lens values and camera position, calls Render for it, and restores
// the camera and target at the end. Without a target nothing is drawn and the mode returns to 0.
// Without a camera both eyes are still rendered, just not shifted.
bool Renderer::RenderStereoscopic(Scene* scene, float separation, float convergence, const float centerOffset[2],
                                  const float distortion[4], const float scale[2], uint32_t mode, bool clear)
{
    m_stereoMode = static_cast<uint8_t>(mode);
    GFXRenderTarget* target = m_device ? m_device->GetCurrentRenderTarget() : nullptr;
    if (!target)
    {
        m_stereoMode = 0;
        return false;
    }
    Object* cameraObject = scene ? scene->GetActiveCamera() : nullptr;
    auto* camera = cameraObject
                       ? static_cast<ObjectCameraAttributes*>(cameraObject->GetAttributes(Object::kTypeCamera))
                       : nullptr;
    // Keeps the two pointers null together, so the code below needs to test only camera.
    if (!camera)
        cameraObject = nullptr;
    // In modes 3 and 4 both eyes share the picture through a stencil mask, so it is cleared once
    // here, before the mask is drawn.
    const bool interleaved = m_stereoMode == 3 || m_stereoMode == 4;
    if (interleaved && clear)
    {
        const GFXColor color = scene ? scene->GetRenderSettings().backgroundColor : m_defaultClearColor;
        m_device->Clear(true, true, true, true, color, true, true, true, true);
        // The eyes' passes test the stencil bits this mask inverts.
        if (scene)
            m_device->DrawInterleavedStencilMask(m_stereoMode == 3);
    }
    const GFXRenderTarget::Viewport savedViewport = target->GetViewport();
    Vector3 savedTranslation;
    float savedScale = 1.0f;
    const float factor = RendererFrameMath::StereoAspectFactor(m_stereoMode);
    if (camera)
    {
        savedTranslation = cameraObject->GetTransform().GetTranslation();
        savedScale = camera->GetAspectRatioScale();
        camera->SetAspectRatioScale(savedScale * factor);
        camera->SetStereo(camera->GetStereoEyeOffset(), convergence);
    }
    m_hudManager->SetViewportScale(factor);
    // A clear per eye would wipe the stencil mask, and the second would also wipe the first eye's
    // picture.
    const bool eyeClear = clear && !interleaved;
    bool result = true;
    // Eye 1 is the left and eye 2 the right; 0 stands for no stereo, which is what Render tests
    // before it clears the HUD trees.
    for (uint8_t eye = 1; eye <= 2; ++eye)
    {
        m_device->SetStereoEye(eye);
        target->SetViewport(RendererFrameMath::StereoEyeViewport(m_stereoMode, eye, savedViewport));
        if (camera)
        {
            RendererFrameMath::FillStereoLens(camera->GetStereoLensParameters(), eye, distortion, centerOffset,
                                              scale);
            const float side = eye == 1 ? -1.0f : 1.0f;
            // With a separation of 0.06 the eye offsets are -0.03 and +0.03. The camera object
            // moves along by -0.03 for the left eye and then +0.06 for the right, which ends at
            // +0.03 from the start.
            camera->SetStereo(side * 0.5f * separation, convergence);
            camera->SetProjectionCenterOffset(side * -centerOffset[0], side * -centerOffset[1]);
            // The right eye moves from where the left eye left the camera.
            cameraObject->GetTransform().Translate(Vector3(eye == 1 ? -0.5f * separation : separation, 0.0f, 0.0f),
                                                   kSpaceLocal);
            // Brings the object up to date with the shifted transform before Render draws from it.
            cameraObject->Update(false);
        }
        // Render stands first so that the second eye is drawn even when the first one failed.
        result = Render(scene, eyeClear) && result;
    }
    if (camera)
    {
        float* lens = camera->GetStereoLensParameters();
        for (uint32_t i = 0; i < ObjectCameraAttributes::kStereoLensParameterCount; ++i)
            lens[i] = 0.0f;
        // Resets the lens to neutral values: 0.5 in entries 4 to 7, 0 in the others.
        lens[4] = lens[5] = lens[6] = lens[7] = 0.5f;
        camera->SetStereo(0.0f, 0.0f);
        camera->SetProjectionCenterOffset(0.0f, 0.0f);
        // The saved translation is put back directly rather than by undoing the moves, so no
        // rounding error builds up from frame to frame.
        cameraObject->GetTransform().SetTranslation(savedTranslation, kSpaceParent);
        camera->SetAspectRatioScale(savedScale);
        cameraObject->Update(false);
    }
    m_hudManager->SetViewportScale(1.0f);
    m_device->SetStereoEye(0);
    target->SetViewport(savedViewport);
    // Render left the HUD trees in place for both eyes, so they are cleared here, once the second
    // eye is done.
    m_hudManager->Clear();
    m_stereoMode = 0;
    return result;
}

// The movie's frame fills the bottom-left corner of its power-of-two
// texture, bottom row first; a movie without a texture yet leaves only the
// black bars' colour.
void Renderer::RenderFullScreenMovie(MOVMovie* movie)
{
    GFXTexture* texture = movie ? movie->UpdateTexture() : nullptr;
    if (!texture)
    {
        DrawLetterboxed(nullptr, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f);
        return;
    }
    const float width = movie->GetVideoWidth(), height = movie->GetVideoHeight();
    // The scales cut the texture down to the part the frame fills: a 640 by 360 video in a 1024 by
    // 512 texture gives 640 / 1024 = 0.625 across and 360 / 512 = 0.703125 up.
    DrawLetterboxed(texture, width, height, width * RendererFrameMath::SafeReciprocal(movie->GetTextureWidth()), 0.0f,
                    height * RendererFrameMath::SafeReciprocal(movie->GetTextureHeight()));
}

// Upside down relative to the movie path; the offset of 1 keeps the
// flipped coordinates within the texture, which clamps.
void Renderer::RenderFullScreenTexture(GFXTexture* texture)
{
    // A null texture gives a size of 0, with which DrawLetterboxed draws the bars' colour alone.
    const float width = texture ? static_cast<float>(texture->GetWidth()) : 0.0f;
    const float height = texture ? static_cast<float>(texture->GetHeight()) : 0.0f;
    DrawLetterboxed(texture, width, height, 1.0f, 1.0f, -1.0f);
}

// Fills the whole target with the bar colour, then draws the picture over it, centred and fitted
// to the target's shape. It opens its own scene, so it must not be called between another
// BeginScene and EndScene.
void Renderer::DrawLetterboxed(GFXTexture* texture, float pictureWidth, float pictureHeight, float uScale,
                               float vOffset, float vScale)
{
    GFXRenderTarget* target = m_device ? m_device->GetCurrentRenderTarget() : nullptr;
    if (!target)
        return;
    const GFXRenderTarget::Viewport saved = target->GetViewport();
    // Covers the full target whatever part was set before; the saved viewport is restored on each
    // way out from here.
    target->SetViewport(GFXRenderTarget::Viewport{0.0f, 0.0f, 1.0f, 1.0f});
    if (!m_device->BeginScene(true, true, true))
    {
        target->SetViewport(saved);
        return;
    }
    if (m_device->BeginOverlayPass(false, 1.0f))
    {
        const int32_t clamp = 1, bilinear = 4;
        m_device->DrawRectangle2D(Vector2(-1.0f, -1.0f), Vector2(1.0f, 1.0f), 0.0f, 1, kLetterboxBarColor,
                                  GFXDevice::kOverlayBlendDefault, nullptr, 0, 0, 0, 0, 0, 0, 1, 1, clamp, clamp,
                                  bilinear);
        // A picture without size is left out, which also keeps the division by its height below
        // from dividing by zero.
        if (texture && pictureWidth > 0.0f && pictureHeight > 0.0f)
        {
            float halfX = 1.0f, halfY = 1.0f;
            // Width over height, so a 1920 by 1080 target gives about 1.78. ComputeLetterbox
            // compares it with the picture's own ratio and fills in the half extents, where 1
            // reaches the edge of the target.
            const float targetAspect = static_cast<float>(target->GetWidth()) *
                                       RendererFrameMath::SafeReciprocal(static_cast<float>(target->GetHeight()));
            RendererFrameMath::ComputeLetterbox(pictureWidth / pictureHeight, targetAspect,
                                                m_device->GetPixelAspectFactor(), halfX, halfY);
            m_device->DrawRectangle2D(Vector2(-halfX, -halfY), Vector2(halfX, halfY), 0.0f, 1, kLetterboxPictureColor,
                                      GFXDevice::kOverlayBlendDefault, texture, 0, 0, 0, 0, 0, vOffset, uScale,
                                      vScale, clamp, clamp, bilinear);
        }
        // Closed only when the overlay pass began, while EndScene below is due in both cases
        // because the scene did begin.
        m_device->EndOverlayPass();
    }
    m_device->EndScene();
    target->SetViewport(saved);
}

} // namespace EngineCore
} // namespace Orrery
