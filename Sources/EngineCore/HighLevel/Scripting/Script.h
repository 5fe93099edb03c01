// Script resources (type 5, "Scripts/"): the Lua code of one function,
// handler or state function of an AI model, as a compiled Lua 5.1 chunk read
// from the "lub" file and, when someone set it, as source text ("lua"). Script
// layer; created by the ResourceFactory, held by the AI models that use it,
// destroyed by its last Release. Main thread only.
#pragma once

#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

namespace Orrery {
namespace EngineCore {

class Script : public Resource
{
public:
    // Words found in compiled chunks, as keys; the values are not used.
    typedef StringHashTable<uint8_t, kMemCategoryAI> WordTable;

    Script();
    void Release() override;
    // Reads the whole compiled file (the path with "lub") into the compiled
    // chunk; false when it cannot be opened. The source file is never read.
    bool Load() override;
    // Empties the source and the chunk, then loads.
    bool Reload() override;
    // Writes the source text to the source file (empty path) or to the path,
    // after making every lone carriage return of the source a CR LF pair.
    // False, with a warning, when the file cannot be opened.
    bool Save(const String& path) override;

    const String& GetSource() const { return m_source; }
    void SetSource(const String& source) { m_source = source; }
    const Buffer& GetCompiledChunk() const { return m_compiledChunk; }
    // Frees the chunk once the script host holds it.
    void FreeCompiledChunk() { m_compiledChunk.Reallocate(0); }

    // MinifySource of the script's source.
    void GetMinifiedSource(String& out, bool stripLiterals, bool joinLines) const;
    // Compacts Lua source: comments and needless blanks go; line breaks stay
    // (unless joinLines), so Lua's line numbers stay those of the source;
    // string literals are kept whole (with stripLiterals only their quotes or
    // brackets). The result parses and runs as the source does.
    static void MinifySource(String& out, const String& source, bool stripLiterals, bool joinLines);

    // The name between the first "." after "function " and the next "(" or
    // space; false, with out empty, when there is none.
    static bool GetFunctionName(const String& text, String& out);
    bool GetFunctionName(String& out) const { return GetFunctionName(m_source, out); }
    // Replaces what lies between "function " and the next "." in the first
    // definition of the source; false when there is no such definition.
    bool SetModelName(const String& modelName);

    // Adds to the table the words of the chunk's string constants: their
    // letters and digits (other bytes are skipped, a zero byte ends a word),
    // cut to maximum characters, kept when at least minimum long. A chunk that
    // is not a Lua 5.1 chunk, or ends early, gives the words found before.
    // Returns the table's entry count.
    uint32_t CollectWords(uint32_t minimum, uint32_t maximum, WordTable& table) const;
    // True when the bytes are a compiled chunk holding a string constant, a
    // local name or an upvalue name of length 0, forms Lua's compiler never
    // writes: Lua 5.1's loader and its code checks take them as null strings
    // that the collector or an error message then follows (a crash). Source
    // text is never such a chunk.
    static bool HasNullStringConstant(const uint8_t* data, uint32_t size);
    // True when the bytes begin as a compiled Lua 5.1 chunk whose layout then
    // does not hold: a count or size running past the end (a cut or
    // overwritten chunk), a constant of no known type, or deeper nesting than
    // Lua compiles. Lua's loader would first try to allocate whatever such a
    // field says, gigabytes at a time. Source text is never such a chunk.
    static bool IsDamagedChunk(const uint8_t* data, uint32_t size);

private:
    String m_source;
    Buffer m_compiledChunk;
};

} // namespace EngineCore
} // namespace Orrery
