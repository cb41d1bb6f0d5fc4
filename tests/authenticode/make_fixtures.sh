#!/bin/sh
# The Authenticode tests' files, made afresh at each run: a test root and a code-signing
# certificate it issued (openssl), the program signed with it (osslsigncode), the same signed file
# with one byte of the program changed after signing, and the program unsigned.
#   make_fixtures.sh OUT_DIR PROGRAM.exe
# OUT_DIR gets root.pem (and root.der), signed.exe, tampered.exe and unsigned.exe.
set -eu
out=$1 program=$2
mkdir -p "$out"
cd "$out"
rm -f root.* leaf.* signed.exe tampered.exe unsigned.exe
cp "$program" unsigned.exe
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=pemrow-test-root -keyout root.key -out root.pem \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl x509 -in root.pem -outform DER -out root.der
openssl req -newkey rsa:2048 -nodes -subj /CN=pemrow-test-publisher -keyout leaf.key -out leaf.csr 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > leaf.ext
openssl x509 -req -in leaf.csr -CA root.pem -CAkey root.key -CAcreateserial -days 2 -extfile leaf.ext \
  -out leaf.pem 2>/dev/null
osslsigncode sign -certs leaf.pem -key leaf.key -n Pemrow -h sha256 -in unsigned.exe -out signed.exe >/dev/null
# One byte in the middle of the program (signed content, not the signature) turned over.
cp signed.exe tampered.exe
offset=$(($(wc -c < unsigned.exe) / 2))
byte=$(od -An -tu1 -j "$offset" -N1 signed.exe | tr -d ' ')
# shellcheck disable=SC2059
printf "\\$(printf %03o $((byte ^ 255)))" | dd of=tampered.exe bs=1 seek="$offset" conv=notrunc 2>/dev/null
