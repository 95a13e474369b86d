# Install rules and the Debian package. Only the utility is installed: the
# stand-in, the fixture builders, tests and benchmarks stay in the build tree.
if(NOT VODAREZUREV_WINDOW)
  return()
endif()
include(GNUInstallDirs)

if(WIN32)
  # One folder: the program, Qt's libraries beside it (windeployqt) and,
  # placed by whoever ships it, BackupVavi.bqz.
  install(TARGETS VodareZurev RUNTIME DESTINATION .)
  if(COMMAND qt_generate_deploy_app_script)
    qt_generate_deploy_app_script(TARGET VodareZurev OUTPUT_SCRIPT deploy_script NO_UNSUPPORTED_PLATFORM_ERROR)
    install(SCRIPT ${deploy_script})
  endif()
  return()
endif()

# The program keeps a folder of its own: the folder of the executable is where
# the run looks for BackupVavi.bqz and where the server writes the work
# databases and the closing backup. bin/ holds a link to it.
set(VODAREZUREV_PROGRAM_FOLDER lib/vodarezurev)
install(TARGETS VodareZurev RUNTIME DESTINATION ${VODAREZUREV_PROGRAM_FOLDER})
install(CODE "set(vodarezurev_program_folder \"${VODAREZUREV_PROGRAM_FOLDER}\")")
install(CODE [[
  set(link "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/vodarezurev")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
  file(CREATE_LINK "../${vodarezurev_program_folder}/VodareZurev" "${link}" SYMBOLIC)
  message(STATUS "Installing: ${link}")
]])
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vodarezurev.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vodarezurev.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_PACKAGE_NAME vodarezurev)
set(CPACK_PACKAGE_VENDOR "VodareZurev")
set(CPACK_PACKAGE_CONTACT "VodareZurev maintainers <vodarezurev@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "carries a shop's SQL Server database into the new schema")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# Qt and unixODBC from the program's own links; the SQL Server driver is the
# operator's choice, FreeTDS's by default.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tdsodbc")
include(CPack)
