#include "settings/unreadable_copy.h"

namespace sorvani {

namespace {

// Copies kept of files that did not read, at most; beyond them a file that does not read is left
// as it is, rather than lose it.
constexpr int most_copies = 10;

// Copied in well under the two seconds start-up may take; a larger file is no settings file the
// program made, and is left as it is, also one that grows past it while it is copied.
constexpr qint64 largest_copied_file = qint64(64) << 20;

// Where the copy number `n` of a file that did not read goes: beside it, named so a user sees why.
QString copy_name(int n) { return QStringLiteral("Sorvani配置文件-无法读取的副本%1.json").arg(n); }

}  // namespace

std::variant<QString, Saved> keep_unreadable_copy(NamedFile& named) {
  using Step = Saved::Step;
  if (named.file().size() > largest_copied_file) return Saved::failed_of_itself(Step::keep_copy);
  for (int n = 1; n <= most_copies; ++n) {
    const QString name = copy_name(n);
    switch (named.keep_copy(name, largest_copied_file)) {
      case Created::yes:
        return name;
      case Created::name_taken:
        continue;
      case Created::failed:
      case Created::not_here:
        return Saved::failed_by_system(Step::keep_copy);
    }
  }
  return Saved::failed_of_itself(Step::no_room_for_copy);
}

}  // namespace sorvani
