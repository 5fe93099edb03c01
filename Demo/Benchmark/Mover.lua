-- The benchmark's per-object AI model: every frame it advances a position
-- along a velocity through the math package and wraps it inside a box. It
-- will move its object through the object package once that package exists;
-- until then the position lives in the model's variables.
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
    this.steps ( this.steps ( ) + 1 )
end
