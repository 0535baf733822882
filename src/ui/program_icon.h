#pragma once

namespace sorvani {

// Gives every window of the program its icon, made from the program's SVG when it was built. On
// Windows the icon is the program file's own, which Qt gives every window by itself.
void install_program_icon();

}  // namespace sorvani
