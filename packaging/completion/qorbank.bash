# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for qorbank: its commands, each command's options, banks (*.qorbank and
# folders) where a BANK goes, audio files and folders elsewhere.

_qorbank_banks() {
    local IFS=$'\n'
    COMPREPLY+=($(compgen -d -S / -- "$1") $(compgen -f -X '!*.qorbank' -- "$1"))
}

_qorbank() {
    local cur="${COMP_WORDS[COMP_CWORD]}"
    local commands="build add remove rename move merge list verify extract repair play"
    COMPREPLY=()
    compopt -o filenames 2>/dev/null
    if ((COMP_CWORD == 1)); then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    local command="${COMP_WORDS[1]}" options
    case "$command" in
    build) options="-f --force -q --quiet" ;;
    add) options="-q --quiet" ;;
    merge) options="-f --force" ;;
    list | verify) options="--json" ;;
    extract) options="-f --force -o --output" ;;
    repair) options="--salvage" ;;
    remove | rename | move) options="" ;;
    *) return ;;
    esac
    local previous="${COMP_WORDS[COMP_CWORD - 1]}"
    if [[ $previous == -o || $previous == --output || $previous == --salvage ]]; then
        local IFS=$'\n'
        COMPREPLY=($(compgen -f -- "$cur"))
        return
    fi
    # Options until "--"; then only operands.
    local i operand=0 ended=0
    for ((i = 2; i < COMP_CWORD; i++)); do
        case "${COMP_WORDS[i]}" in
        --) ended=1 ;;
        -o | --output | --salvage) ((ended)) && ((operand++)) || ((i++)) ;;
        -?*) ((ended)) && ((operand++)) ;;
        *) ((operand++)) ;;
        esac
    done
    if ((!ended)) && [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options -h --help" -- "$cur"))
        return
    fi
    # The first operand is the bank, for every command; merge's OUT and the BANKs after it,
    # and every operand of list and verify, are banks too.
    if ((operand == 0)) || [[ $command == merge || $command == list || $command == verify ]]; then
        _qorbank_banks "$cur"
    elif [[ $command == build || $command == add || ($command == extract && operand == 1) ]]; then
        local IFS=$'\n'
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

complete -F _qorbank qorbank
