# What `cmake --install` (and so the Debian packages, debian/) puts in place
# beside the programs: the desktop entry, the icon, the manual pages, the
# systemd units and their options files, the README.

# Where the units and the documents go. Relative places are under the
# prefix given at install time (cmake --install --prefix DIR); the packages
# name Debian's places (/lib/systemd/system, each package's own doc folder).
set(KESTROVA_UNIT_DIR "lib/systemd/system" CACHE STRING "Where the systemd units go (under the prefix unless absolute)")
set(KESTROVA_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/kestrova" CACHE STRING "Where the README goes")

if(KESTROVA_WINDOW)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/kestrova.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/kestrova.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${KESTROVA_DOC_DIR})
# The reference the README points to, beside it as in the source tree.
# Every page it links to, and its picture, so that no link leads nowhere.
foreach(doc kestrova kestrova-read kestrova-sim service mqtt journal keys door boards windows development)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/${doc}.md DESTINATION ${KESTROVA_DOC_DIR}/docs)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/docs/screenshot.png DESTINATION ${KESTROVA_DOC_DIR}/docs)

# Manual pages, made from the documents in docs/ (one text for both) by
# go-md2man; nothing runs the programs, so a cross-build makes them too.
find_program(GO_MD2MAN go-md2man)
if(GO_MD2MAN)
  # Each document of docs/ and its page.
  set(manuals
    kestrova-read kestrova-read.1
    kestrova-sim kestrova-sim.1
    keys kestrova-keys.5
    mqtt kestrova-mqtt.7
    journal kestrova-journal.7
    door kestrova-door.7
    service kestrova-read@.service.8)
  if(KESTROVA_WINDOW)
    list(APPEND manuals kestrova kestrova.1)
  endif()
  set(pages)
  while(manuals)
    list(POP_FRONT manuals doc page)
    string(REGEX MATCH "[0-9]$" section "${page}")
    set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND sh ${PROJECT_SOURCE_DIR}/packaging/man-page.sh ${PROJECT_SOURCE_DIR}/docs/${doc}.md
              ${PROJECT_SOURCE_DIR}/debian/changelog ${out}
      DEPENDS ${PROJECT_SOURCE_DIR}/docs/${doc}.md ${PROJECT_SOURCE_DIR}/debian/changelog
              ${PROJECT_SOURCE_DIR}/packaging/man-page.sh
      VERBATIM)
    list(APPEND pages ${out})
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endwhile()
  add_custom_target(manpages ALL DEPENDS ${pages})
  # The bus unit's name finds the units' page too: a page that sources it.
  foreach(alias kestrova-read-bus.8 kestrova-read-bus.service.8)
    file(WRITE ${CMAKE_BINARY_DIR}/man/${alias} ".so man8/kestrova-read@.service.8\n")
    install(FILES ${CMAKE_BINARY_DIR}/man/${alias} DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
  endforeach()
else()
  message(WARNING "go-md2man not found: no manual pages")
endif()

# The service: the units name the installed program and options files,
# wherever the prefix puts them (/usr/local by hand, /usr in the package).
# Their options go in /etc/default as services on Debian keep them when the
# prefix is /usr (conffiles of the package, so an edited one survives
# upgrades), else in the prefix's own etc/default: an install never writes
# outside its prefix (and DESTDIR). Installing by hand never touches an
# options file that is there (the administrator's options, perhaps the
# MQTT password behind chmod 600): the new one goes beside it as .new.
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  if(prefix STREQUAL \"/usr\")
    set(confdir \"/etc/default\")
  else()
    set(confdir \"\${prefix}/etc/default\")
  endif()
  set(unitdir \"${KESTROVA_UNIT_DIR}\")
  if(NOT IS_ABSOLUTE \"\${unitdir}\")
    set(unitdir \"\${prefix}/\${unitdir}\")
  endif()
  foreach(name kestrova-read@ kestrova-read-bus)
    file(READ \"${PROJECT_SOURCE_DIR}/packaging/\${name}.service.in\" unit)
    string(REPLACE \"@BINDIR@\" \"\${prefix}/${CMAKE_INSTALL_BINDIR}\" unit \"\${unit}\")
    string(REPLACE \"@CONFDIR@\" \"\${confdir}\" unit \"\${unit}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${unitdir}\")
    file(WRITE \"\$ENV{DESTDIR}\${unitdir}/\${name}.service\" \"\${unit}\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${unitdir}/\${name}.service\")
    # In install_manifest.txt, so that what is taken away by it includes
    # the units (the options files stay, edited or not).
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\$ENV{DESTDIR}\${unitdir}/\${name}.service\")
  endforeach()
  foreach(name kestrova-read kestrova-read-bus)
    set(target \"\$ENV{DESTDIR}\${confdir}/\${name}\")
    if(EXISTS \"\${target}\")
      set(target \"\${target}.new\")
      message(STATUS \"Keeping: \$ENV{DESTDIR}\${confdir}/\${name} (the new one is \${name}.new)\")
    endif()
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${confdir}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/packaging/\${name}.default\" \"\${target}\" COPYONLY)
    message(STATUS \"Installing: \${target}\")
  endforeach()
")
