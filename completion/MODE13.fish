# fish completion for MODE13: its verbs, each verb's options, and file names
# where a verb or an option takes a file. The same lists as bash's
# (completion/MODE13) and zsh's (completion/_MODE13); the install test
# holds all three to MODE13's own help.

set -l verbs init png load palette pixel view show run playground help
complete -c MODE13 -f

# Without a verb MODE13 is init, and takes init's options.
complete -c MODE13 -n "not __fish_seen_subcommand_from $verbs" -a "$verbs"
complete -c MODE13 -n "not __fish_seen_subcommand_from $verbs" -l version -d "the kit's version"

# The options of each verb, and what their values complete to.
complete -c MODE13 -n "not __fish_seen_subcommand_from help playground" -l adapter -r -F -d "the adapter file"
complete -c MODE13 -l help -d "the verb's help"
complete -c MODE13 -n "__fish_seen_subcommand_from png" -l scale -x -a "(seq 1 16)"
complete -c MODE13 -n "__fish_seen_subcommand_from png" -l aspect
complete -c MODE13 -n "__fish_seen_subcommand_from view" -l scale -x -a "(seq 1 8)"
complete -c MODE13 -n "__fish_seen_subcommand_from load" -l no-dither
complete -c MODE13 -n "__fish_seen_subcommand_from show" -l width -x -a "40 80 120 160 240 320"
complete -c MODE13 -n "__fish_seen_subcommand_from show" -l colours -x -a "24 256 16 none"
complete -c MODE13 -n "__fish_seen_subcommand_from pixel" -l json
complete -c MODE13 -n "__fish_seen_subcommand_from run" -l no-console
complete -c MODE13 -n "__fish_seen_subcommand_from playground" -l no-browser
complete -c MODE13 -n "__fish_seen_subcommand_from run" -l strict
complete -c MODE13 -n "__fish_seen_subcommand_from run" -l record -r -F -d "the animation to write (.gif, .png, .apng)"
complete -c MODE13 -n "__fish_seen_subcommand_from run" -l every -x
complete -c MODE13 -n "__fish_seen_subcommand_from run" -l delay -x
complete -c MODE13 -n "__fish_seen_subcommand_from run" -l hold -x
complete -c MODE13 -n "__fish_seen_subcommand_from run" -l scale -x -a "(seq 1 16)"
complete -c MODE13 -n "__fish_seen_subcommand_from run" -l aspect

# What a word that is no option completes to.
complete -c MODE13 -n "__fish_seen_subcommand_from png palette" -F
complete -c MODE13 -n "__fish_seen_subcommand_from load" -a "(__fish_complete_suffix .png)"
complete -c MODE13 -n "__fish_seen_subcommand_from run" -a "(__fish_complete_suffix .bat; __fish_complete_suffix .BAT)"
complete -c MODE13 -n "__fish_seen_subcommand_from help; and not __fish_seen_subcommand_from (string match -v help -- $verbs)" -a "(string match -v help -- $verbs)"
