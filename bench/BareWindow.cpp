// The reference for the start-up benchmark: the least a program must do to
// show the terrain. It opens a window like the main window (same caption,
// place, client size and GL attributes), compiles a 250 x 250 terrain into one
// display list with BuildMesh, sets the start camera, draws and swaps one
// frame, and exits. No synthesis, no boxes: the heights are a fixed pattern.
// Like the probe build it writes "frame <CLOCK_MONOTONIC ms>" on stderr just
// before the frame is drawn, so both are timed to the same point, and after
// it "lit <share>", the share of the picture that is not black.
//
// With --stay it does not exit after its frame but waits for events, as the
// least a program must do at rest: W, S, A and D step and turn the eye as the
// walk does ("walk <ms>"), each followed by its frame ("frame <ms>"); an
// exposed window is drawn again; SIGTERM or the close button end it. The
// frame-loop benchmark holds the program's rest and walk against it.
#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// The eye, as the start-up places it and the walk moves it.
struct Eye {
    double x = 0.0, z = 0.0, y = 0.0, heading = 90.0;
};

// Viewport and projection with the camera in the projection matrix, as the
// terrain view applies it.
void ApplyEye(const Eye& eye) {
    const double a = eye.heading * 0.017453292222222222;
    glViewport(0, 0, kClientWidth, kClientHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, static_cast<double>(kClientWidth) / kClientHeight, 1.0, 2500.0);
    gluLookAt(eye.x, eye.y, eye.z, eye.x + kLookDistance * std::cos(a), eye.y,
              eye.z + kLookDistance * std::sin(a), 0.0, 1.0, 0.0);
    glMatrixMode(GL_MODELVIEW);
}

// One frame of the terrain view.
void DrawFrame(GLuint list) {
    glClear(GL_DEPTH_BUFFER_BIT);
    glClear(GL_COLOR_BUFFER_BIT);
    glLoadIdentity();
    glCallList(list);
    glFlush();
}

// A walking key's step or turn; false for any other key.
bool Walk(Eye& eye, const CTerrain& terrain, SDL_Scancode key) {
    const float u = static_cast<float>((1250.0 + eye.x) / 10.0);
    const float v = static_cast<float>((1250.0 + eye.z) / 10.0);
    const double a = eye.heading * 0.017453292222222222;
    switch (key) {
        case SDL_SCANCODE_A: eye.heading -= 2.0; return true;
        case SDL_SCANCODE_D: eye.heading += 2.0; return true;
        case SDL_SCANCODE_W:
        case SDL_SCANCODE_S: {
            const double sign = key == SDL_SCANCODE_W ? 5.0 : -5.0;
            eye.x += sign * std::cos(a);
            eye.z += sign * std::sin(a);
            eye.y = terrain.HeightAt(u, v) + kEyeHeight;
            return true;
        }
        default: return false;
    }
}

// Events until the window is closed: each walking key drawn in a frame of its own.
void Stay(SDL_Window* window, const CTerrain& terrain, GLuint list, Eye eye) {
    SDL_Event e;
    while (SDL_WaitEvent(&e)) {
        if (e.type == SDL_QUIT) return;
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) return;
        const bool exposed = e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED;
        const bool walked = e.type == SDL_KEYDOWN && Walk(eye, terrain, e.key.keysym.scancode);
        if (!exposed && !walked) continue;
        if (walked) {
            PrintEvent("walk");
            ApplyEye(eye);
        }
        PrintEvent("frame");
        DrawFrame(list);
        SDL_GL_SwapWindow(window);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool stay = argc > 1 && std::strcmp(argv[1], "--stay") == 0;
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

    Eye eye;
    eye.y = terrain.HeightAt(kSide / 2.0f, kSide / 2.0f) + kEyeHeight;
    ApplyEye(eye);

    PrintEvent("frame");
    DrawFrame(list);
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
    if (stay) Stay(window, terrain, list, eye);

    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
