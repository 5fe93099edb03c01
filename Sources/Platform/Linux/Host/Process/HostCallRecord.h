// What the Linux stand-ins of device-only services (the window's views, the
// advertisement clients, the accelerometer, the movie player, the keyboard's
// text field) were asked to do, one line per call in the order made. Those
// services have nothing to show on a desktop, so the record is what tests
// and the log can see of them. Process-wide, main thread only.
#pragma once

#include <string>
#include <vector>

namespace Orrery {
namespace Platform {

class HostCallRecord
{
public:
    static void Add(const std::string& line);
    static void AddF(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static const std::vector<std::string>& Get();
    static void Clear();
};

} // namespace Platform
} // namespace Orrery
