// The log categories of the client host's lines. Client host layer; plain
// constants shared by the engine, the cache and the network code.
#pragma once

namespace Orrery {
namespace ClientCore {

enum ClientLogCategory : int
{
    kLogCategoryCacheHeader = 0,
    // Transfers, loading and local saves.
    kLogCategoryTransfers = 102,
    kLogCategoryPlatform = 110,
    // Start-up options and "Cannot load Application".
    kLogCategoryStartUp = 113,
    kLogCategoryDeviceCreation = 114,
    kLogCategoryMalformedConfiguration = 115
};

} // namespace ClientCore
} // namespace Orrery
