# What `cmake --install` (and so the Debian packages, debian/) puts in place
# beside the programs: the desktop entry, the icon, the manual pages, the
# systemd units and their options files, the README.

# Where the units and the documents go: /usr/local by hand; the packages
# name Debian's places (/lib/systemd/system, each package's own doc folder).
set(KESTROVA_UNIT_DIR "${CMAKE_INSTALL_PREFIX}/lib/systemd/system" CACHE PATH "Where the systemd units go")
set(KESTROVA_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/kestrova" CACHE STRING "Where the README goes")

if(KESTROVA_WINDOW)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/kestrova.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/kestrova.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${KESTROVA_DOC_DIR})

# Manual pages, made from each program's own --help and --version, so that
# they say what the programs do. A program built for another machine runs
# under the emulator CMake was given (qemu-user).
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(pages)
  set(name_kestrova "list the iButton keys that touch a key reader on a serial port")
  set(name_kestrova-read "read iButton keys without a window: events for scripts, hooks and MQTT")
  set(name_kestrova-sim "a simulated iButton key reader on a pseudo-terminal")
  set(programs kestrova-read kestrova-sim)
  if(KESTROVA_WINDOW)
    list(APPEND programs kestrova)
  endif()
  foreach(program ${programs})
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
    # help2man runs what it is given: a script that runs the program.
    string(REPLACE ";" " " emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/man/run-${program}
         CONTENT "#!/bin/sh\nexec ${emulator} \"$<TARGET_FILE:${program}>\" \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    add_custom_command(
      OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
              ${HELP2MAN} --no-info --section=1 --source=Kestrova "--name=${name_${program}}"
              --output=${CMAKE_BINARY_DIR}/man/${program}.1
              ${CMAKE_BINARY_DIR}/man/run-${program}
      # The page names the program, not the script that ran it.
      COMMAND sed -i "s/run-\\(${program}\\)/\\1/gI"
              ${CMAKE_BINARY_DIR}/man/${program}.1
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
    string(REPLACE \"@DOCDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${KESTROVA_DOC_DIR}\" unit \"\${unit}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}${KESTROVA_UNIT_DIR}\")
    file(WRITE \"\$ENV{DESTDIR}${KESTROVA_UNIT_DIR}/\${name}.service\" \"\${unit}\")
    message(STATUS \"Installing: \$ENV{DESTDIR}${KESTROVA_UNIT_DIR}/\${name}.service\")
  endforeach()
")
# Its options, in /etc/default as services on Debian keep them (conffiles
# of the package, so an edited one survives upgrades). Installing by hand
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
