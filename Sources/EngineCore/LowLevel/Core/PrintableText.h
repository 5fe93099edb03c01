// Text from a game made safe for a console or a log line: control bytes
// (a zero byte, ESC, C1 controls), the bidirectional controls (U+202E and
// the like, which reorder what a terminal shows) and bytes that are not
// valid UTF-8 are shown as \xNN, so that no game can drive the user's
// terminal, while valid UTF-8 stays as it is, so that an author reads their
// own language. Long texts are cut with their length, never inside a UTF-8
// sequence. Plain functions over caller-owned bytes: no state, safe on any
// thread.
#pragma once

#include <cstddef>
#include <string>

namespace Orrery {
namespace EngineCore {

// The bytes of the valid, printable UTF-8 character at the front of text
// (1 for printable ASCII, 2 to 4 for a longer sequence); 0 when its first
// byte must be escaped: a control byte or character, or no valid sequence
// starts there (overlong forms, surrogates, past U+10FFFF, a sequence cut
// short).
size_t PrintableCharacterLength(const unsigned char* text, size_t length);

// Writes the printable form of length bytes of text to out, zero-terminated
// within capacity bytes (capacity >= 1), cut before the first character or
// escape whose form does not fit. Returns how many bytes of text it holds.
size_t WritePrintable(char* out, size_t capacity, const char* text, size_t length);

// The whole printable form of a zero-terminated text (null: empty), or of
// length bytes of text.
std::string Printable(const char* text);
std::string Printable(const char* text, size_t length);

enum : size_t
{
    // A game's text longer than this (in its printable form) is logged cut,
    // with its length.
    kLoggedTextLength = 1024,
    // Room for a logged text: the cut form, its note and the terminator.
    kLoggedTextCapacity = kLoggedTextLength + 64
};

// The form in which a game's text is logged: printable, and cut at
// kLoggedTextLength with "... (cut; N bytes in all)" when longer. Returns
// the line's length.
size_t WriteLoggedText(char (&line)[kLoggedTextCapacity], const char* text, size_t length);

} // namespace EngineCore
} // namespace Orrery
