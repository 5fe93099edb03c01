-- A buoy's AI model: a level that rises and falls between two states, eased
-- with the math package into a height above the buoy's resting place, which
-- becomes the buoy's position through the object package. The buoy is half
-- seen through at the bottom and solid at the top, its opacity set through
-- the shape package. At the top of each rise it rings its chime through
-- the sound package.
--@ variable level number 0
--@ variable height number 0
--@ variable flips number 0
--@ variable baseY number 0
--@ state Rising initial
--@ state Falling

function Bobber.onInit ( )
    local x, y, z = object.getTranslation ( this.getObject ( ), object.kGlobalSpace )
    this.baseY ( y )
end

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
    local hBuoy = this.getObject ( )
    local x, y, z = object.getTranslation ( hBuoy, object.kGlobalSpace )
    object.setTranslation ( hBuoy, x, this.baseY ( ) + 0.5 * this.height ( ), z, object.kGlobalSpace )
    shape.setMeshOpacity ( hBuoy, 0.7 + 0.3 * this.height ( ) )
    if math.abs ( nLevel ) >= 1 then
        -- The top of a rise rings the chime, sound 0 of the buoy's bank.
        if nLevel > 0 then
            sound.play ( hBuoy, 0, 1, false, 1 )
        end
        this.sendStateChange ( sNextState )
    end
end
