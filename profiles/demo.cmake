# Local demo platform: the bundled demo server answers on these addresses.
set(HXZ_LOGIN_HOST "127.0.0.1:8072")
set(HXZ_DOWNLOAD_HOST "127.0.0.1:8073")
