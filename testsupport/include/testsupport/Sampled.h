#pragma once
// Compute-heavy tests (long renders, sweeps, corpora, comparisons with outside tools) check a
// sample in the sanitizer and unoptimised builds, which run many times slower, and the whole in
// the optimized build: their programs carry the `optimized` label, so that build runs them too.
//
//   #if KEL_TEST_SAMPLED          // or: testsupport::kSampled ? sample : whole
//   constexpr int kKeys[] = {48, 72};
//   #else
//   constexpr int kKeys[] = {36, 48, 60, 72, 84};
//   #endif

#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
#define KEL_TEST_SAMPLED 1
#else
#define KEL_TEST_SAMPLED 0
#endif

namespace kel::testsupport {

inline constexpr bool kSampled = KEL_TEST_SAMPLED != 0;

}  // namespace kel::testsupport
