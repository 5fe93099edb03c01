// Preloaded into lumo by the end-to-end tests: the look-up of the name in
// LUMO_TEST_HELD_NAME never returns, as with a name server that never
// answers; as it begins, it creates the file LUMO_TEST_HELD_MARKER, which
// the game and the test watch for. Every other name goes to the system.
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {
typedef int (*LookUp)(const char*, const char*, const addrinfo*, addrinfo**);
}

extern "C" __attribute__((visibility("default"))) int getaddrinfo(const char* node, const char* service,
                                                                   const addrinfo* hints, addrinfo** result)
{
    const char* held = getenv("LUMO_TEST_HELD_NAME");
    if (node && held && strcmp(node, held) == 0)
    {
        if (const char* marker = getenv("LUMO_TEST_HELD_MARKER"))
        {
            const int file = open(marker, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (file >= 0)
            {
                const ssize_t written = write(file, "held\n", 5);
                (void)written;
                close(file);
            }
        }
        for (;;)
            pause();
    }
    static LookUp system = reinterpret_cast<LookUp>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return system ? system(node, service, hints, result) : EAI_SYSTEM;
}
