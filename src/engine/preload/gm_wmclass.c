/* Preloaded into a game's 32-bit runner: gives its windows our window class and icon, so that the
 * desktop groups the window with the translation's launcher entry. Only the two map calls are
 * interposed; everything else of Xlib stays the game's own. */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

/* The oldest dlsym, which every 32-bit glibc has: the loader refuses to start a program whose
 * preloaded library asks for a symbol version its glibc lacks, and the build machine's default
 * one is recent. */
__asm__(".symver dlsym,dlsym@GLIBC_2.0");

#define ICON_MAX_SIDE 128u

typedef int (*map_fn)(Display*, Window);
typedef int (*set_class_hint_fn)(Display*, Window, XClassHint*);
typedef Atom (*intern_atom_fn)(Display*, const char*, Bool);
typedef int (*change_property_fn)(Display*, Window, Atom, Atom, int, int, const unsigned char*,
                                  int);

static map_fn real_map_window;
static map_fn real_map_raised;
static set_class_hint_fn real_set_class_hint;
static intern_atom_fn real_intern_atom;
static change_property_fn real_change_property;

/* Width, height, then the pixels: the layout of _NET_WM_ICON. On i386 a format-32 item is one
 * 32-bit word, so the file's words go to the server unchanged. */
static uint32_t icon_buffer[2 + ICON_MAX_SIDE * ICON_MAX_SIDE];

static void look_up_real_functions(void) {
    if (real_map_window == NULL) real_map_window = (map_fn)dlsym(RTLD_NEXT, "XMapWindow");
    if (real_map_raised == NULL) real_map_raised = (map_fn)dlsym(RTLD_NEXT, "XMapRaised");
    if (real_set_class_hint == NULL)
        real_set_class_hint = (set_class_hint_fn)dlsym(RTLD_NEXT, "XSetClassHint");
    if (real_intern_atom == NULL)
        real_intern_atom = (intern_atom_fn)dlsym(RTLD_NEXT, "XInternAtom");
    if (real_change_property == NULL)
        real_change_property = (change_property_fn)dlsym(RTLD_NEXT, "XChangeProperty");
}

static void set_class(Display* display, Window window) {
    const char* name = getenv("GM_WM_CLASS");
    if (name == NULL || name[0] == '\0' || real_set_class_hint == NULL) return;
    XClassHint hint;
    hint.res_name = (char*)name;
    hint.res_class = (char*)name;
    real_set_class_hint(display, window, &hint);
}

static int read_icon(int fd) {
    uint32_t header[2];
    if (read(fd, header, sizeof header) != (ssize_t)sizeof header) return 0;
    if (header[0] < 1 || header[0] > ICON_MAX_SIDE || header[1] < 1 || header[1] > ICON_MAX_SIDE)
        return 0;
    size_t wanted = (size_t)header[0] * header[1] * 4u;
    size_t got = 0;
    unsigned char* pixels = (unsigned char*)(icon_buffer + 2);
    while (got < wanted) {
        ssize_t n = read(fd, pixels + got, wanted - got);
        if (n <= 0) return 0;
        got += (size_t)n;
    }
    icon_buffer[0] = header[0];
    icon_buffer[1] = header[1];
    return 1;
}

static void set_icon(Display* display, Window window) {
    const char* path = getenv("GM_WM_ICON");
    if (path == NULL || path[0] == '\0') return;
    if (real_intern_atom == NULL || real_change_property == NULL) return;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    if (read_icon(fd)) {
        Atom property = real_intern_atom(display, "_NET_WM_ICON", False);
        real_change_property(display, window, property, XA_CARDINAL, 32, PropModeReplace,
                             (const unsigned char*)icon_buffer,
                             (int)(icon_buffer[0] * icon_buffer[1] + 2u));
    }
    close(fd);
}

int XMapWindow(Display* display, Window window) {
    look_up_real_functions();
    set_class(display, window);
    set_icon(display, window);
    if (real_map_window == NULL) return 0;
    return real_map_window(display, window);
}

int XMapRaised(Display* display, Window window) {
    look_up_real_functions();
    set_class(display, window);
    set_icon(display, window);
    if (real_map_raised == NULL) return 0;
    return real_map_raised(display, window);
}
