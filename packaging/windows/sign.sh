#!/usr/bin/env bash
# Signs Windows programs, libraries and installers in place with an Authenticode signature
# (osslsigncode):
#   sign.sh [--digest sha256] [--timestamp URL] FILE...
# --digest   the signature's digest (sha256 by default; sha384, sha512)
# --timestamp an RFC 3161 timestamp server; without it the signatures carry no timestamp
#
# The key and the certificate come from files or a PKCS#11 token named in the environment; the
# script prints none of them, nor any password:
#   VBL_SIGN_PKCS12          a .pfx/.p12 file holding key and certificate chain, or
#   VBL_SIGN_CERT            the certificate (chain) file, PEM or DER, with
#   VBL_SIGN_KEY             the private key file, or with a token the key's PKCS#11 URI
#   VBL_SIGN_PKCS11_MODULE   the token's PKCS#11 module (.so): the key is on the token
#   VBL_SIGN_PKCS11_ENGINE   the OpenSSL PKCS#11 engine, where osslsigncode needs one
#   VBL_SIGN_PKCS11_CERT     the certificate's PKCS#11 URI on the token (instead of VBL_SIGN_CERT)
#   VBL_SIGN_PASS_FILE       a file holding the key's or the token's password (PIN)
set -euo pipefail

digest=sha256
timestamp=""
while [ $# -gt 0 ]; do
  case $1 in
  --digest) digest=$2; shift 2 ;;
  --timestamp) timestamp=$2; shift 2 ;;
  --) shift; break ;;
  -*) echo "sign.sh: unknown option $1" >&2; exit 64 ;;
  *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: sign.sh [--digest sha256] [--timestamp URL] FILE..." >&2
  exit 64
fi
fail() { echo "sign.sh: $*" >&2; exit 1; }
command -v osslsigncode >/dev/null || fail "osslsigncode not found (Debian package osslsigncode)"

# Where the key and certificate come from, as osslsigncode arguments.
credentials=()
if [ -n "${VBL_SIGN_PKCS12:-}" ]; then
  credentials=(-pkcs12 "$VBL_SIGN_PKCS12")
elif [ -n "${VBL_SIGN_PKCS11_MODULE:-}" ]; then
  [ -n "${VBL_SIGN_KEY:-}" ] || fail "VBL_SIGN_PKCS11_MODULE needs VBL_SIGN_KEY (the key's URI)"
  if [ -n "${VBL_SIGN_PKCS11_ENGINE:-}" ]; then
    credentials+=(-pkcs11engine "$VBL_SIGN_PKCS11_ENGINE")
  fi
  credentials+=(-pkcs11module "$VBL_SIGN_PKCS11_MODULE")
  if [ -n "${VBL_SIGN_PKCS11_CERT:-}" ]; then
    credentials+=(-pkcs11cert "$VBL_SIGN_PKCS11_CERT")
  else
    [ -n "${VBL_SIGN_CERT:-}" ] || fail "set VBL_SIGN_CERT or VBL_SIGN_PKCS11_CERT"
    credentials+=(-certs "$VBL_SIGN_CERT")
  fi
  credentials+=(-key "$VBL_SIGN_KEY")
elif [ -n "${VBL_SIGN_CERT:-}" ] && [ -n "${VBL_SIGN_KEY:-}" ]; then
  [ -r "$VBL_SIGN_CERT" ] || fail "cannot read the certificate file named by VBL_SIGN_CERT"
  [ -r "$VBL_SIGN_KEY" ] || fail "cannot read the key file named by VBL_SIGN_KEY"
  credentials=(-certs "$VBL_SIGN_CERT" -key "$VBL_SIGN_KEY")
else
  fail "no signing key: set VBL_SIGN_PKCS12, VBL_SIGN_CERT and VBL_SIGN_KEY, or VBL_SIGN_PKCS11_MODULE"
fi
if [ -n "${VBL_SIGN_PASS_FILE:-}" ]; then
  credentials+=(-readpass "$VBL_SIGN_PASS_FILE")
fi
options=(-h "$digest" -n VarnBootLoader)
if [ -n "$timestamp" ]; then
  options+=(-ts "$timestamp")
fi

for file in "$@"; do
  [ -f "$file" ] || fail "no file $file"
  signed="$file.signing"
  rm -f "$signed"
  # osslsigncode's own messages may name the key's file but never its contents.
  if ! osslsigncode sign "${credentials[@]}" "${options[@]}" -in "$file" -out "$signed" \
    >"$signed.log" 2>&1; then
    cat "$signed.log" >&2
    rm -f "$signed" "$signed.log"
    fail "cannot sign $file"
  fi
  rm -f "$signed.log"
  mv -f "$signed" "$file"
  echo "signed $(basename "$file")"
done
