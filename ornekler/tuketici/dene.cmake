# Installs the build tree BUILD into a fresh prefix, then configures, builds
# and runs the consumer project (SOURCE) against it, and builds the guide's
# project (REHBER) against it and runs its tests.
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/kurulum COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
foreach(proje IN ITEMS ${SOURCE} ${REHBER})
  get_filename_component(ad ${proje} NAME)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${proje} -B ${WORK}/${ad} -G Ninja
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${WORK}/kurulum COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/${ad} COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
endforeach()
execute_process(COMMAND ${WORK}/tuketici/tuketici COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${WORK}/rehber COMMAND_ERROR_IS_FATAL ANY)
