// Preloaded into the program under test: every update of a window surface fails, with the
// window's size unchanged, as when the display's frame buffer is gone for good.
#include <SDL.h>

int SDL_UpdateWindowSurface(SDL_Window* window) {
    (void)window;
    return SDL_SetError("mise à jour refusée");
}
