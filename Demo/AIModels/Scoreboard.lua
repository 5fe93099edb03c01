-- The local user's second AI model: shows the frame count the conductor
-- sends it on each beat in a HUD label at the top of the view.
--@ variable shownFrames number 0
--@ variable updates number 0

function Scoreboard.onInit ( )
    local hUser = this.getUser ( )
    hud.setDefaultFont ( hUser, "Sans" )
    local hLabel = hud.newComponent ( hUser, hud.kComponentTypeLabel, "Frames" )
    hud.setComponentPosition ( hLabel, 50, 92 )
    hud.setComponentSize ( hLabel, 60, 10 )
    hud.setComponentBackgroundColor ( hLabel, 0, 0, 0, 160 )
    -- Text colours are doubled by the overlay's modulate-2x combining.
    hud.setComponentForegroundColor ( hLabel, 128, 115, 60, 255 )
    hud.setLabelTextHeight ( hLabel, 80 )
    hud.setLabelTextAlignment ( hLabel, hud.kAlignCenter, hud.kAlignCenter )
    hud.setLabelText ( hLabel, "Frames: 0" )
end

function Scoreboard.onFrames ( nFrame )
    this.shownFrames ( nFrame )
    this.updates ( this.updates ( ) + 1 )
    hud.setLabelText ( hud.getComponent ( this.getUser ( ), "Frames" ), "Frames: " .. nFrame )
end
