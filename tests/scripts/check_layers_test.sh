#!/usr/bin/env bash
# The layer half of the include check on a small tree: the shop page including the
# referral programme's share-bonus sheet (a linked module, but a layer up) must fail with the file,
# the line and the two layers; two modules of one layer that include each other fail
# too. The same tree with the include running down passes, and a test may include
# any layer.
#   check_layers_test.sh <scripts/check-includes> <build dir (for the Qt include path)>
set -euo pipefail
check="$1"
qt_includes=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["qt_includes"])' "$2/nimbara-targets.json")
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
src="$tree/src"
mkdir -p "$src/app/shop/screen" "$src/app/referral/sharebonus" "$src/app/connection/home" "$src/app/connection/picker" \
  "$src/tests/root" "$src/app/root/view" "$tree/build"
for h in app/shop/screen/shop_screen app/referral/sharebonus/share_bonus_sheet app/connection/home/home_screen \
         app/connection/picker/server_picker_screen app/root/view/app_root; do
  echo '#pragma once' > "$src/$h.h"
done

module() {  # name, folder, sources, links
  printf '"%s": {"type": "STATIC_LIBRARY", "dir": "%s", "ui": "OFF", "sources": "%s", "links": "%s", "interface_links": "%s"}' \
    "$1" "$src/$2" "$3" "$4" "$4"
}
# The shop page links the sheet (up); with `down` set, the sheet links the page instead.
write_map() {
  local page_links=nimbara_referral_sharebonus sheet_links=
  [[ -z "${down:-}" ]] || { page_links=; sheet_links=nimbara_shop_screen; }
  cat > "$tree/build/nimbara-targets.json" <<J
{
  "source_dir": "$src",
  "qt_includes": "$qt_includes",
  "targets": {
    $(module nimbara_shop_screen app/shop/screen "shop_screen.h;shop_screen.cpp" "$page_links"),
    $(module nimbara_referral_sharebonus app/referral/sharebonus "share_bonus_sheet.h;share_bonus_sheet.cpp" "$sheet_links"),
    $(module nimbara_connection_home app/connection/home "home_screen.h;home_screen.cpp" "nimbara_connection_picker"),
    $(module nimbara_connection_picker app/connection/picker "server_picker_screen.h;server_picker_screen.cpp" "nimbara_connection_home"),
    $(module nimbara_root_view app/root/view "app_root.h" ""),
    "root_test": {"type": "EXECUTABLE", "dir": "$src/tests/root", "ui": "ON", "sources": "app_root_test.cpp",
      "links": "nimbara_root_view;nimbara_shop_screen", "interface_links": ""}
  }
}
J
}
write_map
echo '#include "app/connection/home/home_screen.h"' > "$src/app/connection/home/home_screen.cpp"
echo '#include "app/connection/picker/server_picker_screen.h"' > "$src/app/connection/picker/server_picker_screen.cpp"
printf '#include "app/root/view/app_root.h"\n#include "app/shop/screen/shop_screen.h"\n' > "$src/tests/root/app_root_test.cpp"

fail=0
# Runs the check, which must end with `status` and print each of the other arguments.
expect() {
  local status="$1" out got
  shift
  set +e
  out=$(python3 "$check" "$tree/build" 2>&1)
  got=$?
  set -e
  echo "$out"
  [[ $got -eq $status ]] || { echo "expected exit $status, got $got"; fail=1; }
  for want in "$@"; do
    grep -qF -- "$want" <<<"$out" || { echo "missing: $want"; fail=1; }
  done
}

# Upward: the shop includes the referral programme.
printf '#include "app/shop/screen/shop_screen.h"\n#include "app/referral/sharebonus/share_bonus_sheet.h"\n' \
  > "$src/app/shop/screen/shop_screen.cpp"
echo '#include "app/referral/sharebonus/share_bonus_sheet.h"' > "$src/app/referral/sharebonus/share_bonus_sheet.cpp"
expect 1 "app/shop/screen/shop_screen.cpp:2: includes app/referral/sharebonus/share_bonus_sheet.h: shop may not include referral"

# Downward: the referral programme includes the shop; the test includes the root.
echo '#include "app/shop/screen/shop_screen.h"' > "$src/app/shop/screen/shop_screen.cpp"
printf '#include "app/referral/sharebonus/share_bonus_sheet.h"\n#include "app/shop/screen/shop_screen.h"\n' \
  > "$src/app/referral/sharebonus/share_bonus_sheet.cpp"
down=1 write_map
expect 0

# Two modules of one layer in a circle.
printf '#include "app/connection/home/home_screen.h"\n#include "app/connection/picker/server_picker_screen.h"\n' \
  > "$src/app/connection/home/home_screen.cpp"
printf '#include "app/connection/picker/server_picker_screen.h"\n#include "app/connection/home/home_screen.h"\n' \
  > "$src/app/connection/picker/server_picker_screen.cpp"
expect 1 "app/connection/home/home_screen.cpp:2: includes app/connection/picker/server_picker_screen.h: app/connection/home and app/connection/picker include each other"
exit $fail
