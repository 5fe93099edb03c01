-- The user package seen from a running game. AIScriptAPI_UserTest runs this
-- file as the handlers of the model "Player" on user 1 (variable count) and
-- checks what it hands to report(), in order.

-- The values as one text, "a,b,c"; only the base library is open.
local function list(...)
    local text = ""
    for i = 1, select('#', ...) do
        if i > 1 then
            text = text .. ","
        end
        text = text .. tostring((select(i, ...)))
    end
    return text
end

function Player.onTest()
    local u = this.getUser()
    report("id", list(user.getID(u), user.isLocal(u)))
    user.setRenderPriority(u, 300)
    report("priority", user.getRenderPriority(u))
    report("viewport", list(user.setViewport(u, 0, 0, -1, 1), user.getViewport(u)))
    report("models", list(user.getAIModelCount(u), user.getAIModelNameAt(u, -1), user.hasAIModel(u, "Player")))
    report("variable", list(user.setAIVariable(u, "Player", "count", "3"), user.getAIVariable(u, "Player", "count")))

    user.setEnvironmentVariable(u, "score", 10)
    user.setEnvironmentVariable(u, "scoreMax", 11)
    user.setEnvironmentVariable(u, "Score2", 12)
    report("unset", list(user.unsetEnvironmentVariable(u, "score*"), user.getEnvironmentVariableCount(u),
                         user.getEnvironmentVariableNameAt(u, 0), user.getEnvironmentVariable(u, "Score2")))
    report("constants", list(user.kResultError, user.kStatusNone, user.kClearModeNothing))
    report("bad", list(user.getEnvironmentStatus(nil), user.getScenePreloadingStatus({}), user.getViewport(print)))
    report("scene", list(user.setScene(u, "Nowhere"), user.getSceneName(u)))

    -- The running model is never removed under its own call.
    user.removeAIModel(u, "Player")
    report("kept", user.getAIModelCount(u))

    user.sendEventImmediate(u, "Player", "onPing", "now", 1)
    report("afterImmediate", true)
    user.sendEvent(u, "Player", "onPing", "queued", {}, nil)
end

function Player.onPing(...)
    report("ping", list(...))
end
