#include "ui/panel_factory.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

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

PanelWidgets pack_widgets(QWidget* canvas, const PracticeParameters& parameters) {
  auto* pack = PackLayout::of(canvas);
  const QColor red(0xff, 0, 0);
  const QColor sky(0x66, 0xcc, 0xff);

  auto* title = make_label(canvas, "title", QStringLiteral("Sorvani"), sky, 30);
  pack->pack(title, Side::top);
  auto [label_quest, entry_quest] = pack_labelled_entry(pack, Side::top, "label_quest", QStringLiteral("题目数量"),
                                                        "entry_quest", format_number(parameters.questions));
  auto [label_time, entry_time] = pack_labelled_entry(pack, Side::left, "label_time", QStringLiteral("每笔时间"),
                                                      "entry_time", format_double(parameters.milliseconds_per_number));
  auto [label_numbers, entry_numbers] =
      pack_labelled_entry(pack, Side::left, "label_count", QStringLiteral("笔数"), "entry_count",
                          format_number(parameters.numbers_per_question));
  // What each input takes, its unit and its range, for a trainee who hovers over it and for a
  // screen reader; the window itself shows no more than its labels.
  const auto hint = [](QWidget* input, const QString& words) {
    input->setToolTip(words);
    input->setAccessibleDescription(words);
  };
  hint(entry_quest, QStringLiteral("这次练习的题数：整数，例如 5；0 表示不出题"));
  hint(entry_time, QStringLiteral("每个数字显示多久，单位毫秒：例如 500 表示半秒，1000 表示一秒；不能是负数"));
  hint(entry_numbers, QStringLiteral("每道题有几个数字：整数，例如 10"));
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

  auto* button_start = make_button(canvas, "button_start", QStringLiteral("开始"), QColor(0x66, 0x66, 0x66), Qt::white);
  button_start->setFont(yahei(12));
  pack->pack(button_start, Side::left);

  auto* number_display = new NumberDisplay(canvas);
  number_display->setObjectName("number_display");
  paint(number_display, Qt::black, Qt::white);
  number_display->setFont(yahei(200));
  number_display->warm_glyphs({QColor(QLatin1String(odd_color)), QColor(QLatin1String(even_color))});
  pack->pack(number_display, Side::top);

  auto* button_ans =
      make_button(canvas, "button_ans", QStringLiteral("点击显示答案"), QColor(0x66, 0x66, 0x66), Qt::white);
  button_ans->setFont(yahei(12));
  pack->pack(button_ans, Side::top);
  auto* button_quit = make_button(canvas, "button_quit", QStringLiteral("退出"), Qt::black, red);
  pack->pack(button_quit, Side::bottom);

  // Tab follows the screen: the question count on top, the row from left to right, then the
  // buttons under the display.
  QWidget* const order[] = {entry_quest,  entry_time, entry_numbers, listbox_mode,
                            button_start, button_ans, button_quit};
  for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
  return {title,      label_quest,  entry_quest,  label_time,     entry_time, label_numbers, entry_numbers,
          label_mode, listbox_mode, button_start, number_display, button_ans, button_quit};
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
