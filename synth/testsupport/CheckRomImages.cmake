# Fails unless LIBRARY holds the ROM image of version EXPECTED and no other (the images are
# local symbols kelRomImage<version>Data of the library's symbol table).
execute_process(COMMAND ${NM} --defined-only --format=posix ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "kelRomImage[0-9]+Data" images "${listing}")
list(REMOVE_DUPLICATES images)
list(SORT images)
if(NOT images STREQUAL "kelRomImage${EXPECTED}Data")
  message(FATAL_ERROR "${LIBRARY} holds the ROM images '${images}', expected only kelRomImage${EXPECTED}Data")
endif()
