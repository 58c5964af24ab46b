# Sourced by the scripts that run the Windows build under Wine: a prefix of
# the build's own (build/wine-prefix, made once with wineboot), and a
# persistent wineserver that keeps each start cheap. The caller stops it
# with `wineserver -k` when done.
export FIELDROLL_WINEPREFIX="${PWD}/build/wine-prefix"
export WINEPREFIX="${FIELDROLL_WINEPREFIX}" WINEDEBUG=-all
if [ ! -f "${WINEPREFIX}/system.reg" ]; then
    echo "=== windows: preparing the Wine prefix"
    mkdir -p "${WINEPREFIX}"
    wineboot -i >/dev/null 2>&1
    wineserver -w
fi
wineserver -p 2>/dev/null || true  # already running is fine
# The first program of a session starts Wine's background services. Start
# them here, away from any test runner's output pipes: a service holding a
# pipe open would make the runner wait for it.
wine cmd.exe /c exit >/dev/null 2>&1 </dev/null
