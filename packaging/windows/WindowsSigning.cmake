# Authenticode signing of the Windows release, off by default. With VBL_SIGN the zip's and the
# installer's programs and library and the installer itself are signed by sign.sh, which takes
# the key and certificate from files or a PKCS#11 token named in environment variables (see
# there); only the digest and the timestamp server are settings here.
option(VBL_SIGN "Sign the Windows programs, library, zip contents and installer" OFF)
set(VBL_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 timestamp server for signing (empty: none)")
set(VBL_SIGN_DIGEST sha256 CACHE STRING "Digest of the Authenticode signatures")
if(VBL_SIGN)
  set(vbl_sign_args -DSIGN=${CMAKE_CURRENT_SOURCE_DIR}/windows/sign.sh
                    -DSIGN_DIGEST=${VBL_SIGN_DIGEST} -DSIGN_TIMESTAMP=${VBL_SIGN_TIMESTAMP_URL})
else()
  set(vbl_sign_args "")
endif()
