#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace sorvani {

// The keys of every failure the program reports. Code names a failure only by these, so a
// misspelt key does not compile. (The first versions spelt count_input_error with three r's.)
enum class MessageKey {
  time_input_error,
  count_input_error,
  mode_selection_error,
  set_canvas_error,
  quests_get_error,
  windows_error,
  pack_error,
  deny,
  ans_print_error,
  thread_error,
  do_not_start_another_thread,
};

struct Message {
  MessageKey key;
  std::string_view name;
  std::string_view text;  // what the user sees
};

// The message table, in the order of the keys.
inline constexpr std::array message_table = {
    Message{MessageKey::time_input_error, "time_input_error", "时间输入有误"},
    Message{MessageKey::count_input_error, "count_input_error", "笔数输入有误"},
    Message{MessageKey::mode_selection_error, "mode_selection_error", "模式选择有误"},
    Message{MessageKey::set_canvas_error, "set_canvas_error",
            "背景设置失败，请确认本软件的文件完整性，如若完整，请联系开发者"},
    Message{MessageKey::quests_get_error, "quests_get_error", "获取题目数量失败"},
    Message{MessageKey::windows_error, "windows_error",
            "创建窗口失败，请确认本软件的文件完整性，如若完整，请联系开发者"},
    Message{MessageKey::pack_error, "pack_error",
            "数据保存时出错，请检查您的文件系统是否发生故障、磁盘（U盘）是否写保护或损坏"},
    Message{MessageKey::deny, "deny", "您没有同意免责声明，无法使用本软件，请重新启动本软件并同意免责声明后正常使用"},
    Message{MessageKey::ans_print_error, "ans_print_error",
            "答案输出窗口创建失败。请尝试重启本软件或联系开发者以解决此问题"},
    Message{MessageKey::thread_error, "thread_error",
            "多线程启动失败，请确认本软件的文件完整性，如若完整，请联系开发者"},
    Message{MessageKey::do_not_start_another_thread, "do_not_start_another_thread",
            "请不要在一次练习未完成时试图开启另一个练习"},
};

static_assert(
    [] {
      for (std::size_t i = 0; i < message_table.size(); ++i) {
        if (message_table[i].key != static_cast<MessageKey>(i)) return false;
      }
      return message_table.size() == static_cast<std::size_t>(MessageKey::do_not_start_another_thread) + 1;
    }(),
    "message_table has one entry for every key, in the keys' order");

constexpr const Message& message(MessageKey key) { return message_table[static_cast<std::size_t>(key)]; }

}  // namespace sorvani
