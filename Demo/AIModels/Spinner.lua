-- A crate's AI model: turns a heading a few degrees a frame and tells itself
-- each time a whole turn is done, and a quarter second later. The heading
-- becomes the crate's rotation once the object package can set it.
--@ variable heading number 0
--@ variable step number 4
--@ variable turns number 0
--@ variable echoes number 0
--@ state Spinning initial

function Spinner.Spinning_onLoop ( )
    local nHeading = this.heading ( ) + this.step ( )
    if nHeading >= 360 then
        nHeading = nHeading - 360
        this.sendEvent ( "onTurn" )
    end
    this.heading ( nHeading )
end

function Spinner.onTurn ( )
    this.turns ( this.turns ( ) + 1 )
    this.postEvent ( 0.25, "onEcho", this.turns ( ) )
end

function Spinner.onEcho ( nTurn )
    this.echoes ( nTurn )
end
