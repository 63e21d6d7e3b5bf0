# Local demo platform: the bundled demo server answers on these addresses.
set(HXZ_LOGIN_HOST "127.0.0.1:8072")
set(HXZ_DOWNLOAD_HOST "127.0.0.1:8073")
# The demo's report endpoints: the MAC text is appended to the ad report address as the value
# of its last key; the server-information format takes the zone for "%s".
set(HXZ_AD_REPORT_URL "http://${HXZ_DOWNLOAD_HOST}/report/adinfo.php?mac=")
set(HXZ_SERVER_INFO_URL_FORMAT "http://${HXZ_DOWNLOAD_HOST}/report/serverinfo.php?zoneid=%s")
# Public half of demo/update-key.pem: the demo platform signs its update files with it.
set(HXZ_UPDATE_PUBLIC_KEY [=[
-----BEGIN PUBLIC KEY-----
MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE7wT2eHDC03ix+tohwhFv6zh6Rd8R
H/cIXGQFuGEYrc/Tre5AsUx48mSRsd0+WQp+ZdFXZW4s268lwsHT1hZW3w==
-----END PUBLIC KEY-----
]=])
