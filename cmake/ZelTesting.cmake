# zel_add_gtest(NAME <target> LABEL <unit|e2e|gui> SOURCES ... [LIBS ...])
# One GoogleTest executable registered with CTest under the given label.
function(zel_add_gtest)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  # A time-out only ends a test that hangs; it is generous, since the sanitizer pass on a
  # loaded machine runs a test several times slower than a normal build on an idle one.
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gtest_main ${T_LIBS})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  # The device locks of each test program, and of the programs it starts, in a folder of its
  # own: test programs run side by side, and a pseudo-terminal one of them has closed (while it
  # may still hold its lock, as a run does across a close) is soon another's stand-in.
  set(locks ${CMAKE_BINARY_DIR}/test-locks/${T_NAME})
  file(MAKE_DIRECTORY ${locks})
  set_tests_properties(${T_NAME} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZEL_UNATTENDED=1;ZEL_BIN_DIR=${CMAKE_BINARY_DIR}/bin;ZEL_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZEL_LOCK_DIR=${locks}")
endfunction()
