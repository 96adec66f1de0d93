#!/bin/bash
# tavolsk-cli's bash completion, sourced and driven as bash drives it:
# COMP_WORDS and COMP_CWORD set for a command line typed so far, then the
# words it offers compared with those a user should see.
#   tavolsk_cli_completion.sh COMPLETION_FILE

# shellcheck source=/dev/null
source "$1" || exit 1

folder=$(mktemp -d) || exit 1
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1
mkdir blocks backup
touch game.bin game.bak "with space.bin"

failed=0
passed=0
# check "WHAT IS TYPED" "EXPECTED WORDS (sorted, space-separated)"
# The last word typed is the one being completed; "" completes an empty one.
check()
{
    local typed=$1 expected=$2
    read -r -a COMP_WORDS <<<"$typed"
    [[ $typed == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _tavolsk_cli
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    got=${got% }
    if [[ $got == "$expected" ]]; then
        ((passed++))
    else
        echo "FAILED: \"$typed\" offers [$got], expected [$expected]"
        ((failed++))
    fi
}

numbers_from_42="42 420 421 422 423 424 425 426 427 428"

check "tavolsk-cli " "--help --version apply fit list pack patch replace text unpack"
check "tavolsk-cli re" "replace"
check "tavolsk-cli unpack game.bin 42" "$numbers_from_42"
check "tavolsk-cli unpack game.bin a" "all"
check "tavolsk-cli unpack game.bin 429" ""
# Options and their values are not operands: 42 is still the block number.
check "tavolsk-cli replace game.bin --smallest --at 0x1000 42" "$numbers_from_42"
check "tavolsk-cli replace game.bin --output = new.bin 42" "$numbers_from_42"
check "tavolsk-cli fit game.bin 71 game.b" "game.bak game.bin"
check "tavolsk-cli list w" "with space.bin"
check "tavolsk-cli pack a.bin b.bin g" "game.bak game.bin"
# Folders only where a folder goes.
check "tavolsk-cli replace game.bin --from " "backup blocks"
check "tavolsk-cli unpack game.bin all -o b" "backup blocks"
check "tavolsk-cli unpack game.bin 5 -o game.bi" "game.bin"
# "--output=" and "--from=": bash gives the "=" as a word of its own.
check "tavolsk-cli unpack game.bin 5 --output = game.bi" "game.bin"
check "tavolsk-cli replace game.bin --from =" "backup blocks"
# With --from no block number follows.
check "tavolsk-cli replace game.bin --from blocks 4" ""
# patch and apply: files, --base a file, and no third operand.
check "tavolsk-cli patch game.bin --base game.b" "game.bak game.bin"
check "tavolsk-cli patch game.bin --i" "--ips"
check "tavolsk-cli apply game.bak g" "game.bak game.bin"
check "tavolsk-cli apply game.bak game.bin g" ""
# text: a block number or all, --table a file, -o a folder after all; the
# table's value is no operand.
check "tavolsk-cli text game.bin --table game.bin 42" "$numbers_from_42"
check "tavolsk-cli text game.bin all -o b" "backup blocks"
check "tavolsk-cli replace game.bin --table game.b" "game.bak game.bin"
check "tavolsk-cli fit game.bin --ta" "--table"
check "tavolsk-cli replace game.bin --at " ""
check "tavolsk-cli replace game.bin 71 a.bin --d" "--dry-run"
check "tavolsk-cli list --" "--help --json"
check "tavolsk-cli fit game.bin --no" ""
# After "--" a word that begins with "-" is a file name.
check "tavolsk-cli list -- -" ""

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
