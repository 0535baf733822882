#include "startup/qt_plugins.h"

namespace sorvani {

// Qt's DLLs and plugins are shipped beside the program: its folder is Qt's installation, which
// Qt searches for plugins already, and the embedded qt.conf keeps any other from steering it.
void load_qt_plugins_only_from_qt() {}

}  // namespace sorvani
