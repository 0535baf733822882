#pragma once

namespace sorvani {

// Lets Qt load plugins, and take its paths, only from Qt's own installation: never from a
// qt.conf, a plugin folder or a library path that anyone else could have put beside the program.
// Called before the application object exists, since Qt loads its first plugins while it is made.
void load_qt_plugins_only_from_qt();

}  // namespace sorvani
