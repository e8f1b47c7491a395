// A console reporter for the benchmark programs that also keeps each
// benchmark's time per iteration, so that a program can print the ratio of a
// measurement to its reference from the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

// Console output as usual, plus the time per iteration of every benchmark:
// the median when repetitions are asked for, else the single run.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // No colour codes: the output lands in CTest logs.
    RecordingReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") m_median[name] = run.GetAdjustedRealTime();
            } else if (run.iterations > 0) {
                m_single[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatio(const char* what, const std::string& a, const std::string& b) {
        const double x = Seconds(a), y = Seconds(b);
        if (x <= 0 || y <= 0) return;
        GetOutputStream() << "ratio " << what << ": " << x / y << std::endl;
    }

private:
    double Seconds(const std::string& name) const {
        const auto m = m_median.find(name);
        if (m != m_median.end()) return m->second;
        const auto s = m_single.find(name);
        return s != m_single.end() ? s->second : 0.0;
    }
    std::map<std::string, double> m_median, m_single;
};
