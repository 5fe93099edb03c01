-- The script host's bindings seen from Lua. AIScriptHostTest runs this file as
-- the handlers of the model "Bindings" and checks what it hands to report().

function Bindings.onTest(a, b)
    report("arguments", tostring(a) .. "," .. tostring(b))
    report("this", this == Bindings)
    report("hp", this.hp())
    report("hpSet", this.hp(this.hp() + 4))
    report("name", this.name())
    -- A value of another kind leaves the variable unchanged.
    report("nameKept", this.name({}))
    report("flag", this.flag(false))
    report("missing", this.nothing == nil)
    this.sendEvent("onHurt", 1, 2)
    this.postEvent(0.5, "onLater")
    this.Idle()
    this.postStateChange(1, "Run")
    -- The other instance's onPoke fails; this instance runs on unharmed.
    report("nested", poke())
    report("hpAfterNested", this.hp())
    report("thisAfterNested", this == Bindings)
    local ok, message = pcall(error, "scripted failure", 0)
    report("pcall", tostring(ok) .. ":" .. message)
end

function Bindings.onPoke()
    report("innerHp", this.hp())
    this.hp(100)
    error("boom")
end
