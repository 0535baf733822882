# The display seen from outside the program, through the X server and the tests' own Wayland
# compositor (bench/display-bench), and start-up to the first window. Only the watchers need xcb's
# Damage and Present extensions; without them the rest builds as ever.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(XCB_DAMAGE QUIET IMPORTED_TARGET xcb xcb-damage xcb-present)
endif()
if(NOT XCB_DAMAGE_FOUND)
  message(STATUS "Display benchmark skipped: its watcher needs xcb, xcb-damage and xcb-present (libxcb-damage0-dev, libxcb-present-dev)")
  return()
endif()
add_library(sorvani_practice_report STATIC bench/practice_report.cpp)
add_executable(sorvani_display_watch bench/display_watch.cpp)
target_link_libraries(sorvani_display_watch PRIVATE sorvani_practice_report PkgConfig::XCB_DAMAGE)
# The same figures on Wayland, from the log of the tests' own compositor.
add_executable(sorvani_wayland_watch bench/wayland_watch.cpp)
target_link_libraries(sorvani_wayland_watch PRIVATE sorvani_practice_report)
# The program the display benchmark runs: the program itself, noting the stages of every change,
# and with the priority to switch off for a comparison.
qt_add_executable(sorvani_staged bench/staged_main.cpp)
target_link_libraries(sorvani_staged PRIVATE sorvani_startup)
# What the machine itself costs: how often it keeps even a real-time thread from running.
add_executable(sorvani_scheduler_stalls bench/scheduler_stalls.cpp)
# Start-up to the first window on screen, of one program or two in turns, and the baselines it is
# held to: a minimal Qt program, and the same with a window of the disclaimer's size and Chinese words.
add_executable(sorvani_startup_watch bench/startup_watch.cpp)
target_link_libraries(sorvani_startup_watch PRIVATE PkgConfig::XCB_DAMAGE)
qt_add_executable(sorvani_minimal_qt bench/minimal_qt.cpp)
target_link_libraries(sorvani_minimal_qt PRIVATE Qt6::Widgets)
qt_add_executable(sorvani_minimal_qt_like_disclaimer bench/minimal_qt.cpp)
target_link_libraries(sorvani_minimal_qt_like_disclaimer PRIVATE Qt6::Widgets)
target_compile_definitions(sorvani_minimal_qt_like_disclaimer PRIVATE MINIMAL_QT_LIKE_DISCLAIMER)
