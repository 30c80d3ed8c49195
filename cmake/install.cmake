# Installation, the Debian packages and the Windows zip: `make install`,
# `make package` and `make windows`.
#
# Two components, one Debian package each (CPack's DEB components, from one
# configuration and one version):
#   programs  kkfprime: the program, the tools of KKF_TOOLS, the plot
#             script, the element data file, the example spectrum and the
#             manual pages; it needs no Python;
#   python    python3-kkfprime: the Python package kkfprime, and any tool
#             that is still a Python script.
# A Windows build installs the programs alone, in one folder, as the zip holds them.
include(GNUInstallDirs)

# The version is set once, in project(): the build writes it into the tool
# scripts and the manual pages (their @PROJECT_VERSION@), the package takes
# it, and the Python module is compiled with it. The generated scripts in
# build/scripts are the ones the tests run and the install copies.
set(KKF_TOOL_SCRIPTS kkfprime-prepare kkfprime-report)
foreach(tool ${KKF_TOOL_SCRIPTS})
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

# The manual pages, as the build writes them, stay clean under mandoc's strictest check.
find_program(KKF_MANDOC mandoc)
if(BUILD_TESTING AND KKF_MANDOC)
  add_test(NAME man.lint
           COMMAND ${KKF_MANDOC} -T lint -W style ${KKF_PAGES}
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endif()

if(WIN32)
  # The zip's folder: the programs beside the element data file (where the
  # tools look for it), the example spectrum, and how to run each program:
  # RUNNING.txt, then packaging/windows/TOOL.txt of each tool.
  set(running_parts ${PROJECT_SOURCE_DIR}/packaging/windows/RUNNING.txt)
  foreach(tool ${KKF_TOOLS})
    list(APPEND running_parts ${PROJECT_SOURCE_DIR}/packaging/windows/${tool}.txt)
  endforeach()
  set(running "")
  foreach(part ${running_parts})
    file(READ ${part} text)
    string(APPEND running "${text}")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${running_parts})
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/RUNNING.txt CONTENT "${running}" @ONLY)
  install(TARGETS kkfprime ${KKF_TOOLS} RUNTIME DESTINATION . COMPONENT programs)
  install(FILES data/chantler.dat examples/fe-k-edge.dat README.md ${CMAKE_CURRENT_BINARY_DIR}/RUNNING.txt
          DESTINATION . COMPONENT programs)
  return()
endif()

# A tool built as a program installs that program; one that is not (yet)
# goes in as its Python script, with the Python package. Each manual page
# goes with its tool.
set(KKF_PYTHON_TOOLS "")
foreach(tool ${KKF_TOOL_SCRIPTS})
  if(NOT tool IN_LIST KKF_TOOLS)
    list(APPEND KKF_PYTHON_TOOLS ${tool})
  endif()
endforeach()
macro(kkf_install_page page component)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/compressed/${page}.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endmacro()

install(TARGETS kkfprime ${KKF_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
# Installed under the program's name: a bare plot-result in a shared bin
# directory could clash with any other package.
install(PROGRAMS scripts/plot-result DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME kkfprime-plot-result COMPONENT programs)
foreach(page kkfprime kkfprime-plot-result ${KKF_TOOLS})
  kkf_install_page(${page} programs)
endforeach()
# The tools look for the element data file in ../share/kkfprime from their own folder.
install(FILES data/chantler.dat examples/fe-k-edge.dat DESTINATION ${CMAKE_INSTALL_DATADIR}/kkfprime
        COMPONENT programs)
install(FILES README.md packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/compressed/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kkfprime COMPONENT programs)

foreach(tool ${KKF_PYTHON_TOOLS})
  install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/scripts/${tool} DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT python)
  kkf_install_page(${tool} python)
endforeach()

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
  " COMPONENT python)
endif()
set(KKF_PYTHON_COMPONENT OFF)
if(TARGET kkfprime_python OR KKF_PYTHON_TOOLS)
  set(KKF_PYTHON_COMPONENT ON)
  # Each Debian package carries its own copyright and changelog.
  install(FILES packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/compressed/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/python3-kkfprime COMPONENT python)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs)
if(KKF_PYTHON_COMPONENT)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
set(CPACK_PACKAGE_NAME kkfprime)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "kkfprime developers <maintainers@users.noreply.c-seed-0801aab7.example>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Both packages come from the one source.
set(CPACK_DEBIAN_PACKAGE_SOURCE kkfprime)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Directories that dpkg owns already must not be listed as the package's own.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Each description's first line is its package's summary.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME kkfprime)
set(CPACK_DEBIAN_PROGRAMS_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "anomalous X-ray scattering factor f' from f'' by Kramers-Kronig
kkfprime computes the real part f' of the anomalous X-ray scattering factor
of an element from its imaginary part f'' by a discrete Kramers-Kronig sum on
a 0.5 eV grid. It is driven by a fixed console dialogue and writes its
results, defined to the last digit, to a plain text file.

kkfprime-prepare builds the input table from Chantler's tabulated f'' and
can splice in a measured absorption scan, normalised to the tabulation;
kkfprime-report picks the peak, inflection and remote energies of an
anomalous-diffraction experiment from a result file; gnuplot draws their
pictures.")
# It depends on nothing beyond the C and C++ libraries that dpkg-shlibdeps finds.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS "gnuplot-nox | gnuplot")
if(KKF_PYTHON_COMPONENT)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SUGGESTS python3-kkfprime)
endif()

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-kkfprime)
set(CPACK_DEBIAN_PYTHON_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "f' from f'' by Kramers-Kronig, for Python 3
The Python package kkfprime computes the real part f' of the anomalous X-ray
scattering factor of an element from its imaginary part f'' by the discrete
Kramers-Kronig sum of the program kkfprime: the same rows, bit for bit, as
numpy arrays, with the result file's text and figures of them.")
# The package reads the element data file that kkfprime installs in /usr/share/kkfprime.
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3-numpy, kkfprime (= ${PROJECT_VERSION})")
if(TARGET kkfprime_python)
  # The module is built for one version of the interpreter.
  string(APPEND CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
         ", python3 (>= ${KKF_PYTHON_VERSION}), python3 (<< ${KKF_PYTHON_NEXT_VERSION})")
  # The Python package is byte-compiled at installation and its compiled files removed before removal.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postinst
                                                ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/prerm)
else()
  string(APPEND CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS ", python3")
endif()
if(KKF_PYTHON_TOOLS)
  # The tools that are still Python scripts read Chantler's tables through xraydb.
  string(APPEND CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS ", python3-xraydb")
endif()
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-matplotlib")
include(CPack)
