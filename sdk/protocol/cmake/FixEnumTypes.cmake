# Gives every generated enum a fixed int32_t underlying type.
#
# Decoded enum fields keep any 32-bit value, also one the enum does not name; without a fixed
# underlying type such a value is undefined behaviour in C++. The step fails when the
# generator's output no longer has the expected shape, so a Thrift upgrade cannot silently
# skip it.
#
# Usage: cmake -DHEADER=<generated _types.h> -DEXPECTED=<number of enums> -P FixEnumTypes.cmake

if(NOT HEADER OR NOT EXPECTED)
  message(FATAL_ERROR "FixEnumTypes: HEADER and EXPECTED are required")
endif()

file(READ "${HEADER}" text)

set(plain "\n  enum type {\n")
set(fixed "\n  enum type : int32_t {\n")

string(REGEX MATCHALL "\n  enum [^\n]*\n" declarations "${text}")
list(LENGTH declarations declared)
string(REPLACE "${plain}" "" without_plain "${text}")
string(LENGTH "${text}" length_before)
string(LENGTH "${without_plain}" length_after)
string(LENGTH "${plain}" plain_length)
math(EXPR found "(${length_before} - ${length_after}) / ${plain_length}")

if(NOT found EQUAL EXPECTED OR NOT declared EQUAL EXPECTED)
  message(FATAL_ERROR "FixEnumTypes: ${HEADER} has ${declared} enum declarations, ${found} of "
                      "the form 'enum type {'; expected ${EXPECTED}. The Thrift generator's "
                      "output changed: update this step.")
endif()

string(REPLACE "${plain}" "${fixed}" text "${text}")
file(WRITE "${HEADER}" "${text}")
