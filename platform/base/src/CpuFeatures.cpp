#include "base/CpuFeatures.h"

// The C library's header is written in C (its _Bool): GCC takes it in C++, clang does not.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define KEL_CPU_FEATURES_FROM_LIBC 1
#endif

namespace kel::base {

namespace {

// The C library has asked the processor already while the program was loaded; its answer costs
// no instruction of the processor's own. The compiler's __builtin_cpu_init would link a
// constructor that asks again in every program, a dozen trips to the hypervisor on a virtual
// machine, whether or not the program ever looks.
CpuFeatures detect() {
    CpuFeatures features;
#if defined(KEL_CPU_FEATURES_FROM_LIBC)
    features.avx2 = CPU_FEATURE_ACTIVE(AVX2);
#elif defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    features.avx2 = __builtin_cpu_supports("avx2") != 0;
#endif
    return features;
}

}  // namespace

const CpuFeatures& cpuFeatures() {
    static const CpuFeatures features = detect();
    return features;
}

}  // namespace kel::base
