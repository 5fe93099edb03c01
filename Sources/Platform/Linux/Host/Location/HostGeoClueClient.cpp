#include "HostGeoClueClient.h"

#include <dbus/dbus.h>

#include "../Process/HostSystemLog.h"

#include "EngineCore/LowLevel/Core/OptionalLibrary.h"

#include <atomic>
#include <cerrno>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace Orrery {
namespace Platform {

// Named, not anonymous: unity builds put host files into one.
namespace GeoClueBus {
const char* const kService = "org.freedesktop.GeoClue2";
const char* const kManagerPath = "/org/freedesktop/GeoClue2/Manager";
const char* const kManagerInterface = "org.freedesktop.GeoClue2.Manager";
const char* const kClientInterface = "org.freedesktop.GeoClue2.Client";
const char* const kLocationInterface = "org.freedesktop.GeoClue2.Location";
const char* const kBusService = "org.freedesktop.DBus";
const char* const kBusPath = "/org/freedesktop/DBus";
const char* const kPropertiesInterface = "org.freedesktop.DBus.Properties";
const char* const kDefaultSystemBus = "unix:path=/var/run/dbus/system_bus_socket";
const char* const kDesktopId = "lumo";
// The bus daemon answers at once, and so does a running service's read of
// a fix; the service may first be started for us.
const int kBusTimeoutMs = 2000;
const int kServiceTimeoutMs = 10000;
// The service's Stop when the client closes: the run's end waits for it.
const int kClosingTimeoutMs = 250;
// How long closing the client waits for its thread before leaving it to end
// by itself: its last call's bound, with room to spare.
const double kClosingWaitSeconds = 0.5;
// How long the thread waits for bus traffic before it looks at commands.
const int kTurnMs = 100;
// The service's finest accuracy level (a satellite fix where there is one).
const uint32_t kAccuracyExact = 8;
// The service's altitude when it has none.
const double kUnknownAltitudeBelow = -1e300;
// The service's own ranges, in degrees; its heading is below 0 when it has
// none. An altitude must stay finite as a script's number.
const double kMostLatitude = 90.0;
const double kMostLongitude = 180.0;
const double kMostHeading = 360.0;
const double kMostAltitude = FLT_MAX;

// The bus functions the client calls, loaded with their library on the
// first client rather than linked: the library and the half dozen it pulls
// in would otherwise load, and cost start-up time, on every run.
struct DBusLibrary
{
    decltype(&::dbus_bus_add_match) bus_add_match = nullptr;
    decltype(&::dbus_bus_register) bus_register = nullptr;
    decltype(&::dbus_connection_close) connection_close = nullptr;
    decltype(&::dbus_connection_open_private) connection_open_private = nullptr;
    decltype(&::dbus_connection_pop_message) connection_pop_message = nullptr;
    decltype(&::dbus_connection_read_write) connection_read_write = nullptr;
    decltype(&::dbus_connection_send_with_reply_and_block) connection_send_with_reply_and_block = nullptr;
    decltype(&::dbus_connection_set_exit_on_disconnect) connection_set_exit_on_disconnect = nullptr;
    decltype(&::dbus_connection_unref) connection_unref = nullptr;
    decltype(&::dbus_error_free) error_free = nullptr;
    decltype(&::dbus_error_init) error_init = nullptr;
    decltype(&::dbus_message_append_args) message_append_args = nullptr;
    decltype(&::dbus_message_get_args) message_get_args = nullptr;
    decltype(&::dbus_message_get_path) message_get_path = nullptr;
    decltype(&::dbus_message_is_signal) message_is_signal = nullptr;
    decltype(&::dbus_message_iter_append_basic) message_iter_append_basic = nullptr;
    decltype(&::dbus_message_iter_close_container) message_iter_close_container = nullptr;
    decltype(&::dbus_message_iter_get_arg_type) message_iter_get_arg_type = nullptr;
    decltype(&::dbus_message_iter_get_basic) message_iter_get_basic = nullptr;
    decltype(&::dbus_message_iter_init) message_iter_init = nullptr;
    decltype(&::dbus_message_iter_init_append) message_iter_init_append = nullptr;
    decltype(&::dbus_message_iter_next) message_iter_next = nullptr;
    decltype(&::dbus_message_iter_open_container) message_iter_open_container = nullptr;
    decltype(&::dbus_message_iter_recurse) message_iter_recurse = nullptr;
    decltype(&::dbus_message_new_method_call) message_new_method_call = nullptr;
    decltype(&::dbus_message_unref) message_unref = nullptr;
    decltype(&::dbus_threads_init_default) threads_init_default = nullptr;
};
const char* const kDBusLibrary = "libdbus-1.so.3";

// The table once loaded; the library stays loaded to the process's end.
const DBusLibrary* g_dbus = nullptr;

// Loads the library and the functions on the first call; the reason when
// one is missing, "" when all are there.
const std::string& LoadDBus()
{
    return EngineCore::OptionalLibrary::LoadOnce(
        kDBusLibrary, "the bus library", g_dbus, [](EngineCore::OptionalLibrary& library, DBusLibrary& table) {
            library.Find("dbus_bus_add_match", table.bus_add_match);
            library.Find("dbus_bus_register", table.bus_register);
            library.Find("dbus_connection_close", table.connection_close);
            library.Find("dbus_connection_open_private", table.connection_open_private);
            library.Find("dbus_connection_pop_message", table.connection_pop_message);
            library.Find("dbus_connection_read_write", table.connection_read_write);
            library.Find("dbus_connection_send_with_reply_and_block", table.connection_send_with_reply_and_block);
            library.Find("dbus_connection_set_exit_on_disconnect", table.connection_set_exit_on_disconnect);
            library.Find("dbus_connection_unref", table.connection_unref);
            library.Find("dbus_error_free", table.error_free);
            library.Find("dbus_error_init", table.error_init);
            library.Find("dbus_message_append_args", table.message_append_args);
            library.Find("dbus_message_get_args", table.message_get_args);
            library.Find("dbus_message_get_path", table.message_get_path);
            library.Find("dbus_message_is_signal", table.message_is_signal);
            library.Find("dbus_message_iter_append_basic", table.message_iter_append_basic);
            library.Find("dbus_message_iter_close_container", table.message_iter_close_container);
            library.Find("dbus_message_iter_get_arg_type", table.message_iter_get_arg_type);
            library.Find("dbus_message_iter_get_basic", table.message_iter_get_basic);
            library.Find("dbus_message_iter_init", table.message_iter_init);
            library.Find("dbus_message_iter_init_append", table.message_iter_init_append);
            library.Find("dbus_message_iter_next", table.message_iter_next);
            library.Find("dbus_message_iter_open_container", table.message_iter_open_container);
            library.Find("dbus_message_iter_recurse", table.message_iter_recurse);
            library.Find("dbus_message_new_method_call", table.message_new_method_call);
            library.Find("dbus_message_unref", table.message_unref);
            library.Find("dbus_threads_init_default", table.threads_init_default);
            // Runs once: a run without the library says so once, however
            // many clients it makes.
            if (!library.GetFailure().empty())
                HostSystemLog::WarnF("Location service cannot be asked: %s", library.GetFailure().c_str());
        });
}

// The reply, or null with the reason; the message is used up. unanswered,
// when given, tells a call that had no reply in time (or whose callee left
// without one) from one refused.
DBusMessage* Call(DBusConnection* connection, DBusMessage* message, int timeoutMs, std::string& reason,
                  bool* unanswered = nullptr)
{
    if (!message)
    {
        reason = "out of memory";
        return nullptr;
    }
    DBusError error;
    g_dbus->error_init(&error);
    DBusMessage* reply = g_dbus->connection_send_with_reply_and_block(connection, message, timeoutMs, &error);
    g_dbus->message_unref(message);
    if (!reply)
    {
        reason = error.message ? error.message : "no reply";
        if (unanswered)
            *unanswered = !error.name || std::strcmp(error.name, DBUS_ERROR_NO_REPLY) == 0 ||
                          std::strcmp(error.name, DBUS_ERROR_TIMEOUT) == 0;
        g_dbus->error_free(&error);
    }
    return reply;
}

// A method call with one text argument; null when out of memory.
DBusMessage* NewCallWithText(const char* service, const char* path, const char* interface, const char* method,
                             const char* argument)
{
    DBusMessage* message = g_dbus->message_new_method_call(service, path, interface, method);
    if (message && !g_dbus->message_append_args(message, DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID))
    {
        g_dbus->message_unref(message);
        message = nullptr;
    }
    return message;
}

// A call whose reply carries nothing we read; false with the reason.
bool CallOnly(DBusConnection* connection, DBusMessage* message, int timeoutMs, std::string& reason)
{
    DBusMessage* reply = Call(connection, message, timeoutMs, reason);
    if (reply)
        g_dbus->message_unref(reply);
    return reply != nullptr;
}

DBusConnection* Connect(const std::string& address)
{
    DBusError error;
    g_dbus->error_init(&error);
    DBusConnection* connection = g_dbus->connection_open_private(address.c_str(), &error);
    if (connection && !g_dbus->bus_register(connection, &error))
    {
        g_dbus->connection_close(connection);
        g_dbus->connection_unref(connection);
        connection = nullptr;
    }
    g_dbus->error_free(&error);
    if (connection)
        g_dbus->connection_set_exit_on_disconnect(connection, FALSE);
    return connection;
}

void Disconnect(DBusConnection* connection)
{
    g_dbus->connection_close(connection);
    g_dbus->connection_unref(connection);
}

// Whether the service owns its name now or the bus can start it.
bool HasService(DBusConnection* connection)
{
    std::string reason;
    DBusMessage* reply = Call(connection, NewCallWithText(kBusService, kBusPath, kBusService, "NameHasOwner", kService),
                              kBusTimeoutMs, reason);
    dbus_bool_t owned = FALSE;
    if (reply)
    {
        if (!g_dbus->message_get_args(reply, nullptr, DBUS_TYPE_BOOLEAN, &owned, DBUS_TYPE_INVALID))
            owned = FALSE;
        g_dbus->message_unref(reply);
    }
    if (owned)
        return true;
    reply = Call(connection, g_dbus->message_new_method_call(kBusService, kBusPath, kBusService, "ListActivatableNames"),
                 kBusTimeoutMs, reason);
    bool startable = false;
    DBusMessageIter top, names;
    if (reply && g_dbus->message_iter_init(reply, &top) && g_dbus->message_iter_get_arg_type(&top) == DBUS_TYPE_ARRAY)
    {
        for (g_dbus->message_iter_recurse(&top, &names); g_dbus->message_iter_get_arg_type(&names) == DBUS_TYPE_STRING;
             g_dbus->message_iter_next(&names))
        {
            const char* listed = nullptr;
            g_dbus->message_iter_get_basic(&names, &listed);
            startable = startable || std::strcmp(listed, kService) == 0;
        }
    }
    if (reply)
        g_dbus->message_unref(reply);
    return startable;
}

// Sets a property of the client object to a string or an unsigned value.
bool SetClientProperty(DBusConnection* connection, const std::string& client, const char* property, int type,
                       const void* value, std::string& reason)
{
    DBusMessage* message = g_dbus->message_new_method_call(kService, client.c_str(), kPropertiesInterface, "Set");
    if (message)
    {
        DBusMessageIter arguments, variant;
        const char* interface = kClientInterface;
        g_dbus->message_iter_init_append(message, &arguments);
        const char signature[2] = {static_cast<char>(type), '\0'};
        if (!g_dbus->message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &interface) ||
            !g_dbus->message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &property) ||
            !g_dbus->message_iter_open_container(&arguments, DBUS_TYPE_VARIANT, signature, &variant) ||
            !g_dbus->message_iter_append_basic(&variant, type, value) ||
            !g_dbus->message_iter_close_container(&arguments, &variant))
        {
            g_dbus->message_unref(message);
            message = nullptr;
        }
    }
    return CallOnly(connection, message, kServiceTimeoutMs, reason);
}

// A client of the service, set up and started; its object path, or empty
// with the reason.
std::string StartClient(DBusConnection* connection, std::string& reason)
{
    DBusMessage* reply =
        Call(connection, g_dbus->message_new_method_call(kService, kManagerPath, kManagerInterface, "GetClient"),
             kServiceTimeoutMs, reason);
    const char* path = nullptr;
    std::string client;
    if (reply && g_dbus->message_get_args(reply, nullptr, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID))
        client = path;
    else if (reply)
        reason = "the manager gave no client";
    if (reply)
        g_dbus->message_unref(reply);
    if (client.empty())
        return client;
    const char* desktopId = kDesktopId;
    const uint32_t accuracy = kAccuracyExact;
    const std::string rule = std::string("type='signal',interface='") + kClientInterface +
                             "',member='LocationUpdated',path='" + client + "'";
    g_dbus->bus_add_match(connection, rule.c_str(), nullptr);
    if (!SetClientProperty(connection, client, "DesktopId", DBUS_TYPE_STRING, &desktopId, reason) ||
        !SetClientProperty(connection, client, "RequestedAccuracyLevel", DBUS_TYPE_UINT32, &accuracy, reason) ||
        !CallOnly(connection, g_dbus->message_new_method_call(kService, client.c_str(), kClientInterface, "Start"),
                  kServiceTimeoutMs, reason))
        return std::string();
    return client;
}

void StopClient(DBusConnection* connection, const std::string& client, int timeoutMs)
{
    std::string reason;
    CallOnly(connection, g_dbus->message_new_method_call(kService, client.c_str(), kClientInterface, "Stop"),
             timeoutMs, reason);
}

enum FixReading
{
    kFixRead,
    kFixMissing,    // a refused read, or no latitude and longitude
    kFixUnanswered, // no reply came within the bound
    kFixRefused     // a number that is not finite or out of range: the reason names it
};

// The first number of a fix outside the service's ranges, named with its
// value; "" when all are within.
std::string OutOfRange(const HostGeoClueClient::Fix& fix)
{
    const struct
    {
        const char* name;
        double value;
        double most;
    } numbers[] = {{"Latitude", fix.latitude, kMostLatitude},
                   {"Longitude", fix.longitude, kMostLongitude},
                   {"Altitude", fix.altitude, kMostAltitude},
                   {"Heading", fix.heading < 0.0 ? 0.0 : fix.heading, kMostHeading}};
    for (const auto& number : numbers)
    {
        if (std::fabs(number.value) <= number.most)
            continue;
        char text[96];
        std::snprintf(text, sizeof(text), "%s is out of range (%g)", number.name, number.value);
        return text;
    }
    return std::string();
}

// The location object's properties.
FixReading ReadFix(DBusConnection* connection, const char* location, HostGeoClueClient::Fix& fix,
                   std::string& reason)
{
    bool unanswered = false;
    DBusMessage* reply =
        Call(connection, NewCallWithText(kService, location, kPropertiesInterface, "GetAll", kLocationInterface),
             kBusTimeoutMs, reason, &unanswered);
    if (!reply)
        return unanswered ? kFixUnanswered : kFixMissing;
    fix = {0.0, 0.0, 0.0, -1.0, -1.0};
    int found = 0;
    reason.clear();
    DBusMessageIter top, entries;
    if (g_dbus->message_iter_init(reply, &top) && g_dbus->message_iter_get_arg_type(&top) == DBUS_TYPE_ARRAY)
    {
        for (g_dbus->message_iter_recurse(&top, &entries); g_dbus->message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY;
             g_dbus->message_iter_next(&entries))
        {
            DBusMessageIter entry, variant;
            g_dbus->message_iter_recurse(&entries, &entry);
            if (g_dbus->message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING)
                continue;
            const char* name = nullptr;
            g_dbus->message_iter_get_basic(&entry, &name);
            if (!g_dbus->message_iter_next(&entry) || g_dbus->message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT)
                continue;
            g_dbus->message_iter_recurse(&entry, &variant);
            if (g_dbus->message_iter_get_arg_type(&variant) != DBUS_TYPE_DOUBLE)
                continue;
            double value = 0.0;
            g_dbus->message_iter_get_basic(&variant, &value);
            const bool used = std::strcmp(name, "Latitude") == 0 || std::strcmp(name, "Longitude") == 0 ||
                              std::strcmp(name, "Altitude") == 0 || std::strcmp(name, "Heading") == 0;
            if (used && !std::isfinite(value) && reason.empty())
                reason = std::string(name) + " is " + (std::isnan(value) ? "not a number" : "infinite");
            if (std::strcmp(name, "Latitude") == 0)
                fix.latitude = value, found |= 1;
            else if (std::strcmp(name, "Longitude") == 0)
                fix.longitude = value, found |= 2;
            else if (std::strcmp(name, "Altitude") == 0)
                fix.altitude = value < kUnknownAltitudeBelow ? 0.0 : value;
            else if (std::strcmp(name, "Accuracy") == 0)
                fix.accuracy = value;
            else if (std::strcmp(name, "Heading") == 0)
                fix.heading = value;
        }
    }
    g_dbus->message_unref(reply);
    if (reason.empty())
        reason = OutOfRange(fix);
    if (!reason.empty())
        return kFixRefused;
    return found == 3 ? kFixRead : kFixMissing;
}
} // namespace GeoClueBus

struct HostGeoClueClient::Shared
{
    std::string address;
    int wake = -1;
    // Read by the thread between any two messages, without the lock.
    std::atomic<bool> stop{false};
    std::mutex mutex;
    // Told when the presence is answered and when the thread ends.
    std::condition_variable changed;
    bool hasAnswer = false;
    bool present = false;
    bool ended = false;
    bool wantActive = false;
    uint32_t request = 0; // counts SetActive calls, so each is acted on once
    std::vector<Event> events;

    ~Shared()
    {
        if (wake >= 0)
            close(wake);
    }

    void Post(const Event& event)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(event);
        }
        const uint64_t one = 1;
        if (wake >= 0 && write(wake, &one, sizeof(one)) < 0)
        {
            // Full only after 2^64 - 1 posts not taken: the main loop is gone.
        }
    }

    // The commands and the bus's signals until stopped; the service's
    // client is stopped at the end.
    void Serve(DBusConnection* connection)
    {
        using namespace GeoClueBus;
        const std::string ownerRule = std::string("type='signal',sender='") + kBusService + "',interface='" +
                                      kBusService + "',member='NameOwnerChanged',arg0='" + kService + "'";
        g_dbus->bus_add_match(connection, ownerRule.c_str(), nullptr);
        std::string client;
        uint32_t handled = 0;
        bool refusalPosted = false, silencePosted = false;
        while (!stop)
        {
            Obey(connection, client, handled);
            std::string latest;
            if (TakeSignals(connection, client, latest))
            {
                Post({kEventLost, {}, "the service left the bus"});
                client.clear();
                continue;
            }
            if (!latest.empty() && !stop)
            {
                Fix fix;
                std::string reason;
                const FixReading reading = ReadFix(connection, latest.c_str(), fix, reason);
                if (reading == kFixRead)
                    Post({kEventFix, fix, std::string()});
                else if (reading == kFixRefused && !refusalPosted)
                {
                    // Once: a service that sends such fixes sends many.
                    refusalPosted = true;
                    Post({kEventRefused, {}, reason});
                }
                else if (reading == kFixUnanswered && !silencePosted)
                {
                    // Once too: the next fix is read, and may not be answered either.
                    silencePosted = true;
                    Post({kEventUnanswered, {}, "a read of its position had no reply within " +
                                                    std::to_string(kBusTimeoutMs / 1000) + " seconds"});
                }
                // What arrived during the read is taken at once.
                continue;
            }
            if (!g_dbus->connection_read_write(connection, kTurnMs))
            {
                if (!client.empty())
                    Post({kEventLost, {}, "the system bus closed"});
                client.clear();
                break;
            }
        }
        if (!client.empty())
            StopClient(connection, client, kClosingTimeoutMs);
    }

    // Starts or stops the service's client for a SetActive not yet acted on.
    void Obey(DBusConnection* connection, std::string& client, uint32_t& handled)
    {
        using namespace GeoClueBus;
        bool want;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (request == handled)
                return;
            handled = request, want = wantActive;
        }
        if (want && client.empty())
        {
            std::string reason;
            client = StartClient(connection, reason);
            if (client.empty())
                Post({kEventFailed, {}, reason});
        }
        else if (!want && !client.empty())
        {
            StopClient(connection, client, kBusTimeoutMs);
            client.clear();
        }
    }

    // Every signal taken in so far, without a call: latest becomes the
    // location object of the client's last LocationUpdated, since only the
    // latest fix matters (a service may announce fixes faster than they can
    // be read). Stops early when asked to. True when the service left the
    // bus while the client ran.
    bool TakeSignals(DBusConnection* connection, const std::string& client, std::string& latest)
    {
        using namespace GeoClueBus;
        bool lost = false;
        while (!stop && !lost)
        {
            DBusMessage* message = g_dbus->connection_pop_message(connection);
            if (!message)
                break;
            const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
            const char *previous = nullptr, *location = nullptr;
            const char* path = g_dbus->message_get_path(message);
            if (g_dbus->message_is_signal(message, kBusService, "NameOwnerChanged") &&
                g_dbus->message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &oldOwner,
                                         DBUS_TYPE_STRING, &newOwner, DBUS_TYPE_INVALID))
                lost = std::strcmp(name, kService) == 0 && *newOwner == '\0' && !client.empty();
            else if (!client.empty() && g_dbus->message_is_signal(message, kClientInterface, "LocationUpdated") &&
                     path && client == path &&
                     g_dbus->message_get_args(message, nullptr, DBUS_TYPE_OBJECT_PATH, &previous,
                                              DBUS_TYPE_OBJECT_PATH, &location, DBUS_TYPE_INVALID))
                latest = location;
            g_dbus->message_unref(message);
        }
        return lost;
    }
};

HostGeoClueClient::HostGeoClueClient() : m_shared(std::make_shared<Shared>())
{
    const char* configured = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    m_shared->address = configured && *configured ? configured : GeoClueBus::kDefaultSystemBus;
    if (!GeoClueBus::LoadDBus().empty())
    {
        // No bus: no service, answered at once.
        m_shared->hasAnswer = true;
        return;
    }
    GeoClueBus::g_dbus->threads_init_default();
    m_shared->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    try
    {
        m_thread = std::thread(&HostGeoClueClient::Run, m_shared);
    }
    catch (const std::system_error&)
    {
        // No thread: no service, answered at once.
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->hasAnswer = true;
    }
}

HostGeoClueClient::~HostGeoClueClient()
{
    Shared& shared = *m_shared;
    shared.stop = true;
    if (!m_thread.joinable())
        return;
    // A bus that accepted the connection and then says nothing, or a service
    // that is slow to answer a call, holds the thread for as long as it
    // stays so; the run's end does not wait for it: the thread ends when it
    // answers, or with the process.
    bool ended;
    {
        std::unique_lock<std::mutex> lock(shared.mutex);
        ended = shared.hasAnswer && shared.changed.wait_for(lock, std::chrono::duration<double>(
                                                                      GeoClueBus::kClosingWaitSeconds),
                                                            [&shared] { return shared.ended; });
    }
    if (ended)
        m_thread.join();
    else
        m_thread.detach();
}

bool HostGeoClueClient::WaitForPresence(double seconds)
{
    Shared& shared = *m_shared;
    std::unique_lock<std::mutex> lock(shared.mutex);
    shared.changed.wait_for(lock, std::chrono::duration<double>(seconds), [&shared] { return shared.hasAnswer; });
    return shared.hasAnswer && shared.present;
}

void HostGeoClueClient::SetActive(bool active)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->wantActive = active;
    ++m_shared->request;
}

int HostGeoClueClient::GetWakeDescriptor() const { return m_shared->wake; }

std::vector<HostGeoClueClient::Event> HostGeoClueClient::TakeEvents()
{
    uint64_t count = 0;
    if (m_shared->wake >= 0 && read(m_shared->wake, &count, sizeof(count)) < 0 && errno != EAGAIN)
        count = 0;
    std::vector<Event> events;
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    events.swap(m_shared->events);
    return events;
}

// The thread: connect, answer the presence question, serve until stopped,
// and say that it ended.
void HostGeoClueClient::Run(std::shared_ptr<Shared> shared)
{
    using namespace GeoClueBus;
    DBusConnection* connection = Connect(shared->address);
    const bool present = connection && HasService(connection);
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->hasAnswer = true;
        shared->present = present;
    }
    shared->changed.notify_all();
    if (present)
        shared->Serve(connection);
    if (connection)
        Disconnect(connection);
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->ended = true;
    }
    shared->changed.notify_all();
}

} // namespace Platform
} // namespace Orrery
