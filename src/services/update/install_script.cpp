/*
 * Supplies the shell script that waits up to 60 seconds (120 tries of 0.5) for the app to quit,
 * checks the image digest again, mounts the image, asks Gatekeeper about the new bundle and swaps
 * it in. The new bundle is first copied beside the installed one, so a failed copy leaves the
 * installed one untouched. If a later move fails and nothing is left at the bundle's path, the old
 * bundle is moved back.
 */
#include "services/update/install_script.h"

namespace qh {

QString InstallScript::text() {
    // Everything between the raw string delimiters is script text, so a C++ comment placed there
    // would end up in the script. The arguments are read by position and must match the list built
    // in UpdateService::_handOffMacSwap.
    return QStringLiteral(R"SH(#!/bin/sh
# Swaps the installed bundle for the one in a verified disk image once the app has quit.
# Arguments: disk image, installed bundle, process id to wait for, SHA-256 of the image, log.
DMG="$1"
APP="$2"
APP_PID="$3"
EXPECTED_SHA256="$4"
LOG="$5"

exec >>"$LOG" 2>&1
echo "--- $(date): swapping $APP from $DMG"

tries=0
while kill -0 "$APP_PID" 2>/dev/null; do
  if [ "$tries" -ge 120 ]; then
    echo "app still running after 60s; aborting"
    exit 1
  fi
  tries=$((tries + 1))
  sleep 0.5
done

# The image was checked before the hand-off; check it again now that it is about to be used.
ACTUAL_SHA256=$(shasum -a 256 "$DMG" | cut -d ' ' -f 1)
if [ -z "$EXPECTED_SHA256" ] || [ "$ACTUAL_SHA256" != "$EXPECTED_SHA256" ]; then
  echo "the disk image does not match its signed digest; refusing to install it"
  exit 1
fi

MNT=$(mktemp -d)
if [ -z "$MNT" ] || ! hdiutil attach "$DMG" -nobrowse -quiet -mountpoint "$MNT"; then
  echo "could not mount"
  [ -n "$MNT" ] && rmdir "$MNT" 2>/dev/null
  open "$DMG"
  exit 1
fi

# rmdir, not rm -rf: a mount point that failed to detach must never have its contents removed.
cleanup() {
  hdiutil detach "$MNT" -quiet 2>/dev/null
  rmdir "$MNT" 2>/dev/null
}

NEW="$MNT/Quarnhold.app"
if [ ! -d "$NEW" ]; then
  echo "no Quarnhold.app in the image"
  cleanup
  open "$DMG"
  exit 1
fi

if ! spctl -a -t exec "$NEW"; then
  echo "the new app is not accepted by Gatekeeper; refusing to install it"
  cleanup
  open "$DMG"
  exit 1
fi

rm -rf "$APP.incoming" "$APP.old"
# ditto keeps extended attributes and the signature's resources; cp -R loses them.
if ditto "$NEW" "$APP.incoming" && mv "$APP" "$APP.old" && mv "$APP.incoming" "$APP"; then
  rm -rf "$APP.old"
  echo "installed"
else
  echo "swap failed; restoring"
  if [ ! -e "$APP" ]; then
    mv "$APP.old" "$APP"
  fi
  rm -rf "$APP.incoming"
  cleanup
  open "$DMG"
  open "$APP" 2>/dev/null
  exit 1
fi

cleanup
open "$APP"
)SH");
}

} // namespace qh
