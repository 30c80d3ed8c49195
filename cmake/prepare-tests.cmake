# The tests of kkfprime-prepare (tests/prepare), one CTest test per test
# class, run by Debian's Python, which carries python3-xraydb and
# python3-numpy. Without those packages they report as skipped (status 77).
# The end-to-end cases run the kkfprime binary directly, so a cross build
# (whose binary needs an emulator) leaves them to the native build.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
find_program(KKF_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT KKF_PYTHON)
  message(WARNING "/usr/bin/python3 not found: the kkfprime-prepare tests are not registered")
  return()
endif()
foreach(test_class Tabulation Normalisation ScanLayouts ScanRefusals Refusals EndToEndIron EndToEndGadolinium)
  add_test(NAME prepare.${test_class}
           COMMAND ${KKF_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/prepare/test_prepare.py ${test_class})
  set_tests_properties(prepare.${test_class} PROPERTIES
    ENVIRONMENT "KKFPRIME=$<TARGET_FILE:kkfprime>;KKFPRIME_PREPARE=${CMAKE_CURRENT_SOURCE_DIR}/scripts/kkfprime-prepare"
    SKIP_RETURN_CODE 77
    TIMEOUT 300)
endforeach()
