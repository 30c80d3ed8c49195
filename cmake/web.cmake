# The WebAssembly build (make web, configured through emcmake): the core in
# build-web/kkfprime.mjs, an ES module for Node and the browser, and the
# planted-fault driver, each tested in Node against the native build's
# programs (KKF_NATIVE_BUILD, build/ by default).
#
# The arithmetic is the native build's: -ffp-contract=off and no fast-math
# (set above for every target), no relaxed SIMD. Core WebAssembly has no
# fused multiply-add and rounds every f64 operation to nearest; SIMD128 lets
# the portable kernels' vector types run as f64x2. No threads: the browser
# gives SharedArrayBuffer only to pages served with COOP/COEP headers, which
# a static host or a local folder cannot send, so the rows are summed on the
# calling thread (a thread that cannot be started leaves its share to it).
set(KKF_NATIVE_BUILD ${CMAKE_SOURCE_DIR}/build CACHE PATH "The native build whose programs the web tests compare against")

# The portable kernels only: the x86 and arm64 files are for their processors.
list(FILTER KKF_TRANSFORM_SOURCES EXCLUDE REGEX ".*/row_kernels_(x86|arm64)\\.cpp$")
add_library(kkfcore STATIC ${KKF_TEXTIO_SOURCES} ${KKF_TRANSFORM_SOURCES})
target_include_directories(kkfcore PUBLIC src)
target_compile_options(kkfcore PUBLIC -msimd128 -include ${CMAKE_SOURCE_DIR}/src/web/std_compat.h)
# Table preparation and the edge summary, for prepareTable and edgePoints (no file is read or written).
file(GLOB KKF_EDGE_SOURCES CONFIGURE_DEPENDS src/edge/*.cpp)
add_library(kkf_edge STATIC ${KKF_EDGE_SOURCES})
target_link_libraries(kkf_edge PUBLIC kkfcore)

# Every program loads as one file: the WebAssembly is embedded (Node 20's
# loader would fetch a file path), the memory grows with the tables.
set(KKF_WEB_LINK_OPTIONS -msimd128 -sSINGLE_FILE=1 -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2GB -sFILESYSTEM=0)

# The core behind kkfprime.mjs: a factory in an ES module that runs in Node
# and in the browser alike (the web environment's loader, whose only use of
# the page is the embedded binary's data URL).
add_executable(kkfprime_core src/web/bindings.cpp)
target_link_libraries(kkfprime_core PRIVATE kkf_edge)
set_target_properties(kkfprime_core PROPERTIES OUTPUT_NAME kkfprime-core SUFFIX .mjs)
target_link_options(kkfprime_core PRIVATE ${KKF_WEB_LINK_OPTIONS} -sMODULARIZE=1 -sEXPORT_ES6=1
  -sEXPORT_NAME=createKkfCore -sENVIRONMENT=web -sINITIAL_MEMORY=128MB
  "-sEXPORTED_FUNCTIONS=@${CMAKE_SOURCE_DIR}/src/web/exported_functions.txt"
  "-sEXPORTED_RUNTIME_METHODS=['UTF8ToString']")
set_property(TARGET kkfprime_core APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/src/web/exported_functions.txt)

# The module users import: the condition classes and the checks of the
# arguments around the core, with the version.
configure_file(src/web/kkfprime.mjs ${CMAKE_BINARY_DIR}/kkfprime.mjs @ONLY)

# The planted-fault driver of the native suite, run in Node as a program.
add_executable(rows_driver_web tests/drivers/rows_driver.cpp)
target_link_libraries(rows_driver_web PRIVATE kkfcore)
set_target_properties(rows_driver_web PROPERTIES OUTPUT_NAME rows_driver SUFFIX .cjs)
target_link_options(rows_driver_web PRIVATE ${KKF_WEB_LINK_OPTIONS} -sENVIRONMENT=node -sEXIT_RUNTIME=1
  -sNODERAWFS=0)

include(CTest)
find_program(KKF_NODE node REQUIRED)
if(BUILD_TESTING)
  foreach(program kkfprime reference_rows rows_driver writer_driver)
    if(NOT EXISTS ${KKF_NATIVE_BUILD}/tests/${program} AND NOT EXISTS ${KKF_NATIVE_BUILD}/${program})
      message(WARNING "${KKF_NATIVE_BUILD} has no ${program}: build it natively first (make build)")
    endif()
  endforeach()
  file(GLOB KKF_WEB_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/web/*.test.mjs)
  foreach(test_file ${KKF_WEB_TESTS})
    get_filename_component(test_name ${test_file} NAME_WE)
    add_test(NAME web.${test_name} COMMAND ${KKF_NODE} --test ${test_file})
    set_tests_properties(web.${test_name} PROPERTIES TIMEOUT 600 ENVIRONMENT
      "KKF_WEB_BUILD=${CMAKE_BINARY_DIR};KKF_NATIVE_BUILD=${KKF_NATIVE_BUILD};KKF_SOURCE=${CMAKE_SOURCE_DIR}")
  endforeach()
  # The speed beside the native programs is timed with nothing else of the suite running.
  set_tests_properties(web.speed PROPERTIES RUN_SERIAL TRUE)
endif()

# The page build-web/index.html (web/make-page.mjs) with inline uPlot from the npm registry at the version of
# web/package-lock.json (make web runs npm ci in web/), the core as a classic script, the module's code and
# the page's; beside it build-web/elements/SYMBOL.js, one classic script per element with its section of the
# element data, which the page loads only for the element run. Without web/node_modules the page is left out.
add_executable(kkfprime_core_page src/web/bindings.cpp)
target_link_libraries(kkfprime_core_page PRIVATE kkf_edge)
set_target_properties(kkfprime_core_page PROPERTIES OUTPUT_NAME kkfprime-core-page SUFFIX .js)
target_link_options(kkfprime_core_page PRIVATE ${KKF_WEB_LINK_OPTIONS} -sMODULARIZE=1
  -sEXPORT_NAME=createKkfCore -sENVIRONMENT=web -sINITIAL_MEMORY=128MB
  "-sEXPORTED_FUNCTIONS=@${CMAKE_SOURCE_DIR}/src/web/exported_functions.txt"
  "-sEXPORTED_RUNTIME_METHODS=['UTF8ToString']")
set(KKF_UPLOT ${CMAKE_SOURCE_DIR}/web/node_modules/uplot/dist)
if(EXISTS ${KKF_UPLOT}/uPlot.iife.min.js)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/index.html
    COMMAND ${KKF_NODE} ${CMAKE_SOURCE_DIR}/web/make-page.mjs ${CMAKE_BINARY_DIR}/index.html
            $<TARGET_FILE:kkfprime_core_page> ${CMAKE_BINARY_DIR}/kkfprime.mjs ${CMAKE_SOURCE_DIR}
    DEPENDS kkfprime_core_page ${CMAKE_BINARY_DIR}/kkfprime.mjs ${CMAKE_SOURCE_DIR}/web/make-page.mjs
            ${CMAKE_SOURCE_DIR}/web/index.html ${CMAKE_SOURCE_DIR}/web/page.js ${KKF_UPLOT}/uPlot.iife.min.js
            ${CMAKE_SOURCE_DIR}/data/chantler.dat ${CMAKE_SOURCE_DIR}/examples/fe-k-edge.dat
    COMMENT "Making the page index.html")
  add_custom_target(kkfprime_page ALL DEPENDS ${CMAKE_BINARY_DIR}/index.html)
else()
  message(STATUS "web/node_modules has no uPlot (npm ci in web/): the page is not made")
endif()
