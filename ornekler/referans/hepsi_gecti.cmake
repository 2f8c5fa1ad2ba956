# Runs KOMUT (eklenti-dene in conformance or script mode) and passes when it
# exits with status 0 and its summary line says that every check or step
# passed: "N checks: N passed, 0 failed, 0 skipped, 0 warned" (a warning
# fails here too) or "N steps: N passed, 0 failed", N above zero. (A notification of
# the plugin may be printed after the summary.)
execute_process(COMMAND ${KOMUT} RESULT_VARIABLE durum OUTPUT_VARIABLE cikti ERROR_VARIABLE hata TIMEOUT 170)
set(hepsi "${cikti}${hata}")
if(NOT durum EQUAL 0)
  message(FATAL_ERROR "expected status 0, got ${durum}:\n${hepsi}")
endif()
if(cikti MATCHES "\n([0-9]+) checks: ([0-9]+) passed, 0 failed, 0 skipped, 0 warned\n")
elseif(cikti MATCHES "\n([0-9]+) steps: ([0-9]+) passed, 0 failed\n")
else()
  message(FATAL_ERROR "no summary saying that everything passed:\n${hepsi}")
endif()
if(NOT CMAKE_MATCH_1 EQUAL CMAKE_MATCH_2 OR CMAKE_MATCH_1 EQUAL 0)
  message(FATAL_ERROR "not everything passed:\n${hepsi}")
endif()
# With --iz, the trace on standard error shows a frame whose header was not
# exactly "Content-Length: N\r\n\r\n" with ' (header "...")' after it, and
# bytes outside any frame, even at the very end, in lines of their own.
if(hata MATCHES "<- [^\n]* \\(header \"|<- not a frame|<- outside any frame|<- end of input[^\n]*inside a frame")
  message(FATAL_ERROR "the plugin wrote something beside its frames:\n${hepsi}")
endif()
message(STATUS "${hepsi}")
