#include "settings/in_place_rewrite.h"

#include <algorithm>
#include <utility>

#include "settings/named_file.h"

namespace sorvani {

namespace {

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

}  // namespace sorvani
