/* A tiny 32-bit X11 client standing for a game's runner: it opens one window, maps it with
 * XMapWindow or XMapRaised (argv[1] "window" or "raised"), prints the window id and stays until it
 * is killed, so that xprop can read what the preload library set. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "cannot open display\n");
        return 1;
    }
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 64, 0, 0, 0);
    if (argc > 1 && strcmp(argv[1], "raised") == 0) {
        XMapRaised(display, window);
    } else {
        XMapWindow(display, window);
    }
    XSync(display, False);
    printf("0x%lx\n", (unsigned long)window);
    fflush(stdout);
    sleep(60);
    XCloseDisplay(display);
    return 0;
}
