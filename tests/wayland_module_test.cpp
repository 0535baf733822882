// The Wayland frame clock's module is loaded only through names that nobody else controls, and
// the file loaded is the file checked.
#include "frames/wayland_module.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace sorvani {
namespace {

using Reason = ModuleRefusal::Reason;

const QString built_module = QStringLiteral(SORVANI_BUILT_MODULE);
const QString module_name = QFileInfo(built_module).fileName();

// Why the load refused, where it refused for one reason; the tests run without a Wayland
// connection, so a module that was loaded says `no_connection`.
std::optional<Reason> reason_of(const LoadedClock& loaded) {
  if (loaded.why_not.size() != 1) return std::nullopt;
  return loaded.why_not.front().reason;
}
bool loaded_the_module(const LoadedClock& loaded) { return reason_of(loaded) == Reason::no_connection; }
// What the walk or the module's file was not trusted for, where it was not.
std::optional<Untrusted::Reason> untrusted_for(const LoadedClock& loaded) {
  if (reason_of(loaded) != Reason::untrusted || !loaded.why_not.front().untrusted) return std::nullopt;
  return loaded.why_not.front().untrusted->reason;
}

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
    std::optional<Untrusted::Reason> refused_because;  // none where the module is loaded
  };
  const Case cases[] = {
      {"in a folder of the user's own under /tmp", {}, std::nullopt},
      {"in a sticky folder anyone may write", [](const QString& folder, const QString&) { set_mode(folder, 01777); },
       std::nullopt},
      {"in a folder anyone may write", [](const QString& folder, const QString&) { set_mode(folder, 0777); },
       Untrusted::Reason::shared_folder},
      {"a folder the group may write", [](const QString& folder, const QString&) { set_mode(folder, 0775); },
       Untrusted::Reason::shared_folder},
      {"a module file the group may write", [](const QString&, const QString& module) { set_mode(module, 0664); },
       Untrusted::Reason::others_may_write},
      {"a link to a module in a folder anyone may write",
       [](const QString& folder, const QString& module) {
         const QString elsewhere = folder + QStringLiteral("-elsewhere");
         const QString target = plant_module(elsewhere);
         set_mode(elsewhere, 0777);
         QFile::remove(module);
         QFile::link(target, module);
       },
       Untrusted::Reason::shared_folder},
      {"a module of another user's",
       [](const QString&, const QString& module) {
         if (geteuid() == 0) chown(QFile::encodeName(module).constData(), 65534, 65534);
       },
       Untrusted::Reason::another_users},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refused_because == Untrusted::Reason::another_users && geteuid() != 0) continue;
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString folder = scratch.filePath(QStringLiteral("program"));
    const QString module = plant_module(folder);
    if (c.spoil) c.spoil(folder, module);
    const LoadedClock loaded = load_wayland_frame_clock(QDir(folder));
    EXPECT_FALSE(loaded.clock);
    if (c.refused_because) {
      EXPECT_EQ(untrusted_for(loaded), c.refused_because) << words_for(loaded.why_not).toStdString();
    } else {
      EXPECT_TRUE(loaded_the_module(loaded)) << words_for(loaded.why_not).toStdString();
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
    if (loaded_the_module(load_wayland_frame_clock(QDir(QFile::decodeName(program_folder))))) ++loaded;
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
  EXPECT_EQ(untrusted_for(loaded), Untrusted::Reason::not_regular) << words_for(loaded.why_not).toStdString();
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
    EXPECT_TRUE(loaded_the_module(load_wayland_frame_clock(QFileInfo(module).dir())));
    EXPECT_TRUE(mapped(module)) << module.toStdString();
  }
}

// The program run from a file that is gone (through its descriptor, the file deleted as it starts)
// has no folder of its own: it looks for no module, neither beside where its file was nor in the
// folder it runs in. The test program runs itself so, from a copy, for this test alone.
TEST(WaylandModule, AProgramWhoseFileIsGoneLooksForNoModule) {
  if (qEnvironmentVariableIsSet("SORVANI_TEST_RUN_FROM_A_DESCRIPTOR")) {
    EXPECT_FALSE(program_folder());
    const LoadedClock loaded = load_wayland_frame_clock();
    EXPECT_EQ(reason_of(loaded), Reason::no_program_folder) << words_for(loaded.why_not).toStdString();
    EXPECT_FALSE(mapped(QDir::current().filePath(module_name))) << "the module in the folder it runs in";
    return;
  }
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QString copy = scratch.filePath(QStringLiteral("tests"));
  ASSERT_TRUE(QFile::copy(QStringLiteral("/proc/self/exe"), copy));
  set_mode(copy, 0755);
  plant_module(scratch.path());
  const QString working = scratch.filePath(QStringLiteral("working"));
  plant_module(working);
  const QByteArray copy_path = QFile::encodeName(copy);
  const QByteArray working_path = QFile::encodeName(working);
  std::vector<QByteArray> environment{"SORVANI_TEST_RUN_FROM_A_DESCRIPTOR=1", "QT_QPA_PLATFORM=offscreen"};
  std::vector<char*> envp;
  for (QByteArray& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  QByteArray name("tests"), filter("--gtest_filter=WaylandModule.AProgramWhoseFileIsGoneLooksForNoModule");
  char* argv[] = {name.data(), filter.data(), nullptr};
  const pid_t child = fork();
  if (child == 0) {
    const int program = open(copy_path.constData(), O_RDONLY | O_CLOEXEC);
    if (program < 0 || chdir(working_path.constData()) != 0 || unlink(copy_path.constData()) != 0) _exit(126);
    fexecve(program, argv, envp.data());
    _exit(127);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the run from the descriptor failed";
}

// On file systems whose files' device the descriptor reports otherwise than the process's map
// does (a btrfs subvolume; an overlay, on kernels before its backing files), the module checked
// is loaded all the same. Run by tests/module_file_systems/run, which mounts them, each with a
// program's folder holding the module.
TEST(WaylandModule, AModuleOnAnyFileSystemIsLoaded) {
  const QString folders = qEnvironmentVariable("SORVANI_MODULE_FOLDERS");
  if (folders.isEmpty()) GTEST_SKIP() << "run by tests/module_file_systems/run";
  for (const QString& folder : folders.split(QLatin1Char(':'))) {
    SCOPED_TRACE(folder.toStdString());
    const LoadedClock loaded = load_wayland_frame_clock(QDir(folder));
    EXPECT_TRUE(loaded_the_module(loaded)) << words_for(loaded.why_not).toStdString();
    EXPECT_TRUE(mapped(QDir(folder).filePath(module_name)));
  }
}

}  // namespace
}  // namespace sorvani
