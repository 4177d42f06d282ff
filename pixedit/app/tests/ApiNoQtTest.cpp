// The library's functions in a host without Qt, as a host program loads them: dlopen and the
// names. The first editor starts the library's own GUI thread, which makes the application
// while editors exist. The program has its own HOME and XDG_CONFIG_HOME, set before the library
// loads and kept to the end: that thread lives with the process and reads the environment.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "testsupport/ScratchDir.h"

// Qt's libraries are not built for ThreadSanitizer: the handing over of work inside them (its
// thread pool, its posted events) is invisible to it and shows as races within Qt.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so\nrace:libQt6Gui.so\nrace:libQt6Widgets.so\n";
}

namespace {

using kel::testsupport::ScratchDir;

struct Api {
    void* handle = nullptr;
    intptr_t (*EditDDB)(intptr_t, intptr_t, intptr_t, intptr_t);
    intptr_t (*EditDIB)(intptr_t, intptr_t, intptr_t, intptr_t);
    intptr_t (*EditFile)(intptr_t, intptr_t, const char*, intptr_t);
    intptr_t (*Load_Editor)();
    intptr_t (*Resume_Editor)(intptr_t);
    intptr_t (*SetParam_ColorDepth)(intptr_t, int);
    intptr_t (*SetParam_Flexibility)(intptr_t, int);
    intptr_t (*SetParam_Interval)(intptr_t, int);
    intptr_t (*SetParam_MaxSize)(intptr_t, int, int);
    intptr_t (*Suspend_Editor)(intptr_t);
    intptr_t (*Unload_Editor)(intptr_t, int);
    intptr_t (*Update_Editor)(intptr_t);
};

template <typename F>
void bind(void* handle, F& function, const char* name) {
    function = reinterpret_cast<F>(dlsym(handle, name));
    ASSERT_NE(function, nullptr) << name;
}

const Api& api() {
    static Api loaded = [] {
        static ScratchDir home{"pixedit-api"};
        setenv("HOME", home.path().string().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home.path() / "config").string().c_str(), 1);
        Api a;
        a.handle = dlopen(KEL_BINARY_DIR "/lib/libpixedit.so", RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(a.handle, nullptr) << dlerror();
        if (!a.handle) return a;
        bind(a.handle, a.EditDDB, "EditDDB");
        bind(a.handle, a.EditDIB, "EditDIB");
        bind(a.handle, a.EditFile, "EditFile");
        bind(a.handle, a.Load_Editor, "Load_Editor");
        bind(a.handle, a.Resume_Editor, "Resume_Editor");
        bind(a.handle, a.SetParam_ColorDepth, "SetParam_ColorDepth");
        bind(a.handle, a.SetParam_Flexibility, "SetParam_Flexibility");
        bind(a.handle, a.SetParam_Interval, "SetParam_Interval");
        bind(a.handle, a.SetParam_MaxSize, "SetParam_MaxSize");
        bind(a.handle, a.Suspend_Editor, "Suspend_Editor");
        bind(a.handle, a.Unload_Editor, "Unload_Editor");
        bind(a.handle, a.Update_Editor, "Update_Editor");
        return a;
    }();
    return loaded;
}

class ApiNoQtTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(api().handle, nullptr); }
    ScratchDir m_dir{"pixedit-api-files"};
};

TEST_F(ApiNoQtTest, OnlyTheTwelveFunctionsAreExported) {
    // Anything of the editor's own stays inside.
    EXPECT_EQ(dlsym(api().handle, "_ZN3kel7pixedit13CPixeditFrame4SaveEv"), nullptr);
    EXPECT_EQ(dlsym(api().handle, "_ZN3kel4peer7PeerBus7currentEv"), nullptr);
}

TEST_F(ApiNoQtTest, ZeroAndUnknownKeysFailAndTheStubsAnswerAsBefore) {
    const Api& a = api();
    for (intptr_t key : {intptr_t{0}, intptr_t{0x7777}}) {
        EXPECT_EQ(a.Update_Editor(key), 0);
        EXPECT_EQ(a.SetParam_Interval(key, 4), 0);
        EXPECT_EQ(a.SetParam_MaxSize(key, 10, 10), 0);
        EXPECT_EQ(a.SetParam_ColorDepth(key, 16), 0);
        EXPECT_EQ(a.SetParam_Flexibility(key, 1), 0);
        EXPECT_EQ(a.Unload_Editor(key, 1), 0);
    }
    EXPECT_EQ(a.EditDDB(1, 2, 3, 4), 0);
    EXPECT_EQ(a.EditDIB(1, 2, 3, 4), 0);
    EXPECT_EQ(a.Suspend_Editor(0x1234), 0x1234);
    EXPECT_EQ(a.Resume_Editor(0x4321), 0x4321);
}

TEST_F(ApiNoQtTest, TheFirstShowChangesTheKeyAndAClosedEditorAnswersNothing) {
    const Api& a = api();
    const intptr_t key = a.Load_Editor();
    ASSERT_NE(key, 0);
    EXPECT_EQ(a.SetParam_MaxSize(key, 40000, 10), key);
    EXPECT_EQ(a.SetParam_Interval(key, 0), key);
    const intptr_t window = a.Update_Editor(key);
    ASSERT_NE(window, 0);
    EXPECT_NE(window, key);
    EXPECT_EQ(a.Update_Editor(key), 0);
    EXPECT_EQ(a.Unload_Editor(key, 0), 0);
    EXPECT_EQ(a.Update_Editor(window), window);
    EXPECT_EQ(a.SetParam_ColorDepth(window, 16), window);
    EXPECT_EQ(a.Unload_Editor(window, 1), 1);  // unmodified: no prompt
    EXPECT_EQ(a.Update_Editor(window), 0);
    EXPECT_EQ(a.Unload_Editor(window, 0), 0);
}

TEST_F(ApiNoQtTest, EditFileWithAPathStartsAnEditorOfThatFile) {
    const Api& a = api();
    const intptr_t key = a.EditFile(0, 5, (m_dir.path() / "missing.bmp").c_str(), 0);
    ASSERT_NE(key, 0);
    const intptr_t window = a.Update_Editor(key);
    ASSERT_NE(window, 0);
    // Another file for the same window: stored, the key stays.
    EXPECT_EQ(a.EditFile(0, 6, (m_dir.path() / "other.bmp").c_str(), window), window);
    EXPECT_EQ(a.Update_Editor(window), window);
    EXPECT_EQ(a.Unload_Editor(window, 0), 1);
}

// Threads: callers on several threads at once, each waiting for its own requests.
TEST_F(ApiNoQtTest, CallersOnSeveralThreadsEachGetTheirOwnEditors) {
    const Api& a = api();
    std::vector<std::thread> threads;
    std::vector<int> closed(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&a, &closed, t] {
            for (int i = 0; i < 5; ++i) {
                const intptr_t key = a.Load_Editor();
                const intptr_t window = key ? a.Update_Editor(key) : 0;
                if (window && a.SetParam_Interval(window, 2) == window && a.Unload_Editor(window, 0) == 1)
                    ++closed[static_cast<std::size_t>(t)];
            }
        });
    for (auto& thread : threads) thread.join();
    for (int count : closed) EXPECT_EQ(count, 5);
}

// Each cycle here also makes and ends the library's application (the host with Qt runs a
// thousand); a hundred show that nothing is left behind.
TEST_F(ApiNoQtTest, LoadAndUnloadCyclesLeaveNoEditor) {
    const Api& a = api();
    std::vector<intptr_t> keys;
    for (int i = 0; i < 100; ++i) {
        const intptr_t key = a.Load_Editor();
        ASSERT_NE(key, 0) << i;
        ASSERT_EQ(a.Unload_Editor(key, 1), 1) << i;
        if (i % 10 == 0) keys.push_back(key);
    }
    for (intptr_t key : keys) EXPECT_EQ(a.Update_Editor(key), 0);
}

}  // namespace
