// What one luac run makes of several Lua files, split into the chunk each
// file alone would give: a model's scripts are compiled in one run instead
// of one run each. Each file is given without the lines above its function
// in the model's Lua file, and its chunk's line numbers are moved down by
// that many lines here, so that errors name the model file's lines. Build
// tool only; it reads and writes Lua 5.1 chunks with the engine's reader.
#pragma once

#include <string>
#include <vector>

namespace DemoBuilder {

// combined: luac's output for lineOffsets.size() files (one file's own
// chunk when there is one). chunks gets one chunk per file, in order. False
// with the reason when the bytes are not such an output.
bool SplitCompiledFiles(const std::string& combined, const std::vector<int>& lineOffsets,
                        std::vector<std::string>& chunks, std::string& error);

} // namespace DemoBuilder
