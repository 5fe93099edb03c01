// The author's XML documents as the builder packs them. A document is read
// twice: as strict XML (expat), which is what the file says, and by the
// engine's own parser, which is what the game's scripts will read. It is
// taken only when the two readings agree; where the engine's parser would
// read it otherwise but a rewrite is exact (a character reference, which
// that parser does not decode), the rewrite is packed. Build tool only.
#pragma once

#include "AuthorFiles.h"

#include <cstdint>
#include <string>

namespace DemoBuilder {

// The game, on a phone, holds a document's text and its whole tree at once,
// and so does the check: a larger file is refused before it is read, and
// one of more parts (elements, attributes, comments; some hundred bytes of
// tree each) before the game's parser builds its tree.
const uint64_t kMaxXMLBytes = uint64_t(4) << 20;
const uint64_t kMaxXMLParts = 100000;

// A UTF-8 XML document within kMaxXMLBytes and kMaxXMLParts, taken when the
// game reads every element, attribute, text and comment in it as the file
// says; a refusal names the line and what the game would read or lose.
bool ReadAuthorXML(const std::string& path, AuthorFile& file, std::string& error);

} // namespace DemoBuilder
