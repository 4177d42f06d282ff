#pragma once
// What the processor offers beyond the instruction set the project is built for, asked once.
// Code with a faster form for such a processor calls this to choose it at run time.

namespace kel::base {

struct CpuFeatures {
    bool avx2 = false;  // 256-bit integer vectors (x86-64)
};

const CpuFeatures& cpuFeatures();

}  // namespace kel::base
