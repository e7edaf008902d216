#!/usr/bin/env bash
# Refuses a static kept alive through the process's exit by a hand-written `new`: a
# `static T& x = *new T(...)`, a `static T* x = new T(...)` (also with braces or parentheses
# around the initialiser, and across line breaks), or the same reference or pointer form at
# namespace scope. Such a static is an os::NeverDestroyed<T> (pelorand/os/never_destroyed.h),
# whose header gives the reason once.
#
# Reads every C++ file under pelorand/, vorn/, brondel/, testing/ and bench/: production code,
# tests, fuzz targets, test helpers and benchmarks. Comments, string and character literals
# (raw strings too) are blanked first, so a pattern quoted in a test or named in a comment is
# not one; other uses of `new` (a local, a `std::unique_ptr<T>(new T)`, a factory's `return new`,
# the holder's own placement new) are not statics kept by it.
#
# Fails (exit 1) naming each file:line with the declaration; exits 2 on an unknown option or
# a missing folder.
#
# Usage: bash scripts/statics.sh
# Needs only bash, find, sort and perl (perl-base, on every Debian system).
set -euo pipefail
cd "$(dirname "$0")/.."

for arg in "$@"; do
  echo "statics: unknown option $arg (usage: statics.sh)" >&2
  exit 2
done
roots=(pelorand vorn brondel testing bench)
for root in "${roots[@]}"; do
  [ -d "$root" ] || { echo "statics: no folder $root under $(pwd)" >&2; exit 2; }
done

find "${roots[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) -print0 \
  | LC_ALL=C sort -z \
  | perl -0 -ne '
  chomp;
  my $file = $_;
  open(my $fh, "<", $file) or die "statics: cannot read $file: $!\n";
  my $text = do { local $/; <$fh> };
  close $fh;
  $files++;

  # Blanks comments and literals with spaces, keeping every newline, so that offsets still
  # give the line; a line continuation becomes a space.
  my $clean = $text;
  $clean =~ s{
      (//(?:[^\n\\]|\\.)*)                                        # line comment, continued lines too
    | (/\*.*?\*/)                                                 # block comment
    | ((?:u8|[uUL])?R"([^()\\\s]{0,16})\(.*?\)\4")                # raw string
    | ((?:u8|[uUL])?"(?:[^"\\\n]|\\.)*")                          # string
    | ((?<![\w\x27])(?:u8|[uUL])?\x27(?:[^\x27\\\n]|\\.)+\x27)    # character (not a digit separator)
  }{
    my $m = $&; $m =~ s/[^\n]/ /g; $m
  }gsex;
  $clean =~ s/\\\n/ \n/g;

  # A finding: its line and the declaration from its start to the end of the line of `new`.
  my @hits;
  my $hit = sub {
    my ($from, $to) = @_;
    my $eol = index($text, "\n", $to);
    my $t = substr($text, $from, ($eol < 0 ? length($text) : $eol) - $from);
    $t =~ s/\s+/ /g;
    $t =~ s/ \\$//;
    push @hits, [1 + (substr($text, 0, $from) =~ tr/\n//), $t];
  };

  # A reference or pointer declarator and an initialiser that starts with `new` or `*new`.
  my $declarator = qr{[&*]\s*(?:const\s+)?[A-Za-z_]\w*\s*(?:=\s*|\{\s*|\(\s*)\*?\s*\(?\s*new\b};

  # Every `static` declaration, at any scope. The type may hold parentheses (a function
  # type) but no braces, semicolons or `=`, which end a declaration or start a body.
  while ($clean =~ /\bstatic\b[^;{}=]*?$declarator/g) {
    $hit->($-[0], $+[0]);
  }

  # The same declarator with no `static`, at namespace scope: the braces it stands in are
  # those of namespaces (or of `extern "C"`) alone. Preprocessor lines are blanked here, so a
  # statement after an #include starts where the last one ended.
  my $code = $clean;
  $code =~ s/^([ \t]*#[^\n]*)/" " x length($1)/gme;
  my @starts = (0);  # where a statement at namespace scope may start
  my @open;          # for each open brace: 1 for a namespace, 0 for any other
  my $head_from = 0;
  while ($code =~ /[{};]/g) {
    my $at = $-[0];
    my $c = substr($code, $at, 1);
    if ($c eq "{") {
      my $head = substr($code, $head_from, $at - $head_from);
      push @open, ($head =~ /\b(?:namespace|extern)\b/ && $head !~ /[()=]/) ? 1 : 0;
    } elsif ($c eq "}") {
      pop @open;
    }
    $head_from = $at + 1;
    push @starts, $at + 1 unless grep { !$_ } @open;
  }
  for my $start (@starts) {
    pos($code) = $start;
    my $specifiers = qr{(?:(?:inline|const|constexpr|extern|thread_local)\s+)*};
    next unless $code =~ /\G\s*((?!static\b)$specifiers[A-Za-z_][\w:<>,\s]*?$declarator)/gc;
    $hit->($-[1], $+[1]);
  }
  for my $h (sort { $a->[0] <=> $b->[0] } @hits) {
    printf "%s:%d: %s\n", $file, $h->[0], $h->[1];
    $found++;
  }

  END {
    if ($found) {
      printf "statics: FAILED: %d static%s kept alive by a hand-written new (of %d files).\n",
             $found, $found == 1 ? "" : "s", $files;
      print "statics: keep such a value in pelorand::os::NeverDestroyed (pelorand/os/never_destroyed.h),\n";
      print "statics: a function-local static built at first use:\n";
      print "statics:   static const os::NeverDestroyed<T> x(args...);  return *x;\n";
      exit 1;
    }
    print "statics: ok: $files files, no static kept alive by a hand-written new\n";
  }'
