// What the file manager asks of a mounted pack: entry sizes, whole and
// ranged reads, content checksums. Core library interface; the pack reader
// (Kernel layer) implements it, so the core never names the Kernel. The file
// manager owns the sources handed to it and destroys them through Destroy.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Buffer;
class String;

class PackSource
{
public:
    // Entry names below are relative to the home folder and already cut after
    // the source name; the file manager prepares them from its own copies of
    // the folders, so a source reads no outside state. The reads run on the
    // file manager's worker as well as the main thread.

    // "<source>/" in a path marks the names this pack serves; empty: all.
    virtual const String& GetSourceName() const = 0;
    // The pack's file, for log lines.
    virtual const String& GetPath() const = 0;
    virtual bool FindEntrySizes(const char* name, uint32_t& storedSize, uint32_t& size) = 0;
    // As a pack's whole or ranged open; outputSize gets the entry's size.
    virtual bool OpenEntry(const char* name, Buffer* output, uint32_t& outputSize, uint32_t offset,
                           uint32_t length) = 0;
    // Into buffers reserved beforehand (work: stored size, output: size);
    // allocates nothing and logs nothing.
    virtual bool ReadEntry(const char* name, Buffer& work, Buffer& output, uint32_t offset, uint32_t length) = 0;
    // The entry's CRC when it identifies the content, else 0.
    virtual uint32_t GetEntryContentCRC(const char* name) = 0;
    // Ends a source the file manager owns; it is out of the list by then.
    virtual void Destroy() = 0;

protected:
    ~PackSource() = default;
};

} // namespace EngineCore
} // namespace Orrery
