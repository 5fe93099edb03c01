-- The benchmark's per-object AI model: every frame it advances a position
-- along a velocity through the math package, wraps it inside a box and puts
-- its object there through the object package.
--@ variable x number 0
--@ variable y number 0
--@ variable z number 0
--@ variable steps number 0
--@ state Moving initial

function Mover.Moving_onLoop ( )
    local x, y, z = math.vectorAdd ( this.x ( ), this.y ( ), this.z ( ), 0.01, 0.02, 0.03 )
    this.x ( math.mod ( x, 10 ) )
    this.y ( math.mod ( y, 10 ) )
    this.z ( math.mod ( z, 10 ) )
    object.setTranslation ( this.getObject ( ), this.x ( ), this.y ( ), this.z ( ), object.kGlobalSpace )
    this.steps ( this.steps ( ) + 1 )
end
