# SPDX-License-Identifier: GPL-3.0-or-later
# fish completion for qorbank: its commands, each command's options, banks (*.qorbank and
# folders) where a BANK goes, audio files and folders elsewhere.

set -l qorbank_commands build add remove rename move merge list verify extract repair play

function __qorbank_banks
    set -l token (commandline -ct)
    for entry in $token*
        if test -d $entry
            echo $entry/
        else if string match -q -- '*.qorbank' $entry
            echo $entry
        end
    end
end

complete -c qorbank -f
complete -c qorbank -n "not __fish_seen_subcommand_from $qorbank_commands" -l help -s h -d 'show the usage'
complete -c qorbank -n "not __fish_seen_subcommand_from $qorbank_commands" -l version -d 'show the version'
complete -c qorbank -n "not __fish_seen_subcommand_from $qorbank_commands" -a build -d 'create BANK from audio files'
complete -c qorbank -n "not __fish_seen_subcommand_from $qorbank_commands" -a add -d 'add audio files at the end of BANK'
complete -c qorbank -n "not __fish_seen_subcommand_from $qorbank_commands" -a remove -d 'remove samples from BANK'
complete -c qorbank -n "not __fish_seen_subcommand_from $qorbank_commands" -a rename -d 'give a sample a new name'
complete -c qorbank -n "not __fish_seen_subcommand_from $qorbank_commands" -a move -d 'move a sample to another position'
complete -c qorbank -n "not __fish_seen_subcommand_from $qorbank_commands" -a merge -d 'make OUT a bank of the samples of each BANK'
complete -c qorbank -n "not __fish_seen_subcommand_from $qorbank_commands" -a list -d 'the samples of each BANK, with totals'
complete -c qorbank -n "not __fish_seen_subcommand_from $qorbank_commands" -a verify -d 'check that each BANK is well-formed'
complete -c qorbank -n "not __fish_seen_subcommand_from $qorbank_commands" -a extract -d 'write samples of BANK as WAV files'
complete -c qorbank -n "not __fish_seen_subcommand_from $qorbank_commands" -a repair -d 'complete a bank that was cut short'
complete -c qorbank -n "not __fish_seen_subcommand_from $qorbank_commands" -a play -d 'play a sample of BANK through the sound server'

complete -c qorbank -n "__fish_seen_subcommand_from $qorbank_commands" -s h -l help -d 'show the help of the command'
complete -c qorbank -n "__fish_seen_subcommand_from build merge extract" -s f -l force -d 'replace what is there'
complete -c qorbank -n "__fish_seen_subcommand_from build add" -s q -l quiet -d 'say nothing unless something was refused or failed'
complete -c qorbank -n "__fish_seen_subcommand_from list verify" -l json -d 'print JSON instead of text'
complete -c qorbank -n "__fish_seen_subcommand_from extract" -s o -l output -r -F -d 'write the one SAMPLE to FILE, or - for standard output'
complete -c qorbank -n "__fish_seen_subcommand_from repair" -l salvage -r -F -d 'copy the whole samples into a new bank'

# Banks where a BANK goes; audio files and folders for build and add.
complete -c qorbank -n "__fish_seen_subcommand_from $qorbank_commands" -a '(__qorbank_banks)'
complete -c qorbank -n "__fish_seen_subcommand_from build add extract" -F
