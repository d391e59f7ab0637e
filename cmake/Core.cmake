# The plain C++ core and its unit tests, on a system where the rest does not
# build (Windows, cross-built with MinGW-w64). What is Linux's own stays out
# by the file lists of the folders below.
if(WIN32)
  # Everything in the programs, the C++ runtime included: nothing to ship
  # beside them, nothing for Wine to find.
  add_link_options(-static)
  # Header-only JSON from the build machine, without the rest of its
  # /usr/include, which would stand before the cross compiler's own.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/include)
  file(CREATE_LINK ${KESTROVA_NLOHMANN_DIR} ${CMAKE_BINARY_DIR}/include/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${CMAKE_BINARY_DIR}/include)
endif()

add_subdirectory(platform)
add_subdirectory(events)
add_subdirectory(sources)
add_subdirectory(outputs)
add_subdirectory(ui/core)

if(KESTROVA_TESTS)
  enable_testing()
  if(WIN32)
    # GoogleTest from its sources, built with the cross compiler.
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${KESTROVA_GOOGLETEST_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  else()
    find_package(GTest REQUIRED)
  endif()
  add_subdirectory(tests/core)
endif()

# kestrova-read for Windows, where SQLite for the journal and libmosquitto
# for the broker are given (scripts/windows.sh builds both from Debian's
# sources with the cross compiler and names them in SQLite3_INCLUDE_DIR,
# SQLite3_LIBRARY, Mosquitto_INCLUDE_DIR and Mosquitto_LIBRARY).
if(WIN32 AND SQLite3_LIBRARY AND Mosquitto_LIBRARY)
  add_subdirectory(journal)
  add_executable(kestrova-read tools/read/WindowsMain.cpp tools/read/RunReader.cpp
    tools/read/windows/ReaderSystem.cpp tools/read/Outputs.cpp tools/read/Broker.cpp
    tools/read/Sources.cpp tools/read/ReadOptions.cpp tools/read/DeliveryOptions.cpp tools/read/DoorCheck.cpp
    tools/read/WindowsService.cpp tools/read/DoorOptions.cpp tools/read/DoorWiring.cpp)
  target_include_directories(kestrova-read PRIVATE tools/read)
  target_link_libraries(kestrova-read PRIVATE doorio serialline commandline stopsignals sources outputs_ha journal)
  # wmain: the command line in UTF-16.
  target_link_options(kestrova-read PRIVATE -municode)
  include(${PROJECT_SOURCE_DIR}/cmake/WindowsProgram.cmake)
  kestrova_windows_program(kestrova-read "Kestrova key reader")
  # Home Assistant shows the support page of a device's software: none yet.
  set(KESTROVA_SUPPORT_URL "" CACHE STRING "The support page Home Assistant shows for kestrova-read")
  target_compile_definitions(kestrova-read PRIVATE KESTROVA_VERSION="${PROJECT_VERSION}"
    KESTROVA_SUPPORT_URL="${KESTROVA_SUPPORT_URL}")
endif()
# kestrova.exe, the window: a Win32 view over the window's behaviour.
if(WIN32)
  add_subdirectory(ui/win32)
endif()
if(TARGET kestrova-read AND KESTROVA_TESTS)
  # A hook for kestrova-read.exe's tests under Wine.
  add_executable(hook_probe tests/support/windows/hook_probe.cpp)
  target_link_options(hook_probe PRIVATE -municode)
  # The floor for kestrova-read.exe's idle CPU under Wine
  # (bench/measure_wine_idle.sh).
  add_executable(idle_sleeper_win32 bench/idle_sleeper_win32.cpp)
endif()
