# bash completion for nuvrel-cli: its commands, their options, image files.
_nuvrel_cli() {
  local cur prev words cword
  _init_completion || return
  local commands="drives types scan undelete wipe clean image dump-record dump-sector"
  local selection="--drive --name --modified-from --modified-to --created-from --created-to --at-least --at-most
    --hide-overwritten --hide-temporary --lost-folders --streams --slow-area --type --folder --sort --lang --help"
  local command="" w
  for w in "${words[@]:1:cword-1}"; do
    case " $commands " in *" $w "*) command=$w; break ;; esac
  done
  case $prev in
    --to) if [[ $command == image ]]; then _filedir; else _filedir -d; fi; return ;;
    --out|--map) _filedir; return ;;
    --sort) COMPREPLY=($(compgen -W "none name path status size created modified" -- "$cur")); return ;;
    --format) COMPREPLY=($(compgen -W "table csv json" -- "$cur")); return ;;
    --lang) COMPREPLY=($(compgen -W "en de fr it es el fi sv da nl ru uk sr bg cs sk hu ro pl zh-Hans zh-Hant ja af pt tr he ar" -- "$cur")); return ;;
    --drive|--slow-area|--name|--modified-from|--modified-to|--created-from|--created-to|--at-least|--at-most|--type|--folder|--record) return ;;
  esac
  local options
  case $command in
    "") COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur")); return ;;
    drives|types) options="--help" ;;
    scan) options="$selection --by-content --format" ;;
    undelete) options="$selection --by-content --to --keep-folders --record --report" ;;
    wipe) options="$selection --record --yes" ;;
    dump-record) options="$selection --record --out --force" ;;
    dump-sector) options="--drive --out --force --help" ;;
    clean) options="--drive --entries --tips --free --yes --help" ;;
    image) options="--drive --to --map --force --help" ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  else
    _filedir
  fi
}
complete -F _nuvrel_cli nuvrel-cli
