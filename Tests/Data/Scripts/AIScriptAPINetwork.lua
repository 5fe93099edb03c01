-- The network, server and session packages seen from a script.
-- AIScriptAPI_NetworkTest runs this file inside a script call; no network
-- service answers, so statuses move only by what the script does.

expect("default port", network.kDefaultServerPort, 5354)
expect("bluetooth port", network.kBluetoothServerPort, 0)
expect("no servers yet", joined(network.getServerCount(), network.getCurrentServer()), "0,nil")

-- Choosing a server lists it and makes it current, pending.
network.setCurrentServer("alpha")
local a = network.getCurrentServer()
expect("alpha", joined(server.getName(a), server.getStatus(a)), "alpha," .. server.kStatusPending)

-- Choosing another: the old handle goes stale and reads as nothing.
network.setCurrentServer("beta")
local b = network.getCurrentServer()
expect("beta", server.getName(b), "beta")
expect("stale name", server.getName(a), "")
expect("stale status", server.getStatus(a), server.kStatusNone)
expect("stale ping", server.getCurrentPingDelay(a), 0)
-- Listed by key (CRC-32 of the name: beta before alpha).
expect("list", joined(network.getServerCount(), network.getServerNameAt(0), network.getServerNameAt(1),
                      network.getServerNameAt(2)), "2,beta,alpha,")

-- Sessions of the current server.
server.setCurrentSession(b, "room")
local r = server.getCurrentSession(b)
expect("room", joined(session.getName(r), session.getStatus(r)), "room," .. session.kStatusPending)
expect("session count", server.getSessionCount(b), 1)
server.setCurrentSession(a, "hall")
expect("stale server adds no session", server.getSessionCount(b), 1)
-- An empty name leaves the session.
server.setCurrentSession(b, "")
expect("no session", server.getCurrentSession(b), nil)
expect("left session", joined(session.getName(r), session.getStatus(r)), ",0")
expect("session still listed", server.getSessionNameAt(b, 0), "room")

-- An empty name leaves the server: no current server, the list kept. Last
-- step: the test reads the kernel's current key and status after it.
network.setCurrentServer("")
expect("no server", network.getCurrentServer(), nil)
expect("left server", joined(server.getName(b), server.getStatus(b)), ",0")
expect("list kept", network.getServerCount(), 2)
