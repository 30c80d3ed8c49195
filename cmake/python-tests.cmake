# The tests of the Python tools and the Python module, run by Debian's
# Python, which carries python3-xraydb and python3-numpy. Without those
# packages the tool tests report as skipped (status 77). The end-to-end
# cases run the kkfprime binary directly, so a cross build (whose binary
# needs an emulator) leaves them to the native build.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
find_program(KKF_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT KKF_DEBIAN_PYTHON)
  message(WARNING "/usr/bin/python3 not found: the Python tests are not registered")
  return()
endif()

# kkfprime-prepare (tests/prepare), one CTest test per test class.
foreach(test_class Tabulation Normalisation ScanLayouts ScanRefusals Refusals EndToEndIron EndToEndGadolinium)
  add_test(NAME prepare.${test_class}
           COMMAND ${KKF_DEBIAN_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/prepare/test_prepare.py ${test_class})
  set_tests_properties(prepare.${test_class} PROPERTIES
    ENVIRONMENT "KKFPRIME=$<TARGET_FILE:kkfprime>;KKFPRIME_PREPARE=${CMAKE_CURRENT_BINARY_DIR}/scripts/kkfprime-prepare"
    SKIP_RETURN_CODE 77
    TIMEOUT 300)
endforeach()

# The same tests against the C++ kkfprime-prepare, which finds the element
# data file beside itself in the build folder.
foreach(test_class Tabulation Normalisation ScanLayouts ScanRefusals Refusals EndToEndIron EndToEndGadolinium)
  add_test(NAME prepare.cpp.${test_class}
           COMMAND ${KKF_DEBIAN_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/prepare/test_prepare.py ${test_class})
  set_tests_properties(prepare.cpp.${test_class} PROPERTIES
    ENVIRONMENT "KKFPRIME=$<TARGET_FILE:kkfprime>;KKFPRIME_PREPARE=$<TARGET_FILE:kkfprime-prepare>"
    SKIP_RETURN_CODE 77
    TIMEOUT 300)
endforeach()

# kkfprime-report (tests/report).
add_test(NAME report COMMAND ${KKF_DEBIAN_PYTHON} -m unittest -v test_report
         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/report)
set_tests_properties(report PROPERTIES
  ENVIRONMENT "KKF_REPORT=${CMAKE_CURRENT_BINARY_DIR}/scripts/kkfprime-report;KKFPRIME_PREPARE=${CMAKE_CURRENT_BINARY_DIR}/scripts/kkfprime-prepare;KKFPRIME=$<TARGET_FILE:kkfprime>;PYTHONDONTWRITEBYTECODE=1"
  TIMEOUT 300)

# kkfprime-report, the C++ program (tests/report/test_report_cpp.py): the script's cases, the
# behaviours they left open, and the same bytes as the script on the same arguments.
add_test(NAME report.cpp COMMAND ${KKF_DEBIAN_PYTHON} -m unittest -v test_report_cpp
         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/report)
set_tests_properties(report.cpp PROPERTIES
  ENVIRONMENT "KKF_REPORT=$<TARGET_FILE:kkfprime-report>;KKF_REPORT_SCRIPT=${CMAKE_CURRENT_BINARY_DIR}/scripts/kkfprime-report;KKFPRIME_PREPARE=${CMAKE_CURRENT_BINARY_DIR}/scripts/kkfprime-prepare;KKFPRIME=$<TARGET_FILE:kkfprime>;PYTHONDONTWRITEBYTECODE=1"
  TIMEOUT 300)

# The version of CMakeLists.txt's project() in the tools, the module, the
# package, the manual pages and the changelog (tests/version).
set(kkf_version_environment "KKF_CMAKE_VERSION=${PROJECT_VERSION};KKF_BUILD=${CMAKE_CURRENT_BINARY_DIR}"
    "KKFPRIME_PREPARE=${CMAKE_CURRENT_BINARY_DIR}/scripts/kkfprime-prepare"
    "KKF_REPORT=${CMAKE_CURRENT_BINARY_DIR}/scripts/kkfprime-report;PYTHONDONTWRITEBYTECODE=1")
if(TARGET kkfprime_python)
  list(APPEND kkf_version_environment "PYTHONPATH=${CMAKE_BINARY_DIR}/python")
endif()
add_test(NAME version COMMAND ${KKF_DEBIAN_PYTHON} -m unittest -v test_version
         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/version)
set_tests_properties(version PROPERTIES ENVIRONMENT "${kkf_version_environment}" TIMEOUT 120)

# The Python package (tests/python), imported from the build tree as it is
# installed, held against the program's own sum, writer and result files.
# tests/python/test_module.py holds the core's functions, test_package.py the package's own.
if(TARGET kkfprime_python)
  foreach(test_module module package)
    add_test(NAME ${test_module} COMMAND ${KKF_DEBIAN_PYTHON} -m unittest -v test_${test_module}
             WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/python)
    set_tests_properties(${test_module} PROPERTIES
      ENVIRONMENT "PYTHONPATH=${CMAKE_BINARY_DIR}/python;KKFPRIME=$<TARGET_FILE:kkfprime>;KKF_WRITER=$<TARGET_FILE:writer_driver>;KKF_REFERENCE=$<TARGET_FILE:reference_rows>;KKF_EXAMPLE=${CMAKE_CURRENT_SOURCE_DIR}/examples/fe-k-edge.dat;KKF_REPORT_PROGRAM=$<TARGET_FILE:kkfprime-report>;KKF_PREPARE_PROGRAM=$<TARGET_FILE:kkfprime-prepare>;PYTHONDONTWRITEBYTECODE=1"
      TIMEOUT 600)
  endforeach()
endif()
