#include "settings/temporary_name.h"

#include <QRandomGenerator>

namespace sorvani {

namespace {

// Between the file's name and the random part: a mark no editor or backup tool gives a name, so
// that the clean-up of stale temporaries never takes a user's `.bak` or `.orig` for one.
QString temporary_start(const QString& name) { return QStringLiteral(".") + name + QStringLiteral(".sorvani-save-"); }

}  // namespace

QString temporary_name_beside(const QString& name) {
  return temporary_start(name) + QString::number(QRandomGenerator::global()->generate64(), 36);
}

bool is_temporary_name_beside(const QString& candidate, const QString& name) {
  const QString start = temporary_start(name);
  // 2^64 in base 36 takes 13 digits.
  if (!candidate.startsWith(start) || candidate.size() == start.size() || candidate.size() > start.size() + 13) {
    return false;
  }
  for (const QChar c : QStringView(candidate).mid(start.size())) {
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z'))) return false;
  }
  return true;
}

}  // namespace sorvani
