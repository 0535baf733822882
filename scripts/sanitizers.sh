#!/usr/bin/env bash
# The hardened runs, sourced by scripts/test after setup.sh: the whole suite under ASan+UBSan
# and under TSan (clang builds beside the plain one), then a bounded fuzzing run of the settings
# reader. FUZZ_SECONDS sets the fuzzing time (60 by default).
set -euo pipefail

install_missing clang-14 libclang-rt-14-dev

# The suppressions, copied where every user may read them under a path without a blank (the
# sanitizers' options are split at blanks): tests that run as nobody read them too, and a clone
# may lie in a folder nobody else may enter, such as a home folder, or under a name with blanks.
suppressions=$(mktemp -d /tmp/sorvani-sanitizers.XXXXXX)
trap 'rm -rf "$suppressions"' EXIT
cp "$repo"/tests/sanitizers/*.supp "$suppressions/"
chmod 755 "$suppressions"
chmod 644 "$suppressions"/*.supp
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$suppressions/ubsan.supp"
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp"
# The leaks of third-party libraries at the end of a process, which the tests on display servers
# meet (tests/display_servers/run, tests/test_compositor/check).
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp"

asan_dir=$repo/build-asan
tsan_dir=$repo/build-tsan

echo "== ASan+UBSan build"
configure_and_build "$asan_dir" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DSORVANI_SANITIZE=address,undefined -DSORVANI_FUZZ=ON
ctest --test-dir "$asan_dir" --output-on-failure --parallel "$(nproc)"

echo "== TSan build"
configure_and_build "$tsan_dir" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DSORVANI_SANITIZE=thread
# TSan takes every signal into a handler of its own and hands it to the program's handler later,
# at the receiving thread's next call it intercepts; where the program has put the default action
# back by then, TSan drops the signal instead of carrying that action out. The deferral test ends
# its step at once after the signal, so under TSan its signal can be lost where the kernel would
# have acted on it; it runs in the plain and ASan builds.
ctest --test-dir "$tsan_dir" --output-on-failure --parallel "$(nproc)" \
  --exclude-regex '^SaveSignals\.ASignalDuringAStepActsOnceTheStepIsDone$'

echo "== Fuzzing the settings reader for ${FUZZ_SECONDS:-60} s"
# New inputs go to a scratch folder; the committed seeds stay as they are.
fuzz_corpus=$asan_dir/fuzz-corpus
mkdir -p "$fuzz_corpus"
fuzz_log=$asan_dir/fuzz.log
if ! "$asan_dir/tests/fuzz/settings_reader_fuzz" -max_total_time="${FUZZ_SECONDS:-60}" -print_final_stats=1 \
  -artifact_prefix="$asan_dir/" "$fuzz_corpus" "$repo/tests/fuzz/corpus" >"$fuzz_log" 2>&1; then
  tail -n 60 "$fuzz_log"
  echo "The fuzzer failed; the input that did it is saved in $asan_dir/ (crash-*, leak-*, timeout-*)."
  exit 1
fi
grep -E '^(Done|stat::)' "$fuzz_log"
