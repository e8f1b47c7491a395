// Message boxes drawn by GTK 3, shown from GTK's own thread.
//
// GTK and the libraries it loads cost some 75 ms before a first box can come
// up (loading, gtk_init_check, theme, icons, fonts), while the user-interface
// thread spends as long starting SDL's video and creating the main window.
// So GTK lives on a thread of its own, started with the application run: it
// loads libOrvennaBoxes.so (GtkBoxes.h) from the program's own directory
// while SDL opens its display, starts GTK there once SDL has (never while SDL
// opens its own: see RunApplication) and warms what the first box needs,
// then waits in GTK's main loop. A box asked for on the user-interface thread
// is handed over to that loop and waited for; GTK is never called from any
// other thread.
//
// A signal closes the box being shown, and ends the wait for a GTK that is
// still starting: no box comes up after a signal.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/GtkBoxes.h"
#include "platform/Internal.h"
#include "platform/Loader.h"

namespace {

// The image in a message box is 48 pixels at 96 dpi, as GTK's dialog size.
constexpr int kImageSizeAt96 = 48;
// Beside the caption, a title bar holds the window's icon and its buttons
// (openbox: icon, iconify, maximise, close) and their spacing, about this
// many pixels at 96 dpi.
constexpr int kTitleBarExtraAt96 = 120;

constexpr const char* kModuleName = "libOrvennaBoxes.so";

enum class GtkState { kStopped, kStarting, kRunning, kFailed };

// The module's entry points, resolved on GTK's thread before it reports
// kRunning; read elsewhere only after seeing that state under the mutex.
struct BoxesModule {
    OrvennaBoxesStartFn start = nullptr;
    OrvennaBoxesRunFn run = nullptr;
    OrvennaBoxesPostFn post = nullptr;
    OrvennaBoxesQuitFn quit = nullptr;
    OrvennaBoxesInterruptFn interrupt = nullptr;
    OrvennaBoxesShowFn show = nullptr;
};

// A box handed to GTK's thread; it lives on the asking thread's stack until
// `done`.
struct BoxRequest {
    OrvennaBox box{};
    bool answered = false;
    bool done = false;
};

class CGtkThread {
public:
    // Start GTK's thread unless it runs or has run: it loads the module at
    // once, and starts GTK on the display only once Start has been called.
    void Load() {
        // Added before the thread exists, so that a signal during GTK's start
        // already ends a wait for it; outside the lock, which the hook takes
        // while the watcher holds the hooks' own.
        PlatformAddSignalHook(OnSignal);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_eState != GtkState::kStopped) return;
        m_eState = GtkState::kStarting;
        m_thread = std::thread(&CGtkThread::Main, this);
    }

    // Let GTK's thread open its display, with images sized for `dpi`; loads
    // the module first if Load has not.
    void Start(int dpi) {
        Load();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bDisplayOpen) return;
            m_bDisplayOpen = true;
            m_nDpi = dpi;
        }
        m_changed.notify_all();
    }

    // End GTK's loop and join its thread; boxes no longer come up.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_thread.joinable()) return;
            m_bStopping = true;
            if (m_eState == GtkState::kRunning) m_module.quit();
        }
        m_changed.notify_all();
        m_thread.join();
        PlatformRemoveSignalHook(OnSignal);
    }

    ~CGtkThread() { Stop(); }

    BoxOutcome Show(const char* text, const char* caption, unsigned type, unsigned long owner) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock,
                       [this] { return m_eState != GtkState::kStarting || PlatformInterrupted(); });
        if (PlatformInterrupted()) return BoxOutcome::kInterrupted;
        if (m_eState != GtkState::kRunning || m_bStopping) return BoxOutcome::kUnavailable;

        BoxRequest request;
        request.box.text = text;
        request.box.caption = caption;
        request.box.icon = kOrvennaBoxInformation;
        if ((type & 0xF0u) == kMbIconError) request.box.icon = kOrvennaBoxError;
        if ((type & 0xF0u) == kMbIconWarning) request.box.icon = kOrvennaBoxWarning;
        request.box.owner = owner;
        request.box.imagePixels = ScaleForDpi(kImageSizeAt96, m_nDpi);
        request.box.titleBarExtraPixels = ScaleForDpi(kTitleBarExtraAt96, m_nDpi);
        request.box.interrupted = [] { return PlatformInterrupted() ? 1 : 0; };
        m_pending = &request;
        m_module.post(ShowOnGtkThread, this);
        // A signal does not end this wait: GTK's loop is up and closes the
        // box at once, and the box must be gone before the caller goes on.
        m_changed.wait(lock, [&request] { return request.done; });
        return request.answered ? BoxOutcome::kAnswered : BoxOutcome::kInterrupted;
    }

private:
    void Main() {
        BoxesModule module = LoadModule();
        // GTK opens its display only after SDL has opened its own: see
        // RunApplication.
        int dpi = kDefaultDpi;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_bDisplayOpen || m_bStopping; });
            dpi = m_nDpi;
            if (m_bStopping) module = BoxesModule();
        }
        const bool started = module.start && module.start(ScaleForDpi(kImageSizeAt96, dpi)) != 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_module = module;
            m_eState = started ? GtkState::kRunning : GtkState::kFailed;
            // A stop asked while GTK was starting found no loop to end.
            if (started && m_bStopping) m_module.quit();
        }
        m_changed.notify_all();
        if (started) module.run();
    }

    // The module's entry points; all empty unless every one was found.
    static BoxesModule LoadModule() {
        BoxesModule module;
#ifdef ORVENNA_BOXES_LINKED
        module = {OrvennaBoxesStart, OrvennaBoxesRun,       OrvennaBoxesPost,
                  OrvennaBoxesQuit,  OrvennaBoxesInterrupt, OrvennaBoxesShow};
#else
        // Only from the program's own directory: see Loader.h.
        void* library = LoadLibraryBesideProgram(kModuleName);
        if (!library) return module;
        module.start =
            reinterpret_cast<OrvennaBoxesStartFn>(GetLibraryFunction(library, "OrvennaBoxesStart"));
        module.run =
            reinterpret_cast<OrvennaBoxesRunFn>(GetLibraryFunction(library, "OrvennaBoxesRun"));
        module.post =
            reinterpret_cast<OrvennaBoxesPostFn>(GetLibraryFunction(library, "OrvennaBoxesPost"));
        module.quit =
            reinterpret_cast<OrvennaBoxesQuitFn>(GetLibraryFunction(library, "OrvennaBoxesQuit"));
        module.interrupt = reinterpret_cast<OrvennaBoxesInterruptFn>(
            GetLibraryFunction(library, "OrvennaBoxesInterrupt"));
        module.show =
            reinterpret_cast<OrvennaBoxesShowFn>(GetLibraryFunction(library, "OrvennaBoxesShow"));
        const bool complete = module.start && module.run && module.post && module.quit &&
                              module.interrupt && module.show;
        if (!complete) module = BoxesModule();
#endif
        return module;
    }

    static int ShowOnGtkThread(void* self) {
        CGtkThread& thread = *static_cast<CGtkThread*>(self);
        BoxRequest* request = nullptr;
        OrvennaBoxesShowFn show = nullptr;
        {
            std::lock_guard<std::mutex> lock(thread.m_mutex);
            request = thread.m_pending;
            thread.m_pending = nullptr;
            show = thread.m_module.show;
        }
        const bool answered = show(&request->box) != 0;
        {
            std::lock_guard<std::mutex> lock(thread.m_mutex);
            request->answered = answered;
            request->done = true;
        }
        thread.m_changed.notify_all();
        return 0;  // G_SOURCE_REMOVE
    }

    // On the signal watcher's thread.
    static void OnSignal();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
    GtkState m_eState = GtkState::kStopped;
    bool m_bStopping = false;
    bool m_bDisplayOpen = false;  // Start has let GTK open its display
    int m_nDpi = kDefaultDpi;
    BoxesModule m_module;
    BoxRequest* m_pending = nullptr;
};

CGtkThread g_gtk;

void CGtkThread::OnSignal() {
    std::lock_guard<std::mutex> lock(g_gtk.m_mutex);
    if (g_gtk.m_eState == GtkState::kRunning) g_gtk.m_module.interrupt();
    g_gtk.m_changed.notify_all();
}

}  // namespace

void PlatformLoadGtk() { g_gtk.Load(); }

void PlatformStartGtk() { g_gtk.Start(PlatformScreenDpi()); }

void PlatformStopGtk() { g_gtk.Stop(); }

BoxOutcome PlatformGtkMessageBox(const char* text, const char* caption, unsigned type,
                                 unsigned long owner) {
    PlatformStartGtk();
    return g_gtk.Show(text, caption, type, owner);
}
