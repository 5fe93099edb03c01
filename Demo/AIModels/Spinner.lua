-- A crate's AI model: turns its object a few degrees a frame about the
-- vertical axis through the object package, keeps the heading and tells
-- itself each time a whole turn is done, and a quarter second later.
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
    object.rotate ( this.getObject ( ), 0, this.step ( ), 0, object.kLocalSpace )
end

function Spinner.onTurn ( )
    this.turns ( this.turns ( ) + 1 )
    this.postEvent ( 0.25, "onEcho", this.turns ( ) )
end

function Spinner.onEcho ( nTurn )
    this.echoes ( nTurn )
end
