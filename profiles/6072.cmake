# The shipped platform 6072.
set(HXZ_LOGIN_HOST "login.hxz6072.com")
set(HXZ_DOWNLOAD_HOST "dl.hxz6072.com")
# This platform has neither an ad report address nor a server-information endpoint.
set(HXZ_AD_REPORT_URL "")
set(HXZ_SERVER_INFO_URL_FORMAT "")
# No update signing key is known for this platform.
set(HXZ_UPDATE_PUBLIC_KEY "")
