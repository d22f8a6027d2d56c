# Runs the C example on a reference file: it must print the plain bytes.
execute_process(COMMAND ${PROGRAM} ${FILE} "correct horse" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "port=8080\n")
  message(FATAL_ERROR "example: exit ${rc}, printed \"${out}\"")
endif()
execute_process(COMMAND ${PROGRAM} ${FILE} "wrong horse" OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(rc EQUAL 0 OR NOT out STREQUAL "" OR NOT err MATCHES "The password is wrong")
  message(FATAL_ERROR "example with a wrong password: exit ${rc}, printed \"${out}\", \"${err}\"")
endif()
