# Imports the targets curl, mbedtls, tomcrypt, tommath and cjson, which scripts/libraries builds.
set(libraries_file "${PROJECT_SOURCE_DIR}/build/libraries/cmake/libraries.cmake")
if(NOT EXISTS "${libraries_file}")
    message(FATAL_ERROR "The third-party libraries are not built yet: run scripts/libraries.")
endif()
include("${libraries_file}")

# These call the kvl layer by name.
foreach(library mbedtls tomcrypt tommath cjson)
    target_link_libraries(${library} INTERFACE runtime)
endforeach()
