#include "ui/program_icon.h"

namespace sorvani {

// Windows gives every window the program file's own icon (packaging/sorvani.rc.in).
void install_program_icon() {}

}  // namespace sorvani
