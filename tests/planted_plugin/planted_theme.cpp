// A plugin another user plants: a platform theme that, the moment it is loaded, leaves a mark
// at the path in SORVANI_PLANTED_MARK. Qt loads it for QT_QPA_PLATFORMTHEME=planted wherever it
// finds it among its plugin folders.
#include <fcntl.h>
#include <qpa/qplatformthemeplugin.h>
#include <unistd.h>

#include <cstdlib>

namespace {

[[gnu::constructor]] void leave_mark() {
  if (const char* mark = std::getenv("SORVANI_PLANTED_MARK")) close(open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
}

class PlantedTheme : public QPlatformThemePlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QPlatformThemeFactoryInterface_iid FILE "planted.json")

 public:
  QPlatformTheme* create(const QString&, const QStringList&) override { return nullptr; }
};

}  // namespace

#include "planted_theme.moc"
