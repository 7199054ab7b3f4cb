#pragma once
// The figures every benchmark prints the same way: a median of several runs
// with its spread, our code next to its peer measured in the same run, and
// one machine-readable line per row that scripts/bench gathers into a table:
//   ROW <tab> what <tab> ours median <tab> spread <tab> peer <tab> peer median <tab> spread <tab> unit
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

struct TTiming {
  double median = 0;  // seconds per run
  double spread = 0;  // (slowest - fastest) / median
};

// The median and spread of the seconds of several runs (at least one).
inline TTiming TimingOf(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  TTiming timing;
  timing.median = seconds[seconds.size() / 2];
  timing.spread = timing.median > 0 ? (seconds.back() - seconds.front()) / timing.median : 0;
  return timing;
}

template <class F>
TTiming Measure(F run, int runs = 5) {
  std::vector<double> seconds;
  for (int i = 0; i < std::max(1, runs); ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return TimingOf(std::move(seconds));
}

// Our code and its peer, run by turns (ours first in even rounds, the
// peer first in odd ones), so that a drift of the machine's speed during
// the measurement falls on both alike.
struct TPairTiming {
  TTiming ours, peer;
};
template <class Ours, class Peer>
TPairTiming MeasureByTurns(Ours ours, Peer peer, int runs = 5) {
  std::vector<double> oursSeconds, peerSeconds;
  const auto time = [](auto& run, std::vector<double>& into) {
    const auto start = std::chrono::steady_clock::now();
    run();
    into.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  };
  for (int i = 0; i < std::max(1, runs); ++i) {
    if (i % 2 == 0) {
      time(ours, oursSeconds);
      time(peer, peerSeconds);
    } else {
      time(peer, peerSeconds);
      time(ours, oursSeconds);
    }
  }
  return {TimingOf(std::move(oursSeconds)), TimingOf(std::move(peerSeconds))};
}

// `scale` turns seconds per run into the unit shown (1e3 for ms per run,
// 1e9 / n for ns per item...).
inline void Row(const std::string& what, TTiming ours, const std::string& peer, TTiming reference, double scale,
                const char* unit) {
  std::printf("ROW\t%s\t%.4g\t%.3f\t%s\t%.4g\t%.3f\t%s\n", what.c_str(), ours.median * scale, ours.spread,
              peer.c_str(), reference.median * scale, reference.spread, unit);
  std::fflush(stdout);
}

// A figure without a peer: the peer columns stay empty.
inline void RowAlone(const std::string& what, TTiming ours, double scale, const char* unit) {
  std::printf("ROW\t%s\t%.4g\t%.3f\t-\t0\t0\t%s\n", what.c_str(), ours.median * scale, ours.spread, unit);
  std::fflush(stdout);
}

}  // namespace bench
