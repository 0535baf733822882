#pragma once

#include <QColor>
#include <QString>
#include <string>
#include <utility>

#include "ui/pack_layout.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace sorvani {

// The widgets of the practice window's black panel, each named by `field` (the name of the
// field that holds it) so that tests and assistive tools find it.

// Sets the background and text colours of a widget of any kind.
void paint(QWidget* widget, const QColor& background, const QColor& text);

// The style draws an input's frame in a shade of the window colour: grey keeps it visible on black.
void show_frame(QWidget* field);

QLabel* make_label(QWidget* parent, const char* field, const QString& text, const QColor& color, int points);

// A number entry and the label before it.
struct LabelledEntry {
  QLabel* label;
  QLineEdit* entry;
};

// A red label and the number entry after it, ten characters wide and named by the label for
// assistive tools, both packed at `side` of the panel.
LabelledEntry pack_labelled_entry(PackLayout* pack, PackLayout::Side side, const char* label_field,
                                  const QString& label_text, const char* entry_field, const std::string& value);

QPushButton* make_button(QWidget* parent, const char* field, const QString& text, const QColor& background,
                         const QColor& color);

}  // namespace sorvani
