#pragma once

#include <QByteArray>
#include <QFile>

#include "settings/settings_file.h"

namespace sorvani {

// Writes `text` over the open file where it cannot be replaced, so that a kill leaves it reading
// as the old record or the new one: only where the old text and the new one each fit in one
// write (a page), which no kill can cut; how the save ends.
Saved rewrite_in_place(QFile& file, const QByteArray& text);

// Writes new text over an open file in place so that a kill at any moment leaves it reading as
// the old text or the new one, never a mix: JSON allows blanks after the value, so the old text
// first gets blanks appended until there is room for the new one; the new text then goes in with
// one write, padded with blanks to the file's length; only after that is the file cut to the new
// text's length. The steps are apart so that the states between them can be looked at.
class InPlaceRewrite {
 public:
  InPlaceRewrite(QFile& file, QByteArray old_text, QByteArray new_text);

  // Runs every step; on a failure, puts the old text back as far as it can.
  bool run();

  // Appends blanks to the old text until the new one fits. A full disk shows here, while the
  // old text is still whole.
  bool reserve_room();
  bool write_padded();
  bool cut();

 private:
  void restore();
  QByteArray padded(const QByteArray& text) const;

  QFile& file_;
  QByteArray old_;
  QByteArray new_;
};

}  // namespace sorvani
