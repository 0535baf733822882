#include "ui/panel_factory.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <cstdint>
#include <limits>

#include "drill/number_stream.h"
#include "drill/practice_runner.h"
#include "settings/number_format.h"
#include "ui/answer_window.h"
#include "ui/fonts.h"
#include "ui/number_display.h"
#include "ui/pack_layout.h"
#include "ui/panel_widgets.h"
#include "ui/program_style.h"

namespace sorvani {

namespace {

using Side = PackLayout::Side;

const QColor red(0xff, 0, 0);

// What an input takes, its unit and its range, for a trainee who hovers over it and for a screen
// reader; the window itself shows no more than its labels. The same words as the guide's.
void hint(QWidget* input, const QString& words) {
  input->setToolTip(words);
  input->setAccessibleDescription(words);
}

// The largest count an entry takes.
QString largest_count() { return QString::number(std::numeric_limits<std::int64_t>::max()); }

// The title and the three entries, each with its label.
struct Entries {
  QLabel* title;
  LabelledEntry questions, time, numbers;
};

Entries pack_entries(PackLayout* pack, QWidget* canvas, const PracticeParameters& parameters) {
  auto* title = make_label(canvas, "title", QStringLiteral("Sorvani"), QColor(0x66, 0xcc, 0xff), 30);
  pack->pack(title, Side::top);
  const LabelledEntry questions = pack_labelled_entry(pack, Side::top, "label_quest", QStringLiteral("题目数量"),
                                                      "entry_quest", format_number(parameters.questions));
  const LabelledEntry time = pack_labelled_entry(pack, Side::left, "label_time", QStringLiteral("每笔时间"),
                                                 "entry_time", format_double(parameters.milliseconds_per_number));
  const LabelledEntry numbers = pack_labelled_entry(pack, Side::left, "label_count", QStringLiteral("笔数"),
                                                    "entry_count", format_number(parameters.numbers_per_question));
  hint(questions.entry,
       QStringLiteral("这次练习的题数：整数，最大 %1，例如 5；填 0 或负数不出题").arg(largest_count()));
  hint(time.entry, QStringLiteral("每个数字显示多久，单位毫秒：不小于 0 的数，可以有小数，例如 500 表示半秒，"
                                  "1000 表示一秒"));
  hint(numbers.entry,
       QStringLiteral("每道题有几个数字：整数，最大 %1，例如 10；填 0 或负数不显示数字").arg(largest_count()));
  return {title, questions, time, numbers};
}

// The list of the two modes, with its label, nothing chosen.
std::pair<QLabel*, QListWidget*> pack_mode_list(PackLayout* pack, QWidget* canvas) {
  auto* label_mode = make_label(canvas, "label_mode", QStringLiteral("模式选择"), red, 12);
  pack->pack(label_mode, Side::left);
  auto* listbox_mode = new QListWidget(canvas);
  listbox_mode->setObjectName("listbox_mode");
  listbox_mode->addItems({QStringLiteral("加减混合"), QStringLiteral("累加")});
  listbox_mode->setSelectionMode(QAbstractItemView::SingleSelection);
  listbox_mode->setCurrentRow(-1);
  listbox_mode->clearSelection();
  listbox_mode->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  listbox_mode->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  paint(listbox_mode, Qt::black, Qt::white);
  // Its 2-pixel border drawn whole: the style's frame is a single line, which a screen scaled by a
  // fraction (150 %) loses at the right and bottom edges where the list's pixels round inwards.
  // With the focus, the border is the focus ring. Only a chosen item is filled: the item the
  // keyboard is on but has not chosen gets a dotted frame, where the style would fill it too and
  // make it look chosen.
  listbox_mode->setStyleSheet(QStringLiteral("QListWidget { border: 2px solid #a0a0a0; }"
                                             "QListWidget { outline: none; }"
                                             "QListWidget:focus { border-color: %1; }"
                                             "QListWidget::item { border: 1px solid transparent; }"
                                             "QListWidget::item:selected { background: palette(highlight);"
                                             " color: palette(highlighted-text); }"
                                             "QListWidget::item:focus { border: 1px dotted %1; }")
                                  .arg(QLatin1String(focus_ring_color)));
  listbox_mode->setFixedSize(listbox_mode->sizeHintForColumn(0) + 2 * 2 + 16,
                             listbox_mode->sizeHintForRow(0) * 2 + 2 * 2);
  listbox_mode->setAccessibleName(label_mode->text());
  hint(listbox_mode,
       QStringLiteral("加减混合：有加有减，总和不会小于 0；累加：每个数字都相加。用上下方向键或空格选择"));
  label_mode->setBuddy(listbox_mode);
  pack->pack(listbox_mode, Side::left);
  return {label_mode, listbox_mode};
}

// The number display, in digits warmed for both of its colours.
NumberDisplay* pack_number_display(PackLayout* pack, QWidget* canvas) {
  auto* number_display = new NumberDisplay(canvas);
  number_display->setObjectName("number_display");
  paint(number_display, Qt::black, Qt::white);
  number_display->setFont(yahei(200));
  number_display->warm_glyphs({QColor(QLatin1String(odd_color)), QColor(QLatin1String(even_color))});
  pack->pack(number_display, Side::top);
  return number_display;
}

QPushButton* pack_grey_button(PackLayout* pack, QWidget* canvas, Side side, const char* name, const QString& text) {
  auto* button = make_button(canvas, name, text, QColor(0x66, 0x66, 0x66), Qt::white);
  button->setFont(yahei(12));
  pack->pack(button, side);
  return button;
}

PanelWidgets pack_widgets(QWidget* canvas, const PracticeParameters& parameters) {
  auto* pack = PackLayout::of(canvas);
  const Entries entries = pack_entries(pack, canvas, parameters);
  const auto [label_mode, listbox_mode] = pack_mode_list(pack, canvas);
  auto* button_start = pack_grey_button(pack, canvas, Side::left, "button_start", QStringLiteral("开始"));
  auto* number_display = pack_number_display(pack, canvas);
  auto* button_ans = pack_grey_button(pack, canvas, Side::top, "button_ans", QStringLiteral("点击显示答案"));
  auto* button_quit = make_button(canvas, "button_quit", QStringLiteral("退出"), Qt::black, red);
  pack->pack(button_quit, Side::bottom);

  // Tab follows the screen: the question count on top, the row from left to right, then the
  // buttons under the display.
  QWidget* const order[] = {entries.questions.entry,
                            entries.time.entry,
                            entries.numbers.entry,
                            listbox_mode,
                            button_start,
                            button_ans,
                            button_quit};
  for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
  return {entries.title,
          entries.questions.label,
          entries.questions.entry,
          entries.time.label,
          entries.time.entry,
          entries.numbers.label,
          entries.numbers.entry,
          label_mode,
          listbox_mode,
          button_start,
          number_display,
          button_ans,
          button_quit};
}

}  // namespace

QWidget* make_canvas(QWidget* panel) {
  auto* canvas = new QWidget(panel);
  canvas->setObjectName("canvas");
  paint(canvas, Qt::black, Qt::white);
  canvas->setFocusPolicy(Qt::NoFocus);
  // The panel would ask for 1280 × 720, but, packed, it takes just what its widgets need.
  new PackLayout(canvas);
  PackLayout::of(panel)->pack(canvas, Side::top);
  return canvas;
}

PanelWidgets make_panel_widgets(QWidget* canvas, const PracticeParameters& parameters) {
  const auto before = canvas->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  try {
    return pack_widgets(canvas, parameters);
  } catch (...) {
    // None rather than some: a widget made before the failure goes, and with it its place in the layout.
    for (QWidget* made : canvas->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!before.contains(made)) delete made;
    }
    throw;
  }
}

AnswerWindow* make_answer_window() { return new AnswerWindow; }

}  // namespace sorvani
