# Windows' own files of the program, its program file's resources, and its packages.

# The settings file kept by Windows' own calls; the sleeper raises the system timer's resolution
# while it exists.
target_sources(sorvani_settings PRIVATE src/settings/named_file_windows.cpp src/settings/save_signals_windows.cpp)
target_sources(sorvani_drill PRIVATE src/drill/timer_resolution_windows.cpp)
target_link_libraries(sorvani_drill PRIVATE winmm)
target_sources(sorvani_frames PRIVATE src/frames/screen_frame_clock_windows.cpp src/frames/frame_presenter_windows.cpp
  src/frames/composition_timing_windows.cpp)
target_link_libraries(sorvani_frames PRIVATE dwmapi)
target_sources(sorvani_priority PRIVATE src/priority/priority_windows.cpp)
target_link_libraries(sorvani_priority PRIVATE avrt)
# Qt's plugins are shipped beside the program, as Qt's installation; its qt.conf is built in.
target_sources(sorvani_startup PRIVATE src/startup/qt_plugins_windows.cpp src/startup/window_frames_windows.cpp)
set_source_files_properties(src/startup/qt_windows.conf PROPERTIES QT_RESOURCE_ALIAS qt.conf)
qt_add_resources(sorvani_startup qt_conf PREFIX /qt/etc FILES src/startup/qt_windows.conf)
# Windows gives every window the program file's own icon.
target_sources(sorvani_ui PRIVATE src/ui/program_icon_windows.cpp)
# Each refused "开始" waits in a nested event loop on the UI thread, so a trainee who keeps
# pressing nests them deeply: the main thread gets the 8 MiB stack it has on Linux, not
# Windows' 1 MiB; so does every program the build makes after this (the tests, the benchmark).
set(main_thread_stack -Wl,--stack,8388608)
target_link_options(sorvani PRIVATE ${main_thread_stack})
add_link_options(${main_thread_stack})

# The program file's icon, version and manifest (packaging/sorvani.rc.in).
enable_language(RC)
sorvani_icon_file(SORVANI_ICON_FILE)
set(SORVANI_MANIFEST_FILE ${CMAKE_CURRENT_BINARY_DIR}/sorvani.manifest)
configure_file(packaging/sorvani.manifest.in ${SORVANI_MANIFEST_FILE} @ONLY)
configure_file(packaging/sorvani.rc.in ${CMAKE_CURRENT_BINARY_DIR}/sorvani.rc @ONLY)
target_sources(sorvani PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/sorvani.rc ${SORVANI_ICON_FILE})
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/sorvani.rc PROPERTIES
  OBJECT_DEPENDS "${SORVANI_ICON_FILE};${SORVANI_MANIFEST_FILE}")

include(packaging/windows.cmake)
