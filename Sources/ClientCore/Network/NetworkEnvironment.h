// The XML the client exchanges with servers and files: environment documents
// (VE elements of V variables) written from and applied to a game's users,
// the network configuration reply read into the network manager's
// configuration and the game manager's environment document, and two peeks
// into serialised AI message records used to route them.
// Client host layer; plain functions, main thread only.
#pragma once

#include "ClientCore/Network/HTTP/HTTPRequest.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {
class AIVariable;
class Buffer;
class CommandBuffer;
class Game;
class GamePlayer;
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

// Appends the user's environment as one VE element (no declaration, no line
// breaks); false without a user. Texts and names are escaped (&, <, >, ")
// so that any value reads back unchanged.
bool WriteEnvironment(const EngineCore::GamePlayer* user, const EngineCore::String& name,
                      EngineCore::Buffer& output);
// The same with only the variables whose name matches pattern: a wildcard
// match (case-sensitive) when it holds "*", else equality.
bool WriteEnvironmentFiltered(const EngineCore::GamePlayer* user, const EngineCore::String& name,
                              const EngineCore::String& pattern, EngineCore::Buffer& output);
// Appends one V element: numbers with "%f", booleans "true"/"false", tables
// as unnamed elements in order, other types without a value. An empty name
// writes no n attribute.
void WriteVariable(const EngineCore::AIVariable& value, const EngineCore::String& name, EngineCore::Buffer& output);

// Fills value from a "V" (or "Var") element and returns its name; "" for a
// missing element, another element or a missing name. Without a type, or
// for a type other than number, string and boolean, value is left as it was.
EngineCore::String ReadVariable(EngineCore::AIVariable& value, const EngineCore::XMLNode* element);

// Applies a "VE" element to the game's user named by its "i" (or "userId")
// attribute: the environment's name and one variable per child element, each
// stored ready. False without element, game, identifier or such a user.
bool ReadEnvironment(const EngineCore::XMLNode* element, EngineCore::Game* game);

// The network configuration reply's data callback (an HTTPDataCallback whose
// second user data is the NetworkManager): parses the URL-decoded body into
// the game manager's environment document, then reads its servers, services
// and local user into the network configuration. -16 while the body is not
// whole, -2 when the request failed, count for a document that does not
// parse (left empty after a warning), else 0.
int32_t NetworkConfigurationCallback(const uint8_t* data, int32_t count, uint32_t total, uint8_t complete,
                                     const char* headers, void* userData, void* networkManager);
HTTPDataCallback GetNetworkConfigurationCallback();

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
