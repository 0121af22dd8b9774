#!/usr/bin/env python3
"""Plants known kinds of fault in the deep engine, one at a time, in a copy of the sources, builds
the deep tests there and runs them: every planted fault must fail at least one test.

    scripts/deep-mutants.py [WORK] [NAME...]

WORK (default /tmp/deep-mutants) holds the copy and its build; NAMEs pick mutants (default all);
JOBS (default 4) is the build's parallelism.
Each mutant is a text replacement whose old text must occur exactly once in all the files under deep/
together, wherever the code has moved; one that occurs nowhere (or more than once) is reported as stale,
never as caught, and the run fails. The quick deep tests run first;
only a mutant they miss gets the whole deep test. Prints one line a mutant and a table at the end.

Known survivors: each weakened bound is still a bound in every state an orbit reaches, so no test of
claims against exact orbits (and no test of results) can fail on it:
  step-square-half      the error a step carries over is err (2 z - err) exactly, so e^2 is reached only where
                        the error is as large as its claim and points against z, and e is a sizeable
                        part of |z|; errors that large occur only in chaotic orbits, whose errors
                        point anywhere (0.6 of their claims at most), while the orbits whose errors
                        line up (the real axis beyond 1/4, up to 1 of a claim after a jump) have e
                        below 2e-8 |z|, where e^2 / 2 is far below the other terms' spare.
  no-rebase             never rebasing is sound by design: an orbit goes on along the reference until
                        its end and restarts there; only its bound grows meanwhile.
"""
import os
import re
import shutil
import subprocess
import sys

# name, what it breaks, [(old, new), ...]: each old text is looked for in every file under deep/
MUTANTS = [
    ("quad-offset", "the binary128 offset bound: dc's rounding to 64 bits taken as binary128's own",
     [("(std::is_same_v<T, Quad> ? BK::number(0x1p-63) : u2) * o.size", "u2 * o.size")]),
    ("axis-shortcut", "the real-axis shortcut taken for points off the axis",
     [("    if (axis) {\n        // A real c", "    if (true) {\n        // A real c")]),
    ("jump-no-test", "a jump landing without its escape test",
     [("        n += advance(a, b, e, m, n2z, limit - n, jumps, nullptr);\n        if (n == limit)\n"
       "            return {limit, true};\n        const T zx",
       "        const int64_t taken = advance(a, b, e, m, n2z, limit - n, jumps, nullptr);\n        n += taken;\n"
       "        if (n == limit)\n            return {limit, true};\n        if (taken > 1)\n            continue;\n"
       "        const T zx")]),
    ("table-level", "a table level off by one: a run of level k taken as 2^(k-1) steps",
     [("const int64_t l = int64_t(1) << k;", "const int64_t l = int64_t(1) << (k - 1);")]),
    ("jump-level", "a table level off by one: a jump one level longer than its start allows",
     [("std::countr_zero(uint64_t(m - 1)));", "std::countr_zero(uint64_t(m - 1)) + 1);")]),
    ("mpfr-open", "the MPFR stage taking an open test as \"not escaped\"",
     [("        if (d == Decision::Unknown) {\n            result = {n, false};\n            break;\n        }",
       "        if (d == Decision::Unknown) {\n            continue;\n        }")]),
    ("merge-margin", "the table merge dropping the junction margin",
     [("B limit2 = lessMagnitude(n2.R, margin(junction)) ? n2.R : margin(junction);", "B limit2 = n2.R;")]),
    ("quick-inside", "quickInside loosened to |z|^2 <= 8",
     [("return n2 <= 7 && r <= 0.1;", "return n2 <= 8 && r <= 0.1;"),
      ("return n2 <= 7 && r <= 0.1L;", "return n2 <= 8 && r <= 0.1L;"),
      ("lessMagnitude(n2, Wide(7.0))", "lessMagnitude(n2, Wide(8.0))")]),
    ("jump-remainder-half", "a remainder term halved: a jump's remainder bound (the wider types' jumps)",
     [("const TB q = node.omega() + r * (node.alpha() + node.qa() * r + node.qb() * tSc) +\n"
       "                                 tSc * (node.beta() + node.qc() * tSc);",
       "const TB q = (node.omega() + r * (node.alpha() + node.qa() * r + node.qb() * tSc) +\n"
       "                                  tSc * (node.beta() + node.qc() * tSc)) *\n"
       "                                 TBK::number(0.5);")]),
    ("double-jump-remainder-half", "a remainder term halved: a double jump's remainder bound in scaled doubles",
     [("return n.omega + r * (n.alpha + n.qa * r + n.qb * sc) + sc * (n.beta + n.qc * sc);",
       "return (n.omega + r * (n.alpha + n.qa * r + n.qb * sc) + sc * (n.beta + n.qc * sc)) * 0.5;")]),
    ("step-square-half", "a remainder term halved: a step's e^2",
     [("e = (e * (twiceBound(sumBound) + e) +", "e = (e * (twiceBound(sumBound) + e * BK::number(0.5)) +")]),
    ("jump-quadratic", "a quadratic term dropped: a jump's qa |delta|^2 (the wider types' jumps)",
     [("r * (node.alpha() + node.qa() * r + node.qb() * tSc)", "r * (node.alpha() + node.qb() * tSc)")]),
    ("double-jump-quadratic", "a quadratic term dropped: a double jump's qa |delta|^2",
     [("r * (n.alpha + n.qa * r + n.qb * sc)", "r * (n.alpha + n.qb * sc)")]),
    ("merge-quadratic", "a quadratic term dropped: the merge's second run applied to the first's square",
     [("n.qa = (a2 * n1.qa + n2.qa * p * p) * safe;", "n.qa = (a2 * n1.qa) * safe;")]),
    ("step-rounding-down", "a rounding turned down: a step's rounding term 6.25 u taken as 0.5 u",
     [("const B stepRounding = BK::number(6.25) * u;", "const B stepRounding = BK::number(0.5) * u;")]),
    ("extended-bound-down", "a rounding turned down: bounds to x87 rounded down by one unit",
     [("return std::ldexp((long double)w.m, int(w.e)) * (1 + 0x1p-60L);",
       "return std::ldexp((long double)w.m, int(w.e)) * (1 - 0x1p-60L);")]),
    ("radii-8", "jump radii 8 % too large",
     [("        n.R = R;\n        useless(n);", "        n.R = R * BK::number(1.08);\n        useless(n);")]),
    ("rebase-error", "the rebase error dropped",
     [("            e = r;\n            m = 0;\n            move = trace::Move::Rebase;",
       "            e = BK::number(0);\n            m = 0;\n            move = trace::Move::Rebase;")]),
    ("reference-error", "the reference error ignored in a step",
     [("const B zeta = refErr[m] + uS * lZ + etaS2;", "const B zeta = uS * lZ + etaS2;")]),
    ("offset-rounding-half", "the offset rounding halved",
     [(": u2) * o.size + eta2;", ": u2 * BK::number(0.5)) * o.size + eta2;")]),
    ("wide-sqrt", "an exponent off by one in the wide square root",
     [("return Wide::raw(std::sqrt(a.m), a.e / 2);", "return Wide::raw(std::sqrt(a.m), a.e / 2 - 1);")]),
    ("double-bound-down", "a rounding turned down: a wide bound to double rounded down, without its floor",
     [("return std::ldexp(w.m, int(w.e)) * (1 + 0x1p-52) + 0x1p-1074;",
       "return std::ldexp(w.m, int(w.e)) * (1 - 0x1p-52);")]),
    ("escape-margin", "the escape test deciding on the computed |z|^2 alone, without the error disc",
     [("* (1 + 0x1p-50) + rr) * (1 + 0x1p-50);", "* (1 + 0x1p-50)) * (1 + 0x1p-50);"),
      ("* (1 - 0x1p-50) - rr) * (1 - 0x1p-50);\n    if (lo > 0", "* (1 - 0x1p-50)) * (1 - 0x1p-50);\n    if (lo > 0")]),
    ("no-rebase", "never rebasing (sound, but the bounds grow where an orbit passes near 0)",
     [("if (lessMagnitude(n2z, wa * wa + wb * wb)) {", "if (false && lessMagnitude(n2z, wa * wa + wb * wb)) {")]),
    ("proof-slack", "the interior proof taking an image disc up to four times its own disc as inside it",
     [("return finiteBound(image) && lessMagnitude(image, rho);",
       "return finiteBound(image) && lessMagnitude(image, rho * BK::number(4.0));")]),
]

QUICK = ("DeepBounds.*:DeepEscape.*:DeepReference.*:DeepOracle.NoJump*:DeepOracle.Binary*:DeepOracle.TheRealAxis*:*circle*:"
         "*on_i*:*double_1em20*:*extended_1em300*:*wide_1em*:*quad_1em300*:*mpfr_1em300*:*i_1em20*")


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)


def failed_tests(output):
    return sorted(set(t for t in re.findall(r"^\[  FAILED  \] ([^ ,\n]+)", output, re.M) if not t.isdigit()))


def deep_files(root):
    """The text files under deep/, as paths relative to root."""
    found = []
    for folder, dirs, files in os.walk(os.path.join(root, "deep")):
        dirs.sort()
        for f in sorted(files):
            path = os.path.join(folder, f)
            try:
                with open(path, encoding="utf-8") as handle:
                    handle.read()
            except (UnicodeDecodeError, OSError):
                continue
            found.append(os.path.relpath(path, root))
    return found


def plant(source, edits):
    """The mutated texts {file: text} of one mutant, or the reason it cannot be planted: each old text
    must occur exactly once in all of deep/ together (the code may have moved between its files)."""
    texts = {}
    files = deep_files(source)
    for old, new in edits:
        hits = []
        for f in files:
            text = texts.get(f)
            if text is None:
                text = open(os.path.join(source, f), encoding="utf-8").read()
            count = text.count(old)
            if count:
                hits.append((f, count, text))
        total = sum(count for _, count, _ in hits)
        if total != 1:
            where = ", ".join(f"{f} ({count})" for f, count, _ in hits)
            first = old.strip().splitlines()[0] if old.strip() else old
            return None, f"{first!r} occurs {total} times under deep/" + (f": {where}" if where else "")
        f, _, text = hits[0]
        texts[f] = text.replace(old, new)
    return texts, None


def main():
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    work = sys.argv[1] if len(sys.argv) > 1 else "/tmp/deep-mutants"
    names = sys.argv[2:]
    unknown = [n for n in names if n not in {m[0] for m in MUTANTS}]
    if unknown:
        sys.exit("unknown mutants: " + ", ".join(unknown))
    copy, build = os.path.join(work, "src"), os.path.join(work, "build")
    os.makedirs(work, exist_ok=True)
    # A fresh copy of deep/ each run: files the sources no longer have (moved code) must not linger.
    shutil.rmtree(os.path.join(copy, "deep"), ignore_errors=True)
    shutil.copytree(source, copy, ignore=shutil.ignore_patterns("build", ".git"), dirs_exist_ok=True)
    if not os.path.exists(os.path.join(build, "build.ninja")):
        run(["cmake", "-S", copy, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo"], check=True)
    test = os.path.join(build, "tests", "tst_deep")
    interior = os.path.join(build, "tests", "tst_deep_interior")
    results = []
    for name, what, edits in MUTANTS:
        if names and name not in names:
            continue
        texts, stale = plant(source, edits)
        if stale:
            verdict = "STALE: " + stale
            print(f"{name}: {what}: {verdict}", flush=True)
            results.append((name, verdict))
            continue
        for f, text in texts.items():
            open(os.path.join(copy, f), "w", encoding="utf-8").write(text)
        try:
            built = run(["cmake", "--build", build, "--target", "tst_deep", "tst_deep_interior", "-j",
                         os.environ.get("JOBS", "4")])
            if built.returncode != 0:
                verdict = "does not build"
            else:
                quick = run([test, "--gtest_filter=" + QUICK], cwd=os.path.dirname(test))
                caught = failed_tests(quick.stdout) if quick.returncode != 0 else []
                if quick.returncode != 0 and not caught:
                    caught = ["(crashed: exit %d)" % quick.returncode]
                if not caught:
                    full = run([test, "--gtest_filter=-" + QUICK], cwd=os.path.dirname(test))
                    caught = failed_tests(full.stdout) if full.returncode != 0 else []
                    if full.returncode != 0 and not caught:
                        caught = ["(crashed: exit %d)" % full.returncode]
                if not caught:
                    proofs = run([interior], cwd=os.path.dirname(interior))
                    caught = failed_tests(proofs.stdout) if proofs.returncode != 0 else []
                    if proofs.returncode != 0 and not caught:
                        caught = ["(crashed: exit %d)" % proofs.returncode]
                verdict = ("caught by " + ", ".join(caught)) if caught else "NOT CAUGHT"
        finally:
            for f in texts:
                shutil.copy(os.path.join(source, f), os.path.join(copy, f))
        print(f"{name}: {what}: {verdict}", flush=True)
        results.append((name, verdict))
    print("\n| mutant | result |\n|---|---|")
    for name, verdict in results:
        print(f"| {name} | {verdict} |")
    return 0 if all(v.startswith("caught") for _, v in results) else 1


if __name__ == "__main__":
    sys.exit(main())
