# make_signer(<stem> <name>)
# Makes a signer of code called <name>: a private key <stem>.key and a certificate <stem>.pem that
# it signs itself. Each build folder makes its own, once, so that no one else holds the key and the
# builds that follow see the same certificate. One that goes missing is made anew.
function(make_signer stem name)
    if(NOT EXISTS "${stem}.key" OR NOT EXISTS "${stem}.pem")
        execute_process(COMMAND openssl genpkey -quiet -algorithm RSA -out "${stem}.key"
            COMMAND_ERROR_IS_FATAL ANY)
        # Written aside and then renamed, so that a certificate is there only with its whole key.
        execute_process(
            COMMAND openssl req -x509 -key "${stem}.key" -subj "/CN=${name}" -days 3650
                -out "${stem}.pem.part"
            COMMAND_ERROR_IS_FATAL ANY)
        file(RENAME "${stem}.pem.part" "${stem}.pem")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${stem}.key" "${stem}.pem")
endfunction()
