#!/usr/bin/env bash
# The include check on a small tree: a model module that includes a widget header
# and a header of a module it does not link must fail, naming the file and the
# include; the same tree with the includes it links must pass.
#   check_includes_test.sh <scripts/check-includes> <build dir (for the Qt include path)>
set -euo pipefail
check="$1"
qt_includes=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["qt_includes"])' "$2/nimbara-targets.json")
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

mkdir -p "$tree/src/app/backend/models" "$tree/src/app/backend/api" "$tree/build"
cat > "$tree/src/app/backend/api/api_service.h" <<'H'
#pragma once
H
cat > "$tree/src/app/backend/models/bonus.h" <<'H'
#pragma once
#include <QString>
H
write_map() {
  models_links=${models_links:-}
  cat > "$tree/build/nimbara-targets.json" <<J
{
  "source_dir": "$tree/src",
  "qt_includes": "$qt_includes",
  "targets": {
    "nimbara_backend_models": {"type": "STATIC_LIBRARY", "dir": "$tree/src/app/backend/models", "ui": "OFF",
      "sources": "bonus.h;bonus.cpp", "links": "Qt6::Core${models_links:-}", "interface_links": "Qt6::Core${models_links:-}"},
    "nimbara_shell_ui_views": {"type": "STATIC_LIBRARY", "dir": "$tree/src/app/shell/ui/views", "ui": "ON",
      "sources": "", "links": "Qt6::Core;Qt6::Widgets", "interface_links": "Qt6::Core;Qt6::Widgets"},
    "nimbara_backend_api": {"type": "STATIC_LIBRARY", "dir": "$tree/src/app/backend/api", "ui": "OFF",
      "sources": "api_service.h", "links": "nimbara_backend_models;Qt6::Core", "interface_links": "nimbara_backend_models;Qt6::Core"}
  }
}
J
}
write_map

# Deliberately wrong: a widget header and a module above the models.
cat > "$tree/src/app/backend/models/bonus.cpp" <<'C'
#include "app/backend/models/bonus.h"
#include "app/backend/api/api_service.h"
#include <QWidget>
#include <QtWidgets/QLabel>
C
set +e
out=$(python3 "$check" "$tree/build" 2>&1)
status=$?
set -e
echo "$out"
fail=0
# Runs the check on the tree, which must fail with `want` among its lines.
expect_fault() {
  local what="$1" want="$2" out status
  set +e
  out=$(python3 "$check" "$tree/build" 2>&1)
  status=$?
  set -e
  echo "$out"
  [[ $status -eq 1 ]] || { echo "expected exit 1 for $what, got $status"; fail=1; }
  grep -qF "$want" <<<"$out" || { echo "missing: $want"; fail=1; }
}
[[ $status -eq 1 ]] || { echo "expected exit 1, got $status"; fail=1; }
for want in \
  "app/backend/models/bonus.cpp:2: includes app/backend/api/api_service.h, but nimbara_backend_models does not link nimbara_backend_api" \
  "app/backend/models/bonus.cpp:3: includes QWidget, but nimbara_backend_models does not link Qt6::Widgets" \
  "app/backend/models/bonus.cpp:4: includes QtWidgets/QLabel, but nimbara_backend_models does not link Qt6::Widgets"; do
  grep -qF "$want" <<<"$out" || { echo "missing: $want"; fail=1; }
done

# The same module with what it links: its own header, Qt Core.
cat > "$tree/src/app/backend/models/bonus.cpp" <<'C'
#include "app/backend/models/bonus.h"
#include <QDateTime>
C
python3 "$check" "$tree/build" || { echo "a correct tree failed the check"; fail=1; }

# The api module links the models: its include of them passes.
echo '#include "app/backend/models/bonus.h"' >> "$tree/src/app/backend/api/api_service.h"
python3 "$check" "$tree/build" || { echo "an include of a linked module failed the check"; fail=1; }
# A module without widgets that links a widget module fails, even with no include of it.
models_links=";\$<LINK_ONLY:nimbara_shell_ui_views>" write_map
expect_fault "a widget link" \
  "nimbara_backend_models links Qt6::Widgets through nimbara_shell_ui_views -> Qt6::Widgets, but it is no widget module"

# At run time: a program that links no widget module must not load Qt Widgets through a
# shared module that loads it privately (a stand-in library with Widgets' name here).
lib="$tree/build/lib"
mkdir -p "$lib"
echo 'int widgets_stand_in(void) { return 1; }' > "$tree/w.c"
echo 'int seams(void) { return 2; }' > "$tree/s.c"
echo 'int main(void) { return 0; }' > "$tree/p.c"
cc -shared -fPIC -Wl,-soname,libQt6Widgets.so.6 -o "$lib/libQt6Widgets.so.6" "$tree/w.c"
ln -s libQt6Widgets.so.6 "$lib/libQt6Widgets.so"
cc -shared -fPIC -Wl,--no-as-needed -o "$lib/libnimbara_platform_seams.so" "$tree/s.c" -L"$lib" -lQt6Widgets
cc -Wl,--no-as-needed -o "$tree/build/program" "$tree/p.c" -L"$lib" -lnimbara_platform_seams -Wl,-rpath-link,"$lib"
write_map
python3 - "$tree/build/nimbara-targets.json" <<'PY'
import json, sys
path = sys.argv[1]
data = json.load(open(path))
data['targets']['nimbara_platform_seams'] = {'type': 'SHARED_LIBRARY', 'dir': data['source_dir'] + '/platform/seams', 'ui': 'ON',
    'sources': '', 'links': 'Qt6::Core;$<LINK_ONLY:Qt6::Widgets>', 'interface_links': 'Qt6::Core'}
data['targets']['program'] = {'type': 'EXECUTABLE', 'dir': data['source_dir'], 'ui': 'ui-NOTFOUND',
    'sources': '', 'links': 'nimbara_platform_seams', 'interface_links': ''}
json.dump(data, open(path, 'w'))
PY
cat > "$tree/build/nimbara-target-files.json" <<J
{"nimbara_platform_seams": "$lib/libnimbara_platform_seams.so", "program": "$tree/build/program"}
J
expect_fault "Widgets loaded at run time" \
  "program loads libQt6Widgets.so.6 at run time through program -> libnimbara_platform_seams.so, but it is no widget module"
# The seams without Widgets: the program loads none.
cc -shared -fPIC -o "$lib/libnimbara_platform_seams.so" "$tree/s.c"
python3 "$check" "$tree/build" || { echo "a program that loads no widgets failed the check"; fail=1; }

# A module built as a shared library that uses a module it does not link: it links all
# the same, so the check names it. The sanitizers' runtime is the program's.
cat > "$tree/b.c" <<'C'
int tariff_total(int cents) { return cents * 2; }
C
cat > "$tree/a.c" <<'C'
int tariff_total(int cents);
void __asan_report_load8(unsigned long address);
int order_total(int cents) { if (cents < 0) __asan_report_load8(0); return tariff_total(cents) + 1; }
C
cc -shared -fPIC -o "$lib/libnimbara_shop_plans.so" "$tree/b.c"
cc -shared -fPIC -o "$lib/libnimbara_shop_orders.so" "$tree/a.c"
python3 - "$tree/build/nimbara-targets.json" <<'PY'
import json, sys
path = sys.argv[1]
data = json.load(open(path))
for name in ('nimbara_shop_plans', 'nimbara_shop_orders'):
    data['targets'][name] = {'type': 'STATIC_LIBRARY', 'dir': data['source_dir'] + '/app/shop/' + name[13:], 'ui': 'OFF',
        'sources': '', 'links': 'Qt6::Core', 'interface_links': 'Qt6::Core'}
json.dump(data, open(path, 'w'))
PY
cat > "$tree/build/nimbara-target-files.json" <<J
{"nimbara_shop_plans": "$lib/libnimbara_shop_plans.so", "nimbara_shop_orders": "$lib/libnimbara_shop_orders.so"}
J
expect_fault "a symbol of an unlinked module" \
  "nimbara_shop_orders uses tariff_total of nimbara_shop_plans, but does not link it"
# Linked: it passes.
cc -shared -fPIC -Wl,--no-as-needed -o "$lib/libnimbara_shop_orders.so" "$tree/a.c" -L"$lib" -lnimbara_shop_plans
python3 "$check" "$tree/build" || { echo "a shared module that links what it uses failed the check"; fail=1; }
exit $fail
