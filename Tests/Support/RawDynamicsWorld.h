// The physics library alone, set up as the scene's world is (gravity, surface
// layer, iterations) over a ground plane, with the contact surface of two
// default controllers: the oracle that the scene's world is measured against.
// Tests and benchmarks only.
#pragma once

#include <ode/ode.h>

#include <cstring>

class RawDynamicsWorld
{
public:
    RawDynamicsWorld()
    {
        dWorldSetGravity(m_world, 0, -9.81f, 0);
        dWorldSetContactSurfaceLayer(m_world, 0.001);
        dWorldSetQuickStepNumIterations(m_world, 10);
        dCreatePlane(m_space, 0, 1, 0, 0);
    }
    ~RawDynamicsWorld()
    {
        dJointGroupDestroy(m_group);
        dSpaceDestroy(m_space);
        dWorldDestroy(m_world);
    }
    RawDynamicsWorld(const RawDynamicsWorld&) = delete;
    RawDynamicsWorld& operator=(const RawDynamicsWorld&) = delete;

    // A sphere of a default controller's mass (75) and the given radius.
    dBodyID AddSphere(float x, float y, float z, float radius)
    {
        dBodyID body = dBodyCreate(m_world);
        dMass mass;
        dMassSetSphereTotal(&mass, 75, radius);
        dBodySetMass(body, &mass);
        dBodySetPosition(body, x, y, z);
        dGeomSetBody(dCreateSphere(m_space, radius), body);
        return body;
    }
    void Step(float step)
    {
        dSpaceCollide(m_space, this, &RawDynamicsWorld::Near);
        dWorldQuickStep(m_world, step);
        dJointGroupEmpty(m_group);
    }

private:
    static void Near(void* data, dGeomID g1, dGeomID g2)
    {
        RawDynamicsWorld& raw = *static_cast<RawDynamicsWorld*>(data);
        dBodyID b1 = dGeomGetBody(g1), b2 = dGeomGetBody(g2);
        if (b1 == b2)
            return;
        dContact contacts[16];
        std::memset(contacts, 0, sizeof(contacts));
        const int n = dCollide(g1, g2, 16, &contacts[0].geom, sizeof(dContact));
        for (int i = 0; i < n; ++i)
        {
            contacts[i].surface.mode = dContactBounce | dContactSoftCFM | dContactApprox1;
            contacts[i].surface.mu = 1.0;
            contacts[i].surface.soft_cfm = 1e-5f;
            dJointAttach(dJointCreateContact(raw.m_world, raw.m_group, &contacts[i]), b1, b2);
        }
    }

    dWorldID m_world = dWorldCreate();
    dSpaceID m_space = dHashSpaceCreate(nullptr);
    dJointGroupID m_group = dJointGroupCreate(0);
};
