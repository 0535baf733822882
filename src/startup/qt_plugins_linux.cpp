#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

#include "startup/qt_plugins.h"

namespace sorvani {

namespace {

constexpr char plugin_path_variable[] = "QT_PLUGIN_PATH";

}  // namespace

// Qt's own plugin folder is where Debian's Qt was installed. Qt adds the program's own folder to
// its plugin folders once the application exists, and keeps it through setLibraryPaths(), unless
// it was among the folders the list started with: Qt then takes the list set here as the removal
// of everything else in that first list. So the first list is made to hold the program's folder,
// through Qt's own variable for plugin folders (with the user's own folders, which go too), and
// then left out; the variable is then as it was.
void load_qt_plugins_only_from_qt() {
  // As Qt lists its folders: by their real paths.
  const QString qt_plugins = QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath)).canonicalPath();
  const QString program_folder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
  const bool users_set = qEnvironmentVariableIsSet(plugin_path_variable);
  const QByteArray users = qgetenv(plugin_path_variable);
  qputenv(plugin_path_variable,
          users + QByteArray(1, QDir::listSeparator().toLatin1()) + QFile::encodeName(program_folder));
  QCoreApplication::setLibraryPaths({qt_plugins});
  if (users_set) {
    qputenv(plugin_path_variable, users);
  } else {
    qunsetenv(plugin_path_variable);
  }
}

}  // namespace sorvani
