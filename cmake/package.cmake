# add_package(<target> FOLDER <path> PAYLOAD <folder or target> [VENDOR_CABINET <file>]
#             [DEPENDS <file or target>...])
# Builds <path>/quords_windows_x64.dll: the module with a payload behind it. PAYLOAD is a folder or
# a target of add_sample_payload.
function(add_package target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOLDER;PAYLOAD;VENDOR_CABINET" "DEPENDS")
    if(TARGET "${arg_PAYLOAD}")
        get_target_property(payload ${arg_PAYLOAD} PAYLOAD_FOLDER)
        get_target_property(parts ${arg_PAYLOAD} PAYLOAD_PARTS)
    else()
        cmake_path(ABSOLUTE_PATH arg_PAYLOAD OUTPUT_VARIABLE payload)
        file(GLOB parts CONFIGURE_DEPENDS "${payload}/*")
        # A file that goes away changes no time stamp that is left, but it changes this list.
        set(listing "${CMAKE_CURRENT_BINARY_DIR}/${target}_payload.txt")
        file(GENERATE OUTPUT "${listing}" CONTENT "${parts}")
        list(APPEND parts "${listing}")
    endif()

    set(tools "${PROJECT_SOURCE_DIR}/tools")
    set(output "${arg_FOLDER}/quords_windows_x64.dll")
    add_custom_command(OUTPUT "${output}"
        COMMAND "${tools}/pack" "$<TARGET_FILE:quords_module>" "${payload}" "${output}"
            ${arg_VENDOR_CABINET}
        DEPENDS quords_module "${tools}/pack" "${tools}/append-container"
            ${parts} ${arg_VENDOR_CABINET} ${arg_DEPENDS}
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS "${output}")
endfunction()

# add_cabinet(<target> OUTPUT <file> MEMBERS <file or target>...)
# Builds a cabinet, such as a vendor's, that holds each member under its file name.
function(add_cabinet target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT" "MEMBERS")
    foreach(member IN LISTS arg_MEMBERS)
        if(TARGET "${member}")
            set(member "$<TARGET_FILE:${member}>")
        endif()
        list(APPEND files "${member}")
    endforeach()
    add_custom_command(OUTPUT "${arg_OUTPUT}"
        COMMAND gcab --create --zip --nopath "${arg_OUTPUT}" ${files}
        WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
        DEPENDS ${arg_MEMBERS}
        VERBATIM)
    add_custom_target(${target} DEPENDS "${arg_OUTPUT}")
endfunction()
