// A console reporter for the benchmark programs that also keeps each
// benchmark's time per iteration, so that a program can print the ratio of a
// measurement to its reference from the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

// Console output as usual, plus the seconds per iteration of every benchmark:
// the median when repetitions are asked for, else the single run. A benchmark
// with arguments is kept under its name alone and under name/arguments (as
// "BM_PerlinNoise2d/2"), so that one of several arguments can be asked for.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // No colour codes: the output lands in CTest logs.
    RecordingReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations <= 0) continue;
            const bool median = run.run_type == Run::RT_Aggregate;
            if (median && run.aggregate_name != "median") continue;
            auto& kept = median ? m_median : m_single;
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            kept[run.run_name.function_name] = seconds;
            if (!run.run_name.args.empty())
                kept[run.run_name.function_name + "/" + run.run_name.args] = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Seconds per iteration of the benchmark so named; 0 when it did not run.
    double Seconds(const std::string& name) const {
        const auto m = m_median.find(name);
        if (m != m_median.end()) return m->second;
        const auto s = m_single.find(name);
        return s != m_single.end() ? s->second : 0.0;
    }
    void PrintRatio(const char* what, const std::string& a, const std::string& b) {
        const double x = Seconds(a), y = Seconds(b);
        if (x <= 0 || y <= 0) return;
        GetOutputStream() << "ratio " << what << ": " << x / y << std::endl;
    }

private:
    std::map<std::string, double> m_median, m_single;
};
