# Installation and the Debian package: `make install` and `make package`.
#
# Installs the program, its manual page, the table preparation tool, the plot
# script and the example spectrum below the install prefix; CPack turns the
# same install tree into a .deb whose files live under /usr.
include(GNUInstallDirs)

# The version is set once, in project(): the build writes it into the tools
# and the manual pages (their @PROJECT_VERSION@), the package takes it, and
# the Python module is compiled with it. The generated tools in build/scripts
# are the ones the tests run and the install copies.
set(KKF_TOOLS ${CMAKE_CURRENT_BINARY_DIR}/scripts/kkfprime-prepare ${CMAKE_CURRENT_BINARY_DIR}/scripts/kkfprime-report)
foreach(tool kkfprime-prepare kkfprime-report)
  configure_file(scripts/${tool} ${CMAKE_CURRENT_BINARY_DIR}/scripts/${tool} @ONLY)
endforeach()
set(KKF_PAGES man/kkfprime.1 man/kkfprime-prepare.1 man/kkfprime-plot-result.1 man/kkfprime-report.1)
foreach(page ${KKF_PAGES})
  configure_file(${page} ${CMAKE_CURRENT_BINARY_DIR}/${page} @ONLY)
endforeach()

# Debian wants manual pages and the changelog compressed with gzip -9n
# (no name, no time stamp), so the package is the same for the same sources.
find_program(KKF_GZIP gzip REQUIRED)
set(KKF_COMPRESSED "")
foreach(document ${KKF_PAGES} packaging/changelog)
  get_filename_component(name ${document} NAME)
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/compressed/${name}.gz)
  if(document MATCHES "^man/")
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${document})
  else()
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/${document})
  endif()
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/compressed
    COMMAND ${KKF_GZIP} -9n -c ${source} > ${compressed}
    DEPENDS ${source}
    COMMENT "Compressing ${document}")
  list(APPEND KKF_COMPRESSED ${compressed})
endforeach()
add_custom_target(kkfprime_docs ALL DEPENDS ${KKF_COMPRESSED})
set(KKF_MAN_PAGES ${KKF_COMPRESSED})
list(FILTER KKF_MAN_PAGES INCLUDE REGEX "\\.1\\.gz$")

install(TARGETS kkfprime RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The script kkfprime-prepare is still generated (its tests run it) but no
# longer installed: the C++ program of that name takes its place.
set(KKF_INSTALLED_TOOLS ${KKF_TOOLS})
list(FILTER KKF_INSTALLED_TOOLS EXCLUDE REGEX "/kkfprime-prepare$")
install(PROGRAMS ${KKF_INSTALLED_TOOLS} DESTINATION ${CMAKE_INSTALL_BINDIR})

# kkfprime-prepare, the C++ program, and the element data file it reads,
# which it finds in ../share/kkfprime from its own folder.
install(TARGETS kkfprime-prepare RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/chantler.dat DESTINATION ${CMAKE_INSTALL_DATADIR}/kkfprime)
# Installed under the program's name: a bare plot-result in a shared bin
# directory could clash with any other package.
install(PROGRAMS scripts/plot-result DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME kkfprime-plot-result)
install(FILES ${KKF_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES examples/fe-k-edge.dat DESTINATION ${CMAKE_INSTALL_DATADIR}/kkfprime)
install(FILES README.md packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/compressed/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kkfprime)

# The Python package kkfprime (its compiled core and pure-Python modules)
# goes where Debian's python3 looks: the packages' folder under /usr, the
# version's own local folder under any other prefix.
if(TARGET kkfprime_python)
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(kkf_python_folder \${CMAKE_INSTALL_PREFIX}/lib/python3/dist-packages/kkfprime)
    else()
      set(kkf_python_folder \${CMAKE_INSTALL_PREFIX}/lib/python${KKF_PYTHON_VERSION}/dist-packages/kkfprime)
    endif()
    file(INSTALL \"$<TARGET_FILE:kkfprime_python>\" ${KKF_PYTHON_SOURCES} DESTINATION \${kkf_python_folder})
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                      \"\$ENV{DESTDIR}\${kkf_python_folder}/$<TARGET_FILE_NAME:kkfprime_python>\")
    endif()
  ")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kkfprime)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "kkfprime developers <maintainers@users.noreply.c-seed-0801aab7.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "anomalous X-ray scattering factor f' from f'' by Kramers-Kronig")
# CPack puts the summary first and indents these lines itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "kkfprime computes the real part f' of the anomalous X-ray scattering factor
of an element from its imaginary part f'' by a discrete Kramers-Kronig sum on
a 0.5 eV grid. It is driven by a fixed console dialogue and writes its
results, defined to the last digit, to a plain text file.

kkfprime-prepare builds the input table from Chantler's tabulated f'' and
can splice in a measured absorption scan, normalised to the tabulation;
kkfprime-report picks the peak, inflection and remote energies of an
anomalous-diffraction experiment from a result file; the Python package
kkfprime gives the same rows, bit for bit, as numpy arrays, with the result
file's text and figures of them.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3, python3-numpy, python3-xraydb")
if(TARGET kkfprime_python)
  # The module is built for one version of the interpreter.
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS
         ", python3 (>= ${KKF_PYTHON_VERSION}), python3 (<< ${KKF_PYTHON_NEXT_VERSION})")
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnuplot-nox | gnuplot, python3-matplotlib")
if(TARGET kkfprime_python)
  # The Python package is byte-compiled at installation and its compiled files removed before removal.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postinst
                                         ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/prerm)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Directories that dpkg owns already must not be listed as the package's own.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The manual pages, as the build writes them, stay clean under mandoc's strictest check.
find_program(KKF_MANDOC mandoc)
if(BUILD_TESTING AND KKF_MANDOC)
  add_test(NAME man.lint
           COMMAND ${KKF_MANDOC} -T lint -W style ${KKF_PAGES}
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endif()
