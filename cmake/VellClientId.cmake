# The library's client identifier, which the device service knows it by: 32 lower-case hex
# digits, sent in the caller information at every login. One generated header carries it to
# the library and to the simulator, so both always agree.
#
#   cmake --preset release -DVELL_CLIENT_ID=0123456789abcdef0123456789abcdef
set(VELL_CLIENT_ID "522a02eb561cf6983b8c0d32fe3977b9" CACHE STRING
    "Client identifier of the library (32 lower-case hex digits) the device service knows")
if(NOT VELL_CLIENT_ID MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "VELL_CLIENT_ID must be 32 lower-case hex digits, not '${VELL_CLIENT_ID}'")
endif()
string(LENGTH "${VELL_CLIENT_ID}" vell_client_id_length)
if(NOT vell_client_id_length EQUAL 32)
  message(FATAL_ERROR "VELL_CLIENT_ID must be 32 lower-case hex digits, not '${VELL_CLIENT_ID}'")
endif()

set(VELL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vell_client_id.h.in
               ${VELL_GENERATED_DIR}/vell/client_id.h @ONLY)

# Link it to reach "vell/client_id.h".
add_library(vell_client_id INTERFACE)
target_include_directories(vell_client_id INTERFACE ${VELL_GENERATED_DIR})
