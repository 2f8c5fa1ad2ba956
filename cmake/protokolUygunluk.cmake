# protokol_uygunluk_testi(TARGET [NAME test-name] [ARGS arg...])
#
# Adds a test to the project's ctest that runs eklenti-dene's conformance
# checks on the plugin built by TARGET, with ARGS after the plugin's path:
#
#   protokol_uygunluk_testi(my_plugin)
#
# The bench is an installed program, or, where protokol is built with the
# project, a target of the build that the plugin's target then depends on.
# The test passes when every check passes; a warning does not fail it. The
# output names each failed check and how to fix it. Beside it, each check
# is a test of its own, test-name_CHECK (my_plugin_uygunluk_merhaba), so
# that a CI shows which failed; one the plugin has nothing for is skipped.
# eklenti-dene's checks, in its order ("eklenti-dene uygunluk --help"):
# global, so that a cross build, which makes no test of them, knows them too.
set(PROTOKOL_UYGUNLUK_DENETIMLERI merhaba bilinmeyen-metot utf8 eszamanli ardisik iptal bilinmeyen-bildirim buyuk-istek
    derinlik buyuk-yanit yalniz-cerceve cikis crlf jsonrpc CACHE INTERNAL "eklenti-dene's conformance checks")

function(protokol_uygunluk_testi hedef)
  cmake_parse_arguments(PARSE_ARGV 1 U "" "NAME" "ARGS")
  if(U_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "protokol_uygunluk_testi: unknown arguments ${U_UNPARSED_ARGUMENTS}; "
                        "the arguments are TARGET [NAME test-name] [ARGS arg...]")
  endif()
  # The bench starts the plugin: a cross-built one does not run here.
  if(CMAKE_CROSSCOMPILING)
    message(STATUS "protokol_uygunluk_testi(${hedef}): left out of a cross build")
    return()
  endif()
  if(NOT TARGET protokol::eklenti-dene)
    message(FATAL_ERROR "protokol_uygunluk_testi: this protokol has no eklenti-dene; "
                        "build and install it with -DPROTOKOL_DENE=ON")
  endif()
  if(NOT TARGET ${hedef})
    message(FATAL_ERROR "protokol_uygunluk_testi: ${hedef} is not a target of this project")
  endif()
  if(NOT U_NAME)
    set(U_NAME ${hedef}_uygunluk)
  endif()
  # A bench built here (protokol added with add_subdirectory, perhaps left
  # out of "all" with EXCLUDE_FROM_ALL) is built with the plugin it tests.
  get_target_property(dene protokol::eklenti-dene ALIASED_TARGET)
  if(dene)
    add_dependencies(${hedef} ${dene})
  endif()
  add_test(NAME ${U_NAME} COMMAND protokol::eklenti-dene uygunluk $<TARGET_FILE:${hedef}> ${U_ARGS})
  set_tests_properties(${U_NAME} PROPERTIES TIMEOUT 180)
  foreach(d IN LISTS PROTOKOL_UYGUNLUK_DENETIMLERI)
    add_test(NAME ${U_NAME}_${d} COMMAND protokol::eklenti-dene uygunluk --yalniz ${d} $<TARGET_FILE:${hedef}> ${U_ARGS})
    set_tests_properties(${U_NAME}_${d} PROPERTIES TIMEOUT 180 SKIP_REGULAR_EXPRESSION "\nSKIP ${d}: ")
  endforeach()
endfunction()
