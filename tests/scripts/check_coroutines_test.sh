#!/usr/bin/env bash
# The ?: check on a small tree: a co_await in either arm must fail, naming file and
# line; awaits in the condition, in an argument's conditional, in a lambda's body,
# and text in comments or literals must pass. Then the samples beside this script
# (coroutine_samples/): every line of refused.cpp.sample marked "refused" must be
# reported, no other line, and nothing of accepted.cpp.sample.
#   check_coroutines_test.sh <scripts/check-coroutines>
set -euo pipefail
check="$1"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/app"

cat > "$tree/app/choice.cpp" <<'C'
QCoro::Task<> choose(bool force) {
    auto a = force ? co_await fetch() : cached();
    auto b = force ? cached()
                   : co_await fetch();
    use(force ? (co_await fetch()).value() : QString(), 1);
    auto c = first ? other : second ? co_await fetch() : cached();
}
C
cat > "$tree/app/fine.cpp" <<'C'
#include <x.h>
#define PICK(c) (c ? co_await a() : co_await b())
QCoro::Task<> fine(bool force) {
    // force ? co_await a() : co_await b()
    const char* text = "force ? co_await a() : co_await b()";
    const bool ok = co_await check() ? true : false;
    co_await show(force ? QStringLiteral("a") : QStringLiteral("b"));
    auto task = force ? [&]() -> QCoro::Task<> { co_await a(); }() : idle();
    if (force) {
        co_await a();
    } else {
        co_await b();
    }
    switch (x) { case 1: co_await a(); break; default: break; }
}
C
set +e
out=$(python3 "$check" "$tree" 2>&1)
status=$?
set -e
echo "$out"
fail=0
[[ $status -eq 1 ]] || { echo "expected exit 1, got $status"; fail=1; }
for want in app/choice.cpp:2: app/choice.cpp:4: app/choice.cpp:5: app/choice.cpp:6:; do
  grep -q "^$want co_await in an arm of ?:" <<<"$out" || { echo "missing: $want"; fail=1; }
done
[[ $(grep -c . <<<"$out") -eq 4 ]] || { echo "expected four faults, and none in app/fine.cpp"; fail=1; }

# Written as if/else, the same tree passes.
rm "$tree/app/choice.cpp"
python3 "$check" "$tree" || { echo "a tree without awaits in ?: failed the check"; fail=1; }

# Braced temporaries and lambdas inside a co_await full-expression.
samples="$(dirname "${BASH_SOURCE[0]}")/coroutine_samples"
rm -rf "$tree/app"
mkdir -p "$tree/app"
cp "$samples/refused.cpp.sample" "$tree/app/refused.cpp"
cp "$samples/accepted.cpp.sample" "$tree/app/accepted.cpp"
set +e
out=$(python3 "$check" "$tree" 2>&1)
status=$?
set -e
echo "$out"
[[ $status -eq 1 ]] || { echo "expected exit 1 on the samples, got $status"; fail=1; }
want=$(grep -n '// refused' "$samples/refused.cpp.sample" | cut -d: -f1 | sed 's|^|app/refused.cpp:|')
got=$(cut -d: -f1,2 <<<"$out" | sort -u -t: -k1,1 -k2,2n)
if [[ "$want" != "$got" ]]; then
  echo "reported lines differ from the marked ones:"
  diff <(echo "$want") <(echo "$got")
  fail=1
fi
exit $fail
