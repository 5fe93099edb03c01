// The AI models attached to one scene object or one user, as AIInstances in
// attachment order. AI layer; created by its owner (an object when it first
// needs one, a user with the user) in memory category "AI" and deleted with
// it. Runs its instances' frame, activation and reset, and reads and writes
// its section of an object's file record. Main thread.
#pragma once

#include "AIInstance.h"

#include "EngineCore/Kernel/ResourceRef.h"
#include "EngineCore/LowLevel/Core/Array.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class AIModel;
class File;
class GamePlayer;
class Object;

class AIController
{
public:
    // The version Save writes.
    enum : uint8_t { kSectionVersion = 3 };
    // Counts of the section are single bytes.
    enum : uint32_t { kMaxSavedCount = 255 };

    AIController() = default;
    // Destroys every instance; no script runs.
    ~AIController();
    AIController(const AIController&) = delete;
    AIController& operator=(const AIController&) = delete;

    void SetOwnerObject(Object* object) { m_ownerObject = object; }
    void SetOwnerUser(GamePlayer* user) { m_ownerUser = user; }
    Object* GetOwnerObject() const { return m_ownerObject; }
    GamePlayer* GetOwnerUser() const { return m_ownerUser; }

    uint32_t GetAIInstanceCount() const { return m_instances.GetCount(); }
    AIInstance* GetAIInstanceAt(uint32_t index) const { return m_instances[index]; }
    // Null when absent.
    AIInstance* GetAIInstance(const AIModel* model) const;

    // Null for a null model, a model already attached or lack of memory. No
    // script runs: the instance initialises at its first update or event.
    AIInstance* AddAIInstance(AIModel* model);
    // Destroys the instance (no script runs); later ones move down. False,
    // with a warning, for an index out of range or an instance whose script
    // is running, which would be freed under its own call.
    bool RemoveAIInstanceAt(uint32_t index);
    // True when every enabled instance's update returned true. In line: the
    // scene walk calls it for every object, and most carry one instance.
    bool Update()
    {
        if (m_instances.GetCount() == 1)
        {
            AIInstance* instance = m_instances[0];
            // Only this path's loop may run in a batch: its end is known.
            return FinishSinglePass(instance, !instance->IsEnabled() || instance->Update(this));
        }
        return UpdateFrom(0, true);
    }

    // The scene walk's batch: one protected call of the current game's
    // script host over the walk, inside which the state loop of a walked
    // object whose controller holds one instance runs without a protected
    // call of its own. Every other script call keeps its own: handlers and
    // onEnterFrame, initialisation, state changes, calls by name, objects
    // with several instances, users, the camera, and anything run while a
    // script runs (a walk a script started included).
    enum BatchResult
    {
        kBatchDone,
        // The loop of the walk's object failed: the error was reported and
        // the object's AI pass finished as after a failed protected call;
        // the rest of the object's frame is the caller's.
        kBatchLoopFailed,
        // An error from elsewhere in the body, reported.
        kBatchFailed
    };
    typedef void (*BatchBody)(void* data);
    // Whether RunBatch can open: a host with a Lua state, no script running
    // and no batch open.
    static bool CanRunBatch();
    static BatchResult RunBatch(BatchBody body, void* data);
    // The object whose frame the batch's walk runs; null between objects.
    static void SetBatchObject(const Object* object) { s_batchObject = object; }
    static const Object* GetBatchObject() { return s_batchObject; }
    // The instance whose loop runs unprotected in the batch and the
    // controller whose pass called it, set around that call only.
    static void SetBatchCall(AIInstance* instance, AIController* controller)
    {
        s_batchCall = instance;
        s_batchController = controller;
    }
    // Every instance, enabled or not. True.
    bool Reset();
    void OnActivate();
    void OnDeactivate();
    void ClearObjectReferences(const Object* object);
    // Replaces the instances by fresh copies of the other's, with their saved
    // values; false for null (the list is emptied all the same).
    bool Copy(const AIController* other);

    // Reads the controller section of an object record.
    bool Load(File& file);
    // Writes the section (version 3). False, writing nothing, with a warning,
    // when an instance count or a saved-value count exceeds a count byte.
    bool Save(File& file) const;
    // The models (type 8 or every type) and what they reference; true when
    // anything was added.
    bool CollectResourceReferences(uint32_t typeFilter, ResourceRefList& list, bool modifiedOnly) const;

private:
    void DestroyInstanceAt(uint32_t index);
    void RemoveAll();
    bool CanSave() const;
    uint32_t PassIndexAfter(const AIInstance* handled, uint32_t index) const;
    // The pass from index first on; result is false once an update failed.
    bool UpdateFrom(uint32_t first, bool result);

    // The pass's end after its only instance ran; shared by the batch
    // when that instance's loop failed.
    bool FinishSinglePass(AIInstance* instance, bool result)
    {
        if (m_instances.GetCount() == 1 && m_instances[0] == instance)
            return result;
        return UpdateFrom(PassIndexAfter(instance, 0) + 1, result);
    }

    static const Object* s_batchObject;
    static AIInstance* s_batchCall;
    static AIController* s_batchController;

    Array<AIInstance*, kMemCategoryAI> m_instances;
    Object* m_ownerObject = nullptr;
    GamePlayer* m_ownerUser = nullptr;
};

} // namespace EngineCore
} // namespace Orrery
