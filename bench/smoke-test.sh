#!/usr/bin/env bash
# Runs every driver subcommand once on a tiny archive and checks that each prints its JSON result. Not timed.
set -euo pipefail
bench="$(realpath "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir -p tree/sub out parts joined
printf 'hello\n' > tree/a.txt
printf 'nested\n' > tree/sub/b.txt
head -c 150000 /dev/zero > tree/zeros.bin
bsdtar --format zip -cf tiny.zip tree

expect() { # expect FIELD VALUE JSON
    python3 -c 'import json,sys; d=json.load(open(sys.argv[3])); v=d.get(sys.argv[1]); sys.exit(0 if str(v)==sys.argv[2] else f"{sys.argv[1]} is {v!r}, not {sys.argv[2]!r}: {d}")' "$@"
}

"$bench" list tiny.zip > list.json
expect outcome listed list.json
expect entryCount 5 list.json
# The entries follow the summary, one object a line, in the same JSON document.
python3 -c 'import json,sys; paths=[e["path"] for e in json.load(open(sys.argv[1]))["entries"]]; sys.exit(0 if len(paths)==5 and "tree/sub/b.txt" in paths else f"entries are {paths}")' list.json

"$bench" test tiny.zip > test.json
expect outcome passed test.json
expect checkedEntries 5 test.json
# A damaged entry fails the test, and the exit status says so: the suite counts runs by it.
printf 'hello hello hello\n' > sound.txt
zip -q -0 damaged.zip sound.txt
LC_ALL=C sed -i 's/hello hello/jello hello/' damaged.zip
if "$bench" test damaged.zip > damaged.json; then
    echo "testing a damaged archive succeeded" >&2
    exit 1
fi
expect outcome failed damaged.json

"$bench" extract tiny.zip out > extract.json
expect outcome succeeded extract.json
cmp tree/sub/b.txt out/tree/sub/b.txt
# A second extraction meets the first one's folder and, by default, writes beside it under a new name; a rename
# makes the result partial, though nothing failed.
"$bench" extract tiny.zip out > again.json
expect outcome partial again.json
expect renamed 1 again.json
test -f "out/tree (1)/a.txt"

printf 'secret\n' | "$bench" create made.7z tree --format 7z --level fast --encryption aes256 --password-stdin > create.json
expect outcome succeeded create.json
expect engine sevenZip create.json
printf 'secret\n' | "$bench" test made.7z --password-stdin > made.json
expect outcome passed made.json

"$bench" split tree/zeros.bin 65536 parts > split.json
expect outcome succeeded split.json
test "$(ls parts)" = "$(printf 'zeros.bin.001\nzeros.bin.002\nzeros.bin.003')"

"$bench" join parts/zeros.bin.001 joined > join.json
expect outcome succeeded join.json
cmp tree/zeros.bin joined/zeros.bin

# Errors come back as JSON with the case name and a non-zero exit.
if "$bench" list missing.zip > error.json; then
    echo "listing a missing archive succeeded" >&2
    exit 1
fi
expect outcome error error.json
expect error notFound error.json

echo "kestro-bench smoke test passed"
