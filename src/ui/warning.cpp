#include "ui/warning.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/close_button.h"

namespace sorvani {

const std::map<std::string_view, std::string_view> errorDic = {
    {"time_input_error", "时间输入有误"},
    {"count_input_errror", "笔数输入有误"},
    {"mode_selection_error", "模式选择有误"},
    {"set_canvas_error", "背景设置失败，请确认本软件的文件完整性，如若完整，请联系开发者"},
    {"quests_get_error", "获取题目数量失败"},
    {"windows_error", "创建窗口失败，请确认本软件的文件完整性，如若完整，请联系开发者"},
    {"pack_error", "数据保存时出错，请检查您的文件系统是否发生故障、磁盘（U盘）是否写保护或损坏"},
    {"deny", "您没有同意免责声明，无法使用本软件，请重新启动本软件并同意免责声明后正常使用"},
    {"ans_print_error", "答案输出窗口创建失败。请尝试重启本软件或联系开发者以解决此问题"},
    {"thread_error", "多线程启动失败，请确认本软件的文件完整性，如若完整，请联系开发者"},
    {"do_not_start_another_thread", "请不要在一次练习未完成时试图开启另一个练习"},
};

QWidget* make_warning_window(std::string_view key) {
  auto* window = new QWidget;
  window->setObjectName("warning");
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(QStringLiteral("警告！"));
  window->resize(400, 150);

  const std::string_view text = errorDic.at(key);
  auto* message = new QLabel(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), window);
  message->setObjectName("message");
  message->setWordWrap(true);
  message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  message->setMaximumWidth(400);

  QPushButton* close = add_close_button(window);

  auto* layout = new QVBoxLayout(window);
  layout->addWidget(message, 0, Qt::AlignHCenter);
  layout->addWidget(close, 0, Qt::AlignHCenter);
  return window;
}

}  // namespace sorvani
