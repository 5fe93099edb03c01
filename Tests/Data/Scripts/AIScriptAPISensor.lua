-- The sensor package seen from a script. AIScriptAPI_SensorTest runs this
-- file inside a script call; expect() records what differs. Globals: b, a
-- bare object; p, an object at (10, 0, 0) scaled by 2.

expect("constants", joined(sensor.kShapeTypeSphere, sensor.kShapeTypeBox), "1,2")
expect("add", joined(sensor.add(b, sensor.kShapeTypeSphere), sensor.getCount(b)), "true,1")
expect("new sphere", joined(sensor.getSphereRadiusAt(b, 0), sensor.getSphereCenterAt(b, 0, 2)), "1,0,0,0")
sensor.setIDAt(b, 0, 300)
expect("id", sensor.getIDAt(b, 0), 44)
sensor.setCategoryBitAt(b, 0, 3, true)
sensor.setCategoryBitAt(b, 0, 20, true)
expect("bits", joined(sensor.getCategoryBitAt(b, 0, 3), sensor.getCategoryBitAt(b, 0, 0),
                      sensor.getCategoryBitAt(b, 0, 20)), "true,true,false")
expect("past the count", joined(sensor.getIDAt(b, 1), sensor.isActiveAt(b, 1), sensor.getBoxCenterAt(b, 1, 0)),
       "nil,false,nil,nil,nil")
sensor.removeAt(b, 0)
expect("removed", joined(sensor.getCount(b), sensor.isActiveAt(b, 0)), "0,false")

sensor.add(p, sensor.kShapeTypeBox)
sensor.setBoxSizeAt(p, 0, 2, 2, 2)
sensor.setBoxCenterAt(p, 0, 1, 1, 1, 2)
sensor.setBoxSizeAt(p, 0, 2, 4, 6)
expect("size", joined(sensor.getBoxSizeAt(p, 0)), "2,4,6")
expect("centre", joined(sensor.getBoxCenterAt(p, 0, 2)), "1,1,1")
sensor.setBoxCenterAt(p, 0, 5, 0, 0, 2)
expect("moved", joined(sensor.getBoxCenterAt(p, 0, 2)), "5,0,0")
expect("global", joined(sensor.getBoxCenterAt(p, 0, 0)), "20,0,0")
sensor.setSphereCenterAt(p, 0, 12, 0, 0, 0)
expect("sphere centre in the first corner", joined(sensor.getSphereCenterAt(p, 0, 2)), "1,0,0")
sensor.removeAll(p)
expect("all removed", sensor.getCount(p), 0)
