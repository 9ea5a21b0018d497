#!/usr/bin/env bash
# Runs one test of the sanitizer build: usage run.sh PROGRAM [ARGS...].
# The sanitizers write their reports into files, one per process, so that a report from a programme the test
# starts (the simulator, the command line) fails the test too, even where the test does not look at that
# programme's exit status; the reports are then printed on the test's output.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
reports="$(mktemp -d "${TMPDIR:-/tmp}/marovex-sanitizer.XXXXXX")"
trap 'rm -rf "$reports"' EXIT

# Allocation stacks come from the slow unwinder, as Debian's Qt has no frame pointers: eight frames reach from
# an allocation inside Qt to the Qt function that the suppressions name, at a third of the cost of thirty.
# intercept_tls_get_addr=0: with glibc 2.36 the runtime's record of a loaded library's thread-local block goes
# wrong for libjpeg (which Qt's JPEG plugin loads) and LeakSanitizer crashes reading it; without the record
# those blocks are heap blocks like any other, still found through the thread's own table of them.
export ASAN_OPTIONS="fast_unwind_on_malloc=0:malloc_context_size=8:intercept_tls_get_addr=0:halt_on_error=1:detect_leaks=1:abort_on_error=0:detect_odr_violation=2:check_initialization_order=1:strict_init_order=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:report_error_type=1:log_path=$reports/ubsan"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"

"$@"
status=$?

shopt -s nullglob
found=("$reports"/*)
if [ ${#found[@]} -gt 0 ]; then
  for f in "${found[@]}"; do
    echo "==== sanitizer report $(basename "$f")"
    cat "$f"
  done
  echo "FAIL: ${#found[@]} sanitizer report(s)"
  [ "$status" -eq 0 ] && status=1
fi
exit "$status"
