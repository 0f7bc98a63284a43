#pragma once

#include <QByteArray>
#include <QByteArrayView>

// BLAKE2b with an output of `outputBytes` (1 to 64) and no key. minisign's
// secret key carries a 32-byte one as its checksum; OpenSSL 3.0 only offers
// the 64-byte output, and a shorter BLAKE2b is not a cut of the longer one.
QByteArray Blake2b(QByteArrayView message, int outputBytes);
