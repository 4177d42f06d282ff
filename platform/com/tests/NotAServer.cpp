// A shared library without the server entries.

extern "C" __attribute__((visibility("default"))) int kelNotAServer() {
    return 0;
}
