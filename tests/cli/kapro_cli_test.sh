#!/usr/bin/env bash
# kapro_cli_test.sh GROUP KAPRO MAKE_SAMPLES SAMPLE_STREAM
#
# Drives the installed kapro program (and its links unkapro and kaprocat
# beside it) as a user would: files and pipes in and out, the conventions of
# gzip and zstd, and every way it can fail, with its exit status and
# message.  GROUP is one of the functions at the end.  Prints one line per
# failed check and "N passed, N failed" at the end; exits non-zero when a
# check failed.
#
# KAPRO_TEST_EMULATOR, when set, is a command prefix (for example
# "qemu-aarch64 -L /usr/aarch64-linux-gnu") under which kapro and
# MAKE_SAMPLES run; nothing here execs them directly.
set -u

support=$(cd "$(dirname "$0")/../support" && pwd)
group=$1
kapro=$(realpath -s "$2")
bindir=$(dirname "$kapro")
make_samples=$(realpath "$3")
bundled=$(realpath "$4")
read -r -a emulator <<<"${KAPRO_TEST_EMULATOR:-}"

work=$(mktemp -d)
cleanup() {
  mountpoint -q "$work/disk" 2>/dev/null && umount "$work/disk"
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1

K() { "${emulator[@]}" "$kapro" "$@"; }
as_name() {  # as_name NAME ARGS...: runs the link NAME (unkapro, kaprocat)
  local name=$1
  shift
  "${emulator[@]}" "$bindir/$name" "$@"
}
samples() { "${emulator[@]}" "$make_samples" "$@"; }
# A command line for bash -c and script(1).
k_line() { printf '%q ' "${emulator[@]}" "$kapro"; }

. "$support/check.sh"
skip() { echo "SKIP: $*"; }

# run ARGS...: runs kapro; leaves $status, out.bin (stdout) and err.txt.
run() {
  K "$@" >out.bin 2>err.txt
  status=$?
}

same() { cmp -s "$1" "$2"; }
size_of() { stat -c %s "$1"; }
# The files of the folder (hidden ones too), to see that nothing was left.
listing() { ls -A | grep -vxE 'out.bin|err.txt|before.txt|after.txt' | sort; }

# expect STATUS PATTERN ARGS...: kapro exits with STATUS, says PATTERN (a
# fixed string; empty: nothing) on standard error, and a failure writes
# nothing to standard output and leaves no file behind.
expect() {
  local want=$1 pattern=$2
  shift 2
  listing >before.txt
  run "$@"
  listing >after.txt
  local ok=true
  if [ "$status" -ne "$want" ]; then
    echo "  kapro $*: exit status $status, expected $want"
    ok=false
  fi
  if [ -n "$pattern" ] && ! grep -qF -- "$pattern" err.txt; then
    echo "  kapro $*: standard error lacks '$pattern':"
    sed 's/^/    /' err.txt
    ok=false
  fi
  if [ -z "$pattern" ] && [ -s err.txt ]; then
    echo "  kapro $*: standard error is not empty:"
    sed 's/^/    /' err.txt
    ok=false
  fi
  if [ "$want" -ne 0 ] && [ -s out.bin ]; then
    echo "  kapro $*: wrote to standard output"
    ok=false
  fi
  if [ "$want" -ne 0 ] && ! same before.txt after.txt; then
    echo "  kapro $*: left files behind:"
    diff before.txt after.txt | sed 's/^/    /'
    ok=false
  fi
  $ok
}

# table_of_cases NAME: reads rows "STATUS | PATTERN | ARGUMENTS" (ARGUMENTS
# split as the shell would, quotes allowed; # starts a comment line) from
# standard input and runs expect on each.
table_of_cases() {
  local name=$1 line want pattern args
  while IFS= read -r line; do
    [[ "$line" =~ ^[[:space:]]*(#|$) ]] && continue
    IFS='|' read -r want pattern args <<<"$line"
    want=$(echo $want)
    pattern=$(sed -e 's/^ *//' -e 's/ *$//' <<<"$pattern")
    eval "set -- $args"
    check "$name: kapro $args" expect "$want" "$pattern" "$@"
  done
}

# undeclare STREAM OUT: the same stream with a size byte 0, which states
# no sample count (as kapro wrote streams too long to count before).
undeclare() {
  local form length params
  form=$(K -lv "$1" | sed -n '1s/.*: \([a-z]*\)-form header, \([0-9]*\) bytes.*/\1 \2/p')
  read -r form length <<<"$form"
  params=4
  [ "$form" = short ] && params=2
  { head -c "$params" "$1"; printf '\000'; tail -c +"$((length + 1))" "$1"; } >"$2"
}

# ---------------------------------------------------------------------------
# Option spellings: getopt_long conventions, each row one way of saying the
# same compression of a.raw (16-bit, scanline 256) to standard output.
options() {
  samples gradient 16 4096 msb 256 >a.raw
  K -z -n 16 -s 256 -c a.raw >reference.kapro
  local spelling
  while IFS= read -r spelling; do
    [ -n "$spelling" ] || continue
    eval "set -- $spelling"
    run "$@" <a.raw
    check "spelling '$spelling': status" [ "$status" -eq 0 ]
    check "spelling '$spelling': same stream" same out.bin reference.kapro
  done <<'EOF'
-z -n 16 -s 256 -c a.raw
-zcn16 -s256 a.raw
--compress --bits=16 --scanline=256 --stdout a.raw
--comp --bi 16 --scan 256 --to-stdout a.raw
-c a.raw -n 16 -s 256
-n 16 -s 256 -c -- a.raw
-n 16 -s 256 -o - a.raw
-n 16 -s 256 -j 16 -m -p -c a.raw
-z -n 16 -s 256 -c -
EOF
  # "--" ends the options: a file named -x.
  cp a.raw ./-x
  run -n 16 -s 256 -c -- -x
  check "-- before a name that starts with -" same out.bin reference.kapro

  # Modes: by option, by the file's name, by the program's name.
  cp reference.kapro a.kapro
  local row
  while IFS= read -r row; do
    [ -n "$row" ] || continue
    eval "$row" >out.bin 2>err.txt
    check "decode as '$row'" same out.bin a.raw
  done <<'EOF'
K -d -c a.kapro
K -dc a.kapro
K --decompress --stdout a.kapro
K --uncompress -c a.kapro
K -c a.kapro
K -c <a.kapro -d
as_name kaprocat a.kapro
as_name kaprocat <a.kapro
as_name unkapro -c a.kapro
K -d -o - a.kapro
EOF
  # unkapro with no -c writes the file, as kapro -d does.
  rm -f a
  as_name unkapro a.kapro
  check "unkapro a.kapro writes a" same a a.raw

  # -q silences notes, -v adds summaries; the later of the two counts.
  run --raw -n 16 -s 100 -q -c a.raw
  check "-q: no note about --samples" [ ! -s err.txt ]
  run --raw -n 16 -s 100 -c a.raw
  check "no -q: the note" grep -qF "decode it with --samples 4096" err.txt
  run -n 16 -s 256 -q -v -c a.raw
  check "-q -v: the summary" grep -qF "kapro: a.raw: 4096 samples" err.txt

  run --help
  check "--help: status" [ "$status" -eq 0 ]
  check "--help: usage" grep -qF "Usage: kapro [OPTION]... [FILE]..." out.bin
  check "--help: files are coded in pieces" grep -qF "in pieces, in memory that does not grow" out.bin
  run -h
  check "-h" grep -qF "Usage: kapro" out.bin
  local opt
  for opt in -z -d -c -o -k --rm -f -t -l -b -q -v -T -h -V --best --bits --block --scanline \
    --msb --lsb --predictive --entropy-only --raw --samples --pgm --progress --no-progress; do
    check "--help names $opt" grep -qE -- "(^| )$opt([ ,=]|$)" out.bin
  done
  run --version
  check "--version" grep -qE "^kapro \(libDalmer\) [0-9]+\.[0-9]+" out.bin
  run -V
  check "-V" grep -qE "^kapro \(libDalmer\) " out.bin
}

# ---------------------------------------------------------------------------
# Conventions of files, side by side with zstd (run here as the reference
# when it is installed) and gzip (described).  Each row runs the same
# command with the program's name and suffix in place of X and .x, in a
# folder that holds a and b (samples) and s.x (a stream), and compares the
# exit status (zero or not), the use of standard output and the files left.
conventions() {
  local table="
#  X ARGS               | what kapro and zstd do; gzip
a                       | a.x made, a kept; gzip removes a (gzip -k keeps it)
-k a                    | a.x made, a kept; gzip the same
--rm a                  | a.x made, a removed; gzip without -k the same
-c a                    | the stream to standard output, nothing made; gzip the same
a b                     | a.x and b.x; gzip the same
a missing b             | a.x and b.x made, status non-zero; gzip the same
a a                     | a.x made, then refused: it exists (zstd asks on a terminal); gzip asks too
-f a a                  | a.x made, then replaced; gzip the same
-o c a b                | refused, nothing made; gzip has no -o
-d s.x                  | s made, s.x kept; gzip removes s.x
-d --rm s.x             | s made, s.x removed; gzip the same
-d -c s.x               | the samples to standard output; gzip the same
-d b                    | refused: no .x suffix; gzip the same (status 2)
-t s.x                  | checked, nothing made; gzip the same
-d s.x s.x              | s made, then refused: it exists; gzip asks
-df s.x s.x             | s made, then replaced; gzip the same
"
  local zstd_ok=true
  command -v zstd >/dev/null || zstd_ok=false
  $zstd_ok || skip "zstd not installed: kapro's rows run without the reference"
  local line args note prog
  while IFS= read -r line; do
    [[ "$line" =~ ^[[:space:]]*(#|$) ]] && continue
    IFS='|' read -r args note <<<"$line"
    args=$(echo $args)
    for prog in kapro zstd; do
      [ "$prog" = zstd ] && ! $zstd_ok && continue
      rm -rf "d-$prog" && mkdir "d-$prog" && cd "d-$prog" || return
      samples ramp 16 1000 >a
      samples noise 16 1000 >b
      local suffix=.kapro
      if [ "$prog" = zstd ]; then
        suffix=.zst
        zstd -q -c a >s.zst
      else
        K -n 16 -q -c a >s.kapro
      fi
      eval "set -- ${args//.x/$suffix}"
      if [ "$prog" = zstd ]; then
        zstd -q "$@" >stdout.bin 2>/dev/null </dev/null
      else
        K "$@" >stdout.bin 2>/dev/null </dev/null
      fi
      echo $? >status
      [ -s stdout.bin ] && echo "standard output" >>status
      ls | grep -vxE 'stdout.bin|status|files' | sed "s/$suffix\$/.x/" | sort >files
      cd ..
    done
    if $zstd_ok; then
      local ks zs
      ks=$(head -1 d-kapro/status)
      zs=$(head -1 d-zstd/status)
      check "X $args: success as with zstd (kapro $ks, zstd $zs; $note)" \
        [ "$([ "$ks" -eq 0 ] && echo 0 || echo 1)" = "$([ "$zs" -eq 0 ] && echo 0 || echo 1)" ]
      check "X $args: the same files as zstd ($note)" same d-kapro/files d-zstd/files
      check "X $args: standard output used as zstd uses it ($note)" \
        [ "$(sed -n 2p d-kapro/status)" = "$(sed -n 2p d-zstd/status)" ]
    fi
  done <<<"$table"

  # What the table cannot show.
  samples ramp 16 1000 >a
  K -q -n 16 a
  check "decoding a.kapro gives a back" bash -c "$(k_line) -dc a.kapro | cmp -s - a"
  cp a.kapro keep.kapro
  check "an existing output: refused" expect 1 "a.kapro: already exists; not overwritten (-f overwrites it)" -n 16 a
  check "an existing output: unchanged" same a.kapro keep.kapro
  samples noise 16 1000 >a
  check "-f overwrites" expect 0 "" -f -n 16 a
  check "-f: the new stream" bash -c "$(k_line) -dc a.kapro | cmp -s - a"
  # Permissions and times follow the input, as with gzip and zstd.
  chmod 640 a
  touch -d '2020-01-02 03:04:05' a
  K -f -n 16 a
  check "the output has the input's permissions" [ "$(stat -c %a a.kapro)" = 640 ]
  check "the output has the input's time" [ "$(stat -c %Y a.kapro)" = "$(stat -c %Y a)" ]
  # -o names the output; FILE.pgm is read as an image (see pgm).
  check "-o" expect 0 "" -n 16 a -o named
  check "-o: decodes" bash -c "$(k_line) -d named -c | cmp -s - a"
  # A name with a folder keeps it; the temporary file is in that folder.
  mkdir sub
  cp a sub/s
  K -n 16 sub/s
  check "output beside its input" [ -f sub/s.kapro ]
  K -d -f sub/s.kapro
  check "decoded beside its input" same sub/s a
  # Several files at once with -T, one failing: the others are done.
  local i
  for i in 1 2 3 4 5 6; do samples steps 16 20000 msb 100 >"m$i"; done
  printf 'odd' >m4
  run -T 3 -n 16 m1 m2 m3 m4 m5 m6
  check "-T 3 with one bad input: status 1" [ "$status" -eq 1 ]
  check "-T 3 with one bad input: said" grep -qF "m4: its 3 bytes are no whole number of 2-byte samples" err.txt
  check "-T 3: the good ones are there" bash -c 'for i in 1 2 3 5 6; do [ -f m$i.kapro ] || exit 1; done; [ ! -e m4.kapro ]'
  rm m1 m2 m3 m5 m6 m4
  check "-T 0 -d: all decoded" expect 0 "" -T 0 -d m1.kapro m2.kapro m3.kapro m5.kapro m6.kapro
  samples steps 16 20000 msb 100 >ref
  check "-T -d: the samples" bash -c 'for i in 1 2 3 5 6; do cmp -s m$i ref || exit 1; done'
  check "-t of several" expect 0 "" -t m1.kapro m2.kapro m3.kapro
  # -c with several inputs writes them one after another, and a file of
  # streams one after another decodes to their samples one after another,
  # as with zstd (and gzip's members).
  run -dc m1.kapro m2.kapro
  check "-dc of two files: both, in order" same out.bin <(cat ref ref)
  samples noise 64 999 >p64
  K -c -n 16 -s 100 ref a >two.kapro
  run -dc two.kapro
  check "-c a b | -dc: the samples of both" same out.bin <(cat ref a)
  { K -c -n 64 p64; K -c -n 16 a; } >mixed.kapro
  run -dc mixed.kapro
  check "streams of other widths one after another" same out.bin <(cat p64 a)
  if command -v zstd >/dev/null; then
    zstd -q -c ref a | zstd -q -dc >zout
    check "zstd does the same" same zout <(cat ref a)
  fi
  { cat two.kapro; head -c 300 /dev/zero; } >padded.kapro
  run -dc padded.kapro
  check "zero bytes after the last stream are padding" same out.bin <(cat ref a)
  { cat two.kapro; printf '\001\002'; } >junk.kapro
  check "other bytes after the last stream: refused" \
    expect 1 "junk.kapro: after its 2 streams, at byte $(size_of two.kapro): not a stream" -d junk.kapro -o junk
  check "-t of streams one after another" expect 0 "" -t two.kapro
  check "--raw streams to one standard output: refused" \
    expect 2 "--raw streams one after another on standard output could not be told apart" --raw -n 16 -c ref a
  check "several streams to a PGM image: refused" expect 1 "holds several streams; a PGM image is made of one" -d two.kapro -o two.pgm
  # --rm only once the output is complete.
  cp m1.kapro x.kapro
  printf 'junk' >>x.kapro
  check "--rm of a stream that fails" expect 1 "x.kapro" -d --rm x.kapro
  check "--rm: the input kept after a failure" [ -f x.kapro ]
}

# ---------------------------------------------------------------------------
round_trip() {
  # kind bits J S order mode form count
  local table="
gradient 16 16 256   msb p header 16384
gradient 16 16 256   lsb p header 16500
ramp     12 32 1000  msb e header 5000
noise     8  8 64    msb p header 4099
steps    24 16 2048  lsb p header 30000
noise    31 64 16384 msb e header 20000
constant  1  2 1     msb p header 777
steps    20 10 333   lsb e raw    9999
noise    32 16 256   msb p header 3000
steps    64  8 100   msb e header 2500
ramp     64 64 16384 lsb p raw    40000
gradient 16 16 20000 msb p raw    50001
noise    16 16 256   msb e header 0"
  local kind bits J S order mode form count
  while read -r kind bits J S order mode form count; do
    [ -n "$kind" ] || continue
    local name="$kind-$bits-$J-$S-$order-$mode-$form"
    samples "$kind" "$bits" "$count" "$order" "$S" >"$name.raw"
    local opts=(-n "$bits" -j "$J" -s "$S" "-$mode")
    [ "$order" = lsb ] && opts+=(--lsb)
    [ "$form" = raw ] && opts+=(--raw)
    run -q -z "${opts[@]}" "$name.raw" -o "$name.kapro"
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

  # Through pipes, more than a pipe buffer, byte planes on the way.
  samples noise 64 100000 msb 4096 >n.raw
  check "64-bit samples through pipes" \
    bash -c "cat n.raw | $(k_line) -z -n 64 -s 4096 -e | cat | $(k_line) -d | cmp -s - n.raw"
  # Standard input already read from: only the rest is compressed.
  samples gradient 16 65536 msb 256 >g.raw
  { dd bs=4 count=1 of=/dev/null 2>/dev/null; K -n 16 -s 256 -o rest.kapro; } <g.raw
  check "standard input read from before: the rest" bash -c "$(k_line) -dc rest.kapro | cmp -s - <(tail -c +5 g.raw)"

  # Without --bits: 8 or 16 bits, whichever codes smaller; exact either way.
  samples gradient 16 30000 lsb 300 >w16.raw
  samples noise 8 30001 >w8.raw
  local f
  for f in w16.raw w8.raw; do
    run -v "$f"
    check "$f without --bits: compress" [ "$status" -eq 0 ]
    check "$f without --bits: decodes exactly" bash -c "$(k_line) -dc $f.kapro | cmp -s - $f"
  done
  check "16-bit lsb samples found as such" grep -qF "16 bits, block 16, scanline 2048, predictive, lsb first (width chosen by trial)" <(K -v -c w16.raw 2>&1 >/dev/null)
  check "an odd size is coded as 8 bits" grep -qF "8 bits, block 16" <(K -v -c w8.raw 2>&1 >/dev/null)

  # --best: not larger than the default, and decodes exactly.
  samples gradient 12 40000 msb 400 >b.raw
  K -n 12 -s 400 -c b.raw >default.kapro
  run --best -v -n 12 -s 400 -c b.raw
  check "--best: status" [ "$status" -eq 0 ]
  cp out.bin best.kapro
  check "--best: no larger than the default" [ "$(size_of best.kapro)" -le "$(size_of default.kapro)" ]
  check "--best: decodes exactly" bash -c "$(k_line) -dc best.kapro | cmp -s - b.raw"
  check "--best -v names its choice" grep -qE "12 bits, block [0-9]+, scanline 400, (predictive|entropy coding only)" err.txt
  run --best -j 8 -e -v -n 12 -s 400 -c b.raw
  check "--best keeps what is given" grep -qF "12 bits, block 8, scanline 400, entropy coding only" err.txt

  # --msb and --lsb choose the byte order of the samples written.
  samples gradient 16 4000 msb 200 >m.raw
  samples gradient 16 4000 lsb 200 >l.raw
  K -n 16 -s 200 m.raw
  run -d --lsb -c m.raw.kapro
  check "-d --lsb swaps" same out.bin l.raw
  run -d -m -c m.raw.kapro
  check "-d -m keeps" same out.bin m.raw

  # A stream that declares no count decodes to everything it holds (here
  # whole scanlines, so no filler).
  samples constant 8 1048576 msb 2048 >c.raw
  K -n 8 -j 16 -s 2048 c.raw
  undeclare c.raw.kapro c-undeclared.kapro
  run -d -c c-undeclared.kapro
  check "no declared count: all samples" same out.bin c.raw

  # A raw stream without --samples gives its last interval in full.
  samples steps 12 1000 msb 300 >r.raw
  K -q --raw -n 12 -s 300 r.raw
  run -d --raw -n 12 -s 300 -c r.raw.kapro
  check "raw, no count: a whole last scanline" [ "$(size_of out.bin)" -eq $((1200 * 2)) ]
  check "raw, no count: the samples first" cmp -s -n 2000 r.raw out.bin

  # A header of plain 32-bit samples (not byte planes), which other encoders
  # write: the 31-bit stream of small samples below with its width field
  # (bits 24-19 of the extended form) set to 32 codes the same blocks.
  samples ramp 31 1000 msb 100 >r31.raw
  K -n 31 -s 100 -e -c r31.raw >r31.kapro
  check "31-bit stream: the expected header" [ "$(od -An -tx1 -N2 r31.kapro)" = " 30 f1" ]
  { printf '\060\371'; tail -c +3 r31.kapro; } >r32.kapro
  check "32-bit header: -l" grep -qE "^  sample width +32 bits$" <(K -lv r32.kapro)
  run -d -c r32.kapro
  check "32-bit header: decodes" [ "$status" -eq 0 ]
  check "32-bit header: 4-byte samples" same out.bin r31.raw
}

# ---------------------------------------------------------------------------
# 32- and 64-bit samples are byte planes: interleaving needs the exact
# count, from the header or from --samples.
byte_planes() {
  samples noise 64 1000 msb 100 >p64.raw
  samples noise 32 1000 msb 100 >p32.raw
  K -n 64 -s 100 p64.raw
  K -n 32 -s 100 p32.raw
  K -q -n 64 -s 100 --raw p64.raw -o p64.rk
  K -q -n 32 -s 100 --raw p32.raw -o p32.rk
  undeclare p64.raw.kapro p64.nocount
  # 8 x 1000 plane samples in scanlines of 8: only 1000 samples end there.
  K -q -n 64 -j 8 -s 8 --raw p64.raw -o p64.unique
  head -c 4000 p64.raw >first500
  head -c 2000 p32.raw >first500.32
  # Each 8-byte sample the other way round.
  perl -0777 -pe 's/(.{8})/reverse $1/gse' p64.raw >p64.swapped

  local table="
# stream         | decode options            | status | output or message
p64.raw.kapro    |                           | 0 | p64.raw
p64.raw.kapro    | --samples 500             | 0 | first500
p64.raw.kapro    | --samples 1000            | 0 | p64.raw
p64.raw.kapro    | --samples 1001            | 1 | --samples asks for 1001, the header declares 1000
# The header's byte-order bit (here msb, the default of -z) says what plane
# 0 is; --lsb and --msb write the samples in that order.
p64.raw.kapro    | --lsb                     | 0 | p64.swapped
p64.raw.kapro    | --msb                     | 0 | p64.raw
p32.raw.kapro    |                           | 0 | p32.raw
p32.raw.kapro    | --samples 500             | 0 | first500.32
p32.raw.kapro    | --samples 1001            | 1 | --samples asks for 1001, the header declares 1000
p64.nocount      |                           | 1 | byte planes decode only with their exact sample count, which this stream does not state: give it with --samples (the planes hold from 988 to 1000 samples of 8 bytes)
p64.nocount      | --samples 1000            | 0 | p64.raw
p64.nocount      | --samples 500             | 1 | --samples 500 cannot be the count of these byte planes, which hold more
p64.nocount      | --samples 1001            | 1 | --samples 1001 cannot be the count of these byte planes, which hold from 988 to 1000 samples of 8 bytes
p64.rk           | --raw -n 64 -s 100        | 1 | give it with --samples (the planes hold from 988 to 1000 samples of 8 bytes)
p64.rk           | --raw -n 64 -s 100 --samples 1000 | 0 | p64.raw
p64.rk           | --raw -n 64 -s 100 --samples 500  | 1 | --samples 500 cannot be the count of these byte planes
p64.rk           | --raw -n 64 -s 100 --samples 1100 | 1 | --samples 1100 cannot be the count of these byte planes, which hold from 988 to 1000
p32.rk           | --raw -n 32 -s 100        | 1 | the planes hold from 976 to 1000 samples of 4 bytes
p32.rk           | --raw -n 32 -s 100 --samples 1000 | 0 | p32.raw
p64.unique       | --raw -n 64 -j 8 -s 8     | 0 | p64.raw
"
  local line stream opts want what
  while IFS= read -r line; do
    [[ "$line" =~ ^[[:space:]]*(#|$) ]] && continue
    IFS='|' read -r stream opts want what <<<"$line"
    stream=$(echo $stream)
    want=$(echo $want)
    what=$(sed -e 's/^ *//' -e 's/ *$//' <<<"$what")
    eval "set -- $opts"
    if [ "$want" -eq 0 ]; then
      run -d -c "$@" "$stream"
      check "$stream $opts: status" [ "$status" -eq 0 ]
      check "$stream $opts: the samples of $what" same out.bin "$what"
    else
      check "$stream $opts: refused" expect "$want" "$what" -d -c "$@" "$stream"
    fi
  done <<<"$table"
  check "-t of byte planes without a count" expect 1 "give it with --samples" -t p64.nocount
  check "-t --samples of byte planes" expect 0 "" -t --samples 1000 p64.nocount
}

# ---------------------------------------------------------------------------
# A byte-plane file above 2^30 plane samples: a header cannot count them, so
# kapro refuses to write one (before reading the file), and the raw form
# decodes with exactly --samples.  The data: 2^27 + 2048 samples of 64 bits,
# all zero, 8 * 2048 plane samples past 2^30; a sparse file where kapro must
# not read it, else from /dev/zero (a fresh sparse file costs the kernel more
# to read than the coding).  Checks of decoded samples themselves are in
# byte_planes; here -t decodes (a gigabyte through a pipe would cost more
# than the rest of the suite).
large() {
  local n=$((134217728 + 2048))
  local raw=(-n 64 -e -j 64 -s 2048 --raw)
  truncate -s $((n * 8)) big.raw
  check "too long for a header: refused" \
    expect 1 "big.raw: its $n samples of 64 bits are $((n * 8)) byte-plane samples, more than a stream header can count (1073741823)" \
    -n 64 big.raw
  check "the refusal names the way around it" grep -qF -- "--raw (and decode with --raw and --samples $n)" err.txt
  # Plain samples above 2^30 that do not end with an interval would decode
  # with filler after them: refused too, again before reading.
  truncate -s $((1073741824 + 100)) big8.raw
  check "8-bit samples above 2^30, not ending an interval: refused" \
    expect 1 "would decode with 1948 samples of filler after them" -n 8 big8.raw
  # Sizes beyond the address space: a kapro built for 32 bits (byte 4 of
  # its ELF header is 1) opens and lists files beyond 2 GiB like any other
  # (it codes them in pieces, as every kapro does).
  samples ramp 24 1000 msb 100 >s24.raw
  K --raw -n 24 -c s24.raw >s24.kapro 2>/dev/null
  if [ $(od -An -tu1 -j4 -N1 "$kapro") -eq 1 ]; then
    truncate -s $((5 << 30)) huge.raw
    check "32-bit: a 5 GiB file is opened and listed" \
      expect 1 "huge.raw: not a stream: no header form" -l huge.raw
  fi
  # Decoding holds nothing but a window of the input, whatever --samples
  # asks for: the stream is short.
  check "--samples of 2.4 GB, the stream short" \
    expect 1 "--samples asks for 600000000" -d --raw -n 24 --samples 600000000 s24.kapro -o s24.out
  if [ ${#emulator[@]} -gt 0 ]; then
    skip "coding a gigabyte under $KAPRO_TEST_EMULATOR"
    return
  fi
  head -c $((n * 8)) /dev/zero | K "${raw[@]}" -c >big.kapro 2>err.txt
  check "raw: compressed" [ "${PIPESTATUS[1]}" -eq 0 ]
  check "raw: the note on --samples" grep -qF "decode it with --samples $n" err.txt
  check "raw, exact --samples: decodes" expect 0 "" -t "${raw[@]}" --samples $n big.kapro
  # As a header without a count: the form kapro wrote such files in before
  # (long form, order msb, mode 0, width 8, block 64, scanline 2048, plane
  # marker 2 for 64 bits, size byte 0).
  { printf '\141\376\077\372\000'; cat big.kapro; } >big.nocount
  check "header without a count: -l" grep -qF "samples        not declared" <(K -lv big.nocount)
  check "header without a count: byte planes" grep -qF "sample width   64 bits, coded as 8 byte planes" <(K -lv big.nocount)
  check "header without a count: refused" \
    expect 1 "give it with --samples (the planes hold from $((n - 255)) to $n samples of 8 bytes)" -t big.nocount
}

# ---------------------------------------------------------------------------
pgm() {
  # A PGM image in: width and depth from its header, samples as they are.
  { printf 'P5\n# a comment\n100 30\n1000\n'; samples gradient 10 3000 msb 100; } >img.pgm
  samples gradient 10 3000 msb 100 >img.raw
  run -v img.pgm
  check "PGM in: status" [ "$status" -eq 0 ]
  check "PGM in: parameters from its header" grep -qF "10 bits, block 16, scanline 100, predictive, msb first" err.txt
  check "PGM in: a note on the header not kept" grep -qF "img.pgm: the stream keeps the samples, not this PGM header: decoded to an image they get maxval 1023 (not 1000) and no comments" err.txt
  check "PGM in: the samples" bash -c "$(k_line) -dc img.pgm.kapro | cmp -s - img.raw"
  cp img.pgm.kapro out.pgm.kapro
  check "PGM out: a name ending in .pgm" expect 0 "" -d out.pgm.kapro
  printf 'P5\n100 30\n1023\n' >head10
  check "PGM out: header (maxval from the width)" cmp -s -n "$(size_of head10)" head10 out.pgm
  check "PGM out: samples" cmp -s <(cat head10 img.raw) out.pgm
  { printf 'P5\n4 2\n255\n'; printf 'abcdefgh'; } >small.pgm
  run --pgm -c small.pgm
  check "PGM in, the header kapro writes: no note" [ ! -s err.txt ]
  cp out.bin small.kapro
  check "--pgm with standard output" [ "$(K -dc --pgm small.kapro | tail -c 8)" = abcdefgh ]

  # The bundled sample as a 16-bit PGM and an 8-bit one with a partial row.
  samples gradient 16 16384 msb 256 >gradient.raw
  run -d --pgm -c "$bundled"
  printf 'P5\n256 64\n65535\n' >head16
  check "--pgm: header" cmp -s -n "$(size_of head16)" head16 out.bin
  check "--pgm: samples, most significant byte first" cmp -s <(cat head16 gradient.raw) out.bin
  samples ramp 8 1000 msb 300 >r8.raw
  K -n 8 -j 8 -s 300 r8.raw
  run -d --pgm -c r8.raw.kapro
  check "--pgm 8 bits: rows padded with 0" cmp -s <(printf 'P5\n300 4\n255\n'; cat r8.raw; head -c 200 /dev/zero) out.bin

  local table="
# status | message | arguments
1 | img.txt.pgm: is not a binary PGM image (it does not start with P5) | img.txt.pgm
1 | plain.pgm: is a plain (text) PGM image; kapro reads binary ones (P5) | plain.pgm
1 | cut.pgm: holds 5999 bytes of samples after its PGM header, not the 100 x 30 x 2 it states | cut.pgm
1 | a PGM image of maxval 1000 and width 100 has 10-bit samples, not --bits 12 | -n 12 img.pgm -o x.kapro
1 | has scanlines of 100 samples, not --scanline 50 | -s 50 img.pgm -o x.kapro
1 | has its samples most significant byte first, not --lsb | --lsb img.pgm -o x.kapro
1 | wide.pgm: a PGM image of maxval 255 and width 20000 is wider than a stream header can state (16384); use --raw | wide.pgm
1 | x.pgm: a PGM image holds samples of up to 16 bits, and these have 20 | -d w20.kapro -o x.pgm
1 | x.pgm: a PGM image holds samples of up to 16 bits, and these are 64-bit samples | -d p64.kapro -o x.pgm
1 | a PGM image with rows of 2147483647 samples (the scanline) would be mostly padding for 1000 samples | -d --raw -n 16 -s 2147483647 --samples 1000 huge.rk -o x.pgm
"
  printf 'not an image' >img.txt.pgm
  printf 'P2\n2 2\n255\n1 2 3 4\n' >plain.pgm
  head -c -1 img.pgm >cut.pgm
  { printf 'P5\n20000 1\n255\n'; head -c 20000 /dev/zero; } >wide.pgm
  samples noise 20 100 >w20.raw
  K -n 20 -s 100 -c w20.raw >w20.kapro
  samples noise 64 100 >p64.raw
  K -n 64 -s 100 -c p64.raw >p64.kapro
  # A raw stream whose scanline is longer than all its samples: an image of
  # it would be one row of 2^31 - 1 samples.
  samples gradient 16 1000 >s.raw
  K -q --raw -n 16 -s 2147483647 -c s.raw >huge.rk
  table_of_cases pgm <<<"$table"
  # Under a memory limit (that builds with AddressSanitizer cannot run in).
  if (ulimit -v 1000000 && K --version >/dev/null 2>&1); then
    (ulimit -v 1000000 && K -d --raw -n 16 -s 2147483647 --samples 1000 --pgm -c huge.rk >/dev/null 2>err.txt)
    check "a huge scanline under a memory limit: a message, not a crash" [ $? -eq 1 ]
  else
    skip "this kapro does not run under ulimit -v"
  fi
  # The raw samples of that stream are still there without --pgm.
  run -d --raw -n 16 -s 2147483647 --samples 1000 -c huge.rk
  check "huge scanline, raw samples" same out.bin s.raw
}

# ---------------------------------------------------------------------------
errors() {
  samples ramp 16 1000 msb 100 >ok.raw
  K -n 16 -s 100 ok.raw
  samples too-wide 12 100 msb 100 >wide.raw
  head -c 1001 ok.raw >odd.raw
  samples noise 16 1000 msb 100 >noise.raw
  K -n 16 -s 100 noise.raw
  head -c 300 noise.raw.kapro >cut.kapro
  # The header declares ten scanlines (size byte 0x99); say twenty (0x9A).
  { head -c 4 noise.raw.kapro; printf '\232'; tail -c +6 noise.raw.kapro; } >short.kapro
  printf '\310\334\000\000\000\000\200' >bad.kapro
  mkdir adir
  cp ok.raw.kapro plain
  : >empty.kapro

  table_of_cases errors <<'EOF'
# Usage errors: status 2.
2 | unknown option: --frobnicate                       | --frobnicate ok.raw
2 | unknown option: -y                                 | -dy ok.raw
2 | unknown option: --frobnicate                       | --frobnicate=3 ok.raw
2 | option needs a value: --bits                       | ok.raw --bits
2 | option needs a value: -n                           | ok.raw -n
2 | choose one of -z, -d, -t, -l and -b, not both -z and -d | -z -d ok.raw
2 | choose one of -z, -d, -t, -l and -b, not both -t and -l | -t -l ok.raw.kapro
2 | --bits wants a whole number from 1 to 64, not 'twelve' | -n twelve ok.raw
2 | --bits wants a whole number from 1 to 64, not '0'  | --bits=0 ok.raw
2 | --bits must be from 1 to 31, or 32 or 64 (byte planes), not 40 | -n 40 ok.raw
2 | --block must be even, from 2 to 64, not 15         | -n 16 -j 15 ok.raw
2 | --block wants a whole number from 2 to 64, not '66' | -n 16 -j 66 ok.raw
2 | a --scanline above 16384 needs --raw               | -n 16 -s 20000 ok.raw
2 | --scanline wants a whole number                    | -n 16 -s 0 ok.raw
2 | --threads wants a whole number from 0 to 256       | -T many ok.raw
2 | -o names the output of one input                   | -n 16 ok.raw noise.raw -o x
2 | choose -c or -o, not both                          | -c -o x ok.raw
2 | -t writes no output; leave out -c and -o           | -t -c ok.raw.kapro
2 | --rm goes with -z and -d, not -t                   | -t --rm ok.raw.kapro
2 | the stream header gives --bits, --block, --scanline and the mode; give them only with --raw | -d -n 16 ok.raw.kapro
2 | decoding a --raw stream needs its sample width: --bits BITS | -d --raw ok.raw.kapro
2 | --samples goes with -d and -t                      | -z --samples 5 ok.raw
2 | --best goes with -z                                | -d --best ok.raw.kapro
2 | -l reads the header of each stream and takes no coding options | -l --raw ok.raw.kapro
2 | empty file name                                    | ''
# Files and data: status 1, the file named.
1 | kapro: nothere.raw: No such file or directory      | -n 16 nothere.raw
1 | kapro: adir: is a directory                        | -n 16 adir
1 | kapro: odd.raw: its 1001 bytes are no whole number of 2-byte samples | -n 16 odd.raw
1 | kapro: wide.raw: sample 50 (4096) does not fit in 12 bits (is the byte order right? --msb / --lsb) | -n 12 wide.raw
1 | kapro: plain: has no .kapro suffix to remove for the output's name; give -o FILE or -c | -d plain
1 | kapro: .kapro: has no .kapro suffix                | -d .kapro
1 | kapro: ok.raw: not a stream: no header form in the first two bytes (a raw stream needs --raw) | -d -c ok.raw
1 | kapro: cut.kapro: not a valid stream: coded data read past its end (in the reference interval at byte 229) | -d cut.kapro -o cut.back
1 | kapro: cut.kapro: not a valid stream: coded data read past its end | -t cut.kapro
1 | kapro: short.kapro: the stream holds 1000 samples, its header declares 2000 | -d short.kapro -o short.out
1 | kapro: ok.raw.kapro: --samples asks for 5000, the header declares 1000 | -d -c --samples 5000 ok.raw.kapro
1 | kapro: bad.kapro: not a valid stream: zero-block run past the end of the scanline (in the reference interval at byte 3) | -d -c bad.kapro
1 | kapro: bad.kapro: not a valid stream             | -t bad.kapro
1 | kapro: bad.kapro: not a valid stream: coded data read past its end (in the reference interval at byte 0) | -d -c --raw -n 8 -j 8 -s 16 bad.kapro
1 | kapro: adir: is a directory                        | -n 16 ok.raw -o adir
1 | kapro: ok.raw: is the input file; write to another file | -f -n 16 ok.raw -o ok.raw
1 | kapro: ok.raw.kapro: already exists; not overwritten (-f overwrites it) | -n 16 ok.raw
1 | kapro: empty.kapro: too short for a stream header   | -t empty.kapro
1 | kapro: ok.raw: not a stream                        | -l ok.raw
1 | kapro: ok.raw: not a stream                        | -t ok.raw
EOF
  check "a refused output leaves the input as it was" bash -c "$(printf '%q ' "${emulator[@]}" "$make_samples") ramp 16 1000 msb 100 | cmp -s - ok.raw"
  check "refused decodes leave no output and no temporary file" \
    [ -z "$(ls -A | grep -E 'cut\.back|short\.out')" ]

  # A stream cut well after its start fails once much of the output is
  # written, piece by piece: that output is removed too.
  samples noise 16 200000 msb 100 >long.raw
  K -n 16 -s 100 long.raw
  head -c -1000 long.raw.kapro >longcut.kapro
  K -d longcut.kapro -o longcut.raw 2>err.txt
  check "a long stream cut short: status 1" [ $? -eq 1 ]
  check "a long stream cut short: said" grep -qF "kapro: longcut.kapro: not a valid stream" err.txt
  check "a long stream cut short: no output, no temporary file" [ -z "$(ls -A | grep longcut.raw)" ]

  # The output is the input, on standard output too (>> does not truncate).
  cp ok.raw.kapro self.kapro
  K -d -c self.kapro >>self.kapro 2>err.txt
  check ">> onto the input: status 1" [ $? -eq 1 ]
  check ">> onto the input: said" grep -qF "kapro: standard output: is the input file self.kapro" err.txt
  check ">> onto the input: unchanged" same self.kapro ok.raw.kapro
  K -d <self.kapro >>self.kapro 2>err.txt
  check ">> onto standard input: status 1" [ $? -eq 1 ]
  check ">> onto standard input: unchanged" same self.kapro ok.raw.kapro

  # An input that shrinks while kapro works on it: kapro opens it, then
  # waits for the output (a named pipe) to be opened for reading; the input
  # is cut to nothing meanwhile.  With a memory-mapped input this was a
  # SIGBUS; now the read sees the change.
  samples noise 16 100000 >shrink.raw
  mkfifo pipe.out
  "${emulator[@]}" "$kapro" -n 16 shrink.raw -o pipe.out 2>err.txt &
  local pid=$!
  sleep 0.2
  : >shrink.raw
  timeout 20 cat pipe.out >/dev/null  # (a kapro that never opens it must not hang the test)
  wait "$pid"
  check "an input cut short while read: status 1, no crash" [ $? -eq 1 ]
  check "an input cut short: said" grep -qF "shrink.raw: changed size while it was read (200000 bytes at the start, 0 read)" err.txt

  # Several files, one failing: the others done, status 1.
  cp ok.raw a.raw
  cp noise.raw b.raw
  run -n 16 a.raw nothere b.raw
  check "one bad file among good ones: status 1" [ "$status" -eq 1 ]
  check "one bad file among good ones: said" grep -qF "kapro: nothere: No such file or directory" err.txt
  check "the good files done" bash -c "[ -f a.raw.kapro ] && [ -f b.raw.kapro ]"
}

# ---------------------------------------------------------------------------
# Full disks, file size limits, broken pipes and signals: never a partial
# output, a replaced file only when all went well.
failures() {
  samples noise 16 200000 >n.raw
  K -n 16 n.raw
  if [ -w /dev/full ]; then
    check "-o /dev/full" expect 1 "kapro: /dev/full: No space left on device" -d n.raw.kapro -o /dev/full
    K -dc n.raw.kapro >/dev/full 2>err.txt
    check "-c into /dev/full: status" [ $? -eq 1 ]
    check "-c into /dev/full: said" grep -qF "kapro: standard output: No space left on device" err.txt
    local opt
    for opt in --help --version; do
      K "$opt" >/dev/full 2>err.txt
      check "$opt into /dev/full: status 1" [ $? -eq 1 ]
      check "$opt into /dev/full: said" grep -qF "kapro: standard output: No space left on device" err.txt
    done
    K -l n.raw.kapro >/dev/full 2>/dev/null
    check "-l into /dev/full: status 1" [ $? -eq 1 ]
  else
    skip "/dev/full is not writable here"
  fi

  # A full disk: a tmpfs of 64 KiB.
  mkdir disk
  if mount -t tmpfs -o size=64k tmpfs disk 2>/dev/null; then
    check "full disk: refused" expect 1 "No space left on device" -d n.raw.kapro -o disk/n.raw
    check "full disk: nothing left on it" [ -z "$(ls -A disk)" ]
    printf 'old' >disk/n.raw
    check "full disk, -f: refused" expect 1 "No space left on device" -f -d n.raw.kapro -o disk/n.raw
    check "full disk, -f: the old file kept" [ "$(cat disk/n.raw)" = old ]
    check "full disk, -f: no temporary file" [ "$(ls -A disk)" = n.raw ]
    umount disk
  else
    skip "full disk: cannot mount a tmpfs here (needs root)"
  fi

  # A file size limit (SIGXFSZ is not fatal): 64 blocks of 512 or 1024 bytes.
  (ulimit -f 64 && K -d n.raw.kapro -o limited.raw 2>err.txt)
  check "ulimit -f: status 1" [ $? -eq 1 ]
  check "ulimit -f: said" grep -qF "limited.raw: File too large" err.txt
  check "ulimit -f: no file left" [ -z "$(ls -A | grep limited)" ]

  # A closed pipe ends kapro quietly, by SIGPIPE, as it ends gzip and zstd.
  K -dc n.raw.kapro 2>err.txt | head -c 10 >/dev/null
  local st=${PIPESTATUS[0]}
  check "broken pipe: killed by SIGPIPE (status $st)" [ "$st" -eq 141 ]
  check "broken pipe: nothing said" [ ! -s err.txt ]
  if command -v gzip >/dev/null; then
    gzip -c n.raw | head -c 10 >/dev/null
    check "gzip ends the same way" [ "${PIPESTATUS[0]}" -eq 141 ]
  fi

  # SIGINT and SIGTERM in the middle of a large input (a named pipe that
  # kapro reads): the temporary output is removed, the signal ends kapro.
  local sig want
  for sig in INT TERM; do
    rm -f in.fifo
    mkfifo in.fifo
    set -m  # a background job that does not ignore SIGINT
    "${emulator[@]}" "$kapro" -n 16 in.fifo -o sig.kapro 2>err.txt &
    local pid=$!  # kapro itself, not a subshell around it
    set +m
    # Held open read-write here, so that no open of it waits; the data
    # written in the background, so that a kapro that does not read cannot
    # hang the test (the writer ends by SIGPIPE once fd 3 is closed).
    exec 3<>in.fifo
    head -c 1000000 n.raw >in.fifo &
    local writer=$!
    local waited=0
    while [ -z "$(ls -A | grep '^\.sig\.kapro\.')" ] && [ $waited -lt 100 ]; do
      sleep 0.05
      waited=$((waited + 1))
    done
    check "SIG$sig: the temporary file exists while kapro works" [ -n "$(ls -A | grep '^\.sig\.kapro\.')" ]
    kill -"$sig" "$pid"
    wait "$pid"
    st=$?
    exec 3>&-
    kill "$writer" 2>/dev/null
    wait "$writer" 2>/dev/null
    want=$((128 + $(kill -l "$sig")))
    check "SIG$sig: ended by the signal (status $st)" [ "$st" -eq "$want" ]
    check "SIG$sig: no output, no temporary file" [ -z "$(ls -A | grep 'sig\.kapro')" ]
  done
}

# ---------------------------------------------------------------------------
# Terminals, through script(1): coded data is not written to one, input is
# not read from one, and the progress line shows there.
terminal() {
  if ! command -v script >/dev/null || ! script -qec true /dev/null </dev/null >/dev/null 2>&1; then
    skip "script(1) cannot make a terminal here"
    return
  fi
  samples ramp 16 1000 >a.raw
  K -n 16 a.raw
  local k
  k=$(k_line)
  on_tty() { script -qec "$1; s=\$?; echo; echo status=\$s" /dev/null </dev/null | tr -d '\r'; }
  check "coded data to a terminal: refused" grep -qF "kapro: standard output: is a terminal; coded data is not written to one" <(on_tty "$k -n 16 -c a.raw")
  check "coded data to a terminal: status 1" grep -qx "status=1" <(on_tty "$k -n 16 -c a.raw")
  check "-f writes it anyway" grep -qx "status=0" <(on_tty "$k -f -n 16 -c a.raw >/dev/null")
  check "samples to a terminal: written (as gzip -dc and zstd -dc do)" grep -qx "status=0" <(on_tty "$k -dc a.raw.kapro")
  check "input from a terminal: refused" grep -qF "kapro: standard input: is a terminal" <(on_tty "$k -n 16 -o x.kapro")
  # The progress line: on a terminal once the work takes a second.
  samples noise 16 200000 >n.raw
  local slow="{ head -c 200000 n.raw; sleep 1.5; tail -c +200001 n.raw; }"
  check "progress line on a terminal" grep -qE "kapro: standard input: reading, [0-9.]+ KiB" <(on_tty "$slow | $k -n 16 -o p1.kapro")
  check "-q: no progress line" bash -c "! grep -q reading" < <(on_tty "$slow | $k -q -n 16 -o p2.kapro")
  check "--no-progress: no progress line" bash -c "! grep -q reading" < <(on_tty "$slow | $k --no-progress -n 16 -o p3.kapro")
}

progress_line() {
  samples noise 16 200000 >n.raw
  local slow="{ head -c 200000 n.raw; sleep 1.5; tail -c +200001 n.raw; }"
  bash -c "$slow | $(k_line) -n 16 -o p1.kapro" 2>err.txt
  check "no progress line when standard error is not a terminal" [ ! -s err.txt ]
  bash -c "$slow | $(k_line) --progress -n 16 -o p2.kapro" 2>err.txt
  check "--progress: the line" grep -qE "kapro: standard input: reading, [0-9.]+ KiB -> 0 B" err.txt
  check "--progress: redrawn in place" grep -q $'\r' err.txt
  check "--progress: erased at the end" [ "$(tail -c 1 err.txt)" = $'\r' ]
  run --progress -n 16 -c n.raw
  check "--progress: nothing for work under a second" [ ! -s err.txt ]

  # -v: a summary per file.
  samples gradient 16 65536 msb 256 >g.raw
  run -v -n 16 -s 256 g.raw -o v.kapro
  check "-v: one line" [ "$(wc -l <err.txt)" -eq 1 ]
  check "-v: samples, sizes, ratio, speed, parameters" \
    grep -qE '^kapro: g\.raw: 65536 samples, 131072 -> [0-9]+ bytes, ratio [0-9.]+, [0-9.]+ MB/s, 16 bits, block 16, scanline 256, predictive, msb first$' err.txt
  run -d -v -c v.kapro
  check "-v on decompress" \
    grep -qE '^kapro: v\.kapro: 65536 samples, [0-9]+ -> 131072 bytes, ratio [0-9.]+, [0-9.]+ MB/s, 16 bits, block 16, scanline 256, predictive$' err.txt
  run -t -v v.kapro
  check "-t -v: OK" grep -qxF "kapro: v.kapro: OK, 65536 samples of 16 bits" err.txt
}

# ---------------------------------------------------------------------------
list() {
  run -l "$bundled"
  check "-l: status" [ "$status" -eq 0 ]
  check "-l: heading" grep -qE "^ +Compressed +Uncompressed +Ratio +Samples +Bits +Block +Scanline +Mode +Name$" out.bin
  check "-l: the row" grep -qE "^ +$(size_of "$bundled") +32768 +[0-9.]+ +16384 +16 +16 +256 +predictive +$bundled$" out.bin
  run -i "$bundled"
  check "-i is -l" grep -qE " 16384 +16 +16 +256 " out.bin
  run -lv "$bundled"
  check "-lv: form" grep -qF "short-form header, 3 bytes" out.bin
  check "-lv: width" grep -qE "^  sample width +16 bits$" out.bin
  check "-lv: block" grep -qE "^  block size +16 samples$" out.bin
  check "-lv: scanline" grep -qE "^  scanline +256 samples$" out.bin
  check "-lv: mode" grep -qE "^  mode +predictive$" out.bin
  check "-lv: order" grep -qE "^  byte order +most significant byte first$" out.bin
  check "-lv: count" grep -qE "^  samples +16384 declared$" out.bin

  samples noise 32 100 msb 100 >p.raw
  K -n 32 -j 8 -s 100 -e --lsb p.raw
  run -lv p.raw.kapro
  check "-lv of byte planes: form" grep -qF "long-form header, 5 bytes" out.bin
  check "-lv of byte planes: width" grep -qE "^  sample width +32 bits, coded as 4 byte planes of 8 bits$" out.bin
  check "-lv of byte planes: mode" grep -qE "^  mode +entropy coding only$" out.bin
  check "-lv of byte planes: count" grep -qE "^  samples +100 declared \(400 plane samples\)$" out.bin
  # Several streams, one from a pipe and one without a count: totals.
  samples constant 8 4096 msb 2048 >c.raw
  K -n 8 -s 2048 c.raw
  undeclare c.raw.kapro c.nocount
  cat p.raw.kapro | K -l - c.nocount "$bundled" >out.bin
  check "-l from a pipe" grep -qE "^ +$(size_of p.raw.kapro) +400 +[0-9.]+ +100 +32 +8 +100 +entropy +standard input$" out.bin
  check "-l without a count" grep -qE "^ +$(size_of c.nocount) +\? +\? +\? +8 +16 +2048 +predictive +c.nocount$" out.bin
  check "-l totals" grep -qE "^ +$(($(size_of p.raw.kapro) + $(size_of c.nocount) + $(size_of "$bundled"))) +\? +\? +\(3 streams\)$" out.bin
}

# ---------------------------------------------------------------------------
bench() {
  samples gradient 16 20000 msb 200 >g.raw
  run -b -n 16 -s 200 -j 16 g.raw
  check "-b: status" [ "$status" -eq 0 ]
  check "-b: what it measures" grep -qF "g.raw: 20000 samples of 16 bits (40000 bytes), predictive, scanline 200" out.bin
  check "-b: one row for the block size given" [ "$(grep -cE '^ +[0-9]+ +[0-9]+ +[0-9.]+ +[0-9.]+ +[0-9.]+$' out.bin)" -eq 1 ]
  K -n 16 -s 200 -c g.raw >g.kapro
  check "-b: the size kapro writes" grep -qE "^ +16 +$(size_of g.kapro) " out.bin
  samples noise 64 64 msb 64 >tiny.raw
  run -b -n 64 -e tiny.raw
  check "-b without --block: every block size" [ "$(grep -cE '^ +[0-9]+ +[0-9]+ +[0-9.]+ +[0-9.]+ +[0-9.]+$' out.bin)" -eq 32 ]
  check "-b on a file that does not fit" expect 1 "does not fit in 12 bits" -b -n 12 -j 16 g.raw
}

# ---------------------------------------------------------------------------
example() {
  # The bundled sample is the generator's 256 x 64 gradient.
  samples gradient 16 16384 msb 256 >gradient.raw
  run -d -c "$bundled"
  check "bundled sample: decodes" [ "$status" -eq 0 ]
  check "bundled sample: the gradient" same gradient.raw out.bin
  run -n 16 -s 256 -c gradient.raw
  check "bundled sample: compresses to itself" same out.bin "$bundled"
}

case "$group" in
  options | conventions | round_trip | byte_planes | large | pgm | errors | failures | terminal | \
    progress_line | list | bench | example) "$group" ;;
  *)
    echo "unknown group $group"
    exit 2
    ;;
esac

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
