# add_versioned_binary(<target> OUTPUT <path> VERSION <major.minor[.build[.revision]]>
#                      [DESCRIPTION <text>] [SOURCES <file>...])
# Builds <path> with a version resource. Its ending decides what it is: a program (.exe), a kernel
# driver (.sys) or a library (any other). A relative path starts at the current build folder.
# Programs and libraries need no sources; they then do nothing. The sources see the version as
# VERSION_MAJOR, VERSION_MINOR and VERSION_BUILD.
function(add_versioned_binary target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT;VERSION;DESCRIPTION" "SOURCES")
    cmake_path(ABSOLUTE_PATH arg_OUTPUT BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    cmake_path(GET arg_OUTPUT PARENT_PATH folder)
    cmake_path(GET arg_OUTPUT FILENAME file_name)
    cmake_path(GET arg_OUTPUT EXTENSION LAST_ONLY ending)

    string(REPLACE "." ";" numbers "${arg_VERSION}.0.0")
    list(POP_FRONT numbers major minor build revision)
    set(resource "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
    configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/versioned_binary.rc.in" "${resource}" @ONLY)

    if(NOT arg_SOURCES)
        set(arg_SOURCES "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/empty_program.c")
    endif()
    if(ending STREQUAL ".exe")
        add_executable(${target} ${arg_SOURCES} "${resource}")
    else()
        add_library(${target} MODULE ${arg_SOURCES} "${resource}")
    endif()
    set_target_properties(${target} PROPERTIES
        PREFIX "" OUTPUT_NAME "${file_name}" SUFFIX ""
        RUNTIME_OUTPUT_DIRECTORY "${folder}" LIBRARY_OUTPUT_DIRECTORY "${folder}")
    target_link_libraries(${target} PRIVATE project_options)
    target_link_options(${target} PRIVATE -s)
    target_compile_definitions(${target} PRIVATE
        VERSION_MAJOR=${major} VERSION_MINOR=${minor} VERSION_BUILD=${build})

    if(ending STREQUAL ".sys")
        # The kernel headers include each other by bare name.
        find_path(KERNEL_INCLUDE_DIR ntddk.h PATHS /include/ddk REQUIRED)
        target_include_directories(${target} SYSTEM PRIVATE "${KERNEL_INCLUDE_DIR}")
        # wdm.h and intrin.h both define these two, which C++ does not allow.
        target_compile_definitions(${target} PRIVATE
            __INTRINSIC_DEFINED_InterlockedBitTestAndSet
            __INTRINSIC_DEFINED_InterlockedBitTestAndReset)
        target_compile_options(${target} PRIVATE
            "$<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions;-fno-rtti>")
        target_link_options(${target} PRIVATE
            -nostdlib -Wl,--subsystem,native -Wl,--entry,DriverEntry -Wl,--exclude-all-symbols)
        target_link_libraries(${target} PRIVATE ntoskrnl)
    endif()
endfunction()
