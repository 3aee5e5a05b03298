#!/usr/bin/env bash
# Checks that the driver library exports exactly the names of the export list, nothing more.
set -euo pipefail
lib=$1
list=$2
want=$(grep -v '^#' "$list" | awk 'NF {print $1}' | sort)
have=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -v '^$' | sort)
if [ "$want" != "$have" ]; then
    echo "exported names differ from the export list (< list, > library):"
    diff <(echo "$want") <(echo "$have") || true
    exit 1
fi
echo "exports: $(echo "$have" | wc -l) names, as listed"
