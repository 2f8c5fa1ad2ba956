# Runs KOMUT with ARGS and passes when it exits non-zero with BEKLENEN in
# its standard error.
execute_process(COMMAND ${KOMUT} ${ARGS} RESULT_VARIABLE durum ERROR_VARIABLE hata OUTPUT_QUIET TIMEOUT 30)
if(durum EQUAL 0)
  message(FATAL_ERROR "expected a failure, got status 0")
endif()
if(NOT hata MATCHES "${BEKLENEN}")
  message(FATAL_ERROR "expected '${BEKLENEN}' in: ${hata}")
endif()
message(STATUS "failed as expected: ${hata}")
