# The tests only Linux builds: the settings file's faults, the priority on Linux's scheduler and
# through RealtimeKit, the window icon from the resources, installing, and the frame clocks on
# real display servers.

# File faults are made with Linux file modes, user ids and resource limits; the practice priority
# is tried on Linux's own scheduler.
target_sources(sorvani_tests PRIVATE settings_fault_test.cpp settings_hostile_test.cpp linux_priority_test.cpp
  deadline_thread.cpp save_signals_test.cpp program_icon_linux_test.cpp)
# A folder whose disk stalls: a FUSE file system of the tests' own.
pkg_check_modules(FUSE3 REQUIRED IMPORTED_TARGET fuse3)
add_executable(sorvani_stalling_fs stalled_folder/stalling_fs.cpp)
target_link_libraries(sorvani_stalling_fs PRIVATE PkgConfig::FUSE3)
target_sources(sorvani_tests PRIVATE stalled_folder_test.cpp)
target_compile_definitions(sorvani_tests PRIVATE SORVANI_STALLING_FS="$<TARGET_FILE:sorvani_stalling_fs>")
add_dependencies(sorvani_tests sorvani_stalling_fs)
# The practice priority through a real RealtimeKit, as an ordinary user, through one that answers
# a second late, one that does not answer before the program ends, and through ones whose limits
# no practice could live with.
add_executable(sorvani_slow_realtime_kit realtime_kit/slow_kit.cpp)
target_link_libraries(sorvani_slow_realtime_kit PRIVATE Qt6::DBus)
target_link_libraries(sorvani_tests PRIVATE Qt6::DBus)
foreach(kit real real-rttime-0 real-rttime-8000 portal slow mute odd-0 odd-1 odd-3000)
  add_test(NAME realtime_kit_${kit} COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/realtime_kit/run ${kit}
           $<TARGET_FILE:sorvani_tests> $<TARGET_FILE:sorvani_slow_realtime_kit>)
  # One at a time: rtkit-daemon holds the user it runs as to a few threads, shared by every instance.
  set_tests_properties(realtime_kit_${kit} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120
                       SKIP_RETURN_CODE 77 RESOURCE_LOCK realtime_kit)
endforeach()

# The Wayland frame clock against a compositor in the test process, and where its module is loaded from.
if(SORVANI_WAYLAND_CLOCK)
  pkg_check_modules(WAYLAND_SERVER REQUIRED IMPORTED_TARGET wayland-server)
  sorvani_wayland_protocol(${presentation_time_xml} server presentation_time_server_header)
  target_sources(sorvani_tests PRIVATE presentation_clock_test.cpp fake_compositor.cpp ${presentation_time_server_header}
    wayland_module_test.cpp)
  target_link_libraries(sorvani_tests PRIVATE sorvani_wayland_clock_code PkgConfig::WAYLAND_SERVER)
  target_compile_definitions(sorvani_tests PRIVATE SORVANI_BUILT_MODULE="$<TARGET_FILE:sorvani_wayland_clock>")
  add_dependencies(sorvani_tests sorvani_wayland_clock)
  # The module on an overlay and on a btrfs subvolume, mounted for the test alone.
  add_test(NAME wayland_module_on_other_file_systems
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/module_file_systems/run $<TARGET_FILE:sorvani_tests>
                   $<TARGET_FILE:sorvani_wayland_clock>)
  set_tests_properties(wayland_module_on_other_file_systems PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                       TIMEOUT 120 SKIP_RETURN_CODE 77)
endif()

# Plugins and a qt.conf planted beside the program by another user: Qt loads none of them.
add_library(sorvani_planted_plugin MODULE planted_plugin/planted_theme.cpp)
target_link_libraries(sorvani_planted_plugin PRIVATE Qt6::GuiPrivate)
add_test(NAME planted_beside_the_program COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/planted_plugin/run $<TARGET_FILE:sorvani>
         $<TARGET_FILE:sorvani_planted_plugin>)
set_tests_properties(planted_beside_the_program PROPERTIES TIMEOUT 120)

# A call from a floor up to a higher one, hidden from the include check, fails the build. The
# sanitizer builds have no link check of their own (cmake/floors.cmake).
if(NOT SORVANI_SANITIZE)
  add_test(NAME upward_call_fails_to_link COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/floors/run ${PROJECT_SOURCE_DIR})
  set_tests_properties(upward_call_fails_to_link PROPERTIES TIMEOUT 600)
endif()

# What installing gives: the file list of `cmake --install` and of the Debian package, and a
# valid desktop entry. Needs desktop-file-utils and, for the package, dpkg-dev.
if(NOT SORVANI_SANITIZE)
  foreach(mode install deb)
    add_test(NAME package_${mode}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package/check_install.sh ${mode} ${CMAKE_BINARY_DIR}
                     ${CMAKE_CURRENT_BINARY_DIR}/package_${mode})
    set_tests_properties(package_${mode} PROPERTIES TIMEOUT 300)
  endforeach()
  # No program or module of the build loads libraries from a folder others may write.
  add_test(NAME build_library_paths
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package/check_runpath.sh ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  # Every window whole on the screens and scales trainees have, by the frames openbox reports on Xvfb.
  add_test(NAME windows_on_screen COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows_on_screen/run $<TARGET_FILE:sorvani>)
  set_tests_properties(windows_on_screen PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
endif()

# The frame clocks on real display servers: a headless weston, XWayland under it, and Xvfb.
if(SORVANI_WAYLAND_CLOCK)
  add_executable(sorvani_display_server_tests display_servers/display_server_test.cpp)
  target_link_libraries(sorvani_display_server_tests PRIVATE sorvani_wayland_clock_code sorvani_ui Qt6::Test GTest::gtest)
  # Beside the program, where the frame clock module is found.
  set_target_properties(sorvani_display_server_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_dependencies(sorvani_display_server_tests sorvani_wayland_clock)
  foreach(server Wayland Xwayland X11)
    string(TOLOWER ${server} kind)
    add_test(NAME frame_clock_on_${kind}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/display_servers/run ${kind} $<TARGET_FILE:sorvani_display_server_tests>
                     --gtest_filter=On${server}.*)
    set_tests_properties(frame_clock_on_${kind} PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)
  endforeach()
  # The numbers handed to the X server ahead of time, on a screen of 144 Hz, while the program is
  # held. The server runs alone and raised, as a desktop's does, so that it is not itself the one
  # held up by the suite's other tests and misses a blank.
  add_test(NAME numbers_held_in_the_x_server
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/display_servers/run x11 $<TARGET_FILE:sorvani_display_server_tests>
                   --gtest_filter=OnX11At144Hz.*)
  set_tests_properties(numbers_held_in_the_x_server PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE
                       ENVIRONMENT "X_ARGS=-fakescreenfps 144;X_PRIORITY=10")
  # The first practice's first numbers, each a frame long, on a 60 Hz screen, the same way.
  add_test(NAME first_question_on_the_x_servers_blanks
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/display_servers/run x11 $<TARGET_FILE:sorvani_display_server_tests>
                   --gtest_filter=OnX11At60Hz.*)
  set_tests_properties(first_question_on_the_x_servers_blanks PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE
                       ENVIRONMENT "X_ARGS=-fakescreenfps 60;X_PRIORITY=10")
endif()

# A compositor of the tests' own, on Qt's Wayland Compositor module, whose screen refreshes on an
# exact grid: the display benchmark counts frames on it, and the display-server tests check the
# Wayland clock against it. Built where the module is installed (qt6-wayland-dev).
if(SORVANI_WAYLAND_CLOCK)
  find_package(Qt6 QUIET COMPONENTS WaylandCompositor)
endif()
if(TARGET Qt6::WaylandCompositor)
  add_executable(sorvani_test_compositor test_compositor/main.cpp test_compositor/test_compositor.cpp
    test_compositor/presentation_time.cpp ${presentation_time_server_header})
  target_link_libraries(sorvani_test_compositor PRIVATE sorvani_presentation_time_protocol Qt6::WaylandCompositor
    PkgConfig::WAYLAND_SERVER)
  set_target_properties(sorvani_test_compositor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_test(NAME test_compositor_starts_and_ends
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/test_compositor/check $<TARGET_FILE:sorvani_test_compositor>)
  set_tests_properties(test_compositor_starts_and_ends PROPERTIES TIMEOUT 90)
  # On a compositor that draws the windows' frames, the program brings up no OpenGL.
  add_test(NAME no_opengl_on_wayland COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/no_opengl/run $<TARGET_FILE:sorvani>)
  set_tests_properties(no_opengl_on_wayland PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)
  if(TARGET sorvani_display_server_tests)
    add_test(NAME frame_clock_on_test_compositor
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/display_servers/run test-compositor
                     $<TARGET_FILE:sorvani_display_server_tests> --gtest_filter=OnTestCompositor.*)
    set_tests_properties(frame_clock_on_test_compositor PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)
  endif()
endif()
