#pragma once

// Files and users for the settings file's fault tests, on Unix: another user to meet faults as,
// file modes, and a folder that another user controls beside one of root's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support.h"

namespace sorvani::testing {

// Root writes through any file mode, so as root the faults are met as the user "nobody". The
// saved user id stays root's so that the test can take it back.
class AsUnprivilegedUser {
 public:
  static constexpr uid_t nobody = 65534;
  static constexpr gid_t nogroup = 65534;

  AsUnprivilegedUser() {
    if (!root_) return;
    EXPECT_EQ(setresgid(nogroup, nogroup, 0), 0);
    EXPECT_EQ(setresuid(nobody, nobody, 0), 0);
  }
  ~AsUnprivilegedUser() {
    if (!root_) return;
    EXPECT_EQ(setresuid(0, 0, 0), 0);
    EXPECT_EQ(setresgid(0, 0, 0), 0);
  }
  AsUnprivilegedUser(const AsUnprivilegedUser&) = delete;
  AsUnprivilegedUser& operator=(const AsUnprivilegedUser&) = delete;

  // Gives `path` to the user the faults are met as, so that its own mode decides.
  static void give(const QString& path) {
    if (geteuid() == 0) {
      EXPECT_EQ(chown(QFile::encodeName(path).constData(), nobody, nogroup), 0);
    }
  }

 private:
  const bool root_ = geteuid() == 0;
};

inline void set_mode(const QString& path, mode_t mode) { EXPECT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0); }

inline struct stat status_of(const QString& path) {
  struct stat status {};
  EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
  return status;
}

// A folder the user "nobody" controls, where root runs the program, beside a folder of root's
// own that nobody may enter, holding a file only root may read.
class HostileFolder {
 public:
  HostileFolder() {
    set_mode(secret_.path(), 0700);
    QFile file(secret_file());
    file.open(QIODevice::WriteOnly);
    file.write(secret_text);
    file.close();
    set_mode(secret_file(), 0600);
    AsUnprivilegedUser::give(dir_.path());
  }
  QString secret_file() const { return QDir(secret_.path()).filePath("root-only"); }
  QString secret_folder() const { return secret_.path(); }
  // A link under `name` in the folder to `target`, made by nobody.
  static void plant_link(const QString& target, const QString& name = settings_path()) {
    ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()), 0);
    ASSERT_EQ(lchown(QFile::encodeName(name).constData(), AsUnprivilegedUser::nobody, AsUnprivilegedUser::nogroup), 0);
  }
  void expect_secret_untouched() const {
    QFile file(secret_file());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), secret_text);
    const struct stat status = status_of(secret_file());
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(QDir(secret_.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "nothing new beside it";
  }
  static constexpr char secret_text[] = "root's own";

 private:
  QTemporaryDir secret_;
  TempWorkDir dir_;
};

}  // namespace sorvani::testing
