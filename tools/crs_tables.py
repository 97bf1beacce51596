#!/usr/bin/python3
"""Coefficient tables of the video stream's Cauchy Reed-Solomon code.

The server's encoder and the client's decoder must use the same code matrix. This program is
the single definition of its tables: it writes core/src/video/crs_tables.cpp, and the Python
test peers import it to encode.

Field: GF(2^8) with the reduction polynomial x^8 + x^7 + x^2 + x + 1 (0x187), generator 2.

Code matrix M for k data blocks and m recovery blocks (k + m <= 256): recovery block j is the
sum over data columns x of M[j][x] * data block x. Row 0 is all ones.

How the tables are chosen (the values fixed by the protocol are kept; the rest is our choice):

  X  (255 entries, indexed by the row j): X[0] = 0, X[1..3] = 194, 3, 163, then every other
     field element except 1 in ascending order. X holds every element but 1.
  P  (254 entries): 88, 49, 27, 7, then every other element except 0 and 1 in ascending order.
  Y_m (256 - m entries, indexed by the column x): Y_m[0] = 1, then the entries of P that are
     not among X[1 .. m-1], in the order of P. So X[0 .. m-1] and Y_m are disjoint and
     together hold the whole field.
  Rows for m >= 7: M[j][x] = Y_m[x] / (X[j] + Y_m[x]). Because X[0] = 0 this is a Cauchy
     matrix 1 / (X[j] + Y_m[x]) with column x scaled by Y_m[x] (row 0 becomes all ones), so
     every square submatrix is invertible: the code is MDS for every k + m <= 256.
  Row 1 for m = 2 (254 columns): 1, 195, 2, 4, 162, 81, 8, 194, then the remaining non-zero
     elements by ascending bit-matrix weight (ties by value), the heaviest one left out.
     With row 0 all ones, MDS needs exactly that the entries are distinct and non-zero.
  Rows 1 .. m-1 for m = 3 .. 6 (256 - m columns): the rows of the m >= 7 formula, each scaled
     by the non-zero factor that gives it the fewest ones in its bit matrices, then the
     columns ordered by ascending total weight (ties by position). Row and column scaling and
     column order keep every square submatrix invertible, and small k use the sparsest
     columns, which costs the fewest XOR passes.

The bit-matrix weight of e is the number of ones in its 8 x 8 bit matrix, whose entry (i, n) is
bit n of e * 2^i: sub-block i of e * block is the XOR of the sub-blocks n for which that bit
is 1.

Usage:
  crs_tables.py --write PATH   write the C++ table source
  crs_tables.py --check PATH   exit 1 unless PATH equals what --write would produce
  crs_tables.py --verify       run the MDS checks (exhaustive where small, sampled otherwise)
"""

import argparse
import functools
import itertools
import random
import sys

POLYNOMIAL = 0x187
X_PREFIX = [0, 194, 3, 163]
P_PREFIX = [88, 49, 27, 7]
M2_PREFIX = [1, 195, 2, 4, 162, 81, 8, 194]
MAX_SMALL_M = 6


def gf_mul(a, b):
    result = 0
    while b:
        if b & 1:
            result ^= a
        b >>= 1
        a <<= 1
        if a & 0x100:
            a ^= POLYNOMIAL
    return result


_EXP = [0] * 510
_LOG = [0] * 256


def _build_log_tables():
    value = 1
    for power in range(255):
        _EXP[power] = value
        _LOG[value] = power
        value = gf_mul(value, 2)
    assert value == 1 and len(set(_EXP[:255])) == 255, "2 must generate the field"
    for power in range(255, 510):
        _EXP[power] = _EXP[power - 255]


_build_log_tables()


def gf_mul_fast(a, b):
    if a == 0 or b == 0:
        return 0
    return _EXP[_LOG[a] + _LOG[b]]


def gf_div(numerator, denominator):
    assert denominator != 0
    if numerator == 0:
        return 0
    return _EXP[_LOG[numerator] + 255 - _LOG[denominator]]


@functools.lru_cache(maxsize=None)
def bit_matrix_weight(e):
    return sum(bin(gf_mul_fast(e, 1 << i)).count("1") for i in range(8))


@functools.lru_cache(maxsize=None)
def x_list():
    rest = [e for e in range(256) if e != 1 and e not in X_PREFIX]
    return X_PREFIX + rest


@functools.lru_cache(maxsize=None)
def p_list():
    rest = [e for e in range(2, 256) if e not in P_PREFIX]
    return P_PREFIX + rest


@functools.lru_cache(maxsize=None)
def y_list(m):
    excluded = set(x_list()[1:m])
    return [1] + [p for p in p_list() if p not in excluded]


def cauchy_row(m, j, columns):
    """Row j of the m >= 7 formula (also the starting point of the m = 3 .. 6 rows)."""
    x_values = x_list()
    y_values = y_list(m)
    return [gf_div(y_values[x], x_values[j] ^ y_values[x]) for x in range(columns)]


@functools.lru_cache(maxsize=None)
def small_rows(m):
    """Rows 1 .. m-1 of the table for m = 2 .. 6, each 256 - m wide."""
    width = 256 - m
    if m == 2:
        rest = sorted((e for e in range(1, 256) if e not in M2_PREFIX),
                      key=lambda e: (bit_matrix_weight(e), e))
        return [(M2_PREFIX + rest)[:width]]
    rows = []
    for j in range(1, m):
        row = cauchy_row(m, j, width)
        best = min(range(1, 256),
                   key=lambda s: (sum(bit_matrix_weight(gf_mul_fast(s, c)) for c in row), s))
        rows.append([gf_mul_fast(best, c) for c in row])
    order = sorted(range(width),
                   key=lambda x: (sum(bit_matrix_weight(row[x]) for row in rows), x))
    return [[row[x] for x in order] for row in rows]


def matrix(k, m):
    """The m x k code matrix for k >= 2 (with k = 1 every recovery block is a copy)."""
    assert k >= 2 and m >= 1 and k + m <= 256
    rows = [[1] * k]
    if m <= MAX_SMALL_M:
        rows += [row[:k] for row in small_rows(m)] if m >= 2 else []
    else:
        rows += [cauchy_row(m, j, k) for j in range(1, m)]
    return rows


# ---------------------------------------------------------------------------------------------
# C++ output

def _format_bytes(values, indent="    ", per_line=16):
    lines = []
    for start in range(0, len(values), per_line):
        chunk = values[start:start + per_line]
        lines.append(indent + ", ".join("%3d" % v for v in chunk) + ",")
    return "\n".join(lines)


def cpp_source():
    parts = [
        "// Generated by tools/crs_tables.py: do not edit. Run",
        "//   /usr/bin/python3 tools/crs_tables.py --write core/src/video/crs_tables.cpp",
        "// after changing the generator; the test crs_tables_up_to_date checks that they agree.",
        "// The server's encoder must use exactly these tables.",
        "",
        '#include "crs_tables.h"',
        "",
        "namespace crs_tables {",
        "",
        "const uint8_t x_list[255] = {",
        _format_bytes(x_list()),
        "};",
        "",
        "const uint8_t p_list[254] = {",
        _format_bytes(p_list()),
        "};",
        "",
    ]
    for m in range(2, MAX_SMALL_M + 1):
        rows = small_rows(m)
        parts.append("static const uint8_t small_rows_%d[%d][%d] = {" % (m, m - 1, 256 - m))
        for row in rows:
            parts.append("    {")
            parts.append(_format_bytes(row, indent="        "))
            parts.append("    },")
        parts.append("};")
        parts.append("")
    parts.append("const uint8_t* small_row(int m, int j)")
    parts.append("{")
    parts.append("    switch (m) {")
    for m in range(2, MAX_SMALL_M + 1):
        parts.append("    case %d: return small_rows_%d[j - 1];" % (m, m))
    parts.append("    default: return nullptr;")
    parts.append("    }")
    parts.append("}")
    parts.append("")
    parts.append("}  // namespace crs_tables")
    return "\n".join(parts) + "\n"


# ---------------------------------------------------------------------------------------------
# MDS checks

def _determinant(rows):
    """Determinant over GF(2^8) by elimination; rows is a list of lists, consumed."""
    size = len(rows)
    det = 1
    for col in range(size):
        pivot = next((r for r in range(col, size) if rows[r][col]), None)
        if pivot is None:
            return 0
        rows[col], rows[pivot] = rows[pivot], rows[col]
        det = gf_mul_fast(det, rows[col][col])
        inverse = gf_div(1, rows[col][col])
        for r in range(col + 1, size):
            factor = gf_mul_fast(rows[r][col], inverse)
            if factor:
                rows[r] = [a ^ gf_mul_fast(factor, b) for a, b in zip(rows[r], rows[col])]
    return det


def _submatrix_regular(full, row_set, col_set):
    return _determinant([[full[r][c] for c in col_set] for r in row_set]) != 0


def verify(samples=20000, seed=1):
    rng = random.Random(seed)
    x_values = x_list()
    assert len(x_values) == 255 and len(set(x_values)) == 255 and 1 not in x_values
    assert x_values[:4] == X_PREFIX
    for m in range(2, 256):
        y_values = y_list(m)
        assert len(y_values) == 256 - m and y_values[0] == 1
        assert set(y_values) | set(x_values[:m]) == set(range(256))
    assert y_list(7)[1:5] == [88, 49, 27, 7]
    assert small_rows(2)[0][:8] == M2_PREFIX

    # m = 2: every square submatrix is invertible iff the row holds distinct non-zero values.
    row = small_rows(2)[0]
    assert 0 not in row and len(set(row)) == len(row)
    # m = 3 .. 6: every 1 x 1 and 2 x 2 submatrix exhaustively, larger ones sampled.
    for m in range(3, MAX_SMALL_M + 1):
        full = [[1] * (256 - m)] + small_rows(m)
        width = 256 - m
        for r in range(m):
            assert 0 not in full[r]
        for r1, r2 in itertools.combinations(range(m), 2):
            a, b = full[r1], full[r2]
            ratios = [gf_div(a[x], b[x]) for x in range(width)]
            # a 2 x 2 minor vanishes iff two columns have the same ratio a/b
            assert len(set(ratios)) == width, "singular 2 x 2 submatrix for m = %d" % m
        for _ in range(samples // 10):
            size = rng.randint(3, m)
            rows_chosen = sorted(rng.sample(range(m), size))
            cols_chosen = sorted(rng.sample(range(width), size))
            assert _submatrix_regular(full, rows_chosen, cols_chosen), (m, rows_chosen, cols_chosen)
    # m >= 7: Cauchy by construction; sample submatrices of every size anyway.
    for _ in range(samples // 100):
        m = rng.randint(7, 254)
        k = 256 - m
        size = rng.randint(1, min(m, k, 12))
        rows_chosen = sorted(rng.sample(range(m), size))
        cols_chosen = sorted(rng.sample(range(k), size))
        chosen = [[1] * k if j == 0 else cauchy_row(m, j, k) for j in rows_chosen]
        assert _submatrix_regular(chosen, range(size), cols_chosen), (m, rows_chosen, cols_chosen)
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--write", metavar="PATH")
    group.add_argument("--check", metavar="PATH")
    group.add_argument("--verify", action="store_true")
    args = parser.parse_args()
    if args.write:
        with open(args.write, "w") as out:
            out.write(cpp_source())
        return 0
    if args.check:
        with open(args.check) as current:
            if current.read() != cpp_source():
                print("%s is out of date: regenerate it with tools/crs_tables.py --write" % args.check)
                return 1
        return 0
    verify()
    print("crs tables: MDS checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
