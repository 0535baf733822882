#pragma once

// Where the changes of the number display that missed their frames lost their time. The program
// (its benchmark build) writes the stages of each change; the watcher adds when the display server
// reported the change. A change missed its frame when the server reported it past the blank after
// the moment it was aimed at (late) or before the blank before it (early). For each miss this
// names the stage that took longest beyond its usual (median) time, and it splits the misses
// between the program and the display server.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "deviation_report.h"

namespace sorvani::bench {

// One change's moments, in microseconds of the steady clock.
struct StageMoments {
  double aimed, wake_aim, woke, began, painted, handed_over, reported;
  // Handed to the server ahead of time, for its blank.
  bool ahead;
};

// One change's moments as the program noted them: aimed, wake aim, woken, taken up, painted,
// handed over.
// The six moments of a change, then 1 where it was planned on the grid, then 1 where it was handed
// to the server ahead of time (0 where a line does not say).
using StageLine = std::array<double, 8>;

// The "stages" lines of the program's standard error, in order.
inline std::vector<StageLine> read_stage_lines(const char* path) {
  std::vector<StageLine> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string tag;
    StageLine moments{};
    if (words >> tag && tag == "stages" &&
        words >> moments[0] >> moments[1] >> moments[2] >> moments[3] >> moments[4] >> moments[5] >> moments[6]) {
      if (!(words >> moments[7])) moments[7] = 0;
      lines.push_back(moments);
    }
  }
  return lines;
}

// A copy the server made this close to a blank is that blank's: Xvfb copies a picture handed over
// for a blank when its vblank timer fires, and that timer is cut to whole milliseconds, so the
// copy lands up to about a millisecond before or after the blank's own moment.
inline constexpr double copy_of_the_blank_within_ms = 1.5;

// The blank that first shows a change the server drew `frames` after its grid's origin, a grid of
// `period_ms`. A change made at its moment is drawn between blanks and shown from the next; one
// handed over for its blank is that blank's where the server drew it within
// copy_of_the_blank_within_ms of it (at most a quarter frame), and otherwise shown from the next.
inline double shown_from(double frames, bool ahead, double period_ms) {
  const double nearest = std::round(frames);
  const double within = std::min(copy_of_the_blank_within_ms, period_ms / 4);
  if (ahead && std::abs(frames - nearest) * period_ms <= within) return nearest;
  return std::ceil(frames);
}

// What the X server reported of one picture the program handed over for a blank: the blank it was
// for, and the one that showed it.
struct PresentedPicture {
  double aimed, shown;
};

// The program's debug lines of the pictures the server showed ("presented AIMED SHOWN UST 1"), in
// order; those it replaced unseen ("… 0") are left out.
inline std::vector<PresentedPicture> read_presented(const char* path) {
  std::vector<PresentedPicture> pictures;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const auto at = line.find("presented ");
    if (at == std::string::npos) continue;
    std::istringstream words(line.substr(at + 10));
    double aimed = 0, shown = 0, ust = 0;
    int seen = 0;
    if (words >> aimed >> shown >> ust >> seen && seen == 1) pictures.push_back({aimed, shown});
  }
  return pictures;
}

// `frames_at` gives the screen's frames since its grid's origin at a moment, with a fraction, on a
// grid of `period_ms`.
inline void report_stages(const std::vector<StageMoments>& changes, std::size_t per_question,
                          const std::function<double(double)>& frames_at, double period_ms) {
  struct Stage {
    const char* name;
    bool program;
    double (*time)(const StageMoments&);
  };
  static constexpr Stage stages[] = {
      {"wake", true, [](const StageMoments& c) { return c.woke - c.wake_aim; }},
      {"to UI thread", true, [](const StageMoments& c) { return c.began - c.woke; }},
      {"paint", true, [](const StageMoments& c) { return c.painted - c.began; }},
      {"hand-over", true, [](const StageMoments& c) { return c.handed_over - c.painted; }},
      {"server", false, [](const StageMoments& c) { return c.reported - c.handed_over; }},
  };
  constexpr std::size_t stage_count = std::size(stages);
  std::array<double, stage_count> usual{};
  std::printf("  stages of a change, ms (median / p99):");
  for (std::size_t s = 0; s < stage_count; ++s) {
    std::vector<double> times;
    for (const auto& change : changes) times.push_back(stages[s].time(change) / 1000);
    usual[s] = percentile(times, 0.5);
    std::printf("  %s %.3f / %.3f", stages[s].name, usual[s], percentile(times, 0.99));
  }
  std::vector<double> lead;
  for (const auto& change : changes) lead.push_back((change.aimed - change.wake_aim) / 1000);
  std::printf("; set out early by %.3f ms (median)\n", percentile(lead, 0.5));

  std::array<int, stage_count> blamed{};
  int late = 0, early = 0;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const StageMoments& change = changes[i];
    const double planned = std::ceil(frames_at(change.aimed));
    const double seen = shown_from(frames_at(change.reported), change.ahead, period_ms);
    if (seen == planned) continue;
    std::printf("    change %zu (question %zu, %s %zu): seen %+.0f frame(s) off, %.3f ms after its aim;", i + 1,
                i / per_question + 1, i % per_question + 1 == per_question ? "prompt" : "number", i % per_question + 1,
                seen - planned, (change.reported - change.aimed) / 1000);
    if (seen < planned) {
      // Set out earlier than this change needed.
      ++early;
      std::printf(" early: set out %.3f ms ahead\n", (change.aimed - change.wake_aim) / 1000);
      continue;
    }
    ++late;
    std::size_t worst = 0;
    double worst_excess = -1e9;
    for (std::size_t s = 0; s < stage_count; ++s) {
      const double excess = stages[s].time(change) / 1000 - usual[s];
      std::printf(" %s %+.3f", stages[s].name, excess);
      if (excess > worst_excess) worst = s, worst_excess = excess;
    }
    // One handed over ahead of time, before the blank before its aim, was the server's to show.
    if (change.ahead && frames_at(change.handed_over) < std::floor(frames_at(change.aimed))) worst = stage_count - 1;
    ++blamed[worst];
    std::printf(" -> %s\n", stages[worst].name);
  }
  int by_program = 0;
  for (std::size_t s = 0; s < stage_count; ++s) by_program += stages[s].program ? blamed[s] : 0;
  std::printf("  changes off their frame: %d late, %d early; late by the program %d (", late, early, by_program);
  for (std::size_t s = 0; s + 1 < stage_count; ++s) std::printf("%s%s %d", s ? ", " : "", stages[s].name, blamed[s]);
  std::printf("), by the server %d\n", blamed[stage_count - 1]);
}

}  // namespace sorvani::bench
