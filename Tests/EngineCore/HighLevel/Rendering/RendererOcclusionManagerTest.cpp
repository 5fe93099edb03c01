#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "RendererSceneFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// A camera at the origin looking down -z with a device whose occlusion
// queries the test scripts: handles count up from 1, each object's query
// answers with the samples scripted for the object (none scripted: 1), and
// objects scripted as unavailable answer nothing yet.
class RendererOcclusionManagerTest : public RendererSceneFixture::Test
{
protected:
    void SetUp() override
    {
        RendererSceneFixture::Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const GFXDevice::OcclusionQuerySeam seam{&Create, &Result, this};
        m_device->SetOcclusionQuerySeam(&seam);
        m_device->OverrideOcclusionQueryCapability(true);
        m_device->SetPassObserverForTests(&Observe, this);
    }
    void TearDown() override
    {
        if (m_device)
        {
            m_device->SetOcclusionQuerySeam(nullptr);
            m_device->OverrideOcclusionQueryCapability(false);
            m_device->SetPassObserverForTests(nullptr, nullptr);
        }
        RendererSceneFixture::Test::TearDown();
    }

    static bool Create(void* user, uint32_t& query)
    {
        auto* test = static_cast<RendererOcclusionManagerTest*>(user);
        if (test->m_creationsLeft == 0)
            return false;
        --test->m_creationsLeft;
        query = ++test->m_lastQuery;
        return true;
    }
    static bool Result(void* user, uint32_t query, uint64_t& samples)
    {
        auto* test = static_cast<RendererOcclusionManagerTest*>(user);
        const Object* object = test->ObjectOfQuery(query);
        test->m_read.push_back(object);
        if (test->m_unavailable.count(object))
            return false;
        auto found = test->m_samples.find(object);
        samples = found == test->m_samples.end() ? 1 : found->second;
        return true;
    }
    static void Observe(void* user, const GFXDevice::InputDatas&)
    {
        if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent())
            static_cast<RendererOcclusionManagerTest*>(user)->m_drawnQueries.push_back(
                context->GetOcclusionHook().query);
    }

    ObjectCameraAttributes::OcclusionData& Data()
    {
        return static_cast<ObjectCameraAttributes*>(m_camera->GetAttributes(Object::kTypeCamera))->GetOcclusionData();
    }
    RendererOcclusionManager& Manager() { return m_renderer->GetOcclusionManager(); }
    const Object* ObjectOfQuery(uint32_t query)
    {
        ObjectCameraAttributes::OcclusionData& data = Data();
        for (uint32_t i = 0; i < data.objectData.GetCount(); ++i)
        {
            if (reinterpret_cast<uintptr_t>(data.objectData.GetValueAt(i)) == query)
                return static_cast<const Object*>(data.objectData.GetKeyAt(i));
        }
        return nullptr;
    }
    // Rounds the object was found hidden in a row.
    uint32_t Count(const Object* object)
    {
        uint32_t index = 0;
        return Data().objectResults.SearchIndex(object, index) ? Data().objectResults.GetValueAt(index) : 0;
    }
    // The opaque pass's part: the candidates the pass offered, queried.
    void Issue(const std::vector<Object*>& candidates = {})
    {
        for (Object* object : candidates)
            Data().objects.Add(object);
        Data().flags[RendererOcclusionManager::kOcclusionActive] = 1;
        ASSERT_TRUE(m_device->BeginScene(false, false, false));
        Manager().IssueQueries(m_camera);
        m_device->EndScene();
    }
    // One frame: the camera pass reads the last round, offers and culls,
    // and its opaque pass issues the next round.
    void Frame() { ASSERT_TRUE(m_renderer->Render(m_scene, true)); }
    bool IsDrawn(const Object* object)
    {
        const auto& shapes = m_renderer->GetVisibleShapes();
        for (uint32_t i = 0; i < shapes.GetCount(); ++i)
        {
            if (shapes[i] == object)
                return true;
        }
        return false;
    }
    // A shape whose bounding box is the box, at the position, with the
    // instance's options.
    Object* AddShape(const Vector3& position, const Box& box, uint32_t options = 0)
    {
        Object* object = Add(Object::kTypeShape, position);
        auto* shape = static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
        auto* mesh = static_cast<GFXMesh*>(m_factory->CreateTemporaryResource(kResourceTypeMesh));
        m_resources.push_back(mesh);
        mesh->AddSubset()->SetBoundingBox(box);
        mesh->SetBox(box);
        shape->SetMesh(mesh);
        shape->GetMeshInstance()->SetMeshOptions(options);
        object->Update(true);
        object->UpdateBoundingVolumes();
        return object;
    }

    uint32_t m_lastQuery = 0;
    uint32_t m_creationsLeft = 1000;
    std::map<const Object*, uint64_t> m_samples;
    std::set<const Object*> m_unavailable;
    std::vector<const Object*> m_read;
    std::vector<uint32_t> m_drawnQueries;
};

const Box kOcclusionUnitBox(Vector3(-1, -1, -1), Vector3(1, 1, 1));

// Two hidden rounds in a row cull an object; one round that sees it draws
// it again. Switching the option off forgets every count at the next pass.
TEST_F(RendererOcclusionManagerTest, AnObjectIsCulledAfterTwoHiddenRoundsAndBackAfterOneSeenRound)
{
    if (!m_renderer)
        return;
    Object* target = AddShape(Vector3(0, 0, -20), kOcclusionUnitBox);
    Object* bystander = AddShape(Vector3(4, 0, -20), kOcclusionUnitBox);
    // An occluder in view asks the pass for a round of queries.
    AddShape(Vector3(-4, 0, -20), kOcclusionUnitBox, GFXMeshInstance::kMeshOptionDynamicOccluder);
    m_samples[target] = 0;
    struct Step
    {
        uint64_t samples; // scripted for the target's query of the frame before
        uint32_t count;
        bool drawn;
    };
    // The first frame has nothing to read yet.
    const Step steps[] = {{0, 0, true}, {0, 1, true}, {0, 2, false}, {0, 3, false}, {5, 0, true}, {0, 1, true}};
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i)
    {
        m_samples[target] = steps[i].samples;
        Frame();
        EXPECT_EQ(Count(target), steps[i].count) << "frame " << i;
        EXPECT_EQ(IsDrawn(target), steps[i].drawn) << "frame " << i;
        EXPECT_TRUE(IsDrawn(bystander)) << "frame " << i;
        EXPECT_EQ(Manager().GetQueries().GetCount(), 2u) << "frame " << i;
        EXPECT_EQ(Count(bystander), 0u) << "frame " << i;
    }
    m_samples[target] = 0;
    Frame();
    Frame();
    ASSERT_FALSE(IsDrawn(target));
    Manager().SetEnabled(false);
    Frame();
    EXPECT_TRUE(IsDrawn(target));
    EXPECT_EQ(Data().objectResults.GetCount(), 0u);
    EXPECT_EQ(Data().objects.GetCount(), 0u);
    Manager().SetEnabled(true);
}

// One query per candidate, from the camera's pool once made, each box
// drawn inside its query with the box's size and centre; an object wider
// than the maximum size is never queried.
TEST_F(RendererOcclusionManagerTest, QueriesArePooledAndEachBoxIsDrawnInsideItsQuery)
{
    if (!m_renderer)
        return;
    Object* small = AddShape(Vector3(1, 2, -20), Box(Vector3(-1, -2, -3), Vector3(1, 2, 3)));
    // Half the diagonal is the radius: 5000 against half of 9999.
    Object* huge = AddShape(Vector3(0, 0, -20), Box(Vector3(-5000, 0, 0), Vector3(5000, 0, 0)));
    Object* large = AddShape(Vector3(0, 0, -20), Box(Vector3(-4999, 0, 0), Vector3(4999, 0, 0)));
    ASSERT_FLOAT_EQ(huge->GetBoundingSphere().radius, 5000.0f);
    Manager().SetMaximumObjectSize(RendererOcclusionManager::kDefaultMaximumObjectSize);
    Issue({small, huge, large, small});
    ASSERT_EQ(Manager().GetQueries().GetCount(), 2u) << "the repeated candidate and the huge one are skipped";
    EXPECT_EQ(ObjectOfQuery(Manager().GetQueries()[0]), small);
    EXPECT_EQ(ObjectOfQuery(Manager().GetQueries()[1]), large);
    EXPECT_EQ(m_drawnQueries, (std::vector<uint32_t>{1, 2}));
    const Matrix44& box = Manager().GetBoxMatrices()[0];
    EXPECT_FLOAT_EQ(box.m[0], 2.0f);
    EXPECT_FLOAT_EQ(box.m[5], 4.0f);
    EXPECT_FLOAT_EQ(box.m[10], 6.0f);
    EXPECT_FLOAT_EQ(box.m[12], 1.0f);
    EXPECT_FLOAT_EQ(box.m[13], 2.0f);
    EXPECT_FLOAT_EQ(box.m[14], -20.0f);
    EXPECT_EQ(Data().objects.GetCount(), 0u);
    ASSERT_NE(Manager().GetVolumeMaterial(), nullptr);
    EXPECT_EQ(Manager().GetVolumeMaterial()->GetColor(GFXMaterial::kColorEmissive), 0x203040FFu);

    // The next round reuses the pool; the material writes depth while the
    // volumes are shown.
    Manager().ReadQueryResults(m_camera);
    m_drawnQueries.clear();
    Issue({large});
    EXPECT_EQ(m_lastQuery, 2u);
    EXPECT_EQ(m_drawnQueries, (std::vector<uint32_t>{1}));
    Manager().SetDisplayingVolumes(true);
    EXPECT_TRUE(Manager().GetVolumeMaterial()->GetFlags() & GFXMaterial::kFlagDepthWrite);
    Manager().SetDisplayingVolumes(false);
    EXPECT_FALSE(Manager().GetVolumeMaterial()->GetFlags() & GFXMaterial::kFlagDepthWrite);
}

// Results not yet available leave the round pending: no new round starts,
// the candidates wait, and reading resumes where it stopped.
TEST_F(RendererOcclusionManagerTest, PendingResultsResumeAtTheStoredIndexInALaterFrame)
{
    if (!m_renderer)
        return;
    std::vector<Object*> objects;
    for (int i = 0; i < 3; ++i)
        objects.push_back(AddShape(Vector3(static_cast<float>(i), 0, -20), kOcclusionUnitBox));
    for (Object* object : objects)
        m_samples[object] = 0;
    Issue(objects);
    ASSERT_EQ(Data().objectData.GetCount(), 3u);
    const Object* second = static_cast<const Object*>(Data().objectData.GetKeyAt(1));
    m_unavailable.insert(second);
    Manager().ReadQueryResults(m_camera);
    EXPECT_TRUE(Data().flags[RendererOcclusionManager::kOcclusionPending]);
    EXPECT_EQ(Data().count, 1u);
    EXPECT_EQ(Data().objectResults.GetCount(), 1u);

    // Pending: no round is issued and the candidates stay.
    Issue({objects[0]});
    EXPECT_EQ(Data().objects.GetCount(), 1u);
    EXPECT_EQ(m_lastQuery, 3u);

    m_unavailable.clear();
    m_read.clear();
    Manager().ReadQueryResults(m_camera);
    EXPECT_EQ(m_read.size(), 2u) << "the first result is not read again";
    EXPECT_FALSE(Data().flags[RendererOcclusionManager::kOcclusionPending]);
    EXPECT_EQ(Data().count, 0u);
    EXPECT_EQ(Data().objectData.GetCount(), 0u);
    for (Object* object : objects)
        EXPECT_EQ(Count(object), 1u);
    Data().objects.RemoveAll();
}

// A query the device cannot make ends the round's issuing; the queries
// already made stay. Without device support nothing is issued or culled,
// and the candidates are dropped.
TEST_F(RendererOcclusionManagerTest, AQueryThatCannotBeMadeEndsTheRoundAndNoSupportIssuesNothing)
{
    if (!m_renderer)
        return;
    std::vector<Object*> objects;
    for (int i = 0; i < 3; ++i)
        objects.push_back(AddShape(Vector3(static_cast<float>(i), 0, -20), kOcclusionUnitBox));
    m_creationsLeft = 1;
    Issue(objects);
    EXPECT_EQ(Manager().GetQueries().GetCount(), 1u);
    EXPECT_EQ(Data().objectData.GetCount(), 1u);
    EXPECT_EQ(Data().objects.GetCount(), 0u);
    Manager().ReadQueryResults(m_camera);

    m_device->OverrideOcclusionQueryCapability(false);
    m_creationsLeft = 1000;
    m_samples[objects[0]] = 0;
    for (int frame = 0; frame < 3; ++frame)
    {
        ASSERT_TRUE(m_renderer->Render(m_scene, true));
        Issue(objects);
        EXPECT_TRUE(IsDrawn(objects[0])) << frame;
        EXPECT_EQ(Data().objects.GetCount(), 0u) << frame;
    }
    EXPECT_EQ(m_lastQuery, 1u);
    EXPECT_EQ(Data().objectResults.GetCount(), 0u);
}

} // namespace
