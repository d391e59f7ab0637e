# What a Windows program carries in itself: its icon (packaging/kestrova.png),
# a manifest (long paths, UTF-8 as the code page of its narrow calls, the
# common controls 6) and a version resource from the project's version.
#   kestrova_windows_program(TARGET "Description shown by Explorer")
enable_language(RC)

function(kestrova_windows_program target description)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
  set(KESTROVA_RC_NAME ${target})
  set(KESTROVA_RC_FILE ${target}.exe)
  set(KESTROVA_RC_DESCRIPTION "${description}")
  set(KESTROVA_RC_ICON ${dir}/kestrova.ico)
  set(KESTROVA_RC_MANIFEST ${dir}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest.in ${KESTROVA_RC_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${dir}/${target}.rc @ONLY)
  add_custom_command(OUTPUT ${dir}/kestrova.ico
    COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/windows/png-to-ico.sh ${PROJECT_SOURCE_DIR}/packaging/kestrova.png
            ${dir}/kestrova.ico
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/kestrova.png ${PROJECT_SOURCE_DIR}/packaging/windows/png-to-ico.sh
    VERBATIM)
  set_source_files_properties(${dir}/${target}.rc PROPERTIES OBJECT_DEPENDS "${dir}/kestrova.ico;${KESTROVA_RC_MANIFEST}")
  target_sources(${target} PRIVATE ${dir}/${target}.rc ${dir}/kestrova.ico)
endfunction()
