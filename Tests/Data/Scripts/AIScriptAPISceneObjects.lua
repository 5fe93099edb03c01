-- The scene package's users, objects, tags, runtime objects, simulation
-- settings and activation zones seen from a script. AIScriptAPI_SceneTest runs
-- this file inside a script call; expect() records what differs. Globals: s,
-- the scene "Main" with the loaded objects 10 and 11; t, the scene "Other";
-- bad, a handle of another kind.

expect("name", joined(scene.getName(s), scene.getName(t), scene.getName(bad)), "Main,Other,")

-- Every object by index, then a tag on each loaded one.
local count = scene.getObjectCount(s)
for i = 0, count - 1 do
    local o = scene.getObjectAt(s, i)
    expect("tag " .. i, scene.setObjectTag(s, o, "t" .. i), true)
end
expect("tagged", joined(scene.getTaggedObjectCount(s), scene.getTaggedObjectTagAt(s, 0),
                        scene.getObjectTag(s, scene.getTaggedObject(s, "t1"))), count .. ",t0,t1")
expect("tag taken", scene.setObjectTag(s, scene.getObjectAt(s, 0), "t1"), false)

-- A runtime object joins the scene, takes a tag and leaves at the frame's end.
local r = scene.createRuntimeObject(s, "")
expect("runtime", joined(object.isKindOf(r, object.kTypeDummy), scene.getObjectCount(s)), "true," .. (count + 1))
expect("runtime tag", scene.setRuntimeObjectTag(s, r, "runner"), true)
scene.destroyRuntimeObject(s, r)
expect("runtime untagged", joined(scene.getTaggedObject(s, "runner"), scene.getTaggedObjectCount(s)), "nil," .. count)
expect("combine nothing", scene.combineRuntimeObjectsGroup(s, scene.getObjectAt(s, 0)), nil)

-- Simulation.
scene.setDynamicsIterationsPerStep(s, 0)
scene.setDynamicsTimeStep(s, 0.5)
scene.setDynamicsGravity(s, 0, -1, 0)
expect("dynamics", joined(scene.getDynamicsIterationsPerStep(s), scene.getDynamicsTimeStep(s),
                          scene.getDynamicsGravity(s)), "1,0.5,0,-1,0")
expect("dynamics defaults", joined(scene.getDynamicsIterationsPerStep(bad), scene.getDynamicsTimeStep(bad)),
       "10,0.008")
scene.setAnimationsFrameTimeFactor(s, 3)
expect("factors", joined(scene.getAnimationsFrameTimeFactor(s), scene.getAnimationsFrameTimeFactor(t)), "3,1")
scene.setPaused(s, true)
expect("paused", joined(scene.isPaused(s), scene.isPaused(t)), "true,false")
scene.setPaused(s, false)

-- Zones.
expect("zones", joined(scene.createActivationZone(s, "room", -1, -1, -1, 1, 1, 1),
                       scene.createActivationZone(s, "room", 0, 0, 0, 2, 2, 2),
                       scene.createActivationZone(s, "hall", 0, 0, 0, 2, 2, 2)), "true,false,true")
expect("zone names", joined(scene.getActivationZoneCount(s), scene.getActivationZoneNameAt(s, 0),
                            scene.getActivationZoneNameAt(s, 1), scene.getActivationZoneNameAt(s, 2)),
       "2,hall,room,nil")
scene.enableActivationZone(s, "hall", false)
expect("zone enabled", joined(scene.isActivationZoneEnabled(s, "hall"), scene.isActivationZoneEnabled(s, "room"),
                              scene.isActivationZoneEnabled(s, "cellar")), "false,true,false")
scene.destroyAllActivationZones(s)
expect("zones gone", scene.getActivationZoneCount(s), 0)
