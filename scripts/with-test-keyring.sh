#!/usr/bin/env bash
# Runs a command inside a private test session of its own: a session bus, an unlocked throw-away keyring, and home,
# data, configuration, cache, state and runtime folders, all removed afterwards (scripts/test-session.sh).
exec "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/test-session.sh" run "$@"
