# install.cmake - what `cmake --install` (and `make install`) puts where:
# programs in bin/, the conversion plug-ins in lib/retrieval/, the static and
# the shared library (SONAME libretrieval.so.1) in lib/, the public headers
# in include/retrieval/, retrieval.pc for pkg-config, the CMake package for
# find_package(retrieval), the manual pages and the user documentation.
#
# The prefix may be given at install time (cmake --install --prefix P): every
# installed file is placed relative to it, retrieval.pc is written for the
# prefix actually used, the installed static library names P's plug-in
# folder, and the library finds its plug-ins relative to where it is
# installed (see src/platform/plugin_path.h) as well.
include(CMakePackageConfigHelpers)

set(RT_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/retrieval)

install(TARGETS retrieval-server retrieval-build retrieval-host retrieval-remote retrieval-cli
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

get_property(_plugins GLOBAL PROPERTY RT_PLUGIN_TARGETS)
install(TARGETS ${_plugins} LIBRARY DESTINATION ${RT_PLUGIN_INSTALL_DIR})

install(TARGETS retrieval retrieval_shared EXPORT retrievalTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Unspecified
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/retrieval DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")

# A program linked with the static library may run from any folder, so the
# installed libretrieval.a must itself name the plug-in folder of the prefix
# it was installed to, which may differ from the configured one (cmake
# --install --prefix P): a small tool of the build writes it in place.
add_executable(rt_set_plugin_dir ${CMAKE_SOURCE_DIR}/cmake/set_plugin_dir.c)
set_target_properties(rt_set_plugin_dir PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
foreach(_v LIBDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_v}}")
    set(_inst_${_v} "${CMAKE_INSTALL_${_v}}")
  else()
    set(_inst_${_v} "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_${_v}}")
  endif()
endforeach()
install(CODE "
  execute_process(COMMAND \"$<TARGET_FILE:rt_set_plugin_dir>\"
                          \"\$ENV{DESTDIR}${_inst_LIBDIR}/$<TARGET_FILE_NAME:retrieval>\"
                          \"${_inst_LIBDIR}/retrieval\" ${RT_PLUGIN_DIR_ROOM} RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR \"cannot write the plug-in folder into the installed static library\")
  endif()
")

# The CMake package.
install(EXPORT retrievalTargets NAMESPACE retrieval:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/retrieval)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/retrievalConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/retrievalConfig.cmake
                              INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/retrieval
                              PATH_VARS RT_PLUGIN_INSTALL_DIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/retrievalConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/retrievalConfig.cmake ${CMAKE_BINARY_DIR}/retrievalConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/retrieval)

# retrieval.pc, written at install time for the prefix being installed to.
# A folder given as an absolute path is taken as it is.
set(RT_PC_DL "")
foreach(_l ${CMAKE_DL_LIBS})
  string(APPEND RT_PC_DL " -l${_l}")
endforeach()
string(STRIP "${RT_PC_DL}" RT_PC_DL)
foreach(_v LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_v}}")
    set(_pc_${_v} "${CMAKE_INSTALL_${_v}}")
  else()
    set(_pc_${_v} "\${prefix}/${CMAKE_INSTALL_${_v}}")
  endif()
endforeach()
# Two steps: the folders now, the prefix (left as @RT_PC_PREFIX@) at install.
set(RT_PC_LIBDIR ${_pc_LIBDIR})
set(RT_PC_INCLUDEDIR ${_pc_INCLUDEDIR})
set(RT_PC_PREFIX "@RT_PC_PREFIX@")
configure_file(${CMAKE_SOURCE_DIR}/cmake/retrieval.pc.in ${CMAKE_BINARY_DIR}/retrieval.pc.in @ONLY)
set(_pc_out ${CMAKE_BINARY_DIR}/retrieval.pc.install)
install(CODE "
  set(RT_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${CMAKE_BINARY_DIR}/retrieval.pc.in\" \"${_pc_out}\" @ONLY)
")
install(FILES ${_pc_out} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig RENAME retrieval.pc)

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.md")

# Manual pages: one per program, and the query language
# (man/retrieval-query.7 is made from docs/query-language.md by
# scripts/md2man.py; a test keeps the two in step).
install(FILES ${CMAKE_SOURCE_DIR}/man/retrieval-server.1 ${CMAKE_SOURCE_DIR}/man/retrieval-build.1
              ${CMAKE_SOURCE_DIR}/man/retrieval-host.1 ${CMAKE_SOURCE_DIR}/man/retrieval-remote.1
              ${CMAKE_SOURCE_DIR}/man/retrieval.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/man/retrieval-query.7 DESTINATION ${CMAKE_INSTALL_MANDIR}/man7)
# The search page (a CGI program and its modules) with its configuration
# example, in share/retrieval/web; web/site.ini.example says what to set.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/web/search.cgi ${CMAKE_SOURCE_DIR}/web/serve.py
        DESTINATION ${CMAKE_INSTALL_DATADIR}/retrieval/web)
install(FILES ${CMAKE_SOURCE_DIR}/web/search_page.py ${CMAKE_SOURCE_DIR}/web/retrieval_site.py
              ${CMAKE_SOURCE_DIR}/web/highlight.py ${CMAKE_SOURCE_DIR}/web/site.ini.example
        DESTINATION ${CMAKE_INSTALL_DATADIR}/retrieval/web)
# Its modules compiled once here: the web server's user may not write
# beside them, and compiling them per request doubles the page's own time.
install(CODE "execute_process(COMMAND python3 -m compileall -q
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/retrieval/web\")")
