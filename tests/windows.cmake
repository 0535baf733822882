# The tests only Windows builds: the settings file against other programs and instances, and the
# system timer, on Windows itself.
target_sources(sorvani_tests PRIVATE settings_windows_test.cpp timer_resolution_windows_test.cpp)
# Qt finds its plugins as the program does, beside the program (its built-in qt.conf): the
# platforms the tests use are copied into the build folder. Under Wine nothing else would do, as
# Wine passes a program no QT_ variable of the host's.
add_custom_target(sorvani_test_platforms
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/platforms
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Qt6::QOffscreenIntegrationPlugin>
          $<TARGET_FILE:Qt6::QMinimalIntegrationPlugin> $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>
          ${CMAKE_BINARY_DIR}/platforms
  VERBATIM)
add_dependencies(sorvani_tests sorvani_test_platforms)
