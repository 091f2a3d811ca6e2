#!/usr/bin/env bash
# kapro_cli_test.sh GROUP KAPRO MAKE_SAMPLES SAMPLE_STREAM
#
# Drives the installed kapro program as a user would: files and pipes in and
# out, and every way it can fail, with its exit status and message.  GROUP
# is one of round_trip, pipes, errors, info, example.  Prints one line per
# failed check and "N passed, N failed" at the end; exits non-zero when a
# check failed.
set -u

group=$1
kapro=$(realpath "$2")
make_samples=$(realpath "$3")
bundled=$(realpath "$4")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# A build for another architecture names the command that runs its programs
# (qemu-user, or a loader) in KAPRO_TEST_EMULATOR.  Wrappers then stand in
# for kapro and make_samples, so every check reaches the programs through it,
# in pipes and bash -c as well.
if [ -n "${KAPRO_TEST_EMULATOR:-}" ]; then
  mkdir .emulated
  for tool in kapro make_samples; do
    printf '#!/bin/sh\nexec %s "%s" "$@"\n' "$KAPRO_TEST_EMULATOR" "${!tool}" >".emulated/$tool"
    chmod +x ".emulated/$tool"
    printf -v "$tool" '%s' "$work/.emulated/$tool"
  done
fi

passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...: passes when the command succeeds
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $what"
  fi
}

# run ARGS...: runs kapro; leaves $status, out.bin (stdout) and err.txt.
run() {
  "$kapro" "$@" >out.bin 2>err.txt
  status=$?
}

# expect_failure STATUS PATTERN ARGS...: kapro exits with STATUS, says
# PATTERN (a fixed string) on standard error and writes nothing to standard
# output.
expect_failure() {
  local want=$1 pattern=$2
  shift 2
  run "$@"
  local ok=true
  if [ "$status" -ne "$want" ]; then
    echo "  kapro $*: exit status $status, expected $want"
    ok=false
  fi
  if ! grep -qF -- "$pattern" err.txt; then
    echo "  kapro $*: standard error lacks '$pattern':"
    sed 's/^/    /' err.txt
    ok=false
  fi
  if [ -s out.bin ]; then
    echo "  kapro $*: wrote to standard output"
    ok=false
  fi
  $ok
}

same() { cmp -s "$1" "$2"; }

# ---------------------------------------------------------------------------
round_trip() {
  # kind bits J S order mode header|raw count
  local table="
gradient 16 16 256 msb p header 16384
gradient 16 16 256 lsb p header 16500
ramp 12 32 1000 msb e header 5000
noise 8 8 64 msb p header 4099
steps 24 16 2048 lsb p header 30000
noise 31 64 16384 msb e header 20000
constant 1 2 1 msb p header 777
steps 20 10 333 lsb e raw 9999
noise 32 16 256 msb p header 3000
steps 64 8 100 msb e header 2500
ramp 64 64 16384 lsb p raw 40000
gradient 16 16 20000 msb p raw 50001
noise 16 16 256 msb e header 0"
  local kind bits J S order mode form count
  while read -r kind bits J S order mode form count; do
    [ -n "$kind" ] || continue
    local name="$kind-$bits-$J-$S-$order-$mode-$form"
    "$make_samples" "$kind" "$bits" "$count" "$order" "$S" >"$name.raw"
    local opts=(-n "$bits" -j "$J" -s "$S" "-${order:0:1}" "-$mode")
    [ "$form" = raw ] && opts+=(-r)
    run -c "${opts[@]}" "$name.raw" -o "$name.kapro"
    check "$name: compress" [ "$status" -eq 0 ]
    if [ "$form" = raw ]; then
      run -d "${opts[@]}" --samples "$count" "$name.kapro" -o "$name.back"
    else
      run -d "$name.kapro" -o "$name.back"
    fi
    check "$name: decompress" [ "$status" -eq 0 ]
    check "$name: same samples" same "$name.raw" "$name.back"
    check "$name: nothing on standard error" [ ! -s err.txt ]
  done <<<"$table"

  # -m and -l choose the byte order of the samples written.
  "$make_samples" gradient 16 4000 msb 200 >m.raw
  "$make_samples" gradient 16 4000 lsb 200 >l.raw
  "$kapro" -c -n 16 -s 200 m.raw -o m.kapro
  run -d -l m.kapro -o m-as-l.raw
  check "decompress -l swaps" same m-as-l.raw l.raw
  run -d -m m.kapro -o m-as-m.raw
  check "decompress -m keeps" same m-as-m.raw m.raw

  # A stream that declares no count: the output grows until the stream ends
  # (a million samples from a tiny stream; 512 whole scanlines, no filler).
  "$make_samples" constant 8 1048576 msb 2048 >c.raw
  "$kapro" -c -n 8 -j 16 -s 2048 c.raw -o c.kapro
  {
    head -c 4 c.kapro
    printf '\000'
    tail -c +6 c.kapro
  } >c-undeclared.kapro
  run -d c-undeclared.kapro -o c.back
  check "undeclared count: decompress" [ "$status" -eq 0 ]
  check "undeclared count: all samples" same c.raw c.back

  # A raw stream without --samples gives its last interval in full.
  "$make_samples" steps 12 1000 msb 300 >r.raw
  "$kapro" -c -r -n 12 -s 300 r.raw -o r.kapro
  run -d -r -n 12 -s 300 r.kapro -o r.back
  check "raw, no count: a whole last scanline" [ "$(stat -c %s r.back)" -eq $((1200 * 2)) ]
  check "raw, no count: the samples first" cmp -s -n 2000 r.raw r.back
}

# ---------------------------------------------------------------------------
pipes() {
  "$make_samples" gradient 16 65536 msb 256 >g.raw
  check "pipe through both" \
    bash -c "cat g.raw | '$kapro' -c -n 16 -s 256 | '$kapro' -d | cmp -s - g.raw"
  check "redirected files" \
    bash -c "'$kapro' -c -n 16 -s 256 <g.raw >g.kapro && '$kapro' -d - <g.kapro >g.back"
  check "redirected files: same" same g.raw g.back
  check "-o - is standard output" \
    bash -c "'$kapro' -c -n 16 -s 256 -o - g.raw | cmp -s - g.kapro"
  check "pipe in, file out" \
    bash -c "cat g.raw | '$kapro' -c -n 16 -s 256 -o p.kapro && cmp -s p.kapro g.kapro"
  # Standard input already read from: only the rest is compressed.
  check "standard input read from before" \
    bash -c "{ dd bs=4 count=1 of=/dev/null 2>/dev/null; '$kapro' -c -n 16 -s 256 -o rest.kapro; } <g.raw"
  tail -c +5 g.raw >rest.raw
  "$kapro" -d rest.kapro -o rest.back
  check "standard input read from before: same" same rest.raw rest.back
  # More input than one pipe buffer, byte planes on the way.
  "$make_samples" noise 64 100000 msb 4096 >n.raw
  check "64-bit samples through pipes" \
    bash -c "cat n.raw | '$kapro' -c -n 64 -s 4096 -e | cat | '$kapro' -d | cmp -s - n.raw"

  # The decoder's messages go to standard error, never into the data.
  printf '\310\334\000\000\000\000\200' >bad.kapro
  run -d bad.kapro
  check "corrupt stream: exit status 1" [ "$status" -eq 1 ]
  check "corrupt stream: nothing on standard output" [ ! -s out.bin ]
  check "corrupt stream: the decoder's message on standard error" \
    grep -qF "Decoded more blocks than in scanline.  Check -s value." err.txt
  check "corrupt stream: kapro names the file" grep -qF "kapro: bad.kapro: not a valid stream" err.txt

  # -v prints one summary line on standard error.
  run -c -v -n 16 -s 256 g.raw -o v.kapro
  check "-v: one line" [ "$(wc -l <err.txt)" -eq 1 ]
  check "-v: samples, sizes, ratio, throughput" \
    grep -qE '^kapro: g\.raw: 65536 samples, 131072 -> [0-9]+ bytes, ratio [0-9.]+, [0-9.]+ MB/s$' err.txt
  run -d -v v.kapro -o v.back
  check "-v on decompress" \
    grep -qE '^kapro: v\.kapro: 65536 samples, [0-9]+ -> 131072 bytes, ratio [0-9.]+, [0-9.]+ MB/s$' err.txt
}

# ---------------------------------------------------------------------------
errors() {
  "$make_samples" ramp 16 1000 msb 100 >ok.raw
  "$kapro" -c -n 16 -s 100 ok.raw -o ok.kapro
  "$make_samples" too-wide 12 100 msb 100 >wide.raw
  head -c 1001 ok.raw >odd.raw
  "$make_samples" noise 16 1000 msb 100 >noise.raw
  "$kapro" -c -n 16 -s 100 noise.raw -o noise.kapro
  head -c 300 noise.kapro >cut.kapro
  # The header declares ten scanlines (size byte 0x99); say twenty (0x9A).
  { head -c 4 noise.kapro; printf '\232'; tail -c +6 noise.kapro; } >short.kapro
  mkdir adir

  # Usage errors: status 2.
  check "no command" expect_failure 2 "say what to do" ok.raw
  check "two commands" expect_failure 2 "choose one of -c, -d and -i" -c -d ok.raw
  check "unknown option" expect_failure 2 "unknown option: --frobnicate" -c --frobnicate
  check "option without its value" expect_failure 2 "option needs a value: -n" -c -n
  check "compress without -n" expect_failure 2 "compressing needs the sample width" -c ok.raw
  check "-n not a number" expect_failure 2 "-n wants a whole number" -c -n twelve ok.raw
  check "-n 0" expect_failure 2 "-n wants a whole number from 1 to 64" -c -n 0 ok.raw
  check "-n 40" expect_failure 2 "-n must be from 1 to 31, or 32 or 64" -c -n 40 ok.raw
  check "-j odd" expect_failure 2 "-j must be even, from 2 to 64, not 15" -c -n 16 -j 15 ok.raw
  check "-s above a header's" expect_failure 2 "-s above 16384 needs -r" -c -n 16 -s 20000 ok.raw
  check "-s 0" expect_failure 2 "-s wants a whole number" -c -n 16 -s 0 ok.raw
  check "two inputs" expect_failure 2 "only one input file" -c -n 16 ok.raw ok.raw
  check "header parameters with -d" expect_failure 2 "use them only with -r" -d -n 16 ok.kapro
  check "raw -d without -n" expect_failure 2 "a raw stream needs its sample width" -d -r ok.kapro
  check "--pgm with -c" expect_failure 2 "--pgm only goes with -d" -c -n 16 --pgm ok.raw
  check "-i with options" expect_failure 2 "-i takes no other options" -i -n 16 ok.kapro

  # Failures of files and data: status 1, the file named.
  check "missing file" expect_failure 1 "kapro: nothere.raw: No such file or directory" \
    -c -n 16 nothere.raw
  check "directory as input" expect_failure 1 "kapro: adir: is a directory" -c -n 16 adir
  check "size not whole samples" \
    expect_failure 1 "kapro: odd.raw: its 1001 bytes are no whole number of 2-byte samples" \
    -c -n 16 odd.raw
  check "sample too wide" expect_failure 1 "kapro: wide.raw: sample 50 (4096) does not fit in 12 bits" \
    -c -n 12 wide.raw -o wide.kapro
  check "sample too wide: no output file" [ ! -e wide.kapro ]
  check "not a stream" expect_failure 1 "kapro: ok.raw: not a stream: no header form" -d ok.raw
  check "header size byte as expected" [ "$(od -An -tx1 -j4 -N1 noise.kapro)" = " 99" ]
  check "stream cut short" expect_failure 1 "kapro: cut.kapro: not a valid stream" \
    -d cut.kapro -o cut.back
  check "stream cut short: no output file" [ ! -e cut.back ]
  check "fewer samples than declared" \
    expect_failure 1 "kapro: short.kapro: the stream holds 1000 samples, its header declares 2000" \
    -d short.kapro
  check "fewer samples than --samples" \
    expect_failure 1 "--samples asks for 5000" -d --samples 5000 ok.kapro
  check "output is a directory" expect_failure 1 "kapro: adir: Is a directory" \
    -c -n 16 ok.raw -o adir
  check "output is the input" expect_failure 1 "kapro: ok.raw: is the input file" \
    -c -n 16 ok.raw -o ok.raw
  check "output is the input: input intact" bash -c "'$make_samples' ramp 16 1000 msb 100 | cmp -s - ok.raw"
  if [ -w /dev/full ]; then
    check "full device" expect_failure 1 "kapro: /dev/full: No space left on device" \
      -d ok.kapro -o /dev/full
  fi
  "$make_samples" noise 20 100 msb 100 >w20.raw
  "$kapro" -c -n 20 -s 100 w20.raw -o w20.kapro
  check "--pgm of 20-bit samples" expect_failure 1 "--pgm writes samples of up to 16 bits" \
    -d --pgm w20.kapro -o w20.pgm
  check "-i of something else" expect_failure 1 "kapro: ok.raw: not a stream" -i ok.raw
  check "empty input" expect_failure 1 "too short for a stream header" -d /dev/null
}

# ---------------------------------------------------------------------------
info() {
  run -i "$bundled"
  check "-i: status" [ "$status" -eq 0 ]
  check "-i: form" grep -qF "short-form header, 3 bytes" out.bin
  check "-i: width" grep -qE "^  sample width +16 bits$" out.bin
  check "-i: block" grep -qE "^  block size +16 samples$" out.bin
  check "-i: scanline" grep -qE "^  scanline +256 samples$" out.bin
  check "-i: mode" grep -qE "^  mode +predictive$" out.bin
  check "-i: order" grep -qE "^  byte order +most significant byte first$" out.bin
  check "-i: count" grep -qE "^  samples +16384 declared$" out.bin

  "$make_samples" noise 32 100 msb 100 >p.raw
  "$kapro" -c -n 32 -j 8 -s 100 -e -l p.raw -o p.kapro
  run -i p.kapro
  check "-i of byte planes: form" grep -qF "long-form header, 5 bytes" out.bin
  check "-i of byte planes: width" grep -qE "^  sample width +32 bits, coded as 4 byte planes of 8 bits$" out.bin
  check "-i of byte planes: mode" grep -qE "^  mode +entropy coding only$" out.bin
  check "-i of byte planes: count" grep -qE "^  samples +100 declared \(400 plane samples\)$" out.bin

  run --help
  check "--help: status" [ "$status" -eq 0 ]
  check "--help: usage" grep -qF "Usage: kapro -c -n BITS" out.bin
  run --version
  check "--version" grep -qE "^kapro \(libDalmer\) [0-9]+\.[0-9]+" out.bin
}

# ---------------------------------------------------------------------------
example() {
  # The bundled sample is the generator's 256 x 64 gradient.
  "$make_samples" gradient 16 16384 msb 256 >gradient.raw
  run -d "$bundled" -o decoded.raw
  check "bundled sample: decodes" [ "$status" -eq 0 ]
  check "bundled sample: the gradient" same gradient.raw decoded.raw
  run -c -n 16 -s 256 gradient.raw -o again.kapro
  check "bundled sample: compresses to itself" same again.kapro "$bundled"
  run -d --pgm "$bundled" -o gradient.pgm
  check "--pgm: status" [ "$status" -eq 0 ]
  printf 'P5\n256 64\n65535\n' >head16
  check "--pgm: header" cmp -s head16 <(head -c "$(stat -c %s head16)" gradient.pgm)
  check "--pgm: samples, most significant byte first" \
    cmp -s gradient.raw <(tail -c +"$(($(stat -c %s head16) + 1))" gradient.pgm)
  # An 8-bit image with a partial last row.
  "$make_samples" ramp 8 1000 msb 300 >r8.raw
  "$kapro" -c -n 8 -j 8 -s 300 r8.raw -o r8.kapro
  run -d --pgm r8.kapro -o r8.pgm
  printf 'P5\n300 4\n255\n' >head8
  check "--pgm 8 bits: header" cmp -s head8 <(head -c "$(stat -c %s head8)" r8.pgm)
  check "--pgm 8 bits: rows padded with 0" \
    cmp -s <(cat head8 r8.raw; head -c 200 /dev/zero) r8.pgm
}

case "$group" in
  round_trip | pipes | errors | info | example) "$group" ;;
  *)
    echo "unknown group $group"
    exit 2
    ;;
esac

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
