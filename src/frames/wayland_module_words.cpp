// The words the program says, on its error output, for why it has no Wayland frame clock; the
// same words it has always said.
#include <QStringList>

#include "frames/wayland_module.h"

namespace sorvani {

namespace {

// The switch has no default, so a compiler that checks enum switches can point out a reason added
// without words.
QString words_for(const Untrusted& why) {
  switch (why.reason) {
    case Untrusted::Reason::another_users:
      return QStringLiteral("%1 属于另一个用户（%2）").arg(why.name, QString::number(why.owner));
    case Untrusted::Reason::between_owners:
      // All values go in through one arg call: a %2 inside a file name is then kept as text, where
      // chained calls would replace it. Owner 1001 in a folder of user 0 gives the numbers 1001
      // and 0, in that order.
      return QStringLiteral("%1 属于用户 %2，却在用户 %3 的文件夹里")
          .arg(why.name, QString::number(why.owner), QString::number(why.holder));
    case Untrusted::Reason::shared_folder:
      return QStringLiteral("%1 所在的文件夹别的用户也能写").arg(why.name);
    case Untrusted::Reason::link_named_twice:
      return QStringLiteral("%1 这个链接另有名字").arg(why.name);
    case Untrusted::Reason::a_folder:
      return QStringLiteral("%1 是文件夹").arg(why.name);
    case Untrusted::Reason::missing_folder:
      return QStringLiteral("%1 不存在").arg(why.name);
    case Untrusted::Reason::not_a_folder:
      return QStringLiteral("%1 不是文件夹").arg(why.name);
    case Untrusted::Reason::too_many_links:
      return QStringLiteral("%1 的链接太多").arg(why.name);
    case Untrusted::Reason::not_regular:
      return QStringLiteral("%1 不是普通文件").arg(why.name);
    case Untrusted::Reason::others_may_write:
      return QStringLiteral("%1 别的用户也能写").arg(why.name);
    case Untrusted::Reason::system_refused:
      return QStringLiteral("%1：%2").arg(why.name, qt_error_string(why.error));
  }
  // Reached only for a value outside the enumerators; the name alone still tells which file it
  // was.
  return why.name;
}

// Needed for the reasons that come with an empty path, no_program_folder and not_found, where the
// refusal itself names no file.
const QString module_name = QStringLiteral(SORVANI_WAYLAND_MODULE);

QString words_for(const ModuleRefusal& why) {
  switch (why.reason) {
    case ModuleRefusal::Reason::not_built:
      return QStringLiteral("这个版本构建时没有 Wayland 帧时钟");
    case ModuleRefusal::Reason::no_program_folder:
      return QStringLiteral("程序自己的文件已不在，无处找 %1").arg(module_name);
    case ModuleRefusal::Reason::not_found:
      return QStringLiteral("找不到 %1").arg(module_name);
    case ModuleRefusal::Reason::untrusted:
      // Without details the text ends after the colon; the check keeps an empty optional from
      // being dereferenced.
      return QStringLiteral("不加载 %1：%2").arg(why.path, why.untrusted ? words_for(*why.untrusted) : QString());
    case ModuleRefusal::Reason::not_opened:
      return QStringLiteral("%1：%2").arg(why.path, qt_error_string(why.error));
    case ModuleRefusal::Reason::not_loaded:
      return QStringLiteral("%1：%2").arg(why.path, why.loader_words);
    case ModuleRefusal::Reason::no_connection:
      return QStringLiteral("Qt 没有给出 Wayland 连接");
  }
  return why.path;
}

}  // namespace

// Keeps the order in which the folders were tried: two refusals give two phrases with one
// separator between them, a single one gives no separator, and an empty list gives an empty
// string.
QString words_for(const std::vector<ModuleRefusal>& why_not) {
  QStringList words;
  for (const ModuleRefusal& why : why_not) words << words_for(why);
  return words.join(QStringLiteral("；"));
}

}  // namespace sorvani
