/*
 * Swapping under the lock hands over the whole batch at once and leaves the shared list empty.
 */
#include "drill/answer_list.h"

namespace sorvani {

void AnswerList::append(Total total) {
  const std::lock_guard guard(lock_);
  totals_.push_back(total);
}

std::vector<Total> AnswerList::take_all() {
  std::vector<Total> taken;
  const std::lock_guard guard(lock_);
  taken.swap(totals_);
  return taken;
}

}  // namespace sorvani
