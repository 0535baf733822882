# Where the Windows build keeps what it builds once, outside the source tree; sourced by
# scripts/build-windows and .ci/run. SORVANI_WIN_CACHE moves it.
win_cache=${SORVANI_WIN_CACHE:-/var/cache/sorvani-win}
qt_prefix=$win_cache/qt
gtest_prefix=$win_cache/gtest
# Stands in a prefix once it is complete.
complete_stamp=.sorvani-complete
qt_stamp=$qt_prefix/$complete_stamp
