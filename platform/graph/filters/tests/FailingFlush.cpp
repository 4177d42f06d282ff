// Preloaded into kelgraph by KelgraphOutputTest and KelgraphFramesTest: every fdatasync and
// syncfs fails with EIO, as a disk that cannot take the data would make it, and a write at 3 MiB or later
// into a file waits (up to 10 s) until an fdatasync was tried, so the run cannot end before the flush of the
// growing output has been attempted.

#include <errno.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<bool> g_flushTried{false};

ssize_t writeAfterFlush(int fd, const void* data, size_t bytes, off_t offset) {
    if (offset >= (off_t(3) << 20))
        for (int i = 0; i < 10000 && !g_flushTried.load(); ++i) ::usleep(1000);
    return ::syscall(SYS_pwrite64, fd, data, bytes, offset);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int fdatasync(int) {
    g_flushTried = true;
    errno = EIO;
    return -1;
}

__attribute__((visibility("default"))) int syncfs(int) {
    errno = EIO;
    return -1;
}

__attribute__((visibility("default"))) ssize_t pwrite(int fd, const void* data, size_t bytes, off_t offset) {
    return writeAfterFlush(fd, data, bytes, offset);
}

__attribute__((visibility("default"))) ssize_t pwrite64(int fd, const void* data, size_t bytes,
                                                        off_t offset) {
    return writeAfterFlush(fd, data, bytes, offset);
}

}  // extern "C"
