#include "ui/handoff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "ui/local_wait.h"

namespace sorvani {
namespace {

// Runs `ask` on a worker that hands work to a UiHandoff, and destroys the hand-off, unserved,
// once the work is queued. Returns what the worker's call answered, or nothing if it never did.
template <typename Answer>
std::optional<Answer> answer_after_dropping(Answer (*ask)(UiHandoff&)) {
  auto handoff = std::make_unique<UiHandoff>();
  auto answered = std::make_shared<std::promise<Answer>>();
  auto answer = answered->get_future();
  std::thread worker([&handoff, answered, ask] { answered->set_value(ask(*handoff)); });
  while (handoff->waiting() == 0) std::this_thread::yield();
  handoff.reset();
  if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    worker.detach();  // still waiting on a promise nobody broke
    return std::nullopt;
  }
  worker.join();
  return answer.get();
}

TEST(Handoff, WorkStillQueuedWhenTheHandoffGoesAnswersWindowGone) {
  const auto read = answer_after_dropping<std::optional<int>>(
      [](UiHandoff& handoff) { return handoff.call([]() -> std::optional<int> { return 1; }); });
  ASSERT_TRUE(read) << "the worker's call never returned";
  EXPECT_FALSE(*read) << "no result: the window is gone";

  const auto warned = answer_after_dropping<bool>(
      [](UiHandoff& handoff) { return open_and_wait(handoff, []() -> QWidget* { return new QWidget; }); });
  ASSERT_TRUE(warned) << "the worker's warning never returned";
  EXPECT_FALSE(*warned) << "no warning shown: the window is gone";
}

}  // namespace
}  // namespace sorvani
