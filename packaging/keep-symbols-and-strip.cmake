# Run as the last step of installing the Windows packages (set SORVANI_OBJCOPY and
# SORVANI_SYMBOLS_DIR first): every program and library installed loses its debug sections, which
# are kept in SORVANI_SYMBOLS_DIR, one .debug file each under the same relative path, and linked
# from the binary by name and checksum (gnu-debuglink), so that a debugger given the symbols
# archive can still read a crash report from a trainee's machine.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(GLOB_RECURSE binaries RELATIVE "${root}" "${root}/*.exe" "${root}/*.dll")
foreach(binary IN LISTS binaries)
  set(installed "${root}/${binary}")
  set(symbols "${SORVANI_SYMBOLS_DIR}/${binary}.debug")
  get_filename_component(symbols_dir "${symbols}" DIRECTORY)
  file(MAKE_DIRECTORY "${symbols_dir}")
  execute_process(COMMAND "${SORVANI_OBJCOPY}" --only-keep-debug "${installed}" "${symbols}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${SORVANI_OBJCOPY}" --strip-all "--add-gnu-debuglink=${symbols}" "${installed}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
