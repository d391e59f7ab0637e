# Desktop integration and the Debian package.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kestrova.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kestrova.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
# The package's papers, where Debian looks for them: README, the changelog
# (compressed reproducibly, as dpkg wants it), the copyright file.
set(KESTROVA_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/kestrova)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${KESTROVA_DOCDIR})
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/debian
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.gz DESTINATION ${KESTROVA_DOCDIR})

# Manual pages, made from each program's own --help and --version, so that
# they say what the programs do.
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(pages)
  set(name_kestrova "list the iButton keys that touch a key reader on a serial port")
  set(name_kestrova-read "read iButton keys without a window: events for scripts, hooks and MQTT")
  set(name_kestrova-sim "a simulated iButton key reader on a pseudo-terminal")
  foreach(program kestrova kestrova-read kestrova-sim)
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
    add_custom_command(
      OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
              ${HELP2MAN} --no-info --section=1 --source=Kestrova "--name=${name_${program}}"
              --output=${CMAKE_BINARY_DIR}/man/${program}.1
              $<TARGET_FILE:${program}>
      COMMAND gzip -9 -n -f ${CMAKE_BINARY_DIR}/man/${program}.1
      DEPENDS ${program}
      VERBATIM)
    list(APPEND pages ${page})
  endforeach()
  add_custom_target(manpages ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man not found: no manual pages")
endif()

# The service: a template unit whose ExecStart names the installed program,
# wherever the prefix puts it (/usr/local by hand, /usr in the package).
install(CODE "
  foreach(name kestrova-read@ kestrova-read-bus)
    file(READ \"${PROJECT_SOURCE_DIR}/packaging/\${name}.service.in\" unit)
    string(REPLACE \"@BINDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\" unit \"\${unit}\")
    string(REPLACE \"@DOCDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${KESTROVA_DOCDIR}\" unit \"\${unit}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
    file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/\${name}.service\" \"\${unit}\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/\${name}.service\")
  endforeach()
")
# Its options, in /etc/default as services on Debian keep them; a conffile
# of the package, so an edited one survives upgrades. Installing by hand
# never touches one that is there (the administrator's options, perhaps the
# MQTT password behind chmod 600): the new one goes beside it as .new.
install(CODE "
  foreach(name kestrova-read kestrova-read-bus)
    set(target \"\$ENV{DESTDIR}/etc/default/\${name}\")
    if(EXISTS \"\${target}\")
      set(target \"\${target}.new\")
      message(STATUS \"Keeping: \$ENV{DESTDIR}/etc/default/\${name} (the new one is \${name}.new)\")
    endif()
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}/etc/default\")
    configure_file(\"${PROJECT_SOURCE_DIR}/packaging/\${name}.default\" \"\${target}\" COPYONLY)
    message(STATUS \"Installing: \${target}\")
  endforeach()
")
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "/etc/default/kestrova-read\n/etc/default/kestrova-read-bus\n")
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
