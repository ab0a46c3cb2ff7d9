#!/usr/bin/env bash
# The user's guide's screenshots: runs the Wine tests that take them (after a Windows build,
# `ninja -C build/win all`) and copies their pictures, trimmed to what is on the screen, to
# docs/screenshots/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
B=${TOVIK_BUILD_DIR:-$top/build}
work=$B/wine-screenshots
python3 tests/wine/run.py --bin "$B/win/bin" --work "$work" \
  -k 'test_mainwindow.test_every_control_with_its_id_name_and_tooltip|test_history.test_days_badge_selection_and_row_icons|test_options.test_pages_show_the_registry_and_cancel_takes_nothing'
mkdir -p docs/screenshots
# (the test's picture, the guide's name). The screen's top left holds the windows; the
# notifier may show in the bottom right corner, so only the top left is trimmed.
while read -r from to; do
  convert "$work/out/$from" -crop 780x660+0+0 +repage -trim +repage "docs/screenshots/$to"
  echo "docs/screenshots/$to"
done <<'LIST'
main-ready.png main-window.png
history-days-badge-selection.png history-window.png
options-general.png options-general.png
options-call-recording.png options-call-recording.png
options-recording-format.png options-recording-format.png
LIST
