// Every parser of outside text on inputs from 64 KiB to 1 MiB: Google Benchmark's complexity
// fit (the "_BigO" and "_RMS" lines) shows whether the time grows linearly with the input, and
// a goal line for each parser holds its CPU time per byte at 1 MiB to at most four times that
// at 64 KiB (quadratic time would give 16 times).
#include <benchmark/benchmark.h>

#include <string>

#include "BenchmarkFigures.h"
#include "app/Log.h"
#include "app/Text.h"
#include "game/GamePage.h"
#include "launcher/Launcher.h"
#include "platform/IniText.h"
#include "platform/Url.h"
#include "platform/Xml.h"
#include "update/Signature.h"
#include "update/VersionFile.h"

using namespace hxz;

namespace {

// Appends whole copies until the text holds at least the asked bytes, so it may run over by less
// than one piece: 65536 bytes of an 11-byte piece become 5958 copies, 65538 bytes. Whole copies
// keep multi-byte characters and tags intact. The piece must not be empty, or the loop would not
// end.
std::string Repeat(const std::string& piece, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes) {
        out += piece;
    }
    return out;
}

// The input is built before the timed loop, so only the work counts. The complexity size is the
// real input length rather than range(0), and FigureReporter files the CPU times under it; without
// it every size would land under 0 and the growth figure would be NaN, a missed goal.
template <typename Work>
void Measure(benchmark::State& state, const std::string& input, Work work) {
    for (auto _ : state) {
        work(input);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(input.size()));
    state.SetComplexityN(static_cast<std::int64_t>(input.size()));
}

void BM_ReadParamValue(benchmark::State& state) {
    // Each name is followed by '&' instead of '=', so the text is full of the name sought without
    // a value.
    const std::string input = Repeat("autorun&x=1", static_cast<std::size_t>(state.range(0)));
    Measure(state, input, [](const std::string& s) {
        benchmark::DoNotOptimize(app::ReadParamValue(s, "autorun"));
        app::StartupValues values;
        app::ApplySwitches(values, s);
    });
}

void BM_VersionFields(benchmark::State& state) {
    std::string input = "\"";
    // Fields open with a single or double quote that has no partner before the next '|'.
    input += Repeat("1|'a|\"b|", static_cast<std::size_t>(state.range(0)));
    input += '"';
    Measure(state, input, [](const std::string& s) {
        benchmark::DoNotOptimize(update::SplitVersionFields(update::StripEnclosingQuotes(s)));
    });
}

void BM_IniLookups(benchmark::State& state) {
    // There is no [setup] section, so none of the seven lookups can end early on a match.
    const std::string input =
        Repeat("k=v\r\n[s]\r\n\r\n", static_cast<std::size_t>(state.range(0)));
    Measure(state, input, [](const std::string& s) {
        const platform::IniDocument document(s);
        for (const char* key : {"pm", "airpm", "adurl", "pmid", "pm_1", "run_1", "pmver"}) {
            benchmark::DoNotOptimize(document.Lookup("setup", key));
        }
    });
}

void BM_IniAssignments(benchmark::State& state) {
    const std::string input =
        "[setup]\r\n" + Repeat("\r\n", static_cast<std::size_t>(state.range(0)));
    Measure(state, input, [](const std::string& s) {
        // Built anew in each pass because Assign changes it; a kept document would already hold
        // the seven keys from the second pass on.
        platform::IniDocument document(s);
        for (const char* key : {"pm", "airpm", "adurl", "pmid", "pm_1", "run_1", "pmver"}) {
            document.Assign("setup", key, "value");
        }
        benchmark::DoNotOptimize(document.Text());
    });
}

void BM_ProfileValueCut(benchmark::State& state) {
    const std::string input =
        Repeat("\xe4\xb8\xad\xf0\x9f\x98\x80", static_cast<std::size_t>(state.range(0)));
    Measure(state, input,
            [](const std::string& s) { benchmark::DoNotOptimize(platform::CutProfileValue(s)); });
}

void BM_MacroReplacement(benchmark::State& state) {
    // "{@MAC}" matches only when case is ignored, and "{@ma" is a match that breaks off. Each
    // 17-byte piece grows to 28 bytes after the first replacement and ends at 23 after the second.
    const std::string input = Repeat("{@MAC}{@pmid}{@ma", static_cast<std::size_t>(state.range(0)));
    Measure(state, input, [](const std::string& s) {
        benchmark::DoNotOptimize(app::ReplaceAllIgnoreCase(
            app::ReplaceAllIgnoreCase(s, "{@mac}", "08-00-27-AA-BB-CC"), "{@pmid}", "77"));
    });
}

void BM_ClientCommand(benchmark::State& state) {
    // The pieces join without '&', so the text between two separators reads "server=screen=1*2".
    const std::string input =
        "http://h/client_command.html?" +
        Repeat("screen=1*2&server=", static_cast<std::size_t>(state.range(0)));
    const app::BuildProfile profile = app::FinishBuildProfile(app::BuiltInProfile());
    Measure(state, input, [&profile](const std::string& s) {
        benchmark::DoNotOptimize(game::ParseClientCommand(s));
        benchmark::DoNotOptimize(game::ClassifyGameNavigation(s, profile));
    });
}

void BM_XmlReply(benchmark::State& state) {
    // Static, so one parser serves all sizes, its creation stays untimed, and the lambda can use
    // it without a capture.
    static const auto parser = platform::CreateSystemXmlParser();
    const std::string input =
        "<root>" +
        Repeat("<servername>一区&amp;</servername>", static_cast<std::size_t>(state.range(0))) +
        "</root>";
    Measure(state, input, [](const std::string& s) { benchmark::DoNotOptimize(parser->Parse(s)); });
}

void BM_EncodeUri(benchmark::State& state) {
    const std::string input = Repeat("a b/名?", static_cast<std::size_t>(state.range(0)));
    Measure(state, input,
            [](const std::string& s) { benchmark::DoNotOptimize(app::EncodeUri(s)); });
}

void BM_SignatureFile(benchmark::State& state) {
    const std::string input = Repeat("30440220", static_cast<std::size_t>(state.range(0)));
    // All three get the same hex text, not each other's results, and it has no PEM header line.
    // Only the time matters; results are not checked.
    Measure(state, input, [](const std::string& s) {
        benchmark::DoNotOptimize(update::HexDecode(s));
        benchmark::DoNotOptimize(update::ParseDerSignature(s));
        benchmark::DoNotOptimize(update::ParsePublicKeyPem(s));
    });
}

void BM_DefaultScheme(benchmark::State& state) {
    // The only colon comes after all the letters, so a search for it crosses nearly the whole
    // input.
    const std::string input = Repeat("javascript", static_cast<std::size_t>(state.range(0))) + ":x";
    Measure(state, input,
            [](const std::string& s) { benchmark::DoNotOptimize(platform::WithDefaultScheme(s)); });
}

}  // namespace

// Runs 64 KiB, 256 KiB and 1 MiB; the goal compares the first and last, 16 times apart.
#define HXZ_LINEAR(name) \
    BENCHMARK(name)->RangeMultiplier(4)->Range(64 << 10, 1 << 20)->Complexity(benchmark::oN)

HXZ_LINEAR(BM_ReadParamValue);
HXZ_LINEAR(BM_VersionFields);
HXZ_LINEAR(BM_IniLookups);
HXZ_LINEAR(BM_IniAssignments);
HXZ_LINEAR(BM_ProfileValueCut);
HXZ_LINEAR(BM_MacroReplacement);
HXZ_LINEAR(BM_ClientCommand);
HXZ_LINEAR(BM_XmlReply);
HXZ_LINEAR(BM_EncodeUri);
HXZ_LINEAR(BM_SignatureFile);
HXZ_LINEAR(BM_DefaultScheme);

// Names are looked up as text and must equal the registered function names. One that is
// misspelled, or filtered out on the command line, counts as not measured and so missed; a
// benchmark registered above but not listed here runs without a goal.
int main(int argc, char** argv) {
    return hxz::bench::RunWithLinearGoals(
        argc, argv,
        {"BM_ReadParamValue", "BM_VersionFields", "BM_IniLookups", "BM_IniAssignments",
         "BM_ProfileValueCut", "BM_MacroReplacement", "BM_ClientCommand", "BM_XmlReply",
         "BM_EncodeUri", "BM_SignatureFile", "BM_DefaultScheme"});
}
