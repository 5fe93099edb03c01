-- The dynamics package seen from a script. AIScriptAPI_DynamicsTest runs this
-- file inside a script call; expect() records what differs. Globals: o, an
-- object with a dynamics controller; q, a plain object of the same scene.

expect("no body yet", dynamics.getBodyType(o), nil)
expect("created", joined(dynamics.createCapsuleBody(o, 0.5, 2, dynamics.kAxisY), dynamics.getBodyType(o)), "true,3")

dynamics.setMass(o, 20)
dynamics.setMass(o, 3.4028235e38)
expect("kinematic keeps the mass", joined(dynamics.isKinematic(o), dynamics.getMass(o)), "true,20")
dynamics.setKinematic(o, false)
expect("switched back", joined(dynamics.isKinematic(o), dynamics.getMass(o)), "false,20")

dynamics.setLinearDamping(o, 0.25)
expect("damping on three axes", joined(dynamics.getLinearDamping(o)), "0.25,0.25,0.25")
dynamics.setAngularSpeedLimit(o, -1)
expect("limit floor", joined(dynamics.getAngularSpeedLimit(o), dynamics.getLinearSpeedLimit(q)), "0,9999")

dynamics.setCollisionMaskBit(o, 4, true)
dynamics.setCollisionMaskBit(o, 300, true)
expect("mask bits", joined(dynamics.getCollisionMaskBit(o, 4), dynamics.getCollisionMaskBit(o, 300),
                           dynamics.getCollisionMaskBit(o, 44)), "true,false,false")

dynamics.setLinearVelocity(o, 3, 0, 4, 0)
expect("speed", joined(dynamics.getLinearSpeed(o)), "5")
expect("velocity", joined(dynamics.getLinearVelocity(o, 0)), "3,0,4")

expect("joint", joined(dynamics.createSliderJoint(o, nil, "rail"), dynamics.createSliderJoint(o, nil, "rail")),
       "true,false")
expect("no contact", joined(dynamics.getLastCollisionContactNormalAt(o, 0)), "nil,nil,nil")
expect("centre of gravity", joined(dynamics.getCenterOfGravityOffset(o)), "0,0,0")
