#include "settings/in_place_rewrite.h"

#include <algorithm>
#include <utility>

#include "settings/file_writes.h"
#include "settings/save_signals.h"
#include "settings/settings_text.h"

namespace sorvani {

namespace {

// The most a rewrite in place writes: one page, which the system writes whole or not at all,
// even when a kill comes; a larger write may be cut between pages, the new text's start then
// joined to the old text's end.
constexpr qint64 largest_rewrite_in_place = 4096;

bool write_at(QFile& file, qint64 offset, const QByteArray& bytes) {
  return file.seek(offset) && file.write(bytes) == bytes.size();
}

}  // namespace

InPlaceRewrite::InPlaceRewrite(QFile& file, QByteArray old_text, QByteArray new_text)
    : file_(file), old_(std::move(old_text)), new_(std::move(new_text)) {}

bool InPlaceRewrite::run() {
  if (!reserve_room()) {
    file_.resize(old_.size());
    return false;
  }
  // On the disk before the file is cut to it: a power cut then leaves the new text or the old.
  if (!write_padded() || !sync_to_disk(file_) || !cut()) {
    restore();
    return false;
  }
  return sync_to_disk(file_);
}

QByteArray InPlaceRewrite::padded(const QByteArray& text) const {
  return text + QByteArray(std::max(old_.size(), new_.size()) - text.size(), ' ');
}

bool InPlaceRewrite::reserve_room() {
  if (new_.size() <= old_.size()) return true;
  return write_at(file_, old_.size(), QByteArray(new_.size() - old_.size(), ' '));
}

bool InPlaceRewrite::write_padded() { return write_at(file_, 0, padded(new_)); }

bool InPlaceRewrite::cut() { return file_.resize(new_.size()); }

void InPlaceRewrite::restore() {
  write_at(file_, 0, padded(old_));
  file_.resize(old_.size());
}

Saved rewrite_in_place(QFile& file, const QByteArray& text) {
  using Step = Saved::Step;
  if (text.size() > largest_rewrite_in_place) return Saved::failed_of_itself(Step::too_large_in_place);
  if (!file.seek(0)) return Saved::failed_by_system(Step::write_in_place);
  // Judged on what was read, which is what is put back where the rewrite fails: the file may
  // have grown since anything was asked of its size.
  const std::optional<QByteArray> old = read_bounded(file);
  if (old && old->size() > largest_rewrite_in_place) return Saved::failed_of_itself(Step::too_large_in_place);
  // Deferred for the rewrite as a whole: cut at any step the file reads as the old record or the
  // new one, but a rewrite that fails puts the old text back, and that must run to its end.
  const SignalsDeferredForStep deferred;
  if (old && InPlaceRewrite(file, *old, text).run()) return Saved{Saved::Outcome::written};
  return Saved::failed_by_system(Step::write_in_place);
}

}  // namespace sorvani
