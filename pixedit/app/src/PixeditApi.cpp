// The library's functions and the editors behind them. Every editor window lives on one GUI
// thread: the host's QApplication thread (calls from it run at once, calls from other threads
// are queued there and waited for), or in a host without Qt a thread of the library's own that
// makes a QApplication while editors exist. Keys are numbers from a counter: the editor's until
// its first show, then its window's. A host that ends with editors open, whatever it closed
// before, has them closed without a prompt before the process's static objects go: the library's
// own thread then ends too.

#include "pixedit/PixeditApi.h"

#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "pixeditapp/PixeditFrameWindow.h"
#include "pixeditui/CNewImageDlgWidget.h"

namespace kel::pixedit {
namespace {

// The editor's record: what the host stored for the next show, and its window.
struct CPixeditThread {
    std::mutex m_lock;
    std::string path;
    EditorParams params;
    NewImageChoice newImage{100, 100, 256};
    std::int32_t m_nPending = 0;
    // GUI thread only.
    CPixeditFrameWindow* window = nullptr;
    std::intptr_t key = 0;
    bool shown = false;
};

std::mutex g_registryLock;
std::map<std::intptr_t, std::shared_ptr<CPixeditThread>> g_registry;
std::atomic<std::intptr_t> g_nextKey{0x1000};
int g_editorCount = 0;  // GUI thread only

std::shared_ptr<CPixeditThread> lookup(std::intptr_t key) {
    if (key == 0) return nullptr;
    std::lock_guard lock(g_registryLock);
    auto found = g_registry.find(key);
    return found == g_registry.end() ? nullptr : found->second;
}

// ---- The GUI thread

struct Request {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    std::intptr_t result = 0;
    void finish(std::intptr_t value) {
        std::lock_guard guard(lock);
        if (finished) return;
        finished = true;
        result = value;
        done.notify_all();
    }
    std::intptr_t wait() {
        std::unique_lock guard(lock);
        done.wait(guard, [this] { return finished; });
        return result;
    }
};

// The library's own GUI thread, for hosts without Qt.
struct OwnGuiThread {
    std::mutex lock;
    std::condition_variable wake;
    // Told when the application goes back into service or is gone.
    std::condition_variable settled;
    bool appAlive = false;
    // The last editor has gone and the application's loop was told to end: until it runs again
    // or is gone, a caller must not take it for settled.
    bool closing = false;
    std::deque<std::function<void()>> queue;
    QApplication* app = nullptr;  // set while requests go through its event loop
    std::thread::id threadId;
    bool started = false;
    // The process is ending: the thread closes its editors, deletes its application and ends;
    // no request runs any more.
    bool stopping = false;
    std::thread thread;
};
OwnGuiThread& own() {
    static OwnGuiThread* thread = new OwnGuiThread;  // lives with the process: no exit-time teardown
    return *thread;
}
QApplication* g_ownApplication = nullptr;  // the own thread's only

void closeEveryEditor();

void ownLoop() {
    OwnGuiThread& o = own();
    static int argc = 1;
    static char name[] = "pixedit";
    static char* argv[] = {name, nullptr};
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock guard(o.lock);
            o.wake.wait(guard, [&] { return !o.queue.empty() || o.stopping; });
            if (o.stopping) {
                // Their callers get 0 (the requests' guards).
                o.queue.clear();
                return;
            }
            job = std::move(o.queue.front());
            o.queue.pop_front();
        }
        if (!g_ownApplication) {
            std::lock_guard guard(o.lock);
            g_ownApplication = new QApplication(argc, argv);
            QApplication::setQuitOnLastWindowClosed(false);
            o.app = g_ownApplication;
            o.appAlive = true;
        }
        job();
        while (g_ownApplication) {
            if (g_editorCount > 0) QApplication::exec();
            {
                std::lock_guard guard(o.lock);
                o.app = nullptr;
            }
            // Requests queued before the switch still run here.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            for (;;) {
                std::function<void()> next;
                {
                    std::lock_guard guard(o.lock);
                    if (o.queue.empty()) break;
                    next = std::move(o.queue.front());
                    o.queue.pop_front();
                }
                next();
            }
            bool stopping = false;
            {
                std::lock_guard guard(o.lock);
                stopping = o.stopping;
            }
            if (stopping) closeEveryEditor();
            if (g_editorCount > 0) {
                {
                    std::lock_guard guard(o.lock);
                    // What was queued since the queue was last looked at goes through the loop.
                    for (auto& queued : o.queue)
                        QMetaObject::invokeMethod(g_ownApplication, queued, Qt::QueuedConnection);
                    o.queue.clear();
                    o.app = g_ownApplication;
                    o.closing = false;
                }
                o.settled.notify_all();
                continue;
            }
            delete g_ownApplication;
            g_ownApplication = nullptr;
            {
                std::lock_guard guard(o.lock);
                o.appAlive = false;
                o.closing = false;
            }
            o.settled.notify_all();
        }
    }
}

void endEditorsAtExit();

// Watches the end of a thread that called the library: when it is the process's main thread, the
// process is ending (exit() or a return from main), and this runs before any static object goes.
struct ExitWatch {
    void touch() {}
    ~ExitWatch() {
        if (::gettid() == ::getpid()) endEditorsAtExit();
    }
};

void watchExit() {
    thread_local ExitWatch watch;
    watch.touch();
}

// The main thread is watched from the load on (a host that loads the library there and calls it
// from another thread only).
const bool g_mainThreadWatched = [] {
    if (::gettid() == ::getpid()) watchExit();
    return true;
}();

// Runs fn on the GUI thread and returns its result; 0 when it could not run (the GUI thread
// went, or none is there for a request that needs no new editor).
std::intptr_t runOnGui(std::function<std::intptr_t()> fn, bool mayStart) {
    OwnGuiThread& o = own();
    QCoreApplication* hostApp = nullptr;
    bool onGuiThread = false;
    watchExit();
    {
        // The host's application is looked for only until the library's own thread exists (which
        // makes its application under this lock).
        std::lock_guard lock(o.lock);
        if (o.stopping) return 0;
        if (!o.started) {
            hostApp = QCoreApplication::instance();
            if (!hostApp) {
                if (!mayStart) return 0;
                o.started = true;
                o.thread = std::thread(ownLoop);
                o.threadId = o.thread.get_id();
                // Also for a process that ends on a thread that never called the library.
                std::atexit(endEditorsAtExit);
            }
        }
        onGuiThread = std::this_thread::get_id() == o.threadId;
    }
    if (hostApp) {
        if (QThread::currentThread() == hostApp->thread()) return fn();
        auto request = std::make_shared<Request>();
        // The guard ends the wait with 0 when the call is dropped unrun (the application went).
        std::shared_ptr<void> guard(nullptr, [request](void*) { request->finish(0); });
        QMetaObject::invokeMethod(
            hostApp, [request, guard, fn] { request->finish(fn()); }, Qt::QueuedConnection);
        guard.reset();
        return request->wait();
    }
    if (onGuiThread) return fn();
    auto request = std::make_shared<Request>();
    std::shared_ptr<void> guard(nullptr, [request](void*) { request->finish(0); });
    std::function<void()> job = [request, guard, fn] { request->finish(fn()); };
    {
        std::lock_guard lock(o.lock);
        if (o.app) {
            QMetaObject::invokeMethod(o.app, job, Qt::QueuedConnection);
        } else {
            o.queue.push_back(job);
            o.wake.notify_one();
        }
    }
    guard.reset();
    job = nullptr;
    const std::intptr_t result = request->wait();
    // When the call ended the last editor, the application goes before the caller goes on: a host
    // that exits right after must not meet it half torn down on this library's thread. A call
    // that did not goes on at once or after the loop's turn between two runs of the application.
    std::unique_lock lock(o.lock);
    o.settled.wait(lock, [&o] { return !o.closing && (o.app != nullptr || !o.appAlive); });
    return result;
}

// ---- Editors (GUI thread)

void unregisterEditor(CPixeditThread& record) {
    {
        std::lock_guard lock(g_registryLock);
        g_registry.erase(record.key);
    }
    record.window = nullptr;
    if (--g_editorCount == 0 && g_ownApplication) {
        {
            std::lock_guard lock(own().lock);
            own().closing = true;
        }
        QCoreApplication::exit(0);
    }
}

// Closes every editor without a prompt (GUI thread).
void closeEveryEditor() {
    std::vector<std::shared_ptr<CPixeditThread>> records;
    {
        std::lock_guard lock(g_registryLock);
        for (auto& [key, record] : g_registry) records.push_back(record);
    }
    for (auto& record : records) {
        CPixeditFrameWindow* window = record->window;
        if (!window) continue;
        window->onCloseRequest = nullptr;
        unregisterEditor(*record);
        delete window;
    }
}

// The host's application closes the editors when it goes: its windows must not outlive it.
void closeEditorsWithHostApplication() {
    static QCoreApplication* registeredWith = nullptr;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == registeredWith) return;
    registeredWith = app;
    qAddPostRoutine([] {
        registeredWith = nullptr;
        closeEveryEditor();
    });
}

std::intptr_t createEditor(std::shared_ptr<CPixeditThread> record) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "pixedit: the host's application has no widgets; no editor can start\n");
        return 0;
    }
    if (!g_ownApplication) closeEditorsWithHostApplication();
    auto* window = new CPixeditFrameWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    record->window = window;
    record->key = g_nextKey.fetch_add(0x10);
    std::weak_ptr<CPixeditThread> weak = record;
    window->onCloseRequest = [weak, window] {
        auto rec = weak.lock();
        if (!window->frame().QueryClose(true)) return false;
        if (rec) unregisterEditor(*rec);
        return true;
    };
    ++g_editorCount;
    {
        std::lock_guard lock(record->m_lock);
        record->m_nPending += 2;
    }
    std::lock_guard lock(g_registryLock);
    g_registry[record->key] = record;
    return record->key;
}

bool closeEditor(CPixeditThread& record, bool ask) {
    CPixeditFrameWindow* window = record.window;
    if (!window) return true;
    if (window->frame().IsBusy()) {
        window->BringToFront();
        return false;
    }
    if (!window->frame().QueryClose(ask)) return false;
    window->onCloseRequest = nullptr;
    unregisterEditor(record);
    // Requests run from the event loop, never inside the window's own handlers: it can go now
    // (a later deletion would wait for an event loop that the library's own thread may not
    // run again).
    delete window;
    return true;
}

std::optional<NewImageChoice> askNewImage(std::int32_t presetWidth, std::int32_t presetHeight) {
    const int maxSize[2] = {256, 256};
    const int interval = 1;
    CNewImageDlgWidget dialog(std::span<const int, 2>(maxSize), interval);
    dialog.dialog().presetWidth = presetWidth;
    dialog.dialog().presetHeight = presetHeight;
    if (dialog.DoModal() != QDialog::Accepted) return std::nullopt;
    return NewImageChoice{dialog.dialog().width, dialog.dialog().height, dialog.dialog().colorCount};
}

void storeEditFile(CPixeditThread& record, std::intptr_t notify, std::intptr_t cookie,
                   const std::string& path, const std::optional<NewImageChoice>& choice) {
    std::lock_guard lock(record.m_lock);
    ++record.m_nPending;
    record.path = path;
    record.params = EditorParams{0, 0, 1, 0, 0, notify, cookie};
    if (choice) record.newImage = *choice;
}

std::intptr_t showEditor(CPixeditThread& record) {
    CPixeditFrameWindow* window = record.window;
    if (!window) return 0;
    CPixeditFrame& frame = window->frame();
    if (frame.IsBusy()) {
        window->BringToFront();
        return record.key;
    }
    if (record.shown && frame.image().IsImageModified()) {
        window->BringToFront();
        if (!frame.AskSaveChanges()) return record.key;
        if (!lookup(record.key)) return 0;
    }
    std::string path;
    EditorParams params;
    NewImageChoice newImage;
    {
        std::lock_guard lock(record.m_lock);
        path = record.path;
        params = record.params;
        newImage = record.newImage;
        if (record.m_nPending > 0) --record.m_nPending;
    }
    frame.LoadEditor(path, params, newImage);
    if (!record.shown) {
        record.shown = true;
        std::lock_guard lock(g_registryLock);
        auto entry = g_registry.extract(record.key);
        record.key = g_nextKey.fetch_add(0x10);
        entry.key() = record.key;
        g_registry.insert(std::move(entry));
    }
    window->show();
    window->BringToFront();
    return record.key;
}

template <typename Store>
std::intptr_t setParam(std::intptr_t key, Store store) {
    if (key == 0) return 0;
    return runOnGui(
        [key, store] {
            auto record = lookup(key);
            if (!record || !record->window) return std::intptr_t{0};
            if (record->window->frame().IsBusy()) {
                record->window->BringToFront();
                return record->key;
            }
            std::lock_guard lock(record->m_lock);
            store(record->params);
            return key;
        },
        false);
}

// The end of the process (the main thread's end, or exit's handlers): the editors are closed and
// the library's own thread ends before any static object of the process goes.
void endEditorsAtExit() {
    static std::atomic<bool> ended{false};
    if (ended.exchange(true)) return;
    OwnGuiThread& o = own();
    std::unique_lock lock(o.lock);
    // In a host with Qt the editors go with its application (closeEditorsWithHostApplication): an
    // exit while it lives may come from inside one of their handlers (a dialog's loop), where no
    // window may go.
    if (!o.started) return;
    // Ended from one of the editors' own handlers: nothing can be waited for.
    if (std::this_thread::get_id() == o.threadId) return;
    o.stopping = true;
    if (o.appAlive) {
        // Every event loop of the thread ends, a dialog's over an editor too (and none starts
        // again): the thread closes the editors once all their handlers have returned.
        std::function<void()> job = [] { QCoreApplication::exit(0); };
        if (o.app)
            QMetaObject::invokeMethod(o.app, job, Qt::QueuedConnection);
        else
            o.queue.push_back(job);
    }
    o.wake.notify_one();
    lock.unlock();
    if (o.thread.joinable()) o.thread.join();
}

}  // namespace
}  // namespace kel::pixedit

using namespace kel::pixedit;

extern "C" {

intptr_t EditDDB(intptr_t, intptr_t, intptr_t, intptr_t) {
    std::lock_guard lock(g_registryLock);
    return 0;
}

intptr_t EditDIB(intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
    return EditDDB(a, b, c, d);
}

intptr_t Load_Editor(void) {
    return runOnGui([] { return createEditor(std::make_shared<CPixeditThread>()); }, true);
}

intptr_t EditFile(intptr_t notify, intptr_t cookie, const char* path, intptr_t editor) {
    const std::string file = path ? path : "";
    return runOnGui(
        [=] {
            if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return createEditor(nullptr);
            if (auto record = lookup(editor); record && record->window) {
                if (record->window->frame().IsBusy()) {
                    record->window->BringToFront();
                    return record->key;
                }
                std::optional<NewImageChoice> choice;
                if (file.empty()) {
                    NewImageChoice preset;
                    {
                        std::lock_guard lock(record->m_lock);
                        preset = record->newImage;
                    }
                    choice = askNewImage(preset.width, preset.height);
                    if (!choice) return std::intptr_t{0};
                }
                storeEditFile(*record, notify, cookie, file, choice);
                return record->key;
            }
            std::optional<NewImageChoice> choice;
            if (file.empty()) {
                choice = askNewImage(100, 100);
                if (!choice) return std::intptr_t{0};
            }
            auto record = std::make_shared<CPixeditThread>();
            storeEditFile(*record, notify, cookie, file, choice);
            return createEditor(record);
        },
        true);
}

intptr_t Resume_Editor(intptr_t key) {
    return key;
}
intptr_t Suspend_Editor(intptr_t key) {
    return key;
}

intptr_t SetParam_ColorDepth(intptr_t key, int bits) {
    return setParam(key, [bits](EditorParams& p) { p.colourDepth = bits; });
}

intptr_t SetParam_Flexibility(intptr_t key, int flag) {
    return setParam(key, [flag](EditorParams& p) { p.flexibility = flag; });
}

intptr_t SetParam_Interval(intptr_t key, int interval) {
    return setParam(key, [interval](EditorParams& p) { p.interval = interval; });
}

intptr_t SetParam_MaxSize(intptr_t key, int width, int height) {
    return setParam(key, [width, height](EditorParams& p) {
        p.maxWidth = std::max(width, 0);
        p.maxHeight = std::max(height, 0);
    });
}

intptr_t Update_Editor(intptr_t key) {
    if (key == 0) return 0;
    return runOnGui(
        [key] {
            auto record = lookup(key);
            return record ? showEditor(*record) : std::intptr_t{0};
        },
        false);
}

intptr_t Unload_Editor(intptr_t key, int ask) {
    if (key == 0) return 0;
    return runOnGui(
        [key, ask] {
            auto record = lookup(key);
            if (!record) return std::intptr_t{0};
            return std::intptr_t{closeEditor(*record, ask != 0) ? 1 : 0};
        },
        false);
}

}  // extern "C"
