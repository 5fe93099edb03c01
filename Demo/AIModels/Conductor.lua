-- The local user's AI model: counts frames and keeps a beat every 30 frames
-- through a message to itself. It moves the user into the demo scene as soon
-- as the application package is there to do it.
--@ variable frames number 0
--@ variable beats number 0
--@ variable enteredScene boolean false
--@ state Playing initial

function Conductor.onInit ( )
    if application and application.setCurrentUserScene then
        this.enteredScene ( application.setCurrentUserScene ( "Demo" ) )
    end
end

function Conductor.Playing_onLoop ( )
    local nFrame = this.frames ( ) + 1
    this.frames ( nFrame )
    if math.mod ( nFrame, 30 ) == 0 then
        this.sendEvent ( "onBeat", nFrame )
    end
end

function Conductor.onBeat ( nFrame )
    this.beats ( this.beats ( ) + 1 )
end
