-- The local user's second AI model: keeps the frame count the conductor
-- sends it on each beat, through the user package. It will show the count
-- in a HUD label once the HUD package can make one.
--@ variable shownFrames number 0
--@ variable updates number 0

function Scoreboard.onFrames ( nFrame )
    this.shownFrames ( nFrame )
    this.updates ( this.updates ( ) + 1 )
end
