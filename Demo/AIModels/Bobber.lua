-- A buoy's AI model: a height that rises and falls between two states,
-- eased with the math package. The height becomes the buoy's position once
-- the object package can set it.
--@ variable level number 0
--@ variable height number 0
--@ variable flips number 0
--@ state Rising initial
--@ state Falling

function Bobber.Rising_onEnter ( )
    this.flips ( this.flips ( ) + 1 )
end

function Bobber.Rising_onLoop ( )
    this.move ( 0.05, "Falling" )
end

function Bobber.Falling_onEnter ( )
    this.flips ( this.flips ( ) + 1 )
end

function Bobber.Falling_onLoop ( )
    this.move ( -0.05, "Rising" )
end

-- Moves the level one step and turns at either end.
function Bobber.move ( nStep, sNextState )
    local nLevel = math.clamp ( this.level ( ) + nStep, -1, 1 )
    this.level ( nLevel )
    -- The math package's angles are in degrees.
    this.height ( math.sin ( nLevel * 90 ) )
    if math.abs ( nLevel ) >= 1 then
        this.sendStateChange ( sNextState )
    end
end
