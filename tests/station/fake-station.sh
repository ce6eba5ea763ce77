#!/usr/bin/env bash
# A stand-in for torva-update --station --json, for the window's process tests: writes its
# arguments one a line to $FAKE_STATION_ARGS, starts a unit's run at 1-1, then as
# $FAKE_STATION_MODE says: "stops" waits for $FAKE_STATION_STOPS SIGINTs (1 unless set),
# then ends that run as the station does (updated after one, interrupted after two); "dies"
# is killed.
printf '%s\n' "$@" > "${FAKE_STATION_ARGS:?}"
stops=0
# Each stop taken is said, as the station says it, so that the window sends the next.
trap 'stops=$((stops + 1)); echo "{\"event\":\"note\",\"place\":null,\"text\":\"Stopping\",\"stops\":$stops}"' INT
echo '{"event":"start","time_ms":0,"place":null,"program":"torva-update"}'
echo '{"event":"arrival","time_ms":1,"place":"1-1","serial":"TLX2-0001"}'
echo '{"event":"stage","time_ms":2,"place":"1-1","stage":"soc","number":2}'
[ "${FAKE_STATION_MODE:?}" = dies ] && { echo 'about to die' >&2; kill -KILL $$; }
until [ "$stops" -ge "${FAKE_STATION_STOPS:-1}" ]; do sleep 0.01; done
if [ "$stops" -ge 2 ]; then
  echo '{"event":"outcome","time_ms":3,"place":"1-1","status":130,"result":"interrupted"}'
else
  echo '{"event":"outcome","time_ms":3,"place":"1-1","status":0,"result":"updated"}'
fi
echo '{"event":"outcome","time_ms":4,"place":null,"status":130,"result":"interrupted"}'
exit 130
