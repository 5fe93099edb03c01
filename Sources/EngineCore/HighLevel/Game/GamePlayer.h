// One user of a game: the local player of this device or a distant user of
// the session. Game layer; reference counted, created and owned by its Game
// (memory category 0), which keeps it in its user table and user lists. A
// user owns its AI controller (the game's user AI models), its HUD tree and
// its environment, and holds its current scene, main object, cameras and
// local sound source. Main thread only.
#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class AIController;
class Buffer;
class Game;
class HUDTree;
class Object;
class Scene;

class GamePlayer : public RefCounter
{
public:
    enum Flag : uint32_t
    {
        kFlagDistant = 0x2,
        kFlagDiffusionListChanged = 0x4,
        kFlagRenderingEnabled = 0x8
    };
    enum EnvironmentStatus : uint32_t
    {
        kStatusReady = 0,
        kStatusLoading = 2,
        kStatusSaving = 3,
        kStatusDeleting = 4
    };
    // Results of the environment operations, as the script package "user" names them.
    enum EnvironmentResult : int32_t
    {
        kResultNone = 0,
        kResultSuccess = 1,
        kResultSuccessNotOwner = 2,
        kResultError = -1,
        kResultErrorNotSignedIn = -2,
        kResultErrorNoStorageDevice = -3,
        kResultErrorNotEnoughSpace = -4,
        kResultErrorAccessDenied = -5,
        kResultErrorCorrupt = -6,
        kResultErrorNotFound = -7,
        kResultErrorAlreadyExists = -8,
        kResultErrorNotEnoughIndexNodes = -9
    };
    enum : uint8_t { kDefaultRenderPriority = 127 };

    typedef StringHashTable<AIVariable, kMemCategoryMisc> VariableTable;

    // A named set of script variables that the game's client callbacks save,
    // load and delete.
    struct Environment
    {
        uint32_t status = kStatusReady;
        int32_t saveResult = kResultNone;
        int32_t loadResult = kResultNone;
        int32_t deleteResult = kResultNone;
        String name = String("Default");
        String title;
        String description;
        // Stored and read back for the game; the engine gives it no meaning.
        float number = 0.0f;
        VariableTable variables;
    };

    // Creates the AI controller and the HUD tree (either may be null when
    // memory ran out).
    GamePlayer();
    // Waits for a pending environment operation, then lets go of everything
    // it holds, its current scene included.
    ~GamePlayer() override;
    // Told first thing when any user is destroyed, so that script handles to
    // it stop resolving whatever destroyed it.
    typedef void (*DestroyObserver)(const GamePlayer* user);
    static void SetDestroyObserver(DestroyObserver observer);
    // The last reference destroys the user and frees its Memory block.
    void Release() override;

    uint32_t GetID() const { return m_id; }
    void SetID(uint32_t id) { m_id = id; }
    // Unlike the ID, which hosting or joining changes, this number stays the
    // user's for the whole run: what keeps a user beyond a frame keeps this.
    uint32_t GetSerialNumber() const { return m_serialNumber; }
    Game* GetGame() const { return m_game; }
    void SetGame(Game* game) { m_game = game; }
    uint32_t GetFlags() const { return m_flags; }
    bool IsLocal() const { return (m_flags & kFlagDistant) == 0; }
    // A change of locality has the game rebuild its user lists.
    void SetLocal(bool local);
    void ClearFlags(uint32_t flags) { m_flags &= ~flags; }

    AIController* GetAIController() const { return m_aiController; }
    HUDTree* GetHUDTree() const { return m_hudTree; }
    // Does nothing when the tree exists; false when it cannot be made.
    bool CreateHUDTree();

    // Objects and cameras. Each holds one reference on what it keeps.
    Object* GetMainObject() const { return m_mainObject; }
    // The object is flagged transient: it is not saved with its scene.
    void SetMainObject(Object* object);
    Object* GetMainCamera() const { return m_mainCamera; }
    // Only a camera is taken; anything else counts as null.
    void SetMainCamera(Object* camera);
    Object* GetActiveCamera() const { return m_activeCamera; }
    // A camera is kept and marked active; anything else leaves none.
    void SetActiveCamera(Object* camera);
    Object* GetLocalSoundSourceObject() const { return m_soundSourceObject; }
    void SetLocalSoundSourceObject(Object* object);
    float GetLocalSoundSourceReferenceDistance() const { return m_soundSourceReferenceDistance; }
    float GetLocalSoundSourceRolloffFactor() const { return m_soundSourceRolloffFactor; }
    // Negative values (and not-a-number) store 0.
    void SetLocalSoundSourceReferenceDistance(float distance);
    void SetLocalSoundSourceRolloffFactor(float factor);
    // The AI variables of the user's and its main camera's AI models forget
    // the object.
    void RemoveObjectReferences(const Object* object);
    // Before the view is drawn: the scene's camera becomes the active camera,
    // else the main camera.
    void PrepareSceneCamera();

    // View settings.
    const float* GetViewport() const { return m_viewport; }
    // Left, bottom, width, height as fractions; null restores 0, 0, 1, 1.
    void SetViewport(const float* rectangle);
    bool IsRenderingEnabled() const { return (m_flags & kFlagRenderingEnabled) != 0; }
    void EnableRendering(bool on);
    uint8_t GetRenderPriority() const { return m_renderPriority; }
    uint8_t GetDisplay() const { return m_display; }
    // A change has the game rebuild its render order.
    void SetRenderPriority(uint8_t priority);
    void SetDisplay(uint8_t display);
    uint8_t GetClearMode() const { return m_clearMode; }
    void SetClearMode(uint8_t mode) { m_clearMode = mode; }

    // Microphone diffusion: the users that hear this user's microphone.
    const Array<uint32_t, kMemCategoryMisc>& GetDiffusionList() const { return m_diffusionList; }
    bool IsUserInDiffusionList(uint32_t userID) const;
    void AddUserToDiffusionList(uint32_t userID);
    void RemoveUserFromDiffusionList(uint32_t userID);
    void EmptyDiffusionList();
    // Appends what the sound device's diffusion encoded since the last take,
    // with its channel count as format and its capture rate; true only when
    // bytes came. Nothing while the device is not diffusing.
    bool TakeMicrophoneData(Buffer& buffer, uint8_t& format, uint16_t& rate);

    // Scenes.
    Scene* GetScene() const { return m_scene; }
    // 0 for none. Distant users have it set directly.
    uint32_t GetSceneID() const { return m_sceneID; }
    // The game hears of a change (its walks that follow users look at it).
    void SetSceneID(uint32_t sceneID);
    // Moves the user, its main object and camera to the scene (or out of
    // any); the users already there are told with "onUserEnterScene".
    void SetScene(Scene* scene);
    // A scene change a script asks for: the scene left is recorded for
    // unloading, the target loaded when it is not, and the user moved there,
    // or out of any scene when the target is null or fails to load. True when
    // the user is in the target afterwards.
    bool ChangeScene(Scene* target);
    Scene* GetPreloadingScene() const { return m_preloadingScene; }
    bool StartScenePreloading(Scene* scene, const Array<String, kMemCategoryMisc>* additionalModels,
                              uint32_t maxFilesPerFrame);
    // -1 when no scene preloads.
    float GetScenePreloadingStatus() const;
    // Phase 1 sends "onUserEnterScene" and "onUserLeaveScene" for arrivals
    // and departures, phase 0 then brings the scene's user table up to date.
    // The users of changed (ascending IDs, the game's change notes) alone
    // are looked at when given; without them, every user and table entry.
    void UpdateSceneUsers(int phase, const Array<uint32_t, kMemCategoryMisc>* changed = nullptr);

    // Sends (or posts with delay 0) a user event with number arguments to
    // every enabled AI model of the user that declares the handler and has
    // not marked it a custom event. The number of models addressed.
    uint32_t SendEventToAIModels(const char* handler, uint32_t numberCount, const float* numbers, bool post);

    // Environment.
    Environment& GetEnvironment() { return m_environment; }
    const Environment& GetEnvironment() const { return m_environment; }
    // Null when it cannot be added.
    AIVariable* GetOrCreateEnvironmentVariable(const String& name);
    AIVariable* SetEnvironmentVariable(const String& name, const AIVariable& value);
    // Null when missing.
    AIVariable* FindEnvironmentVariable(const String& name);
    bool RemoveEnvironmentVariable(const String& name);
    // A name holding '*' is a pattern and removes every variable it matches;
    // any other name removes only that variable.
    void RemoveEnvironmentVariables(const String& nameOrPattern);
    void RemoveEnvironmentVariableAt(uint32_t index);
    void ClearEnvironment();
    // Through the game's client callbacks; false, touching nothing but the
    // name, without a game, a callback or free storage.
    bool SaveEnvironment();
    bool LoadEnvironment(const String& name);
    bool DeleteEnvironment(const String& name);
    // The callback's result; 0 when none is set.
    int SaveEnvironmentVariable(const String& variableName);
    int LoadEnvironmentVariable(const String& variableName);
    // Completes a pending save, load or delete once the storage is free.
    void UpdateEnvironmentOperation();

private:
    enum Operation
    {
        kOperationSave,
        kOperationLoad,
        kOperationDelete
    };

    bool RunEnvironmentOperation(Operation operation);
    void AnnounceSceneEntry();
    void UpdateAllSceneUsers(int phase);
    // Phase 0 notes the ID for the table; phase 1 tells this user (never of
    // itself). The event's name comes first, where the script reference's
    // check looks for a routine that forwards it.
    void TellSceneUser(const char* handler, int phase, uint32_t userID, Array<uint32_t, kMemCategoryMisc>& ids);
    void LeaveCurrentScene();
    bool IsSceneUsedByLocalUsers(uint32_t sceneID) const;
    bool IsUserInScene(uint32_t userID) const;

    uint32_t m_flags = kFlagRenderingEnabled;
    uint32_t m_id = 0xFFFFFFFFu;
    uint32_t m_serialNumber;
    uint32_t m_sceneID = 0;
    Game* m_game = nullptr;
    AIController* m_aiController = nullptr;
    Object* m_mainObject = nullptr;
    Object* m_mainCamera = nullptr;
    Object* m_activeCamera = nullptr;
    HUDTree* m_hudTree = nullptr;
    Scene* m_scene = nullptr;
    Scene* m_preloadingScene = nullptr;
    Environment m_environment;
    float m_viewport[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    uint8_t m_renderPriority = kDefaultRenderPriority;
    uint8_t m_clearMode = 0;
    uint8_t m_display = 0;
    Object* m_soundSourceObject = nullptr;
    float m_soundSourceReferenceDistance = 1.0f;
    float m_soundSourceRolloffFactor = 1.0f;
    Array<uint32_t, kMemCategoryMisc> m_diffusionList;
};

} // namespace EngineCore
} // namespace Orrery
