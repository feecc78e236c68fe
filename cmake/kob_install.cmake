# Installation and the Debian package.
#
#   bin/kob, bin/kob-fmr
#   share/man/man1/kob.1, kob-fmr.1 (a link to the same page)
#   share/terminfo/k/kob      compiled at build time into ${CMAKE_BINARY_DIR}/terminfo;
#                             the driver looks for <exe dir>/../share/terminfo
include(GNUInstallDirs)

if(TARGET kob)
  install(TARGETS kob kob-fmr RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES man/kob.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")
  file(CREATE_LINK kob.1 \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/kob-fmr.1\" SYMBOLIC)")
install(DIRECTORY ${CMAKE_BINARY_DIR}/terminfo/ DESTINATION ${CMAKE_INSTALL_DATADIR}/terminfo
        OPTIONAL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kob)
set(CPACK_PACKAGE_CONTACT "kob developers <kob@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal for Japanese hosts with XMODEM, capture and call log")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
