#!/usr/bin/env python3
"""Writes app/catalogue/cldr/region_name_data.cpp from the territory names of an
unpacked cldr-localenames-full npm package, and copies its licence beside it.

    npm pack cldr-localenames-full@45.0.0 && tar xzf cldr-localenames-full-45.0.0.tgz
    tools/catalogue/cldr_region_names.py --cldr package --out app/catalogue/cldr

The tables are committed so that builds need no network. The release is pinned:
it has to have "Türkiye" with the variant "Turkey", "Czechia" with the variant
"Czech Republic", "Cape Verde" with the variant "Cabo Verde" and "CQ" in English
only; the checks below refuse a package whose data does not fit.
"""

import argparse
import json
import pathlib
import shutil
import sys

PINNED_VERSION = "45.0.0"

# Table key -> CLDR locale. "zh" is the Traditional table; "zh_Hans" the Simplified one.
TABLES = [
    ("ar", "ar"), ("bn", "bn"), ("de", "de"), ("en", "en"), ("es", "es"), ("fa", "fa"),
    ("fil", "fil"), ("fr", "fr"), ("hi", "hi"), ("id", "id"), ("it", "it"), ("ja", "ja"),
    ("jv", "jv"), ("km", "km"), ("ko", "ko"), ("ms", "ms"), ("my", "my"), ("pt", "pt"),
    ("ru", "ru"), ("ta", "ta"), ("te", "te"), ("th", "th"), ("tr", "tr"), ("ur", "ur"),
    ("vi", "vi"), ("zh", "zh-Hant"), ("zh_Hans", "zh"),
]

REGIONS = ("001 002 003 005 009 011 013 014 015 017 018 019 021 029 030 034 035 039 053 054 "
           "057 061 142 143 145 150 151 154 155 202 419").split()
NON_ISO_LETTER_CODES = "AC CP DG EA EU EZ IC QO TA UN XA XB XK ZZ".split()
ENGLISH_ONLY = {"CQ"}
ISO_COUNT = 249


def fail(message):
    sys.exit(f"cldr_region_names: {message}")


def territories(root, locale):
    path = root / "main" / locale / "territories.json"
    data = json.loads(path.read_text(encoding="utf-8"))
    return data["main"][locale]["localeDisplayNames"]["territories"]


def split_entries(raw):
    """code -> [name, short, variant]; other alternative names are not kept."""
    entries = {}
    for key, value in raw.items():
        code, _, alt = key.partition("-alt-")
        if alt and alt not in ("short", "variant"):
            continue
        slot = {"": 0, "short": 1, "variant": 2}[alt]
        entries.setdefault(code, [None, None, None])[slot] = value
    for code, names in entries.items():
        if not names[0]:
            fail(f"{code} has an alternative name but no name")
    return entries


def literal(text):
    out = []
    for ch in text:
        if ch in '"\\':
            out.append("\\" + ch)
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append(f"\\{ord(ch):03o}")
        else:
            out.append(ch)
    return 'u"' + "".join(out) + '"'


def utf16_length(text):
    return len(text.encode("utf-16-le")) // 2


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cldr", required=True, type=pathlib.Path,
                        help="the package folder of cldr-localenames-full")
    parser.add_argument("--out", required=True, type=pathlib.Path)
    args = parser.parse_args()

    package = json.loads((args.cldr / "package.json").read_text(encoding="utf-8"))
    if package.get("name") != "cldr-localenames-full":
        fail("not a cldr-localenames-full package")
    if package["version"] != PINNED_VERSION:
        fail(f"package version {package['version']}, the tables are pinned to {PINNED_VERSION}")

    tables = {key: split_entries(territories(args.cldr, locale)) for key, locale in TABLES}
    english = tables["en"]

    codes = sorted(english)
    letter_codes = [c for c in codes if len(c) == 2 and c.isalpha()]
    iso = [c for c in letter_codes if c not in NON_ISO_LETTER_CODES and c not in ENGLISH_ONLY]
    if sorted(c for c in codes if c.isdigit()) != sorted(REGIONS):
        fail("the English region codes differ from the expected 31")
    if len(iso) != ISO_COUNT:
        fail(f"{len(iso)} ISO codes in English, expected {ISO_COUNT}")
    if any(c not in english for c in NON_ISO_LETTER_CODES) or "CQ" not in english:
        fail("English lacks one of the extra codes")
    shared = set(codes) - ENGLISH_ONLY
    for key, entries in tables.items():
        if key != "en" and set(entries) != shared:
            fail(f"table {key}: codes differ from English without CQ: {sorted(set(entries) ^ shared)}")
        for code in ("HK", "MO"):
            if not entries[code][1]:
                fail(f"table {key}: no short name for {code}")
    expected = {"TR": ("Türkiye", None, "Turkey"), "CZ": ("Czechia", None, "Czech Republic"),
                "CV": ("Cape Verde", None, "Cabo Verde"), "CQ": ("Sark", None, None)}
    for code, names in expected.items():
        if tuple(english[code]) != names:
            fail(f"English {code} is {english[code]}, expected {names}")

    code_index = {c: i for i, c in enumerate(codes)}
    lines = [
        "// Territory names of the catalogue's languages, written by",
        f"// tools/catalogue/cldr_region_names.py from cldr-localenames-full {PINNED_VERSION}",
        f"// (Unicode CLDR {package.get('cldrVersion', '?')}). Do not edit: run the script again.",
        "// Data: Copyright (c) Unicode, Inc., under the Unicode licence in LICENSE beside this file.",
        "#include \"app/catalogue/cldr/region_name_data.h\"",
        "",
        "namespace nimbara::region_data {",
        "",
        f"static_assert(kCodeCount == {len(codes)});",
        "",
        "const std::u16string_view kCodes[kCodeCount] = {",
    ]
    for i in range(0, len(codes), 12):
        lines.append("    " + " ".join(literal(c) + "," for c in codes[i:i + 12]))
    lines += ["};", "", "const bool kIsoCode[kCodeCount] = {"]
    iso_set = set(iso)
    for i in range(0, len(codes), 20):
        lines.append("    " + " ".join(("true," if c in iso_set else "false,") for c in codes[i:i + 20]))
    lines += ["};", ""]

    for key, locale in TABLES:
        entries = tables[key]
        ident = key.replace("_", "")
        text_lines = []
        slots = []
        offset = 0
        for code in codes:
            names = entries.get(code, [None, None, None])
            row = []
            for kind, name in zip(("name", "short", "variant"), names):
                if name is None:
                    row.append((0, 0))
                    continue
                if not name:
                    fail(f"table {key}: empty {kind} for {code}")
                length = utf16_length(name)
                row.append((offset, length))
                text_lines.append(f"    {literal(name)}  // {code} {kind}")
                offset += length
            slots.append(row)
        if offset >= 0x10000:
            fail(f"table {key}: {offset} UTF-16 units do not fit 16-bit offsets")
        lines.append(f"// CLDR locale {locale}")
        lines.append(f"static constexpr char16_t kText_{ident}[] =")
        lines += text_lines
        lines[-1] = lines[-1].replace("  //", ";  //", 1)
        lines.append(f"static constexpr Slot kSlots_{ident}[kCodeCount][3] = {{")
        for code, row in zip(codes, slots):
            cells = ", ".join(f"{{{o}, {n}}}" for o, n in row)
            lines.append(f"    {{{cells}}},  // {code}")
        lines += ["};", ""]

    lines.append(f"const Table kTables[kTableCount] = {{")
    for key, locale in TABLES:
        ident = key.replace("_", "")
        lines.append(f"    {{{literal(key)}, kText_{ident}, kSlots_{ident}}},")
    lines += ["};", "", "}  // namespace nimbara::region_data", ""]

    args.out.mkdir(parents=True, exist_ok=True)
    (args.out / "region_name_data.cpp").write_text("\n".join(lines), encoding="utf-8")
    shutil.copyfile(args.cldr / "LICENSE", args.out / "LICENSE")
    print(f"wrote {len(TABLES)} tables of {len(codes)} codes ({len(iso)} ISO) to {args.out}")


if __name__ == "__main__":
    main()
