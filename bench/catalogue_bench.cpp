// Cost of composing catalogue texts, beside the cost of copying a QString of the same length.
//
//   nimbara-bench-catalogue [--benchmark_filter=...]
//
// "Compose" calls every key of the given kind in all 27 catalogues through the key table
// (the path of the views that pick a key at run time); "Copy" makes a fresh QString with
// the same characters as each of those texts. Both report time per text. "Typed" calls one
// accessor directly, as most views do.

#include "app/catalogue/app_localizations.h"
#include "app/catalogue/app_localizations_ar.h"
#include "app/catalogue/app_localizations_en.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace nimbara;

namespace {

enum KindFilter { kText, kMessage, kPlural, kAll };

struct Call {
    const AppLocalizations* catalogue;
    const AppLocalizations::Key* key;
    QVariantList args;
};

struct Workload {
    std::vector<std::unique_ptr<AppLocalizations>> catalogues;
    std::vector<Call> calls[4];
    std::vector<QString> texts[4];  // what each call composes, for the copy baseline
};

const Workload& workload() {
    static const Workload w = [] {
        Workload out;
        for (QStringView code : supportedLanguageCodes()) out.catalogues.push_back(localizationsForLocale(LocaleId(code)));
        out.catalogues.push_back(localizationsForLocale(LocaleId(u"zh", {}, u"SG")));
        int round = 0;
        for (const auto& catalogue : out.catalogues) {
            for (const AppLocalizations::Key& key : AppLocalizations::keys()) {
                QVariantList args;
                for (const auto& p : key.params)
                    args << (p.type == AppLocalizations::ParamType::Int ? QVariant(round++ % 12) : QVariant(QStringLiteral("Velmira")));
                const int kind = int(key.kind);
                Call call{catalogue.get(), &key, args};
                const QString text = key.invoke(*catalogue, args);
                out.calls[kind].push_back(call);
                out.texts[kind].push_back(text);
                out.calls[kAll].push_back(call);
                out.texts[kAll].push_back(text);
            }
        }
        return out;
    }();
    return w;
}

void setPerText(benchmark::State& state, size_t texts) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts));
    state.counters["per_text"] =
        benchmark::Counter(double(state.iterations()) * double(texts), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Compose(benchmark::State& state) {
    const auto& calls = workload().calls[state.range(0)];
    for (auto _ : state)
        for (const Call& call : calls) {
            QString text = call.key->invoke(*call.catalogue, call.args);
            benchmark::DoNotOptimize(text);
        }
    setPerText(state, calls.size());
}

void Copy(benchmark::State& state) {
    const auto& texts = workload().texts[state.range(0)];
    for (auto _ : state)
        for (const QString& source : texts) {
            QString copy(source.constData(), source.size());  // a fresh string, not a shared reference
            benchmark::DoNotOptimize(copy);
        }
    setPerText(state, texts.size());
}

void ArgNames(benchmark::internal::Benchmark* b) {
    b->ArgName("kind")->Arg(kText)->Arg(kMessage)->Arg(kPlural)->Arg(kAll);
}

BENCHMARK(Compose)->Apply(ArgNames);
BENCHMARK(Copy)->Apply(ArgNames);

void TypedText(benchmark::State& state) {
    AppLocalizationsEn en;
    for (auto _ : state) {
        QString text = en.notAvailableLabel();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(TypedText);

void TypedMessage(benchmark::State& state) {
    AppLocalizationsEn en;
    int n = 0;
    for (auto _ : state) {
        QString text = en.monthlyUsageLimitValue(n++ & 1023, 500);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(TypedMessage);

void TypedPlural(benchmark::State& state) {
    AppLocalizationsAr ar;
    int n = 0;
    for (auto _ : state) {
        QString text = ar.serversAvailable(n++ & 127);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(TypedPlural);

void CopyOfMessageLength(benchmark::State& state) {
    const QString source = AppLocalizationsEn().monthlyUsageLimitValue(512, 500);
    for (auto _ : state) {
        QString copy(source.constData(), source.size());
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(CopyOfMessageLength);

}  // namespace

BENCHMARK_MAIN();
