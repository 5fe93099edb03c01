// Text from a game made safe for a console or a log line: every byte that is
// not printable ASCII (control bytes, a zero byte, bytes of other encodings)
// is shown as \xNN, so that no game can drive the user's terminal. Plain
// functions over caller-owned bytes: no state, safe on any thread.
#pragma once

#include <cstddef>
#include <string>

namespace Orrery {
namespace EngineCore {

// Writes the printable form of length bytes of text to out, zero-terminated
// within capacity bytes (capacity >= 1), cut before the first byte whose form
// does not fit. Returns how many bytes of text it holds.
size_t WritePrintable(char* out, size_t capacity, const char* text, size_t length);

// The whole printable form of a zero-terminated text (null: empty).
std::string Printable(const char* text);

} // namespace EngineCore
} // namespace Orrery
