# Windows has only the platform's own benchmark program, sorvani_bench: the display benchmark's
# watchers are an X client and the log of the tests' Wayland compositor.
