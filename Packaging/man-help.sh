#!/bin/sh
# help2man reads this instead of the command itself: the command's --help-all, with each
# subcommand's name turned into a heading ("zelto-touch replay:") that the manual shows as a
# section of its own. ZELTO_TOUCH names the binary.
if [ "$1" = --version ]; then exec "$ZELTO_TOUCH" --version; fi
"$ZELTO_TOUCH" --help-all | sed -e 's/^\([a-z][a-z-]*\)$/zelto-touch \1:/' \
    -e '/^Subcommands:$/d' -e '/^  Options:$/d' -e '/^  Positionals:$/d'
