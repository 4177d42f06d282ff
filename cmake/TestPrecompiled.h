// The headers nearly every test file reads, compiled once a tree into the header every test
// program reuses (KEL_TEST_PCH, cmake/KelHelpers.cmake): GoogleTest and the standard headers
// the tests include most. Nothing of the suite's own: a test program's files and the
// definitions of its folder see every one of its headers as they are written.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>
