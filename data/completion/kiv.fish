# fish completion for kiv: commands, each command's options, and the values of the encoding
# and separator options (after a blank or an "="); file names elsewhere.
set -l commands convert detect find help json sort
set -l encodings SJIS JIS EUC UTF8 sjis shift_jis cp932 ms932 windows-31j jis iso-2022-jp euc euc-jp eucjp utf8 utf-8
set -l reading "__fish_seen_subcommand_from convert find json sort"
set -l writing "__fish_seen_subcommand_from convert sort"

complete -c kiv -n "not __fish_seen_subcommand_from $commands" -f -a convert -d "Read IN as the editor opens it, write OUT as it saves"
complete -c kiv -n "not __fish_seen_subcommand_from $commands" -f -a detect -d "Print the encoding the editor opens each FILE with"
complete -c kiv -n "not __fish_seen_subcommand_from $commands" -f -a find -d "One find step of the editor"
complete -c kiv -n "not __fish_seen_subcommand_from $commands" -f -a help -d "Print the help of a command"
complete -c kiv -n "not __fish_seen_subcommand_from $commands" -f -a json -d "Print the cells of FILE as JSON"
complete -c kiv -n "not __fish_seen_subcommand_from $commands" -f -a sort -d "Sort the data rows by a column"
complete -c kiv -n "not __fish_seen_subcommand_from $commands" -f -l version -d "Print the version"
complete -c kiv -s h -l help -d "Print the help"
complete -c kiv -n "__fish_seen_subcommand_from help" -f -a "$commands"

complete -c kiv -n $reading -l encoding -x -a "auto $encodings" -d "Encoding to read"
complete -c kiv -n $reading -l separator -x -a "comma tab" -d "Separator to read"
complete -c kiv -n $writing -l to-encoding -x -a "$encodings" -d "Encoding to write"
complete -c kiv -n $writing -l to-separator -x -a "comma tab" -d "Separator to write"
complete -c kiv -n $writing -l quote -d "Quote every field"
complete -c kiv -n $writing -l strict -d "Fail on a character the encoding cannot write"
complete -c kiv -n $writing -l quiet -d "No warning about such characters"
complete -c kiv -n "__fish_seen_subcommand_from json" -l lines -d "One JSON array per row, streamed"
complete -c kiv -n "__fish_seen_subcommand_from sort" -l column -x -d "Column to sort by"
complete -c kiv -n "__fish_seen_subcommand_from sort" -l descending -d "Largest first"
complete -c kiv -n "__fish_seen_subcommand_from sort" -l keep-first-row -d "Leave the first data row in place"
complete -c kiv -n "__fish_seen_subcommand_from sort" -l numeric -d "Compare the keys as numbers"
complete -c kiv -n "__fish_seen_subcommand_from find" -l text -x -d "Text to find"
complete -c kiv -n "__fish_seen_subcommand_from find" -l start -x -d "Current cell COL,ROW"
complete -c kiv -n "__fish_seen_subcommand_from find" -l backward -d "Find backward"
