# Linux's own files of the program, and its installation.

# The settings file replaced relative to its folder, with its file attributes.
target_sources(sorvani_settings PRIVATE src/settings/named_file_unix.cpp src/settings/new_file_unix.cpp
  src/settings/trusted_walk_unix.cpp src/settings/file_attributes_linux.cpp src/settings/save_signals_unix.cpp)
# A save carries permissions and attributes as coreutils does: with libacl and libattr.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ACL REQUIRED IMPORTED_TARGET libacl libattr)
target_link_libraries(sorvani_settings PRIVATE PkgConfig::ACL)
target_sources(sorvani_drill PRIVATE src/drill/timer_resolution_linux.cpp)
# The frame clock of X11 (Present) and its presenter, which hands the server each picture for its
# blank; the frame clock of Wayland, in a module of its own.
find_package(PkgConfig REQUIRED)
# The clock hears of the blanks on a connection of its own, to the display Xlib opened for Qt.
pkg_check_modules(XCB_PRESENT REQUIRED IMPORTED_TARGET xcb xcb-present x11)
target_sources(sorvani_frames PRIVATE src/frames/screen_frame_clock_linux.cpp src/frames/xcb_present_link.cpp
  src/frames/xwayland_check.cpp src/frames/x11_present.cpp src/frames/frame_presenter_linux.cpp
  src/frames/present_presenter.cpp)
target_link_libraries(sorvani_frames PRIVATE PkgConfig::XCB_PRESENT)
include(cmake/wayland_clock.cmake)
# RealtimeKit is asked over the system bus.
find_package(Qt6 REQUIRED COMPONENTS DBus)
target_sources(sorvani_priority PRIVATE src/priority/priority_linux.cpp)
target_link_libraries(sorvani_priority PRIVATE Qt6::DBus)
# Qt's plugins and paths from Qt's own installation only: its qt.conf built into the program.
target_sources(sorvani_startup PRIVATE src/startup/qt_plugins_linux.cpp src/startup/window_frames_linux.cpp)
configure_file(src/startup/qt_linux.conf.in ${CMAKE_CURRENT_BINARY_DIR}/qt_conf/qt.conf @ONLY)
qt_add_resources(sorvani_startup qt_conf PREFIX /qt/etc BASE ${CMAKE_CURRENT_BINARY_DIR}/qt_conf
  FILES ${CMAKE_CURRENT_BINARY_DIR}/qt_conf/qt.conf)
# The window icon, from the program's resources.
target_sources(sorvani_ui PRIVATE src/ui/program_icon_linux.cpp)
sorvani_icon_pngs(icon_pngs 16 24 32 48 64 128 256)
qt_add_resources(sorvani_ui program_icon PREFIX /icon BASE ${SORVANI_ICON_DIR} FILES ${icon_pngs})

# Installing: the program, its desktop entry and its icon in the standard places.
include(GNUInstallDirs)
install(TARGETS sorvani RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(SORVANI_WAYLAND_CLOCK)
  install(TARGETS sorvani_wayland_clock LIBRARY DESTINATION ${SORVANI_MODULE_INSTALL_DIR})
endif()
# The desktop entry names the installed guide by its full path, which is known only when
# installing: the Debian package installs to /usr, `cmake --install --prefix` wherever it is told.
install(CODE "set(sorvani_desktop_in \"${CMAKE_CURRENT_SOURCE_DIR}/packaging/sorvani.desktop.in\")
  set(sorvani_desktop \"${CMAKE_CURRENT_BINARY_DIR}/installed/sorvani.desktop\")
  set(sorvani_docdir \"${CMAKE_INSTALL_DOCDIR}\")
  set(sorvani_datadir \"${CMAKE_INSTALL_DATADIR}\")")
install(CODE [[
  set(guide "${CMAKE_INSTALL_PREFIX}/${sorvani_docdir}/使用说明.txt")
  # Quoted on the entry's Exec line, where these would need escapes of their own.
  if(guide MATCHES "[\"`$]" OR guide MATCHES "\\\\")
    message(FATAL_ERROR "The desktop entry cannot name the guide at ${guide}")
  endif()
  configure_file("${sorvani_desktop_in}" "${sorvani_desktop}" @ONLY)
  file(INSTALL "${sorvani_desktop}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${sorvani_datadir}/applications")
]])
install(FILES packaging/sorvani.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The trainee's guide with the changelog and the copyright file Debian expects of a package.
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog}
                   COMMAND gzip -9n --stdout ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog > ${changelog}
                   DEPENDS packaging/changelog VERBATIM)
add_custom_target(sorvani_changelog ALL DEPENDS ${changelog})
install(FILES packaging/使用说明.txt packaging/copyright ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
include(packaging/package.cmake)
