// The reference for the start-up benchmark: the least a program must do to
// show the terrain. It opens a window like the main window (same caption,
// place, client size and GL attributes), compiles a 250 x 250 terrain into one
// display list with BuildMesh, sets the start camera, draws and swaps one
// frame, and exits. No synthesis, no boxes: the heights are a fixed pattern.
// Like the probe build it writes "frame <CLOCK_MONOTONIC ms>" on stderr just
// before the frame is drawn, so both are timed to the same point, and after
// it "lit <share>", the share of the picture that is not black.
#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "bench/MadeUpTerrain.h"
#include "core/Constants.h"
#include "terrain/Terrain.h"

namespace {

// The main window's client size: its dialog template's 279 x 175 units.
constexpr int kClientWidth = 419;
constexpr int kClientHeight = 284;
constexpr int kSide = kGridSamples;

// Write "<event> <CLOCK_MONOTONIC milliseconds>" to stderr, as the probe build does.
void PrintEvent(const char* event) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "%s %.3f\n", event,
                 static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6);
}

}  // namespace

int main() {
    SDL_SetMainReady();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 6);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_Window* window =
        SDL_CreateWindow("Orvenna", 0, 0, kClientWidth, kClientHeight, SDL_WINDOW_OPENGL);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
        return 1;
    }

    CTerrain terrain;
    MakeUpTerrain(terrain);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glEnable(GL_COLOR_MATERIAL);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_DEPTH_TEST);
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    terrain.BuildMesh();
    glEndList();

    const double eyeY = terrain.HeightAt(kSide / 2.0f, kSide / 2.0f) + kEyeHeight;
    glViewport(0, 0, kClientWidth, kClientHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, static_cast<double>(kClientWidth) / kClientHeight, 1.0, 2500.0);
    gluLookAt(0.0, eyeY, 0.0, kLookDistance * std::cos(1.5707963), eyeY,
              kLookDistance * std::sin(1.5707963), 0.0, 1.0, 0.0);
    glMatrixMode(GL_MODELVIEW);

    PrintEvent("frame");
    glClear(GL_DEPTH_BUFFER_BIT);
    glClear(GL_COLOR_BUFFER_BIT);
    glLoadIdentity();
    glCallList(list);
    glFlush();
    // After the timed point: how much of the picture the terrain covers, so
    // that the benchmark can tell a reference that drew nothing.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(kClientWidth) * kClientHeight * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kClientWidth, kClientHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    std::size_t lit = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 3) {
        if (pixels[i] | pixels[i + 1] | pixels[i + 2]) ++lit;
    }
    std::fprintf(stderr, "lit %.3f\n", static_cast<double>(lit) / (kClientWidth * kClientHeight));
    SDL_GL_SwapWindow(window);

    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
