// lumo-test-x-watch: an X client of the window tests, on the display that
// DISPLAY names. Tests only.
//   cursor                 prints the pointer's image as the server shows it:
//                          "WIDTHxHEIGHT opaque N hash H" (N pixels not fully
//                          transparent; H over every pixel).
//   shape NAME             prints, as cursor does, the desktop's own pointer
//                          NAME (arrow, hand or ibeam), shown over a small
//                          window of its own at the screen's top left.
//   keys WINDOW RELEASES   watches the key events the server sends WINDOW,
//                          repeats as the server makes them: "watching" once
//                          the watch is on, then "press NAME" or "release
//                          NAME" for each, until RELEASES releases came.
//   map KEYSYM             maps a key without symbols to the keysym (a name
//                          such as U1F600) and prints its key code.
// Each ends within two minutes whatever the server does; status 1 on error.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
const unsigned kBoundSeconds = 120;
const unsigned kShapeSide = 32;

int PrintCursor(Display* display)
{
    int event = 0, error = 0;
    if (!XFixesQueryExtension(display, &event, &error))
        return 1;
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (!image)
        return 1;
    uint64_t hash = 1469598103934665603ull;
    unsigned opaque = 0;
    const unsigned count = static_cast<unsigned>(image->width) * image->height;
    for (unsigned i = 0; i < count; ++i)
    {
        // Each pixel is 32-bit ARGB in a long.
        const uint32_t pixel = static_cast<uint32_t>(image->pixels[i]);
        opaque += (pixel >> 24) != 0 ? 1 : 0;
        hash = (hash ^ pixel) * 1099511628211ull;
    }
    std::printf("%ux%u opaque %u hash %016llx\n", image->width, image->height, opaque,
                static_cast<unsigned long long>(hash));
    XFree(image);
    return 0;
}

int PrintShape(Display* display, const char* name)
{
    const struct
    {
        const char* name;
        unsigned glyph;
    } shapes[] = {{"arrow", XC_left_ptr}, {"hand", XC_hand2}, {"ibeam", XC_xterm}};
    unsigned glyph = 0;
    for (const auto& shape : shapes)
        glyph = std::strcmp(shape.name, name) == 0 ? shape.glyph : glyph;
    if (glyph == 0)
        return 1;
    XSetWindowAttributes attributes = {};
    attributes.override_redirect = True;
    attributes.cursor = XCreateFontCursor(display, glyph);
    const Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, kShapeSide, kShapeSide, 0,
                                        CopyFromParent, InputOutput, CopyFromParent,
                                        CWOverrideRedirect | CWCursor, &attributes);
    XMapRaised(display, window);
    XSync(display, False);
    XWarpPointer(display, None, window, 0, 0, 0, 0, kShapeSide / 2, kShapeSide / 2);
    XSync(display, False);
    const int status = PrintCursor(display);
    XDestroyWindow(display, window);
    XSync(display, False);
    return status;
}

int WatchKeys(Display* display, Window window, int releases)
{
    // Repeats come as presses alone, as the window's own client sees them.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask);
    XSync(display, False);
    std::printf("watching\n");
    std::fflush(stdout);
    int released = 0;
    while (released < releases)
    {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != KeyPress && event.type != KeyRelease)
            continue;
        const KeySym sym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(event.xkey.keycode), 0, 0);
        const char* name = XKeysymToString(sym);
        std::printf("%s %s\n", event.type == KeyPress ? "press" : "release", name ? name : "?");
        std::fflush(stdout);
        released += event.type == KeyRelease ? 1 : 0;
    }
    return 0;
}

int MapKeysym(Display* display, const char* name)
{
    const KeySym wanted = XStringToKeysym(name);
    int first = 0, last = 0, perCode = 0;
    XDisplayKeycodes(display, &first, &last);
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &perCode);
    if (wanted == NoSymbol || !map)
        return 1;
    // The highest key without a symbol.
    int code = 0;
    for (int c = last; c >= first && code == 0; --c)
    {
        bool empty = true;
        for (int i = 0; i < perCode; ++i)
            empty = empty && map[(c - first) * perCode + i] == NoSymbol;
        code = empty ? c : 0;
    }
    XFree(map);
    if (code == 0)
        return 1;
    KeySym symbols[1] = {wanted};
    XChangeKeyboardMapping(display, code, 1, symbols, 1);
    XSync(display, False);
    std::printf("%d\n", code);
    return 0;
}
} // namespace

int main(int count, char** arguments)
{
    alarm(kBoundSeconds);
    Display* display = XOpenDisplay(nullptr);
    if (!display || count < 2)
        return 1;
    int status = 1;
    if (std::strcmp(arguments[1], "cursor") == 0)
        status = PrintCursor(display);
    else if (std::strcmp(arguments[1], "shape") == 0 && count == 3)
        status = PrintShape(display, arguments[2]);
    else if (std::strcmp(arguments[1], "keys") == 0 && count == 4)
        status = WatchKeys(display, std::strtoul(arguments[2], nullptr, 0), std::atoi(arguments[3]));
    else if (std::strcmp(arguments[1], "map") == 0 && count == 3)
        status = MapKeysym(display, arguments[2]);
    XCloseDisplay(display);
    return status;
}
