// The source of kel_test_pch (cmake/KelHelpers.cmake), the target that compiles
// cmake/TestPrecompiled.h for the test programs; it has no code of its own.
