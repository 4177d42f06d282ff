/* A small host of libpixedit.so in plain C, as a host program outside the suite is written: it
 * loads the library by name, opens editors and then ends in the way its one argument names,
 * whatever it left open. Exit code 0 when every call answered as a host expects; a crash at the
 * end shows as a signal.
 *
 *   exit-open      an editor shown, another only loaded; exit() with both open
 *   return-open    an editor shown; main returns with it open
 *   unload-exit    EditFile and Update_Editor, Unload_Editor, then exit()
 *   dlclose-open   an editor shown; the library closed with dlclose, then exit()
 *   thread-open    editors opened from a second thread; the first thread exits
 */

#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef intptr_t (*LoadEditorFn)(void);
typedef intptr_t (*EditFileFn)(intptr_t, intptr_t, const char*, intptr_t);
typedef intptr_t (*UpdateEditorFn)(intptr_t);
typedef intptr_t (*UnloadEditorFn)(intptr_t, int);

static LoadEditorFn Load_Editor;
static EditFileFn EditFile;
static UpdateEditorFn Update_Editor;
static UnloadEditorFn Unload_Editor;

static int fail(const char* what) {
    fprintf(stderr, "exit host: %s\n", what);
    return 2;
}

static void* openFromThread(void* unused) {
    (void)unused;
    intptr_t key = Load_Editor();
    return (void*)(key ? Update_Editor(key) : 0);
}

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: exit-host LIBRARY MODE");
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) return fail(dlerror());
    Load_Editor = (LoadEditorFn)dlsym(library, "Load_Editor");
    EditFile = (EditFileFn)dlsym(library, "EditFile");
    Update_Editor = (UpdateEditorFn)dlsym(library, "Update_Editor");
    Unload_Editor = (UnloadEditorFn)dlsym(library, "Unload_Editor");
    if (!Load_Editor || !EditFile || !Update_Editor || !Unload_Editor) return fail("a function is missing");
    const char* mode = argv[2];

    if (strcmp(mode, "thread-open") == 0) {
        pthread_t thread;
        void* window = NULL;
        if (pthread_create(&thread, NULL, openFromThread, NULL) != 0) return fail("no thread");
        pthread_join(thread, &window);
        if (!window) return fail("no editor from the thread");
        exit(0);
    }
    if (strcmp(mode, "unload-exit") == 0) {
        intptr_t key = EditFile(0, 7, "/nonexistent/picture.bmp", 0);
        intptr_t window = key ? Update_Editor(key) : 0;
        if (!window) return fail("no editor");
        if (Unload_Editor(window, 0) != 1) return fail("not unloaded");
        exit(0);
    }
    intptr_t key = Load_Editor();
    intptr_t window = key ? Update_Editor(key) : 0;
    if (!window) return fail("no editor");
    if (strcmp(mode, "exit-open") == 0) {
        if (!Load_Editor()) return fail("no second editor");
        exit(0);
    }
    if (strcmp(mode, "return-open") == 0) return 0;
    if (strcmp(mode, "dlclose-open") == 0) {
        if (dlclose(library) != 0) return fail(dlerror());
        exit(0);
    }
    return fail("unknown mode");
}
