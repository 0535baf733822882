#pragma once

#include <mutex>
#include <vector>

#include "drill/total.h"

namespace sorvani {

// The true totals of finished questions, oldest first. The practice worker appends and the
// answer window takes them all out, each under the lock, so none is lost or shown twice.
class AnswerList {
 public:
  void append(Total total);
  std::vector<Total> take_all();

 private:
  std::mutex lock_;
  std::vector<Total> totals_;
};

}  // namespace sorvani
