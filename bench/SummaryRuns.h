// SummaryRuns.h -- which of Google Benchmark's reported runs a summary reads.

#ifndef TAVOLSK_SUMMARY_RUNS_H
#define TAVOLSK_SUMMARY_RUNS_H

#include <benchmark/benchmark.h>

#include <string>

namespace benchsummary {

// The run itself where a benchmark ran once, else the aggregate of its
// repetitions named `aggregate` ("median", or a statistic of one's own);
// never a failed run.
inline bool Summarised(const benchmark::BenchmarkReporter::Run& run, const std::string& aggregate)
{
    using Run = benchmark::BenchmarkReporter::Run;
    if (run.error_occurred)
        return false;
    if (run.run_type == Run::RT_Iteration)
        return run.repetitions <= 1;
    return run.aggregate_name == aggregate;
}

// Seconds of CPU time per call of a summarised run.
inline double CpuSecondsPerCall(const benchmark::BenchmarkReporter::Run& run)
{
    return run.cpu_accumulated_time / static_cast<double>(run.iterations);
}

} // namespace benchsummary

#endif
