#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace sorvani {

// The keys of every failure the program reports, each named after what failed. Code names a
// failure only by these, so a misspelt key does not compile.
enum class MessageKey {
  time_unreadable,
  numbers_per_question_unreadable,
  no_mode_selected,
  panel_not_built,
  questions_unreadable,
  widgets_not_built,
  settings_not_saved,
  disclaimer_not_accepted,
  answer_window_not_built,
  worker_not_started,
  practice_already_running,
  settings_value_unusable,
  settings_file_kept_as_copy,
  settings_copies_full,
};

struct Message {
  MessageKey key;
  std::string_view text;  // what the user sees
};

// The message table, in the order of the keys.
inline constexpr std::array message_table = {
    Message{MessageKey::time_unreadable, "时间输入有误"},
    Message{MessageKey::numbers_per_question_unreadable, "笔数输入有误"},
    Message{MessageKey::no_mode_selected, "模式选择有误"},
    Message{MessageKey::panel_not_built, "背景设置失败，请确认本软件的文件完整性，如若完整，请联系开发者"},
    Message{MessageKey::questions_unreadable, "获取题目数量失败"},
    Message{MessageKey::widgets_not_built, "创建窗口失败，请确认本软件的文件完整性，如若完整，请联系开发者"},
    Message{MessageKey::settings_not_saved,
            "数据保存时出错，请检查您的文件系统是否发生故障、磁盘（U盘）是否写保护或损坏"},
    Message{MessageKey::disclaimer_not_accepted,
            "您没有同意免责声明，无法使用本软件，请重新启动本软件并同意免责声明后正常使用"},
    Message{MessageKey::answer_window_not_built, "答案输出窗口创建失败。请尝试重启本软件或联系开发者以解决此问题"},
    Message{MessageKey::worker_not_started, "多线程启动失败，请确认本软件的文件完整性，如若完整，请联系开发者"},
    Message{MessageKey::practice_already_running, "请不要在一次练习未完成时试图开启另一个练习"},
    // Followed by which value, what it is and what it must be.
    Message{MessageKey::settings_value_unusable, "练习已停止：配置文件中有一个数值不能用。"},
    // Followed by the copy's name and its folder.
    Message{
        MessageKey::settings_file_kept_as_copy,
        "配置文件无法读取，本软件已改用默认值。原文件没有丢失，已原样另存为副本，需要时可以从副本里找回原来的数值："},
    // Followed by the folder.
    Message{MessageKey::settings_copies_full,
            "配置文件无法读取，但同一文件夹里已有十份无法读取的副本（Sorvani配置文件-无法读取的副本1.json 至 "
            "副本10.json），所以原文件保持原样，本软件暂用默认值，也无法保存这次的设置。请删除不再需要的旧副本。"},
};

static_assert(
    [] {
      for (std::size_t i = 0; i < message_table.size(); ++i) {
        if (message_table[i].key != static_cast<MessageKey>(i)) return false;
      }
      return message_table.size() == static_cast<std::size_t>(MessageKey::settings_copies_full) + 1;
    }(),
    "message_table has one entry for every key, in the keys' order");

constexpr const Message& message(MessageKey key) { return message_table[static_cast<std::size_t>(key)]; }

}  // namespace sorvani
