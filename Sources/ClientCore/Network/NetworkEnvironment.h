// The XML the client reads from servers and files: environment documents
// (VE elements of V variables) applied to a game's users, the network
// configuration reply parsed into the game manager's environment document,
// and two peeks into serialised AI message records used to route them.
// Client host layer; plain functions, main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {
class AIVariable;
class CommandBuffer;
class Game;
class XMLNode;
} // namespace EngineCore

namespace ClientCore {

// Results of a data callback of an HTTP request.
enum ConfigurationReplyResult : int32_t
{
    kReplyFinished = 0,
    kReplyAbandoned = -2,
    kReplyKeepAccumulating = -16
};

// Fills value from a "V" (or "Var") element and returns its name; "" for a
// missing element, another element or a missing name. Without a type, or
// for a type other than number, string and boolean, value is left as it was.
EngineCore::String ReadVariable(EngineCore::AIVariable& value, const EngineCore::XMLNode* element);

// Applies a "VE" element to the game's user named by its "i" (or "userId")
// attribute: the environment's name and one variable per child element, each
// stored ready. False without element, game, identifier or such a user.
bool ReadEnvironment(const EngineCore::XMLNode* element, EngineCore::Game* game);

// The network configuration reply's data callback: count bytes of data, of
// total, complete once the body is whole; networkManager is a
// NetworkManager. Parses the URL-decoded body into the game manager's
// environment document; -16 while the body is not whole, -2 when the request
// was abandoned, else 0 (also for a document that does not parse, which
// leaves the document empty after a warning). The network and users
// elements of the reply are not read yet.
int32_t NetworkConfigurationCallback(const char* data, int32_t count, int32_t total, bool complete,
                                     const char* headers, void* userData, void* networkManager);

// The record at the buffer's read position, whose size field must lie
// within the buffer. For a user event (kind 17) its target goes to user, for
// a scene event (34) to scene; false for any other kind or a record that
// does not fit. The read position is left unchanged.
bool GetMessageTarget(const EngineCore::CommandBuffer& record, uint32_t& user, uint32_t& scene);

// For a well-formed user event at the read position: name = its AI model
// name followed by its first argument's text, count = its argument count,
// and the offset (from the record's first byte) just after the first
// argument; 0, with name and count unchanged, for anything else.
uint32_t GetMessageName(const EngineCore::CommandBuffer& record, EngineCore::String& name, uint8_t& count);

} // namespace ClientCore
} // namespace Orrery
