-- The local user's AI model: moves the user into the demo scene, counts
-- frames and keeps a beat every 30 frames through a message to itself; on
-- each beat it sends the frame count to the user's Scoreboard model. On the
-- first frame it starts the theme, the game's music.
--@ variable frames number 0
--@ variable beats number 0
--@ variable enteredScene boolean false
--@ state Playing initial

function Conductor.onInit ( )
    this.enteredScene ( user.setScene ( this.getUser ( ), "Demo" ) ~= nil )
end

function Conductor.Playing_onLoop ( )
    local nFrame = this.frames ( ) + 1
    this.frames ( nFrame )
    if nFrame == 1 then
        music.playAdditional ( application.getCurrentUserScene ( ), "Theme", 0 )
    end
    if math.mod ( nFrame, 30 ) == 0 then
        this.sendEvent ( "onBeat", nFrame )
        user.sendEvent ( this.getUser ( ), "Scoreboard", "onFrames", nFrame )
    end
end

function Conductor.onBeat ( nFrame )
    this.beats ( this.beats ( ) + 1 )
end
