#!/usr/bin/env bash
# Regenerates the form streams (*.bin) from their text forms (*.txt) with
# the settings fixtures' Free Pascal converter; the .bin files are checked in.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exec "$here/../../../reporter/core/properties/fixtures/settings/make-fixtures.sh" "$here"
