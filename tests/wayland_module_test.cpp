// The Wayland frame clock's module is loaded only through names that nobody else controls, and
// the file loaded is the file checked.
#include "frames/wayland_module.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <future>
#include <thread>

namespace sorvani {
namespace {

const QString built_module = QStringLiteral(SORVANI_BUILT_MODULE);
const QString module_name = QFileInfo(built_module).fileName();
const QString no_wayland = QStringLiteral("Qt 没有给出 Wayland 连接");

void set_mode(const QString& path, mode_t mode) { ASSERT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0); }

// Whether a file with this path is mapped into the test process.
bool mapped(const QString& path) {
  QFile maps(QStringLiteral("/proc/self/maps"));
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QFile::encodeName(path));
}

// A copy of the module in `folder`, made if need be, beside where a program would be.
QString plant_module(const QString& folder) {
  QDir().mkpath(folder);
  const QString planted = QDir(folder).filePath(module_name);
  EXPECT_TRUE(QFile::copy(built_module, planted));
  return planted;
}

// Under /tmp, a folder anyone may write but only an entry's owner may rename in: a build or an
// AppImage there is the user's own.
TEST(WaylandModule, APlantedModuleIsLoadedOnlyWhereNobodyElseControlsItsFolders) {
  struct Case {
    const char* name;
    std::function<void(const QString& folder, const QString& module)> spoil;
    const char* refused_because;  // null where the module is loaded
  };
  const Case cases[] = {
      {"in a folder of the user's own under /tmp", {}, nullptr},
      {"in a sticky folder anyone may write", [](const QString& folder, const QString&) { set_mode(folder, 01777); },
       nullptr},
      {"in a folder anyone may write", [](const QString& folder, const QString&) { set_mode(folder, 0777); },
       "别的用户也能写"},
      {"a folder the group may write", [](const QString& folder, const QString&) { set_mode(folder, 0775); },
       "别的用户也能写"},
      {"a module file the group may write", [](const QString&, const QString& module) { set_mode(module, 0664); },
       "别的用户也能写"},
      {"a link to a module in a folder anyone may write",
       [](const QString& folder, const QString& module) {
         const QString elsewhere = folder + QStringLiteral("-elsewhere");
         const QString target = plant_module(elsewhere);
         set_mode(elsewhere, 0777);
         QFile::remove(module);
         QFile::link(target, module);
       },
       "别的用户也能写"},
      {"a module of another user's",
       [](const QString&, const QString& module) {
         if (geteuid() == 0) chown(QFile::encodeName(module).constData(), 65534, 65534);
       },
       "属于另一个用户"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refused_because && QByteArray(c.refused_because) == "属于另一个用户" && geteuid() != 0) continue;
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString folder = scratch.filePath(QStringLiteral("program"));
    const QString module = plant_module(folder);
    if (c.spoil) c.spoil(folder, module);
    const LoadedClock loaded = load_wayland_frame_clock(QDir(folder));
    // No Wayland connection in the tests: a module that was loaded says so.
    EXPECT_FALSE(loaded.clock);
    if (c.refused_because) {
      EXPECT_TRUE(loaded.why_not.contains(QString::fromUtf8(c.refused_because))) << loaded.why_not.toStdString();
    } else {
      EXPECT_EQ(loaded.why_not, no_wayland);
    }
  }
}

// Another user keeps swapping the program's folder between a link to a trusted tree and one to
// a tree of theirs while the program starts again and again: the module it loads is never theirs.
TEST(WaylandModule, ALinkSwappedDuringTheLoadNeverLoadsThePlantedModule) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  plant_module(scratch.filePath(QStringLiteral("trusted")));
  const QString planted = plant_module(scratch.filePath(QStringLiteral("planted")));
  // Not the program's user's alone: writable by others, and another user's where the test may.
  set_mode(planted, 0666);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
  }

  const QByteArray program_folder = QFile::encodeName(scratch.filePath(QStringLiteral("program")));
  const QByteArray swapped = program_folder + ".new";
  const auto point_at = [&](const char* target) {
    unlink(swapped.constData());
    return symlink(target, swapped.constData()) == 0 && rename(swapped.constData(), program_folder.constData()) == 0;
  };
  ASSERT_TRUE(point_at("trusted"));
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    for (bool to_planted = true; !done; to_planted = !to_planted) point_at(to_planted ? "planted" : "trusted");
  });
  int loaded = 0;
  for (int start = 0; start < 200; ++start) {
    if (load_wayland_frame_clock(QDir(QFile::decodeName(program_folder))).why_not == no_wayland) ++loaded;
  }
  done = true;
  swapper.join();
  EXPECT_FALSE(mapped(planted)) << "the planted module was loaded";
  EXPECT_GT(loaded, 0) << "the trusted one was, now and then";
}

// A FIFO planted under the module's name in a sticky folder anyone may write, as any user may
// there: start-up goes on at once, without the module, and never waits for a writer.
TEST(WaylandModule, AFifoUnderTheModulesNameIsRefusedWithoutWaitingForAWriter) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QString folder = scratch.filePath(QStringLiteral("program"));
  ASSERT_TRUE(QDir().mkpath(folder));
  set_mode(folder, 01777);
  const QByteArray fifo = QFile::encodeName(QDir(folder).filePath(module_name));
  ASSERT_EQ(mkfifo(fifo.constData(), 0644), 0);
  auto loading = std::async(std::launch::async, [&] { return load_wayland_frame_clock(QDir(folder)); });
  if (loading.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
    // A writer frees the load, so that the test ends red rather than stuck.
    const int writer = open(fifo.constData(), O_WRONLY | O_NONBLOCK);
    loading.wait();
    if (writer >= 0) close(writer);
    FAIL() << "the load waited for a writer of the FIFO";
  }
  const LoadedClock loaded = loading.get();
  EXPECT_FALSE(loaded.clock);
  EXPECT_TRUE(loaded.why_not.contains(QStringLiteral("不是普通文件"))) << loaded.why_not.toStdString();
}

// Two trusted copies loaded one after the other, each through a descriptor of the same number:
// the dynamic loader would hand back the first for the second's name without opening it. Each
// load maps the very file it checked.
TEST(WaylandModule, EachLoadMapsTheFileItChecked) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QString first = plant_module(scratch.filePath(QStringLiteral("first")));
  const QString second = plant_module(scratch.filePath(QStringLiteral("second")));
  for (const QString& module : {first, second}) {
    EXPECT_EQ(load_wayland_frame_clock(QFileInfo(module).dir()).why_not, no_wayland);
    EXPECT_TRUE(mapped(module)) << module.toStdString();
  }
}

}  // namespace
}  // namespace sorvani
