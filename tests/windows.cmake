# The tests only Windows builds: the settings file against other programs and instances, and the
# system timer, on Windows itself.
target_sources(sorvani_tests PRIVATE settings_windows_test.cpp timer_resolution_windows_test.cpp)
