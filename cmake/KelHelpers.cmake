# Linked into every test program, compiled once for all (cmake/TestEnvironment.cpp).
# kel_tests: what the tree's tests need, the test programs "all" builds and the programs other
# tests run (kel_tests_run); a tree built only to run its tests builds that target alone.
if(KEL_BUILD_TESTS)
  add_library(kel_test_environment OBJECT ${CMAKE_SOURCE_DIR}/cmake/TestEnvironment.cpp)
  target_include_directories(kel_test_environment PRIVATE ${CMAKE_SOURCE_DIR}/testsupport/include)
  if(NOT TARGET kel_tests)
    add_custom_target(kel_tests)
  endif()
endif()

# _kel_test_compile_settings(<target>)
# The options and definitions every test program compiles with, and kel_test_pch with them.
function(_kel_test_compile_settings target)
  # In the instrumented trees a test file's compile is mostly optimisation of the code the test
  # macros and the headers make: -Og compiles it a third faster and the tests run as fast (the
  # libraries they test keep -O1). Without debug information in the sanitizer tree's test files:
  # a report there still names the test, and the libraries' lines.
  if(KEL_SANITIZE)
    target_compile_options(${target} PRIVATE -Og -g0)
  elseif(KEL_TSAN)
    target_compile_options(${target} PRIVATE -Og)
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 at -O2 takes the copy of a std::string built from a concatenation for a write past
    # the string's own 32 bytes, or into its 16-byte inline buffer, in about twenty test files
    # read with the precompiled header (its flow-based string warnings); the libraries and
    # programs keep these warnings.
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow
      -Wno-stringop-overread -Wno-restrict)
  endif()
  # Position-independent as a library: the precompiled header is only used with the code model
  # it was made with, and the test programs that use Qt compile that way for it anyway. The
  # programs still link as before (as position-independent executables, or in the sanitizer tree
  # at fixed addresses).
  if(KEL_TEST_PCH)
    target_compile_options(${target} PRIVATE -fPIC)
  endif()
  target_compile_definitions(${target} PRIVATE
    KEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KEL_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

# kel_test_pch: GoogleTest and the standard headers the tests use most (cmake/TestPrecompiled.h),
# compiled once a tree and read by every test program instead of the headers' text
# (KEL_TEST_PCH): each of a program's batches of files saves the second or so of parsing them, a
# third of a small program's compile. The compiler takes the header only where a compile's
# options are the header's own: every test program compiles with _kel_test_compile_settings, and a
# definition of a program or its libraries that the header does not read (a path, QT_CORE_LIB)
# does not matter. A header it cannot take is an error (-Winvalid-pch under KEL_WERROR), never a
# quiet fall back to the text. ccache caches these compiles too (its pch_defines sloppiness, set
# in CMakeLists.txt).
if(KEL_BUILD_TESTS AND KEL_TEST_PCH)
  add_library(kel_test_pch OBJECT EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/cmake/TestPrecompiled.cpp)
  set_target_properties(kel_test_pch PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(kel_test_pch PRIVATE GTest::gtest)
  _kel_test_compile_settings(kel_test_pch)
  target_precompile_headers(kel_test_pch PRIVATE ${CMAKE_SOURCE_DIR}/cmake/TestPrecompiled.h)
endif()

# kel_add_test(<name> SOURCES <files...> LIBS <targets...> [TSAN_SOURCES <files...>]
#              [PROPERTIES <test properties...>])
# One GoogleTest executable per module test folder; every TEST becomes a CTest case (with
# KEL_TESTS_BY_SUITE, every test suite), with the given CTest properties.
# TSAN_SOURCES: the ThreadSanitizer tree (KEL_TSAN) makes the program of these files alone, those
# holding the tests its test preset picks by name and what they need; the other files' tests run
# in the other trees only, and the tsan tree does not compile them.
function(kel_add_test name)
  if(NOT KEL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES;TSAN_SOURCES" ${ARGN})
  foreach(file IN LISTS T_TSAN_SOURCES)
    if(NOT file IN_LIST T_SOURCES)
      message(FATAL_ERROR "kel_add_test(${name}): TSAN_SOURCES names ${file}, not among SOURCES")
    endif()
  endforeach()
  if(KEL_TSAN AND T_TSAN_SOURCES)
    set(T_SOURCES ${T_TSAN_SOURCES})
  endif()
  # cmake/TestEnvironment.cpp makes the run's scratch folder (testsupport/ScratchDir.h).
  add_executable(${name} ${T_SOURCES} $<TARGET_OBJECTS:kel_test_environment>)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/testsupport/include)
  # Most of a test file's compile time goes to the code GoogleTest, the standard library and the
  # suite's headers make in it, the same in every file of a program: compiled a few files together
  # (KEL_UNITY_TESTS), a program makes that code once a batch. kel_tests_compiled_alone names files
  # that cannot join their program's batches.
  # KEL_UNITY_LIBS turns unity builds on for every target: a test program follows KEL_UNITY_TESTS.
  if(KEL_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  else()
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  endif()
  _kel_test_compile_settings(${name})
  if(KEL_TEST_PCH)
    target_precompile_headers(${name} REUSE_FROM kel_test_pch)
  endif()
  # A program left out by KEL_TEST_PROGRAMS is still defined (its folder may add to it) but
  # neither built by default nor run.
  if(KEL_TEST_PROGRAMS AND NOT name IN_LIST KEL_TEST_PROGRAMS)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  # The same for a program that carries none of KEL_TEST_LABELS among its LABELS.
  if(KEL_TEST_LABELS)
    set(labels)
    list(FIND T_PROPERTIES LABELS at)
    if(at GREATER -1)
      math(EXPR at "${at} + 1")
      list(LENGTH T_PROPERTIES count)
      if(at LESS count)
        list(GET T_PROPERTIES ${at} labels)
      endif()
    endif()
    set(wanted OFF)
    foreach(label IN LISTS KEL_TEST_LABELS)
      if(label IN_LIST labels)
        set(wanted ON)
      endif()
    endforeach()
    if(NOT wanted)
      set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
      return()
    endif()
  endif()
  add_dependencies(kel_tests ${name})
  if(KEL_TESTS_BY_SUITE)
    # One CTest case per test suite (cmake/KelTestSuites.cmake), listed when the program is
    # linked; until then the program's cases are missing, and one case says so.
    set(properties_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
    set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
    set(properties ENVIRONMENT "KEL_REGISTRY=${KEL_BUILD_REGISTRY}" ${T_PROPERTIES})
    file(WRITE ${properties_file} "set(kel_properties [==[${properties}]==])\n")
    file(WRITE ${include_file}
      "if(EXISTS [==[${suites_file}]==])\n"
      "  include([==[${suites_file}]==])\n"
      "else()\n"
      "  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])\n"
      "endif()\n")
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${name}> -D OUTPUT=${suites_file}
        -D PROPERTIES_FILE=${properties_file} -P ${CMAKE_SOURCE_DIR}/cmake/KelTestSuites.cmake
      BYPRODUCTS ${suites_file}
      VERBATIM)
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
    return()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    # One variable only: gtest_discover_tests splits a list value into properties of their
    # own. The sound and display settings come with the program (cmake/TestEnvironment.cpp).
    PROPERTIES ENVIRONMENT "KEL_REGISTRY=${KEL_BUILD_REGISTRY}"
      ${T_PROPERTIES})
endfunction()

# kel_add_fuzzer(<name> SOURCES <files...> LIBS <targets...>)
# A libFuzzer target, built only in the fuzz preset; scripts/fuzz runs every
# bin/fuzz_* for a bounded time. <name> must start with "fuzz_".
if(KEL_BUILD_FUZZ AND NOT TARGET fuzzers)
  add_custom_target(fuzzers)
endif()
function(kel_add_fuzzer name)
  if(NOT KEL_BUILD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  add_dependencies(fuzzers ${name})
endfunction()

# In the fuzz tree the fuzzer's coverage and the sanitizers are for the fuzz targets, the libraries
# they link and every shared library (the servers and plug-ins a target may load). The rest, the
# seed writers (seeds_*, see scripts/fuzz), the build's own tools (table and code generators,
# kelregister) and the test helpers only the seed writers link, is compiled without them and
# without optimisation, which take about half of its compile: it is not fuzzed, and writes the
# same files either way.
if(KEL_BUILD_FUZZ)
  function(_kel_fuzz_targets folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    foreach(subfolder IN LISTS folders)
      _kel_fuzz_targets(${subfolder})
      list(APPEND targets ${kel_fuzz_targets})
    endforeach()
    set(kel_fuzz_targets ${targets} PARENT_SCOPE)
  endfunction()
  # Adds <target> and the targets it links, directly or through other libraries, to `instrumented`.
  function(_kel_fuzz_instrument target)
    if(NOT TARGET ${target} OR target IN_LIST instrumented)
      return()
    endif()
    get_target_property(aliased ${target} ALIASED_TARGET)
    if(aliased)
      set(target ${aliased})
    endif()
    list(APPEND instrumented ${target})
    set(linked)
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(items ${target} ${property})
      if(items)
        list(APPEND linked ${items})
      endif()
    endforeach()
    foreach(item IN LISTS linked)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      _kel_fuzz_instrument(${item})
    endforeach()
    set(instrumented ${instrumented} PARENT_SCOPE)
  endfunction()
  function(_kel_fuzz_plain_compiles)
    _kel_fuzz_targets(${CMAKE_SOURCE_DIR})
    set(instrumented)
    foreach(target IN LISTS kel_fuzz_targets)
      get_target_property(type ${target} TYPE)
      if(target MATCHES "^fuzz_" OR type MATCHES "^(SHARED|MODULE)_LIBRARY$")
        _kel_fuzz_instrument(${target})
      endif()
    endforeach()
    foreach(target IN LISTS kel_fuzz_targets)
      get_target_property(type ${target} TYPE)
      get_target_property(imported ${target} IMPORTED)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$" AND NOT imported
         AND NOT target IN_LIST instrumented)
        set_property(TARGET ${target} APPEND PROPERTY COMPILE_OPTIONS -O0 -g0 -fno-sanitize=all)
      endif()
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _kel_fuzz_plain_compiles)
endif()

# kel_static_program(<program>)
# Links a command-line program as a static position-independent program (static PIE: loaded at a
# random address all the same): a run of a few milliseconds otherwise spends a large part of them
# having the loader map, relocate and start the shared C, maths and C++ runtimes and bind the
# program's references to them. The picture codecs and zlib come from their static archives
# (KEL_STATIC_PEERS, see kel_link_peers), and libraries with shared-only peers that such a program
# does not call leave them out of its link (KEL_STATIC_PIE, see kelraster). Plug-ins it loads still
# load, each with the shared runtimes of its own. Where lld does not link the tree, or a peer's
# archive is missing, only the C++ runtime is linked in. Either way the functions and data that
# nothing calls or reads are left out (--gc-sections): a sixth to a third less program, and a
# fifth to a third fewer addresses for the start to relocate. Not in the instrumented trees,
# whose sanitizer runtimes are shared and take the place of the C++ runtime's allocation
# functions.
function(kel_static_program program)
  if(KEL_SANITIZE OR KEL_TSAN OR KEL_BUILD_FUZZ)
    return()
  endif()
  target_link_options(${program} PRIVATE -Wl,--gc-sections)
  if(KEL_LLD AND KEL_PNG_ARCHIVE AND KEL_JPEG_ARCHIVE AND KEL_ZLIB_ARCHIVE)
    target_link_options(${program} PRIVATE -static-pie)
    set_target_properties(${program} PROPERTIES KEL_STATIC_PEERS ON KEL_STATIC_PIE ON)
  else()
    target_link_options(${program} PRIVATE -static-libstdc++ -static-libgcc)
    if(KEL_LLD)
      set_target_properties(${program} PROPERTIES KEL_STATIC_PEERS ON)
    endif()
  endif()
endfunction()

# The static archives of the peers kel_link_peers knows (Debian's libpng-dev,
# libjpeg62-turbo-dev and zlib1g-dev); one that is missing leaves its programs on the shared
# library.
find_library(KEL_PNG_ARCHIVE NAMES libpng16.a libpng.a)
find_library(KEL_JPEG_ARCHIVE NAMES libjpeg.a)
find_library(KEL_ZLIB_ARCHIVE NAMES libz.a)
mark_as_advanced(KEL_PNG_ARCHIVE KEL_JPEG_ARCHIVE KEL_ZLIB_ARCHIVE)

# kel_link_peers(<target> <PRIVATE|PUBLIC|INTERFACE> <PNG|JPEG|ZLIB>...)
# Links the peers' imported targets (PNG::PNG, JPEG::JPEG, ZLIB::ZLIB, found by the caller), or
# their static archives in a program that asks for them (KEL_STATIC_PEERS, set by
# kel_static_program): the choice is made for each program that links <target>, so that test
# programs and plug-ins keep the shared libraries. Every library such a program links names its
# peers here, so that the program does not link both forms of one.
function(kel_link_peers target scope)
  set(static $<BOOL:$<TARGET_PROPERTY:KEL_STATIC_PEERS>>)
  foreach(peer IN LISTS ARGN)
    if(peer STREQUAL "PNG")
      set(imported PNG::PNG)
      # libpng calls zlib and the maths library.
      set(archives ${KEL_PNG_ARCHIVE} ${KEL_ZLIB_ARCHIVE} m)
      set(have KEL_PNG_ARCHIVE AND KEL_ZLIB_ARCHIVE)
    elseif(peer STREQUAL "JPEG")
      set(imported JPEG::JPEG)
      set(archives ${KEL_JPEG_ARCHIVE})
      set(have KEL_JPEG_ARCHIVE)
    elseif(peer STREQUAL "ZLIB")
      set(imported ZLIB::ZLIB)
      set(archives ${KEL_ZLIB_ARCHIVE})
      set(have KEL_ZLIB_ARCHIVE)
    else()
      message(FATAL_ERROR "kel_link_peers: unknown peer ${peer}")
    endif()
    if(${have})
      # Compiling <target> itself reads the imported target's headers: the property is unset.
      target_link_libraries(${target} ${scope} "$<IF:${static},${archives},${imported}>")
    else()
      target_link_libraries(${target} ${scope} ${imported})
    endif()
  endforeach()
endfunction()

# kel_hot_code_first(<program>)
# Lays out the functions a command-line program runs in a typical job (cmake/hot-code.order,
# written by scripts/hot-code-order) together at the front of its code, in the order they are
# first run: a start and a build then touch a few dozen pages of code instead of some hundred
# scattered ones, each a fault in a fresh process. Only where lld links a normal tree; the
# libraries the functions come from are compiled for it with kel_hot_code_sections.
function(kel_hot_code_first program)
  if(KEL_LLD AND NOT KEL_SANITIZE AND NOT KEL_TSAN AND NOT KEL_BUILD_FUZZ)
    set(order ${CMAKE_SOURCE_DIR}/cmake/hot-code.order)
    # The program's own functions (main) are moved too.
    target_compile_options(${program} PRIVATE -ffunction-sections)
    target_link_options(${program} PRIVATE -Wl,--symbol-ordering-file=${order} -Wl,--no-warn-symbol-ordering)
    set_property(TARGET ${program} APPEND PROPERTY LINK_DEPENDS ${order})
  endif()
endfunction()

# kel_hot_code_sections(<library>...)
# Compiles each function of the libraries into a section of its own, so that kel_hot_code_first
# can move it. Not in the instrumented trees, whose programs are not ordered.
function(kel_hot_code_sections)
  if(NOT KEL_SANITIZE AND NOT KEL_TSAN AND NOT KEL_BUILD_FUZZ)
    foreach(library IN LISTS ARGN)
      target_compile_options(${library} PRIVATE -ffunction-sections)
    endforeach()
  endif()
endfunction()

# kel_tests_compiled_alone(<files...>)
# Test files that keep out of their program's combined compilation (KEL_UNITY_TESTS): each defines
# file-local helpers of the same names as another file of its program.
function(kel_tests_compiled_alone)
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# kel_tests_run(<programs...>)
# Programs a test (one not in a test program of kel_add_test) runs: built with kel_tests.
function(kel_tests_run)
  if(KEL_BUILD_TESTS)
    kel_later_dependencies(kel_tests ${ARGN})
  endif()
endfunction()

# kel_later_dependencies(<target> <needed...>)
# Makes <target> depend on each of the <needed> targets that the build defines, checked once every
# folder has been read: the programs and servers a test runs are often defined in folders read
# after the test's own, and a preset that leaves their module out defines none of them.
function(kel_later_dependencies target)
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _kel_defined_dependencies [[${target}]] ${ARGN})")
endfunction()
function(_kel_defined_dependencies target)
  foreach(needed IN LISTS ARGN)
    if(TARGET ${needed})
      add_dependencies(${target} ${needed})
    endif()
  endforeach()
endfunction()
