# The Debian package: `cpack -G DEB` in the build folder makes sorvani_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorvani)
set(CPACK_PACKAGE_VENDOR ${SORVANI_VENDOR})
set(CPACK_PACKAGE_CONTACT "${SORVANI_VENDOR} <lortan@sorvani.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Flash mental arithmetic drill")
set(CPACK_PACKAGE_DESCRIPTION "Sorvani flashes the numbers of each question one by one in huge digits, \
prompts for the written answer and keeps the true totals to check against. Chinese interface.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://sorvani.example")
# The shared libraries are found by dpkg-shlibdeps; Qt's platform plugins and a CJK font are
# loaded at run time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-wqy-microhei | fonts-noto-cjk")
# The Wayland frame clock uses Qt's private interface, which holds only for the Qt it was built on.
if(SORVANI_WAYLAND_CLOCK)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", qt6-base-abi (= ${Qt6_VERSION})")
endif()
# Qt's Wayland plugin: on a Wayland desktop the program then runs natively and times its numbers
# by the compositor's presentation feedback. Without it, it runs through XWayland, whose refresh
# grid is made up, and times them by the clock alone. And xdg-open, with which the desktop entry's
# 使用说明 opens the guide.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, xdg-utils")
include(CPack)
