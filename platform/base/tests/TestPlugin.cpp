// A plug-in with one exported entry, loaded by the loader tests.

extern "C" __attribute__((visibility("default"))) int kelTestAdd(int a, int b) {
    return a + b;
}
