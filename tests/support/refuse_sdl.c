// Preloaded into zu by the start-up tests: SDL refuses the window (ZU_REFUSE=window)
// or the renderer (ZU_REFUSE=renderer), as on a desktop without a usable GL.
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

static int refused(const char* what) {
    const char* r = getenv("ZU_REFUSE");
    if (!r || strcmp(r, what) != 0) return 0;
    SDL_SetError("refused by the test");
    return 1;
}

SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
    SDL_Window* (*real)(const char*, int, int, int, int, Uint32) =
        (SDL_Window * (*)(const char*, int, int, int, int, Uint32)) dlsym(RTLD_NEXT, __func__);
    return refused("window") ? NULL : real(title, x, y, w, h, flags);
}

SDL_Renderer* SDL_CreateRenderer(SDL_Window* window, int index, Uint32 flags) {
    SDL_Renderer* (*real)(SDL_Window*, int, Uint32) =
        (SDL_Renderer * (*)(SDL_Window*, int, Uint32)) dlsym(RTLD_NEXT, __func__);
    return refused("renderer") ? NULL : real(window, index, flags);
}
