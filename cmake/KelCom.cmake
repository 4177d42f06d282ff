# kel_add_com_server(<target> SOURCES <files...> [LIBS <targets...>])
# An in-process COM server: the shared object <target>.so in the build tree's lib
# folder. It links com, is compiled with hidden visibility and exports only
# DllGetClassObject, DllCanUnloadNow, DllRegisterServer and DllUnregisterServer (so
# every server keeps its own copy of the COM layer's state, its module lock count
# above all). After each build kelregister registers it into the build tree's registry
# (${KEL_BUILD_REGISTRY}), so tests and programs run from the build tree can create
# its classes.

set(KEL_COM_SERVER_EXPORTS ${CMAKE_BINARY_DIR}/com/ComServer.map)
file(CONFIGURE OUTPUT ${KEL_COM_SERVER_EXPORTS} CONTENT [[
{
  global:
    DllGetClassObject;
    DllCanUnloadNow;
    DllRegisterServer;
    DllUnregisterServer;
  local:
    *;
};
]])

function(kel_add_com_server target)
  cmake_parse_arguments(S "" "" "SOURCES;LIBS" ${ARGN})
  set(exports ${CMAKE_BINARY_DIR}/com/ComServer.map)
  add_library(${target} MODULE ${S_SOURCES})
  target_link_libraries(${target} PRIVATE com ${S_LIBS})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${exports})
  target_link_options(${target} PRIVATE "LINKER:--version-script=${exports}")
  # Unresolved symbols fail the link rather than the first load. Clang's sanitizer
  # runtimes live in the executable, so their builds leave the symbols open.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT KEL_BUILD_FUZZ)
    target_link_options(${target} PRIVATE "LINKER:-z,defs")
  endif()
  add_dependencies(${target} kelregister)
  # Leak reports of libraries that a server loads belong to that server's tests, not
  # to its build.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env KEL_REGISTRY=${KEL_BUILD_REGISTRY} ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:kelregister> $<TARGET_FILE:${target}>
    COMMENT "Registering ${target}"
    VERBATIM)
endfunction()
