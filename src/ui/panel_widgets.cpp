/*
 * Builds labels, number entries and buttons as children of the widget given, which owns them, each
 * with an object name and colours set in its own palette. Labels and buttons come back unpacked
 * for the caller to place; a labelled entry is packed here.
 */
#include "ui/panel_widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/enter_presses.h"
#include "ui/fonts.h"

namespace sorvani {

// Sets the background and text colours of a widget of any kind.
void paint(QWidget* widget, const QColor& background, const QColor& text) {
  QPalette palette = widget->palette();
  // Widgets take their background from different roles: a label from Window, a line edit from
  // Base, a button from Button.
  for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) palette.setColor(role, background);
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) palette.setColor(role, text);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

QLabel* make_label(QWidget* parent, const char* field, const QString& text, const QColor& color, int points) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(field);
  paint(label, Qt::black, color);
  label->setFont(yahei(points));
  return label;
}

// Call it after paint, which would set Window back to the background and turn filling on again.
// Base is untouched, so the text area keeps its colour.
void show_frame(QWidget* field) {
  QPalette palette = field->palette();
  palette.setColor(QPalette::Window, QColor(0xa0, 0xa0, 0xa0));
  field->setPalette(palette);
  field->setAutoFillBackground(false);
}

namespace {

// A number entry ten characters wide, named like the label in front of it.
QLineEdit* make_entry(QWidget* parent, const char* field, const std::string& text, QLabel* label) {
  auto* entry = new QLineEdit(QString::fromStdString(text), parent);
  entry->setObjectName(field);
  paint(entry, Qt::black, Qt::white);
  show_frame(entry);
  // Measured in the font the entry has now: digits 8 pixels wide give 80 + 6 + 4 = 90. A later
  // font change leaves the width as it is.
  entry->setFixedWidth(entry->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 10 + 2 * 3 + 4);
  entry->setAccessibleName(label->text());
  label->setBuddy(entry);
  return entry;
}

}  // namespace

// The label goes first: the entry takes its accessible name from it, and packing order puts it
// above the entry at the top, or before it at the left.
LabelledEntry pack_labelled_entry(PackLayout* pack, PackLayout::Side side, const char* label_field,
                                  const QString& label_text, const char* entry_field, const std::string& value) {
  QWidget* panel = pack->parentWidget();
  QLabel* label = make_label(panel, label_field, label_text, QColor(0xff, 0, 0), 12);
  pack->pack(label, side);
  QLineEdit* entry = make_entry(panel, entry_field, value, label);
  pack->pack(entry, side);
  return {label, entry};
}

QPushButton* make_button(QWidget* parent, const char* field, const QString& text, const QColor& background,
                         const QColor& color) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(field);
  button->setAccessibleName(text);
  paint(button, background, color);
  press_with_enter(button);
  return button;
}

}  // namespace sorvani
