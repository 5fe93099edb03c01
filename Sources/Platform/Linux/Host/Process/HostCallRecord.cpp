#include "HostCallRecord.h"

#include <cstdarg>
#include <cstdio>

namespace Orrery {
namespace Platform {

namespace {
// The record of a long run stays bounded: the oldest half goes when full.
const size_t kMaxLines = 4096;
const size_t kLineCapacity = 512;

std::vector<std::string>& Lines()
{
    static std::vector<std::string> s_lines;
    return s_lines;
}
} // namespace

void HostCallRecord::Add(const std::string& line)
{
    std::vector<std::string>& lines = Lines();
    if (lines.size() >= kMaxLines)
        lines.erase(lines.begin(), lines.begin() + kMaxLines / 2);
    lines.push_back(line);
}

void HostCallRecord::AddF(const char* format, ...)
{
    char line[kLineCapacity];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    Add(line);
}

const std::vector<std::string>& HostCallRecord::Get() { return Lines(); }

void HostCallRecord::Clear() { Lines().clear(); }

} // namespace Platform
} // namespace Orrery
