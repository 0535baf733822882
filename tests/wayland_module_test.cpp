// The Wayland frame clock's module is loaded only from folders that nobody else controls.
#include "frames/wayland_module.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "frames/trusted_path_unix.h"

namespace sorvani {
namespace {

const QString built_module = QStringLiteral(SORVANI_BUILT_MODULE);
const QString module_name = QFileInfo(built_module).fileName();

// A program's folder with a copy of the module beside the program.
QString plant_module(const QTemporaryDir& folder) {
  const QString planted = QDir(folder.path()).filePath(module_name);
  EXPECT_TRUE(QFile::copy(built_module, planted));
  return planted;
}

TEST(WaylandModule, APlantedModuleIsLoadedOnlyWhereNobodyElseControlsItsFolders) {
  // Under the build's folder, which is the user's own; /tmp, where anyone may write, for the rest.
  const QString own_parent = QFileInfo(built_module).path();
  if (!untrusted_because(own_parent).isEmpty()) GTEST_SKIP() << "the build's folder is not the user's alone";
  struct Case {
    const char* name;
    bool in_own_folder;
    std::function<void(const QString& folder, const QString& module)> spoil;
    const char* refused_because;  // null where the module is loaded
  };
  const Case cases[] = {
      {"in a folder of the user's own", true, {}, nullptr},
      {"in a folder anyone may write", false, {}, "别的用户也能写"},
      {"a module file the group may write", true,
       [](const QString&, const QString& module) { chmod(QFile::encodeName(module).constData(), 0664); },
       "别的用户也能写"},
      {"a folder the group may write", true,
       [](const QString& folder, const QString&) { chmod(QFile::encodeName(folder).constData(), 0775); },
       "别的用户也能写"},
      {"a link to a module in a folder anyone may write", true,
       [](const QString&, const QString& module) {
         static QTemporaryDir elsewhere;
         const QString target = QDir(elsewhere.path()).filePath(module_name);
         QFile::copy(built_module, target);
         QFile::remove(module);
         QFile::link(target, module);
       },
       "别的用户也能写"},
      {"a module of another user's", true,
       [](const QString&, const QString& module) {
         if (geteuid() == 0) chown(QFile::encodeName(module).constData(), 65534, 65534);
       },
       "属于另一个用户"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refused_because && QByteArray(c.refused_because) == "属于另一个用户" && geteuid() != 0) continue;
    QTemporaryDir folder(c.in_own_folder ? QDir(own_parent).filePath(QStringLiteral("planted-XXXXXX"))
                                         : QDir::temp().filePath(QStringLiteral("planted-XXXXXX")));
    ASSERT_TRUE(folder.isValid());
    const QString module = plant_module(folder);
    if (c.spoil) c.spoil(folder.path(), module);
    const LoadedClock loaded = load_wayland_frame_clock(QDir(folder.path()));
    // No Wayland connection in the tests: a module that was loaded says so.
    EXPECT_FALSE(loaded.clock);
    if (c.refused_because) {
      EXPECT_TRUE(loaded.why_not.contains(QString::fromUtf8(c.refused_because))) << loaded.why_not.toStdString();
    } else {
      EXPECT_EQ(loaded.why_not, QStringLiteral("Qt 没有给出 Wayland 连接"));
    }
  }
}

}  // namespace
}  // namespace sorvani
