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
include(CPack)
