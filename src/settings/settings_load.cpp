// Start-up's load of the settings file: read once, and where it does not read, kept beside and
// replaced by the defaults.
#include "settings/settings_file.h"
#include "settings/settings_log.h"
#include "settings/settings_text.h"

namespace sorvani {

SettingsRecord load_settings(QString* unreadable_copy, bool* no_room_for_copy) {
  std::optional<QByteArray> bytes;
  {
    NamedFile named(settings_path());
    const Opened opened = named.open(QIODevice::ReadOnly);
    // Only beside the program's own file: nothing in a folder a refused link led to.
    if (opened == Opened::regular || opened == Opened::missing) named.remove_stale_temporaries();
    switch (opened) {
      case Opened::regular:
        bytes = read_bounded(named.file());
        break;
      case Opened::not_regular:
        // A FIFO, a device, a folder or a link another user planted is none of the program's:
        // start-up goes on at once with the defaults, and leaves it as it is.
        return SettingsRecord::defaults();
      case Opened::missing:
      case Opened::refused:
        break;
    }
  }
  if (auto record = usable_record(bytes)) return std::move(*record);
  // An empty file holds nothing to lose but may be an editor's, caught in the middle of a save in
  // place: it is left as it is, for the editor's text to land in, and the first practice writes
  // into it.
  if (bytes && bytes->isEmpty()) return SettingsRecord::defaults();
  // Replaced by the defaults unless another program has meanwhile written a usable file; start-up
  // goes on with the defaults in memory where they cannot be written.
  std::optional<SettingsRecord> written_meanwhile;
  const Saved saved = update_settings(
      [&](const std::optional<SettingsRecord>& on_disk) -> std::optional<SettingsRecord> {
        if (on_disk) {
          written_meanwhile = on_disk;
          return std::nullopt;
        }
        return SettingsRecord::defaults();
      },
      start_up_lock_wait(), unreadable_copy);
  if (no_room_for_copy) *no_room_for_copy = saved.failed_at == Saved::Step::no_room_for_copy;
  // Start-up goes on with the defaults in memory.
  if (saved.outcome == Saved::Outcome::failed) {
    qCWarning(settings_log).noquote() << QStringLiteral("启动时配置文件未能写入默认值：") +
                                             QString::fromStdString(saved.cause());
  }
  return written_meanwhile ? std::move(*written_meanwhile) : SettingsRecord::defaults();
}

}  // namespace sorvani
