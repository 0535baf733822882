// The practice priority on Windows: the Multimedia Class Scheduler Service for the worker, the
// thread priority for the UI thread.
// clang-format off
#include <windows.h>
#include <avrt.h>
// clang-format on

#include <QString>

#include "priority/platform_priority.h"
#include "priority/priority_log.h"
#include "priority/windows_priority.h"

namespace sorvani {

namespace {

static_assert(WindowsPracticePriority::raised_ui_priority == THREAD_PRIORITY_HIGHEST);

// The multimedia class for work that must meet each frame of the screen.
constexpr const wchar_t* multimedia_class = L"Games";

// A handle to the calling thread that stays valid on other threads.
HANDLE current_thread_handle() {
  HANDLE thread = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread,
                  THREAD_QUERY_INFORMATION | THREAD_SET_INFORMATION, FALSE, 0);
  return thread;
}

}  // namespace

std::unique_ptr<PracticePriority> platform_practice_priority() {
  const HANDLE ui_thread = current_thread_handle();
  // The UI thread lives as long as the program, and so does its handle.
  return std::make_unique<WindowsPracticePriority>(WindowsThreadCalls{
      .join_multimedia_class = []() -> void* {
        DWORD task_index = 0;
        const HANDLE task = AvSetMmThreadCharacteristicsW(multimedia_class, &task_index);
        if (!task) {
          qCWarning(priority_log).noquote() << QStringLiteral("练习线程未能加入多媒体调度（MMCSS）：") +
                                                   qt_error_string(static_cast<int>(GetLastError()));
        }
        return task;
      },
      .leave_multimedia_class = [](void* task) { AvRevertMmThreadCharacteristics(task); },
      .ui_priority =
          [ui_thread](int& priority) {
            if (!ui_thread) return false;
            priority = GetThreadPriority(ui_thread);
            return priority != THREAD_PRIORITY_ERROR_RETURN;
          },
      .set_ui_priority = [ui_thread](int priority) { return ui_thread && SetThreadPriority(ui_thread, priority) != 0; },
  });
}

}  // namespace sorvani
