#pragma once
// The image editor's library interface (libpixedit.so). A host starts an editor, sets its
// parameters, shows it, hears through EDN_SAVED on the peer bus when the user saved, and
// closes it again:
//   1. key = Load_Editor() or EditFile(notify, cookie, path, 0)
//   2. optionally the SetParam functions with that key
//   3. key = Update_Editor(key): the first show; from now on only this key works
//   4. another file in the same window: EditFile(notify, cookie, path2, key), SetParam...,
//      Update_Editor(key)
//   5. Unload_Editor(key, ask). Editors still open when the host ends are closed without a
//      prompt.
// Keys, windows and cookies are opaque pointer-sized numbers; 0 is never a key. Every window
// of the editors lives on one GUI thread: the host's QApplication thread, or, in a host
// without Qt, a thread of the library's own.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Posted to the notify window over the peer bus after each save: wParam the cookie; lParam 0
// after a save to the editor's own file, else the number of a block sent just before as
// WM_COPYDATA (data code = that number) holding the zero-terminated UTF-8 path of a new
// temporary BMP file, which then belongs to the receiver.
#define EDN_SAVED 0x8001

intptr_t EditDDB(intptr_t a, intptr_t b, intptr_t c, intptr_t d);
intptr_t EditDIB(intptr_t a, intptr_t b, intptr_t c, intptr_t d);
intptr_t EditFile(intptr_t notify, intptr_t cookie, const char* path, intptr_t editor);
intptr_t Load_Editor(void);
intptr_t Resume_Editor(intptr_t key);
intptr_t SetParam_ColorDepth(intptr_t key, int bits);
intptr_t SetParam_Flexibility(intptr_t key, int flag);
intptr_t SetParam_Interval(intptr_t key, int interval);
intptr_t SetParam_MaxSize(intptr_t key, int width, int height);
intptr_t Suspend_Editor(intptr_t key);
intptr_t Unload_Editor(intptr_t key, int ask);
intptr_t Update_Editor(intptr_t key);

#ifdef __cplusplus
}
#endif
