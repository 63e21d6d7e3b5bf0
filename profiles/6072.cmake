# The shipped platform 6072.
set(HXZ_LOGIN_HOST "login.hxz6072.com")
set(HXZ_DOWNLOAD_HOST "dl.hxz6072.com")
# No update signing key is known for this platform.
set(HXZ_UPDATE_PUBLIC_KEY "")
