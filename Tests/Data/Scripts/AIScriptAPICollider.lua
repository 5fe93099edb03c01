-- The collider package seen from a script. AIScriptAPI_ColliderTest runs
-- this file inside a script call; expect() records what differs. Globals: c,
-- an object in a scene without a collider; o, an object without a collider.

expect("create", joined(collider.create(c), collider.create(c)), "true,false")
expect("fresh flags", joined(collider.isAlwaysDisabled(c), collider.isDisabledWhenObjectInactive(c)), "false,false")
collider.setAlwaysDisabled(c, true)
collider.setDisabledWhenObjectInactive(c, false)
expect("still disabled", collider.isAlwaysDisabled(c), true)
collider.setDisabledWhenObjectInactive(c, true)
expect("inactive flag", collider.isDisabledWhenObjectInactive(c), true)
collider.destroy(c)
expect("gone", joined(collider.isAlwaysDisabled(c), collider.isDisabledWhenObjectInactive(c)), "false,false")
expect("again", collider.create(c), true)
expect("without collider", joined(collider.isAlwaysDisabled(o), collider.create(nil)), "false,false")
expect("one result", select('#', collider.isAlwaysDisabled(nil)), 1)
