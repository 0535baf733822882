#include "frames/grid_fit.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace sorvani {

namespace {

using Seconds = std::chrono::duration<double>;

// Enough reports over enough time for the slope to be good to a few parts in ten thousand.
constexpr std::size_t least_reports = 12;

constexpr std::size_t most_reports = 160;
constexpr Seconds least_span{0.3};
// A report this far off the fitted grid is not jitter: the counter or the screen changed.
constexpr Seconds far_off{0.025};

// A report that comes after a silence carries a fit on only where it falls this close to the
// fitted grid, beyond what the fit's own errors allow, and after a silence no longer than this:
// screens drift by a few parts in a million, and a desktop may change its mode meanwhile.
constexpr Seconds resume_margin{0.001};
constexpr std::chrono::minutes longest_resumed_silence{10};

struct Line {
  double offset;  // seconds, at frame 0 counted from the first report
  double slope;   // seconds a frame
  // How far the points lie off the line: the standard deviation of their distances from it.
  double spread;
  // The standard error of the slope.
  double slope_error;
};

// Least squares through (frame, seconds) points, or nothing when they all share one frame.
std::optional<Line> fit_line(const std::vector<double>& frames, const std::vector<double>& seconds,
                             const std::vector<bool>& kept) {
  double n = 0, sx = 0, sy = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (!kept[i]) continue;
    n += 1;
    sx += frames[i];
    sy += seconds[i];
  }
  if (n < 2) return std::nullopt;
  const double mx = sx / n, my = sy / n;
  double sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (!kept[i]) continue;
    sxx += (frames[i] - mx) * (frames[i] - mx);
    sxy += (frames[i] - mx) * (seconds[i] - my);
  }
  if (sxx == 0) return std::nullopt;
  const double slope = sxy / sxx;
  const double offset = my - slope * mx;
  double squares = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (kept[i]) squares += std::pow(seconds[i] - offset - slope * frames[i], 2);
  }
  const double spread = n > 2 ? std::sqrt(squares / (n - 2)) : 0;
  return Line{offset, slope, spread, spread / std::sqrt(sxx)};
}

}  // namespace

bool GridFit::add(std::uint64_t frame, TimePoint began, SteadyClock::duration stated_period) {
  bool dropped = false;
  if (!reports_.empty()) {
    const Report& last = reports_.back();
    const bool backwards = frame <= last.frame || began <= last.began;
    if (began - last.began > stalled_after_) {
      // The screen stopped telling, or the clock stopped asking: a report on the grid as it was
      // fitted carries the fit on, anything else starts over.
      if (!resumes_fit(frame, began)) reports_.clear();
    } else if (backwards) {
      dropped = fitted_.has_value();
      reports_.clear();
    } else if (off_grid(frame, began)) {
      // One report far off is a hiccup and left out; two in a row mean the grid itself moved.
      if (++off_in_a_row_ < 2) return false;
      dropped = true;
      reports_.clear();
    }
  }
  off_in_a_row_ = 0;
  stated_period_ = stated_period;
  reports_.push_back({frame, began});
  if (reports_.size() > most_reports) reports_.pop_front();
  fitted_ = fit();
  phase_guessed_ = fitted_ && !enough_to_fit();
  return dropped;
}

bool GridFit::off_grid(std::uint64_t frame, TimePoint began) const {
  if (!fitted_) return false;
  // The fitted grid's blank is that of the last report's frame.
  const double frames_on = static_cast<double>(frame - reports_.back().frame);
  const double expected = frames_on * Seconds(fitted_->period).count();
  return std::abs(Seconds(began - fitted_->vblank).count() - expected) > far_off.count();
}

bool GridFit::resumes_fit(std::uint64_t frame, TimePoint began) const {
  if (!fitted_ || !enough_to_fit()) return false;
  const Report& last = reports_.back();
  if (frame <= last.frame || began <= last.began || began - last.began > longest_resumed_silence) return false;
  const double frames_on = static_cast<double>(frame - last.frame);
  const double period = Seconds(fitted_->period).count();
  const double off = std::abs(Seconds(began - fitted_->vblank).count() - frames_on * period);
  // As far as the fit may be off there; never so far that a blank could pass for its neighbour,
  // which a count that now names other blanks would be, by a frame or a part of one.
  const double allowed = Seconds(fitted_->uncertainty).count() +
                         frames_on * Seconds(fitted_->period_uncertainty).count() + resume_margin.count();
  return off <= std::min(allowed, period / 4);
}

bool GridFit::enough_to_fit() const {
  return reports_.size() >= least_reports && reports_.back().began - reports_.front().began >= least_span;
}

std::optional<FrameGrid> GridFit::fit() const {
  if (!enough_to_fit()) return on_stated_period();
  const Report& first = reports_.front();
  std::vector<double> frames, seconds;
  frames.reserve(reports_.size());
  seconds.reserve(reports_.size());
  for (const Report& r : reports_) {
    frames.push_back(static_cast<double>(r.frame - first.frame));
    seconds.push_back(Seconds(r.began - first.began).count());
  }
  std::vector<bool> kept(reports_.size(), true);
  auto line = fit_line(frames, seconds, kept);
  if (!line) return std::nullopt;
  // Once more without the reports far off the first line: a timer that fired late under load.
  std::vector<double> residuals;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    residuals.push_back(std::abs(seconds[i] - line->offset - line->slope * frames[i]));
  }
  std::vector<double> sorted = residuals;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
  const double typical = sorted[sorted.size() / 2];
  const double bound = std::max(4.5 * typical, 0.0005);
  for (std::size_t i = 0; i < frames.size(); ++i) kept[i] = residuals[i] <= bound;
  line = fit_line(frames, seconds, kept);
  if (!line) return std::nullopt;
  const Seconds period{line->slope};
  if (!plausible_refresh_period(period)) return std::nullopt;
  const double last_frame = frames.back();
  const auto vblank =
      first.began + std::chrono::duration_cast<SteadyClock::duration>(Seconds(line->offset + line->slope * last_frame));
  // A single blank may come this far off the line, or less, nearly always; and the period so
  // far off its fitted slope.
  return FrameGrid{
      .vblank = vblank,
      .period = std::chrono::duration_cast<SteadyClock::duration>(period),
      .uncertainty = std::chrono::duration_cast<SteadyClock::duration>(Seconds(3 * line->spread)),
      .period_uncertainty = std::chrono::duration_cast<SteadyClock::duration>(Seconds(3 * line->slope_error)),
      .vblank_msc = reports_.back().frame};
}

std::optional<FrameGrid> GridFit::on_stated_period() const {
  // Only the phase is fitted: the first report gives it, each later one makes it better.
  if (reports_.empty() || !plausible_refresh_period(stated_period_)) return std::nullopt;
  const double period = Seconds(stated_period_).count();
  const Report& last = reports_.back();
  // Each report's distance from the blank the last one names, were the period exact.
  std::vector<double> offsets;
  for (const Report& r : reports_) {
    offsets.push_back(Seconds(r.began - last.began).count() + static_cast<double>(last.frame - r.frame) * period);
  }
  const double mean = std::accumulate(offsets.begin(), offsets.end(), 0.0) / static_cast<double>(offsets.size());
  double squares = 0;
  for (const double offset : offsets) squares += (offset - mean) * (offset - mean);
  const double spread = offsets.size() > 1 ? std::sqrt(squares / static_cast<double>(offsets.size() - 1)) : 0.0;
  return FrameGrid{.vblank = last.began + std::chrono::duration_cast<SteadyClock::duration>(Seconds(mean)),
                   .period = stated_period_,
                   .uncertainty = std::chrono::duration_cast<SteadyClock::duration>(Seconds(3 * spread)),
                   .vblank_msc = last.frame};
}

std::optional<FrameGrid> GridFit::grid(TimePoint now) const {
  if (reports_.empty() || now - reports_.back().began > stalled_after_) return std::nullopt;
  return fitted_;
}

}  // namespace sorvani
