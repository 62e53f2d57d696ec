// Every figure here is a ratio of two pieces of work that take turns in one run, so that it says the same on
// a fast machine and on a slow one.
#pragma once

#include <qk/qk.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace qk::bench {

inline void check(DWORD result)
{
    if (result != ERROR_SUCCESS)
        throw std::runtime_error{"the library gave " + std::to_string(result)};
}

/// Median times in seconds.
struct Times {
    double ours;
    double reference;
};

/// The benchmark's own time is that of `ours`.
Times takeTurns(benchmark::State& state, auto&& ours, auto&& reference)
{
    const auto secondsOf = [](auto&& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double>{std::chrono::steady_clock::now() - start}.count();
    };
    const auto median = [](std::vector<double>& times) {
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };

    std::vector<double> ourTimes;
    std::vector<double> referenceTimes;
    for ([[maybe_unused]] auto round : state) {
        referenceTimes.push_back(secondsOf(reference));
        ourTimes.push_back(secondsOf(ours));
        state.SetIterationTime(ourTimes.back());
    }
    return {median(ourTimes), median(referenceTimes)};
}

inline void reportSpeed(benchmark::State& state, const Times& times, double leastRatio)
{
    const double ratio = times.reference / times.ours;
    state.counters["speed_ratio"] = ratio;
    state.counters["at_least"] = leastRatio;
    state.SetLabel(ratio >= leastRatio ? "met" : "MISSED");
}

inline void reportTime(benchmark::State& state, const Times& times, double largestRatio)
{
    const double ratio = times.ours / times.reference;
    state.counters["time_ratio"] = ratio;
    state.counters["at_most"] = largestRatio;
    state.SetLabel(ratio <= largestRatio ? "met" : "MISSED");
}

inline void inTurns(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

}  // namespace qk::bench
