-- The benchmark's per-object AI model: every frame it advances a way gone
-- along a velocity through the math package, wraps it inside a box of 10
-- units and puts its object that far from where the scene put it, through
-- the object package.
--@ variable x number 0
--@ variable y number 0
--@ variable z number 0
--@ variable homeX number 0
--@ variable homeY number 0
--@ variable homeZ number 0
--@ variable steps number 0
--@ state Moving initial

function Mover.onInit ( )
    local x, y, z = object.getTranslation ( this.getObject ( ), object.kGlobalSpace )
    this.homeX ( x )
    this.homeY ( y )
    this.homeZ ( z )
end

function Mover.Moving_onLoop ( )
    local x, y, z = math.vectorAdd ( this.x ( ), this.y ( ), this.z ( ), 0.01, 0.02, 0.03 )
    this.x ( math.mod ( x, 10 ) )
    this.y ( math.mod ( y, 10 ) )
    this.z ( math.mod ( z, 10 ) )
    object.setTranslation ( this.getObject ( ), this.homeX ( ) + this.x ( ), this.homeY ( ) + this.y ( ),
                            this.homeZ ( ) + this.z ( ), object.kGlobalSpace )
    this.steps ( this.steps ( ) + 1 )
end
