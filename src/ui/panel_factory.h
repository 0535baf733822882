#pragma once

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace sorvani {

class AnswerWindow;
class NumberDisplay;
struct PracticeParameters;

// The practice panel's widgets on its canvas, each with an object name by which tests and
// assistive tools find it: the name of its field here, but for the numbers per question's label
// and entry, "label_count" and "entry_count", which stay as earlier versions named them.
struct PanelWidgets {
  QLabel* title;
  QLabel* label_quest;
  QLineEdit* entry_quest;
  QLabel* label_time;
  QLineEdit* entry_time;
  QLabel* label_numbers;
  QLineEdit* entry_numbers;
  QLabel* label_mode;
  QListWidget* listbox_mode;
  QPushButton* button_start;
  NumberDisplay* number_display;
  QPushButton* button_ans;
  QPushButton* button_quit;
};

// The panel's black canvas, packed at the top of `panel`.
QWidget* make_canvas(QWidget* panel);
// Every widget of the panel, packed on `canvas` and showing `parameters`; where one cannot be
// made, none: it throws, and the canvas is left as it was.
PanelWidgets make_panel_widgets(QWidget* canvas, const PracticeParameters& parameters);
// The window of the totals, not yet shown.
AnswerWindow* make_answer_window();

// How the panel makes what it shows, a step at a time; each step throws where it cannot, and the
// panel warns. The program uses these defaults; a test gives a step that fails.
struct PanelFactory {
  std::function<QWidget*(QWidget* panel)> canvas = make_canvas;
  std::function<PanelWidgets(QWidget* canvas, const PracticeParameters& parameters)> widgets = make_panel_widgets;
  std::function<AnswerWindow*()> answer_window = make_answer_window;
};

}  // namespace sorvani
