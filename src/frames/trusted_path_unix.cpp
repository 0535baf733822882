#include "frames/trusted_path_unix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace sorvani {

namespace {

// Why the file or folder `path` (with no links in it) may not be trusted, or nothing.
QString untrusted_node(const QString& path) {
  struct stat status {};
  if (lstat(QFile::encodeName(path).constData(), &status) != 0) {
    return QStringLiteral("%1：%2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
  }
  if (status.st_uid != 0 && status.st_uid != geteuid()) {
    return QStringLiteral("%1 属于另一个用户（%2）").arg(path, QString::number(status.st_uid));
  }
  if (status.st_mode & (S_IWGRP | S_IWOTH)) return QStringLiteral("%1 别的用户也能写").arg(path);
  return {};
}

}  // namespace

QString untrusted_because(const QString& path) {
  // The real path, with every link resolved: what is checked is what the loader opens.
  const QString real = QFileInfo(path).canonicalFilePath();
  if (real.isEmpty()) return QStringLiteral("%1 不存在").arg(path);
  for (QString node = real;; node = QFileInfo(node).path()) {
    if (const QString why = untrusted_node(node); !why.isEmpty()) return why;
    if (node == QDir::rootPath()) return {};
  }
}

}  // namespace sorvani
