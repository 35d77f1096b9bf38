#!/usr/bin/env python3
"""Writes Sorvel's Unicode property tables as a C++ include file.

Usage: gen_unicode.py DATA_DIR OUTPUT

DATA_DIR holds the Unicode Character Database files (Debian's unicode-data
package puts them in /usr/share/unicode). The tables are sorted ranges that
src/unicode.cpp searches with a binary search:

  alphabetic  the Alphabetic property (DerivedCoreProperties.txt)
  white_space the White_Space property (PropList.txt)
  uppercase   the Uppercase property (DerivedCoreProperties.txt)
  lowercase   the Lowercase property (DerivedCoreProperties.txt)
  numeric     the general categories Nd, Nl and No (UnicodeData.txt)
  lower_runs  one-character lower-case mappings as runs with one delta,
              covering every code point (stride 1) or every other one (stride 2)
  lower_multi lower-case mappings that give several characters
  grapheme_break      Grapheme_Cluster_Break values as ranges
                      (auxiliary/GraphemeBreakProperty.txt)
  extended_pictographic  the Extended_Pictographic property (emoji/emoji-data.txt)
  conjunct_break      Indic_Conjunct_Break as Unicode 15.1 derives it: Linker
                      for the viramas and Consonant for the consonants of
                      Bengali, Devanagari, Gujarati, Oriya, Telugu and
                      Malayalam (IndicSyllabicCategory.txt, Scripts.txt);
                      Extend for Extend characters with a non-zero combining
                      class, and ZWJ

The lower-case mapping is the full one: an unconditional entry of
SpecialCasing.txt wins, otherwise UnicodeData.txt's simple lowercase applies.
"""

import os
import re
import sys

MAX_CODE = 0x10FFFF


def data_lines(path):
    """Yields the fields of each data line, comments and blank lines left out."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def parse_span(text):
    if ".." in text:
        first, last = text.split("..")
        return int(first, 16), int(last, 16)
    code = int(text, 16)
    return code, code


def merge(spans):
    """Sorts the spans and joins overlapping or touching ones."""
    merged = []
    for first, last in sorted(spans):
        if merged and first <= merged[-1][1] + 1:
            merged[-1][1] = max(merged[-1][1], last)
        else:
            merged.append([first, last])
    return [tuple(span) for span in merged]


def property_spans(path, name):
    return merge(parse_span(fields[0]) for fields in data_lines(path) if fields[1] == name)


def unicode_data(path):
    """Yields (first, last, fields) for every entry, with First/Last pairs joined."""
    pending_first = None
    for fields in data_lines(path):
        code = int(fields[0], 16)
        name = fields[1]
        if name.endswith(", First>"):
            pending_first = code
            continue
        if name.endswith(", Last>"):
            if pending_first is None:
                raise ValueError(f"range end without start at {code:04X}")
            yield pending_first, code, fields
            pending_first = None
            continue
        yield code, code, fields


def case_mapping(data_dir, data_field, special_field):
    """The full mapping of one case: field 13 and 1 lower, field 12 and 3 upper."""
    mapping = {}
    for first, last, fields in unicode_data(os.path.join(data_dir, "UnicodeData.txt")):
        if fields[data_field]:
            if first != last:
                raise ValueError(f"a range with a case mapping at {first:04X}")
            mapping[first] = (int(fields[data_field], 16),)
    for fields in data_lines(os.path.join(data_dir, "SpecialCasing.txt")):
        # code; lower; title; upper; [conditions;] -- a condition makes the entry
        # depend on context or language, which Sorvel's lower case does not use.
        conditions = fields[4] if len(fields) > 4 else ""
        if conditions:
            continue
        code = int(fields[0], 16)
        target = tuple(int(part, 16) for part in fields[special_field].split())
        if target == (code,):
            mapping.pop(code, None)
        else:
            mapping[code] = target
    return {code: target for code, target in mapping.items() if target != (code,)}


def lower_runs(singles):
    """Packs code -> code mappings into (first, last, delta, stride) runs."""
    runs = []
    codes = sorted(singles)
    i = 0
    while i < len(codes):
        first = last = codes[i]
        delta = singles[first] - first
        # Case pairs often alternate (capital, small, capital, ...): such a run
        # takes every other code point, and only while the ones between map to
        # nothing, so runs never overlap.
        stride = 1
        if i + 1 < len(codes) and codes[i + 1] == first + 2 and first + 1 not in singles:
            stride = 2
        j = i + 1
        while (
            j < len(codes)
            and codes[j] == last + stride
            and singles[codes[j]] - codes[j] == delta
            and (stride == 1 or last + 1 not in singles)
        ):
            last = codes[j]
            j += 1
        runs.append((first, last, delta, stride if last != first else 1))
        i = j
    return runs


def check_runs(runs, singles):
    """Proves that the runs give exactly the mapping and never overlap."""
    covered = 0
    previous_last = -1
    for first, last, delta, stride in runs:
        if first <= previous_last:
            raise ValueError(f"overlapping lower-case runs at {first:04X}")
        previous_last = last
        for code in range(first, last + 1, stride):
            if singles.get(code) != code + delta:
                raise ValueError(f"lower-case run wrong at {code:04X}")
            covered += 1
    if covered != len(singles):
        raise ValueError("lower-case runs miss mappings")


GRAPHEME_VALUES = ["Other", "CR", "LF", "Control", "Extend", "ZWJ", "Regional_Indicator", "Prepend",
                   "SpacingMark", "L", "V", "T", "LV", "LVT"]
CONJUNCT_SCRIPTS = {"Bengali", "Devanagari", "Gujarati", "Oriya", "Telugu", "Malayalam"}


def valued_spans(path, allowed):
    """(first, last, value) spans of a property file, sorted, touching equal values joined."""
    spans = []
    for fields in data_lines(path):
        if fields[1] in allowed:
            first, last = parse_span(fields[0])
            spans.append((first, last, fields[1]))
    spans.sort()
    joined = []
    for first, last, value in spans:
        if joined and joined[-1][2] == value and first == joined[-1][1] + 1:
            joined[-1] = (joined[-1][0], last, value)
        else:
            if joined and first <= joined[-1][1]:
                raise ValueError(f"overlapping property spans at {first:04X}")
            joined.append((first, last, value))
    return joined


def code_set(spans):
    codes = set()
    for first, last in spans:
        codes.update(range(first, last + 1))
    return codes


def conjunct_break(data_dir, grapheme):
    scripts = {}
    for fields in data_lines(os.path.join(data_dir, "Scripts.txt")):
        first, last = parse_span(fields[0])
        for code in range(first, last + 1):
            scripts[code] = fields[1]
    category = {}
    for fields in data_lines(os.path.join(data_dir, "IndicSyllabicCategory.txt")):
        first, last = parse_span(fields[0])
        for code in range(first, last + 1):
            category[code] = fields[1]
    combining = {}
    for first, last, fields in unicode_data(os.path.join(data_dir, "UnicodeData.txt")):
        if fields[3] != "0":
            for code in range(first, last + 1):
                combining[code] = int(fields[3])
    values = {}
    for code, cat in category.items():
        if scripts.get(code) in CONJUNCT_SCRIPTS:
            if cat == "Virama":
                values[code] = "Linker"
            elif cat == "Consonant":
                values[code] = "Consonant"
    for first, last, value in grapheme:
        if value != "Extend":
            continue
        for code in range(first, last + 1):
            if code not in values and combining.get(code, 0) != 0:
                values[code] = "Extend"
    values[0x200D] = "Extend"
    spans = []
    for code in sorted(values):
        if spans and spans[-1][2] == values[code] and spans[-1][1] + 1 == code:
            spans[-1] = (spans[-1][0], code, values[code])
        else:
            spans.append((code, code, values[code]))
    return spans


def valued_table(name, spans, names):
    lines = [f"inline constexpr ValuedRange {name}[] = {{"]
    row = []
    for first, last, value in spans:
        row.append(f"{{{hex_code(first)}, {hex_code(last)}, {names.index(value)}}},")
        if len(row) == 4:
            lines.append("    " + " ".join(row))
            row = []
    if row:
        lines.append("    " + " ".join(row))
    lines.append("};")
    return "\n".join(lines)


def unicode_version(data_dir):
    with open(os.path.join(data_dir, "DerivedCoreProperties.txt"), encoding="utf-8") as f:
        match = re.search(r"DerivedCoreProperties-([0-9.]+)\.txt", f.readline())
    return match.group(1) if match else "unknown"


def hex_code(code):
    return f"0x{code:04X}"


def range_table(name, spans):
    lines = [f"inline constexpr CodeRange {name}[] = {{"]
    row = []
    for first, last in spans:
        row.append(f"{{{hex_code(first)}, {hex_code(last)}}},")
        if len(row) == 4:
            lines.append("    " + " ".join(row))
            row = []
    if row:
        lines.append("    " + " ".join(row))
    lines.append("};")
    return "\n".join(lines)


def render(data_dir):
    alphabetic = property_spans(os.path.join(data_dir, "DerivedCoreProperties.txt"), "Alphabetic")
    white_space = property_spans(os.path.join(data_dir, "PropList.txt"), "White_Space")
    uppercase = property_spans(os.path.join(data_dir, "DerivedCoreProperties.txt"), "Uppercase")
    lowercase = property_spans(os.path.join(data_dir, "DerivedCoreProperties.txt"), "Lowercase")
    numeric = merge(
        (first, last)
        for first, last, fields in unicode_data(os.path.join(data_dir, "UnicodeData.txt"))
        if fields[2] in ("Nd", "Nl", "No")
    )
    cases = {}
    for case, data_field, special_field in (("lower", 13, 1), ("upper", 12, 3)):
        mapping = case_mapping(data_dir, data_field, special_field)
        singles = {code: target[0] for code, target in mapping.items() if len(target) == 1}
        multis = sorted((code, target) for code, target in mapping.items() if len(target) > 1)
        runs = lower_runs(singles)
        check_runs(runs, singles)
        cases[case] = (runs, multis)
    if any(last > MAX_CODE for _, last in alphabetic + white_space + numeric + uppercase + lowercase):
        raise ValueError("a code point beyond U+10FFFF")

    grapheme = valued_spans(os.path.join(data_dir, "auxiliary", "GraphemeBreakProperty.txt"), set(GRAPHEME_VALUES))
    pictographic = property_spans(os.path.join(data_dir, "emoji", "emoji-data.txt"), "Extended_Pictographic")
    conjunct = conjunct_break(data_dir, grapheme)

    out = [
        f"// Generated by tools/gen_unicode.py from the Unicode {unicode_version(data_dir)} data files.",
        "// Do not edit: change the generator instead.",
        "#pragma once",
        "#include <cstdint>",
        "",
        "namespace sorvel::unicode_data {",
        "",
        "struct CodeRange {",
        "  char32_t first;",
        "  char32_t last;",
        "};",
        "",
        "// Every `stride`-th code point from `first` to `last` maps to itself plus `delta`",
        "// (the lower_ tables for the lower case, the upper_ ones for the upper case).",
        "struct LowerRun {",
        "  char32_t first;",
        "  char32_t last;",
        "  std::int32_t delta;",
        "  std::uint32_t stride;",
        "};",
        "",
        "// `code` maps to `length` characters of its case's multi_pool from `start`.",
        "struct LowerMulti {",
        "  char32_t code;",
        "  std::uint16_t start;",
        "  std::uint16_t length;",
        "};",
        "",
        "// A range whose code points all have one value of an enumerated property.",
        "struct ValuedRange {",
        "  char32_t first;",
        "  char32_t last;",
        "  std::uint8_t value;",
        "};",
        "",
        f'inline constexpr char unicode_version[] = "{unicode_version(data_dir)}";',
        "",
        "// Values of grapheme_break, in this order: " + ", ".join(GRAPHEME_VALUES) + ".",
        valued_table("grapheme_break", grapheme, GRAPHEME_VALUES),
        "",
        range_table("extended_pictographic", pictographic),
        "",
        "// Values of conjunct_break: 1 Linker, 2 Consonant, 3 Extend (0, None, is left out).",
        valued_table("conjunct_break", conjunct, ["None", "Linker", "Consonant", "Extend"]),
        "",
        range_table("alphabetic", alphabetic),
        "",
        range_table("white_space", white_space),
        "",
        range_table("numeric", numeric),
        "",
        range_table("uppercase", uppercase),
        "",
        range_table("lowercase", lowercase),
        "",
    ]
    for case, (runs, multis) in cases.items():
        pool = []
        multi_rows = []
        for code, target in multis:
            multi_rows.append(f"    {{{hex_code(code)}, {len(pool)}, {len(target)}}},")
            pool.extend(target)
        out.append(f"inline constexpr LowerRun {case}_runs[] = {{")
        for first, last, delta, stride in runs:
            out.append(f"    {{{hex_code(first)}, {hex_code(last)}, {delta}, {stride}}},")
        out.append("};")
        out.append("")
        out.append(f"inline constexpr LowerMulti {case}_multi[] = {{")
        out.extend(multi_rows)
        out.append("};")
        out.append("")
        out.append(f"inline constexpr char32_t {case}_multi_pool[] = {{")
        out.append("    " + ", ".join(hex_code(code) for code in pool) + ",")
        out.append("};")
        out.append("")
    out.append("}  // namespace sorvel::unicode_data")
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: gen_unicode.py DATA_DIR OUTPUT\n")
        return 2
    data_dir, output = argv[1], argv[2]
    try:
        text = render(data_dir)
    except OSError as error:
        sys.stderr.write(f"gen_unicode.py: cannot read the Unicode data files (Debian's unicode-data): {error}\n")
        return 1
    except (ValueError, IndexError) as error:
        sys.stderr.write(f"gen_unicode.py: the Unicode data files are not as expected: {error}\n")
        return 1
    folder = os.path.dirname(os.path.abspath(output))
    os.makedirs(folder, exist_ok=True)
    # Written beside the target and renamed, so a stopped build never leaves
    # half a table for the next one to compile.
    temporary = output + ".tmp"
    with open(temporary, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(temporary, output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
