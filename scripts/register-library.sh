#!/usr/bin/env bash
# Registers a J2534 library for the OpenPort 2.0 in HOME/.passthru, the way
# Linux J2534 libraries register: one JSON file per device.
#   scripts/register-library.sh HOME LIBRARY
set -euo pipefail
home=$1
library=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
mkdir -p "$home/.passthru"
cat >"$home/.passthru/vecu.json" <<JSON
{"NAME": "OpenPort 2.0 J2534 ISO/CAN/VPW/PWM", "VENDOR": "Tactrix Inc.",
 "FUNCTION_LIB": "$library", "CAN": true}
JSON
