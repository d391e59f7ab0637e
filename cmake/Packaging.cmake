# Desktop integration and the Debian package.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kestrova.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kestrova.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
install(FILES ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The service: a template unit whose ExecStart names the installed program,
# wherever the prefix puts it (/usr/local by hand, /usr in the package).
install(CODE "
  file(READ \"${PROJECT_SOURCE_DIR}/packaging/kestrova-read@.service.in\" unit)
  string(REPLACE \"@BINDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\" unit \"\${unit}\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
  file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/kestrova-read@.service\" \"\${unit}\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/kestrova-read@.service\")
")
# Its options, in /etc/default as services on Debian keep them; a conffile
# of the package, so an edited one survives upgrades. Installing by hand
# never touches one that is there (the administrator's options, perhaps the
# MQTT password behind chmod 600): the new one goes beside it as .new.
install(CODE "
  set(target \"\$ENV{DESTDIR}/etc/default/kestrova-read\")
  if(EXISTS \"\${target}\")
    set(target \"\${target}.new\")
    message(STATUS \"Keeping: \$ENV{DESTDIR}/etc/default/kestrova-read (the new one is kestrova-read.new)\")
  endif()
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}/etc/default\")
  configure_file(\"${PROJECT_SOURCE_DIR}/packaging/kestrova-read.default\" \"\${target}\" COPYONLY)
  message(STATUS \"Installing: \${target}\")
")
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "/etc/default/kestrova-read\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles)

set(CPACK_PACKAGE_NAME kestrova)
set(CPACK_PACKAGE_VENDOR "The Kestrova authors")
set(CPACK_PACKAGE_CONTACT "Kestrova maintainers <kestrova@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Reads iButton keys through a key reader on a serial port")
set(CPACK_PACKAGE_DESCRIPTION
    "Kestrova lists every iButton (1-Wire Touch Memory) key that touches a key\n reader on a serial port: the key's type, serial number and CRC. It comes\n with a headless reader and a simulated key reader.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY kestrova)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Qt and the C++ runtime, as dpkg-shlibdeps finds them
# The X11 and Wayland platform plugins are only recommended by Qt; a window
# needs one.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "mosquitto-clients, owserver")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.example.org/kestrova/")
set(CPACK_STRIP_FILES ON)
include(CPack)
