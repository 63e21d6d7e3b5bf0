# Reads a launcher's diagnostic log and prints, for every watchdog refresh of the login page, the
# seconds since the last sign of activity and the seconds the watchdog should have waited:
# "delay/want" per refresh on one line. Exits 1 when a delay is off by more than a second (the
# log has whole seconds, its lines end in CR LF) or when there was no refresh.
#
# Activity: a load started (LoginWeb) or refreshed now; a completed download or a status text
# one second ahead. The wait is 3 s + 1 s per load attempt, attempts counting LoginWeb calls and
# refreshes, the refreshes capped at 20.
function stamp(line) {
    return mktime(substr(line, 1, 4) " " substr(line, 6, 2) " " substr(line, 9, 2) " " \
                  substr(line, 12, 2) " " substr(line, 15, 2) " " substr(line, 18, 2))
}
{ sub(/\r$/, ""); t = stamp($0); text = substr($0, 21) }
index(text, "LoginWeb:") == 1 { active = t; attempts++ }
index(text, "login DownloadComplete==") == 1 || index(text, "login url StatusText:") == 1 {
    if (t + 1 > active) active = t + 1
}
text == "timer check login do:Refresh" {
    delay = t - active
    want = 3 + attempts
    out = out (n++ ? " " : "") delay "/" want
    if (delay < want - 1 || delay > want + 1) bad = 1
    active = t
    attempts = attempts + 1 > 20 ? 20 : attempts + 1
}
END {
    print out
    exit (bad || n == 0)
}
