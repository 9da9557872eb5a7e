/* The yardstick of the start-up benchmark: the least an SDL2 program does to show a window of the
 * program's size. It opens a borderless 1180 x 740 window, centred, fills its surface once with
 * the program's window colour, presents it, and waits until it is told to quit.
 *
 * It starts SDL's video as the program does wherever that changes the time taken: the X11
 * driver chosen outright, the shared-memory frame buffer instead of one through OpenGL, and no
 * session bus for libdbus to launch when none is running. */

#include <SDL.h>
#include <locale.h>
#include <stdlib.h>

int main(void) {
    setlocale(LC_CTYPE, "C.UTF-8");
    if (getenv("DBUS_SESSION_BUS_ADDRESS") == NULL) {
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    }
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        return 1;
    }
    SDL_Window* window =
        SDL_CreateWindow("bare window", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1180, 740,
                         SDL_WINDOW_BORDERLESS);
    SDL_Surface* surface = window != NULL ? SDL_GetWindowSurface(window) : NULL;
    if (surface == NULL) {
        SDL_Quit();
        return 1;
    }
    SDL_FillRect(surface, NULL, SDL_MapRGB(surface->format, 0x09, 0x09, 0x0D));
    if (SDL_UpdateWindowSurface(window) != 0) {
        SDL_Quit();
        return 1;
    }
    SDL_Event event;
    while (SDL_WaitEvent(&event) == 1 && event.type != SDL_QUIT) {
    }
    SDL_Quit();
    return 0;
}
