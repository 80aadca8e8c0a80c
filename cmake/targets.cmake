# What all of the project's own code is compiled and linked with.
add_library(project_options INTERFACE)
target_include_directories(project_options INTERFACE
    "${PROJECT_SOURCE_DIR}"
    "${PROJECT_SOURCE_DIR}/include")
target_compile_definitions(project_options INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX)
target_compile_options(project_options INTERFACE
    "$<$<COMPILE_LANGUAGE:C,CXX>:-Wall;-Wextra;-Wshadow;-Wconversion;-Werror>"
    # `RECORD record{.cbSize = sizeof(record)}` is how a Windows record is meant to start.
    "$<$<COMPILE_LANGUAGE:C,CXX>:-Wno-missing-field-initializers>"
    # The log names source files, and must not name the machine that built them.
    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>")
target_link_options(project_options INTERFACE -static)

# add_component(<name> SOURCES <file>... [USES <target>...])
# One product folder as a static library. USES lists all that its files may include.
function(add_component name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;USES")
    add_library(${name} STATIC ${arg_SOURCES})
    target_link_libraries(${name} PUBLIC project_options ${arg_USES})
endfunction()
