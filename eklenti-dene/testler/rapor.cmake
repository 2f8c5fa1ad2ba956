# Runs EKLENTI_DENE with ARGS, --junit and --json, and passes when it exits
# with DURUM and rapor_oku.py finds in the JUnit file and the JSON lines the
# test cases VAKALAR (NAME=STATUS[=MESSAGE], a list), in order (in any
# order with SIRASIZ). DIZIN holds the files. GIRDI, if given, is its
# standard input.
set(junit ${DIZIN}/rapor.xml)
set(json ${DIZIN}/rapor.jsonl)
file(REMOVE ${junit} ${json})
set(girdi)
if(DEFINED GIRDI)
  set(girdi INPUT_FILE ${GIRDI})
endif()
execute_process(COMMAND ${EKLENTI_DENE} --junit ${junit} --json ${ARGS} ${girdi}
  RESULT_VARIABLE durum OUTPUT_FILE ${json} ERROR_VARIABLE hata TIMEOUT 120)
if(NOT durum EQUAL DURUM)
  file(READ ${json} cikti)
  message(FATAL_ERROR "expected status ${DURUM}, got ${durum}:\n${cikti}${hata}")
endif()
set(sira)
if(SIRASIZ)
  set(sira --sirasiz)
endif()
execute_process(COMMAND ${PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/rapor_oku.py ${sira} ${junit} ${json} ${VAKALAR}
  RESULT_VARIABLE okundu OUTPUT_VARIABLE sonuc ERROR_VARIABLE sonuc)
if(NOT okundu EQUAL 0)
  file(READ ${junit} xml)
  file(READ ${json} cikti)
  message(FATAL_ERROR "${sonuc}--- JUnit\n${xml}--- JSON\n${cikti}--- standard error\n${hata}")
endif()
message(STATUS "${sonuc}")
