// Goal lines of the benchmark programs, one for every goal a program measures:
//
//   goal NAME: FIGURE (goal >= LIMIT) met
//   goal NAME: FIGURE (goal <= LIMIT) missed
//   goal NAME: not measured (goal >= LIMIT) missed
//
// `--check` among the arguments (taken out before anything else reads them) makes ExitCode()
// non-zero when a goal was missed or not measured; without it the program ends with 0 whatever
// the figures. The environment variable BENCH_GOAL_<NAME> (NAME in upper case) replaces a goal's
// limit, and the line names the variable; the figures are never touched.
#pragma once

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace hxz::bench {

class Goals {
public:
    Goals(int& argc, char** argv) {
        int kept = 1;
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--check") == 0) {
                check_ = true;
            } else {
                argv[kept++] = argv[i];
            }
        }
        argc = kept;
        argv[argc] = nullptr;
    }

    // The figure must be at least `limit`; `unit` follows both numbers ("x", " ms"). A NaN
    // figure is one this run could not give (its benchmark failed or was filtered out).
    bool AtLeast(const std::string& name, double figure, double limit, const char* unit) {
        return Report(name, figure, ">=", limit, unit);
    }
    // The figure must be at most `limit`.
    bool AtMost(const std::string& name, double figure, double limit, const char* unit) {
        return Report(name, figure, "<=", limit, unit);
    }
    int Missed() const { return missed_; }
    int ExitCode() const { return check_ && missed_ > 0 ? 1 : 0; }

private:
    struct Limit {
        double value;
        std::string source;  // ", from BENCH_GOAL_..." when the environment set it
    };

    static Limit LimitOf(const std::string& name, double limit) {
        std::string variable = "BENCH_GOAL_";
        for (const char c : name) {
            variable += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        const char* text = std::getenv(variable.c_str());
        if (text != nullptr && *text != '\0') {
            char* end = nullptr;
            const double value = std::strtod(text, &end);
            if (*end == '\0') {
                return {value, ", from " + variable};
            }
            std::fprintf(stderr, "%s is not a number; the goal stays %.2f\n", variable.c_str(),
                         limit);
        }
        return {limit, ""};
    }

    bool Report(const std::string& name, double figure, const char* op, double limit,
                const char* unit) {
        const Limit goal = LimitOf(name, limit);
        if (std::isnan(figure)) {
            std::printf("goal %s: not measured (goal %s %.2f%s%s) missed\n", name.c_str(), op,
                        goal.value, unit, goal.source.c_str());
            std::fflush(stdout);
            ++missed_;
            return false;
        }
        const bool met = (std::strcmp(op, ">=") == 0 ? figure >= goal.value : figure <= goal.value);
        std::printf("goal %s: %.2f%s (goal %s %.2f%s%s) %s\n", name.c_str(), figure, unit, op,
                    goal.value, unit, goal.source.c_str(), met ? "met" : "missed");
        std::fflush(stdout);
        if (!met) {
            ++missed_;
        }
        return met;
    }

    bool check_ = false;
    int missed_ = 0;
};

}  // namespace hxz::bench
